/* The diagonal Newton matrix, used when the problem has at most one variable. */
#ifndef DIAGSCHUR_H
#define DIAGSCHUR_H

#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A zeroed diagonal Schur matrix of order m and its operation table. */
int ZOLTGetDiagSchurMat(int m, ZOLTSchurMatOps **ops, void **data);

#ifdef __cplusplus
}
#endif
#endif
