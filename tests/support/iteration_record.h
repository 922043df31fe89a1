/* A monitor that records every quantity of the iteration table at full
 * precision, one row per iteration, for bit-for-bit comparisons of runs. */
#ifndef ZOLT_TEST_ITERATION_RECORD_H
#define ZOLT_TEST_ITERATION_RECORD_H

#include <vector>

#include "zolt_solver.h"

namespace zolt_test {

using IterationRows = std::vector<std::vector<double>>;

/* ZOLTSetMonitor(zolt, record_iteration, &rows) with IterationRows rows:
 * its, ppobj, ddobj, r, mu, pstep, dstep, pnorm of each iteration. */
inline int record_iteration(ZOLT zolt, void *ctx) {
  IterationRows *rows = (IterationRows *)ctx;
  double pp = 0, dd = 0, r = 0, mu = 0, pstep = 0, dstep = 0, pnorm = 0;
  int its = 0;
  ZOLTGetIts(zolt, &its);
  ZOLTGetPPObjective(zolt, &pp);
  ZOLTGetDDObjective(zolt, &dd);
  ZOLTGetR(zolt, &r);
  ZOLTGetBarrierParameter(zolt, &mu);
  ZOLTGetStepLengths(zolt, &pstep, &dstep);
  ZOLTGetPnorm(zolt, &pnorm);
  rows->push_back({(double)its, pp, dd, r, mu, pstep, dstep, pnorm});
  return 0;
}

}  // namespace zolt_test

#endif
