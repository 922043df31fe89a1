/* When to stop: the solver's own per-iteration check (unbounded objective,
 * numerical trouble, iteration limit, unusable Schur matrix) and the default
 * convergence monitor with its tolerances and histories. */
#include <cmath>

#include "dualalg.h"
#include "zoltsolver.h"

// Refreshes np and rgap, runs the built-in stop tests, then the monitors, and hands back whatever
// reason the record holds. Once a reason other than ZOLT_CONTINUE is set on entry, the tests and
// the monitors are skipped and only the bookkeeping is done.
extern "C" int ZOLTCheckConvergence(ZOLT zolt, int *reason) {
  double np;
  int unbounded = 0;
  ZOLT_VALID(zolt);
  ZOLT_CHECK(ZOLTGetConicDimension(zolt, &np));
  zolt->np = np;
  // The 1 in the denominator keeps the ratio finite when both objectives are zero. With ppobj =
  // 101 and ddobj = 99 this gives 2 / 201, about 0.00995. The sign is kept, so rgap is negative
  // when ddobj exceeds ppobj.
  zolt->rgap = (zolt->ppobj - zolt->ddobj) / (std::fabs(zolt->ppobj) + 1 + std::fabs(zolt->ddobj));
  zolt->pstepold = zolt->pstep;
  if (zolt->reason == ZOLT_CONTINUE) {
    if (zolt->itk > 0) {
      ZOLT_CHECK(ZOLTCheckForUnboundedObjective(zolt, &unbounded));
      if (unbounded) {
        zolt->soltype = ZOLT_UNBOUNDED;
        ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, ZOLT_CONVERGED));
      }
    }
    if (zolt->reason == ZOLT_CONTINUE) {
      // muold is the mu of the previous check. A mu that grew although both steps were full, with
      // the gap already below 1e-5, counts as numerical trouble.
      if (zolt->mu > zolt->muold && zolt->pstep == 1 && zolt->dstep == 1 && zolt->rgap < 1e-5) {
        ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, ZOLT_NUMERICAL_ERROR));
        ZOLTLog(2, "ZOLT Finished: Numerical issues: Increase in Barrier function. \n");
      }
      if (zolt->itk >= zolt->maxiter) ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, ZOLT_MAX_ITERATIONS));
      if (zolt->schurshift > zolt->maxschurshift) ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, ZOLT_BAD_SCHUR_MATRIX));
    }
    // Reached even when a test above has just set a reason, so the monitors also see the final
    // iterate.
    ZOLT_CHECK(ZOLTCallMonitors(zolt, zolt->monitors, zolt->nmonitors));
    ZOLT_CHECK(ZOLTMonitorCones(zolt, 0));
  }
  // Updated last, because the barrier test above needs the value from the previous check.
  zolt->muold = zolt->mu;
  *reason = zolt->reason;
  return 0;
}

// Reads the iterate through the getters and tries the stop tests in a fixed order; the first match
// decides. ctx must point to a ZOLTConvergenceMonitor. reason starts as the current one, so when
// no test matches the same value is written back.
extern "C" int ZOLTDefaultConvergence(ZOLT zolt, void *ctx) {
  ZOLTConvergenceMonitor *conv = (ZOLTConvergenceMonitor *)ctx;
  double pstep, dstep, pnorm, ddobj, ppobj, r, mu, np, rtol, gap;
  int itk, reason;

  ZOLT_CHECK(ZOLTGetStepLengths(zolt, &pstep, &dstep));
  ZOLT_CHECK(ZOLTGetPnorm(zolt, &pnorm));
  ZOLT_CHECK(ZOLTGetIts(zolt, &itk));
  ZOLT_CHECK(ZOLTGetDDObjective(zolt, &ddobj));
  ZOLT_CHECK(ZOLTGetPPObjective(zolt, &ppobj));
  ZOLT_CHECK(ZOLTGetR(zolt, &r));
  ZOLT_CHECK(ZOLTGetBarrierParameter(zolt, &mu));
  ZOLT_CHECK(ZOLTGetDimension(zolt, &np));
  ZOLT_CHECK(ZOLTStopReason(zolt, &reason));
  ZOLT_CHECK(ZOLTGetRTolerance(zolt, &rtol));
  ZOLT_CHECK(ZOLTGetDualityGap(zolt, &gap));

  // The scale is 1 plus the mean of the two magnitudes, not their sum as in rgap. Objectives 101
  // and 99 give d = 101, so a gap of 2 yields rg of about 0.0198, roughly twice rgap.
  double d = std::fabs(ddobj) / 2 + 1 + std::fabs(ppobj) / 2;
  double rg = gap / d;
  double rm = mu * np / d;

  // Clearing at iteration 0 keeps values of an earlier solve out of the histories.
  if (itk == 0) {
    conv->histlength = ZOLT_HISTORY_LENGTH;
    for (int i = 0; i < ZOLT_HISTORY_LENGTH; i++) conv->gaphist[i] = conv->rhist[i] = 0.0;
  }
  // Iteration 1 goes to slot 0. Later iterations beyond the array's length are not recorded, which
  // keeps the index in range.
  if (itk > 0 && itk < ZOLT_HISTORY_LENGTH) {
    conv->gaphist[itk - 1] = ppobj - ddobj;
    conv->rhist[itk - 1] = r;
  }

  /* Any non-number in the objectives or the gap would defeat every test
   * below and let the run continue to the iteration limit. */
  if (std::isnan(ddobj) || std::isnan(ppobj) || std::isnan(gap) || std::isnan(mu) || std::isnan(pnorm) ||
      pnorm < 0) {
    reason = ZOLT_NUMERICAL_ERROR;
    ZOLTLog(2, "Stop due to Numerical Error\n");
  } else if (conv->gaptol / 1.01 >= rg && rtol >= r) {
    // Gap and r are good enough here, but a large pnorm blocks the stop: the barrier parameter is
    // reset to gap / np and the iteration goes on. A gap of 1e-4 with np = 100 gives 1e-6.
    if (pnorm > conv->pnormtol) {
      ZOLT_CHECK(ZOLTSetBarrierParameter(zolt, gap / np));
    } else {
      reason = ZOLT_CONVERGED;
      ZOLTLog(2,
              "ZOLT Converged:  Relative Duality Gap %4.2e < %4.2e, Primal Feasible, Dual Infeasiblity %4.2e < "
              "%4.2e \n",
              rg, conv->gaptol, r, rtol);
    }
  } else if (conv->gaptol / 100 >= rm && rg < 0.01) {
    // This test looks at the gap implied by mu, which must be 100 times below the tolerance: for
    // gaptol = 1e-6, rm may be at most 1e-8. r is not tested, hence the hint in the message.
    reason = ZOLT_CONVERGED;
    ZOLTLog(2, "ZOLT Converged:  Relative Duality Gap %4.2e < %4.2e. Check Feasiblity \n", rg, conv->gaptol);
  } else if (ddobj > conv->dualbound && rtol >= r) {
    reason = ZOLT_DUAL_BOUND_REACHED;
    ZOLTLog(2, "ZOLT Converged: Dual Objective: %4.2e > upper bound %4.2e\n", ddobj, conv->dualbound);
  } else if (itk > 5 && dstep < conv->steptol && dstep * pnorm < conv->steptol && rg <= 0.001) {
    // Needs more than five iterations, so short early steps do not end the run.
    reason = ZOLT_SMALL_STEPS;
    ZOLTLog(2, "ZOLT Terminated:  Small relative gap and small steps detected (3)\n");
  }
  ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, reason));
  return 0;
}

// A zero, negative or NaN tolerance leaves the old one in force and still returns 0.
extern "C" int ZOLTSetGapTolerance(ZOLT zolt, double gaptol) {
  ZOLT_VALID(zolt);
  if (gaptol > 0) zolt->conv.gaptol = gaptol;
  ZOLTLog(2, "Set Relative Gap Tolerance: %4.4e\n", gaptol);
  return 0;
}

extern "C" int ZOLTGetGapTolerance(ZOLT zolt, double *gaptol) {
  ZOLT_VALID(zolt);
  if (!gaptol) return 1;
  *gaptol = zolt->conv.gaptol;
  return 0;
}

extern "C" int ZOLTSetPNormTolerance(ZOLT zolt, double pnormtol) {
  ZOLT_VALID(zolt);
  if (pnormtol > 0) zolt->conv.pnormtol = pnormtol;
  ZOLTLog(2, "Set Relative PNorm Tolerance: %4.4e\n", pnormtol);
  return 0;
}

extern "C" int ZOLTGetPNormTolerance(ZOLT zolt, double *pnormtol) {
  ZOLT_VALID(zolt);
  if (!pnormtol) return 1;
  *pnormtol = zolt->conv.pnormtol;
  return 0;
}

// Unlike the tolerances, a bound of any sign is stored, since objectives may be negative.
extern "C" int ZOLTSetDualBound(ZOLT zolt, double dualbound) {
  ZOLT_VALID(zolt);
  zolt->conv.dualbound = dualbound;
  ZOLTLog(2, "Set DualBound of %4.4e \n", dualbound);
  return 0;
}

extern "C" int ZOLTGetDualBound(ZOLT zolt, double *dualbound) {
  ZOLT_VALID(zolt);
  if (!dualbound) return 1;
  *dualbound = zolt->conv.dualbound;
  return 0;
}

extern "C" int ZOLTSetStepTolerance(ZOLT zolt, double steptol) {
  ZOLT_VALID(zolt);
  if (steptol > 0) zolt->conv.steptol = steptol;
  return 0;
}

extern "C" int ZOLTGetStepTolerance(ZOLT zolt, double *steptol) {
  ZOLT_VALID(zolt);
  if (!steptol) return 1;
  *steptol = zolt->conv.steptol;
  return 0;
}

// Slots past the stored history are zero: n = 250 gives 200 copied values and 50 zeros. With n of
// zero or less out is not touched, which is why the callers accept a null array then.
static int copy_history(const double *hist, double out[], int n) {
  for (int i = 0; i < n; i++) out[i] = 0.0;
  int k = n < ZOLT_HISTORY_LENGTH ? n : ZOLT_HISTORY_LENGTH;
  for (int i = 0; i < k; i++) out[i] = hist[i];
  return 0;
}

extern "C" int ZOLTGetGapHistory(ZOLT zolt, double hist[], int n) {
  ZOLT_VALID(zolt);
  if (n > 0 && !hist) return 1;
  return copy_history(zolt->conv.gaphist, hist, n);
}

extern "C" int ZOLTGetRHistory(ZOLT zolt, double hist[], int n) {
  ZOLT_VALID(zolt);
  if (n > 0 && !hist) return 1;
  return copy_history(zolt->conv.rhist, hist, n);
}
