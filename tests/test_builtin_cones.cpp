// The cones every solver owns or may add: the penalty cone on r, the bound
// on the dual objective and the uniform bounds on y.  Newton matrices and
// gradients are compared with dense references built from the slacks.
#include <gtest/gtest.h>

#include "capture.h"

#include <cmath>
#include <string>
#include <vector>

#include "dense_schur_probe.h"
#include "sdpvec.h"
#include "zoltcone.h"
#include "zoltimpl.h"
#include "zoltsolver.h"

namespace {

using zolt_test::Logged;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Vec = std::vector<double>;

// A view on the vector's own storage: cone calls modify the test's data through it, and no copy is
// made.
ZOLTVec V(Vec &v) { return ZOLTVec{(int)v.size(), v.data()}; }

constexpr double kTol = 1e-12;

// A new solver already holds the penalty cone at index 0 and the y-bounds cone at index 1; a cone
// added by a test starts at index 2. The live block count is compared around creation and
// destruction to catch leaks.
class BuiltIn : public testing::Test {
 protected:
  static constexpr int kM = 3;
  void SetUp() override {
    live0_ = ZOLTHostLiveBlocks();
    ASSERT_EQ(ZOLTCreate(kM, &zolt_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ZOLTDestroy(zolt_), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0_);
  }
  ZOLTCone Cone(int i) { return zolt_->cones[i].cone; }
  ZOLT zolt_ = nullptr;
  long live0_ = 0;
};

/* ---- Penalty cone ---------------------------------------------------- */

class PenaltyCone : public BuiltIn {
 protected:
  ZOLTCone R() { return Cone(0); }
  // Tests the point whose r element is `relem` with the given kind.
  int Compute(double relem, int kind) {
    // The last element holds -r, so relem = -2 tests the point r = 2. psd starts at -1 so that an
    // unwritten result cannot pass for an answer.
    Vec y = {-1.0, 0.2, 0.3, 0.4, relem};
    int psd = -1;
    EXPECT_EQ(ZOLTConeComputeS(R(), V(y), kind, &psd), 0);
    return psd;
  }
  double Size() {
    double n = -1;
    EXPECT_EQ(ZOLTConeGetDimension(R(), &n), 0);
    return n;
  }
  double Step(double dr, int kind) {
    // The y parts are non-zero to show that they have no influence on the limit for r.
    Vec dy = {0.0, 1.0, -1.0, 1.0, dr};
    double t = 0;
    EXPECT_EQ(ZOLTConeComputeMaxStepLength(R(), V(dy), kind, &t), 0);
    return t;
  }
};

// In mode 0 any r element is accepted, and the cone has dimension 1 only while r > 0. In mode 1 a
// zero or positive element is refused. Each row sets its mode and recomputes the slack first, as
// all rows share one solver.
TEST_F(PenaltyCone, SlackAndDimensionByMode) {
  struct Case {
    int mode;
    double relem;
    int psd;
    double size;
  };
  // relem is -r: negative means r > 0.
  for (const Case &c : {Case{0, -2.0, 1, 1.0}, Case{0, 0.5, 1, 0.0}, Case{0, 0.0, 1, 0.0},
                        Case{1, 0.0, 0, 0.0}, Case{1, 0.5, 0, 1.0}, Case{1, -1.0, 1, 1.0},
                        Case{2, 0.5, 1, 0.0}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " r element " + std::to_string(c.relem));
    ASSERT_EQ(ZOLTRConeSetMode(zolt_->rcone, c.mode), 0);
    EXPECT_EQ(Compute(c.relem, ZOLT_DUAL), c.psd);
    EXPECT_EQ(Size(), c.size);
  }
}

// The dual point has r = 2 and the primal one r = 0. Dimension and barrier follow the dual point,
// hence 1 and ln 2.
TEST_F(PenaltyCone, PrimalPointsDoNotChangeTheDualSlack) {
  Compute(-2.0, ZOLT_DUAL);
  Compute(0.0, ZOLT_PRIMAL);
  EXPECT_EQ(Size(), 1.0);
  double first = 5, logdet = 0;
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(R(), &first, &logdet), 0);
  EXPECT_EQ(first, 0.0);
  EXPECT_NEAR(logdet, std::log(2.0), kTol);
  // Once r is 0 the last barrier value is kept.
  Compute(0.0, ZOLT_DUAL);
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(R(), &first, &logdet), 0);
  EXPECT_NEAR(logdet, std::log(2.0), kTol);
}

// In mode 0 the dual limit is r / dr divided by 0.94, here 2 / 0.94, while the primal one is
// plain, 4 / 0.5 = 8. In mode 1 the dual limit loses the factor and is 2.
TEST_F(PenaltyCone, StepLimits) {
  Compute(-2.0, ZOLT_DUAL);   // r = 2 at the dual point
  Compute(-4.0, ZOLT_PRIMAL); // r = 4 at the tested point
  // dr is the change of the r element: +1 lowers r by 1 per unit step.
  EXPECT_EQ(Step(-1.0, ZOLT_DUAL), 1e30 / 0.94);  // r grows: no limit
  EXPECT_DOUBLE_EQ(Step(1.0, ZOLT_DUAL), 2.0 / 0.94);
  EXPECT_DOUBLE_EQ(Step(0.5, ZOLT_PRIMAL), 8.0);
  EXPECT_EQ(Step(-1.0, ZOLT_PRIMAL), 1e30);
  EXPECT_EQ(Step(1.0, 3), 1e100);
  ASSERT_EQ(ZOLTRConeSetMode(zolt_->rcone, 1), 0);
  EXPECT_DOUBLE_EQ(Step(1.0, ZOLT_DUAL), 2.0);
  EXPECT_EQ(Step(-1.0, ZOLT_DUAL), 1e30);
}

// With r = 2 and mu = 0.3 the corner is 0.3 / 4 = 0.075, the gradient 0.15 and the product 3 *
// 0.075 = 0.225. With the element at 0.5 the cone is inactive and all three are 0. Rows of y stay
// untouched in both cases.
TEST_F(PenaltyCone, NewtonPartsOnlyWhileRIsPositive) {
  const double mu = 0.3;
  for (double relem : {-2.0, 0.5}) {
    SCOPED_TRACE("r element " + std::to_string(relem));
    Compute(relem, ZOLT_DUAL);
    DenseSchurProbe probe(kM, relem <= 0 ? relem : 0.0);
    ZOLTSchurMat M = probe.Mat();
    Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.0), vrow(kM + 2, 1.0), vin(kM + 2, 0.0),
        vout(kM + 2, 0.0);
    vin[kM + 1] = 3.0;
    ASSERT_EQ(ZOLTConeComputeHessian(R(), mu, M, V(rhs1), V(rhs2)), 0);
    ASSERT_EQ(ZOLTConeMultiplyAdd(R(), mu, V(vrow), V(vin), V(vout)), 0);
    double r = relem < 0 ? -relem : 0.0;
    double corner = r > 0 ? mu / (r * r) : 0.0, grad = r > 0 ? mu / r : 0.0;
    EXPECT_NEAR(probe.R(kM + 1), corner, kTol);
    EXPECT_NEAR(rhs2[kM + 1], grad, kTol);
    EXPECT_NEAR(vout[kM + 1], 3.0 * corner, kTol);
    for (int i = 0; i <= kM; i++) {
      EXPECT_EQ(rhs1[i], 0.0);
      EXPECT_EQ(rhs2[i], 0.0);
      EXPECT_EQ(vout[i], 0.0);
    }
    for (double h : probe.H) EXPECT_EQ(h, 0.0);
    Vec g(kM + 2, 0.0);
    ASSERT_EQ(ZOLTConeComputeRHS(R(), mu, V(vrow), V(rhs1), V(g)), 0);
    EXPECT_NEAR(g[kM + 1], grad, kTol);
  }
}

// The cone itself is active with r = 2, but the matrix has no r border, so the cone must also
// leave the right-hand side alone.
TEST_F(PenaltyCone, NoNewtonPartWhenTheMatrixDoesNotComputeR) {
  Compute(-2.0, ZOLT_DUAL);
  DenseSchurProbe probe(kM, 0.0);  // r border off
  Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeComputeHessian(R(), 0.3, probe.Mat(), V(rhs1), V(rhs2)), 0);
  EXPECT_EQ(rhs2[kM + 1], 0.0);
  EXPECT_EQ(probe.R(kM + 1), 0.0);
}

TEST_F(PenaltyCone, MultiplierOfR) {
  // x_r = mu / r - mu dr / r^2 with r = 2 and dr = -dy[m+1] = -0.5.
  Vec y = {-1.0, 0, 0, 0, -2.0}, dy = {0, 0, 0, 0, 0.5};
  std::string out = Logged(2, [&] { ASSERT_EQ(ZOLTConeSetXMaker(R(), 0.3, V(y), V(dy)), 0); });
  double xr = 0;
  ASSERT_EQ(ZOLTRConeGetX(zolt_->rcone, &xr), 0);
  // The terms are 0.15 - 0.0375 = 0.1125, and the logged trace is this times r = 2, that is 0.225.
  EXPECT_NEAR(xr, 0.3 / 2.0 + 0.3 * 0.5 / 4.0 * -1.0 + 0.0, kTol);
  EXPECT_NE(out.find("RESIDUAL X (Minimum Penalty Parameter): 1.1250e-01, Trace(XS): 2.2500e-01\n"),
            std::string::npos)
      << out;

  // The X computation gives 0 while the cone is inactive and never touches AX.
  Vec ax(kM + 2, 1.0);
  double trxs = 0;
  // y still says r = 2, yet the multiplier is 0: activity is taken from the last dual slack, not
  // from the vectors passed in. The next Compute makes the cone active again.
  Compute(0.0, ZOLT_DUAL);
  ASSERT_EQ(ZOLTConeComputeX(R(), 0.3, V(y), V(dy), V(ax), &trxs), 0);
  ASSERT_EQ(ZOLTRConeGetX(zolt_->rcone, &xr), 0);
  EXPECT_EQ(xr, 0.0);
  Compute(-2.0, ZOLT_DUAL);
  ASSERT_EQ(ZOLTConeComputeX(R(), 0.3, V(y), V(dy), V(ax), &trxs), 0);
  ASSERT_EQ(ZOLTRConeGetX(zolt_->rcone, &xr), 0);
  EXPECT_NEAR(xr, 0.1125, kTol);
  for (double a : ax) EXPECT_EQ(a, 1.0);
  EXPECT_EQ(trxs, 0.0);

  // a = 0: no multiplier.
  y[kM + 1] = 0.0;
  ASSERT_EQ(ZOLTConeSetXMaker(R(), 0.3, V(y), V(dy)), 0);
  ASSERT_EQ(ZOLTRConeGetX(zolt_->rcone, &xr), 0);
  EXPECT_EQ(xr, 0.0);
}

// The penalty cone reports no coupling with y. It also has no view operation, so that call returns
// 10 with a message.
TEST_F(PenaltyCone, NoSparsityAndNoData) {
  std::vector<int> marks(kM + 2, 0);
  int count = -1;
  ASSERT_EQ(ZOLTConeSparsityInSchurMat(R(), 2, &count, marks.data(), kM + 2), 0);
  EXPECT_EQ(count, 0);
  for (int k : marks) EXPECT_EQ(k, 0);
  EXPECT_STREQ(R().ops->conename, "R Cone");
  EXPECT_EQ(R().ops->coneview, nullptr);
  CaptureStdout();
  EXPECT_EQ(ZOLTConeView(R()), 10);
  EXPECT_NE(GetCapturedStdout().find("Cone type: R Cone, Operation not defined\n"),
            std::string::npos);
  Vec y(2, 0.0);
  int psd = 0;
  CaptureStdout();
  // A vector without room for the r element is refused with 1.
  EXPECT_EQ(ZOLTConeComputeS(R(), ZOLTVec{1, y.data()}, ZOLT_DUAL, &psd), 1);  // no r element
  GetCapturedStdout();
}

/* ---- Objective-bound cone -------------------------------------------- */

class DualObjCone : public BuiltIn {
 protected:
  const Vec b = {1.0, -2.0, 0.5};
  const double lower = -1.0;
  // Setting the lower bound adds the cone as the third one, and the objective is set before the
  // set-up calls. Both phases run here, so that tests can start from a usable cone.
  void SetUp() override {
    BuiltIn::SetUp();
    for (int i = 0; i < kM; i++) ASSERT_EQ(ZOLTSetDualObjective(zolt_, i + 1, b[i]), 0);
    ASSERT_EQ(ZOLTSetDualLowerBound(zolt_, lower), 0);
    ASSERT_EQ(zolt_->ncones, 3);
    Vec y = {-1, 0, 0, 0, 0};
    DenseSchurProbe probe(kM, 0.0);
    ASSERT_EQ(ZOLTConeSetUp(D(), V(y)), 0);
    ASSERT_EQ(ZOLTConeSetUp2(D(), V(y), probe.Mat()), 0);
  }
  ZOLTCone D() { return Cone(2); }
  // bb . v with bb = (lower, b, -1).
  double Slack(const Vec &v) {
    // With y_0 = -s and last element -r this equals b'y + r - s * lower, which has to be positive.
    // It also gives the slack's change along a direction.
    double t = lower * v[0] - v[kM + 1];
    for (int i = 0; i < kM; i++) t += b[i] * v[i + 1];
    return t;
  }
  // Element i of the single data vector bb, from which the matrix, gradient and X references are
  // formed.
  double Bb(int i) { return i == 0 ? lower : (i == kM + 1 ? -1.0 : b[i - 1]); }
};

// The slack must be strictly positive, with the bound scaled by s. For s = 2, y_2 = 1 gives -2 <=
// -2 and is refused, while y_2 = 1.5 with r = 1.5 gives -1.5 and passes.
TEST_F(DualObjCone, InfeasibleExactlyWhenObjectivePlusRIsAtMostTheScaledBound) {
  struct Case {
    double s, y1, y2, r;
  };
  for (const Case &c : {Case{1, 0, 0, 0}, Case{1, -1, 0, 0}, Case{1, 0, 0.5, 0},
                        Case{1, 0, 0.5, 0.01}, Case{2, 0, 0.75, 0}, Case{2, 0, 1.0, 0},
                        Case{2, 0, 1.5, 1.5}, Case{0.5, -0.4, 0, 0}}) {
    Vec y = {-c.s, c.y1, c.y2, 0.0, -c.r};
    double objective_plus_r = b[0] * c.y1 + b[1] * c.y2 + c.r;
    int expected = objective_plus_r <= c.s * lower ? 0 : 1;
    int psd = -1;
    ASSERT_EQ(ZOLTConeComputeS(D(), V(y), ZOLT_DUAL, &psd), 0);
    EXPECT_EQ(psd, expected) << "s " << c.s << " y " << c.y1 << "," << c.y2 << " r " << c.r;
  }
  double n = 0;
  ASSERT_EQ(ZOLTConeGetDimension(D(), &n), 0);
  EXPECT_EQ(n, 1.0);
}

TEST_F(DualObjCone, BarrierStepAndX) {
  Vec y = {-1.0, 0.5, -0.25, 1.0, -0.1};
  int psd = 0;
  ASSERT_EQ(ZOLTConeComputeS(D(), V(y), ZOLT_DUAL, &psd), 0);
  // The slack is 1 + 0.5 + 0.5 + 0.5 + 0.1 = 2.6.
  double d = Slack(y);
  ASSERT_GT(d, 0);
  double first = 1, logdet = 0;
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(D(), &first, &logdet), 0);
  EXPECT_NEAR(logdet, std::log(d), kTol);

  // up raises the slack by 1 per unit step, so nothing limits it. down lowers it by 2, so the step
  // is 2.6 / 2 = 1.3.
  Vec up = {0, 1.0, 0, 0, 0}, down = {0, -1.0, 0.5, 0, 0};
  double t = 0;
  ASSERT_EQ(ZOLTConeComputeMaxStepLength(D(), V(up), ZOLT_DUAL, &t), 0);
  EXPECT_EQ(t, 1e30);
  ASSERT_EQ(ZOLTConeComputeMaxStepLength(D(), V(down), ZOLT_DUAL, &t), 0);
  EXPECT_NEAR(t, d / -Slack(down), kTol);  // the slack reaches 0 there
  Vec ypt = y;
  for (int i = 0; i < kM + 2; i++) ypt[i] += t * down[i];
  EXPECT_NEAR(Slack(ypt), 0.0, 1e-12);

  // X: the multiplier x = mu (1/d + e/d^2) times bb is taken from AX.
  const double mu = 0.2;
  Vec dy = {0, 0.1, 0.2, -0.3, 0.05}, ax(kM + 2, 1.0);
  // Here e = -0.5, so x = 0.2 * (1 / 2.6 - 0.5 / 6.76), about 0.0621. The trace must stay 0
  // although the cone has a multiplier.
  double e = Slack(dy), x = mu * (1.0 / d + e / (d * d)), trxs = 0;
  ASSERT_EQ(ZOLTConeComputeX(D(), mu, V(y), V(dy), V(ax), &trxs), 0);
  for (int i = 0; i < kM + 2; i++) EXPECT_NEAR(ax[i], 1.0 - x * Bb(i), kTol) << i;
  EXPECT_EQ(trxs, 0.0);
}

// With y_2 = 0.499 the slack is 1 - 0.998 = 0.002, so mu = 0.5 gives a multiplier of 250. The call
// still succeeds and only prints the warning.
TEST_F(DualObjCone, ComputeXWarnsWhenTheBoundIsTooTight) {
  Vec y = {-1.0, 0.0, 0.499, 0.0, 0.0};  // slack 0.002
  Vec dy(kM + 2, 0.0), ax(kM + 2, 0.0);
  double trxs = 0;
  CaptureStdout();
  ASSERT_EQ(ZOLTConeComputeX(D(), 0.5, V(y), V(dy), V(ax), &trxs), 0);
  EXPECT_EQ(GetCapturedStdout(), "Check Dual Min Bound\n");
}

// One slack gives H = mu bb bb' / s^2, a full matrix unlike those of the other bounds. Without r
// the slack is 2.5, and entry (1,2) is 0.7 * 1 * -2 / 6.25 = -0.224. The r row appears only if the
// probe has an r border.
TEST_F(DualObjCone, NewtonMatrixIsTheRankOneBarrierHessian) {
  const double mu = 0.7;
  for (double rvalue : {0.0, -0.1}) {
    SCOPED_TRACE("r border " + std::to_string(rvalue));
    Vec y = {-1.0, 0.5, -0.25, 1.0, rvalue};
    int psd = 0;
    ASSERT_EQ(ZOLTConeComputeS(D(), V(y), ZOLT_DUAL, &psd), 0);
    double sr = Slack(y);
    DenseSchurProbe probe(kM, rvalue);
    Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.0);
    ASSERT_EQ(ZOLTConeComputeHessian(D(), mu, probe.Mat(), V(rhs1), V(rhs2)), 0);
    for (int i = 1; i <= kM; i++) {
      for (int j = 1; j <= kM; j++)
        EXPECT_NEAR(probe.At(i, j), mu * Bb(i) * Bb(j) / (sr * sr), kTol) << i << "," << j;
      EXPECT_NEAR(rhs2[i], -mu * Bb(i) / sr, kTol);
      EXPECT_NEAR(probe.R(i), rvalue != 0 ? mu * Bb(i) * -1.0 / (sr * sr) : 0.0, kTol);
    }
    EXPECT_NEAR(probe.R(kM + 1), rvalue != 0 ? mu / (sr * sr) : 0.0, kTol);
    EXPECT_NEAR(rhs2[kM + 1], rvalue != 0 ? mu / sr : 0.0, kTol);
    EXPECT_EQ(rhs2[0], 0.0);
    for (double v : rhs1) EXPECT_EQ(v, 0.0);

    // The gradient and the matrix-free product agree with the matrix.
    Vec vrow = {0, 1, 1, 1, rvalue != 0 ? 1.0 : 0.0}, g(kM + 2, 0.0), vin = {0, 1.0, 2.0, -1.0, 0.5},
        vout(kM + 2, 0.0);
    ASSERT_EQ(ZOLTConeComputeRHS(D(), mu, V(vrow), V(rhs1), V(g)), 0);
    ASSERT_EQ(ZOLTConeMultiplyAdd(D(), mu, V(vrow), V(vin), V(vout)), 0);
    // bb . vin = 1 - 4 - 0.5 - 0.5 = -4. The r element of vin counts even when vrow masks the r
    // row of the result.
    double bbvin = 0;
    for (int j = 0; j < kM + 2; j++) bbvin += Bb(j) * vin[j];
    for (int i = 1; i <= kM + 1; i++) {
      EXPECT_NEAR(g[i], rhs2[i], kTol) << i;
      EXPECT_NEAR(vout[i], vrow[i] * Bb(i) * mu * bbvin / (sr * sr), kTol) << i;
    }
  }
}

TEST_F(DualObjCone, SparsityCouplesTheObjectiveVariables) {
  std::vector<int> marks(kM + 2, 0);
  int count = 0;
  ASSERT_EQ(ZOLTConeSparsityInSchurMat(D(), 1, &count, marks.data(), kM + 2), 0);
  EXPECT_EQ(count, kM + 2);  // every element of bb is non-zero here
  for (int k : marks) EXPECT_EQ(k, 1);
  ASSERT_EQ(ZOLTSetDualObjective(zolt_, 2, 0.0), 0);
  Vec y = {-1, 0, 0, 0, 0};
  DenseSchurProbe probe(kM, 0.0);
  // The second set-up phase has to run again for the cone to take up the changed objective. With
  // b_2 = 0, row 2 has no coupling at all, and column 2 drops out of the other rows.
  ASSERT_EQ(ZOLTConeSetUp2(D(), V(y), probe.Mat()), 0);
  marks.assign(kM + 2, 0);
  ASSERT_EQ(ZOLTConeSparsityInSchurMat(D(), 2, &count, marks.data(), kM + 2), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(ZOLTConeSparsityInSchurMat(D(), 3, &count, marks.data(), kM + 2), 0);
  EXPECT_EQ(count, kM + 1);
  EXPECT_EQ(marks, (std::vector<int>{1, 1, 0, 1, 1}));
}

// The Schur matrix asks for the sparsity between the two set-ups; the
// rank-one coupling of the bound must already be known then, or a sparse
// form without the off-diagonal entries would be chosen for many variables.
TEST(DualObjConeSetUp, CouplingIsKnownWhenTheSchurStorageIsChosen) {
  constexpr int m = 40;
  long live0 = ZOLTHostLiveBlocks();
  ZOLT z = nullptr;
  ASSERT_EQ(ZOLTCreate(m, &z), 0);
  for (int i = 1; i <= m; i++) ASSERT_EQ(ZOLTSetDualObjective(z, i, 1.0 + 0.1 * i), 0);
  ASSERT_EQ(ZOLTSetDualLowerBound(z, -100.0), 0);
  ASSERT_EQ(ZOLTSetR0(z, 0.0), 0);
  // After the first set-up alone, row 7 is coupled with every variable.
  ASSERT_EQ(ZOLTConeSetUp(z->cones[2].cone, z->y), 0);
  std::vector<int> marks(m + 2, 0);
  int count = 0;
  ASSERT_EQ(ZOLTConeSparsityInSchurMat(z->cones[2].cone, 7, &count, marks.data(), m + 2), 0);
  EXPECT_EQ(count, m + 2);
  for (int i = 1; i <= m; i++) EXPECT_EQ(marks[i], 1) << i;
  ASSERT_EQ(ZOLTSetUp(z), 0);
  int psd = 0;
  // The slacks must be current and S inverted before the Newton matrix is formed.
  ASSERT_EQ(ZOLTComputeSS(z, z->y, ZOLT_DUAL, &psd), 0);
  ASSERT_EQ(psd, 1);
  ASSERT_EQ(ZOLTInvertS(z), 0);
  const double mu = 1.0;
  z->mu = mu;
  ASSERT_EQ(ZOLTComputeHessian(z, z->M, z->rhs1, z->rhs2), 0);
  double sobj = 100.0;  // y = 0, s = 1: the slack is -s * lower
  Vec x(m + 2, 0.0), out(m + 2, 0.0);
  // A unit vector makes the product return column 7 of the matrix, whatever storage form was
  // chosen.
  x[7] = 1.0;
  ASSERT_EQ(ZOLTSchurMatMultiply(z->M, V(x), V(out)), 0);
  // Row 7 is left out because its diagonal also holds the part of the y-bounds cone. For i = 1 the
  // expected entry is 1.1 * 1.7 / 10000 = 1.87e-4.
  for (int i : {1, 2, 30, 40}) {
    double bi = 1.0 + 0.1 * i, b7 = 1.7;
    EXPECT_NEAR(out[i], mu * bi * b7 / (sobj * sobj), 1e-14) << i;
  }
  ASSERT_EQ(ZOLTDestroy(z), 0);
  EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
}

/* ---- Uniform y-bounds cone ------------------------------------------- */

class YBounds : public BuiltIn {
 protected:
  ZOLTCone L() { return Cone(1); }
  // Sets the bounds, sets the cone up at y (clamping it) and makes y the dual point.
  void Prepare(double lo, double hi, Vec &y) {
    ASSERT_EQ(ZOLTSetYBounds(zolt_, lo, hi), 0);
    DenseSchurProbe probe(kM, 0.0);
    ASSERT_EQ(ZOLTConeSetUp2(L(), V(y), probe.Mat()), 0);
    int psd = -1;
    ASSERT_EQ(ZOLTConeComputeS(L(), V(y), ZOLT_DUAL, &psd), 0);
    psd_ = psd;
    lo_ = lo;
    hi_ = hi;
  }
  // Slack to the lower bound scaled by s = -y_0; Su below is its upper counterpart. Their sum is s
  // * (U - L) whatever y_i is.
  double Sl(const Vec &y, int i) { return y[i] - (-y[0]) * lo_; }
  double Su(const Vec &y, int i) { return (-y[0]) * hi_ - y[i]; }
  int psd_ = -1;
  double lo_ = 0, hi_ = 0;
};

TEST_F(YBounds, HessianOfTheExampleBox) {
  // L = -1, U = 1, y_i = 0.5: sl = 1.5, su = 0.5.
  Vec y = {-1.0, 0.5, 0.5, 0.5, 0.0};
  Prepare(-1.0, 1.0, y);
  ASSERT_EQ(psd_, 1);
  const double mu = 0.4;
  DenseSchurProbe probe(kM, 0.0);
  Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeComputeHessian(L(), mu, probe.Mat(), V(rhs1), V(rhs2)), 0);
  // The diagonal is 0.4 * (1 / 2.25 + 1 / 0.25), about 1.778, and the gradient 0.4 * (2 - 2 / 3),
  // about 0.533. Two slacks per variable give the dimension 6.
  for (int i = 1; i <= kM; i++) {
    for (int j = 1; j <= kM; j++)
      EXPECT_NEAR(probe.At(i, j), i == j ? mu * (1.0 / 2.25 + 4.0) : 0.0, kTol);
    EXPECT_NEAR(rhs2[i], mu * (2.0 - 1.0 / 1.5), kTol);
  }
  EXPECT_EQ(probe.R(kM + 1), 0.0);  // r does not enter the bounds
  EXPECT_EQ(rhs2[kM + 1], 0.0);
  double n = 0;
  ASSERT_EQ(ZOLTConeGetDimension(L(), &n), 0);
  EXPECT_EQ(n, 2.0 * kM);
}

// The scaled box is [-1, 2], so the slack pairs are (1.5, 1.5), (0.75, 2.25) and (2.8, 0.2). vrow
// masks variable 2, and the large first and last elements of vin must have no effect.
TEST_F(YBounds, BarrierGradientProductAndStepAgainstTheSlacks) {
  // Scale s = 2: the box in scaled units is [2 L, 2 U].
  Vec y = {-2.0, 0.5, -0.25, 1.8, -0.3};
  Prepare(-0.5, 1.0, y);
  ASSERT_EQ(psd_, 1);
  const double mu = 0.3;
  double first = 1, logdet = 0, ref = 0;
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(L(), &first, &logdet), 0);
  for (int i = 1; i <= kM; i++) ref += std::log(Sl(y, i)) + std::log(Su(y, i));
  EXPECT_NEAR(logdet, ref, kTol);
  EXPECT_EQ(first, 0.0);

  Vec vrow = {0, 1, 0, 1, 1}, g(kM + 2, 0.0), rhs1(kM + 2, 0.0), vin = {5, 1, 2, -1, 7},
      vout(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeComputeRHS(L(), mu, V(vrow), V(rhs1), V(g)), 0);
  ASSERT_EQ(ZOLTConeMultiplyAdd(L(), mu, V(vrow), V(vin), V(vout)), 0);
  for (int i = 1; i <= kM; i++) {
    double sl = Sl(y, i), su = Su(y, i);
    // d/dy_i of -mu (ln sl + ln su), and its second derivative.
    EXPECT_NEAR(g[i], vrow[i] * mu * (1 / su - 1 / sl), kTol) << i;
    EXPECT_NEAR(vout[i], vrow[i] * vin[i] * mu * (1 / (sl * sl) + 1 / (su * su)), kTol) << i;
  }
  EXPECT_EQ(g[0], 0.0);
  EXPECT_EQ(vout[kM + 1], 0.0);

  // The largest step keeps every slack non-negative and zeroes one of them.
  Vec dy = {0, 1.0, -2.0, 0.1, 4.0};
  double t = 0;
  ASSERT_EQ(ZOLTConeComputeMaxStepLength(L(), V(dy), ZOLT_DUAL, &t), 0);
  Vec yt = y;
  for (int i = 1; i <= kM; i++) yt[i] += t * dy[i];
  double smallest = 1e300;
  for (int i = 1; i <= kM; i++) {
    EXPECT_GE(Sl(yt, i), -1e-12);
    EXPECT_GE(Su(yt, i), -1e-12);
    smallest = std::fmin(smallest, std::fmin(Sl(yt, i), Su(yt, i)));
  }
  EXPECT_NEAR(smallest, 0.0, 1e-12);
}

// Along a zero direction no slack shrinks, so no ratio is formed and the initial limit of 1e200 is
// returned.
TEST_F(YBounds, ZeroDirectionGivesTheLargeLimitAndItsLogLine) {
  Vec y = {-1.0, 0.0, 0.0, 0.0, 0.0};
  Prepare(-1.0, 1.0, y);
  Vec dy(kM + 2, 0.0);
  double t = 0;
  std::string out =
      Logged(8, [&] { ASSERT_EQ(ZOLTConeComputeMaxStepLength(L(), V(dy), ZOLT_DUAL, &t), 0); });
  EXPECT_EQ(t, 1e200);
  EXPECT_NE(out.find("[0][ 8] ZOLT: YBounds: max step: 1.0000e+200\n"), std::string::npos) << out;
}

TEST_F(YBounds, PrimalStepUsesTheTestedPoint) {
  Vec y = {-1.0, 0.0, 0.0, 0.0, 0.0};
  Prepare(-1.0, 1.0, y);
  // At the trial point y_1 is 0.1 below its upper bound, and at the dual point 1. The two kinds of
  // step must each use their own point.
  Vec trial = {-1.0, 0.9, 0.0, 0.0, 0.0};
  int psd = 0;
  ASSERT_EQ(ZOLTConeComputeS(L(), V(trial), ZOLT_PRIMAL, &psd), 0);
  Vec dy = {0, 1.0, 0, 0, 0};
  double t = 0;
  ASSERT_EQ(ZOLTConeComputeMaxStepLength(L(), V(dy), ZOLT_PRIMAL, &t), 0);
  EXPECT_NEAR(t, 0.1, kTol);
  ASSERT_EQ(ZOLTConeComputeMaxStepLength(L(), V(dy), ZOLT_DUAL, &t), 0);
  EXPECT_NEAR(t, 1.0, kTol);
}

TEST_F(YBounds, SetUpClampsTheStartingPointOnce) {
  Vec y = {-1.0, 5.0, -7.0, 0.5, 3.0};
  Prepare(-1.0, 2.0, y);
  EXPECT_EQ(y, (Vec{-1.0, 2.0, -1.0, 0.5, 3.0}));  // elements 0 and m + 1 untouched
  EXPECT_EQ(psd_, 0);                               // y_1 = U lies on the boundary
  // A second set-up leaves 5 standing, although it lies above the upper bound of 2: clamping is
  // done once.
  Vec again = {-1.0, 5.0, 0.0, 0.0, 0.0};
  DenseSchurProbe probe(kM, 0.0);
  ASSERT_EQ(ZOLTConeSetUp2(L(), V(again), probe.Mat()), 0);
  EXPECT_EQ(again[1], 5.0);
}

// Bounds of 0 and 0 turn the cone off instead of forcing y to 0: points far outside pass, the
// dimension is 0, and no operation adds anything.
TEST_F(YBounds, SwitchedOffByZeroBounds) {
  Vec y = {-1.0, 50.0, -50.0, 0.0, 0.0};
  Prepare(0.0, 0.0, y);
  EXPECT_EQ(psd_, 1);
  EXPECT_EQ(y[1], 50.0);  // not clamped
  double n = -1, t = 0;
  ASSERT_EQ(ZOLTConeGetDimension(L(), &n), 0);
  EXPECT_EQ(n, 0.0);
  Vec dy = {0, -1, 1, 1, 0};
  ASSERT_EQ(ZOLTConeComputeMaxStepLength(L(), V(dy), ZOLT_DUAL, &t), 0);
  EXPECT_EQ(t, 1e200);
  DenseSchurProbe probe(kM, 0.0);
  Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.0), ax(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeComputeHessian(L(), 1.0, probe.Mat(), V(rhs1), V(rhs2)), 0);
  for (double h : probe.H) EXPECT_EQ(h, 0.0);
  for (double g : rhs2) EXPECT_EQ(g, 0.0);
  double trace = 0;
  ASSERT_EQ(BoundYConeAddX(zolt_->lubounds, 1.0, V(y), V(dy), V(ax), &trace), 0);
  for (double a : ax) EXPECT_EQ(a, 0.0);
  std::vector<int> marks(kM + 2, 0);
  int count = -1;
  ASSERT_EQ(ZOLTConeSparsityInSchurMat(L(), 2, &count, marks.data(), kM + 2), 0);
  EXPECT_EQ(count, 0);
}

// With L = 1, U = -1 and s = 1 the two slacks of a variable add up to -2, so they can never both
// be positive. The crossed values are still stored and returned as given.
TEST_F(YBounds, CrossedBoundsRejectEveryPoint) {
  Vec y = {-1.0, 0.0, 0.0, 0.0, 0.0};
  Prepare(1.0, -1.0, y);
  EXPECT_EQ(psd_, 0);
  double lo = 0, hi = 0;
  ASSERT_EQ(ZOLTGetYBounds(zolt_, &lo, &hi), 0);
  EXPECT_EQ(lo, 1.0);
  EXPECT_EQ(hi, -1.0);
}

TEST_F(YBounds, PrimalValuesOfTheBounds) {
  // x = mu / s - mu ds / s^2 for each slack, ds its change along dy
  // (dsl_i = dy_i, dsu_i = -dy_i).
  Vec y = {-1.0, 0.5, -0.25, 0.9, -0.3};
  Prepare(-1.0, 2.0, y);
  const double mu = 0.05;
  Vec dy = {0.3, 0.2, -0.1, 0.4, 0.7};
  Vec ax = {1.0, 2.0, 3.0, 4.0, 5.0}, ref = ax;
  double trace = 0.5, reftrace = 0.5, sumxl = 0, sumxu = 0;
  for (int i = 1; i <= kM; i++) {
    // For y_1 both slacks are 1.5 and dy_1 = 0.2, so xl = 0.03333 - 0.00444 = 0.02889 and xu =
    // 0.03778, and AX_1 grows by their difference, 0.00889. AX and trace start from non-zero
    // values to show that the cone adds to them.
    double sl = Sl(y, i), su = Su(y, i);
    double xl = mu / sl - mu * dy[i] / (sl * sl), xu = mu / su + mu * dy[i] / (su * su);
    ref[i] += xu - xl;
    sumxl += xl;
    sumxu += xu;
    reftrace += xl * sl + xu * su;
  }
  ref[0] += y[0] * hi_ * sumxl - y[0] * lo_ * sumxu;
  ref[kM + 1] += sumxl + sumxu;
  ASSERT_EQ(BoundYConeAddX(zolt_->lubounds, mu, V(y), V(dy), V(ax), &trace), 0);
  for (int i = 0; i < kM + 2; i++) EXPECT_NEAR(ax[i], ref[i], 1e-12) << i;
  EXPECT_NEAR(trace, reftrace, 1e-12);
}

// Uses a second solver beside the fixture's; it must be destroyed here, or the leak check in
// TearDown would fail. After set-up, ten variables give twenty slacks with no explicit call to set
// bounds.
TEST_F(YBounds, DimensionOverTenVariables) {
  ZOLT z = nullptr;
  ASSERT_EQ(ZOLTCreate(10, &z), 0);
  double n = -1;
  ASSERT_EQ(ZOLTConeGetDimension(z->cones[1].cone, &n), 0);
  EXPECT_EQ(n, 0.0);  // no slacks before set-up
  ASSERT_EQ(ZOLTSetUp(z), 0);
  ASSERT_EQ(ZOLTConeGetDimension(z->cones[1].cone, &n), 0);
  EXPECT_EQ(n, 20.0);
  ASSERT_EQ(ZOLTDestroy(z), 0);
}

// A null cone is reported as 101 with a message, while a null solver returns 1 and prints nothing.
TEST_F(YBounds, InvalidObjectAndMismatchedVectors) {
  double lo = 0, hi = 0;
  CaptureStdout();
  EXPECT_EQ(BoundYConeSetBounds(nullptr, -1, 1), 101);
  EXPECT_EQ(BoundYConeGetBounds(nullptr, &lo, &hi), 101);
  EXPECT_EQ(ZOLTAddLUBounds(zolt_, nullptr), 101);
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("BoundYConeSetBounds(): Line "), std::string::npos);
  EXPECT_NE(out.find("ZOLTERROR: Invalid LUCone object\n"), std::string::npos);
  LUBounds lu = nullptr;
  CaptureStdout();
  EXPECT_EQ(ZOLTCreateLUBoundsCone(nullptr, &lu), 1);
  EXPECT_EQ(GetCapturedStdout(), "");

  Vec y = {-1.0, 0.0, 0.0, 0.0, 0.0};
  Prepare(-1.0, 1.0, y);
  // Two elements instead of the five the cone was set up for: the mismatch must come back as an
  // error.
  Vec shorty = {-1.0, 0.0}, dy(kM + 2, 0.0);
  CaptureStdout();
  EXPECT_NE(ZOLTConeSetXMaker(L(), 1.0, V(shorty), V(dy)), 0);
  GetCapturedStdout();
}

}  // namespace
