/* The Fortran BLAS and LAPACK symbols the engine calls, declared once. */
#ifndef ZOLTBLAS_H
#define ZOLTBLAS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Must have the width of the integers the linked BLAS and LAPACK were built with. Every integer
   goes by address, so a library with 64-bit integers would read past these 4-byte ones. Fortran
   takes all arguments by reference, which is why callers need a variable even for an increment of
   1. */
typedef int ffinteger;

double dasum_(const ffinteger *n, const double *x, const ffinteger *incx);
void daxpy_(const ffinteger *n, const double *alpha, const double *x, const ffinteger *incx, double *y,
            const ffinteger *incy);
double ddot_(const ffinteger *n, const double *x, const ffinteger *incx, const double *y, const ffinteger *incy);
/* Scales internally, so the squares of large elements do not overflow: two elements of 1e200 give
   about 1.41e200, not infinity. */
double dnrm2_(const ffinteger *n, const double *x, const ffinteger *incx);
void dscal_(const ffinteger *n, const double *alpha, double *x, const ffinteger *incx);
void dcopy_(const ffinteger *n, const double *x, const ffinteger *incx, double *y, const ffinteger *incy);

/* Matrices are stored by columns: element (i, j), counted from 0, is a[i + j * lda], and lda is at
   least the number of rows. m and n describe a itself, not its transpose, so with trans 'T' x has
   m elements and y has n. */
void dgemv_(const char *trans, const ffinteger *m, const ffinteger *n, const double *alpha, const double *a,
            const ffinteger *lda, const double *x, const ffinteger *incx, const double *beta, double *y,
            const ffinteger *incy);
void dsymv_(const char *uplo, const ffinteger *n, const double *alpha, const double *a, const ffinteger *lda,
            const double *x, const ffinteger *incx, const double *beta, double *y, const ffinteger *incy);
/* ap holds one triangle packed by columns. For uplo 'U' element (i, j) with i <= j is ap[i +
   j(j+1)/2], counted from 0: (1, 2) is at 1 + 3 = 4, and order 3 takes 6 elements. */
void dspmv_(const char *uplo, const ffinteger *n, const double *alpha, const double *ap, const double *x,
            const ffinteger *incx, const double *beta, double *y, const ffinteger *incy);
void dspr_(const char *uplo, const ffinteger *n, const double *alpha, const double *x, const ffinteger *incx,
           double *ap);
void dsyr_(const char *uplo, const ffinteger *n, const double *alpha, const double *x, const ffinteger *incx,
           double *a, const ffinteger *lda);
/* The triangular solves overwrite the right-hand side with the solution and do not test for a zero
   on the diagonal, so a singular factor must be caught before the call. */
void dtpsv_(const char *uplo, const char *trans, const char *diag, const ffinteger *n, const double *ap,
            double *x, const ffinteger *incx);
void dtrmv_(const char *uplo, const char *trans, const char *diag, const ffinteger *n, const double *a,
            const ffinteger *lda, double *x, const ffinteger *incx);
void dtrsv_(const char *uplo, const char *trans, const char *diag, const ffinteger *n, const double *a,
            const ffinteger *lda, double *x, const ffinteger *incx);
/* The order of a depends on side: m for 'L', n for 'R'. b is m x n either way and receives the
   solution. */
void dtrsm_(const char *side, const char *uplo, const char *transa, const char *diag, const ffinteger *m,
            const ffinteger *n, const double *alpha, const double *a, const ffinteger *lda, double *b,
            const ffinteger *ldb);
/* Writes only the uplo triangle of c; the other one keeps its old contents and must be filled by
   the caller if the full matrix is read. */
void dsyrk_(const char *uplo, const char *trans, const ffinteger *n, const ffinteger *k, const double *alpha,
            const double *a, const ffinteger *lda, const double *beta, double *c, const ffinteger *ldc);
void dgemm_(const char *transa, const char *transb, const ffinteger *m, const ffinteger *n, const ffinteger *k,
            const double *alpha, const double *a, const ffinteger *lda, const double *b, const ffinteger *ldb,
            const double *beta, double *c, const ffinteger *ldc);

/* info tells the failures apart: a negative value -i means argument i was invalid, a positive i
   that the leading minor of order i is not positive definite and the factor is incomplete. */
void dpotrf_(const char *uplo, const ffinteger *n, double *a, const ffinteger *lda, ffinteger *info);
/* Expects the Cholesky factor from dpotrf_ with the same uplo, not the original matrix, and
   replaces it by one triangle of the inverse. dpptri_ follows dpptrf_ in the same way. */
void dpotri_(const char *uplo, const ffinteger *n, double *a, const ffinteger *lda, ffinteger *info);
void dpptrf_(const char *uplo, const ffinteger *n, double *ap, ffinteger *info);
void dpptri_(const char *uplo, const ffinteger *n, double *ap, ffinteger *info);
/* Overwrites a, with the eigenvectors when jobz is 'V', and returns the eigenvalues in ascending
   order in w. Calling with lwork = -1 only stores the best workspace size in work[0]. */
void dsyev_(const char *jobz, const char *uplo, const ffinteger *n, double *a, const ffinteger *lda, double *w,
            double *work, const ffinteger *lwork, ffinteger *info);
/* Destroys a and puts the eigenvectors into z; m returns how many eigenvalues were found. Both
   work and iwork have to be sized, and -1 in lwork or liwork asks for the sizes. */
void dsyevr_(const char *jobz, const char *range, const char *uplo, const ffinteger *n, double *a,
             const ffinteger *lda, const double *vl, const double *vu, const ffinteger *il, const ffinteger *iu,
             const double *abstol, ffinteger *m, double *w, double *z, const ffinteger *ldz, ffinteger *isuppz,
             double *work, const ffinteger *lwork, ffinteger *iwork, const ffinteger *liwork, ffinteger *info);
void dspev_(const char *jobz, const char *uplo, const ffinteger *n, double *ap, double *w, double *z,
            const ffinteger *ldz, double *work, ffinteger *info);
/* d and e go in as diagonal and off-diagonal; d comes back as the eigenvalues and e is destroyed,
   so a caller who still needs the tridiagonal matrix keeps a copy. */
void dstev_(const char *jobz, const ffinteger *n, double *d, double *e, double *z, const ffinteger *ldz,
            double *work, ffinteger *info);
void dstevr_(const char *jobz, const char *range, const ffinteger *n, double *d, double *e, const double *vl,
             const double *vu, const ffinteger *il, const ffinteger *iu, const double *abstol, ffinteger *m,
             double *w, double *z, const ffinteger *ldz, ffinteger *isuppz, double *work, const ffinteger *lwork,
             ffinteger *iwork, const ffinteger *liwork, ffinteger *info);

#ifdef __cplusplus
}
#endif
#endif
