/* End-to-end: SDPLIB problems solved at default settings against their
 * published optimal values, with the primal X checked against the data. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "sdpa_checks.h"
#include "zolterror.h"

using zolt_test::SdpaSolveResult;

namespace {

struct Reference {
  int m = 0, n = 0;
  double optimal = 0.0;
  bool has_value = false;
  std::string status;
};

std::map<std::string, Reference> read_references() {
  std::map<std::string, Reference> refs;
  std::ifstream f(std::string(ZOLT_SDPLIB_DIR) + "/optimal.csv");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("name,", 0) == 0) continue;
    std::stringstream ss(line);
    std::string name, m, n, opt, status;
    std::getline(ss, name, ',');
    std::getline(ss, m, ',');
    std::getline(ss, n, ',');
    std::getline(ss, opt, ',');
    std::getline(ss, status, ',');
    Reference r;
    r.m = std::atoi(m.c_str());
    r.n = std::atoi(n.c_str());
    r.has_value = !opt.empty();
    if (r.has_value) r.optimal = std::atof(opt.c_str());
    r.status = status;
    refs[name] = r;
  }
  return refs;
}

const std::map<std::string, Reference> &references() {
  static const std::map<std::string, Reference> refs = read_references();
  return refs;
}

/* Solves one file; the solver's output is silenced unless the test fails. */
struct Solved {
  SDPAProblem problem;
  SdpaSolveResult result;
  std::vector<double> residual;
  double xmin = 0.0, smin = 0.0;
  double pobj = 0.0, xs = 0.0; /* C . X and X . S from the file */
  std::string output;
};

void solve_file(const std::string &name, Solved *out) {
  std::string error;
  const std::string path = std::string(ZOLT_SDPLIB_DIR) + "/" + name + ".dat-s";
  ASSERT_EQ(SDPAReadFile(path.c_str(), &out->problem, &error), 0) << name << ": " << error;
  SDPASolverData data;
  testing::internal::CaptureStdout();
  int info = SDPABuildSolver(out->problem, &data, &error);
  if (!info) out->result = zolt_test::solve_built(&data);
  out->output = testing::internal::GetCapturedStdout();
  if (!info && !out->result.code) {
    out->residual = zolt_test::primal_residual(out->problem, data);
    out->xmin = zolt_test::min_x_eigenvalue(data);
    out->smin = zolt_test::min_s_eigenvalue(out->problem, data, out->result.y);
    out->pobj = zolt_test::primal_objective(out->problem, data);
    out->xs = zolt_test::complementarity(out->problem, data, out->result.y);
  }
  if (data.zolt) ZOLTDestroy(data.zolt);
  ASSERT_EQ(info, 0) << name << ": " << error << "\n" << out->output;
  ASSERT_EQ(out->result.code, 0) << name << ": " << out->result.failed << "\n" << out->output;
  std::printf("[ SDPLIB   ] %-10s obj %.10e  iters %3d  %.2fs  reason %d  %s  dimacs %.1e %.1e %.1e %.1e\n",
              name.c_str(), -out->result.dobj, out->result.iterations, out->result.seconds, out->result.reason,
              ZOLTOutcomeName(out->result.outcome), out->result.dimacs[0], out->result.dimacs[3],
              out->result.dimacs[4], out->result.dimacs[5]);
}

/* The measures recomputed here from the file and the returned y and X agree
 * with the solver's; an "optimal" outcome needs them within tolerance. */
void check_measures(const std::string &name, const Solved &s) {
  const SdpaSolveResult &r = s.result;
  double b2 = 0.0, by = 0.0;
  for (int i = 0; i < s.problem.m; i++) {
    b2 += s.problem.c[i] * s.problem.c[i];
    by += s.problem.c[i] * r.y[i];
  }
  const double pd = 1.0 + std::fabs(s.pobj) + std::fabs(by);
  double res2 = 0.0;
  for (double v : s.residual) res2 += v * v;
  const double err0 = std::sqrt(res2) / (1.0 + std::sqrt(b2));
  const double err4 = (s.pobj - by) / pd, err5 = s.xs / pd;
  EXPECT_NEAR(r.dimacs[0], err0, 1e-9 + 1e-3 * err0) << name;
  EXPECT_NEAR(r.dimacs[4], err4, 1e-9 + 1e-3 * std::fabs(err4)) << name;
  /* X . S sums large terms of both signs when y is large (gpp). */
  EXPECT_NEAR(r.dimacs[5], err5, 1e-9 + 1e-2 * std::fabs(err5)) << name;
  if (r.outcome == ZOLT_OUTCOME_OPTIMAL) {
    EXPECT_EQ(r.soltype, ZOLT_PDFEASIBLE) << name;
    EXPECT_LT(err0, 1e-4) << name;
    EXPECT_GE(s.xmin, -1e-8) << name;
    EXPECT_GE(s.smin, -1e-6) << name;
    EXPECT_LT(std::fabs(err4), 1e-5) << name;
    EXPECT_LT(std::fabs(err5), 1e-5) << name;
  } else {
    EXPECT_NE(r.soltype, ZOLT_PDFEASIBLE) << name;
  }
}

/* Outcomes at default settings.  gpp100 and gpp124-1 reach their optimal
 * objective, but a free variable (b_1 = 0) drifts to about -2e7 and X . S
 * stays at 4e-5 and 2e-4 relative; hinf1 has no strictly feasible point.
 * They may come out either way with another BLAS's rounding. */
bool outcome_expected(const std::string &name, ZOLTOutcome outcome) {
  if (name == "gpp100" || name == "gpp124-1" || name == "hinf1" || name == "hinf2")
    return outcome == ZOLT_OUTCOME_OPTIMAL || outcome == ZOLT_OUTCOME_INACCURATE;
  return outcome == ZOLT_OUTCOME_OPTIMAL;
}

double inf_norm(const std::vector<double> &v) {
  double t = 0.0;
  for (double x : v) t = std::max(t, std::fabs(x));
  return t;
}
double two_norm(const std::vector<double> &v) {
  double t = 0.0;
  for (double x : v) t += x * x;
  return std::sqrt(t);
}

void check_optimal(const std::string &name) {
  auto it = references().find(name);
  ASSERT_NE(it, references().end()) << name;
  const Reference &ref = it->second;
  Solved s;
  solve_file(name, &s);
  if (testing::Test::HasFatalFailure()) return;
  const SdpaSolveResult &r = s.result;
  /* y = -x: the solver's objective is the negative of the SDPA value. */
  double obj = -r.dobj;
  double tol = 1e-5 * std::max(1.0, std::fabs(ref.optimal));
  EXPECT_NEAR(obj, ref.optimal, tol) << name << "\n" << s.output;
  /* Near the optimum a run may also end on steps too short to improve, or
   * on a Schur matrix that needs more than the largest allowed shift (qap5,
   * depending on the BLAS's rounding); the objective and X are checked the
   * same way. */
  EXPECT_TRUE(r.reason == ZOLT_CONVERGED || r.reason == ZOLT_SMALL_STEPS || r.reason == ZOLT_BAD_SCHUR_MATRIX)
      << name << " reason " << r.reason;
  EXPECT_TRUE(outcome_expected(name, r.outcome)) << name << ": " << ZOLTOutcomeName(r.outcome);
  check_measures(name, s);
  /* The reported primal residual is the one of the X written to our arrays. */
  double bmax = inf_norm(s.problem.c);
  double resid = two_norm(s.residual) / (bmax + 1.0);
  EXPECT_NEAR(resid, r.errors[0], 1e-8 + 1e-3 * r.errors[0]) << name;
  EXPECT_LT(resid, 1e-4) << name;
  /* X and S positive semidefinite up to rounding. */
  EXPECT_GE(s.xmin, -1e-8) << name;
  EXPECT_GE(s.smin, -1e-6 * std::max(1.0, inf_norm(s.result.y))) << name;
  /* Primal and dual objectives agree at the optimum. */
  EXPECT_LT(std::fabs(r.errors[4]), 1e-5) << name;
}

}  // namespace

class SdplibOptimal : public testing::TestWithParam<std::string> {};

TEST_P(SdplibOptimal, SolvesToReferenceValue) { check_optimal(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Sdplib, SdplibOptimal,
                         testing::Values("truss1", "truss3", "truss4", "control1", "control2", "theta1", "theta2",
                                         "qap5", "mcp100", "mcp124-1", "gpp100", "gpp124-1", "arch0"),
                         [](const testing::TestParamInfo<std::string> &info) {
                           std::string s = info.param;
                           std::replace(s.begin(), s.end(), '-', '_');
                           return s;
                         });

/* Problems without a strictly feasible point: independent solvers agree only
 * to about 1e-4 relative, so the objective is checked to 1e-3. */
class SdplibIllPosed : public testing::TestWithParam<std::string> {};

TEST_P(SdplibIllPosed, SolvesCloseToReferenceValue) {
  const std::string name = GetParam();
  const Reference &ref = references().at(name);
  Solved s;
  solve_file(name, &s);
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_NEAR(-s.result.dobj, ref.optimal, 1e-3 * std::max(1.0, std::fabs(ref.optimal))) << name << "\n" << s.output;
  EXPECT_TRUE(outcome_expected(name, s.result.outcome)) << name << ": " << ZOLTOutcomeName(s.result.outcome);
  check_measures(name, s);
}

INSTANTIATE_TEST_SUITE_P(Sdplib, SdplibIllPosed, testing::Values("hinf1", "hinf2"));

TEST(SdplibLarge, maxG11) { check_optimal("maxG11"); }

/* A problem of SDPLIB size whose Newton matrix is sparse: 300 blocks
 *   I - y_{2k+1} (E12 + E21) - y_{2k+2} (E13 + E31) psd  (order 4)
 * with b = 1, so m = 600 and each block couples only its two variables;
 * every block gives sqrt 2, the optimum is 300 sqrt 2.  The storage choice
 * takes the sparse package's sparse form, and the result is certified. */
TEST(SdplibLarge, SparseSchurFormOnABlockProblem) {
  const int blocks = 300, m = 2 * blocks;
  std::string text = std::to_string(m) + "\n" + std::to_string(blocks) + "\n";
  for (int k = 0; k < blocks; k++) text += "4 ";
  text += "\n";
  for (int i = 0; i < m; i++) text += "1 ";
  text += "\n";
  for (int k = 1; k <= blocks; k++) {
    const std::string b = " " + std::to_string(k) + " ";
    for (int d = 1; d <= 4; d++) text += "0" + b + std::to_string(d) + " " + std::to_string(d) + " -1\n";
    text += std::to_string(2 * k - 1) + b + "1 2 1\n" + std::to_string(2 * k) + b + "1 3 1\n";
  }
  Solved s;
  std::string error;
  ASSERT_EQ(SDPAReadText(text.data(), text.size(), "blocks", &s.problem, &error), 0) << error;
  SDPASolverData data;
  testing::internal::CaptureStdout();
  ASSERT_EQ(SDPABuildSolver(s.problem, &data, &error), 0) << error;
  s.result = zolt_test::solve_built(&data);
  s.output = testing::internal::GetCapturedStdout();
  ASSERT_EQ(s.result.code, 0) << s.result.failed << "\n" << s.output;
  s.residual = zolt_test::primal_residual(s.problem, data);
  s.xmin = zolt_test::min_x_eigenvalue(data);
  s.smin = zolt_test::min_s_eigenvalue(s.problem, data, s.result.y);
  s.pobj = zolt_test::primal_objective(s.problem, data);
  s.xs = zolt_test::complementarity(s.problem, data, s.result.y);
  ZOLTDestroy(data.zolt);
  EXPECT_EQ(s.result.schur, "SPARSE PSD");
  EXPECT_NE(s.output.find("Trying Sparse M"), std::string::npos);
  EXPECT_NEAR(s.result.dobj, blocks * std::sqrt(2.0), 1e-6 * blocks);
  EXPECT_EQ(s.result.outcome, ZOLT_OUTCOME_OPTIMAL) << ZOLTOutcomeName(s.result.outcome);
  check_measures("blocks", s);
}

/* Every problem marked optimal in the reference table is covered above. */
TEST(SdplibTable, EveryOptimalProblemIsListed) {
  const char *listed[] = {"truss1", "truss3", "truss4", "control1", "control2", "theta1", "theta2",
                          "qap5",   "mcp100", "mcp124-1", "gpp100", "gpp124-1", "arch0", "maxG11"};
  for (auto &kv : references()) {
    if (kv.second.status != "optimal") continue;
    bool found = std::find_if(std::begin(listed), std::end(listed),
                              [&](const char *s) { return kv.first == s; }) != std::end(listed);
    EXPECT_TRUE(found) << kv.first;
  }
}

/* infd1: the SDPA dual (our primal) is infeasible, so our dual is unbounded. */
TEST(SdplibInfeasible, Infd1IsDualUnbounded) {
  Solved s;
  solve_file("infd1", &s);
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(s.result.soltype, ZOLT_UNBOUNDED) << s.output;
  EXPECT_EQ(s.result.outcome, ZOLT_OUTCOME_PRIMAL_INFEASIBLE) << ZOLTOutcomeName(s.result.outcome);
}

/* infp1: the SDPA primal (our dual) is infeasible. */
TEST(SdplibInfeasible, Infp1IsDualInfeasible) {
  Solved s;
  solve_file("infp1", &s);
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(s.result.soltype, ZOLT_INFEASIBLE) << s.output;
  EXPECT_EQ(s.result.outcome, ZOLT_OUTCOME_DUAL_INFEASIBLE) << ZOLTOutcomeName(s.result.outcome);
}
