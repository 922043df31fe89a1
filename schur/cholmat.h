/* The sparse Cholesky package behind two matrices of the solver: the Schur
 * matrix (kind 5, "SPARSE PSD", in the package's dense or sparse form) and
 * the sparse slack matrix pair S, S2 of a semidefinite block. */
#ifndef CHOLMAT_H
#define CHOLMAT_H

#include "sdpvec.h"
#include "sparsechol/sparsechol.h"
#include "zolt_types.h"
#include "zoltdualmat.h"
#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data of the Schur table.  In the sparse form row i lists the columns j of
 * the stored pairs (i, j) that come after i in the elimination order, so that
 * row i's entries are exactly those column invp[i] of the factor holds. */
typedef struct {
  CholFactor *factor;
  int m;
  int dense;      /* 1: the package's dense form; 0: the sparse form */
  int *rowstart;  /* m + 1 (sparse form only) */
  int *rowcols;   /* t + 1 (sparse form only) */
  int nnz;        /* t, the stored off-diagonal pairs */
  ZOLTVec work;   /* right-hand side buffer of the solve */
  ZOLT solver;
} SparseSchur;

/* Builds the sparse form of M: counts[i + 1] is the number of structural
 * nonzeros of row i right of the diagonal (counts[0] = 0), mask a scratch of
 * m + 1 ints, t the total.  Records the factor in S and in *factor. */
int ZOLTCreateM(SparseSchur *S, CholFactor **factor, int counts[], int mask[], int t);

/* The Schur table of the package over S (kind 5, "SPARSE PSD"). */
int ZOLTGetSparseSchurOps(ZOLTSchurMatOps **ops);

/* The package's Schur form for m variables, ready to use: dense = 1 for the
 * dense form (counts, mask, t unused), 0 for the sparse form built from the
 * counts of ZOLTCheckForSparsity. */
int ZOLTSparseSchurCreate(ZOLT zolt, int m, int dense, int counts[], int mask[], int t, ZOLTSchurMatOps **ops,
                          void **data);

/* Pair of sparse slack matrices of order n sharing one pattern: for each row
 * i, counts[i] columns j > i in columns.  The explicit inverse is kept when
 * 2n + 2 < trank.  nnz: off-diagonal entries of the factor. */
int ZOLTSparseDualMatCreate(int n, int counts[], int columns[], int trank, char format, int *nnz,
                            ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2, void **data2);

#ifdef __cplusplus
}
#endif
#endif
