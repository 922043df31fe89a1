/* y = A x with the upper triangle of a dense symmetric matrix, on the
 * threads, each entry of y summed exactly as the BLAS's dsymv("U") sums it
 * on one thread, so that the product is the same bits at any number of
 * threads (a threaded dsymv splits its sums by its thread count).
 *
 * The order is that of OpenBLAS's dsymv kernel for the Haswell family (the
 * Zen cores included), alpha = 1, beta = 0: columns in groups of four, j
 * from 0; group j adds to the rows above j1 = 8 floor(j / 8) with one FMA
 * per column, in column order, and sums each column's dot product over those
 * rows in four lanes (rows mod 4); rows j1 ... j - 1 (a group that starts at
 * 4 mod 8) by products added without FMA; then the diagonal group; the last
 * n mod 4 columns one by one.  The rows of y are independent in that order,
 * the dot products are not (each lane runs down the rows): the rows go in
 * chunks, one per thread, each through the groups of columns in order for
 * its own rows, taking each group's dot lanes over from the chunk above once
 * that one has passed the group; or, for orders whose matrix stays in the
 * shared cache, all lanes first (the columns shared out) and then the rows,
 * with no waits between the threads.  Whether this is the BLAS's
 * order is checked once, on a small matrix that goes through every case,
 * against dsymv itself; where it is not (another BLAS or another kernel),
 * the caller keeps dsymv. */
#include "dufull.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#ifdef _OPENMP
#include <omp.h>
#endif

#include "blasorder.h"
#include "zoltblas.h"
#include "zoltthreads.h"

namespace {

#if ZOLT_BLAS_ORDER

/* One chunk of rows [r0, r1) (multiples of 8) of y = A x, its part of the
 * dot products of the columns (their lanes continue in lanes[4 j ...] from
 * the chunks above, which must have passed a group before this chunk takes
 * it: wait(j) returns once they have) and, for the chunk that ends at n4 =
 * n - n mod 4, the last n mod 4 rows.  Every entry is summed in the order of
 * the comment at the top whatever the chunks. */
template <bool kLanes, typename Wait, typename Done>
ZOLT_BLAS_ORDER_KERNEL void symv_chunk(int n, const double *a, long lda, const double *x, double *y, double *lanes,
                                       int r0, int r1, Wait wait, Done done) {
  int n4 = n - n % 4;
  for (int i = r0; i < r1; i++) y[i] = 0.0;
  /* Groups j < first touch no row of the chunk (rows above j1 <= j only). */
  int first = r0 >= 8 ? r0 - 8 : 0;
  for (int j = first; j < n4; j += 4) {
    int j1 = (j / 8) * 8;
    const double *a0 = a + (long)j * lda, *a1 = a0 + lda, *a2 = a1 + lda, *a3 = a2 + lda;
    double t0 = x[j], t1 = x[j + 1], t2 = x[j + 2], t3 = x[j + 3];
    int hi = j >= 8 ? (j1 < r1 ? j1 : r1) : 0;
    if (hi > r0) {
      wait(j);
      /* Four rows at a time, as the BLAS kernel: y by one FMA per column in
       * column order, each column's dot in four lanes. */
      __m256d T0 = _mm256_set1_pd(t0), T1 = _mm256_set1_pd(t1), T2 = _mm256_set1_pd(t2), T3 = _mm256_set1_pd(t3);
      if (kLanes) {
        double *l = lanes + 4L * j;
        __m256d L0, L1, L2, L3;
        if (r0 == 0) {
          L0 = L1 = L2 = L3 = _mm256_setzero_pd();
        } else {
          L0 = _mm256_loadu_pd(l), L1 = _mm256_loadu_pd(l + 4), L2 = _mm256_loadu_pd(l + 8), L3 = _mm256_loadu_pd(l + 12);
        }
        for (int i = r0; i < hi; i += 4) {
          __m256d X = _mm256_loadu_pd(x + i), Y = _mm256_loadu_pd(y + i);
          __m256d A0 = _mm256_loadu_pd(a0 + i), A1 = _mm256_loadu_pd(a1 + i), A2 = _mm256_loadu_pd(a2 + i),
                  A3 = _mm256_loadu_pd(a3 + i);
          Y = _mm256_fmadd_pd(A0, T0, Y);
          L0 = _mm256_fmadd_pd(A0, X, L0);
          Y = _mm256_fmadd_pd(A1, T1, Y);
          L1 = _mm256_fmadd_pd(A1, X, L1);
          Y = _mm256_fmadd_pd(A2, T2, Y);
          L2 = _mm256_fmadd_pd(A2, X, L2);
          Y = _mm256_fmadd_pd(A3, T3, Y);
          L3 = _mm256_fmadd_pd(A3, X, L3);
          _mm256_storeu_pd(y + i, Y);
        }
        _mm256_storeu_pd(l, L0), _mm256_storeu_pd(l + 4, L1), _mm256_storeu_pd(l + 8, L2), _mm256_storeu_pd(l + 12, L3);
      } else {
        /* The lanes are complete already (symv_lanes): y only. */
        for (int i = r0; i < hi; i += 4) {
          __m256d Y = _mm256_loadu_pd(y + i);
          Y = _mm256_fmadd_pd(_mm256_loadu_pd(a0 + i), T0, Y);
          Y = _mm256_fmadd_pd(_mm256_loadu_pd(a1 + i), T1, Y);
          Y = _mm256_fmadd_pd(_mm256_loadu_pd(a2 + i), T2, Y);
          Y = _mm256_fmadd_pd(_mm256_loadu_pd(a3 + i), T3, Y);
          _mm256_storeu_pd(y + i, Y);
        }
      }
    }
    if (j >= r0 && j < r1) {
      /* The group's own rows: j1 ... j - 1 (a group at 4 mod 8) and the
       * diagonal block, all in this chunk; the lanes are complete once the
       * chunk above has passed the group. */
      wait(j);
      double s[4];
      for (int c = 0; c < 4; c++) {
        const double *lc = lanes + 4L * j + 4 * c;
        s[c] = j >= 8 ? ((lc[2] + lc[0]) + (lc[3] + lc[1])) + 0.0 : 0.0;
      }
      if (j1 < j) {
        double e[4] = {0.0, 0.0, 0.0, 0.0};
        for (int i = j1; i < j; i++) {
          double p0 = a0[i] * t0, p1 = a1[i] * t1, p2 = a2[i] * t2, p3 = a3[i] * t3;
          y[i] = (((p0 + p1) + p2) + p3) + y[i];
          e[0] = e[0] + x[i] * a0[i];
          e[1] = e[1] + x[i] * a1[i];
          e[2] = e[2] + x[i] * a2[i];
          e[3] = e[3] + x[i] * a3[i];
        }
        for (int c = 0; c < 4; c++) s[c] = s[c] + e[c];
      }
      for (int j2 = j; j2 < j + 4; j2++) {
        const double *c = a + (long)j2 * lda;
        double t = x[j2], dot = s[j2 - j];
        for (int i = j; i < j2; i++) {
          y[i] = t * c[i] + y[i];
          dot = dot + c[i] * x[i];
        }
        y[j2] = (t * c[j2] + 1.0 * dot) + y[j2];
      }
    }
    done(j);
  }
  for (int j = n4; j < n; j++) {
    const double *c = a + (long)j * lda;
    double t = x[j];
    int h2 = r1 < n4 ? r1 : n4;
    for (int i = r0; i < h2; i++) y[i] = t * c[i] + y[i];
  }
  if (r1 == n4) {
    for (int j = n4; j < n; j++) y[j] = 0.0;
    for (int j = n4; j < n; j++) {
      const double *c = a + (long)j * lda;
      double t = x[j], dot = 0.0;
      for (int i = 0; i < j; i++) dot = dot + c[i] * x[i];
      for (int i = n4; i < j; i++) y[i] = t * c[i] + y[i];
      y[j] = (t * c[j] + 1.0 * dot) + y[j];
    }
  }
}

/* The dot lanes of the groups of columns g0, g0 + 4, ... below g1 (all of
 * each column's rows above j1, in the order symv_chunk sums them down the
 * chunks), for chunks that then need no lanes from each other. */
ZOLT_BLAS_ORDER_KERNEL void symv_lanes(const double *a, long lda, const double *x, double *lanes, int g0, int g1) {
  for (int j = g0; j < g1; j += 4) {
    int hi = j >= 8 ? (j / 8) * 8 : 0;
    if (hi == 0) continue;
    const double *a0 = a + (long)j * lda, *a1 = a0 + lda, *a2 = a1 + lda, *a3 = a2 + lda;
    __m256d L0 = _mm256_setzero_pd(), L1 = L0, L2 = L0, L3 = L0;
    for (int i = 0; i < hi; i += 4) {
      __m256d X = _mm256_loadu_pd(x + i);
      L0 = _mm256_fmadd_pd(_mm256_loadu_pd(a0 + i), X, L0);
      L1 = _mm256_fmadd_pd(_mm256_loadu_pd(a1 + i), X, L1);
      L2 = _mm256_fmadd_pd(_mm256_loadu_pd(a2 + i), X, L2);
      L3 = _mm256_fmadd_pd(_mm256_loadu_pd(a3 + i), X, L3);
    }
    double *l = lanes + 4L * j;
    _mm256_storeu_pd(l, L0), _mm256_storeu_pd(l + 4, L1), _mm256_storeu_pd(l + 8, L2), _mm256_storeu_pd(l + 12, L3);
  }
}

/* Rows of the chunk c of nc, multiples of 8 (the last ends at n4): of about
 * equal work, a row i costing n - i (its part of the columns right of it). */
int chunk_start(int c, int nc, int n4) {
  if (c >= nc) return n4;
  double f = 1.0 - std::sqrt(1.0 - (double)c / nc);
  int r = 8 * (int)(f * n4 / 8.0);
  return r < n4 ? r : n4;
}

/* One chunk per thread of the team, at most kMaxChunks. */
constexpr int kMaxChunks = 64;

/* The chunks of a region started by a thread whose team is ZOLTThreadsCurrent(). */
int chunk_count() {
  int nmax = ZOLTThreadsCurrent();
  return nmax > kMaxChunks ? kMaxChunks : nmax;
}

/* Inside the region: this thread's chunk c of nc (at most nmax); threads
 * from nc on take none. */
void region_chunk(int nmax, int *nc, int *c) {
  *nc = 1;
  *c = 0;
#ifdef _OPENMP
  *nc = omp_get_num_threads();
  *c = omp_get_thread_num();
#endif
  if (*nc > nmax) *nc = nmax;
}

/* Each chunk goes through the groups of columns in order, a group once the
 * chunk above has passed it.  lanes: 4 n + 16 doubles. */
void symv(int n, const double *a, int lda, const double *x, double *y, double *lanes) {
  int n4 = n - n % 4, nmax = chunk_count();
  struct alignas(64) Passed {
    std::atomic<int> group{0};
  } passed[kMaxChunks];
#pragma omp parallel
  {
    int nc, c;
    region_chunk(nmax, &nc, &c);
    if (c < nc) {
      std::atomic<int> *mine = &passed[c].group, *above = c > 0 ? &passed[c - 1].group : nullptr;
      auto wait = [above](int j) {
        if (above) ZOLTSpinUntil([above, j] { return above->load(std::memory_order_acquire) > j; });
      };
      auto done = [mine](int j) { mine->store(j + 4, std::memory_order_release); };
      int r0 = chunk_start(c, nc, n4), r1 = chunk_start(c + 1, nc, n4);
      if (c == nc - 1) r1 = n4;
      /* A chunk passes the groups it never takes once the one above has. */
      int first = r0 >= 8 ? r0 - 8 : 0;
      wait(first - 1);
      mine->store(first, std::memory_order_release);
      symv_chunk<true>(n, a, lda, x, y, lanes, r0, r1, wait, done);
      mine->store(n4 + 4, std::memory_order_release);
    }
  }
}

/* The first column of part c of nc of the groups, a multiple of 4, the
 * parts of about equal work (a column costs its rows above it). */
int column_start(int c, int nc, int n4) {
  if (c >= nc) return n4;
  int g = 4 * (int)(std::sqrt((double)c / nc) * n4 / 4.0);
  return g < n4 ? g : n4;
}

/* The same product in two passes, each shared out among the threads without
 * a wait: the lanes of every group by columns, then y by rows.  It reads the
 * matrix twice, which pays while the matrix stays in the shared cache: up to
 * kTwoPassOrder (an upper triangle of 16 MB), where it took 0.55-0.75 of
 * the time of the chunks that wait for each other on four threads. */
constexpr int kTwoPassOrder = 2048;

void symv_two_pass(int n, const double *a, int lda, const double *x, double *y, double *lanes) {
  int n4 = n - n % 4, nmax = chunk_count();
  auto none = [](int) {};
#pragma omp parallel
  {
    int nc, c;
    region_chunk(nmax, &nc, &c);
    if (c < nc) symv_lanes(a, lda, x, lanes, column_start(c, nc, n4), column_start(c + 1, nc, n4));
#pragma omp barrier
    if (c < nc) {
      int r0 = chunk_start(c, nc, n4), r1 = c == nc - 1 ? n4 : chunk_start(c + 1, nc, n4);
      symv_chunk<false>(n, a, lda, x, y, lanes, r0, r1, none, none);
    }
  }
}

/* The check: orders 47 and 50 (groups at 0 and 4 mod 8, one and two columns
 * left over) with entries of every size, against dsymv bit for bit. */
bool agrees_with_blas() {
  if (!zolt_blas_order::ProcessorHasKernels()) return false;
  /* Against dsymv on one thread, as the solvers call it. */
  ZOLTBLASSingleThreadScope hold;
  for (int n : {47, 50}) {
    int lda = n + 1;
    double a[51 * 50], x[50], y[50], ref[50], lanes_for_check[16 * 13];
    zolt_blas_order::CheckNumbers next{12345};
    for (int k = 0; k < lda * n; k++) a[k] = next() * (k % 7 == 0 ? 1e3 : 1.0);
    for (int i = 0; i < n; i++) x[i] = next();
    ffinteger nn = n, ld = lda, one = 1;
    double alpha = 1.0, beta = 0.0;
    dsymv_("U", &nn, &alpha, a, &ld, x, &one, &beta, ref, &one);
    auto none = [](int) {};
    symv_chunk<true>(n, a, lda, x, y, lanes_for_check, 0, n - n % 4, none, none);
    if (std::memcmp(y, ref, sizeof(double) * (size_t)n) != 0) return false;
  }
  return true;
}

#endif

}  // namespace

extern "C" int DenseUMatSymvThreaded(int n, const double *a, int lda, const double *x, double *y, double *work) {
#if ZOLT_BLAS_ORDER
  static const bool ok = agrees_with_blas();
  if (!ok || n < 16 || !work) return 1;
  if (n <= kTwoPassOrder) symv_two_pass(n, a, lda, x, y, work);
  else symv(n, a, lda, x, y, work);
  return 0;
#else
  return 1;
#endif
}
