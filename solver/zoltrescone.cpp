/* The penalty cone ("R Cone"): a log barrier on the penalty variable r >= 0,
 * kept as element m + 1 of every vector (which holds -r).  With sr = 0 (r
 * reached zero) the cone is inactive: no dimension, barrier or Newton part.
 * Its slack is r = -y[m+1]; the positivity test, the barrier, the gradient
 * and the multiplier are the linear-slack kernel's, the Hessian's diagonal
 * keeps this cone's own order of operations (the iterates depend on its
 * rounding), and the step limit has rules of its own (r may reach zero). */
#include <cmath>

#include "linearslack.h"
#include "zoltsolver.h"

struct RCone_C {
  double sp;    /* r element of the last point tested with ZOLT_PRIMAL */
  double sr;    /* r element of the last ZOLT_DUAL point; 0: inactive */
  double xr;    /* the multiplier of r at the saved point */
  double logr;  /* last barrier value ln r */
  int rmode;    /* 1: r must stay positive; 0 and 2: r may reach zero */
  ZOLT solver;
};

namespace {

constexpr int kRConeId = 19;

/* The r element of a vector of the solver's layout. */
double &RElement(ZOLTVec v) { return v.val[v.dim - 1]; }

int CheckLength(ZOLTVec v) {
  if (v.dim < 2 || !v.val) {
    ZOLT_ERROR(1, "R Cone: vector of length %d has no r element\n", v.dim);
  }
  return 0;
}

int RConeSize(void *data, double *n) {
  RCone rc = (RCone)data;
  *n = (rc->sr != 0.0) ? 1.0 : 0.0;
  return 0;
}

int RConeNothing(void *) { return 0; }
int RConeSetUp(void *, ZOLTVec) { return 0; }
int RConeSetUp2(void *, ZOLTVec, ZOLTSchurMat) { return 0; }
int RConeANorm2(void *, ZOLTVec) { return 0; }
int RConeMonitor(void *, int) { return 0; }
/* r is the solver's device, not part of the user's problem: no measures. */
int RConeErrors(void *, ZOLTVec, ZOLTVec, double[5]) { return 0; }

/* Mode 1 demands r > 0; otherwise an r element above zero counts as r = 0
 * and every point is accepted. */
int RConeComputeS(void *data, ZOLTVec y, int kind, int *psdefinite) {
  RCone rc = (RCone)data;
  ZOLT_CHECK(CheckLength(y));
  double x = RElement(y);
  if (rc->rmode == 1) {
    *psdefinite = ZOLTSlackPositive(-x);
  } else {
    *psdefinite = 1;
    if (x > 0.0) x = 0.0;
  }
  if (kind == ZOLT_DUAL) {
    rc->sr = x;
  } else if (kind == ZOLT_PRIMAL) {
    rc->sp = x;
  }
  return 0;
}

int RConeLogDet(void *data, double *first, double *logdet) {
  RCone rc = (RCone)data;
  *first = 0.0;
  if (rc->sr < 0.0) rc->logr = ZOLTSlackLogBarrier(1.0, -rc->sr);
  *logdet = rc->logr;
  return 0;
}

/* xr = mu (1/r - da / r^2) with r = -a, da = dy[m+1]: the multiplier of r,
 * that is the least penalty parameter for which the point is feasible. */
void RConeMakeX(RCone rc, double mu, double a, double da) {
  if (a == 0.0) {
    rc->xr = 0.0;
    return;
  }
  double q = -1.0 / a;
  rc->xr = ZOLTSlackPrimal(mu, -a, da);
  ZOLTLog(2, "RESIDUAL X (Minimum Penalty Parameter): %4.4e, Trace(XS): %4.4e\n", rc->xr,
          rc->xr / q);
}

int RConeSetXMaker(void *data, double mu, ZOLTVec y, ZOLTVec dy) {
  RCone rc = (RCone)data;
  ZOLT_CHECK(CheckLength(y));
  ZOLT_CHECK(CheckLength(dy));
  RConeMakeX(rc, mu, RElement(y), RElement(dy));
  return 0;
}

int RConeComputeX(void *data, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec, double *) {
  RCone rc = (RCone)data;
  ZOLT_CHECK(CheckLength(y));
  ZOLT_CHECK(CheckLength(dy));
  if (rc->sr == 0.0) {
    rc->xr = 0.0;
    return 0;
  }
  RConeMakeX(rc, mu, RElement(y), RElement(dy));
  return 0;
}

int RConeHessian(void *data, double mu, ZOLTSchurMat M, ZOLTVec, ZOLTVec vrhs2) {
  RCone rc = (RCone)data;
  if (rc->sr == 0.0) return 0;
  ZOLT_CHECK(CheckLength(vrhs2));
  int r = vrhs2.dim - 1;
  double v = 0.0;
  ZOLT_CHECK(ZOLTSchurMatVariableCompute(M, r, &v));
  if (v == 0.0) return 0;
  double sr = rc->sr;
  vrhs2.val[r] += v * ZOLTSlackGradient(mu, -sr);
  ZOLT_CHECK(ZOLTSchurMatAddDiagonalElement(M, r, mu * v / (sr * sr)));
  return 0;
}

int RConeRHS(void *data, double mu, ZOLTVec vrow, ZOLTVec, ZOLTVec vrhs2) {
  RCone rc = (RCone)data;
  if (rc->sr == 0.0) return 0;
  ZOLT_CHECK(CheckLength(vrow));
  ZOLT_CHECK(CheckLength(vrhs2));
  RElement(vrhs2) += RElement(vrow) * ZOLTSlackGradient(mu, -rc->sr);
  return 0;
}

int RConeMultiplyAdd(void *data, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout) {
  RCone rc = (RCone)data;
  if (rc->sr == 0.0) return 0;
  ZOLT_CHECK(CheckLength(vrow));
  ZOLT_CHECK(CheckLength(vin));
  ZOLT_CHECK(CheckLength(vout));
  RElement(vout) += RElement(vrow) * RElement(vin) * mu / (rc->sr * rc->sr);
  return 0;
}

/* In the default mode the dual limit is stretched by 1/0.94, so that the
 * line search's 0.95 of it overshoots r = 0 and r is then set to zero. */
int RConeMaxStep(void *data, ZOLTVec dy, int kind, double *maxstep) {
  RCone rc = (RCone)data;
  ZOLT_CHECK(CheckLength(dy));
  double c = RElement(dy);
  double d = (kind == ZOLT_DUAL) ? rc->sr : rc->sp;
  double t = 1.0e30;
  if (c * d < 0.0) t = -d / c;
  if (rc->rmode == 1 || kind == ZOLT_PRIMAL) {
    *maxstep = t;
  } else if (kind == ZOLT_DUAL) {
    *maxstep = t / 0.94;
  } else {
    *maxstep = 1.0e100;
  }
  return 0;
}

int RConeSparsity(void *, int, int *count, int[], int) {
  *count = 0;
  return 0;
}

int RConeDestroy(void *data) {
  RCone rc = (RCone)data;
  ZOLT_FREE(rc);
  return 0;
}

ZOLTConeOps rcone_table() {
  ZOLTConeOps ops = {};
  ops.coneid = kRConeId;
  ops.conesize = RConeSize;
  ops.conesetup = RConeSetUp;
  ops.conesetup2 = RConeSetUp2;
  ops.conecomputes = RConeComputeS;
  ops.coneinverts = RConeNothing;
  ops.conelogdet = RConeLogDet;
  ops.conesetxmaker = RConeSetXMaker;
  ops.conecomputex = RConeComputeX;
  ops.conehessian = RConeHessian;
  ops.conemultiplyadd = RConeMultiplyAdd;
  ops.conerhs = RConeRHS;
  ops.conemaxstep = RConeMaxStep;
  ops.coneanorm2 = RConeANorm2;
  ops.conesparsity = RConeSparsity;
  ops.conemonitor = RConeMonitor;
  ops.conedestroy = RConeDestroy;
  ops.coneview = nullptr;
  ops.coneerrors = RConeErrors;
  ops.conename = "R Cone";
  return ops;
}

/* Built on first use (thread-safe) and never changed after. */
ZOLTConeOps *RConeOperations() {
  return ZOLTTableOnce<rcone_table>();
}

}  // namespace

/* The record is freed again when it cannot be registered. */
extern "C" int ZOLTAddRCone(ZOLT zolt, RCone *rcone) {
  ZOLT_VALID(zolt);
  RCone rc;
  ZOLT_CALLOC(rc, struct RCone_C, 1);
  rc->rmode = 0;
  rc->logr = 0.0;
  rc->solver = zolt;
  int info = ZOLTAddCone(zolt, RConeOperations(), rc);
  if (info) {
    ZOLT_FREE(rc);
    ZOLT_TRACE();
    return info;
  }
  if (rcone) *rcone = rc;
  return 0;
}

extern "C" int ZOLTRConeSetMode(RCone rcone, int mode) {
  if (!rcone) ZOLT_ERROR(101, "ZOLTERROR: Invalid R Cone object\n");
  rcone->rmode = mode;
  return 0;
}

extern "C" int ZOLTRConeGetX(RCone rcone, double *xr) {
  if (!rcone) ZOLT_ERROR(101, "ZOLTERROR: Invalid R Cone object\n");
  *xr = rcone->xr;
  return 0;
}
