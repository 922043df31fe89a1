/* Numeric phase of the sparse Cholesky package: value assembly, the
 * supernodal factorisation P A P' = L D L' and its solves.
 *
 * Values: diag holds the diagonal of P A P' (the pivots d after the
 * factorisation) and column j of values the entries below it, in the order of
 * the column's row list; the factorisation overwrites column j with
 * X[:, j] = L[:, j] d_j.  All arithmetic is the update of a later column t by
 * a factored column c with t in c's list:
 *   a = X[t,c] / d_c;  d_t -= a X[t,c];  X[r,t] -= a X[r,c] for rows r > t of c.
 * Columns of a supernode share their rows below it, so the kernels apply many
 * source columns to one target in a single pass. */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "sparsechol.h"
#include "zoltblas.h"

namespace {

constexpr double kPivotTolerance = 1e-13;
constexpr double kMultiplyDropTolerance = 1e-15;
/* The dense updates of the last supernode go to the threads when it has at
 * least kParallelLast columns and a block of sources brings at least
 * kParallelUpdate / 2 products (rows^2 x sources / 2). */
constexpr int kParallelLast = 128;
constexpr long kParallelUpdate = 131072;

inline double *Col(CholFactor *cf, int j) { return cf->values + cf->colval[j]; }
inline const int *Rows(const CholFactor *cf, int j) { return cf->usub + cf->colsub[j]; }
inline long ValueCount(const CholFactor *cf) {
  return cf->n > 0 ? (long)cf->colval[cf->n - 1] + cf->collen[cf->n - 1] : 0;
}

/* target[i] -= sum_c a[c] src_c[i], i < len, with src_c = values + off[c]. */
void UpdateContiguous(double *target, int len, const double *values, const int off[], const double a[], int nsrc) {
  int c = 0;
  for (; c + 4 <= nsrc; c += 4) {
    const double *s0 = values + off[c], *s1 = values + off[c + 1], *s2 = values + off[c + 2],
                 *s3 = values + off[c + 3];
    double a0 = a[c], a1 = a[c + 1], a2 = a[c + 2], a3 = a[c + 3];
    for (int i = 0; i < len; i++) target[i] -= a0 * s0[i] + a1 * s1[i] + a2 * s2[i] + a3 * s3[i];
  }
  for (; c + 2 <= nsrc; c += 2) {
    const double *s0 = values + off[c], *s1 = values + off[c + 1];
    double a0 = a[c], a1 = a[c + 1];
    for (int i = 0; i < len; i++) target[i] -= a0 * s0[i] + a1 * s1[i];
  }
  for (; c < nsrc; c++) {
    const double *s0 = values + off[c];
    double a0 = a[c];
    for (int i = 0; i < len; i++) target[i] -= a0 * s0[i];
  }
}

/* target[pos[i]] -= sum_c a[c] src_c[i], i < len. */
void UpdateScattered(double *target, const int pos[], int len, const double *values, const int off[],
                     const double a[], int nsrc) {
  int c = 0;
  for (; c + 8 <= nsrc; c += 8) {
    const double *s0 = values + off[c], *s1 = values + off[c + 1], *s2 = values + off[c + 2],
                 *s3 = values + off[c + 3], *s4 = values + off[c + 4], *s5 = values + off[c + 5],
                 *s6 = values + off[c + 6], *s7 = values + off[c + 7];
    double a0 = a[c], a1 = a[c + 1], a2 = a[c + 2], a3 = a[c + 3], a4 = a[c + 4], a5 = a[c + 5], a6 = a[c + 6],
           a7 = a[c + 7];
    for (int i = 0; i < len; i++)
      target[pos[i]] -= a0 * s0[i] + a1 * s1[i] + a2 * s2[i] + a3 * s3[i] + a4 * s4[i] + a5 * s5[i] + a6 * s6[i] +
                        a7 * s7[i];
  }
  for (; c + 4 <= nsrc; c += 4) {
    const double *s0 = values + off[c], *s1 = values + off[c + 1], *s2 = values + off[c + 2],
                 *s3 = values + off[c + 3];
    double a0 = a[c], a1 = a[c + 1], a2 = a[c + 2], a3 = a[c + 3];
    for (int i = 0; i < len; i++) target[pos[i]] -= a0 * s0[i] + a1 * s1[i] + a2 * s2[i] + a3 * s3[i];
  }
  for (; c < nsrc; c++) {
    const double *s0 = values + off[c];
    double a0 = a[c];
    for (int i = 0; i < len; i++) target[pos[i]] -= a0 * s0[i];
  }
}

/* Work areas of the factorisation: source offsets and coefficients. */
struct Work {
  int *pos;   /* n: target positions */
  int *off;   /* n: offsets of the source entries */
  int *cols;  /* n: source column numbers */
  double *a;  /* n: coefficients */
};

/* Updates column t of supernode [.., l1) with columns [e, d) of the same
 * supernode, all left of t: the rows of c after t are exactly t's rows. */
void UpdateInside(CholFactor *cf, Work &w, int e, int d, int t) {
  int nsrc = 0;
  double dt = 0.0;
  for (int c = e; c < d; c++) {
    double xtc = Col(cf, c)[t - c - 1];
    double a = xtc / cf->diag[c];
    dt += a * xtc;
    w.a[nsrc] = a;
    w.off[nsrc] = cf->colval[c] + (t - c);
    nsrc++;
  }
  cf->diag[t] -= dt;
  UpdateContiguous(Col(cf, t), cf->collen[t], cf->values, w.off, w.a, nsrc);
}

int FactorBlock(CholFactor *cf, Work &w, int e, int d) {
  for (int j = e; j < d; j++) {
    if (j > e) UpdateInside(cf, w, e, j, j);
    if (!(cf->diag[j] >= kPivotTolerance)) return 2;
  }
  return 0;
}

void UpdateBlock(CholFactor *cf, Work &w, int e, int d, int l1) {
  for (int t = d; t < l1; t++) UpdateInside(cf, w, e, d, t);
}

/* Updates the columns below supernode [.., l1) and before the last supernode
 * with the block columns [e, d); updates into the last supernode are left to
 * the dense-update groups. */
int PushFward(CholFactor *cf, Work &w, int e, int d, int l1, int lastf) {
  int nb = cf->collen[e] - (l1 - 1 - e);
  if (nb < 0) {
    std::printf("\n PushFward");
    std::fflush(stdout);
    return 1;
  }
  const int *B = Rows(cf, e) + (l1 - 1 - e);
  for (int p = 0; p < nb; p++) {
    int t = B[p];
    if (t >= lastf) break;
    int rem = nb - p - 1;
    double dt = 0.0;
    int nsrc = 0;
    for (int c = e; c < d; c++) {
      int o = cf->colval[c] + (l1 - 1 - c) + p;
      double xtc = cf->values[o];
      double a = xtc / cf->diag[c];
      dt += a * xtc;
      w.a[nsrc] = a;
      w.off[nsrc] = o + 1;
      nsrc++;
    }
    cf->diag[t] -= dt;
    if (rem == 0) continue;
    const int *src = B + p + 1;
    const int *trows = Rows(cf, t);
    int tlen = cf->collen[t];
    if (rem > tlen) {
      std::printf("\n PushFward");
      std::fflush(stdout);
      return 1;
    }
    if (trows[rem - 1] == src[rem - 1]) {
      UpdateContiguous(Col(cf, t), rem, cf->values, w.off, w.a, nsrc);
    } else {
      int q = 0;
      for (int i = 0; i < rem; i++) {
        while (q < tlen && trows[q] != src[i]) q++;
        if (q == tlen) {
          std::printf("\n PushFward");
          std::fflush(stdout);
          return 1;
        }
        w.pos[i] = q;
      }
      UpdateScattered(Col(cf, t), w.pos, rem, cf->values, w.off, w.a, nsrc);
    }
  }
  return 0;
}

/* Next column block of [e, l1): columns while their values fit the limit
 * (below it when strict), at least one column. */
int BlockEnd(const CholFactor *cf, int e, int l1, int strict) {
  long limit = (long)cf->cachesize * cf->cacheunit, total = 0;
  int d = e;
  while (d < l1) {
    total += 8L * cf->collen[d];
    int over = strict ? total >= limit : total > limit;
    if (over) {
      if (d > e) return d;
      return d + 1;
    }
    d++;
  }
  return d;
}

/* The dense last supernode through LAPACK: with A = Lc Lc' (dpotrf), the
 * pivots are d_j = Lc_jj^2 and the stored columns X[r, j] = Lc_rj Lc_jj. */
int FactorLastDense(CholFactor *cf, int lastf) {
  int nl = cf->nlast;
  long ld = nl;
  double *B = cf->lastdense;
  for (int c = 0; c < nl; c++) {
    double *bc = B + c * ld;
    bc[c] = cf->diag[lastf + c];
    const double *x = Col(cf, lastf + c);
    for (int r = c + 1; r < nl; r++) bc[r] = x[r - c - 1];
  }
  ffinteger nn = nl, lda = nl, info = 0;
  dpotrf_("L", &nn, B, &lda, &info);
  if (info != 0) return 2;
  for (int c = 0; c < nl; c++) {
    const double *bc = B + c * ld;
    double l = bc[c], d = l * l;
    if (!(d >= kPivotTolerance)) return 2;
    cf->diag[lastf + c] = d;
    double *x = Col(cf, lastf + c);
    for (int r = c + 1; r < nl; r++) x[r - c - 1] = bc[r] * l;
  }
  return 0;
}

int FactorLast(CholFactor *cf, Work &w) {
  int n = cf->n, ns = cf->nsnode;
  int lastf = cf->snode[ns - 1];
  long limit = (long)cf->cachesize * cf->cacheunit;
  /* Coefficients and positions of each thread, when the rows of the dense
   * updates are split (without them the updates run on one thread). */
  int nt = 1;
  double *tw_a = nullptr;
  int *tw_pos = nullptr;
#ifdef _OPENMP
  if (!omp_in_parallel() && cf->ndgroup > 0 && n - lastf >= kParallelLast) nt = omp_get_max_threads();
#endif
  if (nt > 1) {
    tw_a = (double *)std::malloc(sizeof(double) * (size_t)n * (size_t)nt);
    tw_pos = (int *)std::malloc(sizeof(int) * (size_t)n * (size_t)nt);
    if (!tw_a || !tw_pos) {
      std::free(tw_a);
      std::free(tw_pos);
      tw_a = nullptr;
      tw_pos = nullptr;
      nt = 1;
    }
  }
  for (int g = 0; g < cf->ndgroup; g++) {
    int k0 = cf->dhead[g], k1 = cf->dhead[g + 1];
    int s0 = cf->dsub[k0], f0 = cf->snode[s0];
    const int *R = Rows(cf, f0) + cf->dbeg[k0];
    int nr = cf->collen[f0] - cf->dbeg[k0];
    if (nr <= 0 || R[0] < lastf) {
      std::printf("\nindex error");
      std::fflush(stdout);
      std::free(tw_a);
      std::free(tw_pos);
      return 1;
    }
    /* Every source column: the offset of its entry at the group's first row. */
    int nsrc = 0;
    for (int k = k0; k < k1; k++) {
      int s = cf->dsub[k], f = cf->snode[s];
      for (int c = f; c < cf->snode[s + 1]; c++) {
        int o = cf->dbeg[k] - (c - f);
        if (o < 0 || cf->collen[c] - o != nr) {
          std::printf("\nindex error1");
          std::fflush(stdout);
          std::free(tw_a);
          std::free(tw_pos);
          return 1;
        }
        w.off[nsrc] = cf->colval[c] + o;
        w.cols[nsrc] = c;
        nsrc++;
      }
    }
    long q = limit / (8L * nr);
    if (q < 1) q = 1;
    for (int c0 = 0; c0 < nsrc; c0 += (int)q) {
      int cnt = nsrc - c0 < q ? nsrc - c0 : (int)q;
      const int *off = w.off + c0;
      const int *cols = w.cols + c0;
      /* Row i of the group updates target column R[i] alone, from source
       * columns that are not targets: the rows go to the threads, each
       * target's arithmetic unchanged. */
      const bool split = nt > 1 && (long)nr * nr * cnt >= kParallelUpdate;
#pragma omp parallel for schedule(dynamic, 8) num_threads(nt) if (split)
      for (int i = 0; i < nr; i++) {
        int t = R[i];
        double *a = w.a;
        int *pos = w.pos;
#ifdef _OPENMP
        if (split) {
          a = tw_a + (long)omp_get_thread_num() * n;
          pos = tw_pos + (long)omp_get_thread_num() * n;
        }
#endif
        double dt = 0.0;
        for (int c = 0; c < cnt; c++) {
          double xtc = cf->values[off[c] + i];
          double ac = xtc / cf->diag[cols[c]];
          a[c] = ac;
          dt += ac * xtc;
        }
        cf->diag[t] -= dt;
        int len = nr - i - 1;
        if (len == 0) continue;
        /* The last supernode is dense: entry (r, t) at colval[t] + r - t - 1. */
        if (R[i + len] - t == len) {
          UpdateContiguous(Col(cf, t), len, cf->values + i + 1, off, a, cnt);
        } else {
          for (int kk = 0; kk < len; kk++) pos[kk] = R[i + 1 + kk] - t - 1;
          UpdateScattered(Col(cf, t), pos, len, cf->values + i + 1, off, a, cnt);
        }
      }
    }
  }
  std::free(tw_a);
  std::free(tw_pos);
  if (cf->lastdense && cf->nlast == n - lastf) return FactorLastDense(cf, lastf);
  for (int e = lastf; e < n;) {
    int d = BlockEnd(cf, e, n, 1);
    if (FactorBlock(cf, w, e, d)) return 2;
    UpdateBlock(cf, w, e, d, n);
    e = d;
  }
  return 0;
}

}  // namespace

/* ---------------- Value assembly ---------------- */

extern "C" void CholZero(CholFactor *cf) {
  for (int k = 0; k < cf->n; k++) cf->diag[k] = 0.0;
  long nv = ValueCount(cf);
  for (long q = 0; q < nv; q++) cf->values[q] = 0.0;
}

extern "C" void CholSetColumn(CholFactor *cf, double v[], int i) {
  int k = cf->invp[i];
  cf->diag[k] = v[i];
  v[i] = 0.0;
  const int *r = Rows(cf, k);
  double *x = Col(cf, k);
  for (int q = 0; q < cf->collen[k]; q++) {
    int idx = cf->perm[r[q]];
    x[q] = v[idx];
    v[idx] = 0.0;
  }
}

extern "C" void CholAddColumn(CholFactor *cf, double a, double v[], int i) {
  int k = cf->invp[i];
  cf->diag[k] += a * v[i];
  v[i] = 0.0;
  const int *r = Rows(cf, k);
  double *x = Col(cf, k);
  for (int q = 0; q < cf->collen[k]; q++) {
    int idx = cf->perm[r[q]];
    x[q] += a * v[idx];
    v[idx] = 0.0;
  }
}

extern "C" void CholAddDiag(CholFactor *cf, int i, double x) { cf->diag[cf->invp[i]] += x; }

extern "C" void CholAddDiagVector(CholFactor *cf, const double v[]) {
  for (int i = 0; i < cf->n; i++) cf->diag[cf->invp[i]] += v[i];
}

extern "C" void CholShift(CholFactor *cf, double x) {
  for (int k = 0; k < cf->n; k++) cf->diag[k] += x;
}

extern "C" void CholMultiply(CholFactor *cf, const double x[], double y[]) {
  int n = cf->n;
  const int *perm = cf->perm;
  for (int i = 0; i < n; i++) y[i] = cf->diag[cf->invp[i]] * x[i];
  for (int k = 0; k < n; k++) {
    const int *r = Rows(cf, k);
    const double *v = Col(cf, k);
    int pk = perm[k];
    for (int q = 0; q < cf->collen[k]; q++) {
      double val = v[q];
      if (std::fabs(val) > kMultiplyDropTolerance) {
        int pr = perm[r[q]];
        y[pk] += val * x[pr];
        y[pr] += val * x[pk];
      }
    }
  }
}

extern "C" void CholView(CholFactor *cf) {
  int n = cf->n;
  double *row = cf->dwork;
  for (int i = 0; i < n; i++) {
    int ki = cf->invp[i];
    for (int j = 0; j < n; j++) row[j] = 0.0;
    row[i] = cf->diag[ki];
    for (int k = 0; k < n; k++) {
      const int *r = Rows(cf, k);
      const double *v = Col(cf, k);
      for (int q = 0; q < cf->collen[k]; q++) {
        if (k == ki) row[cf->perm[r[q]]] = v[q];
        if (r[q] == ki) row[cf->perm[k]] = v[q];
      }
    }
    std::printf("Row %d, ", i);
    for (int j = 0; j < n; j++)
      if (row[j] != 0.0) std::printf(" %d: %4.4e ", j, row[j]);
    std::printf("\n");
  }
  for (int j = 0; j < n; j++) row[j] = 0.0;
  std::fflush(stdout);
}

/* ---------------- Factorisation ---------------- */

extern "C" int CholFactorize(CholFactor *cf, int *iwork, double *dwork, int mode) {
  (void)mode; /* positive definite mode only */
  int n = cf->n, ns = cf->nsnode;
  if (n == 0) return 0;
  if (ns < 1 || !iwork || !dwork) return 1;
  Work w = {iwork, iwork + n, iwork + 2 * n, dwork};
  int lastf = cf->snode[ns - 1];
  for (int s = 0; s + 1 < ns; s++) {
    int l1 = cf->snode[s + 1];
    for (int e = cf->snode[s]; e < l1;) {
      int d = BlockEnd(cf, e, l1, 0);
      if (d > l1) {
        std::printf("\n PushFward");
        std::fflush(stdout);
        return 1;
      }
      if (FactorBlock(cf, w, e, d)) return 2;
      UpdateBlock(cf, w, e, d, l1);
      if (PushFward(cf, w, e, d, l1, lastf)) return 1;
      e = d;
    }
  }
  int info = FactorLast(cf, w);
  if (info) return info;
  for (int j = 0; j < n; j++) cf->sqrtdiag[j] = std::sqrt(std::fabs(cf->diag[j]));
  return 0;
}

/* ---------------- Solves ---------------- */

namespace {

/* Inside supernode [f, l1): column j's pivot and its rows in the supernode.
 * Zero entries of w (unit right-hand sides are common) cost nothing; returns
 * whether any entry was non-zero. */
inline bool ForwardInside(CholFactor *cf, int f, int l1, double w[]) {
  bool nonzero = false;
  for (int j = f; j < l1; j++) {
    if (w[j] == 0.0) continue;
    nonzero = true;
    w[j] /= cf->diag[j];
    double wj = w[j];
    const double *x = Col(cf, j);
    for (int q = 0; q < l1 - 1 - j; q++) w[j + 1 + q] -= wj * x[q];
  }
  return nonzero;
}

/* The rows B[0 .. nb) below supernode [f, l1), all its columns together. */
inline void ForwardBelow(CholFactor *cf, int f, int l1, int nb, const int *B, double w[]) {
  int j = f;
  for (; j + 4 <= l1; j += 4) {
    const double *x0 = Col(cf, j) + (l1 - 1 - j), *x1 = Col(cf, j + 1) + (l1 - 2 - j),
                 *x2 = Col(cf, j + 2) + (l1 - 3 - j), *x3 = Col(cf, j + 3) + (l1 - 4 - j);
    double w0 = w[j], w1 = w[j + 1], w2 = w[j + 2], w3 = w[j + 3];
    for (int p = 0; p < nb; p++) w[B[p]] -= w0 * x0[p] + w1 * x1[p] + w2 * x2[p] + w3 * x3[p];
  }
  for (; j < l1; j++) {
    const double *x0 = Col(cf, j) + (l1 - 1 - j);
    double w0 = w[j];
    for (int p = 0; p < nb; p++) w[B[p]] -= w0 * x0[p];
  }
}

/* Solves (L D) w' = w in place for one or two right-hand sides (w2 may be
 * null), supernode by supernode: each supernode is read once for both. */
void ForwardStep(CholFactor *cf, double w[], double w2[] = nullptr) {
  for (int s = 0; s < cf->nsnode; s++) {
    int f = cf->snode[s], l1 = cf->snode[s + 1];
    bool nz = ForwardInside(cf, f, l1, w);
    bool nz2 = w2 && ForwardInside(cf, f, l1, w2);
    int nb = cf->collen[f] - (l1 - 1 - f);
    if (nb <= 0) continue;
    const int *B = Rows(cf, f) + (l1 - 1 - f);
    if (nz) ForwardBelow(cf, f, l1, nb, B, w);
    if (nz2) ForwardBelow(cf, f, l1, nb, B, w2);
  }
}

/* Solves L' z = w' in place, last column first. */
void BackwardStep(CholFactor *cf, double z[]) {
  for (int j = cf->n - 1; j >= 0; j--) {
    const int *r = Rows(cf, j);
    const double *x = Col(cf, j);
    double sum = 0.0;
    for (int q = 0; q < cf->collen[j]; q++) sum += x[q] * z[r[q]];
    z[j] -= sum / cf->diag[j];
  }
}

/* The same for two right-hand sides, each summed as in BackwardStep. */
void BackwardStep2(CholFactor *cf, double z[], double z2[]) {
  for (int j = cf->n - 1; j >= 0; j--) {
    const int *r = Rows(cf, j);
    const double *x = Col(cf, j);
    double sum = 0.0, sum2 = 0.0;
    for (int q = 0; q < cf->collen[j]; q++) {
      sum += x[q] * z[r[q]];
      sum2 += x[q] * z2[r[q]];
    }
    z[j] -= sum / cf->diag[j];
    z2[j] -= sum2 / cf->diag[j];
  }
}

}  // namespace

extern "C" void CholSolve(CholFactor *cf, const double b[], double x[]) { CholSolveWith(cf, b, x, cf->dwork); }

extern "C" void CholSolveWith(CholFactor *cf, const double b[], double x[], double w[]) {
  int n = cf->n;
  for (int k = 0; k < n; k++) w[k] = b[cf->perm[k]];
  ForwardStep(cf, w);
  BackwardStep(cf, w);
  for (int i = 0; i < n; i++) x[i] = w[cf->invp[i]];
}

extern "C" void CholSolve2(CholFactor *cf, const double b1[], const double b2[], double x1[], double x2[]) {
  int n = cf->n;
  double *w = cf->dwork, *w2 = cf->dwork + n;
  for (int k = 0; k < n; k++) {
    w[k] = b1[cf->perm[k]];
    w2[k] = b2[cf->perm[k]];
  }
  ForwardStep(cf, w, w2);
  BackwardStep2(cf, w, w2);
  for (int i = 0; i < n; i++) {
    x1[i] = w[cf->invp[i]];
    x2[i] = w2[cf->invp[i]];
  }
}

extern "C" void CholForwardSolve(CholFactor *cf, const double b[], double y[]) {
  int n = cf->n;
  double *w = cf->dwork;
  for (int k = 0; k < n; k++) w[k] = b[cf->perm[k]];
  ForwardStep(cf, w);
  for (int k = 0; k < n; k++) y[k] = w[k] * cf->sqrtdiag[k];
}

extern "C" void CholBackwardSolve(CholFactor *cf, const double b[], double y[]) {
  int n = cf->n;
  double *w = cf->dwork;
  for (int k = 0; k < n; k++) w[k] = b[k] / cf->sqrtdiag[k];
  BackwardStep(cf, w);
  for (int i = 0; i < n; i++) y[i] = w[cf->invp[i]];
}

extern "C" int CholLogDet(CholFactor *cf, double *s) {
  double sum = 0.0;
  for (int j = 0; j < cf->n; j++) {
    if (!(cf->diag[j] > 0.0)) return 1;
    sum += std::log(cf->diag[j]);
  }
  *s = sum;
  return 0;
}

/* Explicit inverse of the factored matrix, n x n (symmetric, so rows and
 * columns alike), for every right-hand side at once.  With the permuted
 * matrix split as [A11 A12; A21 A22], A22 the last supernode (dense) and
 * S22 = L22 D2 L22' its Schur complement:
 *   1. forward over the columns of part 1: rows j of part 1 become rows of
 *      W = (L D)^{-1}, the rows of part 2 become T2 = [T21 I], by contiguous
 *      row updates that skip the triangular zeros;
 *   2. rows of part 2 of the inverse: Z2 = S22^{-1} T2, by LAPACK and level-3
 *      triangular solves on the dense Cholesky factor of S22;
 *   3. backward over part 1: Z[j, :] = W[j, :] - sum_r X[r, j] Z[r, :] / d_j.
 * A last supernode below kDenseInverseMin columns is treated as sparse;
 * without a dense part, steps 1 and 3 take each chunk of columns in one pass.
 * Steps 1 and 3 act on every column of the inverse alike and step 2 on every
 * row of T21 alike: the work is split into chunks of columns (rows), each
 * done by one thread in the order of one thread, so the result is the same
 * for any number of threads.  S22^{-1} (dpotri) needs only the factor: it
 * runs on one thread during step 1, on a copy of Lc, which the solves of
 * step 2 still need.  Returns 1 when a work array cannot be allocated. */
namespace {
constexpr int kDenseInverseMin = 32;
constexpr int kInverseChunk = 128;
/* Step 1 touches chunk [c0, ...) from row c0 on, so the first chunks carry
 * most of its work: narrower chunks there keep the threads even.  Every
 * column gets the same operations whatever the chunks. */
constexpr int kForwardChunk = 32;

inline int ChunkEnd(int c0, int n) { return c0 + kInverseChunk < n ? c0 + kInverseChunk : n; }
/* The order in which the threads take chunks of columns: the even ones, then
 * the odd ones.  Chunks taken at the same time are then never neighbours, so
 * that two threads seldom write the two ends of one cache line of a row at
 * once (rows need not start on a cache line).  Which chunk holds a column
 * does not change what is computed for it. */
inline int Interleaved(int p, int nchunks) {
  int half = (nchunks + 1) / 2;
  return p < half ? 2 * p : 2 * (p - half) + 1;
}

/* Step 1 on the columns [c0, c1) of the inverse: row j of W has zeros right
 * of column j, so the columns are touched from row c0 on.  row(j) is where
 * row j of the inverse is kept. */
template <typename Row>
inline void ForwardColumns(CholFactor *cf, Row row, int c0, int c1, int f2) {
  for (int j = c0; j < f2; j++) {
    int e = c1 < j + 1 ? c1 : j + 1;
    double *wj = row(j);
    double dj = 1.0 / cf->diag[j];
    for (int c = c0; c < e; c++) wj[c] *= dj;
    const int *r = Rows(cf, j);
    const double *x = Col(cf, j);
    for (int q = 0; q < cf->collen[j]; q++) {
      double a = x[q];
      double *wr = row(r[q]);
      for (int c = c0; c < e; c++) wr[c] -= a * wj[c];
    }
  }
}

/* Step 3 on the columns [c0, c1): Z[j, :] = W[j, :] - sum_r X[r, j] Z[r, :] / d_j. */
template <typename Row>
inline void BackwardColumns(CholFactor *cf, Row row, int c0, int c1, int f2) {
  for (int j = f2 - 1; j >= 0; j--) {
    double *zj = row(j);
    const int *r = Rows(cf, j);
    const double *x = Col(cf, j);
    double dj = 1.0 / cf->diag[j];
    int q = 0;
    for (; q + 2 <= cf->collen[j]; q += 2) {
      double a0 = x[q] * dj, a1 = x[q + 1] * dj;
      const double *z0 = row(r[q]), *z1 = row(r[q + 1]);
      for (int c = c0; c < c1; c++) zj[c] -= a0 * z0[c] + a1 * z1[c];
    }
    for (; q < cf->collen[j]; q++) {
      double a0 = x[q] * dj;
      const double *z0 = row(r[q]);
      for (int c = c0; c < c1; c++) zj[c] -= a0 * z0[c];
    }
  }
}
}  // namespace

extern "C" int CholInvert(CholFactor *cf, double inv[]) {
  int n = cf->n;
  long ln = n;
  if (n == 0) return 0;
  int f2 = cf->nsnode > 0 ? cf->snode[cf->nsnode - 1] : n;
  if (n - f2 < kDenseInverseMin) f2 = n;
  int n2 = n - f2;
  int nchunks = (n + kInverseChunk - 1) / kInverseChunk, nchunks1 = (f2 + kInverseChunk - 1) / kInverseChunk;
  int nfwd = (f2 + kForwardChunk - 1) / kForwardChunk;
  /* Small inverses are not worth starting threads for (the chunks come out
   * the same either way). */
  const bool big = n >= 256;
  double *Lc = nullptr;
  int ownLc = 0;
  if (n2 > 0) {
    if (cf->lastdense && cf->nlast == n2) {
      Lc = cf->lastdense;
    } else {
      Lc = (double *)std::calloc((size_t)n2 * (size_t)n2, sizeof(double));
      if (!Lc) return 1;
      ownLc = 1;
    }
  }
  /* Without a dense part, row j of Z is kept in row perm[j] of inv, where
   * it belongs in the end, so that the rows need not be moved at the end
   * (the dense part's solves need its rows consecutive). */
  const int *rowat = n2 == 0 ? cf->perm : nullptr;
  auto row = [inv, ln, rowat](int j) { return inv + (rowat ? rowat[j] : j) * ln; };
  if (n2 == 0) {
    /* Without a dense part the columns of the inverse are independent of
     * each other: one thread zeroes a chunk of them and takes it through
     * steps 1 and 3 while the chunk is in its cache. */
#pragma omp parallel for schedule(dynamic, 1) if (big)
    for (int p = 0; p < nchunks; p++) {
      int c0 = Interleaved(p, nchunks) * kInverseChunk, c1 = ChunkEnd(c0, n);
      for (int k = 0; k < n; k++) {
        double *zk = row(k);
        for (int c = c0; c < c1; c++) zk[c] = 0.0;
      }
      for (int k = c0; k < c1; k++) row(k)[k] = 1.0;
      ForwardColumns(cf, row, c0, c1, n);
      BackwardColumns(cf, row, c0, c1, n);
    }
  } else {
#pragma omp parallel for schedule(static) if (big)
    for (int j = 0; j < n; j++) {
      double *zj = inv + j * ln;
      for (int c = 0; c < n; c++) zj[c] = 0.0;
      zj[j] = 1.0;
    }
  }
  /* Lc = L22 D2^{1/2}, lower, by columns; in the factor, entry (r, t) of
   * the last supernode is at colval[t] + r - t - 1.  Linv: its copy for
   * dpotri during step 1 (without room for it, dpotri after step 2's solves,
   * in place). */
  double *Linv = nullptr;
  if (n2 > 0) {
    for (int c = 0; c < n2; c++) {
      double *lc = Lc + (long)c * n2;
      double s = cf->sqrtdiag[f2 + c];
      lc[c] = s;
      const double *x = Col(cf, f2 + c);
      for (int r = c + 1; r < n2; r++) lc[r] = x[r - c - 1] / s;
    }
    if (big) {
      Linv = (double *)std::malloc(sizeof(double) * (size_t)n2 * (size_t)n2);
      if (Linv) std::memcpy(Linv, Lc, sizeof(double) * (size_t)n2 * (size_t)n2);
    }
  }
  ffinteger nn2 = n2, info = 0;
  bool sparse_t = false;
  /* With a dense part: steps 1 and 2's solves as tasks beside dpotri, which
   * only step 2's last part needs: it runs on one thread while the others do
   * both. */
  if (n2 > 0) {
#pragma omp parallel if (big)
#pragma omp single
    {
      if (Linv) {
#pragma omp task default(shared)
        dpotri_("L", &nn2, Linv, &nn2, &info);
      }
      /* 1. Forward: row j of W = (L D)^{-1} has zeros right of column j; a
       * chunk of columns [c0, c1) is touched from j = c0 on. */
#pragma omp taskloop default(shared) grainsize(1)
      for (int p = 0; p < nfwd; p++) {
        int c0 = Interleaved(p, nfwd) * kForwardChunk;
        ForwardColumns(cf, row, c0, c0 + kForwardChunk, f2);
      }
      /* 2. The dense part.  T21 is often sparse (part 1 nearly diagonal):
       * then Z12 = T21' Z22 by row updates (below) costs nnz(T21) n2 against
       * f2 n2^2 for the triangular solves. */
      {
        long nnzt = 0;
        for (int k = 0; k < n2; k++) {
          const double *tk = inv + (long)(f2 + k) * ln;
          for (int c = 0; c < f2; c++) nnzt += tk[c] != 0.0;
        }
        sparse_t = 4 * nnzt < (long)f2 * n2;
      }
      if (f2 > 0 && !sparse_t) {
        /* Y = T21' (f2 x n2, by columns: row f2 + k of inv is column k);
         * Y := Y Lc^{-T} Lc^{-1} = (S22^{-1} T21)', by chunks of its rows. */
#pragma omp taskloop default(shared) grainsize(1)
        for (int p = 0; p < nchunks1; p++) {
          ffinteger ldy = n;
          double one = 1.0;
          int c0 = Interleaved(p, nchunks1) * kInverseChunk;
          ffinteger rows = ChunkEnd(c0, f2) - c0;
          double *Y = inv + (long)f2 * ln + c0;
          dtrsm_("R", "L", "T", "N", &rows, &nn2, &one, Lc, &nn2, Y, &ldy);
          dtrsm_("R", "L", "N", "N", &rows, &nn2, &one, Lc, &nn2, Y, &ldy);
        }
      }
    }
  }
  if (n2 > 0) {
    if (!Linv) {
      dpotri_("L", &nn2, Lc, &nn2, &info);
      Linv = Lc;
    }
    const double *Z22 = Linv;
#pragma omp parallel for schedule(static) if (big)
    for (int k = 0; k < n2; k++) {
      double *zk = inv + (long)(f2 + k) * ln + f2;
      for (int l = 0; l < k; l++) zk[l] = Z22[k + (long)l * n2];
      for (int l = k; l < n2; l++) zk[l] = Z22[l + (long)k * n2];
    }
    if (Linv != Lc) std::free(Linv);
    if (f2 > 0 && sparse_t) {
      /* Z12 (rows c < f2, columns f2 ...) := T21' Z22, then Z21 := Z12' in
       * place of T21, and the columns of part 2 of rows c < f2 back to 0. */
#pragma omp parallel for schedule(dynamic, 1) if (big)
      for (int p = 0; p < nchunks1; p++) {
        int c0 = Interleaved(p, nchunks1) * kInverseChunk, c1 = ChunkEnd(c0, f2);
        for (int k = 0; k < n2; k++) {
          const double *tk = inv + (long)(f2 + k) * ln;
          const double *z22 = tk + f2;
          for (int c = c0; c < c1; c++) {
            double t = tk[c];
            if (t == 0.0) continue;
            double *zc = inv + (long)c * ln + f2;
            for (int l = 0; l < n2; l++) zc[l] += t * z22[l];
          }
        }
      }
#pragma omp parallel for schedule(static) if (big)
      for (int k = 0; k < n2; k++) {
        double *tk = inv + (long)(f2 + k) * ln;
        for (int c = 0; c < f2; c++) tk[c] = inv[(long)c * ln + f2 + k];
      }
#pragma omp parallel for schedule(static) if (big)
      for (int c = 0; c < f2; c++) {
        double *zc = inv + (long)c * ln + f2;
        for (int l = 0; l < n2; l++) zc[l] = 0.0;
      }
    }
  }
  if (ownLc) std::free(Lc);
  /* 3. Backward over part 1, every chunk of columns on its own (done above
   * without a dense part). */
  if (n2 > 0) {
#pragma omp parallel for schedule(dynamic, 1) if (big)
    for (int p = 0; p < nchunks; p++) {
      int c0 = Interleaved(p, nchunks) * kInverseChunk;
      BackwardColumns(cf, row, c0, ChunkEnd(c0, n), f2);
    }
  }
  /* Back to the numbering of A: entry (i, k) := Z(invp[i], invp[k]).
   * Columns inside each row through a gather (a row of work per thread),
   * rows (when not kept in place) by following cycles. */
  int nt = 1;
#ifdef _OPENMP
  nt = omp_get_max_threads();
#endif
  double *gather = nt > 1 && big ? (double *)std::malloc(sizeof(double) * (size_t)n * (size_t)nt) : nullptr;
  if (gather) {
#pragma omp parallel num_threads(nt)
    {
      int t = 0;
#ifdef _OPENMP
      t = omp_get_thread_num();
#endif
      double *tmp = gather + (long)t * n;
#pragma omp for schedule(static)
      for (int j = 0; j < n; j++) {
        double *zj = inv + j * ln;
        for (int k = 0; k < n; k++) tmp[k] = zj[cf->invp[k]];
        for (int k = 0; k < n; k++) zj[k] = tmp[k];
      }
    }
    std::free(gather);
  } else {
    double *tmp = cf->dwork;
    for (int j = 0; j < n; j++) {
      double *zj = inv + j * ln;
      for (int k = 0; k < n; k++) tmp[k] = zj[cf->invp[k]];
      for (int k = 0; k < n; k++) zj[k] = tmp[k];
    }
  }
  if (rowat) return 0;
  double *tmp = cf->dwork;
  int *done = cf->iwork;
  for (int i = 0; i < n; i++) done[i] = 0;
  /* On threads: the cycles listed first (cyc, each from start[c] to
   * start[c + 1]), then every chunk of columns moved along all of them. */
  int *cyc = nt > 1 && big ? (int *)std::malloc(sizeof(int) * (2 * (size_t)n + 1)) : nullptr;
  if (cyc) {
    int *start = cyc + n, ncyc = 0, len = 0;
    for (int s = 0; s < n; s++) {
      if (done[s]) continue;
      start[ncyc++] = len;
      int i = s;
      do {
        done[i] = 1;
        cyc[len++] = i;
        i = cf->invp[i];
      } while (i != s);
    }
    start[ncyc] = len;
#pragma omp parallel for schedule(static) num_threads(nt)
    for (int chunk = 0; chunk < nchunks; chunk++) {
      int k0 = chunk * kInverseChunk, k1 = ChunkEnd(k0, n);
      double t[kInverseChunk];
      for (int c = 0; c < ncyc; c++) {
        int a = start[c], b = start[c + 1];
        if (b - a == 1) continue;
        for (int k = k0; k < k1; k++) t[k - k0] = inv[cyc[a] * ln + k];
        for (int q = a; q + 1 < b; q++) {
          double *dst = inv + cyc[q] * ln;
          const double *from = inv + cyc[q + 1] * ln;
          for (int k = k0; k < k1; k++) dst[k] = from[k];
        }
        double *last = inv + cyc[b - 1] * ln;
        for (int k = k0; k < k1; k++) last[k] = t[k - k0];
      }
    }
    std::free(cyc);
    return 0;
  }
  for (int s = 0; s < n; s++) {
    if (done[s]) continue;
    for (int k = 0; k < n; k++) tmp[k] = inv[s * ln + k];
    int i = s;
    while (true) {
      done[i] = 1;
      int src = cf->invp[i];
      double *dst = inv + i * ln;
      if (src == s) {
        for (int k = 0; k < n; k++) dst[k] = tmp[k];
        break;
      }
      const double *from = inv + src * ln;
      for (int k = 0; k < n; k++) dst[k] = from[k];
      i = src;
    }
  }
  return 0;
}
