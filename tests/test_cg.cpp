/* Conjugate gradients on the bordered Newton system: every operator reaches
 * the dense reference solution with the settings the solver gives it, and
 * the solver's policy picks the settings of each solve mode. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dualalg.h"
#include "dufullschur.h"
#include "sdpvec.h"
#include "zoltcg.h"
#include "dense_reference.h"
#include "zoltschurmat.h"

namespace {

using zolt_test::Dense;
using zolt_test::gauss_solve;
using zolt_test::random_spd;

int install_dense(void *ctx, int m) {
  ZOLTSchurMat *M = (ZOLTSchurMat *)ctx;
  ZOLTSchurMatOps *ops;
  void *data;
  int info = ZOLTGetLAPACKSUSchurOps(m, &ops, &data);
  if (info) return info;
  M->ops = ops;
  M->data = data;
  return 0;
}

/* The matrix-free product: y += K x over elements 1 ... m+1. */
int k_multiply(void *ctx, ZOLTVec x, ZOLTVec y) {
  const Dense &K = *(const Dense *)ctx;
  int n = (int)K.size();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) y.val[i + 1] += K[i][j] * x.val[j + 1];
  return 0;
}

/* A dense Schur matrix of m variables holding the bordered matrix K (index
 * m is r) and the CG work space for its vectors. */
struct Solver {
  int m;
  Dense K;
  ZOLTSchurMat M{};
  ZOLTCGSolver *cg = nullptr;
  ZOLTVec y{0, nullptr};
  ZOLTSchurMatOps installer_ops{};

  Solver(int m_, Dense K_, double r) : m(m_), K(std::move(K_)) {
    EXPECT_EQ(ZOLTVecCreateSeq(m + 2, &y), 0);
    y.val[0] = -1.0;
    EXPECT_EQ(ZOLTSchurMatOpsInitialize(&M), 0);
    ZOLTSchurMatOpsReset(&installer_ops);
    installer_ops.setup = install_dense;
    M.ops = &installer_ops;
    M.data = &M;
    EXPECT_EQ(ZOLTSchurMatSetup(M, y), 0);
    EXPECT_EQ(ZOLTCGCreate(&cg), 0);
    EXPECT_EQ(ZOLTCGSetup(cg, y), 0);
    assemble(r);
  }
  ~Solver() {
    EXPECT_EQ(ZOLTCGDestroy(&cg), 0);
    EXPECT_EQ(ZOLTSchurMatDestroy(&M), 0);
    ZOLTVecDestroy(&y);
  }

  /* Stores K row by row through the assembly operations. */
  void assemble(double r) {
    ZOLTSchurMatSetR(M, r);
    ZOLTSchurMatZeroEntries(M);
    ZOLTVecZero(M.info->rcolumn);
    ZOLTVec V, R;
    ZOLTVecDuplicate(y, &V);
    ZOLTVecDuplicate(y, &R);
    for (int row = 1; row <= m + 1; row++) {
      int count = 0;
      ZOLTSchurMatRowColumnScaling(M, row, V, &count);
      if (!count) continue;
      ZOLTVecZero(R);
      for (int j = 1; j <= m + 1; j++)
        if (V.val[j] != 0.0) R.val[j] = K[row - 1][j - 1];
      EXPECT_EQ(ZOLTSchurMatAddRow(M, row, 1.0, R), 0);
    }
    ZOLTSchurMatAssemble(M);
    ZOLTVecDestroy(&V);
    ZOLTVecDestroy(&R);
  }
  void factor() {
    int success = 0;
    ASSERT_EQ(ZOLTSchurMatFactor(M, &success), 0);
    ASSERT_EQ(success, 1);
  }
  /* The settings of solve mode `mode` as the solver picks them. */
  ZOLTCGSettings settings(int mode, double cgtol, double rgap = 0.5, double ymax = 0.0) {
    ZOLTCGSettings set{};
    EXPECT_EQ(ZOLTNewtonCGSettings(nullptr, mode, m + 2, cgtol, rgap, ymax, &set), 0);
    if (set.op == ZOLT_CG_MATRIX_FREE) {
      set.multiply = k_multiply;
      set.ctx = &K;
    }
    return set;
  }
  int solve(const ZOLTCGSettings &set, ZOLTVec b, ZOLTVec x, int *success) {
    return ZOLTCGSolve(cg, M, &set, b, x, success);
  }
};

std::string capture(const std::function<void()> &f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

struct Vec {
  ZOLTVec v{0, nullptr};
  explicit Vec(int n) { EXPECT_EQ(ZOLTVecCreateSeq(n, &v), 0); }
  ~Vec() { ZOLTVecDestroy(&v); }
  double &operator[](int i) { return v.val[i]; }
};

}  // namespace

/* The settings of solve modes 1 to 4 solve the bordered system
 * [M a; a' c] x = b to the dense reference (b[0] = 0: the C element is
 * outside the system). */
TEST(ConjugateGradient, EveryModeReachesTheDenseSolution) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int m : {3, 8}) {
    Solver S(m, random_spd(m + 1, gen), -0.7);
    std::vector<double> rhs(m + 1);
    for (double &e : rhs) e = u(gen);
    std::vector<double> ref = gauss_solve(S.K, rhs);
    struct Mode {
      int mode;
      double tol;
    };
    /* The stored-matrix and matrix-free modes run before the factorisation
     * overwrites the stored matrix; mode 1 does at most 5 steps, exact only
     * for m + 1 <= 5. */
    std::vector<Mode> modes = {{2, 1e-7}, {3, 1e-10}, {4, 1e-10}};
    if (m + 1 <= 5) modes.insert(modes.begin(), {1, 1e-7});
    for (const Mode &md : modes) {
      SCOPED_TRACE("m = " + std::to_string(m) + ", mode " + std::to_string(md.mode));
      if (md.mode == 3) S.factor();
      Vec b(m + 2), x(m + 2);
      for (int i = 0; i <= m; i++) b[i + 1] = rhs[i];
      ZOLTVecSet(5.0, x.v); /* the solve starts from nothing */
      int success = -1;
      ASSERT_EQ(S.solve(S.settings(md.mode, 1e-10, 1e-6 /* mode 3 refines */), b.v, x.v, &success), 0);
      EXPECT_EQ(success, 1);
      EXPECT_EQ(x[0], 0.0);
      for (int i = 0; i <= m; i++) EXPECT_NEAR(x[i + 1], ref[i], md.tol * (1 + std::fabs(ref[i]))) << "element " << i + 1;
    }
  }
}

/* Both right-hand sides in one call give exactly the two single calls, the
 * success flags included, in every mode (in the direct modes the border's
 * corner adjusted for the first is seen by the second, as in sequence). */
TEST(ConjugateGradient, TwoRightHandSidesAsTwoSolves) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int m = 7;
  for (int mode : {2, 3, 4}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    for (double rgap : {1e-6, 0.5}) {
      Solver S(m, random_spd(m + 1, gen), -0.7);
      ZOLTCGSettings set = S.settings(mode, 1e-10, rgap);
      if (mode != 2) S.factor();
      Vec b1(m + 2), b2(m + 2), x1(m + 2), x2(m + 2), y1(m + 2), y2(m + 2);
      for (int i = 1; i <= m + 1; i++) {
        b1[i] = u(gen);
        b2[i] = u(gen);
      }
      int s1 = -1, s2 = -1, t1 = -1, t2 = -1;
      ASSERT_EQ(S.solve(set, b1.v, x1.v, &s1), 0);
      ASSERT_EQ(S.solve(set, b2.v, x2.v, &s2), 0);
      ASSERT_EQ(ZOLTCGSolve2(S.cg, S.M, &set, b1.v, b2.v, y1.v, y2.v, &t1, &t2), 0);
      for (int i = 0; i < m + 2; i++) {
        EXPECT_EQ(y1[i], x1[i]) << "element " << i;
        EXPECT_EQ(y2[i], x2[i]) << "element " << i;
      }
      EXPECT_EQ(t1, s1);
      EXPECT_EQ(t2, s2);
    }
  }
}

/* The solver's policy: the operator, tolerance and limit of each solve mode
 * (mode 3 refines only near the optimum or for large y). */
TEST(ConjugateGradient, SettingsOfEachSolveMode) {
  struct Case {
    int mode, n;
    double rgap, ymax;
    ZOLTCGOperator op;
    double tol;
    int maxits;
  };
  const double t = 1e-7;
  const Case cases[] = {
      {1, 50, 0.5, 0.0, ZOLT_CG_MATRIX_FREE, 1000 * t, 5},
      {2, 9, 0.5, 0.0, ZOLT_CG_STORED, 100 * t, 13},   /* floor(sqrt(9)) + 10 */
      {2, 102, 0.5, 0.0, ZOLT_CG_STORED, 100 * t, 20}, /* at most 20 */
      {3, 50, 0.5, 0.0, ZOLT_CG_FACTORED, t, 0},       /* rgap >= 0.1 */
      {3, 50, 0.05, 2e5, ZOLT_CG_FACTORED, t, 3},      /* ymax > 1e5 and rgap < 0.1 */
      {3, 50, 0.05, 2e4, ZOLT_CG_FACTORED, t, 0},      /* y not large enough */
      {3, 50, 0.5, 2e5, ZOLT_CG_FACTORED, t, 0},       /* large y, rgap too large */
      {3, 50, 1e-6, 0.0, ZOLT_CG_FACTORED, t, 3},      /* rgap < 1e-5 */
      {4, 50, 0.5, 0.0, ZOLT_CG_FACTORED, t, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", rgap " + std::to_string(c.rgap) + ", ymax " +
                 std::to_string(c.ymax));
    ZOLTCGSettings set{};
    ASSERT_EQ(ZOLTNewtonCGSettings(nullptr, c.mode, c.n, t, c.rgap, c.ymax, &set), 0);
    EXPECT_EQ(set.op, c.op);
    EXPECT_EQ(set.tol, c.tol);
    EXPECT_EQ(set.maxits, c.maxits);
  }
  ZOLTCGSettings set{};
  std::string out = capture([&] { EXPECT_EQ(ZOLTNewtonCGSettings(nullptr, 7, 9, t, 0.5, 0.0, &set), 1); });
  EXPECT_NE(out.find("Unknown Newton solve mode 7"), std::string::npos) << out;
}

/* Without refinement the direct solution stands and success is 0; with
 * three steps it is refined and successful. */
TEST(ConjugateGradient, FactoredRefinementLimit) {
  std::mt19937 gen(5);
  const int m = 4;
  Solver S(m, random_spd(m + 1, gen), -1.0);
  S.factor();
  std::vector<double> rhs(m + 1, 1.0);
  std::vector<double> ref = gauss_solve(S.K, rhs);
  for (int maxits : {0, 3}) {
    SCOPED_TRACE("maxits " + std::to_string(maxits));
    ZOLTCGSettings set{ZOLT_CG_FACTORED, 1e-10, maxits, nullptr, nullptr};
    Vec b(m + 2), x(m + 2);
    for (int i = 1; i <= m + 1; i++) b[i] = 1.0;
    int success = -1;
    ASSERT_EQ(S.solve(set, b.v, x.v, &success), 0);
    EXPECT_EQ(success, maxits > 0 ? 1 : 0);
    for (int i = 0; i <= m; i++) EXPECT_NEAR(x[i + 1], ref[i], 1e-10);
  }
}

/* The stored-matrix mode stops after min(floor(sqrt(n)) + 10, 20, n) steps
 * (the length caps the limit); a loop that runs out reports one more and is
 * unsuccessful. */
TEST(ConjugateGradient, ModeTwoIterationLimit) {
  ZOLTSetLogLevel(2, nullptr);
  for (int n : {9, 400}) {
    int m = n - 2;
    Dense K(m + 1, std::vector<double>(m + 1, 0.0));
    for (int i = 0; i < m; i++) K[i][i] = 1.0 + i; /* distinct eigenvalues: no early convergence */
    K[m][m] = 1.0;
    Solver S(m, K, 0.0);
    Vec b(n), x(n);
    for (int i = 1; i <= m; i++) b[i] = 1.0;
    int success = -1;
    std::string out = capture([&] { ASSERT_EQ(S.solve(S.settings(2, 1e-30), b.v, x.v, &success), 0); });
    int limit = n == 9 ? 9 : 20;
    EXPECT_NE(out.find("Iterates: " + std::to_string(limit + 1) + "\n"), std::string::npos) << out;
    EXPECT_EQ(success, 0);
  }
  ZOLTSetLogLevel(0, nullptr);
}

TEST(ConjugateGradient, ZeroRightHandSide) {
  std::mt19937 gen(9);
  const int m = 3;
  Solver S(m, random_spd(m + 1, gen), -1.0);
  Vec b(m + 2), x(m + 2);
  int success = -1;
  ASSERT_EQ(S.solve(S.settings(2, 1e-10), b.v, x.v, &success), 0);
  EXPECT_EQ(success, 1);
  for (int i = 0; i < m + 2; i++) EXPECT_EQ(x[i], 0.0);
}

/* A failed solve is reported and leaves the solver usable. */
TEST(ConjugateGradient, FailuresAreReported) {
  std::mt19937 gen(13);
  const int m = 3;
  Solver S(m, random_spd(m + 1, gen), -1.0);
  S.factor();
  Vec b(m + 2), x(m + 2), shortx(m + 1);
  b[1] = 1.0;
  int success = -1;
  ZOLTCGSettings unknown{(ZOLTCGOperator)0, 1e-10, 3, nullptr, nullptr};
  std::string out = capture([&] { EXPECT_EQ(S.solve(unknown, b.v, x.v, &success), 1); });
  EXPECT_NE(out.find("Unknown conjugate gradient matrix type 0"), std::string::npos) << out;
  ZOLTCGSettings noproduct{ZOLT_CG_MATRIX_FREE, 1e-10, 3, nullptr, nullptr};
  out = capture([&] { EXPECT_EQ(S.solve(noproduct, b.v, x.v, &success), 1); });
  EXPECT_NE(out.find("without a product"), std::string::npos) << out;
  out = capture([&] { EXPECT_EQ(S.solve(S.settings(3, 1e-10), b.v, shortx.v, &success), 1); });
  EXPECT_NE(out.find("length"), std::string::npos) << out;
  out = capture([&] { EXPECT_EQ(ZOLTCGSolve(S.cg, S.M, nullptr, b.v, x.v, &success), 1); });
  EXPECT_NE(out.find("without settings"), std::string::npos) << out;
  out = capture([&] { EXPECT_EQ(ZOLTCGSolve(nullptr, S.M, &noproduct, b.v, x.v, &success), 1); });
  EXPECT_NE(out.find("has not been set up"), std::string::npos) << out;
  ASSERT_EQ(S.solve(S.settings(4, 1e-10), b.v, x.v, &success), 0);
  EXPECT_EQ(success, 1);
}

TEST(ConjugateGradient, LifecycleReleasesEverything) {
  long before = ZOLTHostLiveBlocks();
  ZOLTCGSolver *cg = nullptr;
  ZOLTVec y;
  ASSERT_EQ(ZOLTVecCreateSeq(6, &y), 0);
  ASSERT_EQ(ZOLTCGCreate(&cg), 0);
  ASSERT_EQ(ZOLTCGSetup(cg, y), 0);
  ASSERT_EQ(ZOLTCGSetup(cg, y), 0); /* a second set-up makes nothing new */
  ASSERT_EQ(ZOLTCGDestroy(&cg), 0);
  EXPECT_EQ(cg, nullptr);
  EXPECT_EQ(ZOLTCGDestroy(&cg), 0);
  EXPECT_EQ(ZOLTCGDestroy(nullptr), 0);
  /* A set-up that fails half-way leaves nothing behind either. */
  ASSERT_EQ(ZOLTCGCreate(&cg), 0);
  ZOLTHostFailAllocation(3);
  std::string out = capture([&] { EXPECT_EQ(ZOLTCGSetup(cg, y), 1); });
  ZOLTHostFailAllocation(0);
  ASSERT_EQ(ZOLTCGDestroy(&cg), 0);
  ZOLTVecDestroy(&y);
  EXPECT_EQ(ZOLTHostLiveBlocks(), before);
}
