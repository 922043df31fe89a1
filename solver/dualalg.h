/* Internal routines of the dual-scaling iteration: the main loop and its
 * steps, the small vector kernels they are built from, the per-iteration
 * convergence check and the saving of points from which X is built. */
#ifndef DUALALG_H
#define DUALALG_H

#include "zoltimpl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The iteration (dualalg.cpp). */
int ZOLTInitializeVariables(ZOLT zolt);
int ZOLTSolveDynmaicRho(ZOLT zolt);
int ZOLTComputeDualStepDirections(ZOLT zolt);
int ZOLTChooseBarrierParameter(ZOLT zolt, double mu, double *pstep, double *newmu);
int ZOLTYStepLineSearch(ZOLT zolt, double mu, double step0, ZOLTVec dy);
int ZOLTYStepLineSearch2(ZOLT zolt, double mu, double step0, ZOLTVec dy);
int ZOLTResetY0(ZOLT zolt);

/* Kernels (dualimpl.cpp).  s = schurmu, M dy1 = rhs1, M dy2 = rhs2. */
int ZOLTComputeObjective(ZOLT zolt, ZOLTVec y, double *obj);
int ZOLTComputeRHS(ZOLT zolt, double mu, ZOLTVec v);
int ZOLTComputePNorm(ZOLT zolt, double mu, ZOLTVec d, double *pnorm);
int ZOLTComputeDY(ZOLT zolt, double mu, ZOLTVec dy, double *pnorm);
int ZOLTComputePDY(ZOLT zolt, double mu, ZOLTVec pdy, double *pnorm);
int ZOLTComputePDY1(ZOLT zolt, double x, ZOLTVec v);
int ZOLTComputeNewY(ZOLT zolt, double step, ZOLTVec ynew);
int ZOLTComputePY(ZOLT zolt, double step, ZOLTVec ynew);
int ZOLTComputeDualityGap(ZOLT zolt, double mu, double *gap);
int ZOLTComputePotential(ZOLT zolt, ZOLTVec y, double logdet, double *potential);
int ZOLTComputePotential2(ZOLT zolt, ZOLTVec y, double mu, double logdet, double *value);
int ZOLTSetY(ZOLT zolt, double step, double logdet, ZOLTVec ynew);
int ZOLTSetRR(ZOLT zolt, double r);
int ZOLTGetRR(ZOLT zolt, double *r);
int ZOLTCheckForUnboundedObjective(ZOLT zolt, int *unbounded);

/* Convergence (zoltconverge.cpp).  ZOLTDefaultConvergence is a monitor:
 * its context is the solver's ZOLTConvergenceMonitor record. */
int ZOLTCheckConvergence(ZOLT zolt, int *reason);
int ZOLTDefaultConvergence(ZOLT zolt, void *ctx);

/* Saved points and X (zoltx.cpp). */
int ZOLTSaveYForX(ZOLT zolt, double mu, double pstep);
int ZOLTSaveBackupYForX(ZOLT zolt, int i, double mu, double pstep);
int ZOLTInspectXY(ZOLT zolt, double xmakermu, ZOLTVec xmakery, ZOLTVec xmakerdy, ZOLTVec AX,
                  double *tracexs2, double *pobj2, double *pinf2);

#ifdef __cplusplus
}
#endif
#endif
