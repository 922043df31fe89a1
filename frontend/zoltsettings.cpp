#include "zoltsettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "printsdpa.h"

extern "C" int ZOLTDefaultReuse(int m, int smax) {
  if (smax < 1) smax = 1;
  int reuse = (m - 2) / smax;
  if (m < 50 && reuse == 0) reuse = 1;
  if (reuse >= 1) reuse++;
  reuse = reuse * reuse;
  if (m < 2000 && reuse > 10) reuse = 10;
  if (reuse > 12) reuse = 12;
  return reuse;
}

extern "C" int ZOLTTruncatedInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483647.0) return -2147483647;
  return (int)v;
}

namespace {

/* Every setting, in the order of application; integer ones are truncated. */
struct SettingKind {
  const char *name;
  bool integer;
  bool anyvalue;
};
const SettingKind kSettings[] = {
    {"maxit", true, false},       {"fastblas", false, true},  {"print", true, false},
    {"bigM", true, false},        {"penalty", false, false},  {"rho", false, false},
    {"dynamicrho", true, false},  {"zbar", false, false},     {"dual_bound", false, false},
    {"reuse", true, false},       {"gaptol", false, false},   {"lp_barrier", false, false},
    {"lpb", false, false},        {"cc", false, false},       {"inftol", false, false},
    {"infptol", false, false},    {"pnormtol", false, false}, {"boundy", false, false},
    {"r0", false, false},         {"mu0", false, false},      {"maxtrustradius", false, false},
    {"steptol", false, false},    {"dobjmin", false, false},  {"dloginfo", true, false},
    {"logtime", true, false},     {"printproblem", false, true}, {"xmaker", true, false},
};

}  // namespace

extern "C" int ZOLTApplySettings(ZOLT zolt, SDPCone sdpcone, LPCone lpcone, ZOLTOptionReader get, void *context,
                                 void (*warn)(const char *), ZOLTFrontEndSettings *settings) {
  double v = 0.0;
  const char *prefix = settings->prefix ? settings->prefix : "";
  settings->error[0] = '\0';
  for (const SettingKind &k : kSettings) {
    const int given = get(context, k.name, &v);
    if (given == 0 || k.anyvalue) continue;
    if (given < 0) {
      std::snprintf(settings->error, sizeof settings->error, "ZOLT: %s%s must be one real number", prefix, k.name);
      return 1;
    }
    if (!std::isfinite(v)) {
      std::snprintf(settings->error, sizeof settings->error, "ZOLT: %s%s must be finite, not %g", prefix, k.name, v);
      return 1;
    }
    if (k.integer && !(std::fabs(v) < 2147483647.0)) {
      std::snprintf(settings->error, sizeof settings->error, "ZOLT: %s%s = %g is too large for an integer setting",
                    prefix, k.name, v);
      return 1;
    }
  }
  auto given = [&](const char *name) { return get(context, name, &v) > 0; };
  auto check = [&](int info) {
    if (info) warn("ZOLT Numerical Error");
  };
  const double lpweight_min = 0.1;
  if (given("maxit")) check(ZOLTSetMaxIts(zolt, ZOLTTruncatedInt(v)));
  given("fastblas"); /* read and ignored */
  if (given("print")) {
    settings->printflag = ZOLTTruncatedInt(v);
    if (settings->printfreq) *settings->printfreq = ZOLTTruncatedInt(v);
  }
  if (given("bigM")) check(ZOLTUsePenalty(zolt, ZOLTTruncatedInt(v)));
  if (given("penalty")) check(ZOLTSetPenaltyParameter(zolt, v));
  if (given("rho")) check(ZOLTSetPotentialParameter(zolt, v));
  if (given("dynamicrho")) check(ZOLTUseDynamicRho(zolt, ZOLTTruncatedInt(v)));
  if (given("zbar")) check(ZOLTSetZBar(zolt, v));
  if (given("dual_bound")) check(ZOLTSetDualBound(zolt, v));
  if (given("reuse")) check(ZOLTReuseMatrix(zolt, ZOLTTruncatedInt(v)));
  if (given("gaptol")) check(ZOLTSetGapTolerance(zolt, v));
  if (given("lp_barrier") && lpcone) check(LPConeScaleBarrier(lpcone, std::fmax(v, lpweight_min)));
  if (given("lpb") && lpcone) check(LPConeScaleBarrier(lpcone, std::fmax(v, lpweight_min)));
  if (given("cc")) check(ZOLTAddObjectiveConstant(zolt, v));
  if (given("inftol")) check(ZOLTSetRTolerance(zolt, v));
  if (given("infptol")) check(ZOLTSetPTolerance(zolt, v));
  if (given("pnormtol")) check(ZOLTSetPNormTolerance(zolt, v));
  if (given("boundy")) check(ZOLTSetYBounds(zolt, -std::fabs(v), std::fabs(v)));
  if (given("r0")) check(ZOLTSetR0(zolt, v));
  if (given("mu0")) check(ZOLTSetBarrierParameter(zolt, v));
  if (given("maxtrustradius")) check(ZOLTSetMaxTrustRadius(zolt, v));
  if (given("steptol")) check(ZOLTSetStepTolerance(zolt, v));
  if (given("dobjmin")) ZOLTSetDualLowerBound(zolt, v);
  if (given("dloginfo")) ZOLTSetLogLevel(ZOLTTruncatedInt(v), nullptr);
  if (given("logtime")) settings->logtime = ZOLTTruncatedInt(v);
  if (get(context, "printproblem", &v) != 0) ZOLTPrintData(zolt, sdpcone, lpcone);
  if (given("xmaker")) settings->xmaker = ZOLTTruncatedInt(v);
  return 0;
}

extern "C" const char *ZOLTStopMessage(int reason) {
  switch (reason) {
    case ZOLT_CONVERGED: return "ZOLT Converged. \n";
    case ZOLT_DUAL_BOUND_REACHED: return "ZOLT Converged: Dual Objective exceeds its bound\n";
    case ZOLT_SMALL_STEPS: return "ZOLT Terminated Due to Small Steps\n";
    case ZOLT_MAX_ITERATIONS: return "ZOLT Terminated Due Maximum Number of Iterations\n";
    case 7: return "ZOLT Terminated By User\n";
    default: return "ZOLT Finished.\n";
  }
}

extern "C" const char *ZOLTStopMessageForOutcome(int reason, ZOLTOutcome outcome) {
  const bool certified = outcome == ZOLT_OUTCOME_OPTIMAL || outcome == ZOLT_OUTCOME_PRIMAL_INFEASIBLE ||
                         outcome == ZOLT_OUTCOME_DUAL_INFEASIBLE || outcome == ZOLT_OUTCOME_DUAL_BOUND_REACHED;
  if ((reason == ZOLT_CONVERGED || reason == ZOLT_DUAL_BOUND_REACHED) && !certified)
    return "ZOLT Stopped: the convergence test passed, but the result is not certified. \n";
  return ZOLTStopMessage(reason);
}
