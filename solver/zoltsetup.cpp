/* The solver object: creation with every default, set-up for the cones that
 * were added, the data norms and objective scaling, the solve entry and the
 * tear-down.  The object may be destroyed in every state after creation,
 * including after a failed creation or set-up: vectors not yet made are
 * empty and release as no-ops. */
#include <climits>
#include <cmath>

#include "dualalg.h"
#include "zoltsolver.h"

namespace {

/* v := a fresh duplicate of y (an earlier vector is released first). */
int RemakeVector(ZOLTVec y, ZOLTVec *v) {
  ZOLT_CHECK(ZOLTVecDestroy(v));
  ZOLT_CHECK(ZOLTVecDuplicate(y, v));
  return 0;
}

}  // namespace

extern "C" int ZOLTCreate(int m, ZOLT *newzolt) {
  if (!newzolt) ZOLT_ERROR(1, "Invalid output argument for the solver\n");
  *newzolt = 0;
  /* Vectors hold m + 2 elements, so m + 2 must be an int too. */
  if (m < 0 || m > INT_MAX - 2) ZOLT_ERROR(1, "Invalid number of variables: %d\n", m);
  ZOLT zolt;
  ZOLT_CALLOC(zolt, struct ZOLT_C, 1);
  *newzolt = zolt;
  zolt->keyid = ZOLTKEY;

  ZOLTEventLogInit(&zolt->events);
  zolt->m = m;
  zolt->ncones = 0;
  zolt->maxcones = 0;
  zolt->cones = 0;
  zolt->setupcalled = 0;
  zolt->lubounds = 0;
  zolt->ndestroyroutines = 0;

  ZOLT_CHECK(ZOLTVecCreateSeq(m + 2, &zolt->b));
  ZOLT_CHECK(ZOLTVecZero(zolt->b));
  ZOLT_CHECK(ZOLTVecDuplicate(zolt->b, &zolt->y));
  ZOLT_CHECK(ZOLTVecDuplicate(zolt->b, &zolt->ytemp));
  ZOLT_CHECK(ZOLTVecZero(zolt->y));
  zolt->y.val[0] = -1.0;

  ZOLT_CHECK(ZOLTAddRCone(zolt, &zolt->rcone));
  ZOLT_CHECK(ZOLTCreateLUBoundsCone(zolt, &zolt->lubounds));

  ZOLT_CHECK(ZOLTSetDefaultStatistics(zolt));
  ZOLT_CHECK(ZOLTSetDefaultParameters(zolt));
  ZOLT_CHECK(ZOLTSetDefaultMonitors(zolt));

  ZOLT_CHECK(ZOLTSchurMatOpsInitialize(&zolt->M));
  zolt->M.info->events = &zolt->events;
  ZOLT_CHECK(ZOLTSetDefaultSchurMatrixStructure(zolt));
  ZOLT_CHECK(ZOLTCGCreate(&zolt->cg));
  return 0;
}

extern "C" ZOLTEventLog *ZOLTGetEventLog(ZOLT zolt) {
  return (zolt && zolt->keyid == ZOLTKEY) ? &zolt->events : nullptr;
}

extern "C" int ZOLTEventSummary(ZOLT zolt) {
  ZOLT_VALID(zolt);
  return ZOLTEventLogSummary(&zolt->events);
}

extern "C" int ZOLTSetEventTiming(ZOLT zolt, int on) {
  ZOLT_VALID(zolt);
  ZOLTEventLogSetTiming(&zolt->events, on);
  return 0;
}

extern "C" int ZOLTSetDefaultStatistics(ZOLT zolt) {
  ZOLT_VALID(zolt);
  zolt->reason = ZOLT_CONTINUE;
  zolt->soltype = ZOLT_PDUNKNOWN;
  zolt->outcome = ZOLT_OUTCOME_UNKNOWN;
  for (double &e : zolt->dimacs) e = NAN;
  zolt->itk = 0;
  zolt->pobj = 1.0e10;
  zolt->ppobj = 1.0e10;
  zolt->dobj = -1.0e9;
  zolt->ddobj = -1.0e9;
  zolt->dualitygap = zolt->ppobj - zolt->dobj;
  zolt->pstep = 1.0;
  zolt->dstep = 0.0;
  for (int i = 0; i < ZOLT_MAX_XMAKERS; i++) {
    zolt->xmaker[i].mu = 1.0e200;
    zolt->xmaker[i].pstep = 0.0;
  }
  zolt->pnorm = 0.001;
  zolt->mutarget = 1000.0;
  zolt->np = 0.0;
  zolt->cnorm = 0.0;
  zolt->anorm = 0.0;
  zolt->bnorm = 0.0;
  zolt->tracex = 0.0;
  zolt->tracexs = 0.0;
  zolt->schurshift = 0.0;
  zolt->r0given = 0;
  return 0;
}

extern "C" int ZOLTSetDefaultParameters(ZOLT zolt) {
  ZOLT_VALID(zolt);
  int m = zolt->m;
  ZOLT_CHECK(ZOLTSetMaxIts(zolt, 500));

  ZOLT_CHECK(ZOLTSetGapTolerance(zolt, 1.0e-6));
  ZOLT_CHECK(ZOLTSetPNormTolerance(zolt, 1.0e30));
  if (m < 100) ZOLT_CHECK(ZOLTSetGapTolerance(zolt, 1.0e-7));
  if (m > 3000) ZOLT_CHECK(ZOLTSetGapTolerance(zolt, 5.0e-6));

  ZOLT_CHECK(ZOLTRConeSetMode(zolt->rcone, 0));
  ZOLT_CHECK(ZOLTSetDualBound(zolt, 1.0e20));
  ZOLT_CHECK(ZOLTSetStepTolerance(zolt, 0.05));
  ZOLT_CHECK(ZOLTSetRTolerance(zolt, 1.0e-6));
  ZOLT_CHECK(ZOLTSetPTolerance(zolt, 1.0e-4));
  ZOLT_CHECK(ZOLTSetMaxTrustRadius(zolt, 1.0e10));
  ZOLT_CHECK(ZOLTUsePenalty(zolt, 0));
  ZOLT_CHECK(ZOLTSetBarrierParameter(zolt, -1.0));
  ZOLT_CHECK(ZOLTSetPotentialParameter(zolt, 3.0));
  ZOLT_CHECK(ZOLTUseDynamicRho(zolt, 1));
  ZOLT_CHECK(ZOLTSetR0(zolt, -1.0));
  ZOLT_CHECK(ZOLTSetPenaltyParameter(zolt, 1.0e8));

  ZOLT_CHECK(ZOLTReuseMatrix(zolt, 4));
  if (m > 100) ZOLT_CHECK(ZOLTReuseMatrix(zolt, 7));
  if (m > 1000) ZOLT_CHECK(ZOLTReuseMatrix(zolt, 10));
  if (m <= 100) ZOLT_CHECK(ZOLTSetPotentialParameter(zolt, 5.0));

  zolt->maxschurshift = 1.0e-11;
  zolt->solvemode = ZOLT_SOLVE_STORED;
  /* The default box, not the user's: ZOLTSetYBounds marks the user's. */
  ZOLT_CHECK(BoundYConeSetBounds(zolt->lubounds, -1.0e7, 1.0e7));
  return 0;
}

extern "C" int ZOLTSetDefaultMonitors(ZOLT zolt) {
  ZOLT_VALID(zolt);
  zolt->nmonitors = 0;
  ZOLT_CHECK(ZOLTSetMonitor(zolt, ZOLTDefaultConvergence, (void *)&zolt->conv));
  return 0;
}

extern "C" int ZOLTGetConvergenceMonitor(ZOLT zolt, ZOLTConvergenceMonitor **conv) {
  ZOLT_VALID(zolt);
  *conv = &zolt->conv;
  return 0;
}

extern "C" int ZOLTSetMonitor(ZOLT zolt, ZOLTMonitorRoutine monitor, void *context) {
  ZOLT_VALID(zolt);
  if (zolt->nmonitors < ZOLT_MAX_MONITORS) {
    ZOLTLog(2, "Set Monitor\n");
    zolt->monitors[zolt->nmonitors].monitor = monitor;
    zolt->monitors[zolt->nmonitors].context = context;
    zolt->nmonitors++;
  }
  return 0;
}

/* In registration order; the first failing monitor ends the round. */
extern "C" int ZOLTCallMonitors(ZOLT zolt, ZOLTMonitor monitors[], int nmonitors) {
  ZOLT_VALID(zolt);
  for (int i = 0; i < nmonitors; i++) {
    if (!monitors[i].monitor) continue;
    ZOLT_CHECK(monitors[i].monitor(zolt, monitors[i].context));
  }
  return 0;
}

extern "C" int ZOLTSetConvergenceFlag(ZOLT zolt, int reason) {
  ZOLT_VALID(zolt);
  zolt->reason = reason;
  if (reason == ZOLT_INFEASIBLE_START) {
    ZOLTLog(2, "Initial Point Infeasible, Check variable bounds? \n");
  }
  return 0;
}

extern "C" int ZOLTSetDestroyRoutine(ZOLT zolt, int (*routine)(void *), void *context) {
  ZOLT_VALID(zolt);
  if (zolt->ndestroyroutines >= ZOLT_MAX_DESTROY_ROUTINES) {
    ZOLTHostPrintf("TOO MANY Destroy routines\n");
    return 1;
  }
  zolt->destroyroutines[zolt->ndestroyroutines].routine = routine;
  zolt->destroyroutines[zolt->ndestroyroutines].context = context;
  zolt->ndestroyroutines++;
  return 0;
}

extern "C" int ZOLTSetUp(ZOLT zolt) {
  ZOLT_VALID(zolt);
  /* A second set-up would remake the vectors and set up the cones again
   * under the solver's feet, then fail in the Schur matrix's. */
  if (zolt->setupcalled) ZOLT_ERROR(1, "ZOLTSetUp has already been called\n");
  ZOLTVec y = zolt->y;
  ZOLT_CHECK(RemakeVector(y, &zolt->rhs1));
  ZOLT_CHECK(RemakeVector(y, &zolt->rhs2));
  ZOLT_CHECK(RemakeVector(y, &zolt->rhs));
  ZOLT_CHECK(RemakeVector(y, &zolt->vrow));
  ZOLT_CHECK(RemakeVector(y, &zolt->dy1));
  ZOLT_CHECK(RemakeVector(y, &zolt->dy2));
  ZOLT_CHECK(RemakeVector(y, &zolt->dy));
  ZOLT_CHECK(RemakeVector(y, &zolt->y0));
  ZOLT_CHECK(RemakeVector(y, &zolt->rhstemp));
  for (ZOLTVec &v : zolt->cert) ZOLT_CHECK(RemakeVector(y, &v));
  ZOLT_CHECK(RemakeVector(y, &zolt->yresult));
  zolt->haveresult = 0;
  for (int i = 0; i < ZOLT_MAX_XMAKERS; i++) {
    ZOLT_CHECK(RemakeVector(y, &zolt->xmaker[i].y));
    ZOLT_CHECK(RemakeVector(y, &zolt->xmaker[i].dy));
  }

  /* Without C the problem is a cone: y can be scaled freely, so the
   * default box shrinks to |y_i| <= 1 (the starting y is clamped into it
   * by the cones' second set-up). */
  int userbounds = 0;
  ZOLT_CHECK(BoundYConeIsUserSet(zolt->lubounds, &userbounds));
  if (!userbounds) {
    ZOLT_CHECK(ZOLTComputeDataNorms(zolt));
    if (zolt->cnorm == 0.0) ZOLT_CHECK(BoundYConeSetBounds(zolt->lubounds, -1.0, 1.0));
  }

  ZOLT_CHECK(ZOLTSetUpCones(zolt));
  ZOLT_CHECK(ZOLTSchurMatSetup(zolt->M, zolt->y));
  ZOLT_CHECK(ZOLTCGSetup(zolt->cg, zolt->y));
  ZOLT_CHECK(ZOLTSetUpCones2(zolt, zolt->y, zolt->M));
  ZOLT_CHECK(ZOLTGetConicDimension(zolt, &zolt->np));

  ZOLT_CHECK(ZOLTComputeDataNorms(zolt));
  zolt->pinfeas = zolt->bnorm + 1.0;
  zolt->axresidual = zolt->bnorm + 1.0;
  ZOLT_CHECK(ZOLTScaleData(zolt));
  ZOLT_CHECK(ZOLTGetConicDimension(zolt, &zolt->np));

  ZOLTEventRegister(&zolt->events, "Primal Step", &zolt->pstepevent);
  ZOLTEventRegister(&zolt->events, "Dual Step", &zolt->dstepevent);
  ZOLTEventRegister(&zolt->events, "Corrector Step", &zolt->corrstepevent);
  ZOLTEventRegister(&zolt->events, "CG Solve", &zolt->cgevent);
  ZOLTEventRegister(&zolt->events, "ZOLT Solve", &zolt->solveevent);
  zolt->setupcalled = 1;
  return 0;
}

/* cnorm = ||C||, anorm = sqrt(sum_i ||A_i||^2), bnorm = ||b|| over the
 * variables (objective constant and penalty parameter excluded). */
extern "C" int ZOLTComputeDataNorms(ZOLT zolt) {
  ZOLT_VALID(zolt);
  ZOLTVec ytemp = zolt->ytemp;
  int m = zolt->m;
  ZOLT_CHECK(ZOLTVecZero(ytemp));
  ZOLT_CHECK(ZOLTComputeANorm2(zolt, ytemp));
  ZOLT_CHECK(ZOLTFixedVariableNorm(zolt->M, ytemp));
  zolt->cnorm = std::sqrt(ytemp.val[0]);
  ytemp.val[0] = 0.0;
  ytemp.val[m + 1] = 0.0;
  double anorm2 = 0.0;
  ZOLT_CHECK(ZOLTVecNorm1(ytemp, &anorm2));
  zolt->anorm = std::sqrt(anorm2);
  ZOLTLog(2, "Norm of data: %4.2e\n", zolt->anorm);
  ZOLT_CHECK(ZOLTVecCopy(zolt->b, ytemp));
  ytemp.val[0] = 0.0;
  ytemp.val[m + 1] = 0.0;
  ZOLT_CHECK(ZOLTVecNorm2(ytemp, &zolt->bnorm));
  /* Data so large that its squares overflow cannot be scaled or solved. */
  if (!std::isfinite(zolt->cnorm) || !std::isfinite(zolt->anorm) || !std::isfinite(zolt->bnorm))
    ZOLT_ERROR(1, "The data are too large: norms of C %4.2e, of the A_i %4.2e, of b %4.2e\n", zolt->cnorm,
               zolt->anorm, zolt->bnorm);
  return 0;
}

/* s = anorm / (bnorm cnorm) (a zero norm is left out), kept in [1e-6, 1];
 * 1 without an objective matrix. */
extern "C" int ZOLTScaleData(ZOLT zolt) {
  ZOLT_VALID(zolt);
  double scale = zolt->anorm;
  if (zolt->bnorm != 0.0) scale = scale / zolt->bnorm;
  if (zolt->cnorm != 0.0) scale = scale / zolt->cnorm;
  scale = std::fmin(scale, 1.0);
  scale = std::fmax(scale, 1.0e-6);
  if (zolt->cnorm == 0.0) scale = 1.0;
  ZOLT_CHECK(ZOLTSetScale(zolt, scale));
  return 0;
}

extern "C" int ZOLTSolve(ZOLT zolt) {
  ZOLT_VALID(zolt);
  if (!zolt->setupcalled) ZOLT_ERROR(1, "ZOLTSetUp has not been called\n");
  int event = zolt->solveevent;
  ZOLTEventBegin(&zolt->events, event);
  zolt->soltype = ZOLT_PDUNKNOWN;
  zolt->outcome = ZOLT_OUTCOME_UNKNOWN;
  zolt->haveresult = 0;
  zolt->yboundgrowths = 0;
  for (double &e : zolt->dimacs) e = NAN;
  int info = ZOLTSetConvergenceFlag(zolt, ZOLT_CONTINUE);
  if (!info) info = ZOLTInitializeVariables(zolt);
  if (!info) info = ZOLTSolveDynmaicRho(zolt);
  /* Improve the direction saved for X with the factored Schur matrix.  Only
   * a point saved from this matrix is refined: an older one would be solved
   * against the wrong matrix and lose its good direction.  A stop while the
   * directions still came from conjugate gradients on the stored matrix
   * (an early iteration limit) has no factor to refine with. */
  if (!info && zolt->pstep == 1.0 && zolt->solvemode == ZOLT_SOLVE_FACTORED && zolt->reason != ZOLT_BAD_SCHUR_MATRIX &&
      zolt->reason != ZOLT_SMALL_STEPS && zolt->xmaker[0].mu == zolt->schurmu) {
    int success = 0;
    zolt->solvemode = ZOLT_SOLVE_FACTORED_REFINED;
    info = ZOLTNewtonSolve(zolt, zolt->rhstemp, zolt->xmaker[0].dy, 1.0e-20, &success);
    zolt->solvemode = ZOLT_SOLVE_FACTORED;
  }
  ZOLTEventEnd(&zolt->events, event);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  /* The solution type stays unknown (or the iteration's ray finding) until
   * ZOLTComputeX has certified a result. */
  zolt->iterreason = zolt->reason;
  if (zolt->reason == ZOLT_INFEASIBLE_START) zolt->outcome = ZOLT_OUTCOME_FAILED;
  return 0;
}

/* Releases the vectors, the CG work space, the cones and the Schur matrix;
 * the first failure stops the sequence. */
extern "C" int ZOLTTakeDown(ZOLT zolt) {
  ZOLT_VALID(zolt);
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->rhs));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->rhs1));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->rhs2));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->vrow));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->y));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->ytemp));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->dy1));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->dy2));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->dy));
  for (int i = 0; i < ZOLT_MAX_XMAKERS; i++) {
    ZOLT_CHECK(ZOLTVecDestroy(&zolt->xmaker[i].y));
    ZOLT_CHECK(ZOLTVecDestroy(&zolt->xmaker[i].dy));
  }
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->rhstemp));
  for (ZOLTVec &v : zolt->cert) ZOLT_CHECK(ZOLTVecDestroy(&v));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->yresult));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->y0));
  ZOLT_CHECK(ZOLTVecDestroy(&zolt->b));
  if (zolt->cg) ZOLT_CHECK(ZOLTCGDestroy(&zolt->cg));
  ZOLT_CHECK(ZOLTDestroyCones(zolt));
  /* The built-in cones went with the registry. */
  zolt->rcone = 0;
  zolt->lubounds = 0;
  if (zolt->M.ops || zolt->M.data || zolt->M.info) ZOLT_CHECK(ZOLTSchurMatDestroy(&zolt->M));
  ZOLT_CHECK(ZOLTGetConicDimension(zolt, &zolt->np));
  zolt->setupcalled = 0;
  return 0;
}

/* A failing destroy routine leaves the object intact.  Once the tear-down
 * has started the object is released even if a step fails, since a half
 * torn-down object cannot be used again; the failure is still returned. */
extern "C" int ZOLTDestroy(ZOLT zolt) {
  ZOLT_VALID(zolt);
  for (int i = 0; i < zolt->ndestroyroutines; i++) {
    ZOLTDestroyRoutine *d = &zolt->destroyroutines[i];
    if (d->routine) ZOLT_CHECK(d->routine(d->context));
  }
  int info = ZOLTTakeDown(zolt);
  if (info) ZOLT_TRACE();
  zolt->keyid = 0;
  ZOLT_FREE(zolt);
  return info;
}
