// End-to-end solves of small linear programs through the public interface:
//   maximise b'y  subject to  A y <= c  (and the solver's bounds on y),
// whose primal is  minimise c'x  subject to  A'x = b, x >= 0.
// Every expected optimum below was worked out by hand from the KKT conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zolt.h"
#include "zolthost.h"
#include "zoltschurmat.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The LP data in compressed columns (coefficient columns of y_1..y_m, then c),
// kept alive for the solver's lifetime since the LP cone uses them in place.
struct LPData {
  int m = 0, n = 0;
  std::vector<int> colstart, rows;
  std::vector<double> values;
  std::vector<double> x;

  LPData(int m_, int n_, const std::vector<double> &A, const std::vector<double> &c) : m(m_), n(n_) {
    colstart.push_back(0);
    for (int j = 0; j <= m; j++) {
      for (int k = 0; k < n; k++) {
        double v = (j < m) ? A[k * m + j] : c[k];
        if (v != 0.0 || std::isnan(v)) {
          rows.push_back(k);
          values.push_back(v);
        }
      }
      colstart.push_back((int)rows.size());
    }
    x.assign(n, -1.0);
  }
};

struct Options {
  bool userbounds = false;           // set the uniform bounds (else the solver's default box)
  double lower = -1e7, upper = 1e7;  // uniform bounds on y, when set
  std::vector<std::pair<int, double>> fixed;
  bool objlower = false;
  double objlowerbound = 0;
  int maxits = -1;
  int penaltymode = 0;
  int dynamicrho = 1;
  double dualbound = 1e20;
};

// A solver for one LP, destroyed with the fixture.
struct Solver {
  ZOLT zolt = nullptr;
  LPCone lp = nullptr;
  ~Solver() {
    if (zolt) EXPECT_EQ(ZOLTDestroy(zolt), 0);
  }
  // Builds and sets up; returns the first failing code.
  int Build(LPData &d, const std::vector<double> &b, const Options &o) {
    int info = ZOLTCreate(d.m, &zolt);
    if (info) return info;
    for (int i = 0; i < d.m; i++)
      if ((info = ZOLTSetDualObjective(zolt, i + 1, b[i]))) return info;
    if ((info = ZOLTCreateLPCone(zolt, &lp))) return info;
    if ((info = LPConeSetData2(lp, d.n, d.colstart.data(), d.rows.data(), d.values.data()))) return info;
    if ((info = LPConeSetXArray(lp, d.x.data(), d.n))) return info;
    if (o.userbounds && (info = ZOLTSetYBounds(zolt, o.lower, o.upper))) return info;
    for (auto &f : o.fixed)
      if ((info = ZOLTSetFixedVariable(zolt, f.first, f.second))) return info;
    if (o.objlower && (info = ZOLTSetDualLowerBound(zolt, o.objlowerbound))) return info;
    if (o.maxits >= 0 && (info = ZOLTSetMaxIts(zolt, o.maxits))) return info;
    if ((info = ZOLTUsePenalty(zolt, o.penaltymode))) return info;
    if ((info = ZOLTUseDynamicRho(zolt, o.dynamicrho))) return info;
    if ((info = ZOLTSetDualBound(zolt, o.dualbound))) return info;
    return ZOLTSetUp(zolt);
  }
  int Reason() {
    int r = 99;
    EXPECT_EQ(ZOLTStopReason(zolt, &r), 0);
    return r;
  }
  std::vector<double> Y(int m) {
    std::vector<double> y(m, kNaN);
    if (m > 0) EXPECT_EQ(ZOLTGetY(zolt, y.data(), m), 0);
    return y;
  }
};

struct LPCase {
  std::string name;
  int m, n;
  std::vector<double> A;  // n x m, row-major
  std::vector<double> c;
  std::vector<double> b;
  Options opt;
  std::vector<double> y;  // optimal y
  double obj;             // optimal b'y
  std::vector<double> x;  // optimal x (empty: not unique, only checked for feasibility)
  int soltype = ZOLT_PDFEASIBLE;
};

std::vector<LPCase> OptimalCases() {
  std::vector<LPCase> cases;
  {
    // max y1 + 2 y2 : y1 + y2 <= 4, y2 <= 3, y >= 0.  Vertex (1, 3); x = (1, 1, 0, 0).
    LPCase c{"vertex", 2, 4, {1, 1, 0, 1, -1, 0, 0, -1}, {4, 3, 0, 0}, {1, 2}, {}, {1, 3}, 7, {1, 1, 0, 0}};
    cases.push_back(c);
  }
  {
    // max y1 + y2 : y1 <= 1, y2 <= 1, y1 + y2 <= 2.  Three constraints active at (1, 1);
    // the primal optimum is the segment x = (1 - t, 1 - t, t), 0 <= t <= 1.
    LPCase c{"degenerate", 2, 3, {1, 0, 0, 1, 1, 1}, {1, 1, 2}, {1, 1}, {}, {1, 1}, 2, {}};
    cases.push_back(c);
  }
  {
    // max y1 - y2 : y1 + y2 <= 1 inside the user's box -5 <= y_i <= 5.  The box decides:
    // y = (5, -5); the LP row is slack (0 < 1), so x = 0.  The box is part of the problem
    // (its multipliers complete A(X) = b), so the optimum is certified.
    LPCase c{"on_y_bound", 2, 1, {1, 1}, {1}, {1, -1}, {}, {5, -5}, 10, {0}};
    c.opt.userbounds = true;
    c.opt.lower = -5;
    c.opt.upper = 5;
    cases.push_back(c);
  }
  {
    // max y1 + y2 + y3 : y1 + y2 <= 3, y1 - y2 <= 1, y3 <= 5, with y2 fixed at 0.5.
    // Then y1 <= 1.5 binds: y = (1.5, 0.5, 5), b'y = 7; x = (0, 1, 1) (x1 = 0: row 1 slack).
    LPCase c{"fixed_variable", 3, 3, {1, 1, 0, 1, -1, 0, 0, 0, 1}, {3, 1, 5}, {1, 1, 1}, {}, {1.5, 0.5, 5}, 7,
             {0, 1, 1}};
    c.opt.fixed = {{2, 0.5}};
    cases.push_back(c);
  }
  {
    // max y1 : y1 <= 1, -y1 <= 5, with the objective bound y1 >= 0.5 (inactive at the optimum).
    LPCase c{"objective_lower_bound", 1, 2, {1, -1}, {1, 5}, {1}, {}, {1}, 1, {1, 0}};
    c.opt.objlower = true;
    c.opt.objlowerbound = 0.5;
    cases.push_back(c);
  }
  {
    // max 3 y1 + 2 y2 : y1 + y2 <= 4, y1 + 3 y2 <= 7, y1 <= 3, y free otherwise.
    // Vertex y = (3, 1): rows 1 and 3 active; x1 = 2 (from y2), x3 = 1; b'y = 11 = 4*2 + 3*1.
    LPCase c{"three_rows", 2, 3, {1, 1, 1, 3, 1, 0}, {4, 7, 3}, {3, 2}, {}, {3, 1}, 11, {2, 0, 1}};
    cases.push_back(c);
  }
  {
    // The same LP solved with penalty mode 1 (r kept strictly positive) and with fixed rho.
    LPCase c{"vertex_penalty1", 2, 4, {1, 1, 0, 1, -1, 0, 0, -1}, {4, 3, 0, 0}, {1, 2}, {}, {1, 3}, 7,
             {1, 1, 0, 0}};
    c.opt.penaltymode = 1;
    cases.push_back(c);
    c.name = "vertex_fixed_rho";
    c.opt.penaltymode = 0;
    c.opt.dynamicrho = 0;
    cases.push_back(c);
  }
  {
    // m = 1: max -y1 : -y1 <= 2 (y1 >= -2).  y = -2, x = 1, b'y = 2.
    LPCase c{"one_variable", 1, 1, {-1}, {2}, {-1}, {}, {-2}, 2, {1}};
    cases.push_back(c);
  }
  return cases;
}

TEST(LPSolve, KnownOptima) {
  for (auto &cs : OptimalCases()) {
    SCOPED_TRACE(cs.name);
    LPData d(cs.m, cs.n, cs.A, cs.c);
    Solver s;
    ASSERT_EQ(s.Build(d, cs.b, cs.opt), 0);
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    EXPECT_EQ(s.Reason(), ZOLT_CONVERGED);
    ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
    int soltype = -1;
    ASSERT_EQ(ZOLTGetSolutionType(s.zolt, &soltype), 0);
    EXPECT_EQ(soltype, cs.soltype);

    std::vector<double> y = s.Y(cs.m);
    for (int i = 0; i < cs.m; i++) EXPECT_NEAR(y[i], cs.y[i], 1e-5 * (1 + std::fabs(cs.y[i]))) << "y" << i + 1;
    double dobj, pobj, r;
    ASSERT_EQ(ZOLTGetDObjective(s.zolt, &dobj), 0);
    ASSERT_EQ(ZOLTGetPObjective(s.zolt, &pobj), 0);
    ASSERT_EQ(ZOLTGetR(s.zolt, &r), 0);
    EXPECT_NEAR(dobj, cs.obj, 1e-5 * (1 + std::fabs(cs.obj)));
    EXPECT_LE(std::fabs(r), 1e-6);

    // x >= 0, A'x = b on the free variables, c'x = optimum.
    double cx = 0;
    for (int k = 0; k < cs.n; k++) {
      EXPECT_GE(d.x[k], 0.0) << "x" << k;
      cx += cs.c[k] * d.x[k];
    }
    for (int j = 0; j < cs.m; j++) {
      bool fixed = false;
      for (auto &f : cs.opt.fixed) fixed |= (f.first == j + 1);
      if (fixed || cs.opt.lower > -1e6) continue;  // the box or a fixed value carries part of b_j
      double ax = 0;
      for (int k = 0; k < cs.n; k++) ax += cs.A[k * cs.m + j] * d.x[k];
      EXPECT_NEAR(ax, cs.b[j], 1e-4) << "(A'x)_" << j + 1;
    }
    if (cs.opt.fixed.empty() && cs.opt.lower <= -1e6) {
      EXPECT_NEAR(cx, cs.obj, 1e-4 * (1 + std::fabs(cs.obj)));
      EXPECT_NEAR(pobj, cs.obj, 1e-4 * (1 + std::fabs(cs.obj)));
    }
    for (size_t k = 0; k < cs.x.size(); k++) EXPECT_NEAR(d.x[k], cs.x[k], 1e-4) << "x" << k;

    if (cs.opt.dynamicrho == 0) {
      double pstep, dstep;
      ASSERT_EQ(ZOLTGetStepLengths(s.zolt, &pstep, &dstep), 0);
      EXPECT_EQ(pstep, 0.5);  // fixed rho reports no primal step test
    }
    double err[6];
    ASSERT_EQ(ZOLTGetFinalErrors(s.zolt, err), 0);
    EXPECT_EQ(err[1], 0.0);
    EXPECT_EQ(err[3], 0.0);
    // The primal objective counts the LP cone's X only, not the box's.
    if (cs.opt.lower <= -1e6) EXPECT_LT(std::fabs(err[4]), 1e-5);
    if (cs.opt.lower <= -1e6 && cs.opt.fixed.empty()) EXPECT_LT(err[0], 1e-4);
  }
}

// Random LPs with a planted optimum: m active rows with x* > 0 (a non-degenerate
// vertex y*), the other rows slack with x* = 0; b := A'x*, so y* and x* satisfy
// the optimality conditions and are the unique optima.  The sizes reach the
// conjugate-gradient mode (m >= 40) and, with few coefficients per row, the
// sparse Schur matrix.
TEST(LPSolve, PlantedOptimaOfLargerLPs) {
  struct Size {
    int m, n, perrow;
  } sizes[] = {{45, 120, 45}, {60, 150, 3}, {150, 300, 2}};
  unsigned long seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    return (double)((seed >> 11) & ((1UL << 53) - 1)) / (double)(1UL << 53);
  };
  for (auto sz : sizes) {
    SCOPED_TRACE(sz.m);
    int m = sz.m, n = sz.n;
    std::vector<double> A(n * m, 0.0), c(n), ystar(m), xstar(n, 0.0), b(m, 0.0);
    for (int i = 0; i < m; i++) ystar[i] = 2 * rnd() - 1;
    for (int k = 0; k < n; k++) {
      if (k < m) {
        A[k * m + k] = 1 + rnd();  // the active rows alone determine y
        for (int t = 1; t < sz.perrow; t++) A[k * m + (int)(rnd() * m) % m] += 0.5 * (2 * rnd() - 1);
      } else {
        for (int t = 0; t < sz.perrow; t++) A[k * m + (int)(rnd() * m) % m] += 2 * rnd() - 1;
      }
      double ay = 0;
      for (int i = 0; i < m; i++) ay += A[k * m + i] * ystar[i];
      c[k] = (k < m) ? ay : ay + 0.1 + rnd();
      if (k < m) xstar[k] = 0.5 + rnd();
    }
    for (int i = 0; i < m; i++)
      for (int k = 0; k < n; k++) b[i] += A[k * m + i] * xstar[k];
    double obj = 0;
    for (int i = 0; i < m; i++) obj += b[i] * ystar[i];

    LPData d(m, n, A, c);
    Solver s;
    ASSERT_EQ(s.Build(d, b, Options()), 0);
    long before = ZOLTHostAllocationCount();
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    EXPECT_EQ(s.Reason(), ZOLT_CONVERGED);
    ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
    EXPECT_EQ(ZOLTHostAllocationCount() - before, 0);  // the solve allocates nothing
    int soltype;
    ASSERT_EQ(ZOLTGetSolutionType(s.zolt, &soltype), 0);
    EXPECT_EQ(soltype, ZOLT_PDFEASIBLE);
    std::vector<double> y = s.Y(m);
    double ymaxerr = 0, xmaxerr = 0;
    for (int i = 0; i < m; i++) ymaxerr = std::fmax(ymaxerr, std::fabs(y[i] - ystar[i]));
    for (int k = 0; k < n; k++) xmaxerr = std::fmax(xmaxerr, std::fabs(d.x[k] - xstar[k]));
    EXPECT_LT(ymaxerr, 1e-4);
    EXPECT_LT(xmaxerr, 1e-3);
    double dobj, pobj;
    ASSERT_EQ(ZOLTGetDObjective(s.zolt, &dobj), 0);
    ASSERT_EQ(ZOLTGetPObjective(s.zolt, &pobj), 0);
    EXPECT_NEAR(dobj, obj, 1e-6 * (1 + std::fabs(obj)));
    EXPECT_NEAR(pobj, obj, 1e-5 * (1 + std::fabs(obj)));
  }
}

// Bounds on single variables (the "LB" / "UB" blocks), alone and with LP rows.
TEST(LPSolve, VariableBounds) {
  struct Bound {
    int j;
    bool upper;
    double value;
    double x;  // optimal multiplier
  };
  struct Case {
    const char *name;
    int m, n;
    std::vector<double> A, c, b;
    std::vector<Bound> bounds;
    std::vector<double> y, xlp;
    double obj;
  } cases[] = {
      // max y1 - 2 y2 + y3/2 on a box: each variable at the bound its cost points to;
      // the multipliers are |b_j| on those bounds.
      {"box only", 3, 0, {}, {}, {1, -2, 0.5},
       {{1, true, 2, 1}, {1, false, -1, 0}, {2, false, -3, 2}, {2, true, 4, 0}, {3, true, 1, 0.5},
        {3, false, 0, 0}},
       {2, -3, 1}, {}, 8.5},
      // max y1 + 2 y2 : y1 + y2 <= 4 (LP) with 0 <= y1, 0 <= y2 <= 2.5: y = (1.5, 2.5);
      // x_LP = 1 from y1's column, then the upper bound of y2 takes 2 - 1 = 1.
      {"lp row and bounds", 2, 1, {1, 1}, {4}, {1, 2},
       {{1, false, 0, 0}, {2, false, 0, 0}, {2, true, 2.5, 1}},
       {1.5, 2.5}, {1}, 6.5},
  };
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.name);
    ZOLT zolt;
    ASSERT_EQ(ZOLTCreate(cs.m, &zolt), 0);
    for (int i = 0; i < cs.m; i++) ASSERT_EQ(ZOLTSetDualObjective(zolt, i + 1, cs.b[i]), 0);
    LPData d(cs.m, cs.n, cs.A, cs.c);
    if (cs.n > 0) {
      LPCone lp;
      ASSERT_EQ(ZOLTCreateLPCone(zolt, &lp), 0);
      ASSERT_EQ(LPConeSetData2(lp, d.n, d.colstart.data(), d.rows.data(), d.values.data()), 0);
      ASSERT_EQ(LPConeSetXArray(lp, d.x.data(), d.n), 0);
    }
    BCone bc;
    ASSERT_EQ(ZOLTCreateBCone(zolt, &bc), 0);
    for (auto &bd : cs.bounds) {
      if (bd.upper) ASSERT_EQ(BConeSetUpperBound(bc, bd.j, bd.value), 0);
      else ASSERT_EQ(BConeSetLowerBound(bc, bd.j, bd.value), 0);
    }
    std::vector<double> xb(cs.bounds.size(), -1.0);
    ASSERT_EQ(BConeSetXArray(bc, xb.data(), (int)xb.size()), 0);
    ASSERT_EQ(ZOLTSetUp(zolt), 0);
    long before = ZOLTHostAllocationCount();
    ASSERT_EQ(ZOLTSolve(zolt), 0);
    ASSERT_EQ(ZOLTComputeX(zolt), 0);
    EXPECT_EQ(ZOLTHostAllocationCount() - before, 0);
    int reason, soltype;
    ASSERT_EQ(ZOLTStopReason(zolt, &reason), 0);
    ASSERT_EQ(ZOLTGetSolutionType(zolt, &soltype), 0);
    EXPECT_EQ(reason, ZOLT_CONVERGED);
    EXPECT_EQ(soltype, ZOLT_PDFEASIBLE);
    std::vector<double> y(cs.m);
    ASSERT_EQ(ZOLTGetY(zolt, y.data(), cs.m), 0);
    for (int i = 0; i < cs.m; i++) EXPECT_NEAR(y[i], cs.y[i], 1e-5) << "y" << i + 1;
    for (size_t k = 0; k < cs.bounds.size(); k++) EXPECT_NEAR(xb[k], cs.bounds[k].x, 1e-4) << "bound " << k;
    for (int k = 0; k < cs.n; k++) EXPECT_NEAR(d.x[k], cs.xlp[k], 1e-4) << "x" << k;
    double dobj, pobj;
    ASSERT_EQ(ZOLTGetDObjective(zolt, &dobj), 0);
    ASSERT_EQ(ZOLTGetPObjective(zolt, &pobj), 0);
    EXPECT_NEAR(dobj, cs.obj, 1e-5);
    EXPECT_NEAR(pobj, cs.obj, 1e-4);
    double err[6];
    ASSERT_EQ(ZOLTGetFinalErrors(zolt, err), 0);
    EXPECT_LT(err[0], 1e-4);
    EXPECT_LT(std::fabs(err[4]), 1e-5);
    ASSERT_EQ(ZOLTDestroy(zolt), 0);
  }
}

// The multiplier of a fixed variable is b_i - (A'x)_i, and the primal objective
// includes value * multiplier.  Case "fixed_variable": 1 - (x1 - x2) = 2 at x = (0, 1, 1).
TEST(LPSolve, FixedVariableMultiplier) {
  LPCase cs = OptimalCases()[3];
  ASSERT_EQ(cs.name, "fixed_variable");
  cs.opt.fixed.clear();
  LPData d(cs.m, cs.n, cs.A, cs.c);
  Solver s;
  ASSERT_EQ(s.Build(d, cs.b, cs.opt), 0);
  double index[1] = {2.7}, value[1] = {0.5}, mult[1] = {-1};  // the index is truncated
  ASSERT_EQ(ZOLTSetFixedVariables(s.zolt, index, value, mult, 1), 0);
  ASSERT_EQ(ZOLTSolve(s.zolt), 0);
  ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
  EXPECT_EQ(s.Reason(), ZOLT_CONVERGED);
  std::vector<double> y = s.Y(cs.m);
  EXPECT_NEAR(y[0], 1.5, 1e-5);
  EXPECT_EQ(y[1], 0.5);
  EXPECT_NEAR(y[2], 5.0, 1e-5);
  EXPECT_NEAR(mult[0], 2.0, 1e-4);
  double pobj;
  ASSERT_EQ(ZOLTGetPObjective(s.zolt, &pobj), 0);
  EXPECT_NEAR(pobj, 7.0, 1e-4);
}

TEST(LPSolve, HistoriesAndGettersAfterSolve) {
  LPCase cs = OptimalCases()[0];
  LPData d(cs.m, cs.n, cs.A, cs.c);
  Solver s;
  ASSERT_EQ(s.Build(d, cs.b, cs.opt), 0);
  ASSERT_EQ(ZOLTSolve(s.zolt), 0);
  int its = 0;
  ASSERT_EQ(ZOLTGetIts(s.zolt, &its), 0);
  EXPECT_GT(its, 3);
  EXPECT_LT(its, 100);

  std::vector<double> gap(300, -1.0), rh(300, -1.0);
  ASSERT_EQ(ZOLTGetGapHistory(s.zolt, gap.data(), 300), 0);
  ASSERT_EQ(ZOLTGetRHistory(s.zolt, rh.data(), 300), 0);
  // Entry k belongs to iteration k + 1; the check of iteration `its` writes entry its - 1.
  for (int k = 0; k < its; k++) EXPECT_GT(gap[k], 0.0) << k;
  for (int k = its; k < 300; k++) {
    EXPECT_EQ(gap[k], 0.0) << k;
    EXPECT_EQ(rh[k], 0.0) << k;
  }
  EXPECT_LT(gap[its - 1], 1e-4 * gap[0]);
  EXPECT_LE(rh[its - 1], 1e-6);

  double ppobj, ddobj, dgap, pstep, dstep, pnorm, mu, pinf;
  ASSERT_EQ(ZOLTGetPPObjective(s.zolt, &ppobj), 0);
  ASSERT_EQ(ZOLTGetDDObjective(s.zolt, &ddobj), 0);
  ASSERT_EQ(ZOLTGetDualityGap(s.zolt, &dgap), 0);
  EXPECT_NEAR(dgap, ppobj - ddobj, 1e-9 * (1 + std::fabs(ppobj)));
  EXPECT_NEAR(ddobj, 7.0, 1e-5);
  EXPECT_GE(ppobj, ddobj);
  ASSERT_EQ(ZOLTGetStepLengths(s.zolt, &pstep, &dstep), 0);
  EXPECT_GE(pstep, 0.0);
  EXPECT_LE(pstep, 1.0);
  ASSERT_EQ(ZOLTGetPnorm(s.zolt, &pnorm), 0);
  EXPECT_GE(pnorm, 0.0);
  ASSERT_EQ(ZOLTGetBarrierParameter(s.zolt, &mu), 0);
  EXPECT_GT(mu, 0.0);
  EXPECT_LT(mu, 1e-3);
  ASSERT_EQ(ZOLTGetPInfeasibility(s.zolt, &pinf), 0);
  EXPECT_GE(pinf, 0.0);
  EXPECT_EQ(ZOLTGetPInfeasibility(s.zolt, nullptr), 0);

  double tol;
  ASSERT_EQ(ZOLTGetGapTolerance(s.zolt, &tol), 0);
  EXPECT_EQ(tol, 1e-7);  // m < 100
  ASSERT_EQ(ZOLTSetGapTolerance(s.zolt, -1.0), 0);
  ASSERT_EQ(ZOLTGetGapTolerance(s.zolt, &tol), 0);
  EXPECT_EQ(tol, 1e-7);
  ASSERT_EQ(ZOLTGetStepTolerance(s.zolt, &tol), 0);
  EXPECT_EQ(tol, 0.05);
  ASSERT_EQ(ZOLTGetPNormTolerance(s.zolt, &tol), 0);
  EXPECT_EQ(tol, 1e30);
  ASSERT_EQ(ZOLTSetDualBound(s.zolt, -3.0), 0);
  ASSERT_EQ(ZOLTGetDualBound(s.zolt, &tol), 0);
  EXPECT_EQ(tol, -3.0);

  EXPECT_EQ(ZOLTGetGapHistory(nullptr, gap.data(), 3), 101);
  EXPECT_EQ(ZOLTSetGapTolerance(nullptr, 1e-3), 101);
  EXPECT_EQ(ZOLTComputeX(nullptr), 101);
  EXPECT_EQ(ZOLTGetFinalErrors(nullptr, gap.data()), 101);
}

// A looser gap tolerance stops earlier with a correspondingly larger gap.
TEST(LPSolve, GapToleranceControlsTheStop) {
  LPCase cs = OptimalCases()[5];
  int its[2];
  double gaps[2];
  const double tols[2] = {1e-3, 1e-8};
  for (int t = 0; t < 2; t++) {
    LPData d(cs.m, cs.n, cs.A, cs.c);
    Solver s;
    ASSERT_EQ(s.Build(d, cs.b, cs.opt), 0);
    ASSERT_EQ(ZOLTSetGapTolerance(s.zolt, tols[t]), 0);
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    EXPECT_EQ(s.Reason(), ZOLT_CONVERGED);
    ASSERT_EQ(ZOLTGetIts(s.zolt, &its[t]), 0);
    ASSERT_EQ(ZOLTGetDualityGap(s.zolt, &gaps[t]), 0);
  }
  EXPECT_LT(its[0], its[1]);
  EXPECT_LT(gaps[1], gaps[0]);
  EXPECT_LT(gaps[1] / (1 + 11.0), 2e-8);
}

TEST(LPSolve, InfeasibleDualGivesSolutionType4) {
  struct Case {
    const char *name;
    std::vector<double> A, c;
    Options opt;
  } cases[] = {
      // y1 <= -1 and -y1 <= -1 (y1 >= 1): no feasible y, r cannot reach 0.
      {"contradictory rows", {1, -1}, {-1, -1}, Options()},
      // y1 <= 1, -y1 <= 5 with b'y = y1 >= 2 required by the objective bound.
      {"objective bound above the optimum", {1, -1}, {1, 5}, Options()},
  };
  cases[1].opt.objlower = true;
  cases[1].opt.objlowerbound = 2.0;
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.name);
    LPData d(1, 2, cs.A, cs.c);
    Solver s;
    ASSERT_EQ(s.Build(d, {1}, cs.opt), 0);
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
    double r;
    ASSERT_EQ(ZOLTGetR(s.zolt, &r), 0);
    EXPECT_GT(r, 1e-3);
    int soltype = -1;
    ZOLTOutcome outcome;
    ASSERT_EQ(ZOLTGetSolutionType(s.zolt, &soltype), 0);
    ASSERT_EQ(ZOLTGetOutcome(s.zolt, &outcome), 0);
    if (cs.opt.objlower) {
      // The bound's multiplier grows without limit: no X passes the check nor is a
      // ray to the tolerance, so the run ends uncertified with r > 0.
      EXPECT_EQ(soltype, ZOLT_PDUNKNOWN);
      EXPECT_EQ(outcome, ZOLT_OUTCOME_PENALTY_TOO_SMALL) << ZOLTOutcomeName(outcome);
    } else {
      // The X built at the end is a ray of the primal (C . X < 0, A(X) = 0).
      EXPECT_EQ(soltype, ZOLT_INFEASIBLE);
      EXPECT_EQ(outcome, ZOLT_OUTCOME_DUAL_INFEASIBLE) << ZOLTOutcomeName(outcome);
    }
  }
}

TEST(LPSolve, UnboundedDualGivesSolutionType3) {
  // max y1 + y2 : -y1 <= 0, y2 - y1 <= 1.  The ray (1, 1) is feasible and improving.
  LPData d(2, 2, {-1, 0, -1, 1}, {0, 1});
  Options o;
  o.userbounds = true;
  o.lower = o.upper = 0;  // no box: the ray is really unbounded
  Solver s;
  ASSERT_EQ(s.Build(d, {1, 1}, o), 0);
  ASSERT_EQ(ZOLTSolve(s.zolt), 0);
  EXPECT_EQ(s.Reason(), ZOLT_CONVERGED);
  int soltype = -1;
  ASSERT_EQ(ZOLTGetSolutionType(s.zolt, &soltype), 0);
  EXPECT_EQ(soltype, ZOLT_UNBOUNDED);
  ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
  ASSERT_EQ(ZOLTGetSolutionType(s.zolt, &soltype), 0);
  EXPECT_EQ(soltype, ZOLT_UNBOUNDED);
  // The saved point is an improving ray of the recession cone: -y1 <= 0, y2 - y1 <= 0.
  std::vector<double> y = s.Y(2);
  EXPECT_GE(y[0], 0.0);
  EXPECT_LE(y[1] - y[0], 1e-9 * std::fabs(y[0]));
  EXPECT_GT(y[0] + y[1], 0.0);
  // The iterate is the normalised ray: along (1, 1) or beyond it in y1.
  double ddobj;
  ASSERT_EQ(ZOLTGetDDObjective(s.zolt, &ddobj), 0);
  EXPECT_GT(ddobj, 0.0);
}

TEST(LPSolve, UnboundedDualInsideTheDefaultBoxIsCertifiedByARay) {
  // The same LP inside the solver's default box: the iterate runs towards the box, the
  // box is enlarged, and the returned y is checked as an improving ray of the data:
  // y1 >= 0, y2 - y1 <= 0 up to rounding, b'y > 0.
  LPData d(2, 2, {-1, 0, -1, 1}, {0, 1});
  Solver s;
  ASSERT_EQ(s.Build(d, {1, 1}, Options()), 0);
  ASSERT_EQ(ZOLTSolve(s.zolt), 0);
  ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
  int soltype = -1, growths = 0;
  ZOLTOutcome outcome;
  ASSERT_EQ(ZOLTGetSolutionType(s.zolt, &soltype), 0);
  ASSERT_EQ(ZOLTGetOutcome(s.zolt, &outcome), 0);
  ASSERT_EQ(ZOLTGetYBoundEnlargements(s.zolt, &growths), 0);
  EXPECT_EQ(soltype, ZOLT_UNBOUNDED);
  EXPECT_EQ(outcome, ZOLT_OUTCOME_PRIMAL_INFEASIBLE) << ZOLTOutcomeName(outcome);
  EXPECT_GT(growths, 0);
  std::vector<double> y = s.Y(2);
  EXPECT_GT(y[0], 0.0);
  EXPECT_LE(y[1] - y[0], 1e-6 * y[0]);
  EXPECT_GT(y[0] + y[1], 0.0);
}

TEST(LPSolve, UnboundedDualInsideTheUsersBoxIsAnOptimumOnTheBox) {
  // With the box set by the user the problem is bounded: max y1 + y2 at y = (1e7, 1e7),
  // where y2 <= 1 + y1 is slack.
  LPData d(2, 2, {-1, 0, -1, 1}, {0, 1});
  Solver s;
  Options o;
  o.userbounds = true;
  ASSERT_EQ(s.Build(d, {1, 1}, o), 0);
  ASSERT_EQ(ZOLTSolve(s.zolt), 0);
  ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
  ZOLTOutcome outcome;
  ASSERT_EQ(ZOLTGetOutcome(s.zolt, &outcome), 0);
  EXPECT_EQ(outcome, ZOLT_OUTCOME_OPTIMAL) << ZOLTOutcomeName(outcome);
  std::vector<double> y = s.Y(2);
  EXPECT_NEAR(y[0], 1e7, 1e2);
  EXPECT_NEAR(y[1], 1e7, 1e2);
}

TEST(LPSolve, StopReasons) {
  LPCase cs = OptimalCases()[0];
  {
    SCOPED_TRACE("iteration limit");
    LPData d(cs.m, cs.n, cs.A, cs.c);
    Options o;
    o.maxits = 2;
    Solver s;
    ASSERT_EQ(s.Build(d, cs.b, o), 0);
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    EXPECT_EQ(s.Reason(), ZOLT_MAX_ITERATIONS);
    int its;
    ASSERT_EQ(ZOLTGetIts(s.zolt, &its), 0);
    EXPECT_EQ(its, 2);
  }
  {
    SCOPED_TRACE("dual bound");
    LPData d(cs.m, cs.n, cs.A, cs.c);
    Options o;
    o.dualbound = 5.0;  // below the optimum 7: stops once b'y > 5 with r = 0
    Solver s;
    ASSERT_EQ(s.Build(d, cs.b, o), 0);
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    EXPECT_EQ(s.Reason(), ZOLT_DUAL_BOUND_REACHED);
    double ddobj, r;
    ASSERT_EQ(ZOLTGetDDObjective(s.zolt, &ddobj), 0);
    ASSERT_EQ(ZOLTGetR(s.zolt, &r), 0);
    EXPECT_GT(ddobj, 5.0);
    EXPECT_LE(ddobj, 7.0 + 1e-6);
    EXPECT_LE(r, 1e-6);
  }
  {
    SCOPED_TRACE("infeasible start: empty box");
    LPData d(cs.m, cs.n, cs.A, cs.c);
    Options o;
    o.userbounds = true;
    o.lower = 1;
    o.upper = -1;  // L > U: no y satisfies the bounds, whatever r
    Solver s;
    ASSERT_EQ(s.Build(d, cs.b, o), 0);
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    EXPECT_EQ(s.Reason(), ZOLT_INFEASIBLE_START);
    int its;
    ASSERT_EQ(ZOLTGetIts(s.zolt, &its), 0);
    EXPECT_EQ(its, 0);
  }
}

TEST(LPSolve, SecondSolveAndRestart) {
  LPCase cs = OptimalCases()[5];
  LPData d(cs.m, cs.n, cs.A, cs.c);
  Solver s;
  ASSERT_EQ(s.Build(d, cs.b, cs.opt), 0);
  ASSERT_EQ(ZOLTSolve(s.zolt), 0);
  EXPECT_EQ(s.Reason(), ZOLT_CONVERGED);
  // A second solve starts from the current (optimal) y and stays there.
  ASSERT_EQ(ZOLTSolve(s.zolt), 0);
  EXPECT_EQ(s.Reason(), ZOLT_CONVERGED);
  std::vector<double> y = s.Y(cs.m);
  EXPECT_NEAR(y[0], 3.0, 1e-5);
  EXPECT_NEAR(y[1], 1.0, 1e-5);
  double dobj;
  ASSERT_EQ(ZOLTGetDObjective(s.zolt, &dobj), 0);
  EXPECT_NEAR(dobj, 11.0, 1e-5);

  // A third solve from a caller-given start with a caller-given r.
  ASSERT_EQ(ZOLTSetR0(s.zolt, 10.0), 0);
  ASSERT_EQ(ZOLTSetBarrierParameter(s.zolt, -1.0), 0);
  ASSERT_EQ(ZOLTSolve(s.zolt), 0);
  EXPECT_EQ(s.Reason(), ZOLT_CONVERGED);
  ASSERT_EQ(ZOLTGetDObjective(s.zolt, &dobj), 0);
  EXPECT_NEAR(dobj, 11.0, 1e-5);
}

TEST(LPSolve, SolveAllocatesNothing) {
  for (auto &cs : OptimalCases()) {
    SCOPED_TRACE(cs.name);
    LPData d(cs.m, cs.n, cs.A, cs.c);
    Solver s;
    ASSERT_EQ(s.Build(d, cs.b, cs.opt), 0);
    long before = ZOLTHostAllocationCount();
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    EXPECT_EQ(ZOLTHostAllocationCount() - before, 0);
    before = ZOLTHostAllocationCount();
    ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
    EXPECT_EQ(ZOLTHostAllocationCount() - before, 0);
  }
}

TEST(LPSolve, DestroyReleasesEverything) {
  long live = ZOLTHostLiveBlocks();
  {
    LPCase cs = OptimalCases()[3];
    LPData d(cs.m, cs.n, cs.A, cs.c);
    Solver s;
    ASSERT_EQ(s.Build(d, cs.b, cs.opt), 0);
    ASSERT_EQ(ZOLTSolve(s.zolt), 0);
    ASSERT_EQ(ZOLTComputeX(s.zolt), 0);
  }
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);
}

// Non-finite data, and finite data whose products overflow, must end in an
// error code or a stop reason, never a hang or a reported optimum: after a
// failed solve or a failed X, neither the outcome nor the solution type
// reads as feasible.
TEST(LPSolve, NonFiniteDataStops) {
  LPCase base = OptimalCases()[0];
  struct Bad {
    const char *name;
    int where;  // 0: b, 1: A, 2: c, 3: a setting after set-up
    double value;
    int (*setting)(ZOLT, double);
  } bad[] = {{"NaN in b", 0, kNaN, nullptr},
             {"Inf in b", 0, kInf, nullptr},
             {"NaN in A", 1, kNaN, nullptr},
             {"Inf in A", 1, kInf, nullptr},
             {"NaN in c", 2, kNaN, nullptr},
             {"-Inf in c", 2, -kInf, nullptr},
             {"1e308 in b", 0, 1e308, nullptr},
             {"NaN start", 3, kNaN, [](ZOLT z, double v) { return ZOLTSetY0(z, 1, v); }},
             {"infinite start", 3, kInf, [](ZOLT z, double v) { return ZOLTSetY0(z, 2, v); }}};
  for (auto &bc : bad) {
    SCOPED_TRACE(bc.name);
    LPCase cs = base;
    if (bc.where == 0) cs.b[1] = bc.value;
    if (bc.where == 1) cs.A[2] = bc.value;
    if (bc.where == 2) cs.c[1] = bc.value;
    LPData d(cs.m, cs.n, cs.A, cs.c);
    Solver s;
    int info = s.Build(d, cs.b, cs.opt);
    if (!info && bc.setting) info = bc.setting(s.zolt, bc.value);
    if (info) continue;  // rejected when given: fine
    info = ZOLTSolve(s.zolt);
    if (!info) {
      int reason = s.Reason();
      EXPECT_NE(reason, ZOLT_CONVERGED);
      EXPECT_NE(reason, ZOLT_CONTINUE);
    }
    ZOLTComputeX(s.zolt);  // may fail: what it leaves behind is checked
    int soltype = -1;
    ZOLTOutcome outcome = ZOLT_OUTCOME_OPTIMAL;
    ASSERT_EQ(ZOLTGetSolutionType(s.zolt, &soltype), 0);
    ASSERT_EQ(ZOLTGetOutcome(s.zolt, &outcome), 0);
    EXPECT_NE(soltype, ZOLT_PDFEASIBLE);
    EXPECT_NE(outcome, ZOLT_OUTCOME_OPTIMAL);
  }
}

TEST(LPSolve, NoVariables) {
  // m = 0: only the constant column.  Feasible (c >= 0) and infeasible (c < 0).
  for (double c0 : {1.0, -1.0}) {
    SCOPED_TRACE(c0);
    LPData d(0, 1, {}, {c0});
    Solver s;
    int info = s.Build(d, {}, Options());
    if (info) continue;
    info = ZOLTSolve(s.zolt);
    if (info) continue;
    int reason = s.Reason();
    EXPECT_NE(reason, ZOLT_CONTINUE);
    double r;
    ASSERT_EQ(ZOLTGetR(s.zolt, &r), 0);
    if (c0 > 0 && reason == ZOLT_CONVERGED) EXPECT_LE(r, 1e-6);
    ZOLTComputeX(s.zolt);
  }
}

}  // namespace
