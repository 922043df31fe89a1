/* Conjugate gradients on the bordered Newton system: every solve mode reaches
 * the dense reference solution, and the mode's limits and success flag. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dufullschur.h"
#include "sdpvec.h"
#include "zoltcone.h"
#include "zoltimpl.h"
#include "dense_reference.h"
#include "zoltschurmat.h"

namespace {

using zolt_test::Dense;
using zolt_test::gauss_solve;
using zolt_test::random_spd;

ZOLTSchurMatOps installer_ops;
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

/* The matrix-free product of a test cone: vout += K vin over elements 1 ... m+1. */
struct KCone {
  const Dense *K;
};
int kcone_multiply_add(void *ctx, double, ZOLTVec, ZOLTVec vin, ZOLTVec vout) {
  const Dense &K = *((KCone *)ctx)->K;
  int n = (int)K.size();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) vout.val[i + 1] += K[i][j] * vin.val[j + 1];
  return 0;
}

/* The parts of a solver record that the CG solve reads, with a dense Schur
 * matrix of m variables holding the bordered matrix K (index m is r). */
struct Solver {
  ZOLT_C rec{};
  ZOLT zolt = &rec;
  int m;
  Dense K;
  KCone kcone{};
  ZOLTConeOps kcone_ops{};
  ZOLTRegisteredCone cone_entry{};

  Solver(int m_, Dense K_, double r) : m(m_), K(std::move(K_)) {
    rec.keyid = ZOLTKEY;
    rec.m = m;
    EXPECT_EQ(ZOLTVecCreateSeq(m + 2, &rec.y), 0);
    rec.y.val[0] = -1.0;
    EXPECT_EQ(ZOLTVecDuplicate(rec.y, &rec.vrow), 0);
    EXPECT_EQ(ZOLTSchurMatOpsInitialize(&rec.M), 0);
    ZOLTSchurMatOpsReset(&installer_ops);
    installer_ops.setup = install_dense;
    rec.M.ops = &installer_ops;
    rec.M.data = &rec.M;
    EXPECT_EQ(ZOLTSchurMatSetup(rec.M, rec.y), 0);
    EXPECT_EQ(ZOLTCGInitialize(zolt), 0);
    EXPECT_EQ(ZOLTCGSetup(rec.cg, rec.y), 0);
    kcone.K = &K;
    ZOLTConeOpsInitialize(&kcone_ops);
    kcone_ops.conemultiplyadd = kcone_multiply_add;
    kcone_ops.conename = "K Cone";
    cone_entry.cone.ops = &kcone_ops;
    cone_entry.cone.data = &kcone;
    rec.cones = &cone_entry;
    rec.ncones = 1;
    assemble(r);
  }
  ~Solver() {
    EXPECT_EQ(ZOLTCGDestroy(zolt), 0);
    EXPECT_EQ(ZOLTSchurMatDestroy(&rec.M), 0);
    ZOLTVecDestroy(&rec.y);
    ZOLTVecDestroy(&rec.vrow);
  }

  /* Stores K row by row through the assembly operations, then factors. */
  void assemble(double r) {
    ZOLTSchurMat M = rec.M;
    ZOLTSchurMatSetR(M, r);
    ZOLTSchurMatZeroEntries(M);
    ZOLTVecZero(M.info->rcolumn);
    ZOLTVec V, R;
    ZOLTVecDuplicate(rec.y, &V);
    ZOLTVecDuplicate(rec.y, &R);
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
    ASSERT_EQ(ZOLTSchurMatFactor(rec.M, &success), 0);
    ASSERT_EQ(success, 1);
  }
  int solve(int mode, ZOLTVec b, ZOLTVec x, double cgtol, int *success) {
    rec.solvemode = mode;
    return ZOLTCGSolve(zolt, rec.M, b, x, cgtol, success);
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

/* Modes 1 to 4 solve the bordered system [M a; a' c] x = b to the dense
 * reference (b[0] = 0: the C element is outside the system). */
TEST(ConjugateGradient, EveryModeReachesTheDenseSolution) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int m : {3, 8}) {
    Solver S(m, random_spd(m + 1, gen), -0.7);
    S.rec.rgap = 1e-6; /* mode 3 refines */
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
      ASSERT_EQ(S.solve(md.mode, b.v, x.v, 1e-10, &success), 0);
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
      S.rec.rgap = rgap;
      if (mode != 2) S.factor();
      Vec b1(m + 2), b2(m + 2), x1(m + 2), x2(m + 2), y1(m + 2), y2(m + 2);
      for (int i = 1; i <= m + 1; i++) {
        b1[i] = u(gen);
        b2[i] = u(gen);
      }
      int s1 = -1, s2 = -1, t1 = -1, t2 = -1;
      ASSERT_EQ(S.solve(mode, b1.v, x1.v, 1e-10, &s1), 0);
      ASSERT_EQ(S.solve(mode, b2.v, x2.v, 1e-10, &s2), 0);
      S.rec.solvemode = mode;
      ASSERT_EQ(ZOLTCGSolve2(S.zolt, S.rec.M, b1.v, b2.v, y1.v, y2.v, 1e-10, &t1, &t2), 0);
      for (int i = 0; i < m + 2; i++) {
        EXPECT_EQ(y1[i], x1[i]) << "element " << i;
        EXPECT_EQ(y2[i], x2[i]) << "element " << i;
      }
      EXPECT_EQ(t1, s1);
      EXPECT_EQ(t2, s2);
    }
  }
}

/* Mode 3 refines only near the optimum or for large y (in caller units);
 * otherwise the direct solution stands and success is 0. */
TEST(ConjugateGradient, ModeThreeRefinementLimit) {
  std::mt19937 gen(5);
  const int m = 4;
  Solver S(m, random_spd(m + 1, gen), -1.0);
  S.factor();
  struct Case {
    double rgap, y1, scale;
    int success;
  };
  const Case cases[] = {
      {0.5, 0.0, 1.0, 0},   /* rgap >= 0.1 */
      {0.05, 2e5, 1.0, 1},  /* ymax > 1e5 and rgap < 0.1 */
      {0.05, 2e5, 10.0, 0}, /* ymax = 2e4 after unscaling */
      {0.5, 2e5, 1.0, 0},   /* large y, rgap too large */
      {1e-6, 0.0, 1.0, 1},  /* rgap < 1e-5 */
  };
  std::vector<double> rhs(m + 1, 1.0);
  std::vector<double> ref = gauss_solve(S.K, rhs);
  for (const Case &c : cases) {
    SCOPED_TRACE("rgap " + std::to_string(c.rgap) + ", y1 " + std::to_string(c.y1));
    S.rec.rgap = c.rgap;
    S.rec.y.val[0] = -c.scale;
    S.rec.y.val[1] = c.y1;
    Vec b(m + 2), x(m + 2);
    for (int i = 1; i <= m + 1; i++) b[i] = 1.0;
    int success = -1;
    ASSERT_EQ(S.solve(3, b.v, x.v, 1e-10, &success), 0);
    EXPECT_EQ(success, c.success);
    for (int i = 0; i <= m; i++) EXPECT_NEAR(x[i + 1], ref[i], 1e-10);
  }
}

/* The stored-matrix mode stops after min(floor(sqrt(n)) + 10, 20, n) steps; a
 * loop that runs out reports one more and is unsuccessful. */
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
    std::string out = capture([&] { ASSERT_EQ(S.solve(2, b.v, x.v, 1e-30, &success), 0); });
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
  ASSERT_EQ(S.solve(2, b.v, x.v, 1e-10, &success), 0);
  EXPECT_EQ(success, 1);
  for (int i = 0; i < m + 2; i++) EXPECT_EQ(x[i], 0.0);
}

/* A failed solve is reported, ends its timing event, and leaves the solver usable. */
TEST(ConjugateGradient, FailuresAreReported) {
  std::mt19937 gen(13);
  const int m = 3;
  Solver S(m, random_spd(m + 1, gen), -1.0);
  ZOLTEventLogInit(&S.rec.events);
  ZOLTEventRegister(&S.rec.events, "CG Solve", &S.rec.cgevent);
  S.factor();
  Vec b(m + 2), x(m + 2), shortx(m + 1);
  b[1] = 1.0;
  int success = -1;
  std::string out = capture([&] { EXPECT_EQ(S.solve(7, b.v, x.v, 1e-10, &success), 1); });
  EXPECT_NE(out.find("Unknown Newton solve mode 7"), std::string::npos) << out;
  out = capture([&] { EXPECT_EQ(S.solve(3, b.v, shortx.v, 1e-10, &success), 1); });
  EXPECT_NE(out.find("length"), std::string::npos) << out;
  out = capture([&] { EXPECT_EQ(S.solve(4, b.v, x.v, 1e-10, &success), 0); });
  EXPECT_EQ(out.find("Timing error"), std::string::npos) << out;
  EXPECT_EQ(success, 1);
  ZOLT_C bad{};
  out = capture([&] { EXPECT_EQ(ZOLTCGSolve(&bad, S.rec.M, b.v, x.v, 1e-10, &success), 101); });
  EXPECT_NE(out.find("Invalid ZOLT object"), std::string::npos);
}

TEST(ConjugateGradient, LifecycleReleasesEverything) {
  long before = ZOLTHostLiveBlocks();
  ZOLT_C rec{};
  rec.keyid = ZOLTKEY;
  ZOLTVec y;
  ASSERT_EQ(ZOLTVecCreateSeq(6, &y), 0);
  ASSERT_EQ(ZOLTCGInitialize(&rec), 0);
  ASSERT_EQ(ZOLTCGSetup(rec.cg, y), 0);
  ASSERT_EQ(ZOLTCGSetup(rec.cg, y), 0); /* a second set-up makes nothing new */
  ASSERT_EQ(ZOLTCGDestroy(&rec), 0);
  EXPECT_EQ(rec.cg, nullptr);
  EXPECT_EQ(ZOLTCGDestroy(&rec), 0);
  EXPECT_EQ(ZOLTCGDestroy(nullptr), 0);
  /* A set-up that fails half-way leaves nothing behind either. */
  ASSERT_EQ(ZOLTCGInitialize(&rec), 0);
  ZOLTHostFailAllocation(3);
  std::string out = capture([&] { EXPECT_EQ(ZOLTCGSetup(rec.cg, y), 1); });
  ZOLTHostFailAllocation(0);
  ASSERT_EQ(ZOLTCGDestroy(&rec), 0);
  ZOLTVecDestroy(&y);
  EXPECT_EQ(ZOLTHostLiveBlocks(), before);
}
