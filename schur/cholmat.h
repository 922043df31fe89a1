/* The sparse Cholesky package behind two matrices of the solver: the Schur
 * matrix (kind 5, "SPARSE PSD", in the package's dense or sparse form) and
 * the sparse slack matrix pair S, S2 of a semidefinite block. */
#ifndef CHOLMAT_H
#define CHOLMAT_H

#include "sdpvec.h"
#include "sparsechol/sparsechol.h"
#include "zoltdualmat.h"
#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The storage choice of the Newton matrix asks its owner two things.
 * rowpattern: for row (a vector index, 1 ... m) add a positive count into
 * marks[j] for every vector index j whose entry (row, j) may be nonzero;
 * marks has m2 = m + 2 entries, zeroed by the caller.  install: make the
 * chosen form (table and data) the owner's Newton matrix. */
typedef int (*ZOLTSchurRowPattern)(void *ctx, int row, int marks[], int m2);
typedef int (*ZOLTSchurInstall)(void *ctx, ZOLTSchurMatOps *ops, void *data);
typedef struct {
  ZOLTSchurRowPattern rowpattern;
  ZOLTSchurInstall install;
  void *ctx;
} ZOLTSchurChooser;

/* The table that stands in the Newton matrix until set-up, its data a
 * ZOLTSchurChooser: its only slot, setup, is ZOLTCreateSchurMatrix, which
 * asks for the pattern, creates the storage form it chooses and installs it. */
int ZOLTSchurChooserOps(ZOLTSchurMatOps **ops);
int ZOLTCreateSchurMatrix(void *chooser, int m);
/* rowcount[i + 1] := the structural nonzeros of row i right of the diagonal
 * (rowcount[0] = 0), *total their sum; marks: scratch of m + 2 ints. */
int ZOLTCheckForSparsity(const ZOLTSchurChooser *chooser, int m, int rowcount[], int marks[], int *total);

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
} SparseSchur;

/* Builds the sparse form of M from the chooser's pattern: counts[i + 1] is
 * the number of structural nonzeros of row i right of the diagonal
 * (counts[0] = 0), marks a scratch of m + 2 ints, t the total.  Records the
 * factor in S and in *factor. */
int ZOLTCreateM(SparseSchur *S, const ZOLTSchurChooser *chooser, CholFactor **factor, int counts[], int marks[],
                int t);

/* The Schur table of the package over S (kind 5, "SPARSE PSD"). */
int ZOLTGetSparseSchurOps(ZOLTSchurMatOps **ops);

/* The package's Schur form for m variables, ready to use: dense = 1 for the
 * dense form (chooser, counts, marks, t unused), 0 for the sparse form built
 * from the counts of ZOLTCheckForSparsity. */
int ZOLTSparseSchurCreate(const ZOLTSchurChooser *chooser, int m, int dense, int counts[], int marks[], int t,
                          ZOLTSchurMatOps **ops, void **data);

/* Pair of sparse slack matrices of order n sharing one pattern: for each row
 * i, counts[i] columns j > i in columns.  The explicit inverse is kept when
 * 2n + 2 < trank.  nnz: off-diagonal entries of the factor. */
int ZOLTSparseDualMatCreate(int n, int counts[], int columns[], int trank, char format, int *nnz,
                            ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2, void **data2);

#ifdef __cplusplus
}
#endif
#endif
