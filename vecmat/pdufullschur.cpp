/* Dense Schur matrix distributed over the ranks of an MPI communicator.
 *
 * Every rank holds the whole problem and runs the same iteration.  The ranks
 * form a ScaLAPACK grid of Pr x Pc processes, as square as possible with
 * Pr >= Pc (pdpotrf on the upper triangle ran 1.4 ... 1.6 times faster on
 * 2 x 1, 3 x 1 and 2 x 2 grids than on one process row); rows and columns
 * are dealt to them in blocks of nb (block-cyclic), and the upper triangle
 * is factored with pdpotrf (M = U'U).
 *
 * Row i of the Newton matrix (its entries (i, j), j <= i) is column i of the
 * upper triangle, which lies in one process column, split over its process
 * rows.  The blocks of rows are dealt to the ranks in turn, so one rank of
 * that process column computes the row whole (`localvariables`) and keeps
 * it, as assembled, in the part of its local array that pdpotrf never
 * touches: the entries below the diagonal.  Over a rank's local columns the
 * rows it keeps and the free parts nearly balance, so the rows are laid end
 * to end over the free parts, and what does not fit (below nb * m entries)
 * goes into a small overflow array.  A rank thus keeps about m * m / P
 * entries for the matrix.  Each factorisation scales the kept rows to
 * D M D (d_i = 1/sqrt|M_ii|, as the serial dense kind) and sends their
 * pieces to their places in the upper triangle, within the process column,
 * in rounds of columns whose two buffers hold at most 2^18 entries each;
 * products and later tries of the shift loop read the kept rows.
 *
 * Vectors reach every rank whole and bit-identical: partial vectors are
 * gathered and summed in rank order, diagonals and solutions are gathered
 * from the ranks that hold them.  Every operation that communicates starts
 * by agreeing on the ranks' state in one small all-reduce, so a rank that
 * failed, or that reached another operation, stops every rank with the same
 * code instead of leaving the others waiting. */
#include "pdufullschur.h"
#include "zoltdispatch.h"

#include <mpi.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "zoltblas.h"
#include "zolterror.h"
#include "zoltschurmat.h"

extern "C" {
int Csys2blacs_handle(MPI_Comm comm);
void Cfree_blacs_system_handle(int handle);
void Cblacs_gridinit(int *context, const char *order, int nprow, int npcol);
void Cblacs_gridinfo(int context, int *nprow, int *npcol, int *myrow, int *mycol);
void Cblacs_gridexit(int context);
void descinit_(int *desc, const int *m, const int *n, const int *mb, const int *nb, const int *irsrc,
               const int *icsrc, const int *ictxt, const int *lld, int *info);
void pdpotrf_(const char *uplo, const int *n, double *a, const int *ia, const int *ja, const int *desca,
              int *info);
void pdpotrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *ia, const int *ja,
              const int *desca, double *b, const int *ib, const int *jb, const int *descb, int *info);
}

namespace {

constexpr int kPDenseId = 12;
constexpr const char *kPDenseName = "DISTRIBUTED DENSE, SCALAPACK";
/* Largest blocks of the layout: pdpotrf on 2 x 2, 2 x 1, 3 x 1 and 4 x 1
 * grids ran as fast or up to 15% faster with 64 ... 128 than with 256. */
constexpr int kMaxBlock = 128;
/* Doubles gathered in one round of a reduction: a bound on its buffer. */
constexpr long kReduceDoubles = 1L << 20;
/* Entries of the rows sent in one round to their places (unless one row is
 * longer): a bound on each of the two buffers, 2 MB.  More rounds cost only
 * their latency: at m = 12,000 about 140 per factorisation. */
constexpr long kExchangeDoubles = 1L << 18;

/* Operations that communicate; the ranks must reach the same one. */
enum Phase { kSetup = 1, kFactor, kSolve, kProduct, kReduce, kGather, kAgree };

struct PDense {
  MPI_Comm comm = MPI_COMM_NULL;    /* duplicate of the caller's communicator */
  MPI_Comm colcomm = MPI_COMM_NULL; /* the ranks of this process column, by process row */
  int ranks = 1, rank = 0;
  int blacs_handle = -1, ictxt = -1;
  int nprow = 1, npcol = 1, myrow = 0, mycol = 0;
  int aborted = 0; /* the code every rank stopped with; 0 while running */
  int counter = 0; /* agreements so far, compared between the ranks */

  int m = 0, nb = 1, mloc = 0, nloc = 0, lld = 1;
  int desca[9], descb[9];
  int *owner = nullptr;     /* m: the rank that computes row i */
  int *slot = nullptr;      /* m: index of row i among this rank's rows, -1 if elsewhere */
  int *grow = nullptr;      /* mloc: global row of each local row, ascending */
  int *gcol = nullptr;      /* nloc: global column of each local column, ascending */
  int *below = nullptr;     /* nloc: local rows in the upper triangle of each local column */
  int nown = 0;
  int *own = nullptr;       /* nown: the rows this rank computes, ascending */
  double *A = nullptr;      /* lld x nloc: this rank's part of the grid */
  double *extra = nullptr;  /* the part of the kept rows that does not fit below the diagonal */
  long nextra = 0;
  long *freestart = nullptr; /* nloc + 1: place in the rows' sequence where each column's free part starts */
  long *savestart = nullptr; /* nown: place in the sequence where each row starts */
  int *saveseg = nullptr;    /* nown: the free part (nloc: the overflow) holding that place */
  double **savediag = nullptr; /* nown: each row's diagonal entry */
  int factored = 0;
  int *rowcount = nullptr, *rowdispl = nullptr; /* ranks: rows computed by each rank */
  int *order = nullptr;      /* m: the rows in rank order, as gathered */
  int *xcount = nullptr, *xdispl = nullptr;     /* ranks: solution rows held by each rank */
  int *xorder = nullptr;     /* m: the solution rows as gathered */
  double *B = nullptr;       /* lld x 2: right-hand sides, on process column 0 */
  double *d = nullptr, *dinv2 = nullptr; /* m: scaling of the last factorisation and 1/d^2 */
  double *full = nullptr, *partial = nullptr; /* m: gathered and partial vectors */
  double *gather = nullptr;
  long chunk = 1; /* vector elements per round of a reduction */
  /* The rows' pieces sent to their places: buffers of one round and the
   * counts per process row of the column. */
  double *sendbuf = nullptr, *recvbuf = nullptr;
  int nrounds = 0;
  int *roundstart = nullptr; /* nrounds + 1: the first local column of each round */
  int *scount = nullptr, *sdispl = nullptr, *rcount = nullptr, *rdispl = nullptr, *spos = nullptr;
};

/* ScaLAPACK's block-cyclic maps, with the first block on process 0:
 * numroc(n, ...) counts the indices below n on process iproc. */
int numroc(int n, int nb, int iproc, int nprocs) {
  int nblocks = n / nb;
  int num = (nblocks / nprocs) * nb;
  int extra = nblocks % nprocs;
  if (iproc < extra) num += nb;
  else if (iproc == extra) num += n % nb;
  return num;
}
inline int local_to_global(int l, int nb, int iproc, int nprocs) { return ((l / nb) * nprocs + iproc) * nb + l % nb; }

/* The process row that computes the rows of block b: the blocks of a
 * process column are dealt to its process rows in turn. */
inline int owner_row(int b, const PDense *S) { return (b / S->npcol) % S->nprow; }

/* At least one element, so that every rank allocates alike whatever its
 * share (the fault tests fail the same allocation on any rank). */
template <typename T>
bool allocate(T **p, long n) {
  *p = (T *)ZOLTAllocate(n > 1 ? n : 1, sizeof(T));
  return *p != nullptr;
}

void free_layout(PDense *S) {
  ZOLT_FREE(S->owner);
  ZOLT_FREE(S->slot);
  ZOLT_FREE(S->grow);
  ZOLT_FREE(S->gcol);
  ZOLT_FREE(S->below);
  ZOLT_FREE(S->own);
  ZOLT_FREE(S->A);
  ZOLT_FREE(S->extra);
  ZOLT_FREE(S->freestart);
  ZOLT_FREE(S->savestart);
  ZOLT_FREE(S->saveseg);
  ZOLT_FREE(S->savediag);
  ZOLT_FREE(S->rowcount);
  ZOLT_FREE(S->rowdispl);
  ZOLT_FREE(S->order);
  ZOLT_FREE(S->xcount);
  ZOLT_FREE(S->xdispl);
  ZOLT_FREE(S->xorder);
  ZOLT_FREE(S->B);
  ZOLT_FREE(S->d);
  ZOLT_FREE(S->dinv2);
  ZOLT_FREE(S->full);
  ZOLT_FREE(S->partial);
  ZOLT_FREE(S->gather);
  ZOLT_FREE(S->sendbuf);
  ZOLT_FREE(S->recvbuf);
  ZOLT_FREE(S->roundstart);
  ZOLT_FREE(S->scount);
  ZOLT_FREE(S->sdispl);
  ZOLT_FREE(S->rcount);
  ZOLT_FREE(S->rdispl);
  ZOLT_FREE(S->spos);
  S->m = 0;
  S->mloc = 0;
  S->nloc = 0;
  S->nown = 0;
  S->nrounds = 0;
  S->nextra = 0;
  S->factored = 0;
}

/* The ranks agree before an operation that communicates: the largest status
 * wins; otherwise they must be at the same operation and the same count of
 * agreements.  A non-zero result stops this matrix on every rank for good. */
int agree(PDense *S, int phase, int status) {
  if (S->aborted) return S->aborted;
  if (status < 0) status = 1;
  int mine[5] = {status, phase, -phase, S->counter, -S->counter}, all[5];
  MPI_Allreduce(mine, all, 5, MPI_INT, MPI_MAX, S->comm);
  S->counter = (S->counter + 1) & 0x3fffffff;
  if (all[0]) {
    S->aborted = all[0];
    return all[0];
  }
  if (all[1] != -all[2] || all[3] != -all[4]) {
    S->aborted = 1;
    ZOLT_PRINT_ERROR("Schur matrix: the ranks are out of step (operations %d and %d, exchanges %d and %d)\n",
                     -all[2], all[1], -all[4], all[3]);
    return 1;
  }
  return 0;
}

/* Agrees with the other ranks; a rank that did not fail itself says why it stops. */
#define PDENSE_AGREE(S, phase, status)                                                                   \
  do {                                                                                                   \
    int pdense_status_ = (status);                                                                       \
    int pdense_code_ = agree((S), (phase), pdense_status_);                                              \
    if (pdense_code_) {                                                                                  \
      if (!pdense_status_)                                                                               \
        ZOLT_PRINT_ERROR("Schur matrix: rank %d of %d stops with code %d reported by the ranks\n",       \
                         (S)->rank, (S)->ranks, pdense_code_);                                           \
      return pdense_code_;                                                                               \
    }                                                                                                    \
  } while (0)

/* dst := the sum over the ranks of src, added in rank order on every rank. */
void ordered_sum(PDense *S, const double src[], double dst[], long n) {
  if (S->ranks == 1) {
    if (dst != src && n > 0) std::memmove(dst, src, sizeof(double) * (size_t)n);
    return;
  }
  for (long start = 0; start < n; start += S->chunk) {
    int len = (int)(n - start < S->chunk ? n - start : S->chunk);
    MPI_Allgather(src + start, len, MPI_DOUBLE, S->gather, len, MPI_DOUBLE, S->comm);
    for (int i = 0; i < len; i++) {
      double s = 0.0;
      for (int r = 0; r < S->ranks; r++) s += S->gather[(long)r * len + i];
      dst[start + i] = s;
    }
  }
}

/* Calls f(j, p, len) for the runs of this rank's row q (global i): entries
 * j ... j + len - 1 of the row lie at p[0 ... len - 1]; the runs are the
 * free parts the row spans, in order, covering j = 0 ... i. */
template <typename F>
void for_row_runs(const PDense *S, int q, F f) {
  const int n = S->own[q] + 1;
  long p = S->savestart[q];
  int seg = S->saveseg[q];
  for (int j = 0; j < n; seg++) {
    double *base;
    long len;
    if (seg < S->nloc) {
      long off = p - S->freestart[seg];
      len = S->freestart[seg + 1] - p;
      base = S->A + (long)seg * S->lld + S->below[seg] + off;
    } else {
      long off = p - S->freestart[S->nloc];
      len = S->nextra - off;
      base = S->extra + off;
    }
    long take = len < n - j ? len : n - j;
    if (take > 0) f(j, base, (int)take);
    j += (int)take;
    p += take;
  }
}

/* Calls f(j, entry) for the entries (i, j), j <= i, of this rank's row q
 * (global i).  The cones add different rows from several threads at once:
 * the rows' places are disjoint. */
template <typename F>
void for_row_entries(const PDense *S, int q, F f) {
  for_row_runs(S, q, [&](int j, double *p, int len) {
    for (int t = 0; t < len; t++) f(j + t, p[t]);
  });
}

inline double &diagonal(const PDense *S, int q) { return *S->savediag[q]; }

/* y := the part of M x from the rows computed here; with diag, the diagonal
 * entries are replaced by diag.  Row i's entries j < i add to y_i (a dot
 * product) and, times x_i, to y_j (the upper triangle's share), run by run
 * through the BLAS. */
void partial_product(PDense *S, const double x[], double y[], const double *diag) {
  std::memset(y, 0, sizeof(double) * (size_t)S->m);
  const int one = 1;
  for (int q = 0; q < S->nown; q++) {
    const int i = S->own[q];
    double xi = x[i], s = 0.0;
    for_row_runs(S, q, [&](int j, double *p, int len) {
      int off = j + len > i ? i - j : len; /* entries of the run before the diagonal */
      if (off > 0) {
        s += ddot_(&off, p, &one, x + j, &one);
        daxpy_(&off, &xi, p, &one, y + j, &one);
      }
      if (off < len) s += (diag ? diag[i] : p[off]) * xi;
    });
    y[i] += s;
  }
}

/* d and 1/d^2 from the assembled diagonal, gathered from the rows' owners. */
void gather_diagonal(PDense *S) {
  for (int q = 0; q < S->nown; q++) S->partial[q] = diagonal(S, q);
  MPI_Allgatherv(S->partial, S->nown, MPI_DOUBLE, S->full, S->rowcount, S->rowdispl, MPI_DOUBLE, S->comm);
  for (int t = 0; t < S->m; t++) {
    int i = S->order[t];
    double a = S->full[t];
    double di = a == 0.0 ? 1.0 : 1.0 / std::sqrt(std::fabs(a));
    S->d[i] = di;
    S->dinv2[i] = 1.0 / (di * di);
  }
}

/* Entries of round t that this rank sends to each process row (scount) and
 * receives from each (rcount), with their displacements; returns the
 * totals in *sent and *received. */
void round_counts(PDense *S, int t, long *sent, long *received) {
  const int k0 = S->roundstart[t], k1 = S->roundstart[t + 1];
  const int Pr = S->nprow;
  for (int r = 0; r < Pr; r++) S->scount[r] = S->rcount[r] = 0;
  for (int k = k0; k < k1; k++) {
    const int g = S->gcol[k];
    const int from = owner_row(g / S->nb, S);
    S->rcount[from] += S->below[k];
    if (from == S->myrow)
      for (int r = 0; r < Pr; r++) S->scount[r] += numroc(g + 1, S->nb, r, Pr);
  }
  long s = 0, q = 0;
  for (int r = 0; r < Pr; r++) {
    S->sdispl[r] = (int)s;
    S->rdispl[r] = (int)q;
    s += S->scount[r];
    q += S->rcount[r];
  }
  *sent = s;
  *received = q;
}

/* The upper triangle := D M D of the kept rows, ready for pdpotrf: each row
 * scaled, cut into the pieces of its process rows and sent there, round by
 * round within the process column. */
void prepare_factor(PDense *S) {
  gather_diagonal(S);
  const int Pr = S->nprow, nb = S->nb;
  double *row = S->partial; /* one scaled row at a time */
  for (int t = 0; t < S->nrounds; t++) {
    const int k0 = S->roundstart[t], k1 = S->roundstart[t + 1];
    long sent, received;
    round_counts(S, t, &sent, &received);
    for (int r = 0; r < Pr; r++) S->spos[r] = S->sdispl[r];
    for (int k = k0; k < k1; k++) {
      const int g = S->gcol[k];
      const int q = S->slot[g];
      if (q < 0) continue;
      const double dg = S->d[g];
      for_row_runs(S, q, [&](int j, double *p, int len) {
        for (int u = 0; u < len; u++) row[j + u] = p[u] * S->d[j + u] * dg;
      });
      /* Blocks b of rows 0 ... g go to process row b mod Pr, in order. */
      for (int b = 0; (long)b * nb <= g; b++) {
        int first = b * nb, len = g + 1 - first < nb ? g + 1 - first : nb;
        int r = b % Pr;
        std::memcpy(S->sendbuf + S->spos[r], row + first, sizeof(double) * (size_t)len);
        S->spos[r] += len;
      }
    }
    MPI_Alltoallv(S->sendbuf, S->scount, S->sdispl, MPI_DOUBLE, S->recvbuf, S->rcount, S->rdispl, MPI_DOUBLE,
                  S->colcomm);
    /* From each process row, its columns of the round in order: the local
     * rows of the upper triangle of each. */
    for (int r = 0; r < Pr; r++) {
      const double *p = S->recvbuf + S->rdispl[r];
      for (int k = k0; k < k1; k++) {
        if (owner_row(S->gcol[k] / nb, S) != r) continue;
        std::memcpy(S->A + (long)k * S->lld, p, sizeof(double) * (size_t)S->below[k]);
        p += S->below[k];
      }
    }
  }
}

/* ---- slots ---- */

int pdense_zero(void *ctx) {
  PDense *S = (PDense *)ctx;
  if (S->A) std::memset(S->A, 0, sizeof(double) * (size_t)S->lld * (size_t)S->nloc);
  if (S->extra) std::memset(S->extra, 0, sizeof(double) * (size_t)S->nextra);
  S->factored = 0;
  return 0;
}

/* Row `row` is computed (columns 0 ... row) only by its owner. */
int pdense_row_nonzeros(void *ctx, int row, double v[], int *count, int m) {
  PDense *S = (PDense *)ctx;
  if (row < 0 || row >= S->m || m < S->m) return 1;
  *count = 0;
  if (S->slot[row] < 0) return 0;
  for (int k = 0; k <= row; k++) v[k] = 1.0;
  *count = row + 1;
  return 0;
}

/* Rows computed by another rank are that rank's to add. */
int pdense_add_row(void *ctx, int row, double alpha, double v[], int m) {
  PDense *S = (PDense *)ctx;
  if (row < 0 || row >= S->m || m < S->m) return 1;
  int q = S->slot[row];
  if (q < 0) return 0;
  for_row_runs(S, q, [&](int j, double *p, int len) {
    if (alpha == 1.0) {
      for (int t = 0; t < len; t++) p[t] += v[j + t];
    } else {
      for (int t = 0; t < len; t++) p[t] += alpha * v[j + t];
    }
  });
  return 0;
}

int pdense_add_element(void *ctx, int i, double x) {
  PDense *S = (PDense *)ctx;
  if (i < 0 || i >= S->m) return 1;
  int q = S->slot[i];
  if (q >= 0) diagonal(S, q) += x;
  return 0;
}

int pdense_add_diagonal(void *ctx, double v[], int count) {
  PDense *S = (PDense *)ctx;
  for (int q = 0; q < S->nown; q++)
    if (S->own[q] < count) diagonal(S, q) += v[S->own[q]];
  return 0;
}

int pdense_shift_diagonal(void *ctx, double x) {
  PDense *S = (PDense *)ctx;
  for (int q = 0; q < S->nown; q++) diagonal(S, q) += x;
  return 0;
}

int pdense_assemble(void *ctx) { return pdense_shift_diagonal(ctx, 1e-15); }

int check_vectors(PDense *S, const double x[], const double y[], int n) {
  if (n != S->m) return 1;
  if (n > 0 && (!x || !y)) return ZOLT_ERR_DIMENSION;
  return 0;
}

int product(PDense *S, double x[], double y[], int n, const double *diag) {
  int info = check_vectors(S, x, y, n);
  if (info) return info;
  PDENSE_AGREE(S, kProduct, 0);
  if (n == 0) return 0;
  partial_product(S, x, S->partial, diag);
  ordered_sum(S, S->partial, y, n);
  return 0;
}

int pdense_multiply(void *ctx, double x[], double y[], int n) { return product((PDense *)ctx, x, y, n, nullptr); }

/* After a factorisation the diagonal is the one it was scaled by, 1/d^2 =
 * |M_ii| (1 where M_ii was 0), as in the serial dense kind. */
int pdense_multiply_assembled(void *ctx, double x[], double y[], int n) {
  PDense *S = (PDense *)ctx;
  return product(S, x, y, n, S->dinv2);
}

/* flag := the leading order at which D M D is not positive definite, 0 when
 * it was factored; the same on every rank. */
int pdense_factor(void *ctx, int *flag) {
  PDense *S = (PDense *)ctx;
  *flag = 0;
  PDENSE_AGREE(S, kFactor, 0);
  S->factored = 1;
  if (S->m == 0) return 0;
  prepare_factor(S);
  int one = 1, info = 0;
  pdpotrf_("U", &S->m, S->A, &one, &one, S->desca, &info);
  int mine[2] = {info < 0 ? 1 : 0, info > 0 ? info : 0}, all[2];
  MPI_Allreduce(mine, all, 2, MPI_INT, MPI_MAX, S->comm);
  if (all[0]) {
    S->aborted = 1;
    ZOLT_ERROR(1, "Schur matrix: pdpotrf rejected its arguments (info %d)\n", info);
  }
  *flag = all[1];
  return 0;
}

/* x_c := M^{-1} b_c = D (D M D)^{-1} D b_c, c < nrhs (one or two), by one
 * pdpotrs, gathered to every rank from process column 0, which holds the
 * solutions. */
int solve_rhs(PDense *S, int nrhs, double *b[], double *x[], int n) {
  for (int c = 0; c < nrhs; c++) {
    int info = check_vectors(S, b[c], x[c], n);
    if (info) return info;
  }
  int status = 0;
  if (!S->factored) {
    ZOLT_PRINT_ERROR("Schur matrix: solve before the matrix was factored\n");
    status = 1;
  }
  PDENSE_AGREE(S, kSolve, status);
  if (n == 0) return 0;
  int one = 1, info = 0;
  if (S->mycol == 0)
    for (int c = 0; c < nrhs; c++)
      for (int l = 0; l < S->mloc; l++) S->B[(long)c * S->lld + l] = S->d[S->grow[l]] * b[c][S->grow[l]];
  pdpotrs_("U", &S->m, &nrhs, S->A, &one, &one, S->desca, S->B, &one, &one, S->descb, &info);
  for (int c = 0; c < nrhs; c++) {
    MPI_Allgatherv(S->B + (long)c * S->lld, S->mycol == 0 ? S->mloc : 0, MPI_DOUBLE, S->full, S->xcount, S->xdispl,
                   MPI_DOUBLE, S->comm);
    for (int t = 0; t < S->m; t++) {
      int g = S->xorder[t];
      x[c][g] = S->d[g] * S->full[t];
    }
  }
  if (info) {
    S->aborted = 1;
    ZOLT_ERROR(1, "Schur matrix: pdpotrs rejected its arguments (info %d)\n", info);
  }
  return 0;
}

int pdense_solve(void *ctx, double b[], double x[], int n) {
  double *bs[1] = {b}, *xs[1] = {x};
  return solve_rhs((PDense *)ctx, 1, bs, xs, n);
}

/* Both systems in one pass over the factor: the triangular solves go from
 * rank to rank, so two right-hand sides take about the time of one. */
int pdense_solve2(void *ctx, double b1[], double b2[], double x1[], double x2[], int n) {
  double *bs[2] = {b1, b2}, *xs[2] = {x1, x2};
  return solve_rhs((PDense *)ctx, 2, bs, xs, n);
}

int pdense_variable_compute(void *ctx, int row, int *flag) {
  PDense *S = (PDense *)ctx;
  if (row < 0 || row >= S->m || !S->owner) return 1;
  *flag = S->owner[row] == S->rank ? 1 : 0;
  return 0;
}

int pdense_local_variables(void *ctx, double values[], int n) {
  PDense *S = (PDense *)ctx;
  if (n != S->m) return 1;
  for (int i = 0; i < n; i++) values[i] = S->owner[i] == S->rank ? 1.0 : 0.0;
  return 0;
}

int pdense_reduce(void *ctx, double values[], int n) {
  PDense *S = (PDense *)ctx;
  if (n != S->m) return 1;
  PDENSE_AGREE(S, kReduce, 0);
  ordered_sum(S, values, values, n);
  return 0;
}

int pdense_in_parallel(void *ctx, int *flag) {
  *flag = 1;
  return 0;
}

/* Rounds of the exchange: consecutive columns of the process column (the
 * same on each of its ranks) with at most limit entries in their upper
 * triangle, or one column; the largest round sizes the two buffers. */
int plan_rounds(PDense *S, long limit) {
  ZOLT_FREE(S->sendbuf);
  ZOLT_FREE(S->recvbuf);
  S->nrounds = 0;
  for (int k = 0; k < S->nloc;) {
    S->roundstart[S->nrounds++] = k;
    long len = 0;
    do len += S->gcol[k++] + 1;
    while (k < S->nloc && len + S->gcol[k] + 1 <= limit);
  }
  S->roundstart[S->nrounds] = S->nloc;
  long sendmax = 0, recvmax = 0;
  for (int t = 0; t < S->nrounds; t++) {
    long sent, received;
    round_counts(S, t, &sent, &received);
    if (sent > sendmax) sendmax = sent;
    if (received > recvmax) recvmax = received;
  }
  return allocate(&S->sendbuf, sendmax) && allocate(&S->recvbuf, recvmax) ? 0 : 1;
}

/* The block size, which rank computes each row, and where the rows lie. */
int build_layout(PDense *S, int m) {
  const int P = S->ranks, Pr = S->nprow, Pc = S->npcol;
  /* k blocks per rank, at least four so that small matrices still spread
   * over every rank, of at most the largest block.  nb = ceil(m / (k P))
   * deals the rows out evenly: every rank computes k blocks, except that
   * the last ranks' last block is short or missing.  (With a fixed nb, one
   * rank would hold a whole block more than the others: at m = 4375 and
   * four ranks 29% of the rows instead of 25%, in work and in memory.) */
  long k = ((long)m + (long)P * kMaxBlock - 1) / ((long)P * kMaxBlock);
  if (k < 4) k = 4;
  long nbl = ((long)m + k * P - 1) / (k * P);
  S->nb = nbl < 1 ? 1 : (int)nbl;
  const int nb = S->nb;
  S->m = m;
  S->mloc = numroc(m, nb, S->myrow, Pr);
  S->nloc = numroc(m, nb, S->mycol, Pc);
  S->lld = S->mloc > 1 ? S->mloc : 1;
  long alen = (long)S->lld * S->nloc;
  if (alen > INT_MAX) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: %ld entries on one rank exceed ScaLAPACK's index range; "
                     "use more ranks\n", m, alen);
    return 1;
  }
  bool ok = allocate(&S->owner, m) && allocate(&S->slot, m) && allocate(&S->order, m) &&
            allocate(&S->rowcount, P) && allocate(&S->rowdispl, P) && allocate(&S->xcount, P) &&
            allocate(&S->xdispl, P) && allocate(&S->xorder, m) && allocate(&S->grow, S->mloc) &&
            allocate(&S->gcol, S->nloc) && allocate(&S->below, S->nloc) && allocate(&S->freestart, S->nloc + 1L) &&
            allocate(&S->d, m) && allocate(&S->dinv2, m) && allocate(&S->full, m) && allocate(&S->partial, m) &&
            allocate(&S->B, 2L * S->lld) && allocate(&S->scount, Pr) && allocate(&S->sdispl, Pr) &&
            allocate(&S->rcount, Pr) && allocate(&S->rdispl, Pr) && allocate(&S->spos, Pr);
  if (!ok) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: cannot allocate its layout\n", m);
    return 1;
  }
  for (int r = 0; r < P; r++) S->rowcount[r] = 0;
  for (int i = 0; i < m; i++) {
    int b = i / nb;
    int r = owner_row(b, S) * Pc + b % Pc; /* BLACS numbers the grid by rows */
    S->owner[i] = r;
    S->slot[i] = -1;
    S->rowcount[r]++;
  }
  for (int r = 0, t = 0; r < P; r++) {
    S->rowdispl[r] = t;
    t += S->rowcount[r];
  }
  S->nown = S->rowcount[S->rank];
  int *next = S->xcount; /* scratch until the solution counts below */
  for (int r = 0; r < P; r++) next[r] = S->rowdispl[r];
  for (int i = 0; i < m; i++) S->order[next[S->owner[i]]++] = i;
  /* pdpotrs leaves the solution on process column 0, in its local rows. */
  for (int r = 0, t = 0; r < P; r++) {
    int pr = r / Pc;
    S->xcount[r] = r % Pc == 0 ? numroc(m, nb, pr, Pr) : 0;
    S->xdispl[r] = t;
    for (int l = 0; l < S->xcount[r]; l++) S->xorder[t + l] = local_to_global(l, nb, pr, Pr);
    t += S->xcount[r];
  }
  for (int l = 0; l < S->mloc; l++) S->grow[l] = local_to_global(l, nb, S->myrow, Pr);
  ok = allocate(&S->own, S->nown) && allocate(&S->savestart, S->nown) && allocate(&S->saveseg, S->nown) &&
       allocate(&S->savediag, S->nown);
  if (!ok) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: cannot allocate its layout\n", m);
    return 1;
  }
  /* The rows' sequence: the free parts of the local columns in order, then
   * the overflow. */
  S->freestart[0] = 0;
  for (int k = 0; k < S->nloc; k++) {
    int g = local_to_global(k, nb, S->mycol, Pc);
    S->gcol[k] = g;
    S->below[k] = numroc(g + 1, nb, S->myrow, Pr);
    S->freestart[k + 1] = S->freestart[k] + (S->mloc - S->below[k]);
  }
  long need = 0;
  for (int q = 0; q < S->nown; q++) {
    int i = S->order[S->rowdispl[S->rank] + q];
    S->own[q] = i;
    S->slot[i] = q;
    S->savestart[q] = need;
    need += i + 1;
  }
  S->nextra = need > S->freestart[S->nloc] ? need - S->freestart[S->nloc] : 0;
  S->chunk = kReduceDoubles / P;
  if (S->chunk < 1) S->chunk = 1;
  if (S->chunk > m) S->chunk = m > 0 ? m : 1;
  if (!allocate(&S->roundstart, S->nloc + 1L) || plan_rounds(S, kExchangeDoubles)) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: cannot allocate its layout\n", m);
    return 1;
  }
  ok = allocate(&S->A, alen) && allocate(&S->extra, S->nextra) && allocate(&S->gather, (long)P * S->chunk);
  if (!ok) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: cannot allocate its %ld + %ld entries on rank %d\n", m, alen,
                     S->nextra, S->rank);
    return 1;
  }
  for (int q = 0, seg = 0; q < S->nown; q++) {
    long p = S->savestart[q];
    while (seg < S->nloc && S->freestart[seg + 1] <= p) seg++;
    S->saveseg[q] = seg;
    /* The diagonal entry is the row's last. */
    long e = p + S->own[q];
    int s = seg;
    while (s < S->nloc && S->freestart[s + 1] <= e) s++;
    S->savediag[q] = s < S->nloc ? S->A + (long)s * S->lld + S->below[s] + (e - S->freestart[s])
                                 : S->extra + (e - S->freestart[S->nloc]);
  }
  for (int i = 0; i < m; i++) S->d[i] = S->dinv2[i] = 1.0;
  if (m > 0) {
    /* B: two columns for solve2, in one block, so that both lie on process
     * column 0 whatever nb. */
    int zero = 0, two = 2, info = 0;
    descinit_(S->desca, &m, &m, &nb, &nb, &zero, &zero, &S->ictxt, &S->lld, &info);
    if (!info) descinit_(S->descb, &m, &two, &nb, &two, &zero, &zero, &S->ictxt, &S->lld, &info);
    if (info) {
      ZOLT_PRINT_ERROR("Schur matrix of order %d: descinit failed (info %d)\n", m, info);
      return 1;
    }
  }
  return 0;
}

/* The ranks' layouts agree: built here, then every rank checks in. */
int pdense_setup(void *ctx, int m) {
  PDense *S = (PDense *)ctx;
  if (S->aborted) return S->aborted;
  free_layout(S);
  int status = 0;
  if (m < 0) {
    ZOLT_PRINT_ERROR("Invalid order of the Schur matrix: %d\n", m);
    status = 1;
  } else {
    status = build_layout(S, m);
  }
  PDENSE_AGREE(S, kSetup, status);
  return 0;
}

void release(PDense *S) {
  free_layout(S);
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (!finalized) {
    if (S->ictxt >= 0) Cblacs_gridexit(S->ictxt);
    if (S->blacs_handle >= 0) Cfree_blacs_system_handle(S->blacs_handle);
    if (S->colcomm != MPI_COMM_NULL) MPI_Comm_free(&S->colcomm);
    if (S->comm != MPI_COMM_NULL) MPI_Comm_free(&S->comm);
  }
  S->~PDense();
  ZOLTHostFree(S);
}

int pdense_destroy(void *ctx) {
  release((PDense *)ctx);
  return 0;
}

void fill_pdense_ops(ZOLTSchurMatOps *ops) {
  ZOLTSchurMatOpsReset(ops);
  ops->zeroentries = pdense_zero;
  ops->rownonzeros = pdense_row_nonzeros;
  ops->addrow = pdense_add_row;
  ops->addelement = pdense_add_element;
  ops->adddiagonal = pdense_add_diagonal;
  ops->shiftdiagonal = pdense_shift_diagonal;
  ops->assemble = pdense_assemble;
  ops->multiply = pdense_multiply;
  ops->multr = pdense_multiply_assembled;
  ops->factor = pdense_factor;
  ops->solve = pdense_solve;
  ops->solve2 = pdense_solve2;
  ops->setup = pdense_setup;
  ops->variablecompute = pdense_variable_compute;
  ops->localvariables = pdense_local_variables;
  ops->reducepvec = pdense_reduce;
  ops->inparallel = pdense_in_parallel;
  ops->destroy = pdense_destroy;
  ops->id = kPDenseId;
  ops->name = kPDenseName;
}

PDense *kind_of(ZOLTSchurMat M) {
  return (M.ops && M.ops->id == kPDenseId && M.ops->setup == pdense_setup) ? (PDense *)M.data : nullptr;
}

}  // namespace

extern "C" int PDenseSchurIs(ZOLTSchurMat M) { return kind_of(M) ? 1 : 0; }

extern "C" int PDenseSchurGetLayout(ZOLTSchurMat M, PDenseSchurLayout *layout) {
  *layout = PDenseSchurLayout{};
  PDense *S = kind_of(M);
  if (!S) return 0;
  layout->ranks = S->ranks;
  layout->rank = S->rank;
  layout->nprow = S->nprow;
  layout->npcol = S->npcol;
  layout->myrow = S->myrow;
  layout->mycol = S->mycol;
  layout->nb = S->nb;
  layout->m = S->m;
  layout->rows = S->nown;
  layout->entries = (long)S->lld * S->nloc + S->nextra;
  return 0;
}

extern "C" int PDenseSchurRowOwner(ZOLTSchurMat M, int i, int *rank) {
  PDense *S = kind_of(M);
  if (!S || !S->owner || i < 0 || i >= S->m) ZOLT_ERROR(1, "No distributed Schur row %d\n", i);
  *rank = S->owner[i];
  return 0;
}

extern "C" int PDenseSchurSetExchangeLimit(ZOLTSchurMat M, long entries) {
  PDense *S = kind_of(M);
  if (!S || !S->roundstart || entries < 1) ZOLT_ERROR(1, "Not a distributed Schur matrix, or no limit\n");
  if (plan_rounds(S, entries)) ZOLT_ERROR(1, "Schur matrix: cannot allocate the buffers of the exchange\n");
  return 0;
}

extern "C" int PDenseSchurGatherAssembled(ZOLTSchurMat M, double full[], int m) {
  PDense *S = kind_of(M);
  if (!S || m != S->m) ZOLT_ERROR(1, "Not a distributed Schur matrix of order %d\n", m);
  PDENSE_AGREE(S, kGather, 0);
  long mm = (long)m * m;
  std::memset(full, 0, sizeof(double) * (size_t)mm);
  for (int q = 0; q < S->nown; q++) {
    int i = S->own[q];
    for_row_entries(S, q, [&](int j, double &a) {
      full[(long)j * m + i] = a;
      full[(long)i * m + j] = a;
    });
  }
  ordered_sum(S, full, full, mm);
  return 0;
}

extern "C" int PDenseSchurGatherDistributed(ZOLTSchurMat M, double upper[], int m) {
  PDense *S = kind_of(M);
  if (!S || m != S->m) ZOLT_ERROR(1, "Not a distributed Schur matrix of order %d\n", m);
  PDENSE_AGREE(S, kGather, 0);
  if (m == 0) return 0;
  prepare_factor(S);
  S->factored = 0;
  const int P = S->ranks, Pr = S->nprow, Pc = S->npcol, nb = S->nb;
  int *counts = nullptr, *displs = nullptr;
  double *all = nullptr;
  long total = 0;
  int ok = allocate(&counts, P) && allocate(&displs, P);
  if (ok) {
    for (int r = 0; r < P; r++) {
      int ml = numroc(m, nb, r / Pc, Pr), ld = ml > 1 ? ml : 1;
      counts[r] = ld * numroc(m, nb, r % Pc, Pc);
      displs[r] = (int)total;
      total += counts[r];
    }
    ok = allocate(&all, total);
  }
  int code = agree(S, kGather, ok ? 0 : 1);
  if (!code) {
    MPI_Allgatherv(S->A, S->lld * S->nloc, MPI_DOUBLE, all, counts, displs, MPI_DOUBLE, S->comm);
    std::memset(upper, 0, sizeof(double) * (size_t)m * m);
    for (int r = 0; r < P; r++) {
      int ml = numroc(m, nb, r / Pc, Pr), ld = ml > 1 ? ml : 1, nl = numroc(m, nb, r % Pc, Pc);
      for (int lj = 0; lj < nl; lj++) {
        int gj = local_to_global(lj, nb, r % Pc, Pc);
        for (int li = 0; li < ml; li++) {
          int gi = local_to_global(li, nb, r / Pc, Pr);
          if (gi <= gj) upper[(long)gj * m + gi] = all[displs[r] + li + (long)lj * ld];
        }
      }
    }
  }
  ZOLT_FREE(counts);
  ZOLT_FREE(displs);
  ZOLT_FREE(all);
  if (code) ZOLT_ERROR(code, "Schur matrix: cannot gather the distributed matrix\n");
  return 0;
}

extern "C" int PDenseSchurCreate(MPI_Comm comm, int status, ZOLTSchurMatOps **ops, void **data) {
  *ops = nullptr;
  *data = nullptr;
  /* Agree on the caller's arguments before any other collective call. */
  int agreed = 0;
  MPI_Allreduce(&status, &agreed, 1, MPI_INT, MPI_MAX, comm);
  if (agreed) {
    if (!status) ZOLT_PRINT_ERROR("ZOLTUseDistributedSchur: stops with code %d reported by the ranks\n", agreed);
    return agreed;
  }
  PDense *S = (PDense *)ZOLTAllocate(1, sizeof(PDense));
  if (S) new (S) PDense();
  status = S ? 0 : 1;
  MPI_Allreduce(&status, &agreed, 1, MPI_INT, MPI_MAX, comm);
  if (agreed) {
    if (S) release(S);
    ZOLT_ERROR(agreed, "ZOLTUseDistributedSchur: cannot allocate the distributed matrix on every rank\n");
  }
  MPI_Comm_dup(comm, &S->comm);
  MPI_Comm_size(S->comm, &S->ranks);
  MPI_Comm_rank(S->comm, &S->rank);
  /* As square as possible, with at least as many process rows as columns. */
  S->npcol = 1;
  for (int c = 1; (long)c * c <= S->ranks; c++)
    if (S->ranks % c == 0) S->npcol = c;
  S->nprow = S->ranks / S->npcol;
  S->blacs_handle = Csys2blacs_handle(S->comm);
  S->ictxt = S->blacs_handle;
  Cblacs_gridinit(&S->ictxt, "Row", S->nprow, S->npcol);
  int nprow = 0, npcol = 0;
  Cblacs_gridinfo(S->ictxt, &nprow, &npcol, &S->myrow, &S->mycol);
  status = 0;
  if (nprow != S->nprow || npcol != S->npcol || S->myrow != S->rank / S->npcol || S->mycol != S->rank % S->npcol) {
    ZOLT_PRINT_ERROR("ZOLTUseDistributedSchur: rank %d has grid position (%d, %d) in a %d x %d grid\n", S->rank,
                     S->myrow, S->mycol, nprow, npcol);
    status = 1;
  } else if (MPI_Comm_split(S->comm, S->mycol, S->myrow, &S->colcomm) != MPI_SUCCESS) {
    ZOLT_PRINT_ERROR("ZOLTUseDistributedSchur: rank %d cannot form its process column\n", S->rank);
    status = 1;
  }
  int code = agree(S, kSetup, status);
  if (code) {
    release(S);
    if (!status) ZOLT_PRINT_ERROR("ZOLTUseDistributedSchur: stops with code %d reported by the ranks\n", code);
    return code;
  }
  ZOLTLog(2, "Distributed Schur matrix over %d ranks, grid %d x %d\n", S->ranks, S->nprow, S->npcol);
  *ops = ZOLTTableOnce<ZOLTSchurMatOps, fill_pdense_ops>();
  *data = S;
  return 0;
}

extern "C" int PDenseSchurAgree(ZOLTSchurMat M, int info) {
  PDense *S = kind_of(M);
  if (!S) return info;
  if (S->aborted) return S->aborted;
  int code = agree(S, kAgree, info);
  if (code && !info) ZOLT_PRINT_ERROR("Rank %d of %d stops with code %d reported by the ranks\n", S->rank, S->ranks, code);
  return code;
}

extern "C" int PDenseSchurRanks(ZOLTSchurMat M, int *ranks, int *rank) {
  PDense *S = kind_of(M);
  *ranks = S ? S->ranks : 1;
  *rank = S ? S->rank : 0;
  return 0;
}
