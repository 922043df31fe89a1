/* The LP cone: slack s = -(A y_{1..m} + y_0 c + y_{m+1} e) >= 0 with the
 * barrier -muscale * mu * sum ln s_k.  The coefficient matrix stays in the
 * caller's compressed-column arrays; the cone copies only the c column. */
#include "zoltlp.h"

#include <cmath>

#include "zolt_solver.h"
#include "zolterror.h"
#include "zoltschurmat.h"

namespace {

// The caller's name comes in through func, so the message names the public routine that got the
// bad handle, not this helper.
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

/* out := S(v) = -(A v_{1..m} + v_0 c + v_{m+1} e), n values. */
int lp_slack(LPCone lp, ZOLTVec v, double out[]) {
  const int m = lp->m, n = lp->n;
  // A vector has m + 2 entries: slot 0 multiplies c, slots 1 ... m are the variables, and slot m +
  // 1 is r.
  if (v.dim != m + 2) return 1;
  const LPConeMatrix *A = lp->A;
  const double v0 = v.val[0], vr = v.val[m + 1];
  // Each slack starts with its c and r parts, and the columns are subtracted afterwards. With v_0
  // = -1, c_k = 4, r = 0, one coefficient 2 and y = 1, it starts at 4 and ends at 4 - 2 = 2, which
  // is c - A y.
  for (int k = 0; k < n; k++) out[k] = -(v0 * lp->c.val[k] + vr);
  for (int j = 0; j < m; j++) {
    const double vj = v.val[j + 1];
    // A zero variable changes no slack, so its whole column is skipped; this pays off for sparse
    // vectors.
    if (vj == 0.0) continue;
    for (int p = A->colstart[j]; p < A->colstart[j + 1]; p++) out[A->rows[p]] -= A->values[p] * vj;
  }
  return 0;
}

/* out := T(u) = (c.u, A_1.u, ..., A_m.u, e.u) for n values u. */
int lp_image(LPCone lp, const double u[], ZOLTVec out) {
  // Up to sign this is the transpose of lp_slack: T(u).v = -u.S(v). The two must keep the same
  // slot layout and the same signs, because the Hessian, gradient and X operations combine them.
  const int m = lp->m, n = lp->n;
  if (out.dim != m + 2) return 1;
  const LPConeMatrix *A = lp->A;
  double c0 = 0.0, sum = 0.0;
  for (int k = 0; k < n; k++) {
    c0 += lp->c.val[k] * u[k];
    sum += u[k];
  }
  out.val[0] = c0;
  for (int j = 0; j < m; j++) {
    double t = 0.0;
    for (int p = A->colstart[j]; p < A->colstart[j + 1]; p++) t += A->values[p] * u[A->rows[p]];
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
  // With no inequalities the arrays are not looked at and may be null; the setters then return
  // without installing anything.
  if (n == 0) return 0;
  if (!colstart) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME, "LP Cone: missing column starts\n");
    return 1;
  }
  // A first start of 0 together with starts that never decrease keeps every later index p within 0
  // ... nnz - 1. That is why both are checked before any entry is read.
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
      // Later loops use rows[p] as an index into arrays of length n without testing it again, so a
      // bad index has to be stopped here.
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
  // Both allocations come before any change to lp, so running out of memory leaves the cone with
  // its earlier data.
  ZOLTVec c;
  LPConeMatrix *A = nullptr;
  ZOLT_CHECK(ZOLTVecCreateSeq(n, &c));
  A = (LPConeMatrix *)ZOLTAllocate(1, sizeof(LPConeMatrix));
  if (!A) {
    ZOLTVecDestroy(&c);
    ZOLT_TRACE();
    return 1;
  }
  // Entries that repeat a row add up, as they do when lp_slack and lp_image run over the
  // coefficient columns.
  for (int p = colstart[cbeg]; p < colstart[cbeg + 1]; p++) c.val[rows[p]] += values[p];
  A->ncols = lp->m;
  A->nrows = n;
  // These three pointers are borrowed. The caller must keep the arrays alive and unchanged while
  // the cone is in use, since they were checked only once; the constant column is the cone's own
  // copy.
  A->values = values;
  A->rows = rows;
  A->colstart = acol;
  ZOLTVecDestroy(&lp->c);
  ZOLT_FREE(lp->A);
  lp->c = c;
  lp->A = A;
  // A different n no longer matches the arrays of an earlier LPConeSetup, so lp_ready refuses the
  // operations until setup runs again.
  lp->n = n;
  // New data reset the barrier weight, so LPConeScaleBarrier has to be called after the data are
  // set to have an effect.
  lp->muscale = 1.0;
  return 0;
}

/* ---- cone operations ---- */

int LPConeSize(void *dcone, double *n) {
  // Each inequality counts with its barrier weight: muscale = 2 and n = 3 give a size of 6.
  LPCone lp = (LPCone)dcone;
  *n = lp->n <= 0 ? 0.0 : lp->muscale * lp->n;
  return 0;
}

int LPConeSetup(void *dcone, ZOLTVec y) {
  LPCone lp = (LPCone)dcone;
  // A cone without inequalities takes no part. Most operations return at this test without writing
  // their outputs, so a caller must give values such as *psd or *maxstep a start value of its own.
  if (lp->n <= 0) return 0;
  if (y.dim != lp->m + 2) {
    ZOLT_ERROR(1, "LP Cone: vector length %d, expected %d\n", y.dim, lp->m + 2);
  }
  ZOLTVec *mv[] = {&lp->w, &lp->w2, &lp->ycopy};
  ZOLTVec *nv[] = {&lp->wx, &lp->wx2};
  for (ZOLTVec *v : mv) {
    // Setup may run more than once; the old vector is released before it is replaced. The first
    // group takes its length m + 2 from y, the second its length n from c.
    ZOLTVecDestroy(v);
    ZOLT_CHECK(ZOLTVecDuplicate(y, v));
  }
  for (ZOLTVec *v : nv) {
    ZOLTVecDestroy(v);
    ZOLT_CHECK(ZOLTVecDuplicate(lp->c, v));
  }
  // This releases the former slack arrays, so pointers obtained earlier from LPConeGetXArray or
  // LPConeGetSArray are no longer valid.
  ZOLT_CHECK(ZOLTLinearSlackCreate(&lp->slack, lp->n));
  ZOLT_FREE(lp->mark);
  ZOLT_CALLOC(lp->mark, int, lp->n);
  return 0;
}

/* Every operation below needs the arrays of ZOLTConeSetUp. */
int lp_ready(LPCone lp, const char *func) {
  if (lp->slack.n != lp->n || lp->wx.dim != lp->n || lp->w.dim != lp->m + 2) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME, "LP Cone: not set up for %d inequalities\n", lp->n);
    return 1;
  }
  return 0;
}

#define LP_READY(lp) ZOLT_CHECK(lp_ready((lp), __func__))

int LPConeSetup2(void *dcone, ZOLTVec y, ZOLTSchurMat M) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  ZOLTLogMessage(lp, 19, "Setup LP Cone of dimension: %d\n", lp->n);
  return 0;
}

int LPConeS(void *dcone, ZOLTVec y, int kind, int *psd) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  LP_READY(lp);
  ZOLT_CHECK(ZOLTVecCopy(y, lp->ycopy));
  // A dual point goes to s, which the barrier, Hessian and right-hand side read. Other points go
  // to ts, so trying one leaves the data of the current dual point intact.
  double *target = (kind == ZOLT_DUAL) ? lp->slack.s : lp->slack.ts;
  ZOLT_CHECK(lp_slack(lp, y, target));
  *psd = ZOLTLinearSlackPositive(target, lp->n);
  return 0;
}

// The slacks form a diagonal, so there is nothing to factor or invert ahead of time; the weight
// routines divide by s where they need it.
int LPConeInvertS(void *dcone) { return 0; }

int LPConePotential(void *dcone, double *first, double *logdet) {
  LPCone lp = (LPCone)dcone;
  *first = 0.0;
  *logdet = 0.0;
  if (lp->n <= 0) return 0;
  // The logarithms use the s of the last dual call to LPConeS. That point must have been reported
  // positive, since a zero or negative slack has no finite logarithm.
  LP_READY(lp);
  *logdet = ZOLTLinearSlackLogBarrier(lp->slack.s, lp->n, lp->muscale);
  return 0;
}

// Nothing is stored here because LPConeX receives mu, y and dy itself and forms both slack vectors
// from them.
int LPConeSetX(void *dcone, double mu, ZOLTVec y, ZOLTVec dy) { return 0; }

/* x at (y, dy) from the slacks there; a negative value is reported as 0.
 * The dual slack s is left as it was. */
int LPConeX(void *dcone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX, double *tracexs) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  LP_READY(lp);
  ZOLTLinearSlack *ls = &lp->slack;
  // Overwriting ts means that a later LPConeMaxStep for the primal kind measures from this y until
  // LPConeS fills ts again.
  ZOLT_CHECK(lp_slack(lp, y, ls->ts));
  ZOLT_CHECK(lp_slack(lp, dy, ls->ds));
  ZOLTLinearSlackPrimal(ls, lp->muscale * mu);
  // The cut at 0 has to come before the image and the trace, so that AX, the trace and the array
  // handed to the caller all describe the same x.
  for (int k = 0; k < lp->n; k++) {
    if (ls->x[k] < 0.0) ls->x[k] = 0.0;
  }
  ZOLT_CHECK(lp_image(lp, ls->x, lp->w));
  // AX and *tracexs are added to, not set, so the contributions of several cones can be summed in
  // them.
  ZOLT_CHECK(ZOLTVecAXPY(1.0, lp->w, AX));
  double trace = 0.0;
  ZOLT_CHECK(ZOLTLinearSlackTraceXS(ls, &trace));
  *tracexs += trace;
  if (lp->xout) {
    for (int k = 0; k < lp->n; k++) lp->xout[k] = ls->x[k];
  }
  return 0;
}

/* Row i of the Hessian is T(h o a(i)), a(i) the coefficients of variable i
 * (e for r); only the entries the Schur matrix stores are kept. */
int LPConeHessian(void *dcone, double mu, ZOLTSchurMat M, ZOLTVec vrhs1, ZOLTVec vrhs2) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  LP_READY(lp);
  const int m = lp->m;
  const LPConeMatrix *A = lp->A;
  // g and h live in the work vectors wx and wx2. The row loop also uses wx for h o a(i), so g can
  // be filled only after the loop; h must stay untouched throughout it.
  double *g = lp->wx.val, *h = lp->wx2.val;
  ZOLTLinearSlackWeights(lp->slack.s, lp->n, lp->muscale * mu, nullptr, h);
  for (int i = 0; i <= m + 1; i++) {
    int count = 0;
    ZOLT_CHECK(ZOLTSchurMatRowColumnScaling(M, i, lp->w2, &count));
    // A zero count means nothing of this row is wanted, which saves the pass over all columns in
    // lp_image.
    if (count == 0) continue;
    if (i == m + 1) {
      // The coefficients of r are all ones, so h o a(i) is h itself.
      ZOLT_CHECK(ZOLTVecCopy(lp->wx2, lp->wx));
    } else {
      ZOLT_CHECK(ZOLTVecZero(lp->wx));
      for (int p = A->colstart[i - 1]; p < A->colstart[i]; p++) {
        const int k = A->rows[p];
        lp->wx.val[k] += h[k] * A->values[p];
      }
    }
    ZOLT_CHECK(lp_image(lp, lp->wx.val, lp->w));
    // The image is computed for all variables, then scaled by w2 before it is added to the matrix.
    ZOLT_CHECK(ZOLTVecPointwiseMult(lp->w2, lp->w, lp->w));
    ZOLT_CHECK(ZOLTSchurMatAddRow(M, i, 1.0, lp->w));
  }
  ZOLTLinearSlackWeights(lp->slack.s, lp->n, lp->muscale * mu, g, nullptr);
  ZOLT_CHECK(lp_image(lp, g, lp->w));
  // w2 still holds the scaling of a single row; it is replaced here before the gradient is scaled
  // with it.
  ZOLT_CHECK(ZOLTSchurMatDiagonalScaling(M, lp->w2));
  ZOLT_CHECK(ZOLTVecPointwiseMult(lp->w2, lp->w, lp->w));
  ZOLT_CHECK(ZOLTVecAXPY(1.0, lp->w, vrhs2));
  return 0;
}

int LPConeRHS(void *dcone, double mu, ZOLTVec vrow, ZOLTVec vrhs1, ZOLTVec vrhs2) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  LP_READY(lp);
  // The same gradient T(mu'/s) that ends LPConeHessian, but scaled by the caller's vrow and
  // without touching the matrix.
  ZOLTLinearSlackWeights(lp->slack.s, lp->n, lp->muscale * mu, lp->wx.val, nullptr);
  ZOLT_CHECK(lp_image(lp, lp->wx.val, lp->w));
  ZOLT_CHECK(ZOLTVecPointwiseMult(vrow, lp->w, lp->w));
  ZOLT_CHECK(ZOLTVecAXPY(1.0, lp->w, vrhs2));
  return 0;
}

/* vout += vrow o (H vin), H the assembled Hessian T(h o a(i)): since
 * S(vin) = -(sum_i a(i) vin_i), the product is T(-h o S(vin)). */
int LPConeMultiply(void *dcone, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  LP_READY(lp);
  double *h = lp->wx2.val;
  // h is computed anew on each call because wx2 is shared work space; LPConeErrors, for one,
  // overwrites it with slacks.
  ZOLTLinearSlackWeights(lp->slack.s, lp->n, lp->muscale * mu, nullptr, h);
  ZOLT_CHECK(lp_slack(lp, vin, lp->wx.val));
  // The minus sign cancels the one inside lp_slack. For one inequality with coefficient 2, h =
  // 0.25 and vin = 3, the slack is -6, this line gives 1.5 and the image 3, which equals 2 * 0.25
  // * 2 * 3.
  for (int k = 0; k < lp->n; k++) lp->wx.val[k] = -h[k] * lp->wx.val[k];
  ZOLT_CHECK(lp_image(lp, lp->wx.val, lp->w));
  ZOLT_CHECK(ZOLTVecPointwiseMult(vrow, lp->w, lp->w));
  ZOLT_CHECK(ZOLTVecAXPY(1.0, lp->w, vout));
  return 0;
}

int LPConeMaxStep(void *dcone, ZOLTVec dy, int kind, double *maxstep) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  LP_READY(lp);
  ZOLTLinearSlack *ls = &lp->slack;
  // The slack map is linear, so S(y + t dy) = S(y) + t S(dy), and applying it to dy gives the
  // change per unit step. The base must come from an earlier LPConeS of the same kind, or from
  // LPConeX for ts.
  ZOLT_CHECK(lp_slack(lp, dy, ls->ds));
  const double *base = (kind == ZOLT_DUAL) ? ls->s : ls->ts;
  *maxstep = ZOLTLinearSlackMaxStep(base, ls->ds, lp->n, ZOLT_SLACK_NO_STEP_LIMIT);
  return 0;
}

int LPConeANorm2(void *dcone, ZOLTVec anorm2) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  const int m = lp->m;
  if (anorm2.dim != m + 2) return 1;
  double cc = 0.0;
  // Squared norms are added to what anorm2 already holds. Only the installed data are read, so
  // this works before LPConeSetup.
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
  // Only the variables 1 ... m are answered for; slots 0 and m + 1 add no counts.
  if (row <= 0 || row >= m + 1) return 0;
  // The marks exist only once LPConeSetup has run.
  if (length < m + 2 || !lp->mark) return 1;
  const LPConeMatrix *A = lp->A;
  for (int k = 0; k < lp->n; k++) lp->mark[k] = 0;
  // Marking the inequalities of this variable lets one pass over the other columns count the
  // shared ones. If variable 1 occurs in inequalities 0 and 2 and variable 2 in 2 and 3, the query
  // for row 1 adds 1 to counts[2]. A count of 0 means the two variables do not meet in this cone's
  // Hessian.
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
int LPConeErrors(void *dcone, ZOLTVec y, ZOLTVec ax, double e[5]) {
  LPCone lp = (LPCone)dcone;
  if (lp->n <= 0) return 0;
  LP_READY(lp);
  const int m = lp->m, n = lp->n;
  if (y.dim != m + 2 || ax.dim != m + 2) return 1;
  double *slack = lp->wx2.val;
  const double yr = y.val[m + 1];
  // y is passed by value but its entries are the caller's, so r is cleared only for the slack call
  // and put back before an error can return.
  y.val[m + 1] = 0.0;
  const int info = lp_slack(lp, y, slack);
  y.val[m + 1] = yr;
  ZOLT_CHECK(info);
  // These are the values of the last LPConeX, so that call has to come first.
  const double *x = lp->slack.x;
  ZOLT_CHECK(lp_image(lp, x, lp->w));
  // The loop stops at m, leaving the r entry of ax alone.
  for (int i = 0; i <= m; i++) ax.val[i] += lp->w.val[i];
  for (int k = 0; k < n; k++) {
    const double ck = lp->c.val[k];
    // The first two entries are running minima and the next two running sums (x's and |c|^2), so
    // the caller must initialise them and other cones can continue them. e[4] is not written.
    e[0] = std::fmin(e[0], x[k]);
    e[1] = std::fmin(e[1], slack[k]);
    e[2] += x[k] * slack[k];
    e[3] += ck * ck;
  }
  return 0;
}

int LPConeDestroy(void *dcone) {
  LPCone lp = (LPCone)dcone;
  ZOLTVec *vecs[] = {&lp->c, &lp->wx2, &lp->w2, &lp->w, &lp->ycopy, &lp->wx};
  for (ZOLTVec *v : vecs) ZOLTVecDestroy(v);
  ZOLTLinearSlackDestroy(&lp->slack);
  // Only the small record is freed; the compressed-column arrays it points to, like xout, belong
  // to the caller.
  ZOLT_FREE(lp->A);
  ZOLT_FREE(lp->mark);
  lp->key = 0;
  ZOLT_FREE(lp);
  return 0;
}

ZOLTConeOps lp_cone_table() {
  // The empty initialiser makes any entry not assigned below null instead of indeterminate.
  ZOLTConeOps ops = {};
  ops.coneid = 2;
  ops.conesize = LPConeSize;
  ops.conesetup = LPConeSetup;
  ops.conesetup2 = LPConeSetup2;
  ops.conecomputes = LPConeS;
  ops.coneinverts = LPConeInvertS;
  ops.conelogdet = LPConePotential;
  ops.conesetxmaker = LPConeSetX;
  ops.conecomputex = LPConeX;
  ops.conehessian = LPConeHessian;
  ops.conemultiplyadd = LPConeMultiply;
  ops.conerhs = LPConeRHS;
  ops.conemaxstep = LPConeMaxStep;
  ops.coneanorm2 = LPConeANorm2;
  ops.conesparsity = LPConeSparsity;
  ops.conemonitor = LPConeMonitor;
  ops.conedestroy = LPConeDestroy;
  ops.coneview = nullptr;
  ops.coneerrors = LPConeErrors;
  ops.conename = "LP Cone";
  return ops;
}

}  // namespace

/* Built on first use (thread-safe) and never changed after. */
extern "C" ZOLTConeOps *LPConeOperations(void) {
  return ZOLTTableOnce<lp_cone_table>();
}

extern "C" int ZOLTCreateLPCone(ZOLT zolt, LPCone *lpcone) {
  int m = 0;
  // m is fixed here for the cone's lifetime; the data setters expect m + 1 columns and the vectors
  // m + 2 entries.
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
  ZOLTVec *vecs[] = {&lp->c, &lp->ycopy, &lp->w, &lp->w2, &lp->wx, &lp->wx2};
  // Empty vectors give LPConeSetup and lp_install something valid to destroy on their first run.
  for (ZOLTVec *v : vecs) ZOLTVecCreateSeq(0, v);
  // The solver is given lp as the cone's data, which the operations receive back as dcone. The
  // caller's handle is set only after this succeeds.
  int info = ZOLTAddCone(zolt, LPConeOperations(), (void *)lp);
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
  // Here the constant column comes last, as column m. With m = 2 and colstart = {0, 2, 3, 5},
  // entries 0-1 belong to y_1, entry 2 to y_2 and entries 3-4 to c.
  ZOLT_CHECK(lp_install(lpcone, n, colstart, m, colstart, rows, values));
  return 0;
}

extern "C" int LPConeSetData(LPCone lpcone, int n, const int colstart[], const int rows[],
                             const double values[]) {
  LP_VALID(lpcone);
  const int m = lpcone->m;
  ZOLT_CHECK(lp_check_data(n, m + 1, colstart, rows, values, __func__));
  if (n == 0) return 0;
  // Here the constant column comes first, so the variables' starts begin one place later. With m =
  // 2 and colstart = {0, 2, 3, 5}, entries 0-1 belong to c, entry 2 to y_1 and entries 3-4 to y_2.
  ZOLT_CHECK(lp_install(lpcone, n, colstart + 1, 0, colstart, rows, values));
  return 0;
}

extern "C" int LPConeScaleBarrier(LPCone lpcone, double weight) {
  LP_VALID(lpcone);
  // A weight that is zero, negative, infinite or NaN is ignored without an error and the old one
  // stays.
  if (weight > 0.0 && std::isfinite(weight)) lpcone->muscale = weight;
  return 0;
}

extern "C" int LPConeSetXArray(LPCone lpcone, double x[], int n) {
  LP_VALID(lpcone);
  // A length other than the current n is ignored and still returns 0, so the data must be set
  // before the array is given.
  if (n == lpcone->n) lpcone->xout = x;
  return 0;
}

extern "C" int LPConeGetXArray(LPCone lpcone, double **x, int *n) {
  LP_VALID(lpcone);
  // This is the cone's own array, not a copy. It is null with length 0 before setup, and LPConeX
  // rewrites its contents.
  if (x) *x = lpcone->slack.x;
  if (n) *n = lpcone->slack.n;
  return 0;
}

extern "C" int LPConeGetSArray(LPCone lpcone, double **s, int *n) {
  LP_VALID(lpcone);
  // Also the cone's own array; it holds the slacks of the last dual point given to LPConeS.
  if (s) *s = lpcone->slack.s;
  if (n) *n = lpcone->slack.n;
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
  // Clearing the whole array first makes absent inequalities read 0, lets repeated entries add up
  // below, and zeroes any tail beyond n.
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
  // This is the weighted size cut down to an integer: muscale = 1.5 and n = 3 give 4.
  // LPConeGetNumberOfInequalities returns the plain 3.
  LP_VALID(lpcone);
  *n = (int)(lpcone->muscale * lpcone->n);
  return 0;
}

extern "C" int LPConeGetNumberOfInequalities(LPCone lpcone, int *n) {
  LP_VALID(lpcone);
  *n = lpcone->n;
  return 0;
}
