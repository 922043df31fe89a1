// Variable bounds cone operations against dense references, then bad
// arguments, growth of the bound arrays and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dbounds.h"
#include "dense_schur_probe.h"
#include "sdpvec.h"
#include "zolt_bcone.h"
#include "zolt_solver.h"
#include "zoltcone.h"
#include "zoltimpl.h"

namespace {

using Vec = std::vector<double>;

// Wraps the vector without copying, so cone calls write straight into the test's data, and the Vec
// must stay alive and unresized while the view is used.
ZOLTVec V(Vec &v) {
  ZOLTVec z;
  z.dim = (int)v.size();
  z.val = v.data();
  return z;
}

constexpr int kM = 3;

// -1 <= y_1 <= 2, y_3 <= 0.5, y_2 >= -0.5: (variable, coefficient, constant).
struct Bound {
  // Stands for coef * y_var <= bound. A lower bound is negated to fit: -1 <= y_1 becomes -y_1 <=
  // 1, that is {1, -1, 1}.
  int var;
  double coef, bound;
};
// Variable 1 has two bounds, so its sums have two terms. The order matters, because stored bounds
// and X values are compared index by index.
const Bound kBounds[] = {{1, -1.0, 1.0}, {1, 1.0, 2.0}, {3, 1.0, 0.5}, {2, -1.0, 0.5}};
constexpr int kNB = 4;

// Coefficient vector of bound b in the m + 2 layout: C element, y, r.
double Col(const Bound &b, int i) {
  if (i == 0) return b.bound;
  if (i == kM + 1) return 1.0;
  return i == b.var ? b.coef : 0.0;
}
// Gives -(bound * v_0 + coef * v_var + v_r) for each bound. Being linear, it serves points and
// directions alike. At v_0 = -1 it reads bound - coef * y + r, as the last element holds -r.
Vec RefSlack(const Vec &v) {
  Vec s;
  for (const Bound &b : kBounds) {
    double t = 0.0;
    for (int i = 0; i < kM + 2; i++) t += Col(b, i) * v[i];
    s.push_back(-t);
  }
  return s;
}
// Barrier Hessian entry, the sum of a_i a_j mu / s^2. At PointY with mu = 0.8, H(1,1) = 0.8 /
// 1.6^2 + 0.8 / 2.4^2, about 0.4514.
double RefH(const Vec &s, double mu, int i, int j) {
  double t = 0.0;
  for (int k = 0; k < kNB; k++) t += Col(kBounds[k], i) * Col(kBounds[k], j) * mu / (s[k] * s[k]);
  return t;
}
// Gradient entry, the sum of a_i mu / s. At the same point G(1) = -0.8 / 1.6 + 0.8 / 2.4, about
// -0.1667.
double RefG(const Vec &s, double mu, int i) {
  double t = 0.0;
  for (int k = 0; k < kNB; k++) t += Col(kBounds[k], i) * mu / s[k];
  return t;
}

// A strictly feasible point with r = 0.5; its four slacks are 1.6, 2.4, 0.7 and 0.8.
Vec PointY() { return {-1.0, 0.1, -0.2, 0.3, -0.5}; }

class BConeTest : public ::testing::Test {
 protected:
  // The block count is taken before the solver exists, so that TearDown can demand the same number
  // after destroying it.
  void SetUp() override {
    live0 = ZOLTHostLiveBlocks();
    ASSERT_EQ(ZOLTCreate(kM, &zolt), 0);
    ASSERT_EQ(ZOLTCreateBCone(zolt, &bc), 0);
  }
  // Forced failures and logging are switched off first, since a test may have stopped early with
  // either still on.
  void TearDown() override {
    ZOLTHostFailAllocation(0);
    ZOLTSetLogLevel(0, nullptr);
    EXPECT_EQ(ZOLTDestroy(zolt), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0) << "memory leak";
  }
  // Returns the cone added last. Once a test adds another cone, this no longer refers to bc.
  ZOLTCone Cone() { return zolt->cones[zolt->ncones - 1].cone; }
  // Adds the table's bounds, runs both set-up phases and makes PointY the dual point. An ASSERT
  // failing in here leaves this helper only, not the calling test.
  void Prepare() {
    for (const Bound &b : kBounds) {
      // The bound setters take the plain limit, so the stored constant 1 of -y_1 <= 1 is passed as
      // the lower bound -1.
      if (b.coef < 0)
        ASSERT_EQ(BConeSetLowerBound(bc, b.var, -b.bound), 0);
      else
        ASSERT_EQ(BConeSetUpperBound(bc, b.var, b.bound), 0);
    }
    y = PointY();
    ASSERT_EQ(ZOLTConeSetUp(Cone(), V(y)), 0);
    ASSERT_EQ(ZOLTConeSetUp2(Cone(), V(y), zolt->M), 0);
    int psd = -1;
    ASSERT_EQ(ZOLTConeComputeS(Cone(), V(y), ZOLT_DUAL, &psd), 0);
    ASSERT_EQ(psd, 1);
  }

  long live0 = 0;
  ZOLT zolt = nullptr;
  BCone bc = nullptr;
  Vec y;
};

TEST_F(BConeTest, StoredBoundsSlackBarrierAndStep) {
  Prepare();
  int n = 0;
  ASSERT_EQ(BConeGetNumberOfBounds(bc, &n), 0);
  ASSERT_EQ(n, kNB);
  for (int k = 0; k < kNB; k++) {
    int j;
    double coef, bound;
    ASSERT_EQ(BConeGetBound(bc, k, &j, &coef, &bound), 0);
    EXPECT_EQ(j, kBounds[k].var);
    EXPECT_EQ(coef, kBounds[k].coef);
    EXPECT_EQ(bound, kBounds[k].bound);
  }
  Vec s = RefSlack(y);
  double logref = 0.0;
  for (double v : s) logref += std::log(v);
  double first = -1, logdet = 0, dim = 0;
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(Cone(), &first, &logdet), 0);
  EXPECT_EQ(first, 0.0);
  EXPECT_NEAR(logdet, logref, 1e-14);
  ASSERT_EQ(ZOLTConeGetDimension(Cone(), &dim), 0);
  EXPECT_EQ(dim, 4.0);

  // Points outside a bound, on it, and not a number are all rejected.
  Vec outside = {-1.0, 2.5, 0.0, 0.0, 0.0}, onbound = {-1.0, 0.0, 0.0, 0.5, 0.0},
      nan = {-1.0, 0.0, std::nan(""), 0.0, 0.0}, inside = {-1.0, 0.0, 0.0, 0.0, 0.0};
  // onbound has y_3 = 0.5 and so a slack of exactly 0: feasibility is strict.
  for (auto *p : {&outside, &onbound, &nan}) {
    int psd = -1;
    ASSERT_EQ(ZOLTConeComputeS(Cone(), V(*p), ZOLT_PRIMAL, &psd), 0);
    EXPECT_EQ(psd, 0);
  }
  // Leaves this as the primal point, with slacks 1, 2, 0.5 and 0.5, while the dual point stays y.
  // The step checks below rely on the two being kept apart.
  int psd = -1;
  ASSERT_EQ(ZOLTConeComputeS(Cone(), V(inside), ZOLT_PRIMAL, &psd), 0);
  EXPECT_EQ(psd, 1);

  // The first direction changes the slacks by 1, -1, -2 and -0.5, so the dual step is 0.7 / 2 =
  // 0.35 and the primal one 0.5 / 2 = 0.25. The second raises r, so that all slacks grow and the
  // limit stays at 1e200.
  Vec dys[] = {{0.0, 1.0, -0.5, 2.0, 0.0}, {0.0, 0.0, 0.0, 0.0, -1.0}};
  for (auto &dy : dys) {
    Vec ds = RefSlack(dy);
    for (int kind : {ZOLT_DUAL, ZOLT_PRIMAL}) {
      Vec base = RefSlack(kind == ZOLT_DUAL ? y : inside);
      double ref = 1e200;
      for (int k = 0; k < kNB; k++)
        if (ds[k] < 0) ref = std::min(ref, -base[k] / ds[k]);
      double step = -1;
      ASSERT_EQ(Cone().ops->conemaxstep(Cone().data, V(dy), kind, &step), 0);
      EXPECT_NEAR(step, ref, 1e-13 * ref) << kind;
    }
  }
}

TEST_F(BConeTest, LowerBoundStoredAsNegatedConstant) {
  ASSERT_EQ(BConeSetLowerBound(bc, 2, 2.0), 0);
  int j;
  double coef, bound;
  ASSERT_EQ(BConeGetBound(bc, 0, &j, &coef, &bound), 0);
  EXPECT_EQ(coef, -1.0);
  EXPECT_EQ(bound, -2.0);
  // At y_0 = -1 and r = 0 the slack is y_2 - 2.
  Vec yv = {-1.0, 0.0, 3.25, 0.0, 0.0};
  ASSERT_EQ(ZOLTConeSetUp(Cone(), V(yv)), 0);
  int psd = 0;
  ASSERT_EQ(ZOLTConeComputeS(Cone(), V(yv), ZOLT_DUAL, &psd), 0);
  double first, logdet;
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(Cone(), &first, &logdet), 0);
  EXPECT_NEAR(logdet, std::log(1.25), 1e-15);
}

// The probe stands in for the Schur matrix. The slacks are those of PointY in all three cases;
// rvalue only decides whether the r border is wanted, and a fixed variable must receive neither
// matrix nor gradient parts.
TEST_F(BConeTest, HessianDiagonalBorderAndGradient) {
  Prepare();
  Vec s = RefSlack(y);
  struct Case {
    const char *name;
    double rvalue;
    int fixedvar;
  } cases[] = {{"with r", -0.5, 0}, {"without r", 0.0, 0}, {"fixed y_1", -0.5, 1}};
  for (const auto &hc : cases) {
    SCOPED_TRACE(hc.name);
    const double mu = 0.8;
    DenseSchurProbe probe(kM, hc.rvalue);
    if (hc.fixedvar) probe.Fix(hc.fixedvar, 0.0);
    ASSERT_EQ(ZOLTConeSetUp2(Cone(), V(y), probe.Mat()), 0);
    Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.0);
    ASSERT_EQ(ZOLTConeComputeHessian(Cone(), mu, probe.Mat(), V(rhs1), V(rhs2)), 0);
    const bool r = hc.rvalue != 0.0;
    for (int i = 1; i <= kM; i++) {
      const bool active = i != hc.fixedvar;
      for (int j = 1; j <= kM; j++) {
        // A bound touches a single variable, so entries between different variables are zero.
        double ref = (active && i == j) ? RefH(s, mu, i, j) : 0.0;
        EXPECT_NEAR(probe.At(i, j), ref, 1e-12) << i << "," << j;
      }
      EXPECT_NEAR(probe.R(i), (active && r) ? RefH(s, mu, i, kM + 1) : 0.0, 1e-12) << i;
      EXPECT_NEAR(rhs2[i], active ? RefG(s, mu, i) : 0.0, 1e-12) << i;
    }
    EXPECT_NEAR(probe.R(kM + 1), r ? RefH(s, mu, kM + 1, kM + 1) : 0.0, 1e-12);
    EXPECT_NEAR(rhs2[kM + 1], r ? RefG(s, mu, kM + 1) : 0.0, 1e-12);
    EXPECT_EQ(rhs2[0], 0.0);
    for (double v : rhs1) EXPECT_EQ(v, 0.0);
  }
}

TEST_F(BConeTest, GradientAndMatrixFreeProduct) {
  Prepare();
  Vec s = RefSlack(y);
  const double mu = 0.4;
  Vec vrow = {1.0, 1.0, 0.0, 1.0, 1.0};
  // rhs2 starts at 0.5 to show that the gradient is added, not assigned. vrow masks rows: with
  // vrow[2] = 0, element 2 stays 0.5.
  Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.5);
  ASSERT_EQ(ZOLTConeComputeRHS(Cone(), mu, V(vrow), V(rhs1), V(rhs2)), 0);
  for (int i = 0; i < kM + 2; i++) EXPECT_NEAR(rhs2[i], 0.5 + vrow[i] * RefG(s, mu, i), 1e-12) << i;
  // The product is the diagonal part only (no r coupling).
  Vec vin = {0.0, 0.3, -0.6, 1.1, 0.7}, vout(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeMultiplyAdd(Cone(), mu, V(vrow), V(vin), V(vout)), 0);
  for (int j = 1; j <= kM; j++) {
    double ref = vrow[j] != 0.0 ? RefH(s, mu, j, j) * vin[j] : 0.0;
    EXPECT_NEAR(vout[j], ref, 1e-12) << j;
  }
  EXPECT_EQ(vout[0], 0.0);
  EXPECT_EQ(vout[kM + 1], 0.0);
}

// X is the first-order estimate mu / s - mu ds / s^2, which turns negative when a slack more than
// doubles. The second bound has s = 1.9 and ds = 2, so x = 0.6 / 1.9 * (1 - 2 / 1.9), about
// -0.017, and must not be clipped to 0.
TEST_F(BConeTest, PrimalValuesKeepTheirSign) {
  Prepare();
  Vec xout(kNB, 0.0);
  ASSERT_EQ(BConeSetXArray(bc, xout.data(), kNB), 0);
  Vec yx = {-1.0, 0.2, 0.1, 0.0, -0.1}, dy = {0.0, -2.0, 0.0, 0.1, 0.0};
  const double mu = 0.6;
  Vec ts = RefSlack(yx), ds = RefSlack(dy), xref;
  for (int k = 0; k < kNB; k++) xref.push_back(mu / ts[k] - mu / ts[k] * (ds[k] / ts[k]));
  // Guards the test data: without a negative value the sign would go untested.
  ASSERT_TRUE(std::any_of(xref.begin(), xref.end(), [](double v) { return v < 0; }));
  // The non-zero starting values of AX and trace show that the cone adds to both.
  Vec AX(kM + 2, 1.0);
  double trace = 2.0;
  ASSERT_EQ(ZOLTConeComputeX(Cone(), mu, V(yx), V(dy), V(AX), &trace), 0);
  double tref = 2.0;
  for (int k = 0; k < kNB; k++) {
    EXPECT_NEAR(xout[k], xref[k], 1e-13);
    tref += xref[k] * ts[k];
  }
  EXPECT_NEAR(trace, tref, 1e-12);
  for (int i = 0; i <= kM; i++) {
    double t = 1.0;
    for (int k = 0; k < kNB; k++) t += Col(kBounds[k], i) * xref[k];
    EXPECT_NEAR(AX[i], t, 1e-12) << i;
  }
  EXPECT_EQ(AX[kM + 1], 1.0);  // the r element is left alone

  // An array of the wrong length is not used.
  BCone other;
  ASSERT_EQ(ZOLTCreateBCone(zolt, &other), 0);
  ASSERT_EQ(BConeSetUpperBound(other, 1, 3.0), 0);
  Vec unused(2, -9.0);
  ASSERT_EQ(BConeSetXArray(other, unused.data(), 2), 0);
  // Fetched from the list because the new cone is now the last one.
  ZOLTCone oc = zolt->cones[zolt->ncones - 1].cone;
  ASSERT_EQ(ZOLTConeSetUp(oc, V(yx)), 0);
  ASSERT_EQ(ZOLTConeComputeX(oc, mu, V(yx), V(dy), V(AX), &trace), 0);
  EXPECT_EQ(unused, Vec(2, -9.0));
}

TEST_F(BConeTest, DataNormsAndSparsity) {
  Prepare();
  Vec an(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeANorm2(Cone(), V(an)), 0);
  // Squared data per element: the constants 1, 2, 0.5 and 0.5 give 5.5, y_1 has two unit
  // coefficients, and r has one for each of the four bounds.
  EXPECT_NEAR(an[0], 1.0 + 4.0 + 0.25 + 0.25, 1e-15);
  EXPECT_EQ(an[1], 2.0);
  EXPECT_EQ(an[2], 1.0);
  EXPECT_EQ(an[3], 1.0);
  EXPECT_EQ(an[4], 4.0);
  for (int row = 1; row <= kM; row++) {
    std::vector<int> counts(kM + 2, 0);
    int cnt = 0;
    ASSERT_EQ(ZOLTConeSparsityInSchurMat(Cone(), row, &cnt, counts.data(), kM + 2), 0);
    EXPECT_EQ(cnt, 1);
    for (int j = 0; j < kM + 2; j++) EXPECT_EQ(counts[j], j == row ? 1 : 0);
  }
}

// Before any bound is set, calls must succeed and leave their accumulators alone; the step keeps
// its initial 42.
TEST_F(BConeTest, EmptyConeAddsNothing) {
  Vec yv = PointY(), dy(kM + 2, -1.0), an(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeSetUp(Cone(), V(yv)), 0);
  ASSERT_EQ(ZOLTConeSetUp2(Cone(), V(yv), zolt->M), 0);
  double dim = -1, step = 42.0;
  ASSERT_EQ(ZOLTConeGetDimension(Cone(), &dim), 0);
  EXPECT_EQ(dim, 0.0);
  ASSERT_EQ(Cone().ops->conemaxstep(Cone().data, V(dy), ZOLT_DUAL, &step), 0);
  EXPECT_EQ(step, 42.0);
  ASSERT_EQ(ZOLTConeANorm2(Cone(), V(an)), 0);
  EXPECT_EQ(an, Vec(kM + 2, 0.0));
  DenseSchurProbe probe(kM, -0.5);
  Vec r1(kM + 2, 0.0), r2(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeComputeHessian(Cone(), 1.0, probe.Mat(), V(r1), V(r2)), 0);
  EXPECT_EQ(probe.H, Vec(kM * kM, 0.0));
  EXPECT_EQ(probe.R(kM + 1), 0.0);
}

// A refused bound returns 6 and must not be stored, which the count of 0 after the loop confirms.
TEST_F(BConeTest, BadArgumentsGiveClearErrors) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int j;
    double coef, bound;
    const char *msg;
  } cases[] = {
      {0, 1.0, 1.0, "Invalid Variable number 1 <= 0 <= 3."},
      {kM + 1, 1.0, 1.0, "Invalid Variable number 1 <= 4 <= 3."},
      {-5, -1.0, 1.0, "Invalid Variable number 1 <= -5 <= 3."},
      {1, 1.0, std::nan(""), "Invalid bound on variable 1"},
      {2, -1.0, inf, "Invalid bound on variable 2"},
      {2, std::nan(""), 1.0, "Invalid bound on variable 2"},
  };
  for (const auto &cs : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(BConeSetBound(bc, cs.j, cs.coef, cs.bound), 6);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(cs.msg), std::string::npos) << out;
  }
  int n = -1;
  ASSERT_EQ(BConeGetNumberOfBounds(bc, &n), 0);
  EXPECT_EQ(n, 0);

  testing::internal::CaptureStdout();
  BCone bad = nullptr;
  EXPECT_EQ(BConeSetUpperBound(nullptr, 1, 1.0), 101);
  EXPECT_EQ(BConeAllocateBounds(nullptr, 3), 101);
  EXPECT_EQ(BConeSetXArray(nullptr, nullptr, 0), 101);
  EXPECT_EQ(BConeGetNumberOfBounds(nullptr, &n), 101);
  EXPECT_EQ(BConeGetBound(bc, 0, nullptr, nullptr, nullptr), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ZOLTERROR: Invalid Bcone object\n"), std::string::npos);
  // A null solver fails without a message.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ZOLTCreateBCone(nullptr, &bad), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Room for four is filled, so that the fifth bound forces the arrays to grow while they hold data.
// Logging is raised around that one call to catch its message.
TEST_F(BConeTest, GrowthKeepsBoundsAndLogsTheOldCapacity) {
  ASSERT_EQ(BConeAllocateBounds(bc, 4), 0);
  for (int k = 0; k < 4; k++) ASSERT_EQ(BConeSetUpperBound(bc, 1 + k % kM, k), 0);
  EXPECT_EQ(bc->capacity, 4);
  ZOLTSetLogLevel(19, nullptr);
  testing::internal::CaptureStdout();
  ASSERT_EQ(BConeSetLowerBound(bc, 2, -7.0), 0);
  std::string out = testing::internal::GetCapturedStdout();
  ZOLTSetLogLevel(0, nullptr);
  EXPECT_NE(out.find("REALLOCATING SPACE FOR BOUNDS! 4 \n"), std::string::npos) << out;
  EXPECT_EQ(bc->capacity, 12);
  ASSERT_EQ(bc->count, 5);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(bc->var[k], 1 + k % kM);
    EXPECT_EQ(bc->bound[k], k);
  }
  EXPECT_EQ(bc->bound[4], 7.0);
  // Asking for less room than there is changes nothing.
  ASSERT_EQ(BConeAllocateBounds(bc, 3), 0);
  EXPECT_EQ(bc->capacity, 12);
  EXPECT_EQ(bc->count, 5);
}

// Makes the k-th allocation fail for k = 1, 2, ... until the sequence finishes with fewer than k
// allocations. The solver is created before counting starts, so failures fall in the cone's own
// creation, bounds and set-up.
TEST(BConeAllocation, FailuresAreReportedWithoutLeaks) {
  Vec yv = PointY();
  long failures = 0;
  for (long k = 1; k < 200; k++) {
    long live0 = ZOLTHostLiveBlocks();
    ZOLT zolt = nullptr;
    ASSERT_EQ(ZOLTCreate(kM, &zolt), 0);
    testing::internal::CaptureStdout();
    long count0 = ZOLTHostAllocationCount();
    ZOLTHostFailAllocation(k);
    BCone bc = nullptr;
    int info = ZOLTCreateBCone(zolt, &bc);
    for (int i = 0; i < 6 && !info; i++) info = BConeSetUpperBound(bc, 1 + i % kM, 1.0 + i);
    if (!info) info = ZOLTConeSetUp(zolt->cones[zolt->ncones - 1].cone, V(yv));
    if (!info) info = ZOLTConeSetUp2(zolt->cones[zolt->ncones - 1].cone, V(yv), zolt->M);
    // Read before the failure is switched off and the solver destroyed. made >= k means that the
    // forced failure was reached, so an error of 1 is expected exactly then.
    long made = ZOLTHostAllocationCount() - count0;
    ZOLTHostFailAllocation(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(info, made >= k ? 1 : 0) << "k=" << k;
    if (bc && made >= k) {
      int n = -1;
      ASSERT_EQ(BConeGetNumberOfBounds(bc, &n), 0);
      for (int i = 0; i < n; i++) EXPECT_EQ(bc->bound[i], 1.0 + i);  // kept intact
    }
    EXPECT_EQ(ZOLTDestroy(zolt), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0) << "leak with failure at k=" << k;
    if (made < k) break;
    failures++;
  }
  // Shows that the loop met real failure points instead of ending at once.
  EXPECT_GT(failures, 3);
}

}  // namespace
