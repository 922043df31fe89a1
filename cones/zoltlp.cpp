/* The LP cone: slack s = -(A y_{1..m} + y_0 c + y_{m+1} e) >= 0 with the
 * barrier -muscale * mu * sum ln s_k.  The coefficient matrix stays in the
 * caller's compressed-column arrays; the cone copies only the c column. */
#include "zoltlp.h"

#include <cmath>

#include "zolt_solver.h"
#include "zoltschurmat.h"

namespace {

constexpr double kNoStepLimit = 1e200;

int lp_valid(LPCone lp, const char *func) {
  if (!lp || lp->key != LPCONEKEY) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME, "ZOLTERROR: Invalid LPCone object\n");
    return 101;
  }
  return 0;
}

#define LP_VALID(lp)                       \
  do {                                     \
    int lp_info_ = lp_valid((lp), __func__); \
    if (lp_info_) return lp_info_;         \
  } while (0)

/* out := S(v) = -(A v_{1..m} + v_0 c + v_{m+1} e). */
int lp_slack(LPCone lp, ZOLTVec v, ZOLTVec out) {
  const int m = lp->m, n = lp->n;
  if (v.dim != m + 2 || out.dim != n) return 1;
  const LPConeMatrix *A = lp->A;
  const double v0 = v.val[0], vr = v.val[m + 1];
  for (int k = 0; k < n; k++) out.val[k] = -(v0 * lp->c.val[k] + vr);
  for (int j = 0; j < m; j++) {
    const double vj = v.val[j + 1];
    if (vj == 0.0) continue;
    for (int p = A->colstart[j]; p < A->colstart[j + 1]; p++) out.val[A->rows[p]] -= A->values[p] * vj;
  }
  return 0;
}

/* out := T(u) = (c.u, A_1.u, ..., A_m.u, e.u). */
int lp_image(LPCone lp, ZOLTVec u, ZOLTVec out) {
  const int m = lp->m, n = lp->n;
  if (u.dim != n || out.dim != m + 2) return 1;
  const LPConeMatrix *A = lp->A;
  double c0 = 0.0, sum = 0.0;
  for (int k = 0; k < n; k++) {
    c0 += lp->c.val[k] * u.val[k];
    sum += u.val[k];
  }
  out.val[0] = c0;
  for (int j = 0; j < m; j++) {
    double t = 0.0;
    for (int p = A->colstart[j]; p < A->colstart[j + 1]; p++) t += A->values[p] * u.val[A->rows[p]];
    out.val[j + 1] = t;
  }
  out.val[m + 1] = sum;
  return 0;
}

/* Checks caller data of n inequalities over ncols columns whose column
 * starts are colstart[0 ... ncols]. */
int lp_check_data(int n, int ncols, const int colstart[], const int rows[], const double values[],
                  const char *func) {
  if (n < 0) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME, "LP Cone: invalid number of inequalities: %d\n", n);
    return 1;
  }
  if (n == 0) return 0;
  if (!colstart) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME, "LP Cone: missing column starts\n");
    return 1;
  }
  if (colstart[0] != 0) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME, "LP Cone: first column start is %d, not 0\n",
                   colstart[0]);
    return 1;
  }
  for (int j = 0; j < ncols; j++) {
    if (colstart[j + 1] < colstart[j]) {
      ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME,
                     "LP Cone: column starts decrease at column %d (%d > %d)\n", j, colstart[j],
                     colstart[j + 1]);
      return 1;
    }
  }
  const int nnz = colstart[ncols];
  if (nnz > 0 && (!rows || !values)) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME, "LP Cone: missing row indices or values\n");
    return 1;
  }
  for (int j = 0; j < ncols; j++) {
    for (int p = colstart[j]; p < colstart[j + 1]; p++) {
      if (rows[p] < 0 || rows[p] >= n) {
        ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME,
                       "LP Cone: row index %d of column %d outside 0 ... %d\n", rows[p], j, n - 1);
        return 1;
      }
      if (!std::isfinite(values[p])) {
        ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME,
                       "LP Cone: value %g in row %d of column %d is not a finite number\n", values[p],
                       rows[p], j);
        return 1;
      }
    }
  }
  return 0;
}

/* Installs checked data: coefficient columns start at acol (m + 1 entries),
 * the c column is colstart[cbeg] ... colstart[cbeg + 1] - 1. */
int lp_install(LPCone lp, int n, const int *acol, int cbeg, const int colstart[], const int rows[],
               const double values[]) {
  ZOLTVec c;
  LPConeMatrix *A = nullptr;
  ZOLT_CHECK(ZOLTVecCreateSeq(n, &c));
  A = (LPConeMatrix *)ZOLTAllocate(1, sizeof(LPConeMatrix));
  if (!A) {
    ZOLTVecDestroy(&c);
    ZOLT_TRACE();
    return 1;
  }
  for (int p = colstart[cbeg]; p < colstart[cbeg + 1]; p++) c.val[rows[p]] += values[p];
  A->ncols = lp->m;
  A->nrows = n;
  A->values = values;
  A->rows = rows;
  A->colstart = acol;
  ZOLTVecDestroy(&lp->c);
  ZOLT_FREE(lp->A);
  lp->c = c;
  lp->A = A;
  lp->n = n;
  lp->muscale = 1.0;
  return 0;
}

/* ---- cone operations ---- */

int LPConeSize(void *dcone, double *n) {
  LPCone lp = (LPCone)dcone;
  *n = lp->n <= 0 ? 0.0 : lp->muscale * lp->n;
  return 0;
}

int LPConeSetup(void *dcone, ZOLTVec y) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  if (y.dim != lp->m + 2) {
    ZOLT_ERROR(1, "LP Cone: vector length %d, expected %d\n", y.dim, lp->m + 2);
  }
  ZOLTVec *mv[] = {&lp->w, &lp->w2, &lp->ycopy};
  ZOLTVec *nv[] = {&lp->wx, &lp->wx2, &lp->ts, &lp->s, &lp->x};
  for (ZOLTVec *v : mv) {
    ZOLTVecDestroy(v);
    ZOLT_CHECK(ZOLTVecDuplicate(y, v));
  }
  for (ZOLTVec *v : nv) {
    ZOLTVecDestroy(v);
    ZOLT_CHECK(ZOLTVecDuplicate(lp->c, v));
  }
  ZOLT_FREE(lp->mark);
  ZOLT_CALLOC(lp->mark, int, lp->n);
  return 0;
}

int LPConeSetup2(void *dcone, ZOLTVec y, ZOLTSchurMat M) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  ZOLTLogMessage(lp, 19, "Setup LP Cone of dimension: %d\n", lp->n);
  return 0;
}

int LPConeS(void *dcone, ZOLTVec y, int kind, int *psd) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  ZOLT_CHECK(ZOLTVecCopy(y, lp->ycopy));
  ZOLTVec target = (kind == ZOLT_DUAL) ? lp->s : lp->ts;
  ZOLT_CHECK(lp_slack(lp, y, target));
  int ok = 1;
  for (int k = 0; k < lp->n; k++) {
    if (!(target.val[k] > 0.0)) {
      ok = 0;
      break;
    }
  }
  *psd = ok;
  return 0;
}

int LPConeInvertS(void *dcone) { return 0; }

int LPConePotential(void *dcone, double *first, double *logdet) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) {
    *first = 0.0;
    *logdet = 0.0;
    return 0;
  }
  double sum = 0.0;
  for (int k = 0; k < lp->n; k++) sum += lp->muscale * std::log(lp->s.val[k]);
  *first = 0.0;
  *logdet = sum;
  return 0;
}

int LPConeSetX(void *dcone, double mu, ZOLTVec y, ZOLTVec dy) { return 0; }

int LPConeX(void *dcone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX, double *tracexs) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  const int n = lp->n;
  const double mup = lp->muscale * mu;
  ZOLTVec ds = lp->wx2; /* the slack change; s keeps the dual slack */
  ZOLT_CHECK(lp_slack(lp, y, lp->ts));
  ZOLT_CHECK(lp_slack(lp, dy, ds));
  for (int k = 0; k < n; k++) {
    const double inv = 1.0 / lp->ts.val[k];
    double xk = mup * (inv - ds.val[k] * inv * inv);
    lp->x.val[k] = xk < 0.0 ? 0.0 : xk;
  }
  ZOLT_CHECK(lp_image(lp, lp->x, lp->w));
  ZOLT_CHECK(ZOLTVecAXPY(1.0, lp->w, AX));
  double trace = 0.0;
  ZOLT_CHECK(ZOLTVecDot(lp->ts, lp->x, &trace));
  *tracexs += trace;
  if (lp->xout) {
    for (int k = 0; k < n; k++) lp->xout[k] = lp->x.val[k];
  }
  return 0;
}

int LPConeHessian(void *dcone, double mu, ZOLTSchurMat M, ZOLTVec vrhs1, ZOLTVec vrhs2) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  const int m = lp->m, n = lp->n;
  const double mup = lp->muscale * mu;
  const LPConeMatrix *A = lp->A;
  for (int k = 0; k < n; k++) {
    const double sk = lp->s.val[k];
    lp->wx2.val[k] = mup / sk / sk;
  }
  for (int i = 0; i <= m + 1; i++) {
    int count = 0;
    ZOLT_CHECK(ZOLTSchurMatRowColumnScaling(M, i, lp->w2, &count));
    if (count == 0) continue;
    if (i == m + 1) {
      ZOLT_CHECK(ZOLTVecCopy(lp->wx2, lp->wx));
    } else {
      ZOLT_CHECK(ZOLTVecZero(lp->wx));
      for (int p = A->colstart[i - 1]; p < A->colstart[i]; p++) {
        const int k = A->rows[p];
        lp->wx.val[k] += lp->wx2.val[k] * A->values[p];
      }
    }
    ZOLT_CHECK(lp_image(lp, lp->wx, lp->w));
    ZOLT_CHECK(ZOLTVecPointwiseMult(lp->w2, lp->w, lp->w));
    ZOLT_CHECK(ZOLTSchurMatAddRow(M, i, 1.0, lp->w));
  }
  for (int k = 0; k < n; k++) lp->wx.val[k] = mup / lp->s.val[k];
  ZOLT_CHECK(lp_image(lp, lp->wx, lp->w));
  ZOLT_CHECK(ZOLTSchurMatDiagonalScaling(M, lp->w2));
  ZOLT_CHECK(ZOLTVecPointwiseMult(lp->w2, lp->w, lp->w));
  ZOLT_CHECK(ZOLTVecAXPY(1.0, lp->w, vrhs2));
  return 0;
}

int LPConeRHS(void *dcone, double mu, ZOLTVec vrow, ZOLTVec vrhs1, ZOLTVec vrhs2) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  const double mup = lp->muscale * mu;
  for (int k = 0; k < lp->n; k++) lp->wx.val[k] = mup / lp->s.val[k];
  ZOLT_CHECK(lp_image(lp, lp->wx, lp->w));
  ZOLT_CHECK(ZOLTVecPointwiseMult(vrow, lp->w, lp->w));
  ZOLT_CHECK(ZOLTVecAXPY(1.0, lp->w, vrhs2));
  return 0;
}

/* vout += vrow o (H vin), H the assembled Hessian T(d o a(i)): since
 * S(vin) = -(sum_i a(i) vin_i), the product is T(-d o S(vin)). */
int LPConeMultiply(void *dcone, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  const double mup = lp->muscale * mu;
  ZOLT_CHECK(lp_slack(lp, vin, lp->wx));
  for (int k = 0; k < lp->n; k++) {
    const double sk = lp->s.val[k];
    lp->wx.val[k] = -mup * lp->wx.val[k] / sk / sk;
  }
  ZOLT_CHECK(lp_image(lp, lp->wx, lp->w));
  ZOLT_CHECK(ZOLTVecPointwiseMult(vrow, lp->w, lp->w));
  ZOLT_CHECK(ZOLTVecAXPY(1.0, lp->w, vout));
  return 0;
}

int LPConeMaxStep(void *dcone, ZOLTVec dy, int kind, double *maxstep) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  ZOLTVec base = (kind == ZOLT_DUAL) ? lp->s : lp->ts;
  ZOLT_CHECK(lp_slack(lp, dy, lp->wx));
  double step = kNoStepLimit;
  for (int k = 0; k < lp->n; k++) {
    const double d = lp->wx.val[k];
    if (d < 0.0) {
      const double t = -base.val[k] / d;
      if (t < step) step = t;
    }
  }
  *maxstep = step;
  return 0;
}

int LPConeANorm2(void *dcone, ZOLTVec anorm2) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  const int m = lp->m;
  if (anorm2.dim != m + 2) return 1;
  double cc = 0.0;
  ZOLT_CHECK(ZOLTVecNorm2Squared(lp->c, &cc));
  if (cc != 0.0) anorm2.val[0] += cc;
  const LPConeMatrix *A = lp->A;
  for (int j = 0; j < m; j++) {
    double t = 0.0;
    for (int p = A->colstart[j]; p < A->colstart[j + 1]; p++) t += A->values[p] * A->values[p];
    if (t != 0.0) anorm2.val[j + 1] += t;
  }
  anorm2.val[m + 1] += 1.0;
  return 0;
}

int LPConeSparsity(void *dcone, int row, int *count, int counts[], int length) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  const int m = lp->m;
  if (row <= 0 || row >= m + 1) return 0;
  if (length < m + 2 || !lp->mark) return 1;
  const LPConeMatrix *A = lp->A;
  for (int k = 0; k < lp->n; k++) lp->mark[k] = 0;
  for (int p = A->colstart[row - 1]; p < A->colstart[row]; p++) lp->mark[A->rows[p]] = 1;
  for (int j = 0; j < m; j++) {
    int t = 0;
    for (int p = A->colstart[j]; p < A->colstart[j + 1]; p++) t += lp->mark[A->rows[p]];
    counts[j + 1] += t;
  }
  return 0;
}

int LPConeMonitor(void *dcone, int tag) { return 0; }

/* The slack c - A y at y (y[m+1] ignored) against the cone's x. */
int LPConeErrors(void *dcone, ZOLTVec y, ZOLTVec ax, double e[4]) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  const int m = lp->m, n = lp->n;
  if (y.dim != m + 2 || ax.dim != m + 2) return 1;
  const double yr = y.val[m + 1];
  y.val[m + 1] = 0.0;
  const int info = lp_slack(lp, y, lp->wx2);
  y.val[m + 1] = yr;
  ZOLT_CHECK(info);
  ZOLT_CHECK(lp_image(lp, lp->x, lp->w));
  for (int i = 0; i <= m; i++) ax.val[i] += lp->w.val[i];
  for (int k = 0; k < n; k++) {
    const double xk = lp->x.val[k], sk = lp->wx2.val[k], ck = lp->c.val[k];
    e[0] = std::fmin(e[0], xk);
    e[1] = std::fmin(e[1], sk);
    e[2] += xk * sk;
    e[3] += ck * ck;
  }
  return 0;
}

int LPConeDestroy(void *dcone) {
  LPCone lp = (LPCone)dcone;
  ZOLTVec *vecs[] = {&lp->ts, &lp->s, &lp->c, &lp->x, &lp->wx2, &lp->w2, &lp->w, &lp->ycopy, &lp->wx};
  for (ZOLTVec *v : vecs) ZOLTVecDestroy(v);
  ZOLT_FREE(lp->A);
  ZOLT_FREE(lp->mark);
  lp->key = 0;
  ZOLT_FREE(lp);
  return 0;
}

ZOLTConeOps lpconeops;

}  // namespace

extern "C" int LPConeOperationsInitialize(ZOLTConeOps *ops) {
  if (!ops) return 0;
  ZOLT_CHECK(ZOLTConeOpsInitialize(ops));
  ops->coneid = 2;
  ops->conesize = LPConeSize;
  ops->conesetup = LPConeSetup;
  ops->conesetup2 = LPConeSetup2;
  ops->conecomputes = LPConeS;
  ops->coneinverts = LPConeInvertS;
  ops->conelogdet = LPConePotential;
  ops->conesetxmaker = LPConeSetX;
  ops->conecomputex = LPConeX;
  ops->conehessian = LPConeHessian;
  ops->conemultiplyadd = LPConeMultiply;
  ops->conerhs = LPConeRHS;
  ops->conemaxstep = LPConeMaxStep;
  ops->coneanorm2 = LPConeANorm2;
  ops->conesparsity = LPConeSparsity;
  ops->conemonitor = LPConeMonitor;
  ops->conedestroy = LPConeDestroy;
  ops->coneview = nullptr;
  ops->coneerrors = LPConeErrors;
  ops->conename = "LP Cone";
  return 0;
}

extern "C" int ZOLTCreateLPCone(ZOLT zolt, LPCone *lpcone) {
  int m = 0;
  ZOLT_CHECK(ZOLTGetNumberOfVariables(zolt, &m));
  if (!lpcone) ZOLT_ERROR(1, "LP Cone: no place for the new cone\n");
  *lpcone = nullptr;
  LPCone lp;
  ZOLT_CALLOC(lp, struct LPCone_C, 1);
  lp->key = LPCONEKEY;
  lp->m = m;
  lp->muscale = 1.0;
  lp->n = 0;
  lp->xout = nullptr;
  ZOLTVec *vecs[] = {&lp->c, &lp->s, &lp->ts, &lp->x, &lp->ycopy, &lp->w, &lp->w2, &lp->wx, &lp->wx2};
  for (ZOLTVec *v : vecs) ZOLTVecCreateSeq(0, v);
  static const int ops_filled = LPConeOperationsInitialize(&lpconeops); /* once: other solvers read it */
  int info = ops_filled;
  if (!info) info = ZOLTAddCone(zolt, &lpconeops, (void *)lp);
  if (info) {
    ZOLT_FREE(lp);
    ZOLT_TRACE();
    return info;
  }
  *lpcone = lp;
  return 0;
}

extern "C" int LPConeSetData2(LPCone lpcone, int n, const int colstart[], const int rows[],
                              const double values[]) {
  LP_VALID(lpcone);
  const int m = lpcone->m;
  ZOLT_CHECK(lp_check_data(n, m + 1, colstart, rows, values, __func__));
  if (n == 0) return 0;
  ZOLT_CHECK(lp_install(lpcone, n, colstart, m, colstart, rows, values));
  return 0;
}

extern "C" int LPConeSetData(LPCone lpcone, int n, const int colstart[], const int rows[],
                             const double values[]) {
  LP_VALID(lpcone);
  const int m = lpcone->m;
  ZOLT_CHECK(lp_check_data(n, m + 1, colstart, rows, values, __func__));
  if (n == 0) return 0;
  ZOLT_CHECK(lp_install(lpcone, n, colstart + 1, 0, colstart, rows, values));
  return 0;
}

extern "C" int LPConeScaleBarrier(LPCone lpcone, double weight) {
  LP_VALID(lpcone);
  if (weight > 0.0 && std::isfinite(weight)) lpcone->muscale = weight;
  return 0;
}

extern "C" int LPConeSetXArray(LPCone lpcone, double x[], int n) {
  LP_VALID(lpcone);
  if (n == lpcone->n) lpcone->xout = x;
  return 0;
}

extern "C" int LPConeGetXArray(LPCone lpcone, double **x, int *n) {
  LP_VALID(lpcone);
  if (x) *x = lpcone->x.val;
  if (n) *n = lpcone->x.dim;
  return 0;
}

extern "C" int LPConeGetSArray(LPCone lpcone, double **s, int *n) {
  LP_VALID(lpcone);
  if (s) *s = lpcone->s.val;
  if (n) *n = lpcone->s.dim;
  return 0;
}

extern "C" int LPConeGetData(LPCone lpcone, int i, double array[], int length) {
  LP_VALID(lpcone);
  if (i < 0 || i > lpcone->m) {
    ZOLT_ERROR(1, "Invalid variable number: Is 0 <= %d <= %d?\n", i, lpcone->m);
  }
  if (i == 0) {
    ZOLTVec v = {length, array};
    ZOLT_CHECK(ZOLTVecCopy(lpcone->c, v));
    return 0;
  }
  if (length > 0 && !array) return 2;
  for (int k = 0; k < length; k++) array[k] = 0.0;
  if (lpcone->n <= 0) return 0;
  if (length < lpcone->n) {
    ZOLT_ERROR(1, "LP Cone: array of length %d for %d inequalities\n", length, lpcone->n);
  }
  const LPConeMatrix *A = lpcone->A;
  for (int p = A->colstart[i - 1]; p < A->colstart[i]; p++) array[A->rows[p]] += A->values[p];
  return 0;
}

extern "C" int LPConeGetDimension(LPCone lpcone, int *n) {
  LP_VALID(lpcone);
  *n = (int)(lpcone->muscale * lpcone->n);
  return 0;
}

extern "C" int LPConeGetNumberOfInequalities(LPCone lpcone, int *n) {
  LP_VALID(lpcone);
  *n = lpcone->n;
  return 0;
}
