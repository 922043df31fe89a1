/*
 * Chooses the default reuse count of the Schur matrix and applies the user's named settings to a
 * solver. One constant table ties each name to its kind, range and setter, and both the lookups
 * and ZOLTApplySettings read it. Values come from the front end's reader, are all checked first,
 * and are then passed to the setters in table order. Those change the solver, the LP cone or the
 * front end's own record. ZOLTSetDefaultReuse has to run before ZOLTApplySettings, since a later
 * call would replace a reuse count given by the user.
 */
#include "zoltsettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "printsdpa.h"
#include "zolterror.h"
#include "zoltmemory.h" /* with zoltsettings.h: the compiler checks that both declare ZOLTCheckMemory alike */

/* The default reuse count for m variables and largest block order smax. */
static int DefaultReuse(int m, int smax) {
  // Many variables with small blocks give a high count. For m = 30 and smax = 20, 28 / 20 is 1,
  // raised to 2 and squared to 4. For m = 200 and smax = 50, 198 / 50 is 3, then 4, then 16, cut
  // to 10. For m = 100 and smax = 200 the division gives 0 and the count stays 0.
  if (smax < 1) smax = 1;
  int reuse = (m - 2) / smax;
  // Small problems get some reuse even when a block is larger than m: m = 10 with smax = 20 starts
  // at 0, becomes 1 and ends at 4.
  if (m < 50 && reuse == 0) reuse = 1;
  if (reuse >= 1) reuse++;
  reuse = reuse * reuse;
  if (m < 2000 && reuse > 10) reuse = 10;
  if (reuse > 12) reuse = 12;
  return reuse;
}

// The block sizes are read from the cone, so it must have been filled before. Without a cone, or
// when the number of blocks cannot be read, the largest order counts as 1.
extern "C" int ZOLTSetDefaultReuse(ZOLT zolt, SDPCone sdpcone) {
  int m = 0, nblocks = 0, smax = 1;
  ZOLT_CHECK(ZOLTGetNumberOfVariables(zolt, &m));
  if (sdpcone && !SDPConeGetNumberOfBlocks(sdpcone, &nblocks))
    for (int j = 0; j < nblocks; j++) {
      int n = 0;
      // A block whose size cannot be read is passed over and does not end the search.
      if (!SDPConeGetBlockSize(sdpcone, j, &n) && n > smax) smax = n;
    }
  ZOLT_CHECK(ZOLTReuseMatrix(zolt, DefaultReuse(m, smax)));
  return 0;
}

extern "C" int ZOLTTruncatedInt(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it. Values
  // out of range are clamped for the same reason: 1e12 gives 2147483647, while -2.9 simply gives
  // -2.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483647.0) return -2147483647;
  return (int)v;
}

namespace {

using Target = ZOLTSettingTarget;
constexpr ZOLTSettingKind kInt = ZOLT_SETTING_INTEGER, kReal = ZOLT_SETTING_REAL, kAny = ZOLT_SETTING_ANY;
constexpr double kInf = HUGE_VAL;
/* More threads than this cannot help, and far more (1e5) crash the
 * OpenMP runtime when it starts them. */
constexpr double kMaxThreads = ZOLT_MAX_THREADS;
/* The LP cone's barrier weight is raised to this at least. */
constexpr double kLPWeightMin = 0.1;
/* What the "printproblem" setter returns when input.sdpa cannot be written:
 * a warning of its own says so, not "ZOLT Numerical Error". */
constexpr int kWriteFailed = -1000;

int ScaleLPBarrier(const Target *t, double v) {
  // Without an LP cone the setting is accepted and has no effect. With one, a value of 0.01 is
  // applied as 0.1.
  return t->lpcone ? LPConeScaleBarrier(t->lpcone, std::fmax(v, kLPWeightMin)) : 0;
}

/* In the order of application: "reuse" and "boundy" come after the defaults
 * the front ends derive from the data, "printproblem" writes the problem as
 * built, before set-up. */
const ZOLTSetting kSettings[] = {
    {"maxit", kInt, "500", -kInf, kInf, [](const Target *t, double v) { return ZOLTSetMaxIts(t->zolt, (int)v); },
     "maximum number of iterations"},
    {"fastblas", kAny, "", -kInf, kInf, [](const Target *, double) { return 0; }, "accepted and ignored"},
    {"print", kInt, "10", -kInf, kInf,
     [](const Target *t, double v) {
       // The print frequency is a pointer the front end may leave null; the flag in its record is
       // set either way.
       t->frontend->printflag = (int)v;
       if (t->frontend->printfreq) *t->frontend->printfreq = (int)v;
       return 0;
     },
     "print every k-th iteration (0: no table and no stop message)"},
    {"bigM", kInt, "0", -kInf, kInf, [](const Target *t, double v) { return ZOLTUsePenalty(t->zolt, (int)v); },
     "penalty mode of r: 0 off, >0 on, <0 second mode"},
    {"penalty", kReal, "1e8", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTSetPenaltyParameter(t->zolt, v); }, "penalty parameter on r"},
    {"rho", kReal, "3 (5 when m <= 100)", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTSetPotentialParameter(t->zolt, v); }, "potential parameter"},
    {"dynamicrho", kInt, "1", -kInf, kInf, [](const Target *t, double v) { return ZOLTUseDynamicRho(t->zolt, (int)v); },
     "0 keeps the potential parameter fixed"},
    {"zbar", kReal, "", -kInf, kInf, [](const Target *t, double v) { return ZOLTSetZBar(t->zolt, v); },
     "initial upper bound on the objective"},
    {"dual_bound", kReal, "1e20", -kInf, kInf, [](const Target *t, double v) { return ZOLTSetDualBound(t->zolt, v); },
     "stop when the solver's objective b'y exceeds this bound"},
    {"reuse", kInt, "from m and the largest block", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTReuseMatrix(t->zolt, (int)v); }, "times the Schur matrix is reused"},
    {"gaptol", kReal, "1e-6 (1e-7 when m < 100, 5e-6 when m > 3000)", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTSetGapTolerance(t->zolt, v); }, "relative duality gap tolerance"},
    {"lp_barrier", kReal, "1", -kInf, kInf, ScaleLPBarrier, "weight of the LP cone's barrier (at least 0.1)"},
    {"lpb", kReal, "1", -kInf, kInf, ScaleLPBarrier, "the same as lp_barrier"},
    {"cc", kReal, "0", -kInf, kInf, [](const Target *t, double v) { return ZOLTAddObjectiveConstant(t->zolt, v); },
     "constant added to the objective"},
    {"inftol", kReal, "1e-6", -kInf, kInf, [](const Target *t, double v) { return ZOLTSetRTolerance(t->zolt, v); },
     "tolerance on the penalty variable r"},
    {"infptol", kReal, "1e-4", -kInf, kInf, [](const Target *t, double v) { return ZOLTSetPTolerance(t->zolt, v); },
     "tolerance on the infeasibility of X"},
    {"pnormtol", kReal, "1e30", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTSetPNormTolerance(t->zolt, v); }, "proximity tolerance"},
    {"boundy", kReal, "the solver's own: 1e7 (1 when C = 0), enlarged by 100 when some abs(y_i) nears it", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTSetYBounds(t->zolt, -std::fabs(v), std::fabs(v)); },
     "bound abs(y_i) <= abs(value) on every variable, part of the problem"},
    {"r0", kReal, "chosen by the solver", -kInf, kInf, [](const Target *t, double v) { return ZOLTSetR0(t->zolt, v); },
     "initial r (negative: chosen by the solver)"},
    {"mu0", kReal, "chosen by the solver", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTSetBarrierParameter(t->zolt, v); }, "initial barrier parameter"},
    {"maxtrustradius", kReal, "1e10", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTSetMaxTrustRadius(t->zolt, v); }, "maximum trust radius"},
    {"steptol", kReal, "0.05", -kInf, kInf,
     [](const Target *t, double v) { return ZOLTSetStepTolerance(t->zolt, v); }, "stop on steps shorter than this"},
    {"dobjmin", kReal, "", -kInf, kInf,
     [](const Target *t, double v) {
       ZOLTSetDualLowerBound(t->zolt, v); /* a failure is not reported */
       return 0;
     },
     "lower bound on the solver's objective b'y"},
    {"dloginfo", kInt, "0", -kInf, kInf,
     [](const Target *t, double v) {
       // The front end chooses whether the level is set through the thread's own call or the
       // general one.
       if (t->frontend && t->frontend->threadlog)
         ZOLTSetThreadLogLevel((int)v);
       else
         ZOLTSetLogLevel((int)v, nullptr);
       return 0;
     },
     "diagnostic print level"},
    {"logtime", kInt, "0", -kInf, kInf,
     [](const Target *t, double v) {
       t->frontend->logtime = (int)v;
       return 0;
     },
     "1 times the events and prints the timing summary"},
    {"printproblem", kAny, "", -kInf, kInf,
     [](const Target *t, double) { return ZOLTPrintData(t->zolt, t->sdpcone, t->lpcone) ? kWriteFailed : 0; },
     "any value writes the problem as built to input.sdpa"},
    {"xmaker", kInt, "0", -kInf, kInf,
     [](const Target *t, double v) {
       t->frontend->xmaker = (int)v;
       return 0;
     },
     "1 returns the point X was built from (xy, xdy, xmu)"},
    {"threads", kInt, "0", 0, kMaxThreads,
     [](const Target *t, double v) { return ZOLTSetNumThreads(t->zolt, (int)v); },
     "threads of the solver's parallel kernels (0: the processors available); the results do not depend on it"},
};
// Taken from the array itself, so a new row in the table needs no other change.
constexpr int kNumSettings = sizeof(kSettings) / sizeof(kSettings[0]);

/* The largest value an integer setting takes: its truncation must fit an
 * int with room for the sign. */
constexpr double kIntLimit = 2147483647.0;

/* Refuses a value that is not one finite number within the setting's
 * range, with a message naming the setting. */
int CheckValue(const ZOLTSetting &s, int given, double v, const char *prefix, char *error, size_t size) {
  // A negative answer from the reader means that it had no single real number to give, so v is not
  // looked at.
  if (given < 0) {
    std::snprintf(error, size, "ZOLT: %s%s must be one real number", prefix, s.name);
    return 1;
  }
  if (!std::isfinite(v)) {
    std::snprintf(error, size, "ZOLT: %s%s must be finite, not %g", prefix, s.name, v);
    return 1;
  }
  // The limit itself is refused: 2147483646 passes and 2147483647 does not. The cast to int in the
  // setters therefore stays in range.
  if (s.kind == ZOLT_SETTING_INTEGER && !(std::fabs(v) < kIntLimit)) {
    std::snprintf(error, size, "ZOLT: %s%s = %g is too large for an integer setting", prefix, s.name, v);
    return 1;
  }
  // The range applies to the value that will be used, after truncation: "threads" = -0.5 counts as
  // 0 and passes, -1 is refused. The message shows the value as given.
  const double x = s.kind == ZOLT_SETTING_INTEGER ? std::trunc(v) : v;
  if (x < s.lower || x > s.upper) {
    std::snprintf(error, size, "ZOLT: %s%s = %g is out of range: it must lie in %g ... %g", prefix, s.name, v, s.lower,
                  s.upper);
    return 1;
  }
  return 0;
}

}  // namespace

// The caller gets the table itself, in order of application, and must not free it. The count may
// be left out with a null pointer.
extern "C" const ZOLTSetting *ZOLTSettingTable(int *count) {
  if (count) *count = kNumSettings;
  return kSettings;
}

// Names are compared exactly, including case. An unknown or null name gives null.
extern "C" const ZOLTSetting *ZOLTFindSetting(const char *name) {
  for (const ZOLTSetting &s : kSettings)
    if (name && std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

// Two passes: the first checks the values and the second applies them, so a refused value returns
// 1 before any setter has touched the solver. The reader is asked for a setting in both passes and
// must answer alike each time. A setter that fails causes a warning, and the remaining settings
// are still applied.
extern "C" int ZOLTApplySettings(ZOLT zolt, SDPCone sdpcone, LPCone lpcone, ZOLTOptionReader get, void *context,
                                 void (*warn)(const char *), ZOLTFrontEndSettings *settings) {
  const char *prefix = settings->prefix ? settings->prefix : "";
  // Cleared first, so after the call an empty text means that no value was refused.
  settings->error[0] = '\0';
  double v = 0.0;
  for (const ZOLTSetting &s : kSettings) {
    const int given = get(context, s.name, &v);
    // An answer of 0 means that the user did not give the setting. Settings of any value skip the
    // check because their setters ignore the number.
    if (given == 0 || s.kind == ZOLT_SETTING_ANY) continue;
    if (CheckValue(s, given, v, prefix, settings->error, sizeof settings->error)) return 1;
  }
  const ZOLTSettingTarget target = {zolt, sdpcone, lpcone, settings};
  for (const ZOLTSetting &s : kSettings) {
    if (get(context, s.name, &v) == 0) continue; /* a refused value is given only to a setting of any value */
    // Truncation matches the one in CheckValue, so the value applied is the one whose range was
    // tested.
    const double x = s.kind == ZOLT_SETTING_INTEGER ? ZOLTTruncatedInt(v) : v;
    // The special code separates a file that could not be written from a failure in the solver.
    if (const int code = s.apply(&target, x))
      warn(code == kWriteFailed ? "ZOLT: cannot write input.sdpa" : "ZOLT Numerical Error");
  }
  return 0;
}
