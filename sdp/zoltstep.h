/* Lanczos estimate of the largest step t that keeps S + t DS positive
 * definite for one semidefinite block.  The record (ZOLTLanczosStepLength)
 * and the prototypes are shared with the rest of the cone in sdpcone.h:
 * ZOLTLanczosInitialize, ZOLTLanczosSetMaxIterations, ZOLTFastLanczosSetup,
 * ZOLTLanczosStepSize, ZOLTLanczosDestroy. */
#ifndef ZOLTSTEP_H
#define ZOLTSTEP_H

#include "sdpcone.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Eigenvalues of the symmetric tridiagonal matrix of order m with diagonal d
 * and off-diagonal e (m entries, the last unused).  m < 50: all of them
 * (dstev), ascending in d.  m >= 50: the two largest (dstevr) into d[m-2],
 * d[m-1]; w receives them first and work / iwork are the dstevr work areas
 * of 20m+1 doubles and 10m+1 ints, isuppz 2m ints.  Returns LAPACK's info. */
int ZOLTTridiagonalEigenvalues(int m, double d[], double e[], double w[], double work[], int iwork[],
                               int isuppz[]);

#ifdef __cplusplus
}
#endif
#endif
