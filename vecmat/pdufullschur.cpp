/* Dense Schur matrix distributed over the ranks of an MPI communicator.
 *
 * Every rank holds the whole problem and runs the same iteration.  Row i of
 * the Newton matrix (its entries (i, j), j <= i) is computed by one rank, its
 * owner.  Rows belong to the process rows of a ScaLAPACK grid in blocks of nb
 * (block-cyclic), and within a process row they are dealt to its ranks in
 * turn.  The owner keeps its rows in a buffer laid out by destination process
 * column; a factorisation moves each process column's part of the rows to it
 * with all-to-all exchanges within the process row, scales them to D M D
 * (d_i = 1/sqrt|M_ii|, as the serial dense kind does) and factors the
 * block-cyclic lower triangle with pdpotrf.  The buffer keeps the assembled
 * matrix: products before and after the factorisation read it, and a
 * factorisation that failed leaves it intact for the next shift.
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
/* Largest blocks of the layout: pdpotrf ran fastest with 128 on grids of
 * one column and with 64 on square grids (m = 3000 ... 4000, 2 to 4 ranks). */
constexpr int kMaxBlockColumn = 128;
constexpr int kMaxBlockSquare = 64;
/* Doubles sent to one peer in one round of the row exchange (8 MB), and
 * doubles gathered in one round of a reduction: bounds on the buffers of the
 * exchanges, beside the matrix itself. */
constexpr long kExchangeChunk = 1L << 20;
constexpr long kReduceDoubles = 1L << 20;

/* Operations that communicate; the ranks must reach the same one. */
enum Phase { kSetup = 1, kFactor, kSolve, kProduct, kReduce, kGather, kAgree };

/* Where the next value from one process column of this process row goes:
 * its rows are rows s, s + npcol, ... of the process row, each with the
 * local columns whose global index is at most the row's. */
struct RowStream {
  int li;
  int lj;
};

struct PDense {
  MPI_Comm comm = MPI_COMM_NULL;     /* duplicate of the caller's communicator */
  MPI_Comm rowcomm = MPI_COMM_NULL;  /* the ranks of this process row, ranked by process column */
  int ranks = 1, rank = 0;
  int blacs_handle = -1, ictxt = -1;
  int nprow = 1, npcol = 1, myrow = 0, mycol = 0;
  int aborted = 0;  /* the code every rank stopped with; 0 while running */
  int counter = 0;  /* agreements so far, compared between the ranks */

  int m = 0, nb = 1, mloc = 0, nloc = 0, lld = 1;
  int desca[9], descb[9];
  int *owner = nullptr;    /* m: the rank that computes row i */
  int *slot = nullptr;     /* m: position of row i among this rank's rows, -1 if elsewhere */
  int nmine = 0;
  int *mine = nullptr;     /* nmine: rows computed here, ascending */
  long *rowoff = nullptr;  /* nmine * npcol: where row k's entries for process column c start in buf */
  long *diagpos = nullptr; /* nmine: position of entry (i, i) of row k in buf */
  long *segstart = nullptr, *seglen = nullptr; /* npcol: buf's segment for each process column */
  long *pairlen = nullptr; /* npcol * npcol: entries process column s sends to c within this process row */
  long *cursor = nullptr;  /* npcol: scratch */
  long *received = nullptr; /* npcol: scratch of the row exchange */
  RowStream *streams = nullptr; /* npcol: scratch of the row exchange */
  double *buf = nullptr;   /* the rows computed here */
  long buflen = 0;
  long piece = 1;          /* doubles per peer and round of the row exchange */
  int rounds = 0;          /* all-to-all rounds of one row exchange */
  double *stage = nullptr, *recv = nullptr;
  int *rowcount = nullptr, *rowdispl = nullptr; /* ranks: rows computed by each rank */
  int *order = nullptr;    /* m: the rows in rank order, as gathered */
  int *xcount = nullptr, *xdispl = nullptr;     /* ranks: solution rows held by each rank */
  int *mpicounts = nullptr; /* 4 * max(ranks, npcol): counts and displacements of the collectives */
  int *gcol = nullptr;     /* nloc: global column of each local column */
  double *dcol = nullptr;  /* nloc: scaling of each local column */
  double *A = nullptr;     /* lld x nloc: this rank's part of the block-cyclic matrix */
  double *B = nullptr;     /* lld: right-hand side, on process column 0 */
  double *d = nullptr, *dinv2 = nullptr; /* m: scaling of the last factorisation and 1/d^2 */
  double *full = nullptr, *partial = nullptr; /* m: gathered and partial vectors */
  double *gather = nullptr;
  long chunk = 1;          /* vector elements per round of a reduction */
  int factored = 0;
};


/* ScaLAPACK's block-cyclic maps, with the first block on process 0. */
int numroc(int n, int nb, int iproc, int nprocs) {
  int nblocks = n / nb;
  int num = (nblocks / nprocs) * nb;
  int extra = nblocks % nprocs;
  if (iproc < extra) num += nb;
  else if (iproc == extra) num += n % nb;
  return num;
}
inline int local_to_global(int l, int nb, int iproc, int nprocs) { return ((l / nb) * nprocs + iproc) * nb + l % nb; }
inline int process_of(int g, int nb, int nprocs) { return (g / nb) % nprocs; }
inline int global_to_local(int g, int nb, int nprocs) { return (g / (nb * nprocs)) * nb + g % nb; }

template <typename T>
bool allocate(T **p, long n) {
  *p = nullptr;
  if (n < 1) return true;
  *p = (T *)ZOLTAllocate(n, sizeof(T));
  return *p != nullptr;
}

void free_layout(PDense *S) {
  ZOLT_FREE(S->owner);
  ZOLT_FREE(S->slot);
  ZOLT_FREE(S->mine);
  ZOLT_FREE(S->rowoff);
  ZOLT_FREE(S->diagpos);
  ZOLT_FREE(S->segstart);
  ZOLT_FREE(S->seglen);
  ZOLT_FREE(S->pairlen);
  ZOLT_FREE(S->buf);
  ZOLT_FREE(S->stage);
  ZOLT_FREE(S->recv);
  ZOLT_FREE(S->rowcount);
  ZOLT_FREE(S->rowdispl);
  ZOLT_FREE(S->order);
  ZOLT_FREE(S->xcount);
  ZOLT_FREE(S->xdispl);
  ZOLT_FREE(S->mpicounts);
  ZOLT_FREE(S->gcol);
  ZOLT_FREE(S->dcol);
  ZOLT_FREE(S->A);
  ZOLT_FREE(S->B);
  ZOLT_FREE(S->d);
  ZOLT_FREE(S->dinv2);
  ZOLT_FREE(S->full);
  ZOLT_FREE(S->partial);
  ZOLT_FREE(S->gather);
  S->m = 0;
  S->nmine = 0;
  S->buflen = 0;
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

/* Calls f(j, entry) for the entries (i, j), j <= i, of the k-th row computed
 * here, process column by process column as they lie in buf.  Column block jb
 * goes to process column jb mod npcol after the jb / npcol full blocks that
 * went there before it; the offset is computed, not kept, because the cones
 * add different rows from several threads at once. */
template <typename F>
void for_row_entries(const PDense *S, int k, F f) {
  int i = S->mine[k], nb = S->nb, npcol = S->npcol;
  for (int jb = 0; jb <= i / nb; jb++) {
    int c = jb % npcol, j0 = jb * nb, j1 = j0 + nb < i + 1 ? j0 + nb : i + 1;
    double *entry = S->buf + S->rowoff[(long)k * npcol + c] + (long)(jb / npcol) * nb;
    for (int j = j0; j < j1; j++) f(j, entry[j - j0]);
  }
}

/* y := the part of M x from the rows computed here; with diag, the diagonal
 * entries are replaced by diag. */
void partial_product(PDense *S, const double x[], double y[], const double *diag) {
  std::memset(y, 0, sizeof(double) * (size_t)S->m);
  for (int k = 0; k < S->nmine; k++) {
    int i = S->mine[k];
    double xi = x[i], s = 0.0;
    for_row_entries(S, k, [&](int j, double &a) {
      if (j == i) {
        s += (diag ? diag[i] : a) * xi;
      } else {
        s += a * x[j];
        y[j] += a * xi;
      }
    });
    y[i] += s;
  }
}

/* d and 1/d^2 from the assembled diagonal, gathered from the rows' owners. */
void gather_diagonal(PDense *S) {
  for (int k = 0; k < S->nmine; k++) S->partial[k] = S->buf[S->diagpos[k]];
  MPI_Allgatherv(S->partial, S->nmine, MPI_DOUBLE, S->full, S->rowcount, S->rowdispl, MPI_DOUBLE, S->comm);
  for (int t = 0; t < S->m; t++) {
    int i = S->order[t];
    double a = S->full[t];
    double di = a == 0.0 ? 1.0 : 1.0 / std::sqrt(std::fabs(a));
    S->d[i] = di;
    S->dinv2[i] = 1.0 / (di * di);
  }
  for (int lj = 0; lj < S->nloc; lj++) S->dcol[lj] = S->d[S->gcol[lj]];
}

void unpack(PDense *S, RowStream *st, const double *p, long n) {
  while (n > 0 && st->li < S->mloc) {
    int i = local_to_global(st->li, S->nb, S->myrow, S->nprow);
    int count = numroc(i + 1, S->nb, S->mycol, S->npcol);
    long take = count - st->lj < n ? count - st->lj : n;
    double di = S->d[i];
    double *a = S->A + st->li + (long)st->lj * S->lld;
    for (long t = 0; t < take; t++) a[t * S->lld] = p[t] * di * S->dcol[st->lj + t];
    p += take;
    n -= take;
    st->lj += (int)take;
    if (st->lj >= count) {
      st->li += S->npcol;
      st->lj = 0;
    }
  }
}

/* A := the lower triangle of D M D in block-cyclic places. */
void exchange_rows(PDense *S) {
  int npcol = S->npcol, me = S->mycol;
  RowStream own = {me, 0};
  if (S->seglen[me] > 0) unpack(S, &own, S->buf + S->segstart[me], S->seglen[me]);
  if (npcol == 1) return;
  int *scount = S->mpicounts, *sdispl = scount + npcol, *rcount = sdispl + npcol, *rdispl = rcount + npcol;
  long *done = S->cursor, *received = S->received; /* sent to and received from each peer so far */
  RowStream *streams = S->streams;
  for (int c = 0; c < npcol; c++) {
    done[c] = received[c] = 0;
    streams[c] = {c, 0};
  }
  for (int round = 0; round < S->rounds; round++) {
    int soff = 0, roff = 0;
    for (int c = 0; c < npcol; c++) {
      long left = c == me ? 0 : S->seglen[c] - done[c];
      scount[c] = (int)(left < S->piece ? left : S->piece);
      sdispl[c] = soff;
      if (scount[c] > 0)
        std::memcpy(S->stage + soff, S->buf + S->segstart[c] + done[c], sizeof(double) * (size_t)scount[c]);
      soff += scount[c];
      long rleft = c == me ? 0 : S->pairlen[(long)c * npcol + me] - received[c];
      rcount[c] = (int)(rleft < S->piece ? rleft : S->piece);
      rdispl[c] = roff;
      roff += rcount[c];
    }
    MPI_Alltoallv(S->stage, scount, sdispl, MPI_DOUBLE, S->recv, rcount, rdispl, MPI_DOUBLE, S->rowcomm);
    for (int c = 0; c < npcol; c++) {
      done[c] += scount[c];
      received[c] += rcount[c];
      if (c != me && rcount[c] > 0) unpack(S, &streams[c], S->recv + rdispl[c], rcount[c]);
    }
  }
}

/* ---- slots ---- */

int pdense_zero(void *ctx) {
  PDense *S = (PDense *)ctx;
  if (S->buflen > 0) std::memset(S->buf, 0, sizeof(double) * (size_t)S->buflen);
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
  int k = S->slot[row];
  if (k < 0) return 0;
  for_row_entries(S, k, [&](int j, double &a) { a += alpha * v[j]; });
  return 0;
}

int pdense_add_element(void *ctx, int i, double x) {
  PDense *S = (PDense *)ctx;
  if (i < 0 || i >= S->m) return 1;
  int k = S->slot[i];
  if (k >= 0) S->buf[S->diagpos[k]] += x;
  return 0;
}

int pdense_add_diagonal(void *ctx, double v[], int count) {
  PDense *S = (PDense *)ctx;
  for (int k = 0; k < S->nmine; k++)
    if (S->mine[k] < count) S->buf[S->diagpos[k]] += v[S->mine[k]];
  return 0;
}

int pdense_shift_diagonal(void *ctx, double x) {
  PDense *S = (PDense *)ctx;
  for (int k = 0; k < S->nmine; k++) S->buf[S->diagpos[k]] += x;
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
  gather_diagonal(S);
  exchange_rows(S);
  int one = 1, info = 0;
  pdpotrf_("L", &S->m, S->A, &one, &one, S->desca, &info);
  int mine[2] = {info < 0 ? 1 : 0, info > 0 ? info : 0}, all[2];
  MPI_Allreduce(mine, all, 2, MPI_INT, MPI_MAX, S->comm);
  if (all[0]) {
    S->aborted = 1;
    ZOLT_ERROR(1, "Schur matrix: pdpotrf rejected its arguments (info %d)\n", info);
  }
  *flag = all[1];
  return 0;
}

/* x := M^{-1} b = D (D M D)^{-1} D b by pdpotrs, gathered to every rank. */
int pdense_solve(void *ctx, double b[], double x[], int n) {
  PDense *S = (PDense *)ctx;
  int info = check_vectors(S, b, x, n);
  if (info) return info;
  int status = 0;
  if (!S->factored) {
    ZOLT_PRINT_ERROR("Schur matrix: solve before the matrix was factored\n");
    status = 1;
  }
  PDENSE_AGREE(S, kSolve, status);
  if (n == 0) return 0;
  int one = 1;
  if (S->mycol == 0)
    for (int l = 0; l < S->mloc; l++) {
      int g = local_to_global(l, S->nb, S->myrow, S->nprow);
      S->B[l] = S->d[g] * b[g];
    }
  pdpotrs_("L", &S->m, &one, S->A, &one, &one, S->desca, S->B, &one, &one, S->descb, &info);
  MPI_Allgatherv(S->B, S->mycol == 0 ? S->mloc : 0, MPI_DOUBLE, S->full, S->xcount, S->xdispl, MPI_DOUBLE,
                 S->comm);
  for (int pr = 0; pr < S->nprow; pr++) {
    int r = pr * S->npcol;
    for (int l = 0; l < S->xcount[r]; l++) {
      int g = local_to_global(l, S->nb, pr, S->nprow);
      x[g] = S->d[g] * S->full[S->xdispl[r] + l];
    }
  }
  if (info) {
    S->aborted = 1;
    ZOLT_ERROR(1, "Schur matrix: pdpotrs rejected its arguments (info %d)\n", info);
  }
  return 0;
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

/* The row exchange in pieces of at most `piece` doubles per peer: the
 * rounds needed by the largest part one process column sends another. */
void count_rounds(PDense *S, long piece) {
  S->piece = piece;
  S->rounds = 0;
  for (int s = 0; s < S->npcol; s++)
    for (int c = 0; c < S->npcol; c++) {
      if (s == c) continue;
      long len = S->pairlen[(long)s * S->npcol + c];
      int rounds = (int)((len + piece - 1) / piece);
      if (rounds > S->rounds) S->rounds = rounds;
    }
}

/* Which rank computes each row, where its entries lie in the buffer, and
 * what moves where when the matrix is factored. */
int build_layout(PDense *S, int m) {
  int P = S->ranks, nprow = S->nprow, npcol = S->npcol;
  /* At least four blocks per process row and column when m allows, so that
   * small matrices still spread over every rank. */
  int pmax = nprow > npcol ? nprow : npcol;
  int nbmax = npcol == 1 ? kMaxBlockColumn : kMaxBlockSquare;
  int nb = m / (4 * pmax);
  S->nb = nb < 1 ? 1 : (nb > nbmax ? nbmax : nb);
  nb = S->nb;
  S->m = m;
  S->mloc = numroc(m, nb, S->myrow, nprow);
  S->nloc = numroc(m, nb, S->mycol, npcol);
  S->lld = S->mloc > 1 ? S->mloc : 1;
  long alen = (long)S->lld * S->nloc;
  if (alen > INT_MAX) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: %ld entries on one rank exceed ScaLAPACK's index range; "
                     "use more ranks\n", m, alen);
    return 1;
  }
  bool ok = allocate(&S->owner, m) && allocate(&S->slot, m) && allocate(&S->order, m) &&
            allocate(&S->rowcount, P) && allocate(&S->rowdispl, P) && allocate(&S->xcount, P) &&
            allocate(&S->xdispl, P) && allocate(&S->mpicounts, 4L * (P > npcol ? P : npcol)) &&
            allocate(&S->segstart, npcol) && allocate(&S->seglen, npcol) && allocate(&S->pairlen, (long)npcol * npcol) &&
            allocate(&S->gcol, S->nloc) && allocate(&S->dcol, S->nloc) && allocate(&S->d, m) &&
            allocate(&S->dinv2, m) && allocate(&S->full, m) && allocate(&S->partial, m);
  if (!ok) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: cannot allocate its layout\n", m);
    return 1;
  }
  S->nmine = 0;
  for (int i = 0; i < m; i++) {
    int pr = process_of(i, nb, nprow);
    int pc = global_to_local(i, nb, nprow) % npcol;
    int r = pr * npcol + pc;
    S->owner[i] = r;
    S->slot[i] = r == S->rank ? S->nmine++ : -1;
    S->rowcount[r]++;
  }
  for (int r = 0, t = 0; r < P; r++) {
    S->rowdispl[r] = t;
    t += S->rowcount[r];
  }
  {
    int *next = S->mpicounts;
    for (int r = 0; r < P; r++) next[r] = S->rowdispl[r];
    for (int i = 0; i < m; i++) S->order[next[S->owner[i]]++] = i;
  }
  for (int r = 0, t = 0; r < P; r++) {
    S->xcount[r] = r % npcol == 0 ? numroc(m, nb, r / npcol, nprow) : 0;
    S->xdispl[r] = t;
    t += S->xcount[r];
  }
  for (int lj = 0; lj < S->nloc; lj++) S->gcol[lj] = local_to_global(lj, nb, S->mycol, npcol);
  ok = allocate(&S->mine, S->nmine) && allocate(&S->rowoff, (long)S->nmine * npcol) &&
       allocate(&S->diagpos, S->nmine);
  if (!ok) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: cannot allocate its row index\n", m);
    return 1;
  }
  for (int i = 0, k = 0; i < m; i++)
    if (S->slot[i] >= 0) S->mine[k++] = i;
  /* Segment sizes first, then each row's offsets inside the segments. */
  for (int c = 0; c < npcol; c++) S->seglen[c] = 0;
  for (int k = 0; k < S->nmine; k++)
    for (int c = 0; c < npcol; c++) S->seglen[c] += numroc(S->mine[k] + 1, nb, c, npcol);
  long total = 0;
  for (int c = 0; c < npcol; c++) {
    S->segstart[c] = total;
    total += S->seglen[c];
  }
  S->buflen = total;
  for (int c = 0; c < npcol; c++) S->seglen[c] = 0;
  for (int k = 0; k < S->nmine; k++) {
    int i = S->mine[k];
    for (int c = 0; c < npcol; c++) {
      S->rowoff[(long)k * npcol + c] = S->segstart[c] + S->seglen[c];
      S->seglen[c] += numroc(i + 1, nb, c, npcol);
    }
    int c = process_of(i, nb, npcol);
    S->diagpos[k] = S->rowoff[(long)k * npcol + c] + numroc(i + 1, nb, c, npcol) - 1;
  }
  /* What each process column of this process row sends to each other one. */
  for (long t = 0; t < (long)npcol * npcol; t++) S->pairlen[t] = 0;
  for (int li = 0; li < S->mloc; li++) {
    int i = local_to_global(li, nb, S->myrow, nprow);
    int s = li % npcol;
    for (int c = 0; c < npcol; c++) S->pairlen[(long)s * npcol + c] += numroc(i + 1, nb, c, npcol);
  }
  long stagelen = 0, recvlen = 0;
  count_rounds(S, kExchangeChunk);
  for (int s = 0; s < npcol; s++)
    for (int c = 0; c < npcol; c++) {
      long len = s == c ? 0 : S->pairlen[(long)s * npcol + c];
      long piece = len < S->piece ? len : S->piece;
      if (s == S->mycol) stagelen += piece;
      if (c == S->mycol) recvlen += piece;
    }
  S->chunk = kReduceDoubles / P;
  if (S->chunk < 1) S->chunk = 1;
  if (S->chunk > m) S->chunk = m > 0 ? m : 1;
  ok = allocate(&S->buf, S->buflen) && allocate(&S->stage, stagelen) && allocate(&S->recv, recvlen) &&
       allocate(&S->A, alen) && allocate(&S->B, S->lld) && allocate(&S->gather, (long)P * S->chunk);
  if (!ok) {
    ZOLT_PRINT_ERROR("Schur matrix of order %d: cannot allocate its %ld + %ld entries on rank %d\n", m,
                     S->buflen, alen, S->rank);
    return 1;
  }
  for (int i = 0; i < m; i++) S->d[i] = S->dinv2[i] = 1.0;
  if (m > 0) {
    int zero = 0, one = 1, info = 0;
    descinit_(S->desca, &m, &m, &nb, &nb, &zero, &zero, &S->ictxt, &S->lld, &info);
    if (!info) descinit_(S->descb, &m, &one, &nb, &nb, &zero, &zero, &S->ictxt, &S->lld, &info);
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
  ZOLT_FREE(S->cursor);
  ZOLT_FREE(S->received);
  ZOLT_FREE(S->streams);
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (!finalized) {
    if (S->ictxt >= 0) Cblacs_gridexit(S->ictxt);
    if (S->blacs_handle >= 0) Cfree_blacs_system_handle(S->blacs_handle);
    if (S->rowcomm != MPI_COMM_NULL) MPI_Comm_free(&S->rowcomm);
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

/* Grid rows x columns = P with as many columns as fit below sqrt(P). */
void choose_grid(int P, int *nprow, int *npcol) {
  int c = 1;
  for (int k = 1; (long)k * k <= P; k++)
    if (P % k == 0) c = k;
  *npcol = c;
  *nprow = P / c;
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
  layout->rows = S->nmine;
  return 0;
}

extern "C" int PDenseSchurRowOwner(ZOLTSchurMat M, int i, int *rank) {
  PDense *S = kind_of(M);
  if (!S || !S->owner || i < 0 || i >= S->m) ZOLT_ERROR(1, "No distributed Schur row %d\n", i);
  *rank = S->owner[i];
  return 0;
}

extern "C" int PDenseSchurSetExchangePiece(ZOLTSchurMat M, long piece) {
  PDense *S = kind_of(M);
  if (!S || !S->pairlen || piece < 1 || piece > S->piece)
    ZOLT_ERROR(1, "Exchange pieces of %ld doubles: at least 1 and at most %ld\n", piece, S ? S->piece : 0L);
  count_rounds(S, piece);
  return 0;
}

extern "C" int PDenseSchurGatherAssembled(ZOLTSchurMat M, double full[], int m) {
  PDense *S = kind_of(M);
  if (!S || m != S->m) ZOLT_ERROR(1, "Not a distributed Schur matrix of order %d\n", m);
  PDENSE_AGREE(S, kGather, 0);
  long mm = (long)m * m;
  std::memset(full, 0, sizeof(double) * (size_t)mm);
  for (int k = 0; k < S->nmine; k++) {
    int i = S->mine[k];
    for_row_entries(S, k, [&](int j, double &a) {
      full[(long)j * m + i] = a;
      full[(long)i * m + j] = a;
    });
  }
  ordered_sum(S, full, full, mm);
  return 0;
}

extern "C" int PDenseSchurGatherDistributed(ZOLTSchurMat M, double lower[], int m) {
  PDense *S = kind_of(M);
  if (!S || m != S->m) ZOLT_ERROR(1, "Not a distributed Schur matrix of order %d\n", m);
  PDENSE_AGREE(S, kGather, 0);
  if (m == 0) return 0;
  gather_diagonal(S);
  exchange_rows(S);
  int P = S->ranks;
  int *counts = nullptr, *displs = nullptr;
  double *all = nullptr;
  long total = 0;
  int ok = allocate(&counts, P) && allocate(&displs, P);
  if (ok) {
    for (int r = 0; r < P; r++) {
      counts[r] = numroc(m, S->nb, r / S->npcol, S->nprow) * numroc(m, S->nb, r % S->npcol, S->npcol);
      displs[r] = (int)total;
      total += counts[r];
    }
    ok = allocate(&all, total);
  }
  int code = agree(S, kGather, ok ? 0 : 1);
  if (!code) {
    MPI_Allgatherv(S->A, S->mloc * S->nloc, MPI_DOUBLE, all, counts, displs, MPI_DOUBLE, S->comm);
    std::memset(lower, 0, sizeof(double) * (size_t)m * m);
    for (int r = 0; r < P; r++) {
      int pr = r / S->npcol, pc = r % S->npcol;
      int ml = numroc(m, S->nb, pr, S->nprow), nl = numroc(m, S->nb, pc, S->npcol);
      for (int lj = 0; lj < nl; lj++)
        for (int li = 0; li < ml; li++) {
          int gi = local_to_global(li, S->nb, pr, S->nprow), gj = local_to_global(lj, S->nb, pc, S->npcol);
          if (gi >= gj) lower[(long)gj * m + gi] = all[displs[r] + li + (long)lj * ml];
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
  choose_grid(S->ranks, &S->nprow, &S->npcol);
  S->blacs_handle = Csys2blacs_handle(S->comm);
  S->ictxt = S->blacs_handle;
  Cblacs_gridinit(&S->ictxt, "Row", S->nprow, S->npcol);
  int nprow = 0, npcol = 0;
  Cblacs_gridinfo(S->ictxt, &nprow, &npcol, &S->myrow, &S->mycol);
  MPI_Comm_split(S->comm, S->myrow < 0 ? MPI_UNDEFINED : S->myrow, S->mycol, &S->rowcomm);
  status = 0;
  if (nprow != S->nprow || npcol != S->npcol || S->myrow != S->rank / S->npcol || S->mycol != S->rank % S->npcol) {
    ZOLT_PRINT_ERROR("ZOLTUseDistributedSchur: rank %d has grid position (%d, %d) in a %d x %d grid\n", S->rank,
                     S->myrow, S->mycol, nprow, npcol);
    status = 1;
  } else if (!allocate(&S->cursor, S->npcol) || !allocate(&S->received, S->npcol) ||
             !allocate(&S->streams, S->npcol)) {
    ZOLT_PRINT_ERROR("ZOLTUseDistributedSchur: cannot allocate the distributed matrix\n");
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
