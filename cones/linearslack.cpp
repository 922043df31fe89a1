/* The arithmetic that follows from the slacks of a linear cone. */
#include "linearslack.h"

#include "sdpvec.h"
#include "zolterror.h"

// Destroy runs first, so on entry the record must hold null pointers or arrays it owns. The four
// new arrays gather in fresh and reach *ls only when all of them exist, so a failed allocation
// leaves a record with n = 0, not a half-filled one.
extern "C" int ZOLTLinearSlackCreate(ZOLTLinearSlack *ls, int n) {
  ZOLTLinearSlackDestroy(ls);
  if (n < 0) ZOLT_ERROR(1, "Linear slacks: invalid number %d\n", n);
  ZOLTLinearSlack fresh = {0, nullptr, nullptr, nullptr, nullptr};
  double **arrays[] = {&fresh.s, &fresh.ts, &fresh.ds, &fresh.x};
  for (double **a : arrays) {
    *a = (double *)ZOLTAllocate(n, sizeof(double));
    // A null result counts as a failure only for n > 0, since a record without slacks is allowed
    // null arrays.
    if (n > 0 && !*a) {
      ZOLTLinearSlackDestroy(&fresh);
      ZOLT_TRACE();
      return 1;
    }
  }
  fresh.n = n;
  *ls = fresh;
  return 0;
}

extern "C" void ZOLTLinearSlackDestroy(ZOLTLinearSlack *ls) {
  ZOLT_FREE(ls->s);
  ZOLT_FREE(ls->ts);
  ZOLT_FREE(ls->ds);
  ZOLT_FREE(ls->x);
  ls->n = 0;
}

extern "C" int ZOLTLinearSlackPositive(const double s[], int n) {
  for (int k = 0; k < n; k++) {
    if (!ZOLTSlackPositive(s[k])) return 0;
  }
  return 1;
}

extern "C" double ZOLTLinearSlackMaxStep(const double s[], const double ds[], int n, double limit) {
  double step = limit;
  // The running step is passed on as the next limit, so it can only shrink. With s = (1, 2), ds =
  // (-2, -1) and limit 10 the first slack gives 0.5; the second would allow 2 and leaves it at
  // 0.5.
  for (int k = 0; k < n; k++) step = ZOLTSlackMaxStep(s[k], ds[k], step);
  return step;
}

extern "C" double ZOLTLinearSlackLogBarrier(const double s[], int n, double weight) {
  double sum = 0.0;
  for (int k = 0; k < n; k++) sum += ZOLTSlackLogBarrier(weight, s[k]);
  return sum;
}

extern "C" void ZOLTLinearSlackWeights(const double s[], int n, double mu, double g[], double h[]) {
  if (g) {
    for (int k = 0; k < n; k++) g[k] = ZOLTSlackGradient(mu, s[k]);
  }
  if (h) {
    for (int k = 0; k < n; k++) h[k] = ZOLTSlackHessian(mu, s[k]);
  }
}

extern "C" void ZOLTLinearSlackPrimal(ZOLTLinearSlack *ls, double mu) {
  // Reads ts and ds, not s, so both must be filled beforehand. Results can be negative: mu = 1, ts
  // = 1, ds = 2 gives 1 - 2 = -1.
  for (int k = 0; k < ls->n; k++) ls->x[k] = ZOLTSlackPrimal(mu, ls->ts[k], ls->ds[k]);
}

extern "C" int ZOLTLinearSlackTraceXS(const ZOLTLinearSlack *ls, double *trace) {
  ZOLT_CHECK(ZOLTVecDot(ZOLTVec{ls->n, ls->ts}, ZOLTVec{ls->n, ls->x}, trace));
  return 0;
}
