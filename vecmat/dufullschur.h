/* The dense Newton matrix: a full column-major LAPACK array whose upper
 * triangle carries the matrix, factored by dpotrf after a diagonal scaling. */
#ifndef DUFULLSCHUR_H
#define DUFULLSCHUR_H

#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A zeroed dense Schur matrix of order m and its operation table. */
int ZOLTGetLAPACKSUSchurOps(int m, ZOLTSchurMatOps **ops, void **data);

#ifdef __cplusplus
}
#endif
#endif
