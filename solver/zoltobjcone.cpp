/* The objective-bound cone ("Dual Obj Cone"): the constraint
 * b'y + r >= s * lowerbound with its own log barrier.  Its data is the vector
 * bb = (lowerbound, b_1 ... b_m, -1), whose product with y in the solver's
 * layout (y[0] = -s, y[m+1] = -r) is the slack.  The positivity test, the
 * ratio test and the barrier are the linear-slack kernel's; the Hessian,
 * the gradient and the multiplier keep this cone's own order of operations,
 * since the iterates depend on their rounding. */
#include <cmath>

#include "linearslack.h"
#include "zoltsolver.h"

namespace {

struct DualObjCone {
  ZOLTVec b;      /* the solver's objective vector; not owned */
  ZOLTVec bb;     /* the constraint vector */
  ZOLTVec bwork;  /* scratch of length m + 2 */
  double lowerbound;
  double sp, sr;  /* bb . y at the last ZOLT_PRIMAL and ZOLT_DUAL points */
  double x;       /* the multiplier of the bound in the last X */
  ZOLT solver;
};

constexpr int kDualObjConeId = 119;

/* bb is also needed by the sparsity query, which the Schur matrix makes
 * between the first and the second set-up, so both set-ups build it. */
int DualObjMakeVectors(DualObjCone *dc) {
  if (dc->bb.dim != dc->b.dim) {
    ZOLT_CHECK(ZOLTVecDestroy(&dc->bb));
    ZOLT_CHECK(ZOLTVecDuplicate(dc->b, &dc->bb));
  }
  if (dc->bwork.dim != dc->b.dim) {
    ZOLT_CHECK(ZOLTVecDestroy(&dc->bwork));
    ZOLT_CHECK(ZOLTVecDuplicate(dc->b, &dc->bwork));
  }
  if (dc->bb.dim < 2) ZOLT_ERROR(1, "Dual Obj Cone: objective vector of length %d\n", dc->bb.dim);
  ZOLT_CHECK(ZOLTVecCopy(dc->b, dc->bb));
  dc->bb.val[0] = dc->lowerbound;
  dc->bb.val[dc->bb.dim - 1] = -1.0;
  return 0;
}

int DualObjSize(void *, double *n) {
  *n = 1.0;
  return 0;
}

int DualObjSetUp(void *data, ZOLTVec) {
  ZOLT_CHECK(DualObjMakeVectors((DualObjCone *)data));
  return 0;
}

int DualObjSetUp2(void *data, ZOLTVec, ZOLTSchurMat) {
  ZOLT_CHECK(DualObjMakeVectors((DualObjCone *)data));
  return 0;
}

int DualObjNothing(void *) { return 0; }
int DualObjSetXMaker(void *, double, ZOLTVec, ZOLTVec) { return 0; }
int DualObjANorm2(void *, ZOLTVec) { return 0; }
int DualObjMonitor(void *, int) { return 0; }

int DualObjComputeS(void *data, ZOLTVec y, int kind, int *psdefinite) {
  DualObjCone *dc = (DualObjCone *)data;
  double d = 0.0;
  ZOLT_CHECK(ZOLTVecDot(dc->bb, y, &d));
  *psdefinite = ZOLTSlackPositive(d);
  if (kind == ZOLT_DUAL) {
    dc->sr = d;
  } else {
    dc->sp = d;
  }
  ZOLTLog(2, "DOBJCone SS: %4.4e \n", d);
  return 0;
}

int DualObjLogDet(void *data, double *first, double *logdet) {
  DualObjCone *dc = (DualObjCone *)data;
  *first = 0.0;
  *logdet = ZOLTSlackLogBarrier(1.0, dc->sr);
  return 0;
}

/* x = mu (1/d + e/d^2): the multiplier of the bound at (y, dy). */
int DualObjComputeX(void *data, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX, double *) {
  DualObjCone *dc = (DualObjCone *)data;
  double d = 0.0, e = 0.0;
  ZOLT_CHECK(ZOLTVecDot(dc->bb, y, &d));
  ZOLT_CHECK(ZOLTVecDot(dc->bb, dy, &e));
  double x = mu * (1.0 / d + e / (d * d));
  ZOLTLog(2, "DOBJCone SS: %4.4e, RESIDUAL X: %4.4e\n", d, x);
  if (std::fabs(x / d) > 1.0 && mu < 1.0) ZOLTHostPrintf("Check Dual Min Bound\n");
  ZOLT_CHECK(ZOLTVecAXPY(-x, dc->bb, AX));
  dc->x = x;
  return 0;
}

/* The bound b'y >= lowerbound as a one-row LP of the user's problem: its
 * slack at y (y[m+1] ignored), its multiplier x and the data -b, -lowerbound. */
int DualObjErrors(void *data, ZOLTVec y, ZOLTVec ax, double e[5]) {
  DualObjCone *dc = (DualObjCone *)data;
  if (dc->bb.dim != y.dim || ax.dim != y.dim) return 0;
  const int m = y.dim - 2;
  double slack = 0.0;
  for (int i = 0; i <= m; i++) slack += dc->bb.val[i] * y.val[i];
  ZOLT_CHECK(ZOLTVecAXPY(-dc->x, dc->bb, ax));
  ax.val[m + 1] = 0.0;
  e[0] = std::fmin(e[0], dc->x);
  e[1] = std::fmin(e[1], slack);
  e[2] += dc->x * slack;
  e[3] += dc->lowerbound * dc->lowerbound;
  return 0;
}

/* Row i of the rank-one Hessian (mu / sr^2) bb bb' for every i with bb[i]
 * non-zero that this Schur matrix computes. */
int DualObjHessian(void *data, double mu, ZOLTSchurMat M, ZOLTVec, ZOLTVec vrhs2) {
  DualObjCone *dc = (DualObjCone *)data;
  ZOLTVec bb = dc->bb, w = dc->bwork;
  double sr = dc->sr;
  if (vrhs2.dim != bb.dim || w.dim != bb.dim) {
    ZOLT_ERROR(1, "Dual Obj Cone: vector of length %d, expected %d\n", vrhs2.dim, bb.dim);
  }
  for (int i = 0; i < bb.dim; i++) {
    double bi = bb.val[i];
    if (bi == 0.0) continue;
    int count = 0;
    ZOLT_CHECK(ZOLTSchurMatRowColumnScaling(M, i, w, &count));
    if (count <= 0) continue;
    vrhs2.val[i] += -w.val[i] * bi * mu / sr;
    ZOLT_CHECK(ZOLTVecPointwiseMult(w, bb, w));
    ZOLT_CHECK(ZOLTVecScale(mu * bi / (sr * sr), w));
    ZOLT_CHECK(ZOLTSchurMatAddRow(M, i, 1.0, w));
  }
  return 0;
}

int DualObjRHS(void *data, double mu, ZOLTVec vrow, ZOLTVec, ZOLTVec vrhs2) {
  DualObjCone *dc = (DualObjCone *)data;
  ZOLTVec bb = dc->bb;
  if (vrow.dim != bb.dim || vrhs2.dim != bb.dim) {
    ZOLT_ERROR(1, "Dual Obj Cone: vector of length %d, expected %d\n", vrhs2.dim, bb.dim);
  }
  for (int i = 0; i < bb.dim; i++) {
    double t = mu * (-bb.val[i] * vrow.val[i]) / dc->sr;
    if (t != 0.0) vrhs2.val[i] += t;
  }
  return 0;
}

int DualObjMultiplyAdd(void *data, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout) {
  DualObjCone *dc = (DualObjCone *)data;
  double dot = 0.0;
  ZOLT_CHECK(ZOLTVecDot(dc->bb, vin, &dot));
  double d = mu / (dc->sr * dc->sr) * dot;
  ZOLT_CHECK(ZOLTVecPointwiseMult(vrow, dc->bb, dc->bwork));
  ZOLT_CHECK(ZOLTVecAXPY(d, dc->bwork, vout));
  return 0;
}

int DualObjMaxStep(void *data, ZOLTVec dy, int kind, double *maxstep) {
  DualObjCone *dc = (DualObjCone *)data;
  double e = 0.0;
  ZOLT_CHECK(ZOLTVecDot(dc->bb, dy, &e));
  *maxstep = ZOLTSlackMaxStep((kind == ZOLT_DUAL) ? dc->sr : dc->sp, e, 1.0e30);
  return 0;
}

/* The rank-one Hessian couples every pair of variables with bb non-zero. */
int DualObjSparsity(void *data, int row, int *count, int marks[], int n) {
  DualObjCone *dc = (DualObjCone *)data;
  ZOLTVec bb = dc->bb;
  *count = 0;
  if (row < 0 || row >= bb.dim || bb.val[row] == 0.0) return 0;
  int len = bb.dim < n ? bb.dim : n;
  for (int i = 0; i < len; i++) {
    if (bb.val[i] != 0.0) {
      marks[i] += 1;
      *count += 1;
    }
  }
  return 0;
}

int DualObjDestroy(void *data) {
  DualObjCone *dc = (DualObjCone *)data;
  ZOLT_CHECK(ZOLTVecDestroy(&dc->bwork));
  ZOLT_CHECK(ZOLTVecDestroy(&dc->bb));
  ZOLT_FREE(dc);
  return 0;
}

ZOLTConeOps dualobj_table() {
  ZOLTConeOps ops = {};
  ops.coneid = kDualObjConeId;
  ops.conesize = DualObjSize;
  ops.conesetup = DualObjSetUp;
  ops.conesetup2 = DualObjSetUp2;
  ops.conecomputes = DualObjComputeS;
  ops.coneinverts = DualObjNothing;
  ops.conelogdet = DualObjLogDet;
  ops.conesetxmaker = DualObjSetXMaker;
  ops.conecomputex = DualObjComputeX;
  ops.conehessian = DualObjHessian;
  ops.conemultiplyadd = DualObjMultiplyAdd;
  ops.conerhs = DualObjRHS;
  ops.conemaxstep = DualObjMaxStep;
  ops.coneanorm2 = DualObjANorm2;
  ops.conesparsity = DualObjSparsity;
  ops.conemonitor = DualObjMonitor;
  ops.conedestroy = DualObjDestroy;
  ops.coneview = nullptr;
  ops.coneerrors = DualObjErrors;
  ops.conename = "Dual Obj Cone";
  return ops;
}

/* Built on first use (thread-safe) and never changed after. */
ZOLTConeOps *DualObjOperations() {
  return ZOLTTableOnce<dualobj_table>();
}

}  // namespace

extern "C" int ZOLTAddBCone(ZOLT zolt, ZOLTVec b, double lower) {
  ZOLT_VALID(zolt);
  DualObjCone *dc;
  ZOLT_CALLOC(dc, DualObjCone, 1);
  dc->b = b;
  dc->lowerbound = lower;
  dc->solver = zolt;
  int info = ZOLTAddCone(zolt, DualObjOperations(), dc);
  if (info) {
    ZOLT_FREE(dc);
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTSetDualLowerBound(ZOLT zolt, double lower) {
  ZOLT_VALID(zolt);
  ZOLT_CHECK(ZOLTAddBCone(zolt, zolt->b, lower));
  return 0;
}
