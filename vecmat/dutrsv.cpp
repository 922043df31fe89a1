/* Triangular solves with one right-hand side and an upper triangular U
 * (column-major): U' x = b or U x = b in place, each entry computed exactly
 * as OpenBLAS's dtrsm computes it for a single column on one thread with the
 * kernels of the Haswell family (the Zen cores included), but without
 * packing U and without the calls' overhead.  The tiled Schur solves make one
 * such solve per diagonal tile and step, and they wait for it.
 *
 * Above 256 rows dtrsm goes by blocks of 256 (U' x = b from the top, U x = b
 * from the bottom): each block solved as below, then the rows beyond it
 * updated by one matrix product with the block's solution, whose entries are
 * those of dgemm for one column.  That product is here too, for the updates
 * between the tiles of the Schur solves: dgemm first copies the tile into a
 * buffer of its own, a pass over memory that a product with one column does
 * not need.
 *
 * The order within a block of up to 256 rows: rows in blocks
 * of four from the first solved row on, then a block of two and a block of
 * one for the rows left over (U' x = b: from the top, the short blocks last;
 * U x = b: from the bottom, the short blocks first).  Each row of a block
 * first subtracts its product with the rows solved before the block; for a
 * block of four that product is summed in four lanes (term k in lane k mod
 * 4) over the whole groups of eight terms, the rest added to lane 0, the
 * lanes added as (l0 + l1) + (l2 + l3); for the short blocks it is one FMA
 * chain.  Then the block is solved row by row: times the reciprocal of the
 * pivot, and the later rows of the block less that times their entry, a
 * product and a difference without FMA.  Whether this is the BLAS's order
 * is checked once against dtrsm itself; where it is not (another BLAS or
 * kernel), the caller keeps dtrsm. */
#include "dufull.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "blasorder.h"
#include "zoltblas.h"
#include "zoltthreads.h"

namespace {

#if ZOLT_BLAS_ORDER

/* The largest order the kernels solve in one block. */
constexpr int kTileRows = 256;

/* One FMA chain: sum over k < K of u[k s] x[k]. */
ZOLT_BLAS_ORDER_KERNEL inline double chain(int K, const double *u, long s, const double *x) {
  double a = 0.0;
  for (int k = 0; k < K; k++) a = __builtin_fma(u[k * s], x[k], a);
  return a;
}

/* (l0 + l1) + (l2 + l3) of the lanes of v, with lane0 for lane 0. */
ZOLT_BLAS_ORDER_KERNEL inline double lanes_sum(__m256d v, double lane0) {
  alignas(32) double l[4];
  _mm256_store_pd(l, v);
  return (lane0 + l[1]) + (l[2] + l[3]);
}

/* The count rows of a block, first, first + step, ..., solved in turn: x_i
 * times the reciprocal of U_ii, then each later row r of the block less x_i
 * times entry(i, r). */
template <typename Entry>
ZOLT_BLAS_ORDER_KERNEL inline void solve_block(int first, int count, int step, const double *U, long lda,
                                               double *x, Entry entry) {
  for (int p = 0; p < count; p++) {
    int i = first + p * step;
    double bb = x[i] * (1.0 / U[i * lda + i]);
    x[i] = bb;
    for (int q = p + 1; q < count; q++) {
      int r = first + q * step;
      x[r] -= bb * entry(i, r);
    }
  }
}

/* y -= A' x for M columns of A (column i of A, K entries, gives y_i): the
 * columns in blocks of four, each column's products in four lanes (term k in
 * lane k mod 4) over the whole groups of eight terms, the rest added to lane
 * 0, the lanes added as (l0 + l1) + (l2 + l3); the M mod 4 columns left over
 * one FMA chain each.  This is dgemm's order for one column (alpha -1, beta 1)
 * as well as that of the products in dtrsm's blocks. */
ZOLT_BLAS_ORDER_KERNEL void update_t(int M, int K, const double *A, long lda, const double *x, double *y) {
  int K8 = K / 8 * 8, i = 0;
  for (; i + 4 <= M; i += 4) {
    const double *u0 = A + i * lda, *u1 = u0 + lda, *u2 = u1 + lda, *u3 = u2 + lda;
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (int k = 0; k < K8; k += 4) {
      __m256d xk = _mm256_loadu_pd(x + k);
      a0 = _mm256_fmadd_pd(_mm256_loadu_pd(u0 + k), xk, a0);
      a1 = _mm256_fmadd_pd(_mm256_loadu_pd(u1 + k), xk, a1);
      a2 = _mm256_fmadd_pd(_mm256_loadu_pd(u2 + k), xk, a2);
      a3 = _mm256_fmadd_pd(_mm256_loadu_pd(u3 + k), xk, a3);
    }
    double t0 = _mm256_cvtsd_f64(a0), t1 = _mm256_cvtsd_f64(a1), t2 = _mm256_cvtsd_f64(a2),
           t3 = _mm256_cvtsd_f64(a3);
    for (int k = K8; k < K; k++) {
      t0 = __builtin_fma(u0[k], x[k], t0);
      t1 = __builtin_fma(u1[k], x[k], t1);
      t2 = __builtin_fma(u2[k], x[k], t2);
      t3 = __builtin_fma(u3[k], x[k], t3);
    }
    y[i] -= lanes_sum(a0, t0);
    y[i + 1] -= lanes_sum(a1, t1);
    y[i + 2] -= lanes_sum(a2, t2);
    y[i + 3] -= lanes_sum(a3, t3);
  }
  for (; i < M; i++) y[i] -= chain(K, A + i * lda, 1, x);
}

/* The four-lane sums of rows r ... r + 3 of A x: a vector of the four rows
 * per lane, term k in lane k mod 4 over the whole groups of eight terms, the
 * rest added to lane 0, the lanes added as (l0 + l1) + (l2 + l3). */
ZOLT_BLAS_ORDER_KERNEL inline __m256d rows4(int K, const double *col, long lda, const double *x) {
  int K8 = K / 8 * 8;
  __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  for (int k = 0; k < K8; k += 4) {
    a0 = _mm256_fmadd_pd(_mm256_loadu_pd(col + k * lda), _mm256_broadcast_sd(x + k), a0);
    a1 = _mm256_fmadd_pd(_mm256_loadu_pd(col + (k + 1) * lda), _mm256_broadcast_sd(x + k + 1), a1);
    a2 = _mm256_fmadd_pd(_mm256_loadu_pd(col + (k + 2) * lda), _mm256_broadcast_sd(x + k + 2), a2);
    a3 = _mm256_fmadd_pd(_mm256_loadu_pd(col + (k + 3) * lda), _mm256_broadcast_sd(x + k + 3), a3);
  }
  for (int k = K8; k < K; k++) a0 = _mm256_fmadd_pd(_mm256_loadu_pd(col + k * lda), _mm256_broadcast_sd(x + k), a0);
  return _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
}

/* y -= A x for M rows of A (K columns): the rows in blocks of four summed as
 * in rows4, two blocks to a pass so that each line of A read serves eight
 * rows; the M mod 4 rows left over one FMA chain each.  dgemm's order for one
 * column (alpha -1, beta 1), as update_t's. */
ZOLT_BLAS_ORDER_KERNEL void update_n(int M, int K, const double *A, long lda, const double *x, double *y) {
  int K8 = K / 8 * 8, r = 0;
  for (; r + 8 <= M; r += 8) {
    const double *col = A + r;
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    for (int k = 0; k < K8; k += 4) {
      __m256d x0 = _mm256_broadcast_sd(x + k), x1 = _mm256_broadcast_sd(x + k + 1),
              x2 = _mm256_broadcast_sd(x + k + 2), x3 = _mm256_broadcast_sd(x + k + 3);
      const double *c0 = col + k * lda, *c1 = c0 + lda, *c2 = c1 + lda, *c3 = c2 + lda;
      a0 = _mm256_fmadd_pd(_mm256_loadu_pd(c0), x0, a0);
      b0 = _mm256_fmadd_pd(_mm256_loadu_pd(c0 + 4), x0, b0);
      a1 = _mm256_fmadd_pd(_mm256_loadu_pd(c1), x1, a1);
      b1 = _mm256_fmadd_pd(_mm256_loadu_pd(c1 + 4), x1, b1);
      a2 = _mm256_fmadd_pd(_mm256_loadu_pd(c2), x2, a2);
      b2 = _mm256_fmadd_pd(_mm256_loadu_pd(c2 + 4), x2, b2);
      a3 = _mm256_fmadd_pd(_mm256_loadu_pd(c3), x3, a3);
      b3 = _mm256_fmadd_pd(_mm256_loadu_pd(c3 + 4), x3, b3);
    }
    for (int k = K8; k < K; k++) {
      __m256d xk = _mm256_broadcast_sd(x + k);
      a0 = _mm256_fmadd_pd(_mm256_loadu_pd(col + k * lda), xk, a0);
      b0 = _mm256_fmadd_pd(_mm256_loadu_pd(col + k * lda + 4), xk, b0);
    }
    __m256d sa = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
    __m256d sb = _mm256_add_pd(_mm256_add_pd(b0, b1), _mm256_add_pd(b2, b3));
    _mm256_storeu_pd(y + r, _mm256_sub_pd(_mm256_loadu_pd(y + r), sa));
    _mm256_storeu_pd(y + r + 4, _mm256_sub_pd(_mm256_loadu_pd(y + r + 4), sb));
  }
  for (; r + 4 <= M; r += 4)
    _mm256_storeu_pd(y + r, _mm256_sub_pd(_mm256_loadu_pd(y + r), rows4(K, A + r, lda, x)));
  for (; r < M; r++) y[r] -= chain(K, A + r, lda, x);
}

/* U' x = b: each block's rows first less their products with the rows solved
 * before it (update_t over the block's columns), then solved. */
ZOLT_BLAS_ORDER_KERNEL void forward(int m, const double *U, long lda, double *x) {
  auto entry = [U, lda](int i, int r) { return U[r * lda + i]; };
  int kk = 0;
  for (; kk + 4 <= m; kk += 4) {
    update_t(4, kk, U + kk * lda, lda, x, x + kk);
    solve_block(kk, 4, 1, U, lda, x, entry);
  }
  for (int t = 2; t > 0; t /= 2) {
    if (!(m & t)) continue;
    update_t(t, kk, U + kk * lda, lda, x, x + kk);
    solve_block(kk, t, 1, U, lda, x, entry);
    kk += t;
  }
}

/* U x = b: row i's product runs along row i of U over the rows solved below
 * the block (update_n); the short blocks come first, from the bottom. */
ZOLT_BLAS_ORDER_KERNEL void backward(int m, const double *U, long lda, double *x) {
  auto entry = [U, lda](int i, int r) { return U[i * lda + r]; };
  int top = m;
  for (int t = 1; t < 4; t *= 2) {
    if (!(m & t)) continue;
    int r0 = top - t, e = top;
    update_n(t, m - e, U + e * lda + r0, lda, x + e, x + r0);
    solve_block(e - 1, t, -1, U, lda, x, entry);
    top -= t;
  }
  for (; top >= 4; top -= 4) {
    int r0 = top - 4, e = top;
    update_n(4, m - e, U + e * lda + r0, lda, x + e, x + r0);
    solve_block(e - 1, 4, -1, U, lda, x, entry);
  }
}

/* Any order, by blocks of kTileRows as dtrsm goes. */
void solve(char trans, int m, const double *U, long lda, double *x) {
  if (trans == 'T') {
    for (int kk = 0; kk < m; kk += kTileRows) {
      int bk = m - kk < kTileRows ? m - kk : kTileRows;
      forward(bk, U + kk * lda + kk, lda, x + kk);
      update_t(m - kk - bk, bk, U + (kk + bk) * lda + kk, lda, x + kk, x + kk + bk);
    }
  } else {
    for (int top = m; top > 0; top -= kTileRows) {
      int bk = top < kTileRows ? top : kTileRows, kk = top - bk;
      backward(bk, U + kk * lda + kk, lda, x + kk);
      update_n(kk, bk, U + kk * lda, lda, x + kk, x);
    }
  }
}

/* Orders with every case of the kernels (blocks of four with and without a
 * tail of their products, short blocks of one and two) and one of two blocks
 * of 256, a leading dimension above the order, entries of every size: both
 * solves against dtrsm, bit for bit; and the updates against dgemm. */
bool agrees_with_blas() {
  if (!zolt_blas_order::ProcessorHasKernels()) return false;
  ZOLTBLASSingleThreadScope hold;  /* dtrsm as the solvers call it */
  constexpr int kMax = 259, kLda = 262;
  double *u = (double *)std::malloc(sizeof(double) * ((size_t)kLda * kMax + 2 * kMax));
  if (!u) return false;
  double *x = u + (size_t)kLda * kMax, *ref = x + kMax;
  zolt_blas_order::CheckNumbers next{4321};
  for (int k = 0; k < kLda * kMax; k++) u[k] = next() * (k % 7 == 0 ? 1e3 : 1.0) * 1e-2;
  for (int i = 0; i < kMax; i++) u[i * kLda + i] = 2.0 + std::abs(next()) * 1e3;
  bool same = true;
  for (int m : {21, 46, 47, 259}) {
    for (char trans : {'T', 'N'}) {
      for (int i = 0; i < m; i++) x[i] = ref[i] = next();
      ffinteger mm = m, ld = kLda, one = 1;
      double alpha = 1.0;
      char t[2] = {trans, 0};
      dtrsm_("L", "U", t, "N", &mm, &one, &alpha, u, &ld, ref, &mm);
      solve(trans, m, u, kLda, x);
      same = same && std::memcmp(x, ref, sizeof(double) * (size_t)m) == 0;
    }
  }
  /* The updates against dgemm: blocks of four with and without the short
   * rows, products with and without a tail, up to a tile's 256 terms. */
  for (int rows : {7, 64, 259}) {
    for (int k : {13, 256}) {
      for (char trans : {'T', 'N'}) {
        for (int i = 0; i < rows; i++) x[i] = ref[i] = next();
        ffinteger mm = rows, kk = k, ld = kLda, one = 1;
        double plus = 1.0, minus = -1.0;
        char t[2] = {trans, 0};
        /* A is k x rows ('T') or rows x k ('N') within u; the vector of k
         * terms is the start of the matrix's last column. */
        const double *xs = u + (size_t)kLda * (kMax - 1);
        dgemm_(t, "N", &mm, &one, &kk, &minus, u, &ld, xs, &kk, &plus, ref, &mm);
        if (trans == 'T') update_t(rows, k, u, kLda, xs, x);
        else update_n(rows, k, u, kLda, xs, x);
        same = same && std::memcmp(x, ref, sizeof(double) * (size_t)rows) == 0;
      }
    }
  }
  std::free(u);
  return same;
}

#endif

}  // namespace

extern "C" int DenseUMatTrsvAvailable(void) {
#if ZOLT_BLAS_ORDER
  static const bool ok = agrees_with_blas();
  return ok ? 1 : 0;
#else
  return 0;
#endif
}

extern "C" int DenseUMatTrsv(char trans, int m, const double *U, int lda, double *x) {
#if ZOLT_BLAS_ORDER
  if (!DenseUMatTrsvAvailable() || m < 1 || lda < m || (trans != 'T' && trans != 'N')) return 1;
  solve(trans, m, U, lda, x);
  return 0;
#else
  (void)trans, (void)m, (void)U, (void)lda, (void)x;
  return 1;
#endif
}

extern "C" int DenseUMatTileUpdate(char trans, int rows, int k, const double *A, int lda, const double *x,
                                   double *y) {
#if ZOLT_BLAS_ORDER
  if (!DenseUMatTrsvAvailable() || rows < 0 || k < 0 || k > kTileRows || (trans != 'T' && trans != 'N') ||
      lda < (trans == 'T' ? k : rows) || lda < 1)
    return 1;
  if (trans == 'T') update_t(rows, k, A, lda, x, y);
  else update_n(rows, k, A, lda, x, y);
  return 0;
#else
  (void)trans, (void)rows, (void)k, (void)A, (void)lda, (void)x, (void)y;
  return 1;
#endif
}
