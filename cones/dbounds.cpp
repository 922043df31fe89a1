/* The variable bounds cone: each bound  coef * y_j <= bound  has its own
 * slack, barrier term and primal value.  Every bound touches one variable,
 * so the Hessian is diagonal plus the couplings with r. */
#include "dbounds.h"

#include <cmath>

#include "zolt_solver.h"
#include "zolterror.h"
#include "zoltschurmat.h"

namespace {

// Returns 101 for a null handle or a key other than BCONEKEY; func is the caller's name, so the
// message points at the routine that was given the bad handle.
int bcone_valid(BCone b, const char *func) {
  if (!b || b->key != BCONEKEY) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME, "ZOLTERROR: Invalid Bcone object\n");
    return 101;
  }
  return 0;
}

// Returns from the enclosing function on failure, so it fits only functions that return int.
// __func__ expands inside that function, which is how its name reaches the message.
#define BCONE_VALID(b)                          \
  do {                                          \
    int bc_info_ = bcone_valid((b), __func__);  \
    if (bc_info_) return bc_info_;              \
  } while (0)

/* The per-bound arrays must cover every bound and the vector must have the
 * solver's length m + 2. */
int bcone_check(BCone b, ZOLTVec v, const char *func) {
  // slack.n is the bound count at BConeSetup. BConeSetBound raises count without resizing the
  // slack arrays, so a bound added after set-up is caught here before a loop over count runs past
  // them.
  if (b->slack.n < b->count) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME,
                   "VariableBounds Cone: %d bounds but set up for %d\n", b->count, b->slack.n);
    return 1;
  }
  if (v.dim != b->m + 2 || (v.dim > 0 && !v.val)) {
    ZOLTPrintError(0, func, __LINE__, ZOLT_FILE_NAME,
                   "VariableBounds Cone: vector length %d, expected %d\n", v.dim, b->m + 2);
    return 1;
  }
  return 0;
}

#define BCONE_CHECK(b, v)                              \
  do {                                                 \
    int bc_info_ = bcone_check((b), (v), __func__);    \
    if (bc_info_) return bc_info_;                     \
  } while (0)

/* out_i := -(v_0 bound_i + coef_i v[var_i] + rcoef v[m+1]). */
void bcone_slack(BCone b, ZOLTVec v, double *out) {
  // The map is linear in v, so the same routine gives the slacks from a point and their change
  // from a direction. With v_0 = -1, r = 0 and the bound y_3 <= 5, y_3 = 2 gives -(-5 + 2) = 3; a
  // direction with only dy_3 = 1 gives -1.
  const double v0 = v.val[0], vr = v.val[b->m + 1];
  for (int i = 0; i < b->count; i++) {
    out[i] = -(v0 * b->bound[i] + b->coef[i] * v.val[b->var[i]] + b->rcoef * vr);
  }
}

/* ---- cone operations ---- */

int BConeSize(void *dcone, double *n) {
  BCone b = (BCone)dcone;
  *n = (double)b->count;
  return 0;
}

int BConeSetup(void *dcone, ZOLTVec y) {
  BCone b = (BCone)dcone;
  if (b->count < 1) return 0;
  // Sized by the bounds present now, so they must all be entered before this call; an empty cone
  // allocates nothing.
  ZOLT_CHECK(ZOLTLinearSlackCreate(&b->slack, b->count));
  return 0;
}

int BConeSetup2(void *dcone, ZOLTVec y, ZOLTSchurMat M) {
  BCone b = (BCone)dcone;
  // The old work vectors go first, so set-up can be repeated. On the first call these are the
  // length 0 vectors made in ZOLTCreateBCone.
  ZOLTVecDestroy(&b->w);
  ZOLTVecDestroy(&b->w2);
  ZOLT_CHECK(ZOLTVecDuplicate(y, &b->w));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &b->w2));
  return 0;
}

int BConeS(void *dcone, ZOLTVec y, int kind, int *psd) {
  BCone b = (BCone)dcone;
  if (b->count < 1) {
    *psd = 1;
    return 0;
  }
  BCONE_CHECK(b, y);
  // The two points have separate storage: s, from ZOLT_DUAL, is what the barrier, the Hessian and
  // the gradient read later, while any other kind goes to ts and leaves s untouched. These
  // routines therefore depend on the last ZOLT_DUAL call.
  double *target = (kind == ZOLT_DUAL) ? b->slack.s : b->slack.ts;
  bcone_slack(b, y, target);
  *psd = ZOLTLinearSlackPositive(target, b->count);
  return 0;
}

// Nothing to prepare: the routines that need 1/s divide by the slack themselves.
int BConeInvertS(void *dcone) { return 0; }

int BConePotential(void *dcone, double *first, double *logdet) {
  BCone b = (BCone)dcone;
  *first = 0.0;
  *logdet = 0.0;
  if (b->count <= 0) return 0;
  // There is no vector argument to hand to BCONE_CHECK, so only the array length is tested. The
  // barrier is taken at s, the last ZOLT_DUAL point.
  if (b->slack.n < b->count) return 1;
  *logdet = ZOLTLinearSlackLogBarrier(b->slack.s, b->count, b->muscale);
  return 0;
}

// Nothing is saved here because BConeX receives mu, y and dy itself and recomputes both sets of
// slacks.
int BConeSetX(void *dcone, double mu, ZOLTVec y, ZOLTVec dy) { return 0; }

/* x at (y, dy), negative values kept; AX gains coef_i x_i at var_i and the
 * constants bound_i x_i at element 0 (r's element is left alone).  The
 * primal values, the Hessian and the gradient keep this cone's own order of
 * operations: the iterates depend on their rounding. */
int BConeX(void *dcone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX, double *tracexs) {
  BCone b = (BCone)dcone;
  if (b->count < 1) return 0;
  BCONE_CHECK(b, y);
  BCONE_CHECK(b, dy);
  BCONE_CHECK(b, AX);
  ZOLTLinearSlack *ls = &b->slack;
  const double mup = b->muscale * mu;
  // Overwrites ts, so a later BConeMaxStep of a kind other than ZOLT_DUAL measures from this y.
  bcone_slack(b, y, ls->ts);
  bcone_slack(b, dy, ls->ds);
  double trace = 0.0, constant = 0.0;
  for (int i = 0; i < b->count; i++) {
    // First-order expansion of mu'/s along dy: x = (mu'/s)(1 - ds/s). With mu' = 1, s = 2 and ds =
    // 1, t is 0.5 and x is 0.5 - 0.25 = 0.25, adding 0.5 to the trace. A ds larger than s makes x
    // negative.
    const double t = mup / ls->ts[i];
    const double xi = t - t * (ls->ds[i] / ls->ts[i]);
    ls->x[i] = xi;
    if (b->coef[i] * xi != 0.0) AX.val[b->var[i]] += b->coef[i] * xi;
    trace += xi * ls->ts[i];
    constant += xi * b->bound[i];
    // The caller's array, if one was registered, gets the values in the order the bounds were
    // added.
    if (b->xout) b->xout[i] = xi;
  }
  if (constant != 0.0) AX.val[0] += constant;
  *tracexs += trace;
  return 0;
}

/* Bound i is the LP row bound_i - coef_i y_var >= 0 with multiplier x_i. */
int BConeErrors(void *dcone, ZOLTVec y, ZOLTVec ax, double e[5]) {
  BCone b = (BCone)dcone;
  if (b->count < 1) return 0;
  BCONE_CHECK(b, y);
  BCONE_CHECK(b, ax);
  const double y0 = y.val[0];
  for (int i = 0; i < b->count; i++) {
    // Unlike bcone_slack this leaves out the r term, so it measures the bound itself at y. The
    // multipliers are those stored by the last BConeX, not recomputed for this y.
    const double slack = -(y0 * b->bound[i] + b->coef[i] * y.val[b->var[i]]);
    const double xi = b->slack.x[i];
    ax.val[b->var[i]] += b->coef[i] * xi;
    ax.val[0] += b->bound[i] * xi;
    // e[0] and e[1] keep running minima of multiplier and slack, and e[2] and e[3] running sums of
    // x times slack and of squared constants. The caller's starting values and other contributions
    // are kept.
    e[0] = std::fmin(e[0], xi);
    e[1] = std::fmin(e[1], slack);
    e[2] += xi * slack;
    e[3] += b->bound[i] * b->bound[i];
  }
  return 0;
}

/* Bound i is the row a = (coef_i at var_i, rcoef at r) restricted to the
 * variables this Schur matrix computes (B and C below are those entries over
 * the slack): the diagonal gets mu' a_j^2 / s^2, the r border
 * mu' a_j a_r / s^2 and the gradient mu' a / s. */
int BConeHessian(void *dcone, double mu, ZOLTSchurMat M, ZOLTVec vrhs1, ZOLTVec vrhs2) {
  BCone b = (BCone)dcone;
  if (b->count < 1) return 0;
  BCONE_CHECK(b, vrhs2);
  BCONE_CHECK(b, b->w);
  const int m = b->m;
  const double mup = b->muscale * mu;
  const double *s = b->slack.s;
  // w collects the diagonal over all bounds and is added to M once after the loop, so several
  // bounds on one variable simply sum. It must start from zero, as it still holds the previous
  // call's diagonal.
  ZOLT_CHECK(ZOLTVecZero(b->w));
  ZOLT_CHECK(ZOLTSchurMatDiagonalScaling(M, b->w2));
  double *w = b->w.val, *w2 = b->w2.val, *rhs2 = vrhs2.val;
  for (int i = 0; i < b->count; i++) {
    const int j = b->var[i];
    // A zero in w2 removes that variable's part. With w2[j] = 1, coef = -1, s = 4 and mu' = 2, B
    // is -0.25, the gradient gains -0.5 and the diagonal 0.125.
    const double B = w2[j] * b->coef[i] / s[i];
    const double C = w2[m + 1] * b->rcoef / s[i];
    if (B != 0.0) {
      if (mup * B != 0.0) rhs2[j] += mup * B;
      if (mup * B * B != 0.0) w[j] += mup * B * B;
    }
    if (C != 0.0) {
      if (mup * C != 0.0) rhs2[m + 1] += mup * C;
      if (mup * C * C != 0.0) w[m + 1] += mup * C * C;
      // The r coupling is off the diagonal, so it cannot go through w and is added to M directly,
      // bound by bound.
      ZOLT_CHECK(ZOLTSchurMatAddR(M, j, mup * B * C));
    }
  }
  ZOLT_CHECK(ZOLTSchurMatAddDiagonal(M, b->w));
  return 0;
}

int BConeRHS(void *dcone, double mu, ZOLTVec vrow, ZOLTVec vrhs1, ZOLTVec vrhs2) {
  BCone b = (BCone)dcone;
  if (b->count < 1) return 0;
  BCONE_CHECK(b, vrow);
  BCONE_CHECK(b, vrhs2);
  const int m = b->m;
  const double mup = b->muscale * mu;
  const double *row = vrow.val;
  double *rhs2 = vrhs2.val;
  for (int i = 0; i < b->count; i++) {
    const int j = b->var[i];
    const double inv = 1.0 / b->slack.s[i];
    // Here each entry is weighted by vrow instead of the Schur matrix's scaling, and element 0
    // also gets its share through the bound's constant, which BConeHessian does not add.
    double t = mup * row[0] * b->bound[i] * inv;
    if (t != 0.0) rhs2[0] += t;
    t = mup * row[j] * b->coef[i] * inv;
    if (t != 0.0) rhs2[j] += t;
    t = mup * row[m + 1] * b->rcoef * inv;
    if (t != 0.0) rhs2[m + 1] += t;
  }
  return 0;
}

/* The diagonal of the Hessian times vin; the r coupling is left out. */
int BConeMultiply(void *dcone, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout) {
  BCone b = (BCone)dcone;
  if (b->count < 1) return 0;
  BCONE_CHECK(b, vrow);
  BCONE_CHECK(b, vin);
  BCONE_CHECK(b, vout);
  const double mup = b->muscale * mu;
  for (int i = 0; i < b->count; i++) {
    const int j = b->var[i];
    if (vrow.val[j] != 0.0 && vin.val[j] != 0.0) {
      const double t = b->coef[i] / b->slack.s[i];
      vout.val[j] += mup * vin.val[j] * t * t;
    }
  }
  return 0;
}

int BConeMaxStep(void *dcone, ZOLTVec dy, int kind, double *maxstep) {
  BCone b = (BCone)dcone;
  if (b->count <= 0) return 0;
  BCONE_CHECK(b, dy);
  ZOLTLinearSlack *ls = &b->slack;
  // ds is the slack change for a unit step along dy, r and element 0 included. For a kind other
  // than ZOLT_DUAL, ts must already hold the starting point, from BConeS or BConeX.
  bcone_slack(b, dy, ls->ds);
  const double *base = (kind == ZOLT_DUAL) ? ls->s : ls->ts;
  *maxstep = ZOLTLinearSlackMaxStep(base, ls->ds, b->count, ZOLT_SLACK_NO_STEP_LIMIT);
  return 0;
}

int BConeANorm2(void *dcone, ZOLTVec anorm2) {
  BCone b = (BCone)dcone;
  if (b->count < 1) return 0;
  // BCONE_CHECK is not used because the slack arrays play no part here; only the vector's length
  // matters.
  if (anorm2.dim != b->m + 2 || !anorm2.val) return 1;
  double bb = 0.0;
  for (int i = 0; i < b->count; i++) {
    anorm2.val[b->var[i]] += 1.0;
    bb += b->bound[i] * b->bound[i];
  }
  if (bb != 0.0) anorm2.val[0] += bb;
  if (b->rcoef * b->count != 0.0) anorm2.val[b->m + 1] += b->rcoef * b->count;
  return 0;
}

int BConeSparsity(void *dcone, int row, int *count, int counts[], int length) {
  // A bound involves a single variable, so a row's only entry is its own diagonal; rows outside
  // counts are skipped.
  if (count) *count = 1;
  if (row >= 0 && row < length) counts[row] += 1;
  return 0;
}

int BConeMonitor(void *dcone, int tag) { return 0; }

int BConeDestroy(void *dcone) {
  BCone b = (BCone)dcone;
  // xout is not freed, as it belongs to the caller.
  ZOLT_FREE(b->var);
  ZOLT_FREE(b->bound);
  ZOLT_FREE(b->coef);
  ZOLTLinearSlackDestroy(&b->slack);
  ZOLTVecDestroy(&b->w);
  ZOLTVecDestroy(&b->w2);
  b->key = 0;
  ZOLT_FREE(b);
  return 0;
}

ZOLTConeOps bcone_table() {
  ZOLTConeOps ops = {};
  ops.coneid = 2;
  ops.conesize = BConeSize;
  ops.conesetup = BConeSetup;
  ops.conesetup2 = BConeSetup2;
  ops.conecomputes = BConeS;
  ops.coneinverts = BConeInvertS;
  ops.conelogdet = BConePotential;
  ops.conesetxmaker = BConeSetX;
  ops.conecomputex = BConeX;
  ops.conehessian = BConeHessian;
  ops.conemultiplyadd = BConeMultiply;
  ops.conerhs = BConeRHS;
  ops.conemaxstep = BConeMaxStep;
  ops.coneanorm2 = BConeANorm2;
  ops.conesparsity = BConeSparsity;
  ops.conemonitor = BConeMonitor;
  ops.conedestroy = BConeDestroy;
  ops.coneview = nullptr;
  ops.coneerrors = BConeErrors;
  ops.conename = "VariableBounds Cone";
  return ops;
}

}  // namespace

/* Built on first use (thread-safe) and never changed after. */
extern "C" ZOLTConeOps *BConeOperations(void) {
  return ZOLTTableOnce<bcone_table>();
}

extern "C" int ZOLTCreateBCone(ZOLT zolt, BCone *bcone) {
  if (!zolt) return 1;
  int m = 0;
  ZOLT_CHECK(ZOLTGetNumberOfVariables(zolt, &m));
  if (!bcone) ZOLT_ERROR(1, "VariableBounds Cone: no place for the new cone\n");
  *bcone = nullptr;
  BCone b;
  ZOLT_CALLOC(b, struct BCone_C, 1);
  b->key = BCONEKEY;
  // m is fixed here, and bcone_check later demands vectors of length m + 2, so the number of
  // variables must be settled before the cone is created.
  b->m = m;
  b->count = 0;
  b->capacity = 0;
  b->muscale = 1.0;
  b->rcoef = 1.0;
  b->xout = nullptr;
  ZOLTVecCreateSeq(0, &b->w);
  ZOLTVecCreateSeq(0, &b->w2);
  int info = ZOLTAddCone(zolt, BConeOperations(), (void *)b);
  // On failure the cone is freed and *bcone stays null, so the caller gets no handle to a cone
  // that was not registered.
  if (info) {
    ZOLT_FREE(b);
    ZOLT_TRACE();
    return info;
  }
  *bcone = b;
  return 0;
}

extern "C" int BConeAllocateBounds(BCone bcone, int n) {
  BCONE_VALID(bcone);
  // n is the total capacity wanted, not an increment, and the arrays never shrink.
  if (bcone->capacity >= n) return 0;
  int *var = nullptr;
  double *bound = nullptr, *coef = nullptr;
  var = (int *)ZOLTAllocate(n, sizeof(int));
  bound = (double *)ZOLTAllocate(n, sizeof(double));
  coef = (double *)ZOLTAllocate(n, sizeof(double));
  // All three arrays are obtained before the cone is changed, so a failed allocation leaves the
  // existing bounds intact.
  if (!var || !bound || !coef) {
    ZOLT_FREE(var);
    ZOLT_FREE(bound);
    ZOLT_FREE(coef);
    ZOLT_TRACE();
    return 1;
  }
  if (bcone->capacity > 0) {
    for (int i = 0; i < bcone->count; i++) {
      var[i] = bcone->var[i];
      bound[i] = bcone->bound[i];
      coef[i] = bcone->coef[i];
    }
    ZOLT_FREE(bcone->var);
    ZOLT_FREE(bcone->bound);
    ZOLT_FREE(bcone->coef);
  } else {
    bcone->count = 0;
  }
  bcone->var = var;
  bcone->bound = bound;
  bcone->coef = coef;
  bcone->capacity = n;
  return 0;
}

extern "C" int BConeSetBound(BCone bcone, int j, double coefficient, double constant) {
  BCONE_VALID(bcone);
  const int m = bcone->m;
  // Variables are numbered from 1, because element 0 of a vector belongs to the constants and
  // element m + 1 to r.
  if (j <= 0 || j > m) {
    ZOLT_ERROR(6, "Invalid Variable number 1 <= %d <= %d.\n", j, m);
  }
  // A zero coefficient would leave a row without its variable, and a non-finite value would spread
  // through the slacks; an infinite bound is therefore an error, not a way to say "no bound".
  if (!std::isfinite(coefficient) || coefficient == 0.0 || !std::isfinite(constant)) {
    ZOLT_ERROR(6, "Invalid bound on variable %d: coefficient %g, constant %g.\n", j, coefficient,
               constant);
  }
  if (bcone->count >= bcone->capacity) {
    ZOLTLogMessage(bcone, 19, "REALLOCATING SPACE FOR BOUNDS! %d \n", bcone->capacity);
    // Capacity grows 0, 4, 12, 28, so adding bounds one at a time copies rarely. Calling
    // BConeAllocateBounds first with the final number avoids the copies.
    ZOLT_CHECK(BConeAllocateBounds(bcone, 2 * bcone->count + 4));
  }
  // Bounds are appended without looking for an earlier one on the same variable: both then hold,
  // each with its own slack.
  const int k = bcone->count;
  bcone->var[k] = j;
  bcone->coef[k] = coefficient;
  bcone->bound[k] = constant;
  bcone->count = k + 1;
  return 0;
}

extern "C" int BConeSetLowerBound(BCone bcone, int j, double lower) {
  // y_j >= lower is stored as -y_j <= -lower. For lower = 2 the pair is (-1, -2), and y_j = 5 with
  // v_0 = -1 and r = 0 gives the slack -(2 - 5) = 3.
  ZOLT_CHECK(BConeSetBound(bcone, j, -1.0, -lower));
  return 0;
}

extern "C" int BConeSetUpperBound(BCone bcone, int j, double upper) {
  ZOLT_CHECK(BConeSetBound(bcone, j, 1.0, upper));
  return 0;
}

extern "C" int BConeSetXArray(BCone bcone, double x[], int n) {
  BCONE_VALID(bcone);
  // The pointer is kept, not a copy, and only if n equals the present count; otherwise the call
  // changes nothing and still returns 0. Register it after the last bound is added, since BConeX
  // writes count values, and keep the array alive while BConeX may run.
  if (n == bcone->count) bcone->xout = x;
  return 0;
}

extern "C" int BConeGetNumberOfBounds(BCone bcone, int *n) {
  BCONE_VALID(bcone);
  *n = bcone->count;
  return 0;
}

extern "C" int BConeGetBound(BCone bcone, int k, int *j, double *coefficient, double *constant) {
  BCONE_VALID(bcone);
  // k counts from 0 in the order of insertion, while the variable number returned in j counts from
  // 1. Any of the three outputs may be null.
  if (k < 0 || k >= bcone->count) {
    ZOLT_ERROR(1, "Invalid bound number 0 <= %d < %d.\n", k, bcone->count);
  }
  if (j) *j = bcone->var[k];
  if (coefficient) *coefficient = bcone->coef[k];
  if (constant) *constant = bcone->bound[k];
  return 0;
}
