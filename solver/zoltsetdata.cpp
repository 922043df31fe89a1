/* Setters and getters of the solver object.  Objective-like values are kept
 * multiplied by the objective scale s = |y[0]|: setters multiply by s and
 * getters divide by it. */
#include <cmath>

#include "allbounds.h"
#include "zoltsolver.h"

namespace {

double CurrentScale(ZOLT zolt) {
  if (zolt->y.dim < 1 || !zolt->y.val) return 1.0;
  double s = std::fabs(zolt->y.val[0]);
  return (s == 0.0) ? 1.0 : s;
}

/* y_1 ... y_n of v divided by the scale; n is m or m + 1. */
int CopyScaled(ZOLT zolt, ZOLTVec v, double out[], int n) {
  if (n != zolt->m && n != zolt->m + 1) return 1;
  if (n > 0 && !out) return 1;
  double s = CurrentScale(zolt);
  for (int i = 0; i < n; i++) out[i] = (v.dim == zolt->m + 2) ? v.val[i + 1] / s : 0.0;
  return 0;
}

/* The saved point, or the current y while no point can have been saved. */
ZOLTVec SavedY(ZOLT zolt) {
  ZOLTVec v = zolt->xmaker[0].y;
  return (v.dim == zolt->m + 2) ? v : zolt->y;
}

}  // namespace

/* Problem data and starting point. */

extern "C" int ZOLTSetDualObjective(ZOLT zolt, int i, double bi) {
  ZOLT_VALID(zolt);
  if (i < 1 || i > zolt->m) {
    ZOLT_ERROR(1, "Invalid variable number: Is 1 <= %d <= %d?\n", i, zolt->m);
  }
  zolt->b.val[i] = bi;
  return 0;
}

extern "C" int ZOLTCopyB(ZOLT zolt, double bb[], int n) {
  ZOLT_VALID(zolt);
  if (n > zolt->m) return 1;
  if (n > 0 && !bb) return 1;
  for (int i = 0; i < n; i++) bb[i] = zolt->b.val[i + 1];
  return 0;
}

extern "C" int ZOLTAddObjectiveConstant(ZOLT zolt, double c) {
  ZOLT_VALID(zolt);
  zolt->b.val[0] = -c;
  ZOLTLog(2, "Add Objective Constant: %4.4e\n", c);
  return 0;
}

extern "C" int ZOLTSetY0(ZOLT zolt, int i, double yi) {
  ZOLT_VALID(zolt);
  if (i < 1 || i > zolt->m) {
    ZOLT_ERROR(1, "Invalid variable number: Is 1<= %d <= %d\n", i, zolt->m);
  }
  zolt->y.val[i] = CurrentScale(zolt) * yi;
  return 0;
}

/* A negative r0 leaves the choice of r to the solver. */
extern "C" int ZOLTSetR0(ZOLT zolt, double r0) {
  ZOLT_VALID(zolt);
  zolt->y.val[zolt->m + 1] = -(CurrentScale(zolt) * r0);
  if (r0 >= 0.0) zolt->r0given = 1;
  ZOLTLog(2, "Set Dual Initial Infeasibility to %4.4e times Identity Matrix. \n", r0);
  return 0;
}

extern "C" int ZOLTSetZBar(ZOLT zolt, double ppobj) {
  ZOLT_VALID(zolt);
  zolt->ppobj = CurrentScale(zolt) * ppobj;
  ZOLTLog(2, "Set Primal Objective and Upper bound on solution: %4.4e. \n", ppobj);
  return 0;
}

/* Algorithm parameters.  Values out of range are logged and ignored. */

/* The uniform bounds on y, as part of the user's problem. */
extern "C" int ZOLTSetYBounds(ZOLT zolt, double lower, double upper) {
  ZOLT_VALID(zolt);
  ZOLT_CHECK(BoundYConeSetUserBounds(zolt->lubounds, lower, upper));
  return 0;
}

extern "C" int ZOLTGetYBounds(ZOLT zolt, double *lower, double *upper) {
  ZOLT_VALID(zolt);
  ZOLT_CHECK(BoundYConeGetBounds(zolt->lubounds, lower, upper));
  return 0;
}

extern "C" int ZOLTSetMaxIts(ZOLT zolt, int its) {
  ZOLT_VALID(zolt);
  if (its >= 0) zolt->maxiter = its;
  ZOLTLog(2, "Set Maximum Iterates: %4d\n", its);
  return 0;
}

extern "C" int ZOLTGetMaxIts(ZOLT zolt, int *its) {
  ZOLT_VALID(zolt);
  *its = zolt->maxiter;
  return 0;
}

extern "C" int ZOLTSetMaxTrustRadius(ZOLT zolt, double radius) {
  ZOLT_VALID(zolt);
  if (radius > 0.0) zolt->maxtrustradius = radius;
  ZOLTLog(2, "Set Maximum Trust Radius: %4.4e\n", radius);
  return 0;
}

extern "C" int ZOLTGetMaxTrustRadius(ZOLT zolt, double *radius) {
  ZOLT_VALID(zolt);
  *radius = zolt->maxtrustradius;
  return 0;
}

extern "C" int ZOLTSetBarrierParameter(ZOLT zolt, double mu) {
  ZOLT_VALID(zolt);
  zolt->mu = CurrentScale(zolt) * mu;
  ZOLTLog(2, "Set InitialBarrierParameter: %4.4e \n", mu);
  return 0;
}

extern "C" int ZOLTGetBarrierParameter(ZOLT zolt, double *mu) {
  ZOLT_VALID(zolt);
  *mu = zolt->mu / CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTSetPotentialParameter(ZOLT zolt, double rho) {
  ZOLT_VALID(zolt);
  if (rho > 1.0) zolt->rhon = rho;
  ZOLTLog(2, "Set Potential Parameter %4.4f\n", rho);
  return 0;
}

extern "C" int ZOLTGetPotentialParameter(ZOLT zolt, double *rho) {
  ZOLT_VALID(zolt);
  *rho = zolt->rhon;
  return 0;
}

extern "C" int ZOLTUseDynamicRho(ZOLT zolt, int yesorno) {
  ZOLT_VALID(zolt);
  zolt->fixedrho = (yesorno == 0) ? 1 : 0;
  ZOLTLog(2, "Set UseDynamicRho: %d \n", yesorno);
  return 0;
}

extern "C" int ZOLTReuseMatrix(ZOLT zolt, int reuse) {
  ZOLT_VALID(zolt);
  zolt->reuse = reuse;
  ZOLTLog(2, "Reuse the Schur Matrix: %d times\n", reuse);
  return 0;
}

extern "C" int ZOLTGetReuseMatrix(ZOLT zolt, int *reuse) {
  ZOLT_VALID(zolt);
  *reuse = zolt->reuse;
  return 0;
}

extern "C" int ZOLTUsePenalty(ZOLT zolt, int yesorno) {
  ZOLT_VALID(zolt);
  int mode = (yesorno > 0) ? 1 : (yesorno < 0 ? 2 : 0);
  zolt->usepenalty = mode;
  ZOLT_CHECK(ZOLTRConeSetMode(zolt->rcone, mode));
  ZOLTLog(2, "Set UsePenalty: %d \n", yesorno);
  return 0;
}

extern "C" int ZOLTSetPenaltyParameter(ZOLT zolt, double gamma) {
  ZOLT_VALID(zolt);
  zolt->b.val[zolt->m + 1] = std::fabs(CurrentScale(zolt) * gamma);
  ZOLTLog(2, "Set Penalty Parameter: %4.4e\n", gamma);
  return 0;
}

extern "C" int ZOLTGetPenaltyParameter(ZOLT zolt, double *gamma) {
  ZOLT_VALID(zolt);
  *gamma = std::fabs(zolt->b.val[zolt->m + 1]);
  return 0;
}

extern "C" int ZOLTGetPenalty(ZOLT zolt, double *gamma) {
  ZOLT_CHECK(ZOLTGetPenaltyParameter(zolt, gamma));
  return 0;
}

/* Rescales y and every stored objective-like value by (new scale) / (old
 * scale), so values set earlier in caller units keep their meaning. */
extern "C" int ZOLTSetScale(ZOLT zolt, double scale) {
  ZOLT_VALID(zolt);
  if (!std::isfinite(scale)) ZOLT_ERROR(1, "Invalid scale factor: %4.4e\n", scale);
  scale = std::fabs(scale);
  if (scale == 0.0) scale = 1.0;
  double ratio = scale / CurrentScale(zolt);
  ZOLT_CHECK(ZOLTVecScale(ratio, zolt->y));
  zolt->y.val[0] = -scale;
  zolt->mu *= ratio;
  zolt->pobj *= ratio;
  zolt->ppobj *= ratio;
  zolt->dobj *= ratio;
  zolt->ddobj *= ratio;
  zolt->mutarget *= ratio;
  ZOLTLog(2, "Set ZOLT C Scaling: %4.4e\n", scale);
  return 0;
}

extern "C" int ZOLTGetScale(ZOLT zolt, double *scale) {
  ZOLT_VALID(zolt);
  *scale = CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTSetPTolerance(ZOLT zolt, double ptol) {
  ZOLT_VALID(zolt);
  if (ptol > 0.0) zolt->ptol = ptol;
  ZOLTLog(2, "Set P Infeasibility Tolerance: %4.4e\n", ptol);
  return 0;
}

extern "C" int ZOLTGetPTolerance(ZOLT zolt, double *ptol) {
  ZOLT_VALID(zolt);
  *ptol = zolt->ptol;
  return 0;
}

extern "C" int ZOLTSetRTolerance(ZOLT zolt, double rtol) {
  ZOLT_VALID(zolt);
  if (rtol > 0.0) zolt->rtol = rtol;
  ZOLTLog(2, "Set D Infeasibility Tolerance: %4.4e\n", rtol);
  return 0;
}

extern "C" int ZOLTGetRTolerance(ZOLT zolt, double *rtol) {
  ZOLT_VALID(zolt);
  *rtol = zolt->rtol;
  return 0;
}

/* Results, in caller units. */

/* After ZOLTComputeX the y its measures certify (the saved point or the
 * last iterate), before it the saved point. */
extern "C" int ZOLTGetY(ZOLT zolt, double y[], int n) {
  ZOLT_VALID(zolt);
  return CopyScaled(zolt, zolt->haveresult ? zolt->yresult : SavedY(zolt), y, n);
}

extern "C" int ZOLTGetYMakeX(ZOLT zolt, double y[], int n) {
  ZOLT_VALID(zolt);
  return CopyScaled(zolt, SavedY(zolt), y, n);
}

extern "C" int ZOLTGetDYMakeX(ZOLT zolt, double dy[], int n) {
  ZOLT_VALID(zolt);
  return CopyScaled(zolt, zolt->xmaker[0].dy, dy, n);
}

extern "C" int ZOLTGetMuMakeX(ZOLT zolt, double *mu) {
  ZOLT_VALID(zolt);
  *mu = zolt->xmaker[0].mu / CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTGetPPObjective(ZOLT zolt, double *ppobj) {
  ZOLT_VALID(zolt);
  *ppobj = (zolt->cnorm == 0.0) ? 0.0 : zolt->ppobj / CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTGetDObjective(ZOLT zolt, double *dobj) {
  ZOLT_VALID(zolt);
  /* b'y at the current point, with its sign also without C (a point of an
   * unbounded problem has a positive objective). */
  *dobj = zolt->dobj / CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTGetDDObjective(ZOLT zolt, double *ddobj) {
  ZOLT_VALID(zolt);
  *ddobj = zolt->ddobj / CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTGetPObjective(ZOLT zolt, double *pobj) {
  ZOLT_VALID(zolt);
  *pobj = zolt->pobj / CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTGetDualityGap(ZOLT zolt, double *gap) {
  ZOLT_VALID(zolt);
  *gap = zolt->dualitygap / CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTGetR(ZOLT zolt, double *r) {
  ZOLT_VALID(zolt);
  double rr = -zolt->y.val[zolt->m + 1];
  if (rr == 0.0) rr = 0.0; /* no negative zero */
  *r = rr / CurrentScale(zolt);
  return 0;
}

extern "C" int ZOLTGetIts(ZOLT zolt, int *its) {
  ZOLT_VALID(zolt);
  *its = zolt->itk;
  return 0;
}

extern "C" int ZOLTStopReason(ZOLT zolt, int *reason) {
  ZOLT_VALID(zolt);
  *reason = zolt->reason;
  return 0;
}

extern "C" int ZOLTGetSolutionType(ZOLT zolt, int *soltype) {
  ZOLT_VALID(zolt);
  *soltype = zolt->soltype;
  return 0;
}

extern "C" int ZOLTGetPnorm(ZOLT zolt, double *pnorm) {
  ZOLT_VALID(zolt);
  *pnorm = zolt->pnorm;
  return 0;
}

extern "C" int ZOLTGetStepLengths(ZOLT zolt, double *pstep, double *dstep) {
  ZOLT_VALID(zolt);
  *pstep = zolt->pstep;
  *dstep = zolt->dstep;
  return 0;
}

/* max |y_i| over the variables, with elements 0 and m + 1 left out. */
extern "C" int ZOLTGetYMaxNorm(ZOLT zolt, double *ynorm) {
  ZOLT_VALID(zolt);
  ZOLTVec y = zolt->y;
  int m = zolt->m;
  double c = y.val[0], r = y.val[m + 1], norm = 0.0;
  y.val[0] = 0.0;
  y.val[m + 1] = 0.0;
  int info = ZOLTVecNormInfinity(y, &norm);
  y.val[0] = c;
  y.val[m + 1] = r;
  ZOLT_CHECK(info);
  if (c != 0.0) norm /= std::fabs(c);
  *ynorm = norm;
  return 0;
}

extern "C" int ZOLTGetMaxYElement(ZOLT zolt, double *ymax) {
  ZOLT_CHECK(ZOLTGetYMaxNorm(zolt, ymax));
  return 0;
}

extern "C" int ZOLTGetDimension(ZOLT zolt, double *n) {
  ZOLT_VALID(zolt);
  ZOLT_CHECK(ZOLTGetConicDimension(zolt, &zolt->np));
  *n = zolt->np;
  return 0;
}

extern "C" int ZOLTGetNumberOfVariables(ZOLT zolt, int *m) {
  ZOLT_VALID(zolt);
  *m = zolt->m;
  return 0;
}

extern "C" int ZOLTGetDataNorms(ZOLT zolt, double dnorm[3]) {
  ZOLT_VALID(zolt);
  if (!zolt->setupcalled) ZOLT_CHECK(ZOLTComputeDataNorms(zolt));
  dnorm[0] = zolt->cnorm;
  dnorm[1] = zolt->anorm;
  dnorm[2] = zolt->bnorm;
  return 0;
}

extern "C" int ZOLTGetTraceX(ZOLT zolt, double *tracex) {
  ZOLT_VALID(zolt);
  *tracex = zolt->tracex;
  return 0;
}

/* ZOLTGetPInfeasibility lives with the primal recovery (zoltx.cpp). */

/* Threads of the parallel kernels: a setting of the Newton matrix. */

extern "C" int ZOLTSetNumThreads(ZOLT zolt, int n) {
  ZOLT_VALID(zolt);
  /* The OpenMP runtime itself fails on very large teams. */
  if (n < 0 || n > ZOLT_MAX_THREADS)
    ZOLT_ERROR(1, "Number of threads %d: give 0 (the processors available) or 1 ... %d\n", n, ZOLT_MAX_THREADS);
  if (!zolt->M.info) ZOLT_ERROR(1, "The solver has no Newton matrix\n");
  zolt->M.info->nthreads = n;
  return 0;
}

extern "C" int ZOLTGetNumThreads(ZOLT zolt, int *n) {
  ZOLT_VALID(zolt);
  *n = ZOLTSchurMatThreads(zolt->M);
  return 0;
}

extern "C" int ZOLTGetSchurMatrixKind(ZOLT zolt, const char **name) {
  ZOLT_VALID(zolt);
  if (!name) ZOLT_ERROR(1, "ZOLTGetSchurMatrixKind: no place for the name\n");
  *name = ZOLTTableName(zolt->M.ops);
  return 0;
}

/* Fixed variables: kept by the Newton matrix, which eliminates them. */

extern "C" int ZOLTSetFixedVariable(ZOLT zolt, int i, double value) {
  ZOLT_VALID(zolt);
  ZOLTLog(2, "Set Fixed Variable: %d, %12.8f\n", i, value);
  if (i < 1 || i > zolt->m) ZOLT_ERROR(1, "Fixed variable %d is outside 1 ... %d\n", i, zolt->m);
  ZOLT_CHECK(ZOLTAddFixedVariables(zolt->M, i, value));
  return 0;
}

extern "C" int ZOLTSetFixedVariables(ZOLT zolt, double indices[], double values[], double output[], int n) {
  ZOLT_VALID(zolt);
  if (n > 0 && (!indices || !values)) ZOLT_ERROR(1, "Fixed variables given without indices or values\n");
  for (int k = 0; k < n; k++) {
    /* Checked before the conversion: a NaN or huge index has no int value. */
    double index = indices[k];
    if (!(index >= 1.0 && index < (double)zolt->m + 1.0))
      ZOLT_ERROR(1, "Fixed variable %g is outside 1 ... %d\n", index, zolt->m);
    ZOLT_CHECK(ZOLTSetFixedVariable(zolt, (int)index, values[k]));
  }
  if (!zolt->M.info) ZOLT_ERROR(ZOLT_ERR_INVALID_OBJECT, "Schur matrix has not been initialized\n");
  zolt->M.info->fixedvars.output = output;
  return 0;
}
