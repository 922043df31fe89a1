/* The packed and the triangular level-2 BLAS operations of the dense
 * symmetric kinds, upper triangle, each result computed exactly as the BLAS
 * computes it on one thread, without the calls' overhead.  The small blocks
 * of control, truss and theta problems make tens of thousands of such calls
 * on vectors of a few to a hundred entries, where OpenBLAS spends more time
 * in its interface (a work buffer under a lock for every call) than in the
 * arithmetic.  Where the BLAS is another one or another kernel family, each
 * routine calls the BLAS itself. */
#ifndef ZOLT_SMALLBLAS_H
#define ZOLT_SMALLBLAS_H

#ifdef __cplusplus
extern "C" {
#endif

/* y = A x, A of order n packed upper (dspmv, alpha 1, beta 0). */
void ZOLTPackedMultiply(int n, const double *ap, const double *x, double *y);
/* A += alpha x x', A packed upper (dspr). */
void ZOLTPackedRankOne(int n, double alpha, const double *x, double *ap);
/* x := U^{-1} x (trans 'N') or U^{-T} x (trans 'T'), U packed upper (dtpsv,
 * not unit). */
void ZOLTPackedSolve(char trans, int n, const double *ap, double *x);
/* The same with U of leading dimension lda (dtrsv, not unit). */
void ZOLTTriangularSolve(char trans, int n, const double *a, int lda, double *x);
/* The Cholesky factor U'U of A, packed upper, in place (dpptrf); returns
 * LAPACK's info: j > 0 when the leading minor of order j is not positive
 * definite. */
int ZOLTPackedCholesky(int n, double *ap);
/* (U'U)^{-1} from the factor U, packed upper, in place (dpptri); returns
 * LAPACK's info: j > 0 when U_jj is zero. */
int ZOLTPackedInverse(int n, double *ap);
/* 1 when the routines above use their own kernels, 0 when they call the
 * BLAS and LAPACK. */
int ZOLTSmallBlasOwn(void);

#ifdef __cplusplus
}
#endif

#endif
