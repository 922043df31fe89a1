/* The semidefinite cone: blocks of symmetric matrix variables, their data
 * matrices and the arrays that receive their primal matrices X.
 *
 * Variables are numbered 0 (the objective matrix C) and 1 ... m (the
 * constraint matrices A_i).  A block of order n stores a symmetric matrix as
 * a packed triangle of n(n+1)/2 doubles: entry (i, j), i <= j, at position
 * j(j+1)/2 + i.  Every routine returns 0 on success or a result code. */
#ifndef ZOLT_SDPCONE_H
#define ZOLT_SDPCONE_H

#include "zolt_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDPCone_C *SDPCone;

/* Creates the cone with nblocks blocks and registers it with the solver,
 * which owns it from then on and destroys it with itself. */
int ZOLTCreateSDPCone(ZOLT zolt, int nblocks, SDPCone *sdpcone);

/* Block description. */
int SDPConeSetBlockSize(SDPCone sdpcone, int blockj, int n);
int SDPConeGetBlockSize(SDPCone sdpcone, int blockj, int *n);
int SDPConeGetNumberOfBlocks(SDPCone sdpcone, int *nblocks);
int SDPConeSetSparsity(SDPCone sdpcone, int blockj, int nnzmats);
int SDPConeSetStorageFormat(SDPCone sdpcone, int blockj, char format);
int SDPConeUsePackedFormat(SDPCone sdpcone, int blockj);
int SDPConeGetStorageFormat(SDPCone sdpcone, int blockj, char *format);

/* The caller's array of nn doubles becomes block j's X; the solver writes X
 * straight into it.  The array stays the caller's and must outlive the
 * solver. */
int SDPConeSetXArray(SDPCone sdpcone, int blockj, int n, double xx[], int nn);
int SDPConeGetXArray(SDPCone sdpcone, int blockj, double **xx, int *nn);

/* Data matrices of variable vari in block j.  The "Set" forms first remove
 * the variable's earlier matrix from the block; the "Add" forms append.
 * The arrays are referred to, not copied: they must outlive the solver. */
int SDPConeSetASparseVecMat(SDPCone sdpcone, int blockj, int vari, int n, double alpha, int ishift,
                            const int ind[], const double val[], int nnz);
int SDPConeAddASparseVecMat(SDPCone sdpcone, int blockj, int vari, int n, double alpha, int ishift,
                            const int ind[], const double val[], int nnz);
int SDPConeSetADenseVecMat(SDPCone sdpcone, int blockj, int vari, int n, double alpha, double val[],
                           int nnz);
int SDPConeAddADenseVecMat(SDPCone sdpcone, int blockj, int vari, int n, double alpha, double val[],
                           int nnz);
/* Every element of the matrix equal to value. */
int SDPConeSetConstantMat(SDPCone sdpcone, int blockj, int vari, int n, double value);
int SDPConeAddConstantMat(SDPCone sdpcone, int blockj, int vari, int n, double value);
/* value times the identity as the block's matrix of the penalty variable r. */
int SDPConeSetRIdentity(SDPCone sdpcone, int blockj, int n, double value);
int SDPConeRemoveDataMatrix(SDPCone sdpcone, int blockj, int vari);

/* Writes scale * (cc C - sum_{i=1..m} y[i-1] A_i + r R) of block j into s
 * (nn doubles in the block's storage format); mm must equal m. */
int SDPConeComputeS(SDPCone sdpcone, int blockj, double cc, const double y[], int mm, double r, int n,
                    double s[], int nn);

#ifdef __cplusplus
}
#endif
#endif
