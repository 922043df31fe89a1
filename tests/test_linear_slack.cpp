// The linear-slack kernel against the calculus of the log barrier: the
// gradient and Hessian weights are the derivatives of -mu ln s, the primal
// value is the tangent of mu / s along the slack change, and the ratio test
// gives the largest step that keeps every slack non-negative.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "linearslack.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Positivity is strict: 1e-300 still passes, while 0.0 and -0.0 fail. NaN must fail too, which a
// test written as s <= 0 would miss, because comparisons with NaN are false. An empty array has no
// slack to break the rule, so it gives 1.
TEST(LinearSlack, PositiveOnlyWhenEverySlackExceedsZero) {
  struct Case {
    std::vector<double> s;
    int positive;
  } cases[] = {
      {{1.0, 2.0, 1e-300}, 1}, {{1.0, 0.0, 2.0}, 0}, {{-1.0, 2.0}, 0},
      {{1.0, kNaN}, 0},        {{-0.0}, 0},          {{}, 1},
  };
  for (const Case &c : cases) {
    const int n = (int)c.s.size();
    EXPECT_EQ(ZOLTLinearSlackPositive(c.s.data(), n), c.positive) << "first slack of " << n;
  }
}

TEST(LinearSlack, MaxStepIsTheLargestStepKeepingEverySlackNonNegative) {
  struct Case {
    std::vector<double> s, ds;
    double limit, step;
  } cases[] = {
      {{1.0, 2.0, 3.0}, {-1.0, -4.0, 1.0}, 1e200, 0.5},  // the second slack binds
      {{1.0, 2.0}, {0.0, 3.0}, 1e200, 1e200},             // nothing decreases
      {{1.0}, {-1e-10}, 1e6, 1e6},                        // the limit is smaller
      {{4.0, 1.0}, {-2.0, -1.0}, 10.0, 1.0},
      {{}, {}, 7.0, 7.0},
  };
  for (const Case &c : cases) {
    const int n = (int)c.s.size();
    const double t = ZOLTLinearSlackMaxStep(c.s.data(), c.ds.data(), n, c.limit);
    EXPECT_DOUBLE_EQ(t, c.step) << "case with limit " << c.limit;
    // Only a step below the limit is set by a slack, so only then must one reach zero. In the
    // first case t = 0.5 moves the slacks to 0.5, 0 and 3.5.
    if (t < c.limit) {
      double smallest = std::numeric_limits<double>::infinity();
      for (int k = 0; k < n; k++) {
        const double moved = c.s[k] + t * c.ds[k];
        EXPECT_GE(moved, -1e-15) << "slack " << k << " crosses zero";
        smallest = std::fmin(smallest, moved);
      }
      EXPECT_NEAR(smallest, 0.0, 1e-15) << "no slack reaches zero at the step";
    }
  }
}

TEST(LinearSlack, LogBarrierSumsTheWeightedLogarithms) {
  const double s[] = {1.0, 2.0};
  // ln 1 is 0, so only ln 2 remains. The kernel returns +mu times the sum of logarithms; the minus
  // sign of the barrier is not included.
  EXPECT_DOUBLE_EQ(ZOLTLinearSlackLogBarrier(s, 2, 1.0), std::log(2.0));
  EXPECT_DOUBLE_EQ(ZOLTLinearSlackLogBarrier(s, 2, 2.5), 2.5 * std::log(2.0));
  EXPECT_EQ(ZOLTLinearSlackLogBarrier(s, 0, 1.0), 0.0);
}

TEST(LinearSlack, WeightsAreTheDerivativesOfTheBarrier) {
  const double mu = 0.3;
  const std::vector<double> s = {0.5, 1.0, 7.0, 1e3};
  const int n = (int)s.size();
  std::vector<double> g(n), h(n);
  ZOLTLinearSlackWeights(s.data(), n, mu, g.data(), h.data());
  for (int k = 0; k < n; k++) {
    // A difference step proportional to the slack keeps s - e positive and the relative error
    // alike from 0.5 to 1e3.
    const double e = 1e-4 * s[k];
    auto barrier = [&](double v) { return -mu * std::log(v); };
    // The gradient weight is mu / s, the negative of the barrier's derivative, hence the leading
    // minus. For s = 0.5 the weights are 0.6 and 1.2.
    const double first = -(barrier(s[k] + e) - barrier(s[k] - e)) / (2 * e);
    const double second = (barrier(s[k] + e) - 2 * barrier(s[k]) + barrier(s[k] - e)) / (e * e);
    EXPECT_NEAR(g[k], first, 1e-6 * std::fabs(first)) << "gradient of slack " << k;
    EXPECT_NEAR(h[k], second, 1e-5 * std::fabs(second)) << "Hessian of slack " << k;
    EXPECT_EQ(g[k], ZOLTSlackGradient(mu, s[k]));
    EXPECT_EQ(h[k], ZOLTSlackHessian(mu, s[k]));
  }
  // A null Hessian pointer asks for the gradient alone. The -1 fill would expose an entry left
  // unwritten, since the weights are positive.
  std::vector<double> only(n, -1.0);
  ZOLTLinearSlackWeights(s.data(), n, mu, only.data(), nullptr);
  EXPECT_EQ(only, g);
}

TEST(LinearSlack, PrimalValuesFollowTheTangentOfMuOverS) {
  const double mu = 2.0;
  ZOLTLinearSlack ls = {0, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(ZOLTLinearSlackCreate(&ls, 3), 0);
  const double ts[] = {1.0, 4.0, 0.25}, ds[] = {0.0, 1.0, -0.5};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(ls.x[k], 0.0);
    ls.ts[k] = ts[k];
    ls.ds[k] = ds[k];
  }
  // The result is x = mu / ts - mu ds / ts^2: the second slack gives 0.5 - 0.125 = 0.375, the
  // third 8 + 16 = 24.
  ZOLTLinearSlackPrimal(&ls, mu);
  for (int k = 0; k < 3; k++) {
    // d/dt mu / (s + t ds) at t = 0 is -mu ds / s^2: one step along it.
    const double e = 1e-6;
    const double slope = (mu / (ts[k] + e * ds[k]) - mu / (ts[k] - e * ds[k])) / (2 * e);
    EXPECT_NEAR(ls.x[k], mu / ts[k] + slope, 1e-6 * (1 + std::fabs(ls.x[k]))) << "slack " << k;
  }
  EXPECT_DOUBLE_EQ(ls.x[0] * ts[0], mu);  // no change along the direction: the central path
  double trace = 0.0;
  ASSERT_EQ(ZOLTLinearSlackTraceXS(&ls, &trace), 0);
  EXPECT_DOUBLE_EQ(trace, ls.x[0] * ts[0] + ls.x[1] * ts[1] + ls.x[2] * ts[2]);
  // A NaN primal value must come back as an error code, not just as a NaN trace.
  ls.x[1] = kNaN;
  EXPECT_NE(ZOLTLinearSlackTraceXS(&ls, &trace), 0);
  ZOLTLinearSlackDestroy(&ls);
}

TEST(LinearSlack, CreateReplacesTheArraysAndDestroyReleasesThem) {
  ZOLTLinearSlack ls = {0, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(ZOLTLinearSlackCreate(&ls, 5), 0);
  EXPECT_EQ(ls.n, 5);
  ls.s[4] = 3.0;
  // Create may be called again on a struct that already holds arrays. Size 0 leaves the pointers
  // null, and a negative size is refused with n still 0.
  ASSERT_EQ(ZOLTLinearSlackCreate(&ls, 2), 0);
  EXPECT_EQ(ls.n, 2);
  EXPECT_EQ(ls.s[1], 0.0);
  ASSERT_EQ(ZOLTLinearSlackCreate(&ls, 0), 0);
  EXPECT_EQ(ls.n, 0);
  EXPECT_EQ(ls.s, nullptr);
  EXPECT_NE(ZOLTLinearSlackCreate(&ls, -1), 0);
  EXPECT_EQ(ls.n, 0);
  ZOLTLinearSlackDestroy(&ls);
  EXPECT_EQ(ls.x, nullptr);
}

}  // namespace
