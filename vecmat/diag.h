/* Diagonal matrices in the dual slack role S and the step role Delta S of a
 * semidefinite block whose data have no off-diagonal entry. */
#ifndef DIAG_H
#define DIAG_H

#include "zolterror.h"
#include "zoltdualmat.h"
#include "zoltdsmat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int n;
  double *diag;   /* the diagonal d, n values (none when n is 0) */
  int owns_diag;  /* 1: destroy frees diag */
} DiagMat;

/* Two independent diagonal dual matrices of order n (no shared storage). */
int ZOLTDiagDualMatCreateP(int n, ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2, void **data2);
/* A diagonal Delta S of order n. */
int ZOLTDiagDSMatP(int n, ZOLTDSMatOps **ops, void **data);

#ifdef __cplusplus
}
#endif
#endif
