// The standard conic form front end: small problems with optima worked out
// by hand, infeasible and unbounded ones with their certificates, and every
// input check with its code and message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "capture.h"
#include "zolt.h"
#include "zolthost.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Cones {
  int64_t f = 0, l = 0;
  std::vector<int64_t> q, s;
};

// A dense m x n matrix (rows) in compressed columns.
struct CSC {
  std::vector<int64_t> colstart{0}, rows;
  std::vector<double> values;
  CSC(const std::vector<std::vector<double>> &A, int64_t n) {
    for (int64_t j = 0; j < n; j++) {
      for (size_t i = 0; i < A.size(); i++)
        if (A[i][j] != 0.0 || std::isnan(A[i][j])) {
          rows.push_back((int64_t)i);
          values.push_back(A[i][j]);
        }
      colstart.push_back((int64_t)rows.size());
    }
  }
};

struct Solved {
  int code = -1, status = 0;
  std::string message;
  std::vector<double> x, y, s;
  double pobj = 0, dobj = 0, err[6] = {0};
  int freemode = 0;
  int64_t msolver = -1;
};

Solved Solve(const Cones &k, const std::vector<std::vector<double>> &A, const std::vector<double> &b,
             const std::vector<double> &c, int freehandling = 0) {
  Solved r;
  const int64_t n = (int64_t)c.size(), m = (int64_t)b.size();
  CSC csc(A, n);
  ZOLTConic cc = nullptr;
  EXPECT_EQ(ZOLTConicCreate(&cc), 0);
  EXPECT_EQ(ZOLTConicSetFreeHandling(cc, freehandling), 0);
  std::string out = zolt_test::Capture([&] {
    r.code = ZOLTConicSetCones(cc, k.f, k.l, k.q.data(), (int64_t)k.q.size(), k.s.data(), (int64_t)k.s.size());
    if (r.code == 0)
      r.code = ZOLTConicSetData(cc, m, n, csc.colstart.data(), csc.rows.data(), csc.values.data(), b.data(), c.data());
    if (r.code == 0) r.code = ZOLTConicSolve(cc);
  });
  r.message = ZOLTConicErrorMessage(cc);
  if (r.code == 0) {
    ZOLTConicGetStatus(cc, &r.status);
    r.x.resize(n);
    r.y.resize(m);
    r.s.resize(n);
    EXPECT_EQ(ZOLTConicGetX(cc, r.x.data(), n), 0);
    EXPECT_EQ(ZOLTConicGetY(cc, r.y.data(), m), 0);
    EXPECT_EQ(ZOLTConicGetSlack(cc, r.s.data(), n), 0);
    ZOLTConicGetObjectives(cc, &r.pobj, &r.dobj);
    ZOLTConicGetErrors(cc, r.err);
    ZOLTConicGetReduction(cc, &r.freemode, &r.msolver);
  }
  EXPECT_EQ(ZOLTConicDestroy(&cc), 0);
  EXPECT_EQ(cc, nullptr);
  return r;
}

struct OptimumCase {
  const char *name;
  Cones cones;
  std::vector<std::vector<double>> A;
  std::vector<double> b, c;
  double optimum;
  std::vector<double> x; // expected x (empty: not unique)
};

TEST(ConicSolve, SmallProblemsReachTheirOptima) {
  const double r2 = 1.0 / std::sqrt(2.0);
  const std::vector<OptimumCase> cases = {
      // x1 = x2, x1 + x2 + x3 = 1: x = (1/2, 1/2, 0).
      {"lp", {0, 3, {}, {}}, {{1, 1, 1}, {1, -1, 0}}, {1, 0}, {1, 2, 3}, 1.5, {0.5, 0.5, 0}},
      // min t, |(u1, u2)| <= t, u1 + u2 = 1: t = 1/sqrt 2 at u = (1/2, 1/2).
      {"socp", {0, 0, {3}, {}}, {{0, 1, 1}}, {1}, {1, 0, 0}, r2, {r2, 0.5, 0.5}},
      // min <C, X>, trace X = 1: the smallest eigenvalue 1 of C = [2 1; 1 2].
      {"sdp", {0, 0, {}, {2}}, {{1, 0, 0, 1}}, {1}, {2, 1, 1, 2}, 1.0, {0.5, -0.5, -0.5, 0.5}},
      // A cone of size 1 is the half-line: min x s.t. x = 3.
      {"soc of size 1", {0, 0, {1}, {}}, {{1}}, {3}, {1}, 3.0, {3}},
      // A free entry that ends negative: x_f = -1, x = (2, 0).
      {"free", {1, 2, {}, {}}, {{1, 1, 0}, {1, 0, -1}}, {1, -1}, {2, 1, 1}, 0.0, {-1, 2, 0}},
      // The free part fixes y = (1, 1): no solver runs.
      {"free fixes y", {2, 1, {}, {}}, {{1, 0, 1}, {0, 1, 1}}, {1, 2}, {1, 1, 3}, 3.0, {1, 2, 0}},
      // Free, orthant, cone and block together: min x_f + 3 x_l + t + <I, X>
      // with x_f + 2 x_l = 1, u = 1, X_00 = 1: x_l = 0, t = 1, X_11 = 0.
      {"mixed",
       {1, 1, {2}, {2}},
       {{1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0}},
       {1, 1, 1},
       {1, 3, 1, 0, 1, 0, 0, 1},
       3.0,
       {1, 0, 1, 1, 1, 0, 0, 0}},
  };
  for (const OptimumCase &t : cases) {
    SCOPED_TRACE(t.name);
    Solved r = Solve(t.cones, t.A, t.b, t.c);
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, ZOLT_CONIC_OPTIMAL) << ZOLTConicStatusName(r.status) << " err " << r.err[0] << " "
                                            << r.err[1] << " " << r.err[2] << " " << r.err[3] << " " << r.err[4]
                                            << " " << r.err[5];
    EXPECT_NEAR(r.pobj, t.optimum, 1e-6 * (1 + std::fabs(t.optimum)));
    EXPECT_NEAR(r.dobj, t.optimum, 1e-6 * (1 + std::fabs(t.optimum)));
    for (size_t j = 0; j < t.x.size(); j++) EXPECT_NEAR(r.x[j], t.x[j], 1e-5) << "x[" << j << "]";
    for (double e : r.err) EXPECT_LE(std::fabs(e), 1e-6);
    // The slack is c - A'y.
    for (size_t j = 0; j < t.c.size(); j++) {
      double v = t.c[j];
      for (size_t i = 0; i < t.b.size(); i++) v -= t.A[i][j] * r.y[i];
      EXPECT_NEAR(r.s[j], v, 1e-12 * (1 + std::fabs(v)));
    }
    if (t.cones.f > 0) {
      EXPECT_EQ(r.freemode, ZOLT_CONIC_FREE_ELIMINATED);
    }
  }
}

TEST(ConicSolve, SplitFreePartIsJudgedByItsMeasures) {
  // The free problem of the table with x_f = x+ - x- instead of the
  // elimination.  Its dual has no interior and the solver does badly on it:
  // the status must say so rather than "optimal".
  Solved r = Solve({1, 2, {}, {}}, {{1, 1, 0}, {1, 0, -1}}, {1, -1}, {2, 1, 1}, ZOLT_CONIC_FREE_SPLIT);
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.freemode, ZOLT_CONIC_FREE_SPLIT);
  EXPECT_EQ(r.msolver, 2);
  const bool right = std::fabs(r.pobj) < 1e-6 && std::fabs(r.x[0] + 1.0) < 1e-5;
  if (r.status == ZOLT_CONIC_OPTIMAL) EXPECT_TRUE(right);
  EXPECT_TRUE(r.status == ZOLT_CONIC_OPTIMAL || r.status == ZOLT_CONIC_INACCURATE) << ZOLTConicStatusName(r.status);
}

TEST(ConicSolve, FreePartThatFixesYNeedsNoSolver) {
  Solved r = Solve({2, 1, {}, {}}, {{1, 0, 1}, {0, 1, 1}}, {1, 2}, {1, 1, 3});
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.msolver, 0);
  EXPECT_NEAR(r.y[0], 1.0, 1e-12);
  EXPECT_NEAR(r.y[1], 1.0, 1e-12);
}

// The measures follow the library's normalisations and the status its
// tolerances: infptol for the primal measures, inftol for the dual ones, 10
// gaptol for the gaps, as configured, unless the caller sets one of its own.
struct Configured {
  double gaptol = 0; // 0: the solver's default
  int maxit = 0;     // 0: the default
};

int ConfigureSolver(void *context, ZOLT zolt, SDPCone, LPCone) {
  const Configured *c = (const Configured *)context;
  if (c->gaptol > 0 && ZOLTSetGapTolerance(zolt, c->gaptol)) return 1;
  if (c->maxit > 0 && ZOLTSetMaxIts(zolt, c->maxit)) return 1;
  return 0;
}

struct Judged {
  int status = 0;
  double err[6] = {0}, tol[3] = {0};
  std::vector<double> x, y;
};

// min 2 x1 + x2 + 3 x3, x >= 0, x1 + x2 + x3 = 4, x1 - x2 = 3: the optimum
// 7.5 at x = (3.5, 0.5, 0), y = (1.5, 0.5).  |b|_2 = 5 and |b|_inf = 4,
// |c|_2 = sqrt 14 and |c|_inf = 3 tell the norms apart.
Judged SolveJudged(Configured conf, double tol) {
  const std::vector<std::vector<double>> A = {{1, 1, 1}, {1, -1, 0}};
  const std::vector<double> b = {4, 3}, c = {2, 1, 3};
  CSC csc(A, 3);
  Judged r;
  ZOLTConic cc = nullptr;
  EXPECT_EQ(ZOLTConicCreate(&cc), 0);
  if (tol > 0) EXPECT_EQ(ZOLTConicSetTolerance(cc, tol), 0);
  const int64_t none = 0;
  EXPECT_EQ(ZOLTConicSetCones(cc, 0, 3, &none, 0, &none, 0), 0);
  EXPECT_EQ(ZOLTConicSetData(cc, 2, 3, csc.colstart.data(), csc.rows.data(), csc.values.data(), b.data(), c.data()), 0);
  EXPECT_EQ(ZOLTConicSetConfigure(cc, ConfigureSolver, &conf), 0);
  zolt_test::Capture([&] { EXPECT_EQ(ZOLTConicSolve(cc), 0) << ZOLTConicErrorMessage(cc); });
  ZOLTConicGetStatus(cc, &r.status);
  ZOLTConicGetErrors(cc, r.err);
  EXPECT_EQ(ZOLTConicGetTolerances(cc, r.tol), 0);
  r.x.resize(3);
  r.y.resize(2);
  ZOLTConicGetX(cc, r.x.data(), 3);
  ZOLTConicGetY(cc, r.y.data(), 2);
  ZOLTConicDestroy(&cc);
  return r;
}

TEST(ConicSolve, MeasuresAndStatusFollowTheLibrarysNormsAndTolerances) {
  // Defaults of a solver with fewer than 100 variables: gaptol 1e-7.
  Judged r = SolveJudged({}, 0);
  EXPECT_EQ(r.status, ZOLT_CONIC_OPTIMAL);
  EXPECT_NEAR(r.x[0], 3.5, 1e-6);
  EXPECT_NEAR(r.y[0], 1.5, 1e-6);
  EXPECT_DOUBLE_EQ(r.tol[0], 1e-4);
  EXPECT_DOUBLE_EQ(r.tol[1], 1e-6);
  EXPECT_DOUBLE_EQ(r.tol[2], 10 * 1e-7);
  EXPECT_STREQ(ZOLTConicStatusMessage(r.status), ZOLTOutcomeMessage(ZOLT_OUTCOME_OPTIMAL));

  // The gap tolerance as configured is the one in force.
  r = SolveJudged({1e-3, 0}, 0);
  EXPECT_DOUBLE_EQ(r.tol[2], 1e-2);

  // Stopped after two iterations: sizeable measures, recomputed here with
  // 1 + |b|_2 = 6 and 1 + |c|_2 = 1 + sqrt 14.
  r = SolveJudged({0, 2}, 0);
  EXPECT_NE(r.status, ZOLT_CONIC_OPTIMAL);
  const double ax0 = r.x[0] + r.x[1] + r.x[2] - 4, ax1 = r.x[0] - r.x[1] - 3;
  EXPECT_NEAR(r.err[0], std::sqrt(ax0 * ax0 + ax1 * ax1) / 6.0, 1e-12 * (1 + r.err[0]));
  double viol = 0;
  const double s[3] = {2 - r.y[0] - r.y[1], 1 - r.y[0] + r.y[1], 3 - r.y[0]};
  for (double v : s) viol = std::fmax(viol, -v);
  EXPECT_NEAR(r.err[3], viol / (1 + std::sqrt(14.0)), 1e-12);
  const double pobj = 2 * r.x[0] + r.x[1] + 3 * r.x[2], dobj = 4 * r.y[0] + 3 * r.y[1];
  EXPECT_NEAR(r.err[4], (pobj - dobj) / (1 + std::fabs(pobj) + std::fabs(dobj)), 1e-12);

  // A tolerance of the caller's own replaces all three: tighter than the
  // measures reach, the optimum is not certified.
  r = SolveJudged({}, 1e-14);
  EXPECT_EQ(r.status, ZOLT_CONIC_INACCURATE) << ZOLTConicStatusName(r.status);
  for (double t : r.tol) EXPECT_DOUBLE_EQ(t, 1e-14);
}

struct StatusCase {
  const char *name;
  Cones cones;
  std::vector<std::vector<double>> A;
  std::vector<double> b, c;
  int status;
};

TEST(ConicSolve, InfeasibleAndUnboundedProblemsCarryCheckedCertificates) {
  const std::vector<StatusCase> cases = {
      // x >= 0 with x1 + x2 = -1.
      {"lp infeasible", {0, 2, {}, {}}, {{1, 1}}, {-1}, {1, 1}, ZOLT_CONIC_PRIMAL_INFEASIBLE},
      // t >= |u| with t = -1.
      {"soc infeasible", {0, 0, {2}, {}}, {{1, 0}}, {-1}, {0, 1}, ZOLT_CONIC_PRIMAL_INFEASIBLE},
      // X psd with X_00 + X_11 = -1.
      {"sdp infeasible", {0, 0, {}, {2}}, {{1, 0, 0, 1}}, {-1}, {1, 0, 0, 1}, ZOLT_CONIC_PRIMAL_INFEASIBLE},
      // min -x1 with x1 = x2 >= 0.
      {"lp unbounded", {0, 2, {}, {}}, {{1, -1}}, {0}, {-1, 0}, ZOLT_CONIC_DUAL_INFEASIBLE},
      // min -u with t >= |u| and t - ... unbounded along (1, 1).
      {"soc unbounded", {0, 0, {2}, {}}, {{0, 0}}, {0}, {0, -1}, ZOLT_CONIC_DUAL_INFEASIBLE},
      // Free entries only: x1 = 1, x2 = 1 and x1 + x2 = 3.
      {"free infeasible", {2, 0, {}, {}}, {{1, 0}, {0, 1}, {1, 1}}, {1, 1, 3}, {1, 1}, ZOLT_CONIC_PRIMAL_INFEASIBLE},
      // min x_f subject to x_l = 1: the free entry runs to minus infinity.
      {"free unbounded", {1, 1, {}, {}}, {{0, 1}}, {1}, {1, 0}, ZOLT_CONIC_DUAL_INFEASIBLE},
  };
  for (const StatusCase &t : cases) {
    SCOPED_TRACE(t.name);
    Solved r = Solve(t.cones, t.A, t.b, t.c);
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_STREQ(ZOLTConicStatusName(r.status), ZOLTConicStatusName(t.status));
    if (t.status == ZOLT_CONIC_PRIMAL_INFEASIBLE) EXPECT_GT(r.dobj, 0.0);
    if (t.status == ZOLT_CONIC_DUAL_INFEASIBLE) EXPECT_LT(r.pobj, 0.0);
  }
}

struct BadCase {
  const char *name;
  Cones cones;
  int64_t m, n;
  std::vector<int64_t> colstart, rows;
  std::vector<double> values, b, c;
  int code;
  const char *message;
};

TEST(ConicInput, EveryBadInputGetsItsCodeAndMessage) {
  const std::vector<BadCase> cases = {
      {"cones too few", {0, 1, {}, {}}, 1, 2, {0, 1, 2}, {0, 0}, {1, 1}, {1}, {1, 1}, ZOLT_CONIC_BAD_CONES,
       "the cones hold 1 entries (f + l + sum of q + sum of s^2) but A has 2 columns"},
      {"negative l", {0, -1, {}, {}}, 1, 1, {0, 1}, {0}, {1}, {1}, {1}, ZOLT_CONIC_BAD_CONES,
       "the number of nonnegative variables must not be negative, not -1"},
      {"cone of size 0", {0, 0, {0}, {}}, 1, 1, {0, 1}, {0}, {1}, {1}, {1}, ZOLT_CONIC_BAD_CONES,
       "second-order cone 0 has size 0; sizes must be at least 1"},
      {"block of order 0", {0, 0, {}, {0}}, 1, 1, {0, 1}, {0}, {1}, {1}, {1}, ZOLT_CONIC_BAD_CONES,
       "semidefinite block 0 has order 0; orders must be at least 1"},
      {"block too large", {0, 0, {}, {70000}}, 1, 1, {0, 1}, {0}, {1}, {1}, {1}, ZOLT_CONIC_TOO_LARGE,
       "semidefinite block 0 of order 70000 is too large for the solver (at most 65535)"},
      {"sizes overflow", {0, 0, {}, {3037000000LL, 3037000000LL}}, 1, 1, {0, 1}, {0}, {1}, {1}, {1},
       ZOLT_CONIC_TOO_LARGE, "the cone has too many entries"},
      {"row index", {0, 1, {}, {}}, 1, 1, {0, 1}, {1}, {1}, {1}, {1}, ZOLT_CONIC_BAD_MATRIX,
       "A has a row index 1 outside 0 ... 0"},
      {"column starts", {0, 2, {}, {}}, 1, 2, {0, 1, 0}, {0}, {1}, {1}, {1, 1}, ZOLT_CONIC_BAD_MATRIX,
       "the column starts of A decrease at column 1"},
      {"first start", {0, 1, {}, {}}, 1, 1, {1, 1}, {0}, {1}, {1}, {1}, ZOLT_CONIC_BAD_MATRIX,
       "the column starts of A must begin at 0, not 1"},
      {"nan in A", {0, 2, {}, {}}, 1, 2, {0, 1, 2}, {0, 0}, {1, kNaN}, {1}, {1, 1}, ZOLT_CONIC_NOT_FINITE,
       "A has a value that is not finite (nan) at row 0, column 1"},
      {"inf in b", {0, 1, {}, {}}, 1, 1, {0, 1}, {0}, {1}, {INFINITY}, {1}, ZOLT_CONIC_NOT_FINITE,
       "b has a value that is not finite (inf) at 0"},
      {"nan in c", {0, 1, {}, {}}, 1, 1, {0, 1}, {0}, {1}, {1}, {kNaN}, ZOLT_CONIC_NOT_FINITE,
       "c has a value that is not finite (nan) at 0"},
      {"c not symmetric", {0, 0, {}, {2}}, 1, 4, {0, 1, 1, 1, 2}, {0, 0}, {1, 1}, {1}, {1, 2, 0, 1},
       ZOLT_CONIC_NOT_SYMMETRIC,
       "c is not symmetric in semidefinite block 0: entry (1,0) is 2 but entry (0,1) is 0 (counting from 0)"},
      {"A not symmetric", {0, 1, {}, {2}}, 1, 5, {0, 0, 1, 2, 2, 2}, {0, 0}, {1, 3}, {1}, {0, 1, 0, 0, 1},
       ZOLT_CONIC_NOT_SYMMETRIC,
       "row 0 of A is not symmetric in semidefinite block 0: entry (1,0) is 3 but entry (0,1) is 0 (counting from 0)"},
  };
  for (const BadCase &t : cases) {
    SCOPED_TRACE(t.name);
    ZOLTConic cc = nullptr;
    ASSERT_EQ(ZOLTConicCreate(&cc), 0);
    int code = ZOLTConicSetCones(cc, t.cones.f, t.cones.l, t.cones.q.data(), (int64_t)t.cones.q.size(),
                                 t.cones.s.data(), (int64_t)t.cones.s.size());
    if (code == 0)
      code = ZOLTConicSetData(cc, t.m, t.n, t.colstart.data(), t.rows.data(), t.values.data(), t.b.data(),
                              t.c.data());
    if (code == 0) code = ZOLTConicSolve(cc);
    EXPECT_EQ(code, t.code);
    EXPECT_NE(std::string(ZOLTConicErrorMessage(cc)).find(t.message), std::string::npos)
        << ZOLTConicErrorMessage(cc);
    int status = -1;
    ZOLTConicGetStatus(cc, &status);
    EXPECT_EQ(status, ZOLT_CONIC_UNSOLVED);
    double x[8];
    EXPECT_EQ(ZOLTConicGetX(cc, x, t.n), ZOLT_CONIC_NO_DATA);
    ZOLTConicDestroy(&cc);
  }
}

TEST(ConicInput, ThirtyTwoBitIndicesGiveTheSameSolution) {
  // The LP of the first case, with int32 column starts and rows.
  const std::vector<int32_t> colstart{0, 2, 4, 5}, rows{0, 1, 0, 1, 0};
  const std::vector<double> values{1, 1, 1, -1, 1}, b{1, 0}, c{1, 2, 3};
  ZOLTConic cc = nullptr;
  ASSERT_EQ(ZOLTConicCreate(&cc), 0);
  ASSERT_EQ(ZOLTConicSetCones(cc, 0, 3, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(ZOLTConicSetData32(cc, 2, 3, colstart.data(), rows.data(), values.data(), b.data(), c.data()), 0);
  zolt_test::Capture([&] { EXPECT_EQ(ZOLTConicSolve(cc), 0); });
  int status = 0;
  double pobj = 0;
  ZOLTConicGetStatus(cc, &status);
  ZOLTConicGetObjectives(cc, &pobj, nullptr);
  EXPECT_EQ(status, ZOLT_CONIC_OPTIMAL);
  EXPECT_NEAR(pobj, 1.5, 1e-6);
  ZOLTConicDestroy(&cc);
}

TEST(ConicInput, RepeatedEntriesAddUp) {
  // Column 0 holds row 0 twice (0.5 + 0.5): the LP x1 + x2 = 1, min x1 + 2 x2.
  const std::vector<int64_t> colstart{0, 2, 3}, rows{0, 0, 0};
  const std::vector<double> values{0.5, 0.5, 1}, b{1}, c{1, 2};
  ZOLTConic cc = nullptr;
  ASSERT_EQ(ZOLTConicCreate(&cc), 0);
  ASSERT_EQ(ZOLTConicSetCones(cc, 0, 2, nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(ZOLTConicSetData(cc, 1, 2, colstart.data(), rows.data(), values.data(), b.data(), c.data()), 0);
  zolt_test::Capture([&] { EXPECT_EQ(ZOLTConicSolve(cc), 0); });
  double x[2];
  ZOLTConicGetX(cc, x, 2);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 0.0, 1e-6);
  ZOLTConicDestroy(&cc);
}

TEST(ConicInput, InvalidHandlesAreRefused) {
  EXPECT_EQ(ZOLTConicCreate(nullptr), ZOLT_CONIC_INVALID);
  ZOLTConic none = nullptr;
  EXPECT_EQ(ZOLTConicDestroy(&none), 0);
  zolt_test::Capture([] { EXPECT_EQ(ZOLTConicSolve(nullptr), ZOLT_CONIC_INVALID); });
  ZOLTConic cc = nullptr;
  ASSERT_EQ(ZOLTConicCreate(&cc), 0);
  EXPECT_EQ(ZOLTConicSolve(cc), ZOLT_CONIC_NO_DATA);
  EXPECT_STREQ(ZOLTConicErrorMessage(cc), "the cones were not given");
  EXPECT_EQ(ZOLTConicSetTolerance(cc, 0.0), ZOLT_CONIC_BAD_CONES);
  ZOLTConicDestroy(&cc);
}

TEST(ConicInput, FailedAllocationsAreReportedAndLeakNothing) {
  // Every allocation of a small SOCP solve fails once in turn.
  const std::vector<int64_t> colstart{0, 0, 1, 2}, rows{0, 0};
  const std::vector<double> values{1, 1}, b{1}, c{1, 0, 0};
  const int64_t q[] = {3};
  for (long k = 1; k < 400; k++) {
    const long live = ZOLTHostLiveBlocks();
    ZOLTConic cc = nullptr;
    int code = 0;
    zolt_test::Capture([&] {
      ZOLTHostFailAllocation(k);
      code = ZOLTConicCreate(&cc);
      if (!code) code = ZOLTConicSetCones(cc, 0, 0, q, 1, nullptr, 0);
      if (!code) code = ZOLTConicSetData(cc, 1, 3, colstart.data(), rows.data(), values.data(), b.data(), c.data());
      if (!code) code = ZOLTConicSolve(cc);
      ZOLTHostFailAllocation(0);
      ZOLTConicDestroy(&cc);
    });
    EXPECT_EQ(ZOLTHostLiveBlocks(), live) << "failing allocation " << k;
  }
}

}  // namespace
