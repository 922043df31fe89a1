/* The settings table every front end applies: each setting reaches its
 * setter (read back through the library's getters), the documented numeric
 * defaults are the library's own, refused values leave everything unset,
 * and docs/cli.md documents exactly the table's settings, in its order,
 * with its defaults. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sdpareader.h"
#include "zolterror.h"
#include "zoltsettings.h"

namespace {

/* A solver with one semidefinite block of order 2 and an LP cone of 20
 * inequalities, built as the command line builds it. */
struct Built {
  SDPAProblem problem;
  SDPASolverData data;
  ~Built() {
    if (data.zolt) ZOLTDestroy(data.zolt);
  }
};

void Build(Built *b, bool with_lp = true) {
  std::string text = with_lp ? "1\n2\n2 -20\n1\n" : "1\n1\n2\n1\n";
  text += "0 1 1 1 -1\n0 1 2 2 -1\n1 1 1 2 1\n";
  if (with_lp) text += "1 2 3 3 1\n";
  std::string error;
  ASSERT_EQ(SDPAReadText(text.data(), text.size(), "t.dat-s", &b->problem, &error), 0) << error;
  ASSERT_EQ(SDPABuildSolver(b->problem, &b->data, &error), 0) << error;
}

/* The settings given, by name; -1 for a value that is not one number. */
struct Given {
  std::map<std::string, double> values;
  std::map<std::string, bool> unreadable;
};

int Read(void *context, const char *name, double *value) {
  const Given *g = (const Given *)context;
  if (g->unreadable.count(name)) return -1;
  auto it = g->values.find(name);
  if (it == g->values.end()) return 0;
  *value = it->second;
  return 1;
}

int warnings = 0;
void CountWarning(const char *) { warnings++; }

struct Applied {
  int code = 0;
  int printfreq = 10;
  ZOLTFrontEndSettings frontend = {1, nullptr, 0, 0, "--", "", 0};
};

void Apply(const Built &b, const Given &given, Applied *out) {
  out->frontend.printfreq = &out->printfreq;
  warnings = 0;
  out->code = ZOLTApplySettings(b.data.zolt, b.data.sdpcone, b.data.lpcone, Read, (void *)&given, CountWarning,
                                &out->frontend);
}

/* What a setting changes, read back after it is applied. */
using Probe = std::function<double(const Built &, const Applied &)>;

double Int(int (*get)(ZOLT, int *), ZOLT zolt) {
  int v = 0;
  EXPECT_EQ(get(zolt, &v), 0);
  return v;
}

double Real(int (*get)(ZOLT, double *), ZOLT zolt) {
  double v = 0;
  EXPECT_EQ(get(zolt, &v), 0);
  return v;
}

struct Case {
  const char *name;
  double value;    /* given */
  double expected; /* read back */
  bool solver;     /* the probe reads the solver (its default is the library's) */
  Probe probe;
};

const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {"maxit", 7.9, 7, true, [](const Built &b, const Applied &) { return Int(ZOLTGetMaxIts, b.data.zolt); }},
      {"print", 5.5, 5, false, [](const Built &, const Applied &a) { return a.printfreq; }},
      {"print", -2.5, -2, false, [](const Built &, const Applied &a) { return a.frontend.printflag; }},
      {"penalty", 1e5, 1e5, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetPenaltyParameter, b.data.zolt); }},
      {"rho", 4.5, 4.5, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetPotentialParameter, b.data.zolt); }},
      {"dual_bound", 123.0, 123.0, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetDualBound, b.data.zolt); }},
      {"reuse", 3.7, 3, true, [](const Built &b, const Applied &) { return Int(ZOLTGetReuseMatrix, b.data.zolt); }},
      {"gaptol", 1e-5, 1e-5, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetGapTolerance, b.data.zolt); }},
      /* The barrier weight is raised to 0.1 at least: 20 inequalities weigh 2. */
      {"lp_barrier", 0.01, 2, true,
       [](const Built &b, const Applied &) {
         int n = 0;
         EXPECT_EQ(LPConeGetDimension(b.data.lpcone, &n), 0);
         return (double)n;
       }},
      {"lpb", 2.0, 40, true,
       [](const Built &b, const Applied &) {
         int n = 0;
         EXPECT_EQ(LPConeGetDimension(b.data.lpcone, &n), 0);
         return (double)n;
       }},
      {"inftol", 1e-3, 1e-3, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetRTolerance, b.data.zolt); }},
      {"infptol", 1e-3, 1e-3, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetPTolerance, b.data.zolt); }},
      {"pnormtol", 50.0, 50.0, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetPNormTolerance, b.data.zolt); }},
      {"boundy", -5.0, 5.0, false,
       [](const Built &b, const Applied &) {
         double lower = 0, upper = 0;
         EXPECT_EQ(ZOLTGetYBounds(b.data.zolt, &lower, &upper), 0);
         EXPECT_EQ(lower, -upper);
         return upper;
       }},
      {"mu0", 7.0, 7.0, false,
       [](const Built &b, const Applied &) { return Real(ZOLTGetBarrierParameter, b.data.zolt); }},
      {"maxtrustradius", 3.0, 3.0, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetMaxTrustRadius, b.data.zolt); }},
      {"steptol", 0.01, 0.01, true,
       [](const Built &b, const Applied &) { return Real(ZOLTGetStepTolerance, b.data.zolt); }},
      {"dloginfo", 0.9, 0, true, [](const Built &, const Applied &) { return (double)ZOLTGetLogLevel(); }},
      {"logtime", 1.0, 1, false, [](const Built &, const Applied &a) { return a.frontend.logtime; }},
      {"xmaker", 1.0, 1, false, [](const Built &, const Applied &a) { return a.frontend.xmaker; }},
      /* 0, the default, reads back as the processors available. */
      {"threads", 3.5, 3, false, [](const Built &b, const Applied &) { return Int(ZOLTGetNumThreads, b.data.zolt); }},
  };
  return cases;
}

TEST(Settings, EachReachesItsSetterTruncatedWhereItIsAnInteger) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(ZOLTFindSetting(c.name), nullptr);
    Built b;
    Build(&b);
    Given given;
    given.values[c.name] = c.value;
    Applied a;
    Apply(b, given, &a);
    EXPECT_EQ(a.code, 0) << a.frontend.error;
    EXPECT_EQ(warnings, 0);
    EXPECT_EQ(c.probe(b, a), c.expected);
  }
  ZOLTSetLogLevel(0, nullptr);
}

/* A default documented as a plain number is what a new solver holds. */
/* The default reuse count follows m and the largest semidefinite block, as
 * every front end that builds a problem sets it. */
TEST(Settings, DefaultReuseFollowsTheLargestSemidefiniteBlock) {
  struct Case {
    int m;
    std::vector<int> orders; /* empty: no semidefinite cone */
    int reuse;
  };
  for (const Case &c : {Case{100, {3, 40, 7}, 9}, Case{100, {200}, 0}, Case{100, {}, 10}, Case{30, {40}, 4},
                        Case{2500, {2}, 12}}) {
    ZOLT zolt = nullptr;
    ASSERT_EQ(ZOLTCreate(c.m, &zolt), 0);
    SDPCone sdpcone = nullptr;
    if (!c.orders.empty()) ASSERT_EQ(ZOLTCreateSDPCone(zolt, (int)c.orders.size(), &sdpcone), 0);
    for (size_t j = 0; j < c.orders.size(); j++) ASSERT_EQ(SDPConeSetBlockSize(sdpcone, (int)j, c.orders[j]), 0);
    EXPECT_EQ(ZOLTSetDefaultReuse(zolt, sdpcone), 0);
    int reuse = -1;
    EXPECT_EQ(ZOLTGetReuseMatrix(zolt, &reuse), 0);
    EXPECT_EQ(reuse, c.reuse) << "m = " << c.m << ", " << c.orders.size() << " blocks";
    ZOLTDestroy(zolt);
  }
}

TEST(Settings, DocumentedNumericDefaultsAreTheLibrarys) {
  int checked = 0;
  for (const Case &c : Cases()) {
    const ZOLTSetting *s = ZOLTFindSetting(c.name);
    char *end = nullptr;
    const double documented = std::strtod(s->defaults, &end);
    if (!c.solver || end == s->defaults || *end != '\0') continue;
    SCOPED_TRACE(c.name);
    Built b;
    Build(&b);
    /* The LP probe reads the weighted dimension of 20 inequalities. */
    const double weight = c.probe(b, Applied()) / (std::string(c.name).rfind("lp", 0) == 0 ? 20.0 : 1.0);
    EXPECT_EQ(weight, documented);
    checked++;
  }
  EXPECT_GT(checked, 0);
}

TEST(Settings, LPBarrierWithoutAnLPConeChangesNothing) {
  Built b;
  Build(&b, false);
  ASSERT_EQ(b.data.lpcone, nullptr);
  Given given;
  given.values["lp_barrier"] = 0.01;
  Applied a;
  Apply(b, given, &a);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(warnings, 0);
}

/* Every refused value names its setting, and nothing is applied, not even
 * the settings before it in the table. */
TEST(Settings, RefusedValuesNameTheSettingAndApplyNothing) {
  struct Refusal {
    const char *name;
    double value;
    bool unreadable;
    const char *message;
  } cases[] = {
      {"maxit", 0, true, "ZOLT: --maxit must be one real number"},
      {"gaptol", NAN, false, "ZOLT: --gaptol must be finite, not nan"},
      {"penalty", -INFINITY, false, "ZOLT: --penalty must be finite, not -inf"},
      {"reuse", 1e300, false, "ZOLT: --reuse = 1e+300 is too large for an integer setting"},
      {"xmaker", -2147483647.0, false, "ZOLT: --xmaker = -2.14748e+09 is too large for an integer setting"},
      {"threads", -1, false, "ZOLT: --threads = -1 is out of range: it must lie in 0 ... 4096"},
      {"threads", 4097, false, "ZOLT: --threads = 4097 is out of range: it must lie in 0 ... 4096"},
  };
  for (const Refusal &r : cases) {
    SCOPED_TRACE(r.name);
    Built b;
    Build(&b);
    Given given;
    given.values["maxit"] = 7;
    given.values["print"] = 0;
    if (r.unreadable)
      given.unreadable[r.name] = true;
    else
      given.values[r.name] = r.value;
    Applied a;
    Apply(b, given, &a);
    EXPECT_EQ(a.code, 1);
    EXPECT_STREQ(a.frontend.error, r.message);
    if (std::string(r.name) != "maxit") EXPECT_EQ(Int(ZOLTGetMaxIts, b.data.zolt), 500);
    EXPECT_EQ(a.printfreq, 10);
    EXPECT_EQ(a.frontend.printflag, 1);
  }
  /* The settings of any value take whatever is given. */
  Built b;
  Build(&b);
  Given given;
  given.unreadable["fastblas"] = true;
  given.values["maxit"] = 9;
  Applied a;
  Apply(b, given, &a);
  EXPECT_EQ(a.code, 0) << a.frontend.error;
  EXPECT_EQ(Int(ZOLTGetMaxIts, b.data.zolt), 9);
}

/* The rows of the options table of docs/cli.md: option and default. */
std::vector<std::pair<std::string, std::string>> DocumentedOptions() {
  std::ifstream f(ZOLT_CLI_DOC);
  EXPECT_TRUE(f.good());
  std::vector<std::pair<std::string, std::string>> rows;
  std::string line;
  bool inside = false;
  auto trim = [](std::string s) {
    const size_t a = s.find_first_not_of(" `"), z = s.find_last_not_of(" `");
    return a == std::string::npos ? std::string() : s.substr(a, z - a + 1);
  };
  while (std::getline(f, line)) {
    if (line.rfind("| option | effect | default |", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside || line.rfind("|---", 0) == 0) continue;
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cells;
    std::stringstream cols(line.substr(1));
    std::string cell;
    while (std::getline(cols, cell, '|')) cells.push_back(trim(cell));
    EXPECT_EQ(cells.size(), 3u) << line;
    if (cells.size() == 3) rows.emplace_back(cells[0], cells[2]);
  }
  return rows;
}

TEST(Settings, CommandLineDocumentationListsExactlyTheTableWithItsDefaults) {
  const auto rows = DocumentedOptions();
  int count = 0;
  const ZOLTSetting *table = ZOLTSettingTable(&count);
  ASSERT_EQ((int)rows.size(), count) << "the options table of docs/cli.md has " << rows.size() << " rows";
  for (int k = 0; k < count; k++) {
    EXPECT_EQ(rows[k].first, std::string("--") + table[k].name) << "row " << k + 1;
    EXPECT_EQ(rows[k].second, table[k].defaults) << "--" << table[k].name;
  }
}

}  // namespace
