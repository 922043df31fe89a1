/* Dense symmetric matrices in packed upper-triangular LAPACK storage
 * (entry (i,j), i <= j, at j(j+1)/2 + i): the dense dual slack pair of small
 * blocks, the dense Delta S, the block's X, and the dense data matrix with
 * its eigen-decomposition. */
#ifndef DLPACK_H
#define DLPACK_H

#include "zolterror.h"
#include "zoltdatamat.h"
#include "zoltdualmat.h"
#include "zoltdsmat.h"
#include "zoltxmat.h"

#ifdef __cplusplus
extern "C" {
#endif

int ZOLTLAPACKDualMatCreate(int n, ZOLTDualMatOps **ops, void **data);
int ZOLTLAPACKDualMatCreate2(int n, ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2, void **data2);
/* Delta S laid over the caller's packed array v of nn >= n(n+1)/2 doubles. */
int ZOLTCreateDSMatWithArray(int n, double v[], int nn, ZOLTDSMatOps **ops, void **data);
/* X with its own packed array, or over the caller's array v. */
int ZOLTXMatCreate(int n, ZOLTVMatOps **ops, void **data);
int ZOLTXMatCreateWithData(int n, double v[], int nn, ZOLTVMatOps **ops, void **data);
/* Dense data matrix alpha*A over the caller's packed array v of n(n+1)/2 values
 * (not copied; it must outlive the matrix). */
int ZOLTGetDmat(int n, double alpha, double v[], ZOLTDataMatOps **ops, void **data);

#ifdef __cplusplus
}
#endif
#endif
