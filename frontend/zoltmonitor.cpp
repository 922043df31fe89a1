#include "zoltmonitor.h"

#include "zolthost.h"

extern "C" int ZOLTPrintIterationMonitor(ZOLT zolt, void *frequency) {
  int freq = frequency ? *(const int *)frequency : 0;
  if (freq <= 0) return 0;
  int reason = 0, k = 0;
  ZOLTStopReason(zolt, &reason);
  ZOLTGetIts(zolt, &k);
  if (reason == 0 && k % freq != 0) return 0;
  double ddobj = 0, ppobj = 0, r = 0, pinfeas = 0, pstep = 0, dstep = 0, mu = 0, pnorm = 0;
  ZOLTGetDDObjective(zolt, &ddobj);
  ZOLTGetPPObjective(zolt, &ppobj);
  ZOLTGetR(zolt, &r);
  ZOLTGetPInfeasibility(zolt, &pinfeas);
  ZOLTGetStepLengths(zolt, &pstep, &dstep);
  ZOLTGetBarrierParameter(zolt, &mu);
  ZOLTGetPnorm(zolt, &pnorm);
  if (k == 0) {
    ZOLTHostPrintf("Iter   PP Objective      DD Objective     PInfeas   DInfeas     Nu     StepLength   Pnrm\n");
    ZOLTHostPrintf("----------------------------------------------------------------------------------------\n");
  }
  ZOLTHostPrintf("%-3d %16.8e  %16.8e  %9.1e %9.1e %9.1e", k, ppobj, ddobj, pinfeas, r, mu);
  ZOLTHostPrintf("  %4.2f  %4.2f", pstep, dstep);
  if (pnorm > 1000.0)
    ZOLTHostPrintf("  %1.0e \n", pnorm);
  else
    ZOLTHostPrintf("  %5.2f \n", pnorm);
  ZOLTHostFlush();
  return 0;
}
