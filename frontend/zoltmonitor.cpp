/*
 * Both monitor callbacks unpack their context and pass it to one shared routine, which queries the
 * solver's current state and prints a table row through the host's output functions.
 */
#include "zoltmonitor.h"

#include <chrono>

#include "zolthost.h"

namespace {

/* One line of the table, and its header at iteration 0; elapsed is null for
 * the table without a time column. */
void PrintIteration(ZOLT zolt, int freq, const double *elapsed) {
  if (freq <= 0) return;
  int reason = 0, k = 0;
  ZOLTStopReason(zolt, &reason);
  ZOLTGetIts(zolt, &k);
  // A stop is printed whatever its iteration number: with freq 10 and a stop at 23, rows appear
  // for 0, 10, 20 and 23. The check above keeps zero out of this modulo.
  if (reason == 0 && k % freq != 0) return;
  double ddobj = 0, ppobj = 0, r = 0, pinfeas = 0, pstep = 0, dstep = 0, mu = 0, pnorm = 0;
  ZOLTGetDDObjective(zolt, &ddobj);
  ZOLTGetPPObjective(zolt, &ppobj);
  ZOLTGetR(zolt, &r);
  ZOLTGetPInfeasibility(zolt, &pinfeas);
  ZOLTGetStepLengths(zolt, &pstep, &dstep);
  ZOLTGetBarrierParameter(zolt, &mu);
  ZOLTGetPnorm(zolt, &pnorm);
  if (k == 0) {
    ZOLTHostPrintf("Iter   PP Objective      DD Objective     PInfeas   DInfeas     Nu     StepLength   Pnrm%s\n",
                   elapsed ? "     Time" : "");
    ZOLTHostPrintf("----------------------------------------------------------------------------------------%s\n",
                   elapsed ? "---------" : "");
  }
  ZOLTHostPrintf("%-3d %16.8e  %16.8e  %9.1e %9.1e %9.1e", k, ppobj, ddobj, pinfeas, r, mu);
  ZOLTHostPrintf("  %4.2f  %4.2f", pstep, dstep);
  // Large norms switch to one-digit exponent form, so 12345 prints as 1e+04 and the column stays
  // narrow.
  if (pnorm > 1000.0)
    ZOLTHostPrintf("  %1.0e ", pnorm);
  else
    ZOLTHostPrintf("  %5.2f ", pnorm);
  if (elapsed)
    ZOLTHostPrintf("%8.2f\n", *elapsed);
  else
    ZOLTHostPrintf("\n");
  ZOLTHostFlush();
}

}  // namespace

extern "C" int ZOLTPrintIterationMonitor(ZOLT zolt, void *frequency) {
  // The frequency is read afresh at each call, and a null context counts as 0, which prints
  // nothing.
  PrintIteration(zolt, frequency ? *(const int *)frequency : 0, nullptr);
  return 0;
}

// The clock's epoch is arbitrary, so only the difference of two readings is meaningful.
extern "C" double ZOLTMonitorClock(void) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

extern "C" int ZOLTPrintTimedIterationMonitor(ZOLT zolt, void *timed) {
  const ZOLTTimedMonitor *t = (const ZOLTTimedMonitor *)timed;
  if (!t || !t->frequency) return 0;
  const double elapsed = ZOLTMonitorClock() - t->start;
  PrintIteration(zolt, *t->frequency, &elapsed);
  return 0;
}
