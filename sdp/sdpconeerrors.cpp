/* The semidefinite cone's part of the error measures of a result: for every
 * block, A_i . X and C . X from the data matrices and the block's X, the
 * slack S = -(y_0 C + sum_i y_i A_i) at the given point (the penalty matrix
 * left out), and the smallest eigenvalues of X and S.  Everything is
 * recomputed from the data lists; nothing of the iteration is reused. */
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "dufull.h"
#include "sdpcone.h"
#include "zoltblas.h"
#include "zoltthreads.h"

namespace {

/* The share of the largest block's sum_i |y_i| ||A_i|| below which a block's
 * slack is not measured in its own scale. */
constexpr double kOwnScaleShare = 1e-14;

/* The upper triangle of the packed matrix a into full storage. */
void copy_upper(const double *a, int n, double *full, int lda) {
  for (int j = 0; j < n; j++)
    std::memcpy(full + (long)j * lda, a + (long)j * (j + 1) / 2, sizeof(double) * (size_t)(j + 1));
}

/* Whether the full matrix (upper triangle, overwritten) has a Cholesky
 * factor, factored by blocks (level-3, on the cone's threads above
 * ZOLT_DENSE_WHOLE); -1 when it cannot be factored here.  Only the verdict is
 * used, so the order of the sums does not matter. */
int dense_cholesky_succeeds(double *full, int n, int lda, int nthreads) {
  DenseUMat *M = 0;
  int flag = 1;
  if (DenseUMatCreateWData(n, lda, full, n * lda, &M) != 0) return -1;
  int team = ZOLTThreadsBegin(nthreads);
  if (n > ZOLT_DENSE_WHOLE) DenseUMatTiledFactor(M, &flag);
  else DenseUMatFactor(M, &flag);
  ZOLTThreadsEnd(team);
  DenseUMatDestroy(M);
  return flag == 0;
}

/* The smallest eigenvalue of the full matrix (upper triangle, overwritten)
 * alone: the blocked reduction to tridiagonal form, half of it level-3, and
 * bisection for the one eigenvalue (the packed routine's reduction is all
 * level-2 and it finds every eigenvalue: twice the time at orders 800 to
 * 2000).  Returns the LAPACK info, or -1 when the work does not fit. */
int dense_smallest(double *full, int n, int lda, double *lambda) {
  ffinteger nf = n, ld = lda, one = 1, found = 0, info = 0, isuppz[2] = {0, 0};
  ffinteger lwork = 26 * nf, liwork = 10 * nf;
  double *w = (double *)ZOLTAllocate((long)n + lwork, sizeof(double));
  ffinteger *iwork = (ffinteger *)ZOLTAllocate(liwork, sizeof(ffinteger));
  if (!w || !iwork) {
    ZOLT_FREE(w);
    ZOLT_FREE(iwork);
    return -1;
  }
  const double vl = 0.0, vu = 0.0, abstol = 2.0 * DBL_MIN;
  double z = 0.0;
  dsyevr_("N", "I", "U", &nf, full, &ld, &vl, &vu, &one, &one, &abstol, &found, w, &z, &one, isuppz, w + n, &lwork,
          iwork, &liwork, &info);
  if (info == 0 && found == 1) *lambda = w[0];
  else if (info == 0) info = -1;
  ZOLT_FREE(w);
  ZOLT_FREE(iwork);
  return (int)info;
}

/* 0 when the packed matrix (upper triangle by columns) is positive
 * semidefinite to working precision, else its smallest eigenvalue (NaN for
 * an entry that is not a finite number).  A Cholesky factorisation decides
 * the common case in n^3/3 operations.  A full copy serves both that and
 * the eigenvalue; the packed routines when the copy does not fit. */
int smallest_eigenvalue(const double *a, int n, int nthreads, double *work, double *lambda) {
  const long nn = (long)n * (n + 1) / 2;
  for (long k = 0; k < nn; k++) {
    if (!std::isfinite(a[k])) {
      *lambda = NAN;
      return 0;
    }
  }
  const int lda = DenseUMatLeadingDimension(n);
  double *full = (long)n * lda <= (long)INT_MAX ? (double *)ZOLTAllocate((long)n * lda, sizeof(double)) : nullptr;
  int factored = -1;
  if (full) {
    copy_upper(a, n, full, lda);
    factored = dense_cholesky_succeeds(full, n, lda, nthreads);
    if (factored == 0) {
      copy_upper(a, n, full, lda);
      int info = dense_smallest(full, n, lda, lambda);
      if (info == 0) {
        ZOLT_FREE(full);
        return 0;
      }
    }
    ZOLT_FREE(full);
  }
  ffinteger nf = n, info = 0;
  if (factored < 0) {
    for (long k = 0; k < nn; k++) work[k] = a[k];
    dpptrf_("U", &nf, work, &info);
    factored = info == 0;
  }
  if (factored) {
    *lambda = 0.0;
    return 0;
  }
  for (long k = 0; k < nn; k++) work[k] = a[k];
  double *w = 0;
  ZOLT_CALLOC(w, double, 4 * (long)n); /* eigenvalues, then dspev's 3n */
  ffinteger one = 1;
  double z = 0.0;
  dspev_("N", "U", &nf, work, w, &z, &one, w + n, &info);
  *lambda = (info == 0) ? w[0] : NAN;
  ZOLT_FREE(w);
  return 0;
}

/* The smallest eigenvalue of the slack s (overwritten) in the block's own
 * scale: after the congruence by D = diag(1 / sqrt(g_k)), g_k the sum over
 * the block's matrices of |(A_i)_kk| / ||A_i||, and over sum_i |y_i| ||D A_i
 * D|| (the penalty matrix left out).  Under a diagonal congruence E of the
 * block's data, g_k follows E_k^2 (up to one factor for all k) as long as
 * the norms of the A_i are set by the same rows, so D A_i D stays nearly as
 * it was; a scaling of a row is undone by y_i.  For data without such
 * scalings the ratio is about the slack's eigenvalue over sum_i |y_i|
 * ||A_i||.  A row without diagonal data takes the largest g.  The matrices are added
 * one at a time into t, which is reset after each: a matrix with flat terms
 * is added and read at its terms' positions only (a position read twice
 * reads zero the second time), so sparse data cost their entries and not
 * the order squared each. */
int scaled_slack_eigenvalue(SDPBlock *block, int nthreads, ZOLTVec y, double *s, double *t, double *u, double *work,
                            double *lambda) {
  const int n = block->n, m = y.dim - 2;
  const long nn = (long)n * (n + 1) / 2;
  ZOLTBlockData *list = &block->data;
  const bool terms = list->tcount == list->count && list->tstart && list->torder == n;
  for (long k = 0; k < nn; k++) t[k] = 0.0;
  for (int k = 0; k < n; k++) u[k] = 0.0;
  for (int pass = 0; pass < 2; pass++) {
    double den = 0.0;
    for (int i = 0; i < list->count; i++) {
      const int v = list->vars[i];
      if (v < 0 || v > m || (pass == 1 && y.val[v] == 0.0)) continue;
      const bool flat = terms && list->tflags[i];
      const int b = flat ? list->tstart[i] : 0, e = flat ? list->tstart[i + 1] : 0;
      if (flat) {
        for (int q = b; q < e; q++) t[list->tpos[q]] += list->talpha[i] * list->tval[q];
      } else {
        ZOLT_CHECK(ZOLTDataMatAddMultiple(list->mats[i], 1.0, t, (int)nn, n));
      }
      double f2 = 0.0;
      if (pass == 0) {
        ZOLT_CHECK(ZOLTDataMatFNorm2(list->mats[i], n, &f2));
        const double w = f2 > 0 ? 1.0 / std::sqrt(f2) : 0.0;
        if (flat) {
          for (int q = b; q < e; q++) {
            const int r = list->trowcol[2L * q];
            if (r == list->trowcol[2L * q + 1]) u[r] += std::fabs(t[list->tpos[q]]) * w;
            t[list->tpos[q]] = 0.0;
          }
        } else {
          for (int k = 0; k < n; k++) u[k] += std::fabs(t[(long)k * (k + 1) / 2 + k]) * w;
        }
      } else {
        if (flat) {
          for (int q = b; q < e; q++) {
            const int r = list->trowcol[2L * q], c = list->trowcol[2L * q + 1];
            const double a = t[list->tpos[q]] * u[r] * u[c];
            f2 += (r == c ? 1.0 : 2.0) * a * a;
            t[list->tpos[q]] = 0.0;
          }
        } else {
          for (int j = 0; j < n; j++)
            for (int p = 0; p <= j; p++) {
              const double a = t[(long)j * (j + 1) / 2 + p] * u[p] * u[j];
              f2 += (p == j ? 1.0 : 2.0) * a * a;
            }
        }
        den += std::fabs(y.val[v] * list->scale) * std::sqrt(f2);
      }
      /* A matrix without flat terms was added whole and is cleared whole. */
      if (!flat)
        for (long k = 0; k < nn; k++) t[k] = 0.0;
    }
    if (pass == 0) {
      double big = 0.0;
      for (int k = 0; k < n; k++) big = std::fmax(big, u[k]);
      for (int k = 0; k < n; k++) u[k] = big > 0 ? 1.0 / std::sqrt(u[k] > 0 ? u[k] : big) : 1.0;
    } else {
      if (!(den > 0) || !std::isfinite(den)) {
        *lambda = 0.0;
        return 0;
      }
      for (int j = 0; j < n; j++)
        for (int p = 0; p <= j; p++) s[(long)j * (j + 1) / 2 + p] *= u[p] * u[j];
      ZOLT_CHECK(smallest_eigenvalue(s, n, nthreads, work, lambda));
      *lambda /= den;
    }
  }
  return 0;
}

/* The block's measures into e[0..3]; its slack's eigenvalue in its own
 * scale into *lj and sum_i |y_i| ||A_i|| over its data into *size. */
int block_errors(SDPBlock *block, int nthreads, ZOLTVec y, ZOLTVec ax, double e[5], double *xh, double *s, double *lj,
                 double *size) {
  const int n = block->n;
  const long nn = (long)n * (n + 1) / 2;
  const int m = y.dim - 2;
  double *x = 0;
  int xnn = 0;
  ZOLT_CHECK(ZOLTVMatGetArray(block->X, &x, &xnn));
  if ((long)xnn != nn) {
    ZOLT_CHECK(ZOLTVMatRestoreArray(block->X, &x, &xnn));
    ZOLT_ERROR(1, "SDP block X of %d elements, expected %ld\n", xnn, nn);
  }
  /* The kinds' dot counts every stored off-diagonal element twice; with
   * the diagonal halved it is the trace inner product. */
  for (long k = 0; k < nn; k++) {
    xh[k] = x[k];
    s[k] = 0.0;
  }
  for (int j = 0; j < n; j++) xh[(long)j * (j + 1) / 2 + j] *= 0.5;
  ZOLTBlockData *list = &block->data;
  for (int i = 0; i < list->count; i++) {
    const int v = list->vars[i];
    if (v < 0 || v > m) continue; /* the penalty matrix is not the user's */
    double d = 0.0;
    ZOLT_CHECK(ZOLTDataMatDot(list->mats[i], xh, (int)nn, n, &d));
    ax.val[v] += d * list->scale;
    if (y.val[v] == 0.0 && v != 0) continue;
    double f = 0.0;
    ZOLT_CHECK(ZOLTDataMatFNorm2(list->mats[i], n, &f));
    if (y.val[v] != 0.0) {
      ZOLT_CHECK(ZOLTDataMatAddMultiple(list->mats[i], -y.val[v] * list->scale, s, (int)nn, n));
      *size += std::fabs(y.val[v] * list->scale) * std::sqrt(f);
    }
    if (v == 0) e[3] += f * list->scale * list->scale;
  }
  double xs = 0.0;
  for (long k = 0; k < nn; k++) xs += 2.0 * x[k] * s[k];
  for (int j = 0; j < n; j++) {
    const long k = (long)j * (j + 1) / 2 + j;
    xs -= x[k] * s[k];
  }
  e[2] += xs;
  double lx = 0.0, ls = 0.0;
  *lj = 0.0;
  ZOLT_CHECK(smallest_eigenvalue(x, n, nthreads, xh, &lx));
  ZOLT_CHECK(ZOLTVMatRestoreArray(block->X, &x, &xnn));
  ZOLT_CHECK(smallest_eigenvalue(s, n, nthreads, xh, &ls));
  /* A slack that passed its factorisation is positive definite, and so is
   * every congruence of it; else the same in the block's own scale, with
   * work taken only then (a matrix of data and the row weights). */
  if (ls != 0.0 && !std::isnan(ls)) {
    double *t = 0;
    ZOLT_CALLOC(t, double, nn + n);
    int info = scaled_slack_eigenvalue(block, nthreads, y, s, t, t + nn, xh, lj);
    ZOLT_FREE(t);
    ZOLT_CHECK(info);
  }
  e[0] = std::isnan(lx) ? NAN : std::fmin(e[0], lx);
  e[1] = std::isnan(ls) ? NAN : std::fmin(e[1], ls);
  if (std::isnan(ls)) *lj = NAN;
  return 0;
}

}  // namespace

int SDPConeErrors(void *data, ZOLTVec y, ZOLTVec ax, double e[5]) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  if (y.dim != cone->nvars + 2 || ax.dim != y.dim) ZOLT_ERROR(1, "Vectors of length %d and %d, expected %d\n", y.dim, ax.dim, cone->nvars + 2);
  long most = 0;
  for (int j = 0; j < cone->nblocks; j++) {
    const long n = cone->blocks[j].n;
    if (n * (n + 1) / 2 > most) most = n * (n + 1) / 2;
  }
  if (most == 0) return 0;
  double *xh = 0;
  /* a copy of X, then work; the slack; each block's eigenvalue in its own
   * scale and its size */
  const int nb = cone->nblocks;
  ZOLT_CALLOC(xh, double, 2 * most + 2 * (long)nb);
  double *s = xh + most, *lj = s + most, *size = lj + nb;
  int info = 0;
  for (int j = 0; j < nb && !info; j++) {
    SDPBlock *block = &cone->blocks[j];
    if (block->n < 1) continue;
    int isset = 0;
    info = ZOLTVMatIsSet(block->X, &isset);
    if (!info && isset) info = block_errors(block, cone->nthreads, y, ax, e, xh, s, lj + j, size + j);
  }
  /* A block whose share of the slack is at the rounding level of the
   * largest one's (the y_i of its rows 1e-16 of the others) has no scale of
   * its own to be measured in. */
  double largest = 0.0;
  for (int j = 0; j < nb; j++) largest = std::fmax(largest, size[j]);
  for (int j = 0; j < nb && !info; j++)
    if (std::isnan(lj[j]) || size[j] >= kOwnScaleShare * largest) e[4] = std::isnan(lj[j]) ? NAN : std::fmin(e[4], lj[j]);
  ZOLT_FREE(xh);
  if (info) ZOLT_TRACE();
  return info;
}
