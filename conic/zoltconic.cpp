/* The standard conic form (minimise c'x, A x = b, x in K) on top of the
 * solver's dual form.  The record keeps copies of the cones and the data,
 * builds the solver's problem from them on every solve, keeps the solver for
 * its statistics, and holds the solution mapped back with its measures.
 *
 * Every array lives in one of three arenas: the input (cones, data), the
 * build (the solver's problem: it refers to these arrays until the solver is
 * destroyed) and the result.  An arena is released as a whole. */
#include "zolt_conic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "zolt.h"
#include "zoltblas.h"
#include "zolterror.h"
#include "zoltmemory.h"

extern "C" {
void dgelsd_(const ffinteger *m, const ffinteger *n, const ffinteger *nrhs, double *a, const ffinteger *lda,
             double *b, const ffinteger *ldb, double *s, const double *rcond, ffinteger *rank, double *work,
             const ffinteger *lwork, ffinteger *iwork, ffinteger *info);
}

namespace {

const int kConicKey = 5441;
/* Relative mismatch accepted between the two triangles of a semidefinite block. */
const double kSymmetryTol = 1e-9;
/* The elimination of the free part works on a dense f x m matrix.  It is
 * used while that matrix stays small beside the data (at most 2^20 entries
 * or 16 per entry of the input, never more than 2^24) and its work bounded;
 * otherwise the free part is split into two nonnegative parts. */
const double kEliminationEntriesSmall = 1024.0 * 1024;
const double kEliminationEntriesPerInput = 16.0;
const double kMaxEliminationEntries = 16.0 * 1024 * 1024;
const double kMaxEliminationWork = 4e9;

/* ---- arenas ---- */
struct ArenaBlock {
  ArenaBlock *next;
  double pad; /* keeps the payload aligned for doubles and 64-bit ints */
};
struct Arena {
  ArenaBlock *head = nullptr;
};

void ArenaRelease(Arena *a) {
  while (a->head) {
    ArenaBlock *next = a->head->next;
    ZOLTHostFree(a->head);
    a->head = next;
  }
}

/* n zero-filled elements, or null for n <= 0; false when the memory is not there. */
template <typename T>
bool Alloc(Arena *a, T **p, int64_t n) {
  *p = nullptr;
  if (n <= 0) return true;
  if ((uint64_t)n > (SIZE_MAX - sizeof(ArenaBlock)) / sizeof(T)) return false;
  ArenaBlock *b = (ArenaBlock *)ZOLTHostCalloc(1, sizeof(ArenaBlock) + (size_t)n * sizeof(T));
  if (!b) return false;
  b->next = a->head;
  a->head = b;
  *p = (T *)(b + 1);
  return true;
}

/* ---- the cone's parts ---- */
enum PartKind { kFree, kOrthant, kSOC, kSDP };
struct Part {
  PartKind kind;
  int64_t start; /* first entry of x */
  int64_t size;  /* entries of x */
  int64_t order; /* q for a second-order cone, s for a semidefinite block */
  int block;     /* block of the solver's SDP cone (second-order and semidefinite parts) */
};

}  // namespace

struct ZOLTConic_C {
  int key;
  Arena cones_arena, data_arena, build, result;
  /* cones */
  bool has_cones;
  int64_t f, l, nq, ns, total;
  int64_t *q, *s;
  /* data */
  bool has_data;
  int64_t m, n, nnz;
  int64_t *colstart, *rows;
  double *values, *b, *c;
  /* settings */
  ZOLTConicConfigure configure;
  void *context;
  double tol;    /* the caller's tolerance for every measure, 0 when none is set */
  double ptol, rtol, gtol; /* the tolerances in force for the last solve */
  int freechoice; /* 0: by size, else ZOLT_CONIC_FREE_ELIMINATED or ZOLT_CONIC_FREE_SPLIT */
  char message[512];
  /* results */
  int status, freemode;
  int64_t msolver;
  double *x, *y, *slack;
  double pobj, dobj, err[6];
  ZOLT zolt;
};

namespace {

int Fail(ZOLTConic cc, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int Fail(ZOLTConic cc, int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(cc->message, sizeof cc->message, fmt, ap);
  va_end(ap);
  return code;
}

bool Valid(ZOLTConic cc) { return cc && cc->key == kConicKey; }

#define CONIC_VALID(cc)                                                    \
  do {                                                                     \
    if (!Valid(cc)) ZOLT_ERROR(ZOLT_CONIC_INVALID, "Invalid ZOLTConic object\n"); \
  } while (0)

#define CONIC_ALLOC(arena, ptr, n)                                                         \
  do {                                                                                     \
    if (!Alloc((arena), &(ptr), (int64_t)(n)))                                             \
      return Fail(cc, ZOLT_CONIC_NO_MEMORY, "out of memory (%lld elements)", (long long)(n)); \
  } while (0)

double NormInf(const double *v, int64_t n) {
  double r = 0.0;
  for (int64_t i = 0; i < n; i++) r = std::max(r, std::fabs(v[i]));
  return r;
}
double Norm2(const double *v, int64_t n) {
  double r = 0.0;
  for (int64_t i = 0; i < n; i++) r += v[i] * v[i];
  return std::sqrt(r);
}
double Dot(const double *u, const double *v, int64_t n) {
  double r = 0.0;
  for (int64_t i = 0; i < n; i++) r += u[i] * v[i];
  return r;
}
int64_t Packed(int64_t i, int64_t j) { return i <= j ? j * (j + 1) / 2 + i : i * (i + 1) / 2 + j; }

/* ---- the problem as rows of A (one per y) ---- */
struct Rows {
  int64_t *start = nullptr; /* m + 1 */
  int64_t *col = nullptr;   /* ascending within a row */
  double *val = nullptr;
};

/* A by rows, repeated entries added up. */
int BuildRows(ZOLTConic cc, Rows *r) {
  const int64_t m = cc->m, n = cc->n;
  CONIC_ALLOC(&cc->build, r->start, m + 1);
  int64_t *fill;
  CONIC_ALLOC(&cc->build, fill, m + 1);
  for (int64_t k = 0; k < cc->nnz; k++) r->start[cc->rows[k] + 1]++;
  for (int64_t i = 0; i < m; i++) r->start[i + 1] += r->start[i];
  CONIC_ALLOC(&cc->build, r->col, cc->nnz);
  CONIC_ALLOC(&cc->build, r->val, cc->nnz);
  for (int64_t i = 0; i < m; i++) fill[i] = r->start[i];
  for (int64_t j = 0; j < n; j++) {
    for (int64_t k = cc->colstart[j]; k < cc->colstart[j + 1]; k++) {
      const int64_t i = cc->rows[k];
      const int64_t at = fill[i];
      if (at > r->start[i] && r->col[at - 1] == j) {
        r->val[at - 1] += cc->values[k];
      } else {
        r->col[at] = j;
        r->val[at] = cc->values[k];
        fill[i]++;
      }
    }
  }
  /* Close the gaps left by repeated entries. */
  int64_t out = 0;
  for (int64_t i = 0; i < m; i++) {
    const int64_t from = r->start[i], to = fill[i];
    r->start[i] = out;
    for (int64_t k = from; k < to; k++, out++) {
      r->col[out] = r->col[k];
      r->val[out] = r->val[k];
    }
  }
  r->start[m] = out;
  return 0;
}

/* Index of the part that holds entry j of x. */
int64_t PartOf(const Part *parts, int64_t nparts, int64_t j) {
  int64_t lo = 0, hi = nparts - 1;
  while (lo < hi) {
    const int64_t mid = (lo + hi + 1) / 2;
    if (parts[mid].start <= j)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

bool Mismatch(double u, double v) { return std::fabs(u - v) > kSymmetryTol * std::max(std::fabs(u), std::fabs(v)); }

/* Every semidefinite block of c and of every row of A is symmetric. */
int CheckSymmetry(ZOLTConic cc, const Part *parts, int64_t nparts, const Rows &r) {
  for (int64_t p = 0; p < nparts; p++) {
    if (parts[p].kind != kSDP) continue;
    const int64_t s = parts[p].order, st = parts[p].start;
    for (int64_t cj = 0; cj < s; cj++)
      for (int64_t ri = cj + 1; ri < s; ri++) {
        const double u = cc->c[st + ri + s * cj], v = cc->c[st + cj + s * ri];
        if (Mismatch(u, v))
          return Fail(cc, ZOLT_CONIC_NOT_SYMMETRIC,
                      "c is not symmetric in semidefinite block %d: entry (%lld,%lld) is %.17g but entry "
                      "(%lld,%lld) is %.17g (counting from 0)",
                      parts[p].block - (int)cc->nq, (long long)ri, (long long)cj, u, (long long)cj,
                      (long long)ri, v);
      }
  }
  for (int64_t i = 0; i < cc->m; i++) {
    const int64_t *cb = r.col + r.start[i], *ce = r.col + r.start[i + 1];
    for (const int64_t *pc = cb; pc < ce; pc++) {
      const int64_t j = *pc;
      const Part &pt = parts[PartOf(parts, nparts, j)];
      if (pt.kind != kSDP) continue;
      const int64_t s = pt.order, k = j - pt.start, ri = k % s, cj = k / s;
      if (ri == cj) continue;
      const int64_t mirror = pt.start + cj + s * ri;
      const int64_t *at = std::lower_bound(cb, ce, mirror);
      const double u = r.val[pc - r.col];
      const double v = (at < ce && *at == mirror) ? r.val[at - r.col] : 0.0;
      if (Mismatch(u, v))
        return Fail(cc, ZOLT_CONIC_NOT_SYMMETRIC,
                    "row %lld of A is not symmetric in semidefinite block %d: entry (%lld,%lld) is %.17g but "
                    "entry (%lld,%lld) is %.17g (counting from 0)",
                    (long long)i, pt.block - (int)cc->nq, (long long)ri, (long long)cj, u, (long long)cj,
                    (long long)ri, v);
    }
  }
  return 0;
}

/* ---- cone measures ---- */
struct EigWork {
  double *a = nullptr, *w = nullptr, *work = nullptr;
  ffinteger lwork = 0;
};

int MakeEigWork(ZOLTConic cc, Arena *arena, const Part *parts, int64_t nparts, EigWork *ew) {
  int64_t smax = 1;
  for (int64_t p = 0; p < nparts; p++)
    if (parts[p].kind == kSDP) smax = std::max(smax, parts[p].order);
  CONIC_ALLOC(arena, ew->a, smax * smax);
  CONIC_ALLOC(arena, ew->w, smax);
  ew->lwork = (ffinteger)std::max<int64_t>(1, 3 * smax);
  CONIC_ALLOC(arena, ew->work, ew->lwork);
  return 0;
}

/* The smallest "eigenvalue" of part p of v: the smallest entry, t - |u|, or
 * the smallest eigenvalue of the symmetric part of the block.  With dir, the
 * direction d in the part (same layout) with <v, d> equal to that value. */
double PartMin(const Part &p, const double *v, EigWork *ew, double *dir) {
  const double *x = v + p.start;
  if (p.kind == kOrthant) {
    int64_t at = 0;
    for (int64_t k = 1; k < p.size; k++)
      if (x[k] < x[at]) at = k;
    if (dir) dir[p.start + at] = 1.0;
    return x[at];
  }
  if (p.kind == kSOC) {
    const double nu = Norm2(x + 1, p.size - 1);
    if (dir) {
      dir[p.start] = 1.0;
      for (int64_t k = 1; k < p.size && nu > 0; k++) dir[p.start + k] = -x[k] / nu;
    }
    return x[0] - nu;
  }
  const int64_t s = p.order;
  for (int64_t cj = 0; cj < s; cj++)
    for (int64_t ri = 0; ri < s; ri++) ew->a[ri + s * cj] = 0.5 * (x[ri + s * cj] + x[cj + s * ri]);
  const ffinteger n = (ffinteger)s;
  ffinteger info = 0;
  dsyev_(dir ? "V" : "N", "L", &n, ew->a, &n, ew->w, ew->work, &ew->lwork, &info);
  if (info != 0) return -HUGE_VAL;
  if (dir)
    for (int64_t cj = 0; cj < s; cj++)
      for (int64_t ri = 0; ri < s; ri++) dir[p.start + ri + s * cj] = ew->a[ri] * ew->a[cj];
  return ew->w[0];
}

/* max(0, -smallest value) over the parts other than the free one. */
double ConeViolation(const Part *parts, int64_t nparts, const double *v, EigWork *ew) {
  double worst = 0.0;
  for (int64_t p = 0; p < nparts; p++) {
    if (parts[p].kind == kFree || parts[p].size == 0) continue;
    worst = std::max(worst, -PartMin(parts[p], v, ew, nullptr));
  }
  return worst;
}

/* out := A x (m values). */
void MultiplyA(ZOLTConic cc, const double *x, double *out) {
  for (int64_t i = 0; i < cc->m; i++) out[i] = 0.0;
  for (int64_t j = 0; j < cc->n; j++)
    for (int64_t k = cc->colstart[j]; k < cc->colstart[j + 1]; k++) out[cc->rows[k]] += cc->values[k] * x[j];
}
/* out := A' y (n values). */
void MultiplyAT(ZOLTConic cc, const double *y, double *out) {
  for (int64_t j = 0; j < cc->n; j++) {
    double sum = 0.0;
    for (int64_t k = cc->colstart[j]; k < cc->colstart[j + 1]; k++) sum += cc->values[k] * y[cc->rows[k]];
    out[j] = sum;
  }
}

/* ---- the free part's dual equations A_f'y = c_f ---- */
struct Elimination {
  int64_t r = 0;            /* rank: equations kept */
  double *F = nullptr;      /* f x m, row j reduced to y_{pc[j]} + sum_k F[j][k] y_k = rhs[j] */
  double *rhs = nullptr;    /* f */
  int64_t *pc = nullptr;    /* pivot variable of row j < r */
  int64_t *keep = nullptr;  /* the m - r variables left to the solver */
  bool consistent = true;
};

/* Gauss-Jordan elimination with complete pivoting of [A_f' | c_f]. */
int Eliminate(ZOLTConic cc, Elimination *e) {
  const int64_t f = cc->f, m = cc->m;
  CONIC_ALLOC(&cc->build, e->F, f * m);
  CONIC_ALLOC(&cc->build, e->rhs, f);
  CONIC_ALLOC(&cc->build, e->pc, std::min(f, m));
  bool *pivot;
  CONIC_ALLOC(&cc->build, pivot, m);
  double *F = e->F, *rhs = e->rhs;
  double maxabs = 0.0;
  for (int64_t j = 0; j < f; j++) {
    rhs[j] = cc->c[j];
    for (int64_t k = cc->colstart[j]; k < cc->colstart[j + 1]; k++) F[j * m + cc->rows[k]] += cc->values[k];
  }
  for (int64_t k = 0; k < f * m; k++) maxabs = std::max(maxabs, std::fabs(F[k]));
  const double tol = 1e-11 * (double)std::max(f, m) * maxabs;
  int64_t r = 0;
  for (; r < std::min(f, m); r++) {
    int64_t bi = -1, bj = -1;
    double best = tol;
    for (int64_t i = r; i < f; i++)
      for (int64_t j = 0; j < m; j++)
        if (!pivot[j] && std::fabs(F[i * m + j]) > best) {
          best = std::fabs(F[i * m + j]);
          bi = i;
          bj = j;
        }
    if (bi < 0) break;
    if (bi != r) {
      for (int64_t j = 0; j < m; j++) std::swap(F[bi * m + j], F[r * m + j]);
      std::swap(rhs[bi], rhs[r]);
    }
    e->pc[r] = bj;
    pivot[bj] = true;
    const double inv = 1.0 / F[r * m + bj];
    for (int64_t j = 0; j < m; j++) F[r * m + j] *= inv;
    rhs[r] *= inv;
    F[r * m + bj] = 1.0;
    for (int64_t i = 0; i < f; i++) {
      if (i == r) continue;
      const double factor = F[i * m + bj];
      if (factor == 0.0) continue;
      for (int64_t j = 0; j < m; j++) F[i * m + j] -= factor * F[r * m + j];
      F[i * m + bj] = 0.0;
      rhs[i] -= factor * rhs[r];
    }
  }
  e->r = r;
  double resid = 0.0;
  for (int64_t i = r; i < f; i++) resid = std::max(resid, std::fabs(rhs[i]));
  e->consistent = resid <= 1e-9 * (1.0 + NormInf(cc->c, f));
  CONIC_ALLOC(&cc->build, e->keep, m - r);
  int64_t t = 0;
  for (int64_t j = 0; j < m; j++)
    if (!pivot[j]) e->keep[t++] = j;
  return 0;
}

/* Least squares: x (ncols values) minimising |M x - rhs| for the dense
 * column-major nrows x ncols matrix M (copied), minimum norm. */
int LeastSquares(ZOLTConic cc, const double *M, int64_t nrows, int64_t ncols, const double *rhs, double *x) {
  if (ncols == 0) return 0;
  if (nrows == 0) {
    for (int64_t j = 0; j < ncols; j++) x[j] = 0.0;
    return 0;
  }
  Arena work;
  const int64_t ld = std::max(nrows, ncols);
  double *a = nullptr, *bb = nullptr, *sv = nullptr, *wq = nullptr, *w = nullptr;
  ffinteger *iw = nullptr;
  const ffinteger mm = (ffinteger)nrows, nn = (ffinteger)ncols, one = 1, lda = (ffinteger)nrows,
                  ldb = (ffinteger)ld;
  ffinteger rank = 0, info = 0, query = -1;
  const double rcond = 1e-13;
  bool ok = Alloc(&work, &a, nrows * ncols) && Alloc(&work, &bb, ld) && Alloc(&work, &sv, ld) &&
            Alloc(&work, &wq, 1) && Alloc(&work, &iw, 64 * ld + 64);
  if (ok) {
    std::memcpy(a, M, sizeof(double) * nrows * ncols);
    for (int64_t i = 0; i < nrows; i++) bb[i] = rhs[i];
    dgelsd_(&mm, &nn, &one, a, &lda, bb, &ldb, sv, &rcond, &rank, wq, &query, iw, &info);
    ffinteger lwork = (ffinteger)wq[0] + 1;
    ok = info == 0 && Alloc(&work, &w, lwork);
    if (ok) {
      dgelsd_(&mm, &nn, &one, a, &lda, bb, &ldb, sv, &rcond, &rank, w, &lwork, iw, &info);
      ok = info == 0;
      for (int64_t j = 0; j < ncols && ok; j++) x[j] = bb[j];
    }
  }
  ArenaRelease(&work);
  if (!ok) return Fail(cc, ZOLT_CONIC_SOLVER_FAILED, "the least-squares solve for the free part failed");
  return 0;
}

/* ---- building the solver's problem ---- */

/* A sparse row over the entries of x, ascending. */
struct SparseRow {
  const int64_t *col;
  const double *val;
  int64_t count;
};

struct PackedEntry {
  int64_t idx;
  double val;
};

/* Data matrices and LP columns of the solver's problem, counted in a first
 * pass and written in a second. */
struct Builder {
  const Part *parts;
  int64_t nparts;
  int64_t f;
  bool split; /* free entries are LP rows j (+) and f + j (-) */
  int64_t lpbase; /* first LP row of the orthant */
  bool write = false;
  /* data matrices of the SDP cone */
  int64_t nmat = 0, npool = 0;
  int *mat_block = nullptr, *mat_var = nullptr;
  int64_t *mat_start = nullptr, *mat_count = nullptr;
  int *pool_ind = nullptr;
  double *pool_val = nullptr;
  int64_t *vars_in_block = nullptr; /* variables 1 ... m with data, per block */
  /* LP columns */
  int64_t nlpnz = 0;
  int *lp_colstart = nullptr, *lp_rows = nullptr;
  double *lp_vals = nullptr;
  /* scratch for one semidefinite block */
  PackedEntry *tmp = nullptr;
};

void EmitMatrixEntry(Builder *bd, int64_t ind, double v) {
  if (bd->write) {
    bd->pool_ind[bd->npool] = (int)ind;
    bd->pool_val[bd->npool] = v;
  }
  bd->npool++;
}

void CloseMatrix(Builder *bd, int block, int var, int64_t first) {
  if (bd->npool == first) return;
  if (bd->write) {
    bd->mat_block[bd->nmat] = block;
    bd->mat_var[bd->nmat] = var;
    bd->mat_start[bd->nmat] = first;
    bd->mat_count[bd->nmat] = bd->npool - first;
    if (var > 0) bd->vars_in_block[block]++;
  }
  bd->nmat++;
}

void EmitLP(Builder *bd, int64_t row, double v) {
  if (bd->write) {
    bd->lp_rows[bd->nlpnz] = (int)row;
    bd->lp_vals[bd->nlpnz] = v;
  }
  bd->nlpnz++;
}

/* Variable var's (0: C) data from one sparse row. */
void EmitRow(Builder *bd, int var, const SparseRow &row) {
  int64_t k = 0;
  /* LP: the free entries twice when split, then the orthant. */
  if (bd->split) {
    int64_t kf = 0;
    while (kf < row.count && row.col[kf] < bd->f) kf++;
    for (int64_t q = 0; q < kf; q++) EmitLP(bd, row.col[q], row.val[q]);
    for (int64_t q = 0; q < kf; q++) EmitLP(bd, bd->f + row.col[q], -row.val[q]);
    k = kf;
  }
  while (k < row.count) {
    const int64_t j = row.col[k];
    const Part &p = bd->parts[PartOf(bd->parts, bd->nparts, j)];
    const int64_t end = p.start + p.size;
    int64_t last = k;
    while (last < row.count && row.col[last] < end) last++;
    if (p.kind == kOrthant) {
      for (int64_t q = k; q < last; q++) EmitLP(bd, bd->lpbase + row.col[q] - p.start, row.val[q]);
    } else if (p.kind == kSOC) {
      /* Arrow matrix: t on the diagonal, u_j at (0, j). */
      const int64_t first = bd->npool;
      const bool has_t = row.col[k] == p.start;
      const double t = has_t ? row.val[k] : 0.0;
      if (has_t && t != 0.0) {
        int64_t q = k + 1;
        for (int64_t jj = 0; jj < p.order; jj++) {
          if (jj >= 1 && q < last && row.col[q] - p.start == jj) {
            EmitMatrixEntry(bd, jj * (jj + 1) / 2, row.val[q]);
            q++;
          }
          EmitMatrixEntry(bd, jj * (jj + 1) / 2 + jj, t);
        }
      } else {
        for (int64_t q = k + (has_t ? 1 : 0); q < last; q++) {
          const int64_t jj = row.col[q] - p.start;
          EmitMatrixEntry(bd, jj * (jj + 1) / 2, row.val[q]);
        }
      }
      CloseMatrix(bd, p.block, var, first);
    } else if (p.kind == kSDP) {
      /* Both triangles fold into the packed one as their mean. */
      const int64_t s = p.order, first = bd->npool, cnt = last - k;
      if (!bd->write) {
        bd->npool += cnt; /* an upper bound: the two triangles share an entry */
        bd->nmat++;
      } else {
        for (int64_t q = 0; q < cnt; q++) {
          const int64_t loc = row.col[k + q] - p.start, ri = loc % s, cj = loc / s;
          bd->tmp[q].idx = Packed(ri, cj);
          bd->tmp[q].val = ri == cj ? row.val[k + q] : 0.5 * row.val[k + q];
        }
        std::sort(bd->tmp, bd->tmp + cnt, [](const PackedEntry &a, const PackedEntry &b) { return a.idx < b.idx; });
        for (int64_t q = 0; q < cnt;) {
          const int64_t idx = bd->tmp[q].idx;
          double sum = 0.0;
          while (q < cnt && bd->tmp[q].idx == idx) sum += bd->tmp[q++].val;
          EmitMatrixEntry(bd, idx, sum);
        }
        CloseMatrix(bd, p.block, var, first);
      }
    }
    k = last;
  }
}

}  // namespace

/* ---- public routines ---- */

extern "C" const char *ZOLTConicStatusName(int status) {
  switch (status) {
    case ZOLT_CONIC_OPTIMAL: return "optimal";
    case ZOLT_CONIC_PRIMAL_INFEASIBLE: return "primal infeasible";
    case ZOLT_CONIC_DUAL_INFEASIBLE: return "dual infeasible";
    case ZOLT_CONIC_INACCURATE: return "inaccurate";
    case ZOLT_CONIC_NOT_CONVERGED: return "not converged";
    default: return "unsolved";
  }
}

extern "C" const char *ZOLTConicStatusMessage(int status) {
  switch (status) {
    case ZOLT_CONIC_OPTIMAL: return ZOLTOutcomeMessage(ZOLT_OUTCOME_OPTIMAL);
    case ZOLT_CONIC_PRIMAL_INFEASIBLE: return ZOLTOutcomeMessage(ZOLT_OUTCOME_PRIMAL_INFEASIBLE);
    case ZOLT_CONIC_DUAL_INFEASIBLE: return ZOLTOutcomeMessage(ZOLT_OUTCOME_DUAL_INFEASIBLE);
    case ZOLT_CONIC_INACCURATE: return ZOLTOutcomeMessage(ZOLT_OUTCOME_INACCURATE);
    case ZOLT_CONIC_NOT_CONVERGED: return ZOLTOutcomeMessage(ZOLT_OUTCOME_NOT_CONVERGED);
    default: return ZOLTOutcomeMessage(ZOLT_OUTCOME_UNKNOWN);
  }
}

extern "C" int ZOLTConicCreate(ZOLTConic *conic) {
  if (!conic) ZOLT_ERROR(ZOLT_CONIC_INVALID, "Invalid output argument for the conic object\n");
  *conic = nullptr;
  ZOLTConic cc = (ZOLTConic)ZOLTHostCalloc(1, sizeof(struct ZOLTConic_C));
  if (!cc) {
    ZOLT_TRACE();
    return ZOLT_CONIC_NO_MEMORY;
  }
  new (cc) ZOLTConic_C();
  cc->key = kConicKey;
  cc->tol = 0.0;
  *conic = cc;
  return 0;
}

namespace {
void ReleaseSolve(ZOLTConic cc) {
  if (cc->zolt) ZOLTDestroy(cc->zolt);
  cc->zolt = nullptr;
  ArenaRelease(&cc->build);
  ArenaRelease(&cc->result);
  cc->x = cc->y = cc->slack = nullptr;
  cc->status = ZOLT_CONIC_UNSOLVED;
  cc->freemode = ZOLT_CONIC_FREE_NONE;
  cc->msolver = 0;
  cc->pobj = cc->dobj = 0.0;
  for (double &e : cc->err) e = 0.0;
}
}  // namespace

extern "C" int ZOLTConicDestroy(ZOLTConic *conic) {
  if (!conic || !*conic) return 0;
  ZOLTConic cc = *conic;
  CONIC_VALID(cc);
  ReleaseSolve(cc);
  ArenaRelease(&cc->cones_arena);
  ArenaRelease(&cc->data_arena);
  cc->key = 0;
  ZOLTHostFree(cc);
  *conic = nullptr;
  return 0;
}

extern "C" const char *ZOLTConicErrorMessage(ZOLTConic cc) { return Valid(cc) ? cc->message : "Invalid ZOLTConic object"; }

extern "C" int ZOLTConicSetConfigure(ZOLTConic cc, ZOLTConicConfigure configure, void *context) {
  CONIC_VALID(cc);
  cc->configure = configure;
  cc->context = context;
  return 0;
}

extern "C" int ZOLTConicSetTolerance(ZOLTConic cc, double tol) {
  CONIC_VALID(cc);
  if (!(tol > 0.0) || !std::isfinite(tol)) return Fail(cc, ZOLT_CONIC_BAD_CONES, "the tolerance must be a positive number, not %g", tol);
  cc->tol = tol;
  return 0;
}

extern "C" int ZOLTConicSetFreeHandling(ZOLTConic cc, int mode) {
  CONIC_VALID(cc);
  if (mode != 0 && mode != ZOLT_CONIC_FREE_ELIMINATED && mode != ZOLT_CONIC_FREE_SPLIT)
    return Fail(cc, ZOLT_CONIC_BAD_CONES, "unknown handling %d of the free part", mode);
  cc->freechoice = mode;
  return 0;
}

extern "C" int ZOLTConicSetCones(ZOLTConic cc, int64_t f, int64_t l, const int64_t q[], int64_t nq,
                                 const int64_t s[], int64_t ns) {
  CONIC_VALID(cc);
  cc->message[0] = '\0';
  cc->has_cones = false;
  ReleaseSolve(cc);
  ArenaRelease(&cc->cones_arena);
  if (f < 0) return Fail(cc, ZOLT_CONIC_BAD_CONES, "the number of free variables must not be negative, not %lld", (long long)f);
  if (l < 0) return Fail(cc, ZOLT_CONIC_BAD_CONES, "the number of nonnegative variables must not be negative, not %lld", (long long)l);
  if (nq < 0 || (nq > 0 && !q)) return Fail(cc, ZOLT_CONIC_BAD_CONES, "the list of second-order cone sizes is missing");
  if (ns < 0 || (ns > 0 && !s)) return Fail(cc, ZOLT_CONIC_BAD_CONES, "the list of semidefinite block orders is missing");
  const int64_t kMax = INT64_MAX / 4;
  int64_t total = 0;
  if (f > kMax || l > kMax) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "the cone has too many entries");
  total = f + l;
  for (int64_t k = 0; k < nq; k++) {
    if (q[k] < 1) return Fail(cc, ZOLT_CONIC_BAD_CONES, "second-order cone %lld has size %lld; sizes must be at least 1", (long long)k, (long long)q[k]);
    if (q[k] > kMax - total) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "the cone has too many entries");
    total += q[k];
  }
  for (int64_t k = 0; k < ns; k++) {
    if (s[k] < 1) return Fail(cc, ZOLT_CONIC_BAD_CONES, "semidefinite block %lld has order %lld; orders must be at least 1", (long long)k, (long long)s[k]);
    if (s[k] > 3037000499LL || s[k] * s[k] > kMax - total) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "the cone has too many entries");
    total += s[k] * s[k];
  }
  /* The solver numbers LP rows, blocks and packed entries with int. */
  if (2 * f + l > INT_MAX) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "too many free and nonnegative variables (%lld) for the solver", (long long)(f + l));
  if (nq + ns > INT_MAX) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "too many cones (%lld) for the solver", (long long)(nq + ns));
  for (int64_t k = 0; k < nq; k++)
    if (q[k] > 65535) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "second-order cone %lld of size %lld is too large for the solver (at most 65535)", (long long)k, (long long)q[k]);
  for (int64_t k = 0; k < ns; k++)
    if (s[k] > 65535) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "semidefinite block %lld of order %lld is too large for the solver (at most 65535)", (long long)k, (long long)s[k]);
  CONIC_ALLOC(&cc->cones_arena, cc->q, nq);
  CONIC_ALLOC(&cc->cones_arena, cc->s, ns);
  for (int64_t k = 0; k < nq; k++) cc->q[k] = q[k];
  for (int64_t k = 0; k < ns; k++) cc->s[k] = s[k];
  cc->f = f;
  cc->l = l;
  cc->nq = nq;
  cc->ns = ns;
  cc->total = total;
  cc->has_cones = true;
  return 0;
}

namespace {
template <typename I>
int SetData(ZOLTConic cc, int64_t m, int64_t n, const I colstart[], const I rows[], const double values[],
            const double b[], const double c[]) {
  CONIC_VALID(cc);
  cc->message[0] = '\0';
  cc->has_data = false;
  ReleaseSolve(cc);
  ArenaRelease(&cc->data_arena);
  if (m < 0 || n < 0) return Fail(cc, ZOLT_CONIC_BAD_MATRIX, "A must have nonnegative sizes, not %lld x %lld", (long long)m, (long long)n);
  if (m > INT_MAX - 2) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "A has %lld rows; the solver takes at most %d", (long long)m, INT_MAX - 2);
  if (!colstart || (m > 0 && !b) || (n > 0 && !c)) return Fail(cc, ZOLT_CONIC_BAD_MATRIX, "an array of the data is missing");
  if ((int64_t)colstart[0] != 0) return Fail(cc, ZOLT_CONIC_BAD_MATRIX, "the column starts of A must begin at 0, not %lld", (long long)colstart[0]);
  for (int64_t j = 0; j < n; j++)
    if ((int64_t)colstart[j + 1] < (int64_t)colstart[j])
      return Fail(cc, ZOLT_CONIC_BAD_MATRIX, "the column starts of A decrease at column %lld", (long long)j);
  const int64_t nnz = (int64_t)colstart[n];
  if (nnz > 0 && (!rows || !values)) return Fail(cc, ZOLT_CONIC_BAD_MATRIX, "the entries of A are missing");
  for (int64_t k = 0; k < nnz; k++) {
    if ((int64_t)rows[k] < 0 || (int64_t)rows[k] >= m)
      return Fail(cc, ZOLT_CONIC_BAD_MATRIX, "A has a row index %lld outside 0 ... %lld", (long long)rows[k], (long long)m - 1);
    if (!std::isfinite(values[k])) {
      int64_t j = std::upper_bound(colstart, colstart + n + 1, (I)k) - colstart - 1;
      return Fail(cc, ZOLT_CONIC_NOT_FINITE, "A has a value that is not finite (%g) at row %lld, column %lld", values[k], (long long)rows[k], (long long)j);
    }
  }
  for (int64_t i = 0; i < m; i++)
    if (!std::isfinite(b[i])) return Fail(cc, ZOLT_CONIC_NOT_FINITE, "b has a value that is not finite (%g) at %lld", b[i], (long long)i);
  for (int64_t j = 0; j < n; j++)
    if (!std::isfinite(c[j])) return Fail(cc, ZOLT_CONIC_NOT_FINITE, "c has a value that is not finite (%g) at %lld", c[j], (long long)j);
  CONIC_ALLOC(&cc->data_arena, cc->colstart, n + 1);
  CONIC_ALLOC(&cc->data_arena, cc->rows, nnz);
  CONIC_ALLOC(&cc->data_arena, cc->values, nnz);
  CONIC_ALLOC(&cc->data_arena, cc->b, m);
  CONIC_ALLOC(&cc->data_arena, cc->c, n);
  for (int64_t j = 0; j <= n; j++) cc->colstart[j] = (int64_t)colstart[j];
  for (int64_t k = 0; k < nnz; k++) {
    cc->rows[k] = (int64_t)rows[k];
    cc->values[k] = values[k];
  }
  for (int64_t i = 0; i < m; i++) cc->b[i] = b[i];
  for (int64_t j = 0; j < n; j++) cc->c[j] = c[j];
  cc->m = m;
  cc->n = n;
  cc->nnz = nnz;
  cc->has_data = true;
  return 0;
}
}  // namespace

extern "C" int ZOLTConicSetData(ZOLTConic cc, int64_t m, int64_t n, const int64_t colstart[], const int64_t rows[],
                                const double values[], const double b[], const double c[]) {
  return SetData(cc, m, n, colstart, rows, values, b, c);
}
extern "C" int ZOLTConicSetData32(ZOLTConic cc, int64_t m, int64_t n, const int32_t colstart[], const int32_t rows[],
                                  const double values[], const double b[], const double c[]) {
  return SetData(cc, m, n, colstart, rows, values, b, c);
}

namespace {

/* The solver's problem built from the data, and what maps its solution back. */
struct Problem {
  Part *parts = nullptr;
  int64_t nparts = 0;
  bool eliminate = false, split = false;
  Elimination el;
  Rows rows;           /* A by rows */
  Rows red;            /* the solver's rows: A combined by the elimination, free entries dropped */
  int64_t msolver = 0; /* the solver's variables */
  double *bred = nullptr, *cred = nullptr, *yp = nullptr;
  int nblocks = 0;
  int64_t nlp = 0;
  Builder bd;
  double **X = nullptr; /* packed X of every block */
  double *lpx = nullptr;
};

int MakeParts(ZOLTConic cc, Problem *pb) {
  CONIC_ALLOC(&cc->build, pb->parts, 2 + cc->nq + cc->ns);
  int64_t at = 0, np = 0;
  auto add = [&](PartKind kind, int64_t size, int64_t order, int block) {
    if (size > 0) pb->parts[np++] = Part{kind, at, size, order, block};
    at += size;
  };
  add(kFree, cc->f, 0, -1);
  add(kOrthant, cc->l, 0, -1);
  for (int64_t k = 0; k < cc->nq; k++) add(kSOC, cc->q[k], cc->q[k], (int)k);
  for (int64_t k = 0; k < cc->ns; k++) add(kSDP, cc->s[k] * cc->s[k], cc->s[k], (int)(cc->nq + k));
  pb->nparts = np;
  pb->nblocks = (int)(cc->nq + cc->ns);
  return 0;
}

/* The solver's data after the free part: b and c reduced, the rows of A
 * combined as y = y_p + N w prescribes. */
int Reduce(ZOLTConic cc, Problem *pb) {
  const int64_t m = cc->m, n = cc->n, f = cc->f;
  CONIC_ALLOC(&cc->build, pb->yp, m);
  if (!pb->eliminate) {
    pb->red = pb->rows;
    pb->msolver = m;
    pb->bred = cc->b;
    pb->cred = cc->c;
    return 0;
  }
  const Elimination &e = pb->el;
  const int64_t ms = m - e.r;
  pb->msolver = ms;
  CONIC_ALLOC(&cc->build, pb->bred, ms);
  CONIC_ALLOC(&cc->build, pb->cred, n);
  for (int64_t t = 0; t < ms; t++) {
    const int64_t i = e.keep[t];
    double v = cc->b[i];
    for (int64_t j = 0; j < e.r; j++) v -= e.F[j * m + i] * cc->b[e.pc[j]];
    pb->bred[t] = v;
  }
  for (int64_t j = 0; j < e.r; j++) pb->yp[e.pc[j]] = e.rhs[j];
  for (int64_t j = 0; j < n; j++) pb->cred[j] = cc->c[j];
  for (int64_t j = 0; j < e.r; j++) {
    const int64_t i = e.pc[j];
    for (int64_t k = pb->rows.start[i]; k < pb->rows.start[i + 1]; k++)
      pb->cred[pb->rows.col[k]] -= e.rhs[j] * pb->rows.val[k];
  }
  /* Row t of the solver: A_keep[t] - sum_j F[j][keep[t]] A_pc[j], by a
   * scatter into a dense row; counted first, then written. */
  int64_t *mark, *touched;
  double *acc;
  CONIC_ALLOC(&cc->build, mark, n);
  CONIC_ALLOC(&cc->build, touched, n);
  CONIC_ALLOC(&cc->build, acc, n);
  for (int64_t j = 0; j < n; j++) mark[j] = -1;
  CONIC_ALLOC(&cc->build, pb->red.start, ms + 1);
  for (int pass = 0; pass < 2; pass++) {
    int64_t out = 0;
    for (int64_t t = 0; t < ms; t++) {
      const int64_t i = e.keep[t];
      int64_t nt = 0;
      auto scatter = [&](int64_t row, double coef) {
        for (int64_t k = pb->rows.start[row]; k < pb->rows.start[row + 1]; k++) {
          const int64_t col = pb->rows.col[k];
          if (col < f) continue;
          if (mark[col] != t) {
            mark[col] = t;
            acc[col] = 0.0;
            touched[nt++] = col;
          }
          acc[col] += coef * pb->rows.val[k];
        }
      };
      scatter(i, 1.0);
      for (int64_t j = 0; j < e.r; j++) {
        const double coef = -e.F[j * m + i];
        if (coef != 0.0) scatter(e.pc[j], coef);
      }
      if (pass == 1) {
        std::sort(touched, touched + nt);
        pb->red.start[t] = out;
        for (int64_t q = 0; q < nt; q++) {
          pb->red.col[out + q] = touched[q];
          pb->red.val[out + q] = acc[touched[q]];
        }
      }
      out += nt;
    }
    for (int64_t j = 0; j < n; j++) mark[j] = -1;
    if (pass == 0) {
      CONIC_ALLOC(&cc->build, pb->red.col, out);
      CONIC_ALLOC(&cc->build, pb->red.val, out);
    } else {
      pb->red.start[ms] = out;
    }
  }
  return 0;
}

int Note(ZOLTConic cc, int info, const char *what) {
  return Fail(cc, ZOLT_CONIC_SOLVER_FAILED, "%s failed (code %d)", what, info);
}

/* The solver, its SDP cone, its LP cone and their data. */
int BuildSolver(ZOLTConic cc, Problem *pb) {
  const int64_t n = cc->n, f = cc->f, ms = pb->msolver;
  Builder &bd = pb->bd;
  bd.parts = pb->parts;
  bd.nparts = pb->nparts;
  bd.f = f;
  bd.split = pb->split;
  bd.lpbase = pb->split ? 2 * f : 0;
  pb->nlp = bd.lpbase + cc->l;

  /* C as a sparse row (its free part is consumed by the elimination). */
  int64_t *ccol;
  double *cval;
  CONIC_ALLOC(&cc->build, ccol, n);
  CONIC_ALLOC(&cc->build, cval, n);
  int64_t cn = 0;
  for (int64_t j = pb->eliminate ? f : 0; j < n; j++)
    if (pb->cred[j] != 0.0) {
      ccol[cn] = j;
      cval[cn++] = pb->cred[j];
    }
  const SparseRow crow{ccol, cval, cn};
  int64_t longest = cn;
  for (int64_t t = 0; t < ms; t++) longest = std::max(longest, pb->red.start[t + 1] - pb->red.start[t]);

  for (int pass = 0; pass < 2; pass++) {
    bd.write = pass == 1;
    bd.nmat = bd.npool = bd.nlpnz = 0;
    for (int64_t t = 0; t < ms; t++) {
      if (bd.write) bd.lp_colstart[t] = (int)bd.nlpnz;
      const int64_t s0 = pb->red.start[t];
      EmitRow(&bd, (int)(t + 1), SparseRow{pb->red.col + s0, pb->red.val + s0, pb->red.start[t + 1] - s0});
    }
    if (bd.write) bd.lp_colstart[ms] = (int)bd.nlpnz;
    EmitRow(&bd, 0, crow);
    if (bd.write) {
      bd.lp_colstart[ms + 1] = (int)bd.nlpnz;
    } else {
      if (bd.nlpnz > INT_MAX) return Fail(cc, ZOLT_CONIC_TOO_LARGE, "the LP part has too many nonzeros (%lld) for the solver", (long long)bd.nlpnz);
      CONIC_ALLOC(&cc->build, bd.mat_block, bd.nmat);
      CONIC_ALLOC(&cc->build, bd.mat_var, bd.nmat);
      CONIC_ALLOC(&cc->build, bd.mat_start, bd.nmat);
      CONIC_ALLOC(&cc->build, bd.mat_count, bd.nmat);
      CONIC_ALLOC(&cc->build, bd.pool_ind, bd.npool);
      CONIC_ALLOC(&cc->build, bd.pool_val, bd.npool);
      CONIC_ALLOC(&cc->build, bd.vars_in_block, pb->nblocks);
      CONIC_ALLOC(&cc->build, bd.lp_colstart, ms + 2);
      CONIC_ALLOC(&cc->build, bd.lp_rows, bd.nlpnz);
      CONIC_ALLOC(&cc->build, bd.lp_vals, bd.nlpnz);
      CONIC_ALLOC(&cc->build, bd.tmp, longest);
    }
  }

  int info = ZOLTCreate((int)ms, &cc->zolt);
  if (info) return Note(cc, info, "creating the solver");
  ZOLT zolt = cc->zolt;
  SDPCone sdpcone = nullptr;
  if ((info = ZOLTCreateSDPCone(zolt, pb->nblocks, &sdpcone))) return Note(cc, info, "creating the SDP cone");
  for (int64_t t = 0; t < ms; t++)
    if ((info = ZOLTSetDualObjective(zolt, (int)(t + 1), pb->bred[t]))) return Note(cc, info, "setting the objective");
  CONIC_ALLOC(&cc->build, pb->X, pb->nblocks);
  for (int64_t p = 0; p < pb->nparts; p++) {
    const Part &pt = pb->parts[p];
    if (pt.kind != kSOC && pt.kind != kSDP) continue;
    const int g = pt.block;
    const int order = (int)pt.order, nn = (int)(pt.order * (pt.order + 1) / 2);
    CONIC_ALLOC(&cc->build, pb->X[g], nn);
    if ((info = SDPConeSetBlockSize(sdpcone, g, order)) || (info = SDPConeUsePackedFormat(sdpcone, g)) ||
        (info = SDPConeSetXArray(sdpcone, g, order, pb->X[g], nn)) ||
        (info = SDPConeSetSparsity(sdpcone, g, (int)bd.vars_in_block[g])))
      return Note(cc, info, "setting up a block of the SDP cone");
  }
  int64_t *order;
  CONIC_ALLOC(&cc->build, order, pb->nblocks);
  for (int64_t p = 0; p < pb->nparts; p++)
    if (pb->parts[p].kind == kSOC || pb->parts[p].kind == kSDP) order[pb->parts[p].block] = pb->parts[p].order;
  for (int64_t k = 0; k < bd.nmat; k++) {
    const int blk = bd.mat_block[k], var = bd.mat_var[k];
    const int64_t s = order[blk];
    const int64_t nn = s * (s + 1) / 2, cnt = bd.mat_count[k];
    int *ind = bd.pool_ind + bd.mat_start[k];
    double *val = bd.pool_val + bd.mat_start[k];
    if (cnt == nn) {
      bool equal = true;
      for (int64_t q = 1; q < cnt && equal; q++) equal = val[q] == val[0];
      if (s > 1 && equal)
        info = SDPConeSetConstantMat(sdpcone, blk, var, (int)s, val[0]);
      else
        info = SDPConeSetADenseVecMat(sdpcone, blk, var, (int)s, 1.0, val, (int)cnt);
    } else {
      info = SDPConeSetASparseVecMat(sdpcone, blk, var, (int)s, 1.0, 0, ind, val, (int)cnt);
    }
    if (info) return Note(cc, info, "setting a data matrix of the SDP cone");
  }
  LPCone lpcone = nullptr;
  if (pb->nlp > 0) {
    CONIC_ALLOC(&cc->build, pb->lpx, pb->nlp);
    if ((info = ZOLTCreateLPCone(zolt, &lpcone)) ||
        (info = LPConeSetData2(lpcone, (int)pb->nlp, bd.lp_colstart, bd.lp_rows, bd.lp_vals)) ||
        (info = LPConeSetXArray(lpcone, pb->lpx, (int)pb->nlp)))
      return Note(cc, info, "setting up the LP cone");
  }
  /* Without C the objective is unbounded unless y is bounded. */
  double dnorm[3] = {0, 0, 0};
  if ((info = ZOLTGetDataNorms(zolt, dnorm)))
    return Fail(cc, ZOLT_CONIC_SOLVER_FAILED, "the data are too large: a norm of A, b or c overflows (code %d)", info);
  if (dnorm[0] == 0.0 && (info = ZOLTSetYBounds(zolt, -1.0, 1.0))) return Note(cc, info, "setting the bounds on y");
  if (cc->configure && (info = cc->configure(cc->context, zolt, sdpcone, lpcone)))
    return Fail(cc, info, "the caller's configuration of the solver failed (code %d)", info);
  return 0;
}

/* A_f as a dense column-major m x f matrix. */
int DenseFree(ZOLTConic cc, double **out) {
  CONIC_ALLOC(&cc->result, *out, cc->m * cc->f);
  for (int64_t j = 0; j < cc->f; j++)
    for (int64_t k = cc->colstart[j]; k < cc->colstart[j + 1]; k++) (*out)[j * cc->m + cc->rows[k]] += cc->values[k];
  return 0;
}

/* x_f from the rest of x: least squares of A_f x_f = target - A_rest x_rest. */
int RecoverFree(ZOLTConic cc, double *x, bool homogeneous) {
  if (cc->f == 0) return 0;
  for (int64_t j = 0; j < cc->f; j++) x[j] = 0.0;
  double *ax, *Af;
  CONIC_ALLOC(&cc->result, ax, cc->m);
  MultiplyA(cc, x, ax);
  for (int64_t i = 0; i < cc->m; i++) ax[i] = (homogeneous ? 0.0 : cc->b[i]) - ax[i];
  int info = DenseFree(cc, &Af);
  if (info) return info;
  return LeastSquares(cc, Af, cc->m, cc->f, ax, x);
}

/* x from the solver's X: the LP part, the arrows and the blocks. */
void RecoverX(ZOLTConic cc, const Problem &pb, double *x) {
  const int64_t f = cc->f;
  for (int64_t p = 0; p < pb.nparts; p++) {
    const Part &pt = pb.parts[p];
    double *xp = x + pt.start;
    if (pt.kind == kFree && pb.split) {
      for (int64_t j = 0; j < f; j++) xp[j] = pb.lpx[j] - pb.lpx[f + j];
    } else if (pt.kind == kOrthant) {
      for (int64_t k = 0; k < pt.size; k++) xp[k] = pb.lpx[pb.bd.lpbase + k];
    } else if (pt.kind == kSOC) {
      /* The adjoint of the arrow map: t = trace X, u_j = 2 X_0j. */
      const double *X = pb.X[pt.block];
      double tr = 0.0;
      for (int64_t j = 0; j < pt.order; j++) tr += X[j * (j + 1) / 2 + j];
      xp[0] = tr;
      for (int64_t j = 1; j < pt.order; j++) xp[j] = 2.0 * X[j * (j + 1) / 2];
    } else if (pt.kind == kSDP) {
      const double *X = pb.X[pt.block];
      const int64_t s = pt.order;
      for (int64_t cj = 0; cj < s; cj++)
        for (int64_t ri = 0; ri < s; ri++) xp[ri + s * cj] = X[Packed(ri, cj)];
    }
  }
}

/* The solver compares its gap measures with this multiple of the gap
 * tolerance (its certification of a result does the same): the gap of the
 * iteration is an estimate, the measured one comes from the X built. */
constexpr double kGapFactor = 10.0;

/* The tolerances the status is decided with: the caller's own when set
 * with ZOLTConicSetTolerance, else those of the solver as configured (the
 * library's defaults when no solver was needed): infptol for the primal
 * measures, inftol for the dual ones, 10 gaptol for the gaps. */
int TolerancesInForce(ZOLTConic cc) {
  if (cc->tol > 0.0) {
    cc->ptol = cc->rtol = cc->gtol = cc->tol;
    return 0;
  }
  ZOLT zolt = cc->zolt, scratch = nullptr;
  int info = 0;
  if (!zolt) {
    if ((info = ZOLTCreate(0, &scratch))) return Note(cc, info, "reading the default tolerances");
    zolt = scratch;
  }
  double gaptol = 0.0;
  if (!info) info = ZOLTGetPTolerance(zolt, &cc->ptol);
  if (!info) info = ZOLTGetRTolerance(zolt, &cc->rtol);
  if (!info) info = ZOLTGetGapTolerance(zolt, &gaptol);
  cc->gtol = kGapFactor * gaptol;
  if (scratch) ZOLTDestroy(scratch);
  if (info) return Note(cc, info, "reading the solver's tolerances");
  return 0;
}

/* The measures of (x, y), the certificates, and the status.  yray is the
 * part of y along which a primal infeasibility certificate is looked for:
 * y less the particular solution of the free part's equations, whose
 * direction keeps A_f'y = 0 exactly. */
int Judge(ZOLTConic cc, const Problem &pb, bool converged, const double *yray) {
  const int64_t m = cc->m, n = cc->n, f = cc->f;
  EigWork ew;
  int info = MakeEigWork(cc, &cc->result, pb.parts, pb.nparts, &ew);
  if (info) return info;
  double *ax, *aty;
  CONIC_ALLOC(&cc->result, ax, m);
  CONIC_ALLOC(&cc->result, aty, n);
  MultiplyAT(cc, cc->y, aty);
  for (int64_t j = 0; j < n; j++) cc->slack[j] = cc->c[j] - aty[j];
  MultiplyA(cc, cc->x, ax);
  double rp = 0.0;
  for (int64_t i = 0; i < m; i++) rp += (ax[i] - cc->b[i]) * (ax[i] - cc->b[i]);
  const double normb = Norm2(cc->b, m), normc = Norm2(cc->c, n);
  cc->pobj = Dot(cc->c, cc->x, n);
  cc->dobj = Dot(cc->b, cc->y, m);
  const double g = 1.0 + std::fabs(cc->pobj) + std::fabs(cc->dobj);
  cc->err[0] = std::sqrt(rp) / (1.0 + normb);
  cc->err[1] = ConeViolation(pb.parts, pb.nparts, cc->x, &ew) / (1.0 + normb);
  cc->err[2] = Norm2(cc->slack, f) / (1.0 + normc);
  cc->err[3] = ConeViolation(pb.parts, pb.nparts, cc->slack, &ew) / (1.0 + normc);
  cc->err[4] = (cc->pobj - cc->dobj) / g;
  cc->err[5] = Dot(cc->x, cc->slack, n) / g;
  if ((info = TolerancesInForce(cc))) return info;
  const bool xfeasible = cc->err[0] <= cc->ptol && cc->err[1] <= cc->ptol;
  const bool yfeasible = cc->err[2] <= cc->rtol && cc->err[3] <= cc->rtol;
  if (xfeasible && yfeasible && std::fabs(cc->err[4]) <= cc->gtol && std::fabs(cc->err[5]) <= cc->gtol) {
    cc->status = ZOLT_CONIC_OPTIMAL;
    return 0;
  }
  /* Primal infeasibility: y / b'y with -A'y in K*, the free part of A'y zero. */
  const double byray = Dot(cc->b, yray, m);
  if (!xfeasible && byray > 0.0) {
    double *v;
    CONIC_ALLOC(&cc->result, v, n);
    MultiplyAT(cc, yray, v);
    for (int64_t j = 0; j < n; j++) v[j] = -v[j] / byray;
    const double resid = std::max(NormInf(v, f), ConeViolation(pb.parts, pb.nparts, v, &ew));
    if (resid <= cc->rtol * std::max(1.0, normc)) {
      cc->status = ZOLT_CONIC_PRIMAL_INFEASIBLE;
      return 0;
    }
  }
  /* Dual infeasibility: x / (-c'x) in K with A x zero. */
  if (!yfeasible && cc->pobj < 0.0) {
    double *v;
    CONIC_ALLOC(&cc->result, v, n);
    for (int64_t j = 0; j < n; j++) v[j] = -cc->x[j] / cc->pobj;
    for (int64_t i = 0; i < m; i++) ax[i] /= -cc->pobj;
    const double resid = std::max(Norm2(ax, m), ConeViolation(pb.parts, pb.nparts, v, &ew));
    if (resid <= cc->ptol * std::max(1.0, normb)) {
      cc->status = ZOLT_CONIC_DUAL_INFEASIBLE;
      return 0;
    }
  }
  cc->status = converged ? ZOLT_CONIC_INACCURATE : ZOLT_CONIC_NOT_CONVERGED;
  return 0;
}

/* The free part fixes y, or its equations are inconsistent: no solver. */
int SolveWithoutSolver(ZOLTConic cc, Problem *pb) {
  const int64_t m = cc->m, n = cc->n, f = cc->f;
  for (int64_t i = 0; i < m; i++) cc->y[i] = pb->yp[i];
  for (int64_t j = 0; j < n; j++) cc->x[j] = 0.0;
  if (!pb->el.consistent) {
    /* A direction d in the null space of A_f with c_f'd < 0: minus the
     * residual of the least-squares solution of A_f'y = c_f. */
    double *Af, *AfT, *yls;
    int info = DenseFree(cc, &Af);
    if (info) return info;
    CONIC_ALLOC(&cc->result, AfT, f * m);
    CONIC_ALLOC(&cc->result, yls, m);
    for (int64_t j = 0; j < f; j++)
      for (int64_t i = 0; i < m; i++) AfT[i * f + j] = Af[j * m + i];
    if ((info = LeastSquares(cc, AfT, f, m, cc->c, yls))) return info;
    for (int64_t j = 0; j < f; j++) {
      double v = cc->c[j];
      for (int64_t i = 0; i < m; i++) v -= Af[j * m + i] * yls[i];
      cc->x[j] = -v;
    }
    for (int64_t i = 0; i < m; i++) cc->y[i] = yls[i];
    return Judge(cc, *pb, true, cc->y);
  }
  /* y = y_p: x_rest = 0 when c - A'y_p lies in K*, else a direction along
   * which the objective falls. */
  EigWork ew;
  int info = MakeEigWork(cc, &cc->result, pb->parts, pb->nparts, &ew);
  if (info) return info;
  if ((info = TolerancesInForce(cc))) return info;
  const double normc = Norm2(cc->c, n);
  double worst = -cc->rtol * (1.0 + normc);
  int64_t at = -1;
  for (int64_t p = 0; p < pb->nparts; p++) {
    if (pb->parts[p].kind == kFree) continue;
    const double v = PartMin(pb->parts[p], pb->cred, &ew, nullptr);
    if (v < worst) {
      worst = v;
      at = p;
    }
  }
  if (at >= 0) PartMin(pb->parts[at], pb->cred, &ew, cc->x);
  if ((info = RecoverFree(cc, cc->x, at >= 0))) return info;
  return Judge(cc, *pb, true, cc->y);
}

/* Whether the solver's problem fits the machine's memory, checked as the
 * other front ends check theirs: each second-order cone of q entries is a
 * block of order q, so a few numbers of data can ask for q^2 of memory. */
int CheckMemory(ZOLTConic cc, bool split) {
  int *orders;
  CONIC_ALLOC(&cc->build, orders, cc->nq + cc->ns);
  for (int64_t k = 0; k < cc->nq; k++) orders[k] = (int)cc->q[k];
  for (int64_t k = 0; k < cc->ns; k++) orders[cc->nq + k] = (int)cc->s[k];
  const double nlp = (double)cc->l + (split ? 2.0 * (double)cc->f : 0.0);
  char msg[160];
  if (ZOLTCheckMemory((double)cc->m, orders, (int)(cc->nq + cc->ns), nlp, msg, sizeof msg))
    return Fail(cc, ZOLT_CONIC_NO_MEMORY, "%s", msg);
  return 0;
}

}  // namespace

extern "C" int ZOLTConicSolve(ZOLTConic cc) {
  CONIC_VALID(cc);
  cc->message[0] = '\0';
  ReleaseSolve(cc);
  if (!cc->has_cones) return Fail(cc, ZOLT_CONIC_NO_DATA, "the cones were not given");
  if (!cc->has_data) return Fail(cc, ZOLT_CONIC_NO_DATA, "the data were not given");
  if (cc->total != cc->n)
    return Fail(cc, ZOLT_CONIC_BAD_CONES,
                "the cones hold %lld entries (f + l + sum of q + sum of s^2) but A has %lld columns",
                (long long)cc->total, (long long)cc->n);
  const int64_t m = cc->m, n = cc->n, f = cc->f;
  Problem pb;
  int info;
  if ((info = MakeParts(cc, &pb)) || (info = BuildRows(cc, &pb.rows)) ||
      (info = CheckSymmetry(cc, pb.parts, pb.nparts, pb.rows)))
    return info;
  if (f > 0) {
    const double entries = (double)f * (double)m, work = entries * (double)std::min(f, m);
    const double input = (double)cc->nnz + (double)m + (double)n;
    const double allowed = std::min(kMaxEliminationEntries,
                                    std::max(kEliminationEntriesSmall, kEliminationEntriesPerInput * input));
    if (cc->freechoice == ZOLT_CONIC_FREE_SPLIT)
      pb.eliminate = false;
    else if (cc->freechoice == ZOLT_CONIC_FREE_ELIMINATED)
      pb.eliminate = entries <= kMaxEliminationEntries;
    else
      pb.eliminate = entries <= allowed && work <= kMaxEliminationWork;
    pb.split = !pb.eliminate;
    cc->freemode = pb.eliminate ? ZOLT_CONIC_FREE_ELIMINATED : ZOLT_CONIC_FREE_SPLIT;
  }
  if ((info = CheckMemory(cc, pb.split))) return info;
  if (pb.eliminate && (info = Eliminate(cc, &pb.el))) return info;
  if ((info = Reduce(cc, &pb))) return info;
  cc->msolver = pb.msolver;
  CONIC_ALLOC(&cc->result, cc->x, n);
  CONIC_ALLOC(&cc->result, cc->y, m);
  CONIC_ALLOC(&cc->result, cc->slack, n);
  if (pb.msolver == 0 || !pb.el.consistent) {
    cc->msolver = 0;
    return SolveWithoutSolver(cc, &pb);
  }

  if ((info = BuildSolver(cc, &pb))) return info;
  ZOLT zolt = cc->zolt;
  if (ZOLTSetUp(zolt)) return Fail(cc, ZOLT_CONIC_SOLVER_FAILED, "the solver's set-up failed (out of memory?)");
  ZOLTSolve(zolt); /* a failure shows in the stop reason and the measures */
  int reason = 0;
  ZOLTStopReason(zolt, &reason);
  if (reason != ZOLT_INFEASIBLE_START) ZOLTComputeX(zolt);
  double *w;
  CONIC_ALLOC(&cc->result, w, pb.msolver);
  if ((info = ZOLTGetY(zolt, w, (int)pb.msolver))) return Note(cc, info, "reading y from the solver");
  if (!pb.eliminate) {
    for (int64_t i = 0; i < m; i++) cc->y[i] = w[i];
  } else {
    const Elimination &e = pb.el;
    for (int64_t t = 0; t < pb.msolver; t++) cc->y[e.keep[t]] = w[t];
    for (int64_t j = 0; j < e.r; j++) {
      double v = e.rhs[j];
      for (int64_t t = 0; t < pb.msolver; t++) v -= e.F[j * m + e.keep[t]] * w[t];
      cc->y[e.pc[j]] = v;
    }
  }
  RecoverX(cc, pb, cc->x);
  if (pb.eliminate && (info = RecoverFree(cc, cc->x, false))) return info;
  double *yray;
  CONIC_ALLOC(&cc->result, yray, m);
  for (int64_t i = 0; i < m; i++) yray[i] = cc->y[i] - pb.yp[i];
  return Judge(cc, pb, reason == ZOLT_CONVERGED || reason == ZOLT_DUAL_BOUND_REACHED, yray);
}

#define CONIC_SOLVED(cc)                                                                       \
  do {                                                                                         \
    CONIC_VALID(cc);                                                                           \
    if ((cc)->status == ZOLT_CONIC_UNSOLVED) return Fail(cc, ZOLT_CONIC_NO_DATA, "no solution: the problem was not solved"); \
  } while (0)

extern "C" int ZOLTConicGetStatus(ZOLTConic cc, int *status) {
  CONIC_VALID(cc);
  *status = cc->status;
  return 0;
}

namespace {
int CopyOut(ZOLTConic cc, const double *from, int64_t have, double *to, int64_t want, const char *what) {
  if (want != have) return Fail(cc, ZOLT_CONIC_BAD_MATRIX, "%s has %lld values, not %lld", what, (long long)have, (long long)want);
  for (int64_t i = 0; i < have; i++) to[i] = from[i];
  return 0;
}
}  // namespace

extern "C" int ZOLTConicGetX(ZOLTConic cc, double x[], int64_t n) {
  CONIC_SOLVED(cc);
  return CopyOut(cc, cc->x, cc->n, x, n, "x");
}
extern "C" int ZOLTConicGetY(ZOLTConic cc, double y[], int64_t m) {
  CONIC_SOLVED(cc);
  return CopyOut(cc, cc->y, cc->m, y, m, "y");
}
extern "C" int ZOLTConicGetSlack(ZOLTConic cc, double s[], int64_t n) {
  CONIC_SOLVED(cc);
  return CopyOut(cc, cc->slack, cc->n, s, n, "the slack");
}
extern "C" int ZOLTConicGetObjectives(ZOLTConic cc, double *pobj, double *dobj) {
  CONIC_SOLVED(cc);
  if (pobj) *pobj = cc->pobj;
  if (dobj) *dobj = cc->dobj;
  return 0;
}
extern "C" int ZOLTConicGetErrors(ZOLTConic cc, double err[6]) {
  CONIC_SOLVED(cc);
  for (int k = 0; k < 6; k++) err[k] = cc->err[k];
  return 0;
}
extern "C" int ZOLTConicGetTolerances(ZOLTConic cc, double tol[3]) {
  CONIC_SOLVED(cc);
  tol[0] = cc->ptol;
  tol[1] = cc->rtol;
  tol[2] = cc->gtol;
  return 0;
}

extern "C" int ZOLTConicGetReduction(ZOLTConic cc, int *freemode, int64_t *msolver) {
  CONIC_VALID(cc);
  if (freemode) *freemode = cc->freemode;
  if (msolver) *msolver = cc->msolver;
  return 0;
}
extern "C" int ZOLTConicGetSolver(ZOLTConic cc, ZOLT *zolt) {
  CONIC_VALID(cc);
  *zolt = cc->zolt;
  return 0;
}
