/* Packed and triangular level-2 operations (see smallblas.h), in the
 * order of OpenBLAS's drivers on one thread with the kernels of the Haswell
 * family (the Zen cores included):
 * - a dot product of n terms sums the first n - n mod 16 in four
 *   accumulators of four lanes by FMA (terms 16q + 4k + l in accumulator k,
 *   lane l), adds each accumulator's halves, then (a1 + a0) + (a3 + a2) and
 *   its two lanes; the rest is added term by term, a product and a sum;
 * - y += a x takes one FMA per entry for the first n - n mod 16 entries and
 *   a product and a sum for the rest;
 * - the packed product goes over the columns j: y_j += (column above j) . x,
 *   then y += x_j column j (diagonal included); the rank-one update adds
 *   alpha x_j x to column j for every x_j that is not zero; the packed and
 *   the triangular solves with U go from the last row up, each x_j divided
 *   by the pivot and then taken from the rows above by y += a x; those with
 *   U' go from the first row down, x_j less its dot product with the rows
 *   solved, then divided by the pivot;
 * - dtrsv takes blocks of 64 rows (U x = b from the bottom, U' x = b from
 *   the top) and updates the rows beyond a block by a matrix-vector product
 *   as dgemv's kernels sum it: with U' (the rows above a block, a multiple
 *   of four) each column's products in four lanes by FMA (row r in lane
 *   r mod 4), the lanes added as (l0 + l2) + (l1 + l3), the columns in
 *   groups of four and then subtracted, a group of two and one column left
 *   over summed in two lanes by products and sums, (l0 + l1), and in the
 *   lanes of rows 0, 1 and 2, 3 mod 4, ((l0 + l2) + (l1 + l3)); with U (the
 *   rows above a block) the columns in groups of four, each row less
 *   fma(x2, a2, x0 a0) + fma(x3, a3, x1 a1) for its group, a group of two
 *   less x0 a0 + x1 a1, a single column by a product and a difference, and
 *   the rows beyond the last multiple of four less their own sums over all
 *   columns, a product and a sum at a time.  Above 2048 rows dgemv splits
 *   its sums; those orders are left to dtrsv.
 * The packed Cholesky factorisation and inverse follow LAPACK's dpptrf and
 * dpptri (with dtptri), which make these same BLAS calls column by column.
 * Whether this is the BLAS's order is checked once against the BLAS and
 * LAPACK themselves, bit for bit, on orders that take every branch. */
#include "smallblas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "blasorder.h"
#include "zoltblas.h"
#include "zoltthreads.h"

namespace {

/* dtrsv's block, and the largest order taken here (dgemv's sums are whole
 * up to 2048 rows). */
constexpr int kTrsvBlock = 64, kTrsvRows = 2048;

#if ZOLT_BLAS_ORDER

ZOLT_BLAS_ORDER_KERNEL inline double dot(int n, const double *x, const double *y) {
  int n16 = n & -16;
  double sum = 0.0;
  if (n16) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (int i = 0; i < n16; i += 16) {
      a0 = _mm256_fmadd_pd(_mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i), a0);
      a1 = _mm256_fmadd_pd(_mm256_loadu_pd(x + i + 4), _mm256_loadu_pd(y + i + 4), a1);
      a2 = _mm256_fmadd_pd(_mm256_loadu_pd(x + i + 8), _mm256_loadu_pd(y + i + 8), a2);
      a3 = _mm256_fmadd_pd(_mm256_loadu_pd(x + i + 12), _mm256_loadu_pd(y + i + 12), a3);
    }
    __m128d h0 = _mm_add_pd(_mm256_castpd256_pd128(a0), _mm256_extractf128_pd(a0, 1));
    __m128d h1 = _mm_add_pd(_mm256_castpd256_pd128(a1), _mm256_extractf128_pd(a1, 1));
    __m128d h2 = _mm_add_pd(_mm256_castpd256_pd128(a2), _mm256_extractf128_pd(a2, 1));
    __m128d h3 = _mm_add_pd(_mm256_castpd256_pd128(a3), _mm256_extractf128_pd(a3, 1));
    __m128d h = _mm_add_pd(_mm_add_pd(h1, h0), _mm_add_pd(h3, h2));
    sum = _mm_cvtsd_f64(_mm_hadd_pd(h, h));
  }
  for (int i = n16; i < n; i++) sum += y[i] * x[i];
  return sum;
}

ZOLT_BLAS_ORDER_KERNEL inline void axpy(int n, double a, const double *x, double *y) {
  const int n16 = n & -16;
  const __m256d A = _mm256_set1_pd(a);
  int i = 0;
  for (; i < n16; i += 4)
    _mm256_storeu_pd(y + i, _mm256_fmadd_pd(_mm256_loadu_pd(x + i), A, _mm256_loadu_pd(y + i)));
  /* The rest as a product and a sum, four entries at a time. */
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(y + i, _mm256_add_pd(_mm256_loadu_pd(y + i), _mm256_mul_pd(A, _mm256_loadu_pd(x + i))));
  for (; i < n; i++) y[i] += a * x[i];
}

ZOLT_BLAS_ORDER_KERNEL void packed_multiply(int n, const double *ap, const double *x, double *y) {
  for (int j = 0; j < n; j++) y[j] = 0.0;
  const double *col = ap;
  for (int j = 0; j < n; j++) {
    if (j > 0) y[j] += dot(j, col, x);
    axpy(j + 1, x[j], col, y);
    col += j + 1;
  }
}

ZOLT_BLAS_ORDER_KERNEL void packed_rank_one(int n, double alpha, const double *x, double *ap) {
  double *col = ap;
  for (int j = 0; j < n; j++) {
    if (x[j] != 0.0) axpy(j + 1, alpha * x[j], x, col);
    col += j + 1;
  }
}

/* U x = b from the last row up (column j of U at col(j)), or U' x = b from
 * the first row down. */
template <typename Col>
ZOLT_BLAS_ORDER_KERNEL inline void solve(char trans, int n, Col col, double *x) {
  if (trans == 'N') {
    for (int j = n - 1; j >= 0; j--) {
      const double *c = col(j);
      x[j] /= c[j];
      if (j > 0) axpy(j, -x[j], c, x);
    }
  } else {
    for (int j = 0; j < n; j++) {
      const double *c = col(j);
      if (j > 0) x[j] -= dot(j, c, x);
      x[j] /= c[j];
    }
  }
}

ZOLT_BLAS_ORDER_KERNEL void packed_solve(char trans, int n, const double *ap, double *x) {
  solve(trans, n, [ap](int j) { return ap + (long)j * (j + 1) / 2; }, x);
}

/* x := a x (dscal: a zero gives zeros, whatever x holds). */
ZOLT_BLAS_ORDER_KERNEL inline void scal(int n, double a, double *x) {
  if (a == 0.0) {
    for (int i = 0; i < n; i++) x[i] = 0.0;
    return;
  }
  for (int i = 0; i < n; i++) x[i] *= a;
}

/* x := U x, U packed upper (dtpmv): column j adds x_j times its entries
 * above the diagonal to the rows above, then x_j is multiplied by U_jj. */
ZOLT_BLAS_ORDER_KERNEL void packed_triangular_multiply(int n, const double *ap, double *x) {
  const double *col = ap;
  for (int j = 0; j < n; j++) {
    if (j > 0) axpy(j, x[j], col, x);
    x[j] *= col[j];
    col += j + 1;
  }
}

/* dpptrf: column j solved with the factor of the leading minor (U' u = a_j),
 * then U_jj = sqrt(a_jj - u'u). */
ZOLT_BLAS_ORDER_KERNEL int packed_cholesky(int n, double *ap) {
  for (int j = 0; j < n; j++) {
    double *col = ap + (long)j * (j + 1) / 2;
    if (j > 0) packed_solve('T', j, ap, col);
    double ajj = col[j] - dot(j, col, col);
    if (ajj <= 0.0) {
      col[j] = ajj;
      return j + 1;
    }
    col[j] = std::sqrt(ajj);
  }
  return 0;
}

/* dpptri: U^{-1} by dtptri (column j: the reciprocal pivot, then the
 * column above it multiplied by the inverse found so far and scaled by
 * minus that pivot), then U^{-1} U^{-T} column by column (the leading
 * triangle plus the outer product of column j, then column j times its
 * diagonal entry). */
ZOLT_BLAS_ORDER_KERNEL int packed_inverse(int n, double *ap) {
  for (int j = 0; j < n; j++)
    if (ap[(long)j * (j + 3) / 2] == 0.0) return j + 1;
  for (int j = 0; j < n; j++) {
    double *col = ap + (long)j * (j + 1) / 2;
    col[j] = 1.0 / col[j];
    double ajj = -col[j];
    packed_triangular_multiply(j, ap, col);
    scal(j, ajj, col);
  }
  for (int j = 0; j < n; j++) {
    double *col = ap + (long)j * (j + 1) / 2;
    if (j > 0) packed_rank_one(j, 1.0, col, ap);
    scal(j + 1, col[j], col);
  }
  return 0;
}

/* y -= A' x for A of m rows (a multiple of four) and n <= 64 columns. */
ZOLT_BLAS_ORDER_KERNEL void update_t(int m, int n, const double *a, long lda, const double *x, double *y) {
  int n4 = n & -4, j = 0;
  double sums[kTrsvBlock];
  for (; j < n4; j += 4) {
    const double *c0 = a + (long)j * lda, *c1 = c0 + lda, *c2 = c1 + lda, *c3 = c2 + lda;
    __m256d s[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    for (int r = 0; r < m; r += 4) {
      __m256d xr = _mm256_loadu_pd(x + r);
      s[0] = _mm256_fmadd_pd(_mm256_loadu_pd(c0 + r), xr, s[0]);
      s[1] = _mm256_fmadd_pd(_mm256_loadu_pd(c1 + r), xr, s[1]);
      s[2] = _mm256_fmadd_pd(_mm256_loadu_pd(c2 + r), xr, s[2]);
      s[3] = _mm256_fmadd_pd(_mm256_loadu_pd(c3 + r), xr, s[3]);
    }
    for (int k = 0; k < 4; k++) {
      __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s[k]), _mm256_extractf128_pd(s[k], 1));
      sums[j + k] = _mm_cvtsd_f64(_mm_hadd_pd(h, h));
    }
  }
  for (int k = 0; k < n4; k++) y[k] = y[k] + sums[k] * -1.0;
  if (n & 2) {
    for (int k = j; k < j + 2; k++) {
      const double *c = a + (long)k * lda;
      __m128d l = _mm_setzero_pd();
      for (int r = 0; r < m; r += 2) l = _mm_add_pd(l, _mm_mul_pd(_mm_loadu_pd(c + r), _mm_loadu_pd(x + r)));
      y[k] = __builtin_fma(_mm_cvtsd_f64(_mm_hadd_pd(l, l)), -1.0, y[k]);
    }
    j += 2;
  }
  if (n & 1) {
    const double *c = a + (long)j * lda;
    __m128d l01 = _mm_setzero_pd(), l23 = l01;
    for (int r = 0; r < m; r += 4) {
      l01 = _mm_add_pd(l01, _mm_mul_pd(_mm_loadu_pd(c + r), _mm_loadu_pd(x + r)));
      l23 = _mm_add_pd(l23, _mm_mul_pd(_mm_loadu_pd(c + r + 2), _mm_loadu_pd(x + r + 2)));
    }
    l01 = _mm_add_pd(l01, l23);
    y[j] = __builtin_fma(_mm_cvtsd_f64(_mm_hadd_pd(l01, l01)), -1.0, y[j]);
  }
}

/* y -= A x for A of m rows and n <= 64 columns. */
ZOLT_BLAS_ORDER_KERNEL void update_n(int m, int n, const double *a, long lda, const double *x, double *y) {
  int m4 = m & -4, j = 0;
  const __m256d minus = _mm256_set1_pd(-1.0);
  if (m4 > 0) {
    for (; j + 4 <= n; j += 4) {
      const double *a0 = a + (long)j * lda, *a1 = a0 + lda, *a2 = a1 + lda, *a3 = a2 + lda;
      __m256d x0 = _mm256_set1_pd(x[j]), x1 = _mm256_set1_pd(x[j + 1]), x2 = _mm256_set1_pd(x[j + 2]),
              x3 = _mm256_set1_pd(x[j + 3]);
      for (int r = 0; r < m4; r += 4) {
        __m256d t = _mm256_fmadd_pd(x2, _mm256_loadu_pd(a2 + r), _mm256_mul_pd(x0, _mm256_loadu_pd(a0 + r)));
        __m256d u = _mm256_fmadd_pd(x3, _mm256_loadu_pd(a3 + r), _mm256_mul_pd(x1, _mm256_loadu_pd(a1 + r)));
        _mm256_storeu_pd(y + r, _mm256_fmadd_pd(_mm256_add_pd(u, t), minus, _mm256_loadu_pd(y + r)));
      }
    }
    if (n & 2) {
      const double *a0 = a + (long)j * lda, *a1 = a0 + lda;
      __m256d x0 = _mm256_set1_pd(x[j]), x1 = _mm256_set1_pd(x[j + 1]);
      for (int r = 0; r < m4; r += 4) {
        __m256d t0 = _mm256_mul_pd(x0, _mm256_loadu_pd(a0 + r)), t1 = _mm256_mul_pd(x1, _mm256_loadu_pd(a1 + r));
        __m256d t = _mm256_add_pd(t1, t0);
        _mm256_storeu_pd(y + r, _mm256_fmadd_pd(t, minus, _mm256_loadu_pd(y + r)));
      }
      j += 2;
    }
    if (n & 1) {
      const double *a0 = a + (long)j * lda;
      double xa = x[j] * -1.0;
      for (int r = 0; r < m4; r++) y[r] = y[r] + a0[r] * xa;
    }
  }
  for (int r = m4; r < m; r++) {
    double t = 0.0;
    for (int i = 0; i < n; i++) t += a[r + (long)i * lda] * x[i];
    y[r] += -1.0 * t;
  }
}

/* By blocks of kTrsvBlock rows, each solved as the packed solve, and the
 * rows beyond it updated. */
ZOLT_BLAS_ORDER_KERNEL void triangular_solve(char trans, int n, const double *a, long lda, double *x) {
  if (trans == 'N') {
    for (int top = n; top > 0; top -= kTrsvBlock) {
      int b = top < kTrsvBlock ? top : kTrsvBlock, r0 = top - b;
      const double *blk = a + r0 + (long)r0 * lda;
      solve('N', b, [blk, lda](int j) { return blk + (long)j * lda; }, x + r0);
      if (r0 > 0) update_n(r0, b, a + (long)r0 * lda, lda, x + r0, x);
    }
  } else {
    for (int r0 = 0; r0 < n; r0 += kTrsvBlock) {
      int b = n - r0 < kTrsvBlock ? n - r0 : kTrsvBlock;
      if (r0 > 0) update_t(r0, b, a + (long)r0 * lda, lda, x, x + r0);
      const double *blk = a + r0 + (long)r0 * lda;
      solve('T', b, [blk, lda](int j) { return blk + (long)j * lda; }, x + r0);
    }
  }
}

/* The check: every routine against the BLAS on orders with and without a
 * part of 16 and a tail, up to and beyond the solve's block of 64 (131: the
 * updates with three rows and with two and one columns left over), with
 * entries of many sizes and, for the rank-one update, zeros in x.  It runs
 * once, in every process that solves, so it stays small. */
bool agrees_with_blas() {
  if (!zolt_blas_order::ProcessorHasKernels()) return false;
  ZOLTBLASSingleThreadScope hold; /* the BLAS as the solvers call it */
  constexpr int kMax = 131;
  const size_t packed = (size_t)kMax * (kMax + 1) / 2, full = (size_t)(kMax + 3) * kMax;
  double *mem = (double *)std::malloc(sizeof(double) * (2 * packed + full + 3 * kMax));
  if (!mem) return false;
  double *ap = mem, *ap2 = ap + packed, *a = ap2 + packed, *x = a + full, *y = x + kMax, *ref = y + kMax;
  zolt_blas_order::CheckNumbers next{2718};
  bool same = true;
  for (int n : {1, 17, 47, 64, 131}) {
    const size_t np = (size_t)n * (n + 1) / 2;
    const int lda = n + 3;
    ffinteger nn = n, ld = lda, one = 1;
    double alpha = 1.0, beta = 0.0;
    for (size_t k = 0; k < np; k++) ap[k] = next() * (k % 7 == 0 ? 1e3 : 1.0) * 1e-2;
    for (int j = 0; j < n; j++) ap[(long)j * (j + 1) / 2 + j] = 2.0 + std::abs(next()) * 1e3;
    for (int i = 0; i < n; i++) x[i] = (i % 5 == 3) ? 0.0 : next();
    dspmv_("U", &nn, &alpha, ap, x, &one, &beta, ref, &one);
    packed_multiply(n, ap, x, y);
    same = same && std::memcmp(y, ref, sizeof(double) * (size_t)n) == 0;
    double r = next();
    std::memcpy(ap2, ap, sizeof(double) * np);
    dspr_("U", &nn, &r, x, &one, ap2);
    packed_rank_one(n, r, x, ap);
    same = same && std::memcmp(ap, ap2, sizeof(double) * np) == 0;
    for (int j = 0; j < n; j++) ap[(long)j * (j + 1) / 2 + j] = 2.0 + std::abs(next()) * 1e3;
    /* The factorisation and the inverse of a matrix whose diagonal
     * dominates (positive definite), at the smaller orders only: they are
     * made of the operations checked here, and LAPACK's own take some
     * 0.5 ms at order 131. */
    if (n <= 47) {
      for (size_t k = 0; k < np; k++) ap2[k] = next() * 1e-2;
      for (int j = 0; j < n; j++) ap2[(long)j * (j + 1) / 2 + j] = n + std::abs(next());
      std::memcpy(a, ap2, sizeof(double) * np);
      ffinteger info = 0;
      dpptrf_("U", &nn, a, &info);
      same = same && info == 0 && packed_cholesky(n, ap2) == 0 && std::memcmp(a, ap2, sizeof(double) * np) == 0;
      dpptri_("U", &nn, a, &info);
      same = same && info == 0 && packed_inverse(n, ap2) == 0 && std::memcmp(a, ap2, sizeof(double) * np) == 0;
    }
    /* The solves read the upper triangle only. */
    for (int j = 0; j < n; j++) {
      for (int i = 0; i < j; i++) a[(long)j * lda + i] = next() * 1e-2;
      a[(long)j * lda + j] = 2.0 + std::abs(next()) * 1e3;
    }
    for (char trans : {'N', 'T'}) {
      char t[2] = {trans, 0};
      for (int i = 0; i < n; i++) y[i] = ref[i] = next();
      dtpsv_("U", t, "N", &nn, ap, ref, &one);
      packed_solve(trans, n, ap, y);
      same = same && std::memcmp(y, ref, sizeof(double) * (size_t)n) == 0;
      for (int i = 0; i < n; i++) y[i] = ref[i] = next();
      dtrsv_("U", t, "N", &nn, a, &ld, ref, &one);
      triangular_solve(trans, n, a, lda, y);
      same = same && std::memcmp(y, ref, sizeof(double) * (size_t)n) == 0;
    }
  }
  std::free(mem);
  return same;
}

bool own() {
  static const bool ok = agrees_with_blas();
  return ok;
}

#else

bool own() { return false; }

#endif

}  // namespace

extern "C" int ZOLTSmallBlasOwn(void) { return own() ? 1 : 0; }

extern "C" void ZOLTPackedMultiply(int n, const double *ap, const double *x, double *y) {
  if (n <= 0) return;
#if ZOLT_BLAS_ORDER
  if (own()) return packed_multiply(n, ap, x, y);
#endif
  ffinteger nn = n, one = 1;
  double alpha = 1.0, beta = 0.0;
  dspmv_("U", &nn, &alpha, ap, x, &one, &beta, y, &one);
}

extern "C" void ZOLTPackedRankOne(int n, double alpha, const double *x, double *ap) {
  if (n <= 0) return;
#if ZOLT_BLAS_ORDER
  if (own()) return packed_rank_one(n, alpha, x, ap);
#endif
  ffinteger nn = n, one = 1;
  dspr_("U", &nn, &alpha, x, &one, ap);
}

extern "C" void ZOLTPackedSolve(char trans, int n, const double *ap, double *x) {
  if (n <= 0) return;
#if ZOLT_BLAS_ORDER
  if (own()) return packed_solve(trans == 'N' ? 'N' : 'T', n, ap, x);
#endif
  ffinteger nn = n, one = 1;
  char t[2] = {trans == 'N' ? 'N' : 'T', 0};
  dtpsv_("U", t, "N", &nn, ap, x, &one);
}

extern "C" int ZOLTPackedCholesky(int n, double *ap) {
  if (n <= 0) return 0;
#if ZOLT_BLAS_ORDER
  if (own()) return packed_cholesky(n, ap);
#endif
  ffinteger nn = n, info = 0;
  dpptrf_("U", &nn, ap, &info);
  return (int)info;
}

extern "C" int ZOLTPackedInverse(int n, double *ap) {
  if (n <= 0) return 0;
#if ZOLT_BLAS_ORDER
  if (own()) return packed_inverse(n, ap);
#endif
  ffinteger nn = n, info = 0;
  dpptri_("U", &nn, ap, &info);
  return (int)info;
}

extern "C" void ZOLTTriangularSolve(char trans, int n, const double *a, int lda, double *x) {
  if (n <= 0) return;
#if ZOLT_BLAS_ORDER
  if (n <= kTrsvRows && own()) return triangular_solve(trans == 'N' ? 'N' : 'T', n, a, lda, x);
#endif
  ffinteger nn = n, ld = lda, one = 1;
  char t[2] = {trans == 'N' ? 'N' : 'T', 0};
  dtrsv_("U", t, "N", &nn, a, &ld, x, &one);
}
