/* Internal routines of the solver object: its defaults, set-up steps and
 * monitors, and the built-in cones every solver owns (the penalty cone on r,
 * the optional bound on the dual objective, the uniform bounds on y). */
#ifndef ZOLTSOLVER_H
#define ZOLTSOLVER_H

#include "zolt_solver.h"
#include "zoltimpl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Object lifecycle (zoltsetup.cpp). */
int ZOLTTakeDown(ZOLT zolt);
int ZOLTSetDefaultStatistics(ZOLT zolt);
int ZOLTSetDefaultParameters(ZOLT zolt);
int ZOLTSetDefaultMonitors(ZOLT zolt);
int ZOLTGetConvergenceMonitor(ZOLT zolt, ZOLTConvergenceMonitor **conv);
int ZOLTCallMonitors(ZOLT zolt, ZOLTMonitor monitors[], int nmonitors);
int ZOLTComputeDataNorms(ZOLT zolt);
int ZOLTScaleData(ZOLT zolt);
/* Routines ZOLTDestroy calls first, in registration order (at most 10). */
int ZOLTSetDestroyRoutine(ZOLT zolt, int (*routine)(void *), void *context);

/* Decides the outcome and the solution type from the recomputed error
 * measures (zoltcertify.cpp); called at the end of ZOLTComputeX. */
int ZOLTCertifyResult(ZOLT zolt);

/* The penalty cone on r (zoltrescone.cpp). */
int ZOLTAddRCone(ZOLT zolt, RCone *rcone);
int ZOLTRConeSetMode(RCone rcone, int mode);
int ZOLTRConeGetX(RCone rcone, double *xr);

/* The bound b'y >= lower on the dual objective (zoltobjcone.cpp). */
int ZOLTAddBCone(ZOLT zolt, ZOLTVec b, double lower);


#ifdef __cplusplus
}
#endif
#endif
