/* The uniform y-bounds cone ("Bound Y Cone"): lower <= y_i <= upper for
 * every variable, as the slacks sl_i = y_i + y_0 lower and
 * su_i = -y_i - y_0 upper (y_0 = -s).  It keeps the iterates inside a large
 * box; both bounds 0 switch it off.  Slacks are recomputed from a stored
 * copy of the point rather than stored.  The positivity test and the ratio
 * test are the linear-slack kernel's; the barrier (one logarithm of
 * sl_i su_i per variable), the Hessian, the gradient and the primal values
 * keep this cone's own order of operations, since the iterates depend on
 * their rounding. */
#include "allbounds.h"

#include <cmath>

#include "linearslack.h"
#include "zoltcone.h"
#include "zolterror.h"
#include "zoltschurmat.h"

struct LUBounds_C {
  double rcoef;    /* coefficient of r in the slacks: r does not enter */
  double muscale;  /* barrier weight */
  int key;
  int ready;       /* vectors made and the starting y clamped */
  double lower, upper;
  ZOLTVec ycopy;   /* the last ZOLT_DUAL point */
  ZOLTVec ytrial;  /* the last ZOLT_PRIMAL point or saved point */
  ZOLTVec dycopy;  /* the last primal direction */
  int inactive;
  int userset;     /* the bounds are the user's, not the solver's default */
  double xmu;      /* barrier parameter of the point of the last X */
};

namespace {

constexpr int kLUBoundsKey = 5432;
constexpr int kLUBoundsId = 12;

#define LUBOUNDS_VALID(lucone)                                               \
  do {                                                                       \
    if (!(lucone) || (lucone)->key != kLUBoundsKey) {                        \
      ZOLT_PRINT_ERROR("ZOLTERROR: Invalid LUCone object\n");                \
      return 101;                                                            \
    }                                                                        \
  } while (0)

/* Variables 1 ... m of a vector of length m + 2. */
inline int NumberOfVariables(ZOLTVec v) { return v.dim - 2; }

inline double LowerSlack(const LUBounds_C *lu, const double *v, int i) {
  return v[i] + v[0] * lu->lower;
}
inline double UpperSlack(const LUBounds_C *lu, const double *v, int i) {
  return -v[i] - v[0] * lu->upper;
}

int LengthMismatch(ZOLTVec v, ZOLTVec w) {
  if (v.dim != w.dim) ZOLT_ERROR(1, "Bound Y Cone: vectors of length %d and %d\n", v.dim, w.dim);
  return 0;
}

/* Once: the vectors, then the starting y clamped into [lower, upper] in
 * elements 1 ... m (elements 0 and m + 1 only beyond 1e30). */
int LUBoundsSetUpOnce(LUBounds lu, ZOLTVec y) {
  if (lu->ready) return 0;
  if (y.dim < 2) ZOLT_ERROR(1, "Bound Y Cone: vector of length %d\n", y.dim);
  ZOLT_CHECK(ZOLTVecDestroy(&lu->dycopy));
  ZOLT_CHECK(ZOLTVecDestroy(&lu->ycopy));
  ZOLT_CHECK(ZOLTVecDestroy(&lu->ytrial));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &lu->dycopy));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &lu->ycopy));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &lu->ytrial));
  ZOLTVec bound = lu->ycopy;
  int last = y.dim - 1;
  ZOLT_CHECK(ZOLTVecSet(lu->lower, bound));
  bound.val[0] = bound.val[last] = -1.0e30;
  ZOLT_CHECK(ZOLTVecPointwiseMax(bound, y, y));
  ZOLT_CHECK(ZOLTVecSet(lu->upper, bound));
  bound.val[0] = bound.val[last] = 1.0e30;
  ZOLT_CHECK(ZOLTVecPointwiseMin(bound, y, y));
  lu->ready = 1;
  return 0;
}

int LUBoundsSize(void *data, double *n) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  /* Before set-up there are no vectors and no slacks yet. */
  if (lu->inactive || lu->ycopy.dim < 2) {
    *n = 0.0;
    return 0;
  }
  *n = (2.0 * lu->ycopy.dim - 4.0) * lu->muscale;
  return 0;
}

int LUBoundsSetUp(void *data, ZOLTVec) {
  LUBOUNDS_VALID((LUBounds)data);
  return 0;
}

int LUBoundsSetUp2(void *data, ZOLTVec y, ZOLTSchurMat) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  if (lu->inactive) return 0;
  ZOLT_CHECK(LUBoundsSetUpOnce(lu, y));
  return 0;
}

int LUBoundsComputeS(void *data, ZOLTVec y, int kind, int *psdefinite) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  *psdefinite = 1;
  if (lu->inactive) return 0;
  ZOLT_CHECK(LUBoundsSetUpOnce(lu, y));
  if (kind == ZOLT_DUAL) {
    ZOLT_CHECK(ZOLTVecCopy(y, lu->ycopy));
  } else if (kind == ZOLT_PRIMAL) {
    ZOLT_CHECK(ZOLTVecCopy(y, lu->ytrial));
  }
  const double *v = y.val;
  int m = NumberOfVariables(y);
  for (int i = 1; i <= m; i++) {
    if (!ZOLTSlackPositive(LowerSlack(lu, v, i)) || !ZOLTSlackPositive(UpperSlack(lu, v, i))) {
      *psdefinite = 0;
      break;
    }
  }
  return 0;
}

int LUBoundsInvertS(void *data) {
  LUBOUNDS_VALID((LUBounds)data);
  return 0;
}

int LUBoundsLogDet(void *data, double *first, double *logdet) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  *first = 0.0;
  *logdet = 0.0;
  if (lu->inactive) return 0;
  const double *v = lu->ycopy.val;
  int m = NumberOfVariables(lu->ycopy);
  double sum = 0.0;
  for (int i = 1; i <= m; i++) sum += std::log(UpperSlack(lu, v, i) * LowerSlack(lu, v, i));
  *logdet = lu->muscale * sum;
  return 0;
}

int LUBoundsSetXMaker(void *data, double, ZOLTVec y, ZOLTVec dy) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  if (lu->inactive) return 0;
  ZOLT_CHECK(ZOLTVecCopy(y, lu->ytrial));
  ZOLT_CHECK(ZOLTVecCopy(dy, lu->dycopy));
  return 0;
}

/* The bounds' share of A(X) is added by BoundYConeAddX, not here. */
int LUBoundsComputeX(void *data, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec, double *) {
  ZOLT_CHECK(LUBoundsSetXMaker(data, mu, y, dy));
  ((LUBounds)data)->xmu = mu;
  return 0;
}

/* Bounds the user set are 2m LP rows of the user's problem, with the
 * multipliers of the point of the last X; the solver's own default box is
 * not part of that problem and contributes nothing. */
int LUBoundsErrors(void *data, ZOLTVec y, ZOLTVec ax, double e[5]) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  if (lu->inactive || !lu->userset || !lu->ready) return 0;
  ZOLT_CHECK(LengthMismatch(y, lu->ytrial));
  ZOLT_CHECK(LengthMismatch(y, ax));
  const double *v = lu->ytrial.val, *d = lu->dycopy.val;
  const double mu = lu->xmu * lu->muscale;
  const int m = NumberOfVariables(y);
  const double y0 = y.val[0];
  for (int i = 1; i <= m; i++) {
    const double sl = LowerSlack(lu, v, i), su = UpperSlack(lu, v, i);
    const double xu = (mu / su) * (1.0 + d[i] / su);
    const double xl = (mu / sl) * (1.0 - d[i] / sl);
    const double usl = y.val[i] + y0 * lu->lower, usu = -y.val[i] - y0 * lu->upper;
    ax.val[i] += xu - xl;
    ax.val[0] += xu * lu->upper - xl * lu->lower;
    e[0] = std::fmin(e[0], std::fmin(xu, xl));
    e[1] = std::fmin(e[1], std::fmin(usl, usu));
    e[2] += xu * usu + xl * usl;
    e[3] += lu->upper * lu->upper + lu->lower * lu->lower;
  }
  return 0;
}

int LUBoundsHessian(void *data, double mu, ZOLTSchurMat M, ZOLTVec, ZOLTVec rhs2) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  if (lu->inactive) return 0;
  ZOLT_CHECK(LengthMismatch(lu->ycopy, rhs2));
  ZOLT_CHECK(LengthMismatch(lu->ytrial, rhs2));
  double muprime = lu->muscale * mu;
  ZOLTVec w = lu->ytrial; /* work vector: the computed variables, then the diagonal */
  ZOLT_CHECK(ZOLTSchurMatDiagonalScaling(M, w));
  const double *v = lu->ycopy.val;
  int m = NumberOfVariables(w);
  w.val[0] = 0.0;
  w.val[m + 1] = 0.0;
  for (int i = 1; i <= m; i++) {
    double ind = w.val[i];
    w.val[i] = 0.0;
    if (ind == 0.0) continue;
    double sl = LowerSlack(lu, v, i), su = UpperSlack(lu, v, i);
    double g = ind * muprime * (1.0 / su - 1.0 / sl);
    if (g != 0.0) rhs2.val[i] += g;
    w.val[i] = ind * muprime * (1.0 / (sl * sl) + 1.0 / (su * su));
  }
  ZOLT_CHECK(ZOLTSchurMatAddDiagonal(M, w));
  return 0;
}

int LUBoundsRHS(void *data, double mu, ZOLTVec vrow, ZOLTVec, ZOLTVec rhs2) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  if (lu->inactive) return 0;
  ZOLT_CHECK(LengthMismatch(lu->ycopy, rhs2));
  ZOLT_CHECK(LengthMismatch(vrow, rhs2));
  double muprime = lu->muscale * mu;
  const double *v = lu->ycopy.val;
  int m = NumberOfVariables(rhs2);
  for (int i = 1; i <= m; i++) {
    double g = vrow.val[i] * muprime * (1.0 / UpperSlack(lu, v, i) - 1.0 / LowerSlack(lu, v, i));
    if (g != 0.0) rhs2.val[i] += g;
  }
  return 0;
}

int LUBoundsMultiplyAdd(void *data, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  if (lu->inactive) return 0;
  ZOLT_CHECK(LengthMismatch(lu->ycopy, vout));
  ZOLT_CHECK(LengthMismatch(vrow, vout));
  ZOLT_CHECK(LengthMismatch(vin, vout));
  double muprime = lu->muscale * mu;
  const double *v = lu->ycopy.val;
  int m = NumberOfVariables(vout);
  for (int i = 1; i <= m; i++) {
    if (vin.val[i] == 0.0 || vrow.val[i] == 0.0) continue;
    double sl = LowerSlack(lu, v, i), su = UpperSlack(lu, v, i);
    vout.val[i] += vin.val[i] * vrow.val[i] * muprime * (1.0 / (su * su) + 1.0 / (sl * sl));
  }
  return 0;
}

int LUBoundsMaxStep(void *data, ZOLTVec dy, int kind, double *maxstep) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  double step = ZOLT_SLACK_NO_STEP_LIMIT;
  *maxstep = step;
  if (lu->inactive) return 0;
  if (kind == ZOLT_PRIMAL) ZOLT_CHECK(ZOLTVecCopy(dy, lu->dycopy));
  ZOLTVec base = (kind == ZOLT_DUAL) ? lu->ycopy : lu->ytrial;
  ZOLT_CHECK(LengthMismatch(base, dy));
  const double *v = base.val;
  int m = NumberOfVariables(dy);
  for (int i = 1; i <= m; i++) {
    step = ZOLTSlackMaxStep(LowerSlack(lu, v, i), dy.val[i], step);
    step = ZOLTSlackMaxStep(UpperSlack(lu, v, i), -dy.val[i], step);
  }
  ZOLTLog(8, "YBounds: max step: %4.4e\n", step);
  *maxstep = step;
  return 0;
}

int LUBoundsANorm2(void *data, ZOLTVec) {
  LUBOUNDS_VALID((LUBounds)data);
  return 0;
}

/* A bound couples a variable only with itself. */
int LUBoundsSparsity(void *data, int row, int *count, int marks[], int n) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  *count = 0;
  if (lu->inactive) return 0;
  *count = 1;
  if (row >= 0 && row < n) marks[row] += 1;
  return 0;
}

int LUBoundsMonitor(void *data, int) {
  LUBOUNDS_VALID((LUBounds)data);
  return 0;
}

int LUBoundsDestroy(void *data) {
  LUBounds lu = (LUBounds)data;
  LUBOUNDS_VALID(lu);
  ZOLT_CHECK(ZOLTVecDestroy(&lu->dycopy));
  ZOLT_CHECK(ZOLTVecDestroy(&lu->ycopy));
  ZOLT_CHECK(ZOLTVecDestroy(&lu->ytrial));
  lu->key = 0;
  ZOLT_FREE(lu);
  return 0;
}

ZOLTConeOps lubounds_table() {
  ZOLTConeOps ops = {};
  ops.coneid = kLUBoundsId;
  ops.conesize = LUBoundsSize;
  ops.conesetup = LUBoundsSetUp;
  ops.conesetup2 = LUBoundsSetUp2;
  ops.conecomputes = LUBoundsComputeS;
  ops.coneinverts = LUBoundsInvertS;
  ops.conelogdet = LUBoundsLogDet;
  ops.conesetxmaker = LUBoundsSetXMaker;
  ops.conecomputex = LUBoundsComputeX;
  ops.conehessian = LUBoundsHessian;
  ops.conemultiplyadd = LUBoundsMultiplyAdd;
  ops.conerhs = LUBoundsRHS;
  ops.conemaxstep = LUBoundsMaxStep;
  ops.coneanorm2 = LUBoundsANorm2;
  ops.conesparsity = LUBoundsSparsity;
  ops.conemonitor = LUBoundsMonitor;
  ops.conedestroy = LUBoundsDestroy;
  ops.coneview = nullptr;
  ops.coneerrors = LUBoundsErrors;
  ops.conename = "Bound Y Cone";
  return ops;
}

/* Built on first use (thread-safe) and never changed after. */
ZOLTConeOps *LUBoundsOperations() {
  return ZOLTTableOnce<lubounds_table>();
}

}  // namespace

extern "C" int ZOLTAddLUBounds(ZOLT zolt, LUBounds lucone) {
  LUBOUNDS_VALID(lucone);
  ZOLT_CHECK(ZOLTAddCone(zolt, LUBoundsOperations(), lucone));
  return 0;
}

/* A cone that cannot be registered is freed again and not handed out. */
extern "C" int ZOLTCreateLUBoundsCone(ZOLT zolt, LUBounds *lucone) {
  if (!zolt || !lucone) return 1;
  LUBounds lu;
  ZOLT_CALLOC(lu, struct LUBounds_C, 1);
  lu->key = kLUBoundsKey;
  *lucone = lu;
  int info = ZOLTAddLUBounds(zolt, lu);
  if (info) {
    lu->key = 0;
    ZOLT_FREE(lu);
    *lucone = 0;
    ZOLT_TRACE();
    return info;
  }
  lu->muscale = 1.0;
  lu->rcoef = 0.0;
  lu->inactive = 0;
  ZOLT_CHECK(BoundYConeSetBounds(lu, -1.0e6, 1.0e6));
  lu->ready = 0;
  return 0;
}

extern "C" int BoundYConeSetBounds(LUBounds lucone, double lower, double upper) {
  LUBOUNDS_VALID(lucone);
  lucone->lower = lower;
  lucone->upper = upper;
  lucone->inactive = (lower == 0.0 && upper == 0.0) ? 1 : 0;
  return 0;
}

extern "C" int BoundYConeGetBounds(LUBounds lucone, double *lower, double *upper) {
  LUBOUNDS_VALID(lucone);
  *lower = lucone->lower;
  *upper = lucone->upper;
  return 0;
}

extern "C" int BoundYConeSetUserBounds(LUBounds lucone, double lower, double upper) {
  ZOLT_CHECK(BoundYConeSetBounds(lucone, lower, upper));
  lucone->userset = 1;
  return 0;
}

extern "C" int BoundYConeIsUserSet(LUBounds lucone, int *userset) {
  LUBOUNDS_VALID(lucone);
  *userset = lucone->userset;
  return 0;
}

extern "C" int BoundYConeScaleBounds(LUBounds lucone, double factor) {
  LUBOUNDS_VALID(lucone);
  lucone->lower *= factor;
  lucone->upper *= factor;
  return 0;
}

/* The primal values of the bounds at (mu, y, dy):
 *   xu_i = (mu'/su_i)(1 + dy_i/su_i),  xl_i = (mu'/sl_i)(1 - dy_i/sl_i),
 * added into A(X) (AX[i] += xu_i - xl_i), the objective element, the trace
 * element, and their X . S into trace. */
extern "C" int BoundYConeAddX(LUBounds lucone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX,
                              double *trace) {
  LUBOUNDS_VALID(lucone);
  LUBounds lu = lucone;
  if (lu->inactive) return 0;
  ZOLT_CHECK(LengthMismatch(y, dy));
  ZOLT_CHECK(LengthMismatch(y, AX));
  if (y.dim < 2) return 0;
  double muprime = mu * lu->muscale;
  const double *v = y.val;
  int m = NumberOfVariables(y);
  double xs = 0.0, sumxu = 0.0, sumxl = 0.0;
  for (int i = 1; i <= m; i++) {
    double sl = LowerSlack(lu, v, i), su = UpperSlack(lu, v, i);
    double d = dy.val[i];
    double xu = (muprime / su) * (1.0 - (-d) / su);
    double xl = (muprime / sl) * (1.0 - d / sl);
    double ax = xu - xl;
    if (ax != 0.0) AX.val[i] += ax;
    xs += xl * sl + xu * su;
    sumxu += xu;
    sumxl += xl;
  }
  double y0 = v[0];
  double objective = y0 * lu->upper * sumxl - y0 * lu->lower * sumxu;
  if (objective != 0.0) AX.val[0] += objective;
  if (sumxu + sumxl != 0.0) AX.val[m + 1] += sumxu + sumxl;
  *trace += xs;
  return 0;
}
