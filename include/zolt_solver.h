/* The solver object: creation, set-up, solve and destruction, every setting
 * and every result.  Values given to and read from these routines are in the
 * caller's units; the solver converts to its internal scaling itself.  Every
 * routine returns 0 on success, 1 on a bad argument or failed allocation and
 * 101 for a handle that is null or already destroyed. */
#ifndef ZOLT_SOLVER_H
#define ZOLT_SOLVER_H

#include "zolt_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A routine called once per iteration with the solver and its context. */
typedef int (*ZOLTMonitorRoutine)(ZOLT, void *);

/* Lifecycle. */
int ZOLTCreate(int m, ZOLT *zolt);
int ZOLTSetUp(ZOLT zolt);
int ZOLTSolve(ZOLT zolt);
int ZOLTComputeX(ZOLT zolt);
int ZOLTDestroy(ZOLT zolt);

/* Monitors and the stop reason. */
int ZOLTSetMonitor(ZOLT zolt, ZOLTMonitorRoutine monitor, void *context);
int ZOLTSetConvergenceFlag(ZOLT zolt, int reason);

/* Problem data and starting point (variables are numbered 1 ... m). */
int ZOLTSetDualObjective(ZOLT zolt, int i, double bi);
int ZOLTCopyB(ZOLT zolt, double bb[], int n);
int ZOLTAddObjectiveConstant(ZOLT zolt, double c);
int ZOLTSetY0(ZOLT zolt, int i, double yi);
int ZOLTSetR0(ZOLT zolt, double r0);
int ZOLTSetZBar(ZOLT zolt, double ppobj);
int ZOLTSetYBounds(ZOLT zolt, double lower, double upper);
int ZOLTGetYBounds(ZOLT zolt, double *lower, double *upper);
/* Fixes y_i (i = 1 ... m) at a value; the multipliers go to output (may be null). */
int ZOLTSetFixedVariable(ZOLT zolt, int i, double value);
int ZOLTSetFixedVariables(ZOLT zolt, double indices[], double values[], double output[], int n);
/* Adds the constraint b'y >= lower (a cone owned by the solver). */
int ZOLTSetDualLowerBound(ZOLT zolt, double lower);

/* Threads of the solver's parallel kernels (the Newton matrix, the slack
 * inverses, the factorisation of the Newton matrix): n >= 1, or 0 for the
 * processors available (the default).  The results do not depend on it.
 * From set-up to destruction the BLAS (OpenBLAS) runs on one thread inside
 * these, since a threaded BLAS rounds differently at every thread count. */
int ZOLTSetNumThreads(ZOLT zolt, int n);
int ZOLTGetNumThreads(ZOLT zolt, int *n);

/* Algorithm parameters. */
int ZOLTSetMaxIts(ZOLT zolt, int its);
int ZOLTGetMaxIts(ZOLT zolt, int *its);
int ZOLTSetMaxTrustRadius(ZOLT zolt, double radius);
int ZOLTGetMaxTrustRadius(ZOLT zolt, double *radius);
int ZOLTSetBarrierParameter(ZOLT zolt, double mu);
int ZOLTGetBarrierParameter(ZOLT zolt, double *mu);
int ZOLTSetPotentialParameter(ZOLT zolt, double rho);
int ZOLTGetPotentialParameter(ZOLT zolt, double *rho);
int ZOLTUseDynamicRho(ZOLT zolt, int yesorno);
int ZOLTReuseMatrix(ZOLT zolt, int reuse);
int ZOLTGetReuseMatrix(ZOLT zolt, int *reuse);
int ZOLTUsePenalty(ZOLT zolt, int yesorno);
int ZOLTSetPenaltyParameter(ZOLT zolt, double gamma);
int ZOLTGetPenaltyParameter(ZOLT zolt, double *gamma);
int ZOLTGetPenalty(ZOLT zolt, double *gamma);
int ZOLTSetScale(ZOLT zolt, double scale);
int ZOLTGetScale(ZOLT zolt, double *scale);
int ZOLTSetPTolerance(ZOLT zolt, double ptol);
int ZOLTGetPTolerance(ZOLT zolt, double *ptol);
int ZOLTSetRTolerance(ZOLT zolt, double rtol);
int ZOLTGetRTolerance(ZOLT zolt, double *rtol);

/* Convergence tolerances (caller units) and histories. */
int ZOLTSetGapTolerance(ZOLT zolt, double gaptol);
int ZOLTGetGapTolerance(ZOLT zolt, double *gaptol);
int ZOLTSetPNormTolerance(ZOLT zolt, double pnormtol);
int ZOLTGetPNormTolerance(ZOLT zolt, double *pnormtol);
int ZOLTSetDualBound(ZOLT zolt, double dualbound);
int ZOLTGetDualBound(ZOLT zolt, double *dualbound);
int ZOLTSetStepTolerance(ZOLT zolt, double steptol);
int ZOLTGetStepTolerance(ZOLT zolt, double *steptol);
/* n values: the first min(n, 200) history entries, then zeros. */
int ZOLTGetGapHistory(ZOLT zolt, double hist[], int n);
int ZOLTGetRHistory(ZOLT zolt, double hist[], int n);

/* Results.  The y getters take n = m (y_1 ... y_m) or m + 1 (then -r last). */
int ZOLTGetY(ZOLT zolt, double y[], int n);
int ZOLTGetYMakeX(ZOLT zolt, double y[], int n);
int ZOLTGetDYMakeX(ZOLT zolt, double dy[], int n);
int ZOLTGetMuMakeX(ZOLT zolt, double *mu);
int ZOLTGetPPObjective(ZOLT zolt, double *ppobj);
int ZOLTGetDObjective(ZOLT zolt, double *dobj);
int ZOLTGetDDObjective(ZOLT zolt, double *ddobj);
int ZOLTGetPObjective(ZOLT zolt, double *pobj);
int ZOLTGetDualityGap(ZOLT zolt, double *gap);
int ZOLTGetR(ZOLT zolt, double *r);
int ZOLTGetIts(ZOLT zolt, int *its);
int ZOLTStopReason(ZOLT zolt, int *reason);
int ZOLTGetSolutionType(ZOLT zolt, int *soltype);
int ZOLTGetPnorm(ZOLT zolt, double *pnorm);
int ZOLTGetStepLengths(ZOLT zolt, double *pstep, double *dstep);
int ZOLTGetYMaxNorm(ZOLT zolt, double *ynorm);
int ZOLTGetMaxYElement(ZOLT zolt, double *ymax);
int ZOLTGetDimension(ZOLT zolt, double *n);
int ZOLTGetNumberOfVariables(ZOLT zolt, int *m);
/* dnorm[0] = norm of C, dnorm[1] = norm of all A_i, dnorm[2] = norm of b. */
int ZOLTGetDataNorms(ZOLT zolt, double dnorm[3]);
int ZOLTGetTraceX(ZOLT zolt, double *tracex);
int ZOLTGetPInfeasibility(ZOLT zolt, double *pinfeas);
int ZOLTGetFinalErrors(ZOLT zolt, double err[6]);

/* The six DIMACS error measures of the user's problem, recomputed from the
 * data, the returned y (ZOLTGetY) and the cones' X (after ZOLTComputeX).
 * The penalty variable r is left out, and so is the solver's own default
 * box on y (it counts only when set with ZOLTSetYBounds).  With
 * S = C - sum_i y_i A_i in every block (LP rows, bound rows and the
 * objective bound as diagonal blocks), ||b|| the 2-norm of b_1 ... b_m,
 * ||C|| the Frobenius norm of all C data, pobj = C . X (with the objective
 * constant and the fixed variables' terms) and dobj = b'y (with the
 * constant):
 *   err[0] = ||A(X) - b||_2 / (1 + ||b||)        (rows of fixed variables: 0)
 *   err[1] = max(0, -lambda_min(X)) / (1 + ||b||)
 *   err[2] = ||y_F - v_F||_2 / (1 + ||C||)         (fixed variables y_F = v_F)
 *   err[3] = max(0, -lambda_min(S)) / (1 + ||C||)
 *   err[4] = (pobj - dobj) / (1 + |pobj| + |dobj|)
 *   err[5] = X . S / (1 + |pobj| + |dobj|)
 * lambda_min is taken over all blocks.  NaN in every entry when X has not
 * been computed or a cone cannot measure itself. */
int ZOLTComputeDimacsErrors(ZOLT zolt, double err[6]);
/* The outcome decided by ZOLTComputeX from those measures (see
 * ZOLTOutcome); ZOLT_OUTCOME_UNKNOWN before.  ZOLTComputeX also sets the
 * solution type from it: 1 only for a certified optimum. */
int ZOLTGetOutcome(ZOLT zolt, ZOLTOutcome *outcome);
/* The measures the outcome was decided from (NaN before ZOLTComputeX). */
int ZOLTGetDimacsErrors(ZOLT zolt, double err[6]);
/* How often the solver enlarged its default bound on y (by 100 each time)
 * because y came near it; 0 when the user set the bound. */
int ZOLTGetYBoundEnlargements(ZOLT zolt, int *count);
/* One line saying what the outcome means and what to try. */
const char *ZOLTOutcomeMessage(ZOLTOutcome outcome);
/* A short name: "optimal", "inaccurate", "y-bound active", ... */
const char *ZOLTOutcomeName(ZOLTOutcome outcome);

/* Diagnostics: the levelled log's print level, one for the whole process
 * (the file name is ignored), and the "PERFORMANCE SUMMARY" table of the
 * events this solver has timed since its creation. */
void ZOLTSetLogLevel(int level, const char *file);
int ZOLTEventSummary(ZOLT zolt);

#ifdef __cplusplus
}
#endif
#endif
