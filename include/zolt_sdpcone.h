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
ZOLT_EXPORT int ZOLTCreateSDPCone(ZOLT zolt, int nblocks, SDPCone *sdpcone);

/* Block description. */
ZOLT_EXPORT int SDPConeSetBlockSize(SDPCone sdpcone, int blockj, int n);
ZOLT_EXPORT int SDPConeGetBlockSize(SDPCone sdpcone, int blockj, int *n);
ZOLT_EXPORT int SDPConeGetNumberOfBlocks(SDPCone sdpcone, int *nblocks);
ZOLT_EXPORT int SDPConeSetSparsity(SDPCone sdpcone, int blockj, int nnzmats);
ZOLT_EXPORT int SDPConeSetStorageFormat(SDPCone sdpcone, int blockj, char format);
ZOLT_EXPORT int SDPConeUsePackedFormat(SDPCone sdpcone, int blockj);
ZOLT_EXPORT int SDPConeGetStorageFormat(SDPCone sdpcone, int blockj, char *format);

/* The caller's array of nn doubles becomes block j's X; the solver writes X
 * straight into it.  The array stays the caller's and must outlive the
 * solver. */
ZOLT_EXPORT int SDPConeSetXArray(SDPCone sdpcone, int blockj, int n, double xx[], int nn);
ZOLT_EXPORT int SDPConeGetXArray(SDPCone sdpcone, int blockj, double **xx, int *nn);

/* Data matrices of variable vari in block j.  The "Set" forms first remove
 * the variable's earlier matrix from the block; the "Add" forms append.
 * The arrays are referred to, not copied: they must outlive the solver.
 * nnz is the length of val: the nonzeros of a sparse matrix, at least the
 * n(n+1)/2 entries of the packed triangle of a dense one. */
ZOLT_EXPORT int SDPConeSetASparseVecMat(SDPCone sdpcone, int blockj, int vari, int n, double alpha, int ishift,
                            const int ind[], const double val[], int nnz);
ZOLT_EXPORT int SDPConeAddASparseVecMat(SDPCone sdpcone, int blockj, int vari, int n, double alpha, int ishift,
                            const int ind[], const double val[], int nnz);
ZOLT_EXPORT int SDPConeSetADenseVecMat(SDPCone sdpcone, int blockj, int vari, int n, double alpha, double val[],
                           int nnz);
ZOLT_EXPORT int SDPConeAddADenseVecMat(SDPCone sdpcone, int blockj, int vari, int n, double alpha, double val[],
                           int nnz);
/* Every element of the matrix equal to value. */
ZOLT_EXPORT int SDPConeSetConstantMat(SDPCone sdpcone, int blockj, int vari, int n, double value);
ZOLT_EXPORT int SDPConeAddConstantMat(SDPCone sdpcone, int blockj, int vari, int n, double value);
/* value times the identity as the block's matrix of the penalty variable r. */
ZOLT_EXPORT int SDPConeSetRIdentity(SDPCone sdpcone, int blockj, int n, double value);
ZOLT_EXPORT int SDPConeRemoveDataMatrix(SDPCone sdpcone, int blockj, int vari);

/* Writes scale * (cc C - sum_{i=1..m} y[i-1] A_i + r R) of block j into s
 * (nn doubles in the block's storage format); mm must equal m. */
ZOLT_EXPORT int SDPConeComputeS(SDPCone sdpcone, int blockj, double cc, const double y[], int mm, double r, int n,
                    double s[], int nn);

#ifdef __cplusplus
}
#endif
#endif
