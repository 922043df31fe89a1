/* Dense full Schur matrix over the DenseUMat record of dufull.h.  Entry
 * (i, j), i <= j, of the matrix lives at entries[j * leading_dim + i].  Rows
 * added by the cones go into column r of the upper triangle (contiguous).
 * Before the first factorisation or product with the assembled matrix
 * (multr) after an assembly, the upper triangle is mirrored into the
 * strictly lower one, which the Cholesky factorisation never touches, so the
 * assembled matrix can still be applied after it has been factored in place.
 * An assembly that is only multiplied by (dsymv reads the upper triangle)
 * is never mirrored, and nothing reads the lower triangle before its mirror,
 * so zeroing clears the upper triangle only. */
#include "dufullschur.h"
#include "zoltdispatch.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "dufull.h"
#include "zoltblas.h"
#include "zolterror.h"
#include "zoltthreads.h"

namespace {

constexpr int kDenseId = 1;
constexpr const char *kDenseName = "DENSE,SYMMETRIC U STORAGE";

inline double &at(DenseUMat *A, int i, int j) { return A->entries[(long)j * A->leading_dim + i]; }

/* Zeroing and mirroring run on the threads above kFactorWhole, like the
 * factorisation: they only move entries, so the matrix is the same bits. */
int dense_zero(void *ctx) {
  DenseUMat *A = (DenseUMat *)ctx;
  long ld = A->leading_dim;
  double *a = A->entries;
  if (a) ZOLTForEach(A->n > ZOLT_DENSE_WHOLE, A->n, 64, [a, ld](int j) {
      std::memset(a + (long)j * ld, 0, sizeof(double) * (size_t)(j + 1));
    });
  A->state = 1;
  A->lower_copy = 0;
  return 0;
}

/* Row r of this storage needs the entries of columns 0 ... r. */
int dense_row_nonzeros(void *ctx, int row, double v[], int *count, int m) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (row < 0 || row >= A->n || m < A->n) return 1;
  for (int k = 0; k <= row; k++) v[k] = 1.0;
  *count = row + 1;
  return 0;
}

/* Upper column r only, summed as the mirror used to be: the strictly lower
 * copy made at assembly is then the same matrix bit for bit. */
int dense_add_row(void *ctx, int row, double alpha, double v[], int m) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (row < 0 || row >= A->n || m < A->n) return 1;
  double *col = &at(A, 0, row);
  if (alpha == 1.0) {
    for (int k = 0; k <= row; k++) col[k] += v[k];
  } else {
    for (int k = 0; k <= row; k++) col[k] += alpha * v[k];
  }
  return 0;
}

/* Strictly lower triangle := the upper one, in tiles so that both the reads
 * and the writes stay in cache. */
void dense_mirror(DenseUMat *A) {
  if (A->lower_copy) return;
  A->lower_copy = 1;
  constexpr int kTile = 64;
  int n = A->n, ntiles = (n + kTile - 1) / kTile;
  /* Tile row t writes rows t kTile ... of the lower triangle only. */
  ZOLTForEach(n > ZOLT_DENSE_WHOLE, ntiles, 1, [A, n](int t) {
    int j0 = t * kTile;
    int j1 = j0 + kTile < n ? j0 + kTile : n;
    for (int i0 = 0; i0 <= j0; i0 += kTile) {
      int i1 = i0 + kTile < n ? i0 + kTile : n;
      for (int j = j0; j < j1; j++)
        for (int i = i0; i < i1 && i < j; i++) at(A, j, i) = at(A, i, j);
    }
  });
}

int dense_add_element(void *ctx, int i, double x) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (i < 0 || i >= A->n) return 1;
  at(A, i, i) += x;
  return 0;
}

int dense_add_diagonal(void *ctx, double v[], int count) {
  DenseUMat *A = (DenseUMat *)ctx;
  int k = count < A->n ? count : A->n;
  for (int i = 0; i < k; i++) at(A, i, i) += v[i];
  return 0;
}

int dense_shift_diagonal(void *ctx, double x) {
  DenseUMat *A = (DenseUMat *)ctx;
  for (int i = 0; i < A->n; i++) at(A, i, i) += x;
  return 0;
}

int dense_assemble(void *ctx) { return dense_shift_diagonal(ctx, 1e-15); }

int check_product(DenseUMat *A, double x[], double y[], int n) {
  if (n != A->n) return 1;
  if (n > 0 && (!x || !y)) return ZOLT_ERR_DIMENSION;
  return 0;
}

int dense_multiply(void *ctx, double x[], double y[], int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  int info = check_product(A, x, y, n);
  if (info || n == 0) return info;
  /* Large matrices (those with a panel) on more than one thread: the same
   * product by rows on the threads (the CG steps of the corrector make many
   * of these). */
  if (A->panel && ZOLTThreadsCurrent() > 1 &&
      DenseUMatSymvThreaded(n, A->entries, A->leading_dim, x, y, A->panel) == 0)
    return 0;
  ffinteger nn = n, lda = A->leading_dim, one = 1;
  double alpha = 1.0, beta = 0.0;
  dsymv_(&A->triangle, &nn, &alpha, A->entries, &lda, x, &one, &beta, y, &one);
  return 0;
}

/* (Ls + Ls' + diag(1/d^2)) x: the strictly lower copy Ls survives the
 * factorisation, and 1/d_i^2 = |M_ii| was recorded by it (1 where M_ii = 0). */
int dense_multiply_assembled(void *ctx, double x[], double y[], int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  int info = check_product(A, x, y, n);
  if (info || n == 0) return info;
  dense_mirror(A);
  ffinteger nn = n, lda = A->leading_dim, one = 1;
  double alpha = 1.0;
  std::memset(y, 0, sizeof(double) * (size_t)n);
  std::memcpy(A->work, x, sizeof(double) * (size_t)n);
  dtrmv_("L", "N", "U", &nn, A->entries, &lda, A->work, &one);
  daxpy_(&nn, &alpha, A->work, &one, y, &one);
  std::memcpy(A->work, x, sizeof(double) * (size_t)n);
  dtrmv_("L", "T", "U", &nn, A->entries, &lda, A->work, &one);
  daxpy_(&nn, &alpha, A->work, &one, y, &one);
  for (int i = 0; i < n; i++) {
    double d = A->diag_scale[i];
    y[i] += x[i] * (1.0 / (d * d) - 2.0);
  }
  return 0;
}

/* Tile order of the factorisation: fixed, never by the number of threads,
 * so that the factor is the same bits at any count.  Orders up to
 * kFactorWhole are factored by one dpotrf call, as before tiles. */
constexpr int kFactorTile = ZOLT_DENSE_TILE;
constexpr int kFactorWhole = ZOLT_DENSE_WHOLE;

/* U'U = A (upper, in place) by tiles: at step k the diagonal tile is
 * factored, the tiles right of it solved, and the trailing tiles updated.
 * Each tile's operations come in the order of k, one BLAS call each,
 * whichever thread makes it, so the factor is the same bits at any number of
 * threads.  The calls are tasks ordered by the tiles they read and write,
 * not by steps: the next diagonal tile is factored as soon as its own
 * updates are done, while the rest of the trailing matrix is still being
 * updated.  info as dpotrf's: the first tile that fails stops the tasks
 * after it. */
int tiled_cholesky(DenseUMat *A) {
  int n = A->n, nb = kFactorTile, T = (n + nb - 1) / nb;
  ffinteger lda = A->leading_dim;
  double *a = A->entries;
  auto tile = [&](int i, int j) { return a + (long)j * nb * lda + (long)i * nb; };
  auto size = [&](int i) { return i == T - 1 ? n - i * nb : nb; };
  /* A tile's first entry stands for the tile in the tasks' dependences. */
  int failed = 0; /* k nb + info of the first failing diagonal tile */
  auto stopped = [&failed] {
    int f;
#pragma omp atomic read
    f = failed;
    return f != 0;
  };
  /* The tasks come from one explicit task, which owns their dependences
   * (libgomp keeps those of an implicit task past the region). */
#pragma omp parallel
#pragma omp single
#pragma omp task default(shared)
  for (int k = 0; k < T; k++) {
#pragma omp task default(shared) firstprivate(k) depend(inout : tile(k, k)[0])
    {
      if (!stopped()) {
        ffinteger bk = size(k), info = 0;
        dpotrf_("U", &bk, tile(k, k), &lda, &info);
        if (info != 0) {
#pragma omp atomic write
          failed = k * nb + (int)info;
        }
      }
    }
    for (int j = k + 1; j < T; j++) {
#pragma omp task default(shared) firstprivate(k, j) depend(in : tile(k, k)[0]) depend(inout : tile(k, j)[0])
      {
        if (!stopped()) {
          ffinteger bk = size(k), bj = size(j);
          double one = 1.0;
          dtrsm_("L", "U", "T", "N", &bk, &bj, &one, tile(k, k), &lda, tile(k, j), &lda);
        }
      }
    }
    for (int j = k + 1; j < T; j++) {
      for (int i = k + 1; i <= j; i++) {
#pragma omp task default(shared) firstprivate(k, i, j) depend(in : tile(k, i)[0], tile(k, j)[0]) \
    depend(inout : tile(i, j)[0])
        {
          if (!stopped()) {
            ffinteger bi = size(i), bj = size(j), bk = size(k);
            double one = 1.0, minus = -1.0;
            if (i == j) {
              dsyrk_("U", "T", &bj, &bk, &minus, tile(k, j), &lda, &one, tile(j, j), &lda);
            } else {
              dgemm_("T", "N", &bi, &bj, &bk, &minus, tile(k, i), &lda, tile(k, j), &lda, &one, tile(i, j), &lda);
            }
          }
        }
      }
    }
  }
  return failed;
}

}  // namespace

extern "C" int DenseUMatTiledFactor(DenseUMat *A, int *flag) {
  DenseUMatScale(A);
  *flag = tiled_cholesky(A);
  A->state = 2;
  return 0;
}

namespace {

/* Factors D M D = U'U; a matrix that is not positive definite shows in flag
 * only. */
int dense_factor(void *ctx, int *flag) {
  DenseUMat *A = (DenseUMat *)ctx;
  dense_mirror(A);
  if (A->n <= kFactorWhole) return DenseUMatFactor(A, flag);
  return DenseUMatTiledFactor(A, flag);
}

/* Rows of the triangular solves above kFactorWhole: the solves go by tiles
 * of kFactorTile rows, and the updates of a tile by chunks of kSolveChunk
 * rows, one tile_update each (a chunk is one matrix-vector product; the
 * products' entries do not depend on how the rows are cut into calls). */
constexpr int kSolveChunk = 64;
static_assert(kFactorTile % kSolveChunk == 0, "the chunks of a tile are whole");

/* Tiles 0 ... T - 1 of a triangular solve, in the order of the solve:
 * position p takes update(q, p) from every position q < p in the order of
 * q, each once q is solved, then solve(p).  The positions are solved one
 * after another, so one counter says how far the solve has come.  On the
 * threads each position goes to the next free thread, which applies the
 * updates as the positions before it are solved: the next tile is solved
 * while the updates from the last one still run, and no thread waits at a
 * step's end.  Every element gets its operations in the same order either
 * way. */
template <typename Update, typename Solve>
void tile_wavefront(int T, Update update, Solve solve) {
  if (T <= 1 || ZOLTThreadsCurrent() <= 1) {
    for (int p = 0; p < T; p++) {
      for (int q = 0; q < p; q++) update(q, p);
      solve(p);
    }
    return;
  }
  std::atomic<int> next{0}, solved{0};
#pragma omp parallel
  for (int p = next.fetch_add(1, std::memory_order_relaxed); p < T;
       p = next.fetch_add(1, std::memory_order_relaxed)) {
    for (int q = 0; q < p; q++) {
      ZOLTSpinUntil([&solved, q] { return solved.load(std::memory_order_acquire) > q; });
      update(q, p);
    }
    solve(p);
    solved.store(p + 1, std::memory_order_release);
  }
}

/* Orders up to this are solved by dtrsm itself: the one-time check of our
 * kernel against dtrsm (about a millisecond) costs more than the kernel
 * saves on the solves of so small a matrix, and both give the same bits. */
constexpr int kDtrsmOnly = 32;

/* U_kk' x = b ('T') or U_kk x = b ('N') in place on a diagonal tile of
 * order m: a single right-hand side by our own kernel with dtrsm's bits,
 * several times faster on one column, else by dtrsm. */
void diagonal_solve(char trans, ffinteger m, const double *Ukk, ffinteger lda, double *X, ffinteger nrhs,
                    ffinteger ldx) {
  if (nrhs == 1 && m > kDtrsmOnly && DenseUMatTrsv(trans, (int)m, Ukk, (int)lda, X) == 0) return;
  const char t[2] = {trans, 0};
  double one = 1.0;
  dtrsm_("L", "U", t, "N", &m, &nrhs, &one, Ukk, &lda, X, &ldx);
}

/* X -= op(A) Y for a chunk of a tile (op(A) = A' for 'T', A for 'N'; rows
 * of the result, k terms each): a single right-hand side by our own product
 * with dgemm's bits, which reads the chunk once, else by dgemm. */
void tile_update(char trans, ffinteger rows, ffinteger k, const double *A, ffinteger lda, const double *Y,
                 double *X, ffinteger nrhs, ffinteger ldx) {
  if (nrhs == 1 && DenseUMatTileUpdate(trans, (int)rows, (int)k, A, (int)lda, Y, X) == 0) return;
  const char t[2] = {trans, 0};
  double one = 1.0, minus = -1.0;
  dgemm_(t, "N", &rows, &nrhs, &k, &minus, A, &lda, Y, &ldx, &one, X, &ldx);
}

/* U'U X = X in place for nrhs columns of X (leading dimension ldx), by
 * tiles: forward U_KK' z_K = x_K after x_K -= U_JK' z_J for the tiles J
 * before K; backward U_KK x_K = z_K after x_K -= U_KJ x_J for the tiles J
 * after K, the last one first.  Every element is updated in the order of
 * the tiles, so the result is the same for any number of threads. */
void blocked_tri_solve(const DenseUMat *A, double *X, int nrhs, int ldx) {
  int n = A->n, nb = kFactorTile, T = (n + nb - 1) / nb;
  ffinteger lda = A->leading_dim, ldb = ldx, nr = nrhs;
  const double *U = A->entries;
  auto size = [n, nb, T](int k) -> ffinteger { return k == T - 1 ? n - k * nb : nb; };
  auto diagonal = [U, lda, nb](int k) { return U + (long)k * nb * lda + (long)k * nb; };
  tile_wavefront(
      T,
      [&](int j, int k) {
        for (int c0 = k * nb; c0 < k * nb + size(k); c0 += kSolveChunk) {
          ffinteger cols = c0 + kSolveChunk < n ? kSolveChunk : n - c0;
          tile_update('T', cols, size(j), U + (long)c0 * lda + j * nb, lda, X + j * nb, X + c0, nr, ldb);
        }
      },
      [&](int k) { diagonal_solve('T', size(k), diagonal(k), lda, X + k * nb, nr, ldb); });
  tile_wavefront(
      T,
      [&](int q, int p) {
        int j = T - 1 - q, k = T - 1 - p;
        for (int r0 = k * nb; r0 < k * nb + nb; r0 += kSolveChunk)
          tile_update('N', kSolveChunk, size(j), U + (long)j * nb * lda + r0, lda, X + j * nb, X + r0, nr, ldb);
      },
      [&](int p) {
        int k = T - 1 - p;
        diagonal_solve('N', size(k), diagonal(k), lda, X + k * nb, nr, ldb);
      });
}

/* x = D U^{-1} U^{-T} D b, that is M^{-1} b. */
int dense_solve(void *ctx, double b[], double x[], int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (n != A->n) return 1;
  if (n == 0) return 0;
  const double *d = A->diag_scale;
  for (int i = 0; i < n; i++) x[i] = d[i] * b[i];
  if (n > kFactorWhole) {
    blocked_tri_solve(A, x, 1, n);
  } else {
    diagonal_solve('T', n, A->entries, A->leading_dim, x, 1, n);
    diagonal_solve('N', n, A->entries, A->leading_dim, x, 1, n);
  }
  for (int i = 0; i < n; i++) x[i] *= d[i];
  return 0;
}

/* Both right-hand sides in one pass over the factor; above kFactorWhole
 * only (below it the single solves' dtrsm rounds differently from a
 * two-column one, and small problems' iteration counts follow those bits). */
int dense_solve2(void *ctx, double b1[], double b2[], double x1[], double x2[], int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (n != A->n) return 1;
  if (n == 0) return 0;
  if (n <= kFactorWhole || !A->panel) {
    int info = dense_solve(ctx, b1, x1, n);
    return info ? info : dense_solve(ctx, b2, x2, n);
  }
  const double *d = A->diag_scale;
  double *p1 = A->panel, *p2 = A->panel + n;
  for (int i = 0; i < n; i++) {
    p1[i] = d[i] * b1[i];
    p2[i] = d[i] * b2[i];
  }
  blocked_tri_solve(A, A->panel, 2, n);
  for (int i = 0; i < n; i++) {
    x1[i] = p1[i] * d[i];
    x2[i] = p2[i] * d[i];
  }
  return 0;
}

int dense_destroy(void *ctx) { return DenseUMatDestroy((DenseUMat *)ctx); }

int dense_view(void *ctx) {
  DenseUMat *A = (DenseUMat *)ctx;
  for (int i = 0; i < A->n; i++) {
    ZOLTHostPrintf("Row %d, ", i);
    for (int j = 0; j < A->n; j++) ZOLTHostPrintf(" %9.2e", i <= j ? at(A, i, j) : at(A, j, i));
    ZOLTHostPrintf("\n");
  }
  return 0;
}


void fill_dense_schur_ops(ZOLTSchurMatOps *ops) {
  ZOLTSchurMatOpsReset(ops);
  ops->zeroentries = dense_zero;
  ops->rownonzeros = dense_row_nonzeros;
  ops->addrow = dense_add_row;
  ops->addelement = dense_add_element;
  ops->adddiagonal = dense_add_diagonal;
  ops->shiftdiagonal = dense_shift_diagonal;
  ops->assemble = dense_assemble;
  ops->multiply = dense_multiply;
  ops->multr = dense_multiply_assembled;
  ops->factor = dense_factor;
  ops->solve = dense_solve;
  ops->solve2 = dense_solve2;
  ops->destroy = dense_destroy;
  ops->view = dense_view;
  ops->id = kDenseId;
  ops->name = kDenseName;
}


}  // namespace

extern "C" int ZOLTGetLAPACKSUSchurOps(int m, ZOLTSchurMatOps **ops, void **data) {
  if (m < 0) ZOLT_ERROR(1, "Invalid order of the Schur matrix: %d\n", m);
  int lda = DenseUMatLeadingDimension(m);
  long nn = (long)m * lda;
  if (nn > 2147483647L) ZOLT_ERROR(1, "Schur matrix of order %d is too large for dense storage\n", m);
  double *array = nullptr;
  if (nn > 0) {
    array = (double *)ZOLTAllocate(nn, sizeof(double));
    if (!array) {
      ZOLT_TRACE();
      return 1;
    }
  }
  DenseUMat *A = nullptr;
  int info = DenseUMatCreateWData(m, lda, array, (int)nn, &A);
  if (info) {
    ZOLT_FREE(array);
    ZOLT_TRACE();
    return info;
  }
  A->owns_entries = 1;
  if (m > kFactorWhole) {
    A->panel = (double *)ZOLTAllocate(4L * m + 16, sizeof(double));
    if (!A->panel) {
      DenseUMatDestroy(A);
      ZOLT_TRACE();
      return 1;
    }
  }
  *ops = ZOLTTableOnce<ZOLTSchurMatOps, fill_dense_schur_ops>();
  *data = A;
  return 0;
}
