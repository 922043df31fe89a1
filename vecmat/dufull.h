/* Dense symmetric matrices in full column-major storage (upper triangle
 * significant), factored by LAPACK after a symmetric diagonal scaling.  The
 * record serves as the dense Schur matrix (dufullschur.cpp) and as the dense
 * dual slack matrix of large blocks (dufull.cpp); this file also declares the
 * dense symmetric eigen-decomposition routines used by the data matrices. */
#ifndef DUFULL_H
#define DUFULL_H

#include "zolterror.h"
#include "zoltdualmat.h"
#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  char triangle;            /* LAPACK uplo letter, always 'U' */
  int leading_dim;          /* leading dimension of entries; 1 when n <= 0 */
  double *entries;          /* n x leading_dim column-major; (i,j), i <= j, at j*leading_dim + i */
  double *inverse_entries;  /* destination of the inverse: the partner's entries for a dual pair */
  double *diag_scale;       /* diagonal scaling d of the last factorisation, 1.0 at creation */
  double *work;             /* scratch vector of n */
  double *panel;            /* 4n + 16: both right-hand sides of a large Schur solve, or the
                               lanes of its threaded product; null below large orders */
  double *tri;              /* n x leading_dim: U^{-1} for the inverse of a large dual matrix, or null */
  int use_scaling;          /* 1: factor D M D */
  int n;                    /* order */
  int owns_entries;         /* 1 when destroy frees entries */
  int state;                /* 0 created, 1 set/zeroed, 2 factored, 3 inverted, 4 inverse symmetrised */
  int lower_copy;           /* Schur matrix: 1 when the strictly lower triangle holds the upper one */
} DenseUMat;

/* Leading dimension for order n: odd n > 8 made even, n > 100 rounded up to a multiple of 8. */
int DenseUMatLeadingDimension(int n);
/* Record over the caller's array v of nn >= n*n doubles (not copied, not owned);
 * fails with code 2 when the array is too short. */
int DenseUMatCreateWData(int n, int leading_dim, double v[], int nn, DenseUMat **M);
/* Scales by d_i = 1/sqrt(|M_ii|) (1 for a zero diagonal) when use_scaling,
 * then dpotrf; *flag = LAPACK info; state 2; returns 0. */
int DenseUMatFactor(DenseUMat *M, int *flag);
/* The symmetric diagonal scaling of DenseUMatFactor alone. */
void DenseUMatScale(DenseUMat *M);
/* Orders above ZOLT_DENSE_WHOLE are factored, solved and inverted by tiles of
 * ZOLT_DENSE_TILE on the threads, the tiles fixed by the order alone; smaller
 * ones by single LAPACK calls as before. */
enum { ZOLT_DENSE_TILE = 256, ZOLT_DENSE_WHOLE = 512 };
/* DenseUMatFactor by tiles. */
int DenseUMatTiledFactor(DenseUMat *M, int *flag);
/* y = A x with the upper triangle of A (order n, leading dimension lda) on the
 * threads, every entry the same bits as dsymv's on one thread (dusymv.cpp);
 * work: 4n + 16 doubles.  Returns 1 and leaves y alone where that cannot be
 * had: then dsymv is the product. */
int DenseUMatSymvThreaded(int n, const double *a, int lda, const double *x, double *y, double *work);
/* U' x = b (trans 'T') or U x = b ('N') in place, U upper of order m
 * (leading dimension lda), one right-hand side: every entry the same bits as
 * dtrsm's on one thread (dutrsv.cpp).  Returns 1 and leaves x alone where
 * that cannot be had: then dtrsm is the solve.  Available() says once
 * whether it can be had at all (the first call checks it against dtrsm). */
int DenseUMatTrsv(char trans, int m, const double *U, int lda, double *x);
int DenseUMatTrsvAvailable(void);
/* y -= A' x (trans 'T', A of k rows and `rows` columns) or y -= A x ('N', A of
 * `rows` rows and k columns), leading dimension lda, k <= ZOLT_DENSE_TILE, one
 * column: every entry the same bits as dgemm's (alpha -1, beta 1) on one
 * thread.  Returns 1 and leaves y alone where that cannot be had: then dgemm
 * is the product. */
int DenseUMatTileUpdate(char trans, int rows, int k, const double *A, int lda, const double *x, double *y);
/* Frees entries when owned, diag_scale, work and the record. */
int DenseUMatDestroy(DenseUMat *M);

/* The dense Schur matrix of order m (implemented in dufullschur.cpp). */
int ZOLTGetLAPACKSUSchurOps(int m, ZOLTSchurMatOps **ops, void **data);

/* One dense dual slack matrix of order n, and a linked pair whose inverses
 * are written into each other's arrays. */
int ZOLTLAPACKSUDualMatCreate(int n, ZOLTDualMatOps **ops, void **data);
int ZOLTLAPACKSUDualMatCreate2P(int n, ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2, void **data2);

/* Dense symmetric eigen-decomposition of the column-major n x n array A: on
 * success A holds the orthonormal eigenvectors as columns and W the
 * eigenvalues in ascending order; the result is the LAPACK info.  Uses dsyevr
 * when the work areas are large enough (Z of nZ >= n*n, isuppz of nisuppz >= n*n,
 * lwork >= 26n+1, liwork >= 10n+1, n >= nW/2.5), dsyev otherwise. */
int ZOLTEigenDecompose(double A[], int n, double Z[], int nZ, int isuppz[], int nisuppz, double W[], int nW,
                       double work[], int lwork, int iwork[], int liwork);
/* Same argument list, always dsyev. */
int ZOLTEigenDecomposeBasic(double A[], int n, double Z[], int nZ, int isuppz[], int nisuppz, double W[], int nW,
                            double work[], int lwork, int iwork[], int liwork);

#ifdef __cplusplus
}
#endif
#endif
