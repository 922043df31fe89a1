/* Dense symmetric matrices in packed upper-triangular storage: entry (i,j),
 * i <= j, at j(j+1)/2 + i.  One record, DTPUMat, serves as the dual slack
 * matrix of small blocks (as a linked pair whose inverses land in each
 * other's arrays), as a dense Delta S over X's array, and as X itself; the
 * dense data matrix wraps it and adds an eigen-decomposition. */
#include "dlpack.h"

#include <cmath>
#include <cstring>

#include "dufull.h"
#include "smallblas.h"
#include "zoltblas.h"
#include "zoltdispatch.h"

namespace {

// After DTPUMatCholeskyFactor, entries holds the factor U and no longer the matrix, so the order
// of calls decides what the solves, the inverse and the log-determinant read. In a linked pair the
// partner's inverse lands in entries as well.
typedef struct {
  char triangle;            /* LAPACK uplo letter, always 'U' */
  double *entries;          /* packed matrix of n(n+1)/2 */
  double *inverse_entries;  /* destination of the inverse: the partner's entries, or null */
  double *diag_scale;       /* diagonal scaling d of the last factorisation */
  int use_scaling;          /* 1 for dual matrices */
  int n;
  int owns_entries;
} DTPUMat;

// The eigenpairs belong to A without alpha, so the methods that use them multiply by alpha
// themselves. An eig_count of 0 means factored with nothing kept, which differs from -1.
typedef struct {
  DTPUMat *packed;      /* A over the caller's array */
  double alpha;         /* the data matrix is alpha * A */
  int eig_count;        /* kept eigenpairs; -1 until factored */
  double *eig_values;   /* unscaled eigenvalues of A, ascending */
  double *eig_vectors;  /* eigenvector k at k*n ... k*n + n - 1 */
} Dvechmat;

// Formed in long so that n(n+1) does not overflow int. Order 4 gives 10; a negative order gives 0.
inline long packed_size(int n) { return n > 0 ? (long)n * (n + 1) / 2 : 0; }

/* Record over v of nn >= n(n+1)/2 doubles; the array is not copied. */
int DTPUMatCreateWData(int n, double v[], int nn, DTPUMat **M) {
  *M = 0;
  // A negative order becomes an empty record, so a caller that wants an error must test n first,
  // as ZOLTGetDmat does.
  if (n < 0) n = 0;
  if (nn < packed_size(n)) {
    ZOLTPrintError(0, "ZOLTLAPACKROUTINE", __LINE__, ZOLT_FILE_NAME, "Array must have length of : %d \n",
                   (int)packed_size(n));
    return ZOLT_ERR_NO_ARRAY;
  }
  DTPUMat *A;
  ZOLT_CALLOC(A, DTPUMat, 1);
  if (n > 0) {
    A->diag_scale = (double *)ZOLTAllocate(n, sizeof(double));
    if (!A->diag_scale) {
      ZOLT_FREE(A);
      ZOLTTraceError("ZOLTLAPACKROUTINE", __LINE__, ZOLT_FILE_NAME);
      return 1;
    }
    // Ones make the scaling neutral: the solves and the log-determinant use diag_scale whatever
    // use_scaling says.
    for (int i = 0; i < n; i++) A->diag_scale[i] = 1.0;
  }
  A->triangle = 'U';
  A->entries = v;
  A->inverse_entries = 0;
  A->use_scaling = 0;
  A->n = n;
  A->owns_entries = 0;
  *M = A;
  return 0;
}

/* Record with its own zero-filled array. */
int DTPUMatCreateOwned(int n, DTPUMat **M) {
  double *v;
  *M = 0;
  long nn = packed_size(n);
  ZOLT_CALLOC(v, double, nn);
  int info = DTPUMatCreateWData(n, v, (int)nn, M);
  if (info) {
    // No record owns the array yet, so it has to be released here.
    ZOLT_FREE(v);
    ZOLT_TRACE();
    return info;
  }
  (*M)->owns_entries = 1;
  return 0;
}

int DTPUMatDestroy(void *ctx) {
  DTPUMat *A = (DTPUMat *)ctx;
  if (!A) return 0;
  if (A->owns_entries) ZOLT_FREE(A->entries);
  ZOLT_FREE(A->diag_scale);
  ZOLT_FREE(A);
  return 0;
}

int DTPUMatGetSize(void *ctx, int *n) {
  *n = ((DTPUMat *)ctx)->n;
  return 0;
}

int DTPUMatSetArray(void *ctx, double v[], int nn, int n) {
  DTPUMat *A = (DTPUMat *)ctx;
  long size = packed_size(A->n);
  // The record's own array is already in place, and memcpy must not be given overlapping memory.
  // This exit comes before the checks of n and nn.
  if (v == A->entries) return 0;
  if (n != A->n || nn < size || (size > 0 && !v)) ZOLT_ERROR(1, "Array must have length of : %d \n", (int)size);
  if (size > 0) std::memcpy(A->entries, v, (size_t)size * sizeof(double));
  return 0;
}

int DTPUMatZero(void *ctx) {
  DTPUMat *A = (DTPUMat *)ctx;
  long size = packed_size(A->n);
  if (size > 0) std::memset(A->entries, 0, (size_t)size * sizeof(double));
  return 0;
}

/* y = A x with the packed array. */
int DTPUMatMult(void *ctx, double x[], double y[], int n) {
  DTPUMat *A = (DTPUMat *)ctx;
  if (n != A->n) return 1;
  if (n > 0 && (!x || !y)) return ZOLT_ERR_DIMENSION;
  ZOLTPackedMultiply(n, A->entries, x, y);
  return 0;
}

/* x' A x = sum_j (x_j^2 a_jj + sum_{i<j} 2 x_i x_j a_ij). */
double packed_quadratic(const double *a, const double *x, int n) {
  double sum = 0.0;
  for (int j = 0; j < n; j++) {
    // Column j starts after the 1 + 2 + ... + j entries of the columns before it. For a = (1, 2,
    // 3) and x = (1, 1), column 0 gives 1 and column 1 gives 2*1*2 + 3 = 7, in total 8.
    const double *col = a + (long)j * (j + 1) / 2;
    double s = 0.0;
    for (int i = 0; i < j; i++) s += x[i] * col[i];
    sum += 2.0 * x[j] * s + x[j] * x[j] * col[j];
  }
  return sum;
}

/* sum_i a_ii^2 + 2 sum_{i<j} a_ij^2, leaving the array as it is. */
double packed_fnorm2(const double *a, int n) {
  double diag = 0.0, off = 0.0;
  for (int j = 0; j < n; j++) {
    const double *col = a + (long)j * (j + 1) / 2;
    for (int i = 0; i < j; i++) off += col[i] * col[i];
    diag += col[j] * col[j];
  }
  return diag + 2.0 * off;
}

int DTPUMatVecVec(void *ctx, double x[], int n, double *v) {
  DTPUMat *A = (DTPUMat *)ctx;
  if (n != A->n) return 1;
  if (n > 0 && !x) return ZOLT_ERR_DIMENSION;
  *v = packed_quadratic(A->entries, x, n);
  return 0;
}

int DTPUMatView(void *ctx) {
  DTPUMat *A = (DTPUMat *)ctx;
  for (int i = 0; i < A->n; i++) {
    // Row i of the lower triangle is read from column i of the stored upper one, equal by
    // symmetry.
    for (int j = 0; j <= i; j++) ZOLTHostPrintf(" %9.2e", A->entries[(long)i * (i + 1) / 2 + j]);
    ZOLTHostPrintf("\n");
  }
  return 0;
}

/* ---- dual slack matrix ---- */

/* D S D with d_i = 1/sqrt(|s_ii| + 1e-8), then the packed Cholesky factor. */
int DTPUMatCholeskyFactor(void *ctx, int *flag) {
  DTPUMat *A = (DTPUMat *)ctx;
  double *ap = A->entries, *d = A->diag_scale;
  if (A->use_scaling) {
    // Brings the diagonal close to 1: s_ii = 4 gives d_i of about 0.5. The 1e-8 avoids a division
    // by zero when s_ii is 0. A negative s_ii keeps its sign in the scaled matrix, so taking the
    // absolute value does not hide it from the factorisation.
    for (int i = 0; i < A->n; i++) d[i] = 1.0 / std::sqrt(std::fabs(ap[(long)i * (i + 3) / 2]) + 1.0e-8);
    for (int j = 0; j < A->n; j++) {
      double *col = ap + (long)j * (j + 1) / 2;
      // The scaled matrix replaces S in entries, so S has to be set again before another
      // factorisation.
      for (int i = 0; i <= j; i++) col[i] *= d[i] * d[j];
    }
  }
  *flag = ZOLTPackedCholesky(A->n, ap);
  return 0;
}

/* x = L^{-1} b with S = L L', L = D^{-1} U'. */
int DTPUMatSolveForward(void *ctx, double b[], double x[], int n) {
  DTPUMat *A = (DTPUMat *)ctx;
  if (n != A->n) return 1;
  if (n <= 0) return 0;
  // The scaling comes before the triangular solve here and after it in DTPUMatSolveBackward,
  // because L^{-1} = U'^{-1} D and L^{-T} = D U^{-1}. Forward and then backward gives S^{-1} b. x
  // may be the same array as b.
  for (int i = 0; i < n; i++) x[i] = A->diag_scale[i] * b[i];
  ZOLTPackedSolve('T', n, A->entries, x);
  return 0;
}

/* x = L^{-T} b. */
int DTPUMatSolveBackward(void *ctx, double b[], double x[], int n) {
  DTPUMat *A = (DTPUMat *)ctx;
  if (n != A->n) return 1;
  if (n <= 0) return 0;
  if (x != b) std::memcpy(x, b, (size_t)n * sizeof(double));
  ZOLTPackedSolve('N', n, A->entries, x);
  for (int i = 0; i < n; i++) x[i] *= A->diag_scale[i];
  return 0;
}

/* S^{-1} from the factor into inverse_entries; one retry with the factor's
 * diagonal raised by 1e-11. */
int DTPUMatInvert(void *ctx) {
  DTPUMat *A = (DTPUMat *)ctx;
  long size = packed_size(A->n);
  if (size == 0) return 0;
  // A record made by ZOLTLAPACKDualMatCreate alone has no destination; ZOLTLAPACKDualMatCreate2
  // links two of them.
  if (!A->inverse_entries) ZOLT_ERROR(1, "Dual matrix has no array for its inverse\n");
  double *inv = A->inverse_entries, *d = A->diag_scale;
  // The inversion runs on a copy, so the factor stays in entries for later solves. The copy goes
  // over the partner's entries, and the matrix or factor the partner held is lost.
  std::memcpy(inv, A->entries, (size_t)size * sizeof(double));
  int info = ZOLTPackedInverse(A->n, inv);
  if (info) {
    // The raised diagonal stays in the stored factor, so solves and the log-determinant after a
    // retry use it too.
    for (int i = 0; i < A->n; i++) A->entries[(long)i * (i + 3) / 2] += 1.0e-11;
    std::memcpy(inv, A->entries, (size_t)size * sizeof(double));
    info = ZOLTPackedInverse(A->n, inv);
  }
  if (A->use_scaling) {
    for (int j = 0; j < A->n; j++) {
      double *col = inv + (long)j * (j + 1) / 2;
      // The factor belongs to D S D, whose inverse is D^{-1} S^{-1} D^{-1}; multiplying entry
      // (i,j) by d_i d_j recovers S^{-1}. For S = (4), d is about 0.5 and the scaled inverse about
      // 1, which gives 0.25.
      for (int i = 0; i <= j; i++) col[i] *= d[i] * d[j];
    }
  }
  return info;
}

int DTPUMatInverseAdd(void *ctx, double alpha, double y[], int nn, int n) {
  DTPUMat *A = (DTPUMat *)ctx;
  long size = packed_size(A->n);
  if (n != A->n || nn < size) return 1;
  if (size == 0) return 0;
  if (!A->inverse_entries || !y) return ZOLT_ERR_DIMENSION;
  ffinteger len = (ffinteger)size, one = 1;
  // Both arrays have the same packed layout, so one daxpy over the n(n+1)/2 values does the sum.
  // DTPUMatInvert must have run, and the partner must not have been refilled since.
  daxpy_(&len, &alpha, A->inverse_entries, &one, y, &one);
  return 0;
}

/* y = S^{-1} x; column updates when only a few entries of x are listed. */
int DTPUMatInverseMultiply(void *ctx, int idx[], int count, double x[], double y[], int n) {
  DTPUMat *A = (DTPUMat *)ctx;
  if (n != A->n) return 1;
  if (n > 0 && (!x || !y)) return ZOLT_ERR_DIMENSION;
  if (n <= 0) return 0;
  if (!A->inverse_entries) return ZOLT_ERR_DIMENSION;
  const double *inv = A->inverse_entries;
  // For n = 16, up to 3 listed positions take the column updates; for n < 4 the bound n/4 is 0 and
  // the full product is used. Unlisted entries of x must be zero, or the two branches would give
  // different results.
  if (idx && count >= 0 && count < n / 4) {
    // y is cleared before x is read, so the two must be separate arrays.
    std::memset(y, 0, (size_t)n * sizeof(double));
    for (int t = 0; t < count; t++) {
      int k = idx[t];
      if (k < 0 || k >= n) return 1;
      double xk = x[k];
      const double *col = inv + (long)k * (k + 1) / 2;
      for (int i = 0; i <= k; i++) y[i] += xk * col[i];
      // Past the diagonal, column k is not contiguous: by symmetry its entry i is (k,i), stored in
      // the later column i at i(i+1)/2 + k.
      for (int i = k + 1; i < n; i++) y[i] += xk * inv[(long)i * (i + 1) / 2 + k];
    }
  } else {
    ZOLTPackedMultiply(n, inv, x, y);
  }
  return 0;
}

int DTPUMatLogDet(void *ctx, double *logdet) {
  DTPUMat *A = (DTPUMat *)ctx;
  double sum = 0.0;
  for (int i = 0; i < A->n; i++) {
    // det S is the product of (u_ii / d_i)^2, because the factor is that of D S D. For S = (4), u
    // is about 1 and d about 0.5, so the sum is 2 log 2 = log 4. entries must hold the factor
    // here, not S.
    double u = A->entries[(long)i * (i + 3) / 2];
    if (!(u > 0.0)) return 1;
    sum += 2.0 * std::log(u / A->diag_scale[i]);
  }
  *logdet = sum;
  return 0;
}

int DTPUMatIsFull(void *ctx, int *flag) {
  *flag = 1;
  return 0;
}

// Hands out the live array and not a copy: writes through the pointer change the matrix at once.
// DTPUMatRestoreArray therefore has nothing to copy back and just clears the caller's variables.
int DTPUMatGetArray(void *ctx, double **v, int *nn) {
  DTPUMat *A = (DTPUMat *)ctx;
  *v = A->entries;
  *nn = (int)packed_size(A->n);
  return 0;
}

int DTPUMatRestoreArray(void *ctx, double **v, int *nn) {
  *v = 0;
  *nn = 0;
  return 0;
}

const char kPackedName[] = "DENSE,SYMMETRIC,PACKED STORAGE";


// Slots not assigned here stay as the reset left them, so the reset must come first; the other
// tables of this kind are filled the same way.
ZOLTDualMatOps dual_ops_table() {
  ZOLTDualMatOps t;
  ZOLTDualMatOpsReset(&t);
  t.id = 1;
  t.setarray = DTPUMatSetArray;
  t.getarray = DTPUMatGetArray;
  t.choleskyfactor = DTPUMatCholeskyFactor;
  t.choleskysolveforward = DTPUMatSolveForward;
  t.choleskysolvebackward = DTPUMatSolveBackward;
  t.invert = DTPUMatInvert;
  t.inverseadd = DTPUMatInverseAdd;
  t.inversemultiply = DTPUMatInverseMultiply;
  t.logdeterminant = DTPUMatLogDet;
  t.isfull = DTPUMatIsFull;
  t.getsize = DTPUMatGetSize;
  t.destroy = DTPUMatDestroy;
  t.view = DTPUMatView;
  t.name = kPackedName;
  return t;
}

/* Built on first use (thread-safe) and never changed after. */
ZOLTDualMatOps *fill_dual_ops() { return ZOLTTableOnce<dual_ops_table>(); }

ZOLTDSMatOps ds_ops_table() {
  ZOLTDSMatOps t;
  ZOLTDSMatOpsReset(&t);
  t.id = 1;
  t.zeroentries = DTPUMatZero;
  t.mult = DTPUMatMult;
  t.getsize = DTPUMatGetSize;
  t.setarray = DTPUMatSetArray;
  t.vecvec = DTPUMatVecVec;
  t.view = DTPUMatView;
  t.destroy = DTPUMatDestroy;
  t.name = kPackedName;
  return t;
}

/* Built on first use (thread-safe) and never changed after. */
ZOLTDSMatOps *fill_ds_ops() { return ZOLTTableOnce<ds_ops_table>(); }

/* ---- X ---- */

int DTPUMatOuterProduct(void *ctx, double alpha, double x[], int n) {
  DTPUMat *A = (DTPUMat *)ctx;
  if (n != A->n) return 1;
  if (n > 0 && !x) return ZOLT_ERR_DIMENSION;
  ZOLTPackedRankOne(n, alpha, x, A->entries);
  return 0;
}

int DTPUMatScaleDiagonal(void *ctx, double s) {
  DTPUMat *A = (DTPUMat *)ctx;
  // Entry (i,i) sits at i(i+1)/2 + i = i(i+3)/2, which is 0, 2, 5, 9 for the first four.
  for (int i = 0; i < A->n; i++) A->entries[(long)i * (i + 3) / 2] *= s;
  return 0;
}

int DTPUMatShiftDiagonal(void *ctx, double s) {
  DTPUMat *A = (DTPUMat *)ctx;
  for (int i = 0; i < A->n; i++) A->entries[(long)i * (i + 3) / 2] += s;
  return 0;
}

int DTPUMatNormF2(void *ctx, int nn, double *v) {
  DTPUMat *A = (DTPUMat *)ctx;
  *v = packed_fnorm2(A->entries, A->n);
  return 0;
}

ZOLTVMatOps x_ops_table() {
  ZOLTVMatOps t;
  ZOLTVMatOpsReset(&t);
  t.id = 1;
  t.getsize = DTPUMatGetSize;
  t.addouterproduct = DTPUMatOuterProduct;
  t.mult = DTPUMatMult;
  t.scalediagonal = DTPUMatScaleDiagonal;
  t.shiftdiagonal = DTPUMatShiftDiagonal;
  t.normf2 = DTPUMatNormF2;
  t.zeroentries = DTPUMatZero;
  t.getarray = DTPUMatGetArray;
  t.restorearray = DTPUMatRestoreArray;
  t.destroy = DTPUMatDestroy;
  t.view = DTPUMatView;
  t.name = kPackedName;
  return t;
}

/* Built on first use (thread-safe) and never changed after. */
ZOLTVMatOps *fill_x_ops() { return ZOLTTableOnce<x_ops_table>(); }

/* ---- dense data matrix ---- */

int CreateDvechmatWData(int n, double alpha, double v[], int nn, Dvechmat **M) {
  Dvechmat *A;
  *M = 0;
  ZOLT_CALLOC(A, Dvechmat, 1);
  int info = DTPUMatCreateWData(n, v, nn, &A->packed);
  if (info) {
    ZOLT_FREE(A);
    ZOLT_TRACE();
    return info;
  }
  A->alpha = alpha;
  // The 0 of a cleared record would mean factored with no eigenpairs, so -1 has to be set.
  A->eig_count = -1;
  A->eig_values = 0;
  A->eig_vectors = 0;
  *M = A;
  return 0;
}

int DvechmatDestroy(void *ctx) {
  Dvechmat *A = (Dvechmat *)ctx;
  if (!A) return 0;
  // Frees the packed record but not the caller's values, which that record does not own.
  DTPUMatDestroy(A->packed);
  ZOLT_FREE(A->eig_values);
  ZOLT_FREE(A->eig_vectors);
  ZOLT_FREE(A);
  return 0;
}

// A macro and not a function, because it returns from the method that uses it and reports that
// place. The do ... while (0) makes it a single statement after an if.
#define DVECH_NOT_FACTORED()                                                                            \
  do {                                                                                                  \
    ZOLTPrintError(0, "ZOLTCreateDvechmatEigs", __LINE__, ZOLT_FILE_NAME, "Vech Matrix not factored yet\n"); \
    return 1;                                                                                           \
  } while (0)

int DvechmatAddMultiple(void *ctx, double a, double y[], int nn, int n) {
  Dvechmat *A = (Dvechmat *)ctx;
  long size = packed_size(A->packed->n);
  if (n != A->packed->n || nn < size) return 1;
  if (size == 0) return 0;
  ffinteger len = (ffinteger)size, one = 1;
  // y has the same packed layout, so an off-diagonal entry is added once and not doubled.
  double s = a * A->alpha;
  daxpy_(&len, &s, A->packed->entries, &one, y, &one);
  return 0;
}

int DvechmatDot(void *ctx, double x[], int nn, int n, double *v) {
  Dvechmat *A = (Dvechmat *)ctx;
  long size = packed_size(A->packed->n);
  if (n != A->packed->n || nn < size) return 1;
  *v = 0.0;
  if (size == 0) return 0;
  // The factor 2 counts (i,j) and (j,i), but it doubles the diagonal as well, so the result is the
  // full inner product when x carries halved diagonal entries. With A = (3), alpha = 1 and the
  // value 4 stored in x as 2, it gives 2*3*2 = 12.
  ffinteger len = (ffinteger)size, one = 1;
  *v = 2.0 * A->alpha * ddot_(&len, A->packed->entries, &one, x, &one);
  return 0;
}

int DvechmatGetRank(void *ctx, int *rank, int n) {
  Dvechmat *A = (Dvechmat *)ctx;
  if (A->eig_count < 0) DVECH_NOT_FACTORED();
  *rank = A->eig_count;
  return 0;
}

int DvechmatGetEig(void *ctx, int k, double *lambda, double v[], int n, int ind[], int *nind) {
  Dvechmat *A = (Dvechmat *)ctx;
  // A count of 0 is refused here, as there is no pair to hand out, while DvechmatGetRank accepts
  // it as rank 0.
  if (A->eig_count <= 0) DVECH_NOT_FACTORED();
  if (k < 0 || k >= A->eig_count || n != A->packed->n)
    ZOLT_ERROR(1, "Eigenvector %d of %d requested, order %d of %d\n", k, A->eig_count, n, A->packed->n);
  std::memcpy(v, A->eig_vectors + (long)k * n, (size_t)n * sizeof(double));
  *lambda = A->alpha * A->eig_values[k];
  // The eigenvector is passed as dense, so the index list names all n positions.
  for (int i = 0; i < n; i++) ind[i] = i;
  *nind = n;
  return 0;
}

/* alpha x'Ax, from the eigenpairs when there are few of them. */
int DvechmatVecVec(void *ctx, double x[], int n, double *v) {
  Dvechmat *A = (Dvechmat *)ctx;
  if (n != A->packed->n) return 1;
  if (n > 0 && !x) return ZOLT_ERR_DIMENSION;
  double sum = 0.0;
  // A kept pair costs a dot product of length n, the packed sum a pass over n(n+1)/2 entries. For
  // n = 20, 3 pairs take 60 products against 210 entries, and 4 pairs already fail 4 < 20/5. Below
  // n = 5 the packed sum is used in every case.
  if (A->eig_count >= 0 && A->eig_count < n / 5) {
    ffinteger nn = n, one = 1;
    for (int k = 0; k < A->eig_count; k++) {
      double ux = ddot_(&nn, A->eig_vectors + (long)k * n, &one, x, &one);
      sum += A->eig_values[k] * ux * ux;
    }
  } else {
    sum = packed_quadratic(A->packed->entries, x, n);
  }
  *v = A->alpha * sum;
  return 0;
}

int DvechmatAddRowMultiple(void *ctx, int row, double a, double r[], int n) {
  Dvechmat *A = (Dvechmat *)ctx;
  if (n != A->packed->n || row < 0 || row >= n) return 1;
  const double *ap = A->packed->entries;
  double s = a * A->alpha;
  for (int i = 0; i < n; i++) {
    // The row changes direction at the diagonal: up to it the entries are contiguous in one
    // column, beyond it each later column supplies one. With row = 1, i = 2 maps to 2*3/2 + 1 = 4.
    long pos = (i <= row) ? (long)row * (row + 1) / 2 + i : (long)i * (i + 1) / 2 + row;
    r[i] += s * ap[pos];
  }
  return 0;
}

int DvechmatMultiply(void *ctx, double x[], double y[], int n) {
  Dvechmat *A = (Dvechmat *)ctx;
  ZOLT_CHECK(DTPUMatMult(A->packed, x, y, n));
  for (int i = 0; i < n; i++) y[i] *= A->alpha;
  return 0;
}

/* Eigenpairs of A with |lambda| > 1e-12, from the full symmetric unpacked copy. */
int DvechmatComputeEigs(Dvechmat *A, double work1[], int nn, double W[], int n, double work2[], int lwork, int iwork[],
                        int liwork) {
  int order = A->packed->n;
  if (n != order || (order > 0 && !W)) ZOLT_ERROR(1, "Work vector of %d for a matrix of order %d\n", n, order);
  long nsq = (long)order * order;
  double *F = 0, *Z = 0;
  int *support = 0, *own_support = 0;
  ZOLT_CALLOC(F, double, nsq);
  Z = (double *)ZOLTAllocate(nsq, sizeof(double));
  if (nsq > 0 && !Z) {
    ZOLT_FREE(F);
    ZOLT_ERROR(1, "Memory allocation failed\n");
  }
  /* The integer support array of the eigensolver is its own: the double
   * work (the caller's X array) is never reused as ints. */
  own_support = (int *)ZOLTAllocate(nsq, sizeof(int));
  if (nsq > 0 && !own_support) {
    ZOLT_FREE(F);
    ZOLT_FREE(Z);
    ZOLT_ERROR(1, "Memory allocation failed\n");
  }
  support = own_support;
  const double *ap = A->packed->entries;
  for (int j = 0; j < order; j++) {
    for (int i = 0; i <= j; i++) {
      double a = ap[(long)j * (j + 1) / 2 + i];
      F[(long)j * order + i] += a;
      // The diagonal has no mirror entry; without the test it would be added twice.
      if (i != j) F[(long)i * order + j] += a;
    }
  }
  // The first 3*order integers of iwork are left out. If nothing remains beyond them, the
  // eigensolver gets a null pointer and length 0.
  int *iw = (iwork && liwork > 3 * order) ? iwork + 3 * order : 0;
  int liw = iw ? liwork - 3 * order : 0;
  int info = ZOLTEigenDecompose(F, order, Z, (int)nsq, support, (int)nsq, W, n, work2, lwork, iw, liw);
  if (info) {
    ZOLT_FREE(F);
    ZOLT_FREE(Z);
    ZOLT_FREE(own_support);
    ZOLTPrintError(0, "DvechmatComputeEigs", __LINE__, ZOLT_FILE_NAME, "Eigenvalue computation failed: %d\n", info);
    return info;
  }
  int count = 0;
  // The threshold is absolute and applies to the eigenvalues before alpha. Counting first lets
  // both arrays be allocated at their final size. A zero matrix gives count 0, which is a valid
  // result.
  for (int k = 0; k < order; k++)
    if (std::fabs(W[k]) > 1.0e-12) count++;
  double *values = (double *)ZOLTAllocate(count, sizeof(double));
  double *vectors = (double *)ZOLTAllocate((long)count * order, sizeof(double));
  if (count > 0 && (!values || !vectors)) {
    ZOLT_FREE(values);
    ZOLT_FREE(vectors);
    ZOLT_FREE(F);
    ZOLT_FREE(Z);
    ZOLT_FREE(own_support);
    ZOLTTraceError("ZOLTCreateDvechmatEigs", __LINE__, ZOLT_FILE_NAME);
    return 1;
  }
  int kept = 0;
  for (int k = 0; k < order; k++) {
    if (std::fabs(W[k]) > 1.0e-12) {
      values[kept] = W[k];
      // F held the matrix on entry to the eigensolver and now holds the eigenvectors, number k at
      // k*order.
      std::memcpy(vectors + (long)kept * order, F + (long)k * order, (size_t)order * sizeof(double));
      kept++;
    }
  }
  // The record changes only after every step has succeeded, so a failure leaves eig_count at -1
  // and the factorisation can be tried again.
  A->eig_values = values;
  A->eig_vectors = vectors;
  A->eig_count = count;
  ZOLT_FREE(F);
  ZOLT_FREE(Z);
  ZOLT_FREE(own_support);
  return 0;
}

int DvechmatFactor(void *ctx, double work1[], int nn, double W[], int n, double work2[], int lwork, int iwork[],
                   int liwork) {
  Dvechmat *A = (Dvechmat *)ctx;
  // A second call keeps the stored eigenpairs. Values changed in the caller's array after the
  // first one do not reach them, so the array has to stay fixed from then on.
  if (A->eig_count >= 0) return 0;
  ZOLT_CHECK(DvechmatComputeEigs(A, work1, nn, W, n, work2, lwork, iwork, liwork));
  return 0;
}

int DvechmatFNorm2(void *ctx, int n, double *v) {
  Dvechmat *A = (Dvechmat *)ctx;
  *v = A->alpha * A->alpha * packed_fnorm2(A->packed->entries, A->packed->n);
  return 0;
}

int DvechmatRowNonzeros(void *ctx, int row, int nz[], int *count, int n) {
  // Adds to the counts already in nz and clears nothing, so calls for several matrices accumulate.
  for (int i = 0; i < n; i++) nz[i]++;
  *count = n;
  return 0;
}

// Counts the stored upper triangle: 6 for n = 3, not 9.
int DvechmatCountNonzeros(void *ctx, int *count, int n) {
  *count = (int)packed_size(n);
  return 0;
}

int DvechmatView(void *ctx) {
  Dvechmat *A = (Dvechmat *)ctx;
  ZOLTHostPrintf("Dense matrix scaled by %4.4e\n", A->alpha);
  return DTPUMatView(A->packed);
}

ZOLTDataMatOps dvech_ops_table() {
  ZOLTDataMatOps t;
  ZOLTDataMatOpsReset(&t);
  t.id = 1;
  t.addmultiple = DvechmatAddMultiple;
  t.dot = DvechmatDot;
  t.getrank = DvechmatGetRank;
  t.geteig = DvechmatGetEig;
  t.vecvec = DvechmatVecVec;
  t.addrowmultiple = DvechmatAddRowMultiple;
  t.multiply = DvechmatMultiply;
  t.factor2 = DvechmatFactor;
  t.fnorm2 = DvechmatFNorm2;
  t.rownonzeros = DvechmatRowNonzeros;
  t.countnonzeros = DvechmatCountNonzeros;
  t.destroy = DvechmatDestroy;
  t.view = DvechmatView;
  t.name = "DENSE VECH MATRIX";
  return t;
}

/* Built on first use (thread-safe) and never changed after. */
ZOLTDataMatOps *fill_dvech_ops() { return ZOLTTableOnce<dvech_ops_table>(); }

}  // namespace

extern "C" int ZOLTLAPACKDualMatCreate(int n, ZOLTDualMatOps **ops, void **data) {
  DTPUMat *A;
  ZOLT_CHECK(DTPUMatCreateOwned(n, &A));
  A->use_scaling = 1;
  *ops = fill_dual_ops();
  *data = A;
  return 0;
}

extern "C" int ZOLTLAPACKDualMatCreate2(int n, ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2,
                                        void **data2) {
  ZOLT_CHECK(ZOLTLAPACKDualMatCreate(n, ops1, data1));
  int info = ZOLTLAPACKDualMatCreate(n, ops2, data2);
  if (info) {
    // The first matrix is freed and its pointer cleared, so the caller is not left with a dangling
    // one.
    DTPUMatDestroy(*data1);
    *data1 = 0;
    ZOLT_TRACE();
    return info;
  }
  DTPUMat *A1 = (DTPUMat *)*data1, *A2 = (DTPUMat *)*data2;
  // Each array is the destination of the other's inverse: inverting one overwrites the other,
  // which must be set again before it is factored. Both records have to stay alive while either is
  // inverted, since each frees its own array.
  A1->inverse_entries = A2->entries;
  A2->inverse_entries = A1->entries;
  return 0;
}

// The matrix works directly in v, which stays the caller's: v must outlive the record, and zeroing
// or setting the matrix overwrites what v held.
extern "C" int ZOLTCreateDSMatWithArray(int n, double v[], int nn, ZOLTDSMatOps **ops, void **data) {
  DTPUMat *A;
  ZOLT_CHECK(DTPUMatCreateWData(n, v, nn, &A));
  *ops = fill_ds_ops();
  *data = A;
  return 0;
}

extern "C" int ZOLTXMatCreate(int n, ZOLTVMatOps **ops, void **data) {
  DTPUMat *A;
  ZOLT_CHECK(DTPUMatCreateOwned(n, &A));
  *ops = fill_x_ops();
  *data = A;
  return 0;
}

// As with Delta S above, v is used in place and is not freed by destroy.
extern "C" int ZOLTXMatCreateWithData(int n, double v[], int nn, ZOLTVMatOps **ops, void **data) {
  DTPUMat *A;
  int info = DTPUMatCreateWData(n, v, nn, &A);
  if (info) {
    ZOLTTraceError("ZOLTXMatCreate", __LINE__, ZOLT_FILE_NAME);
    return info;
  }
  *ops = fill_x_ops();
  *data = A;
  return 0;
}

extern "C" int ZOLTGetDmat(int n, double alpha, double v[], ZOLTDataMatOps **ops, void **data) {
  Dvechmat *A;
  // Tested here because DTPUMatCreateWData would turn a negative order into an empty matrix and
  // does not look at v itself.
  if (n < 0 || (n > 0 && !v)) ZOLT_ERROR(1, "Dense matrix of order %d needs an array\n", n);
  ZOLT_CHECK(CreateDvechmatWData(n, alpha, v, (int)packed_size(n), &A));
  *ops = fill_dvech_ops();
  *data = A;
  return 0;
}
