// Lanczos step length: the largest t with S + t DS positive definite,
// checked against a dense generalised eigenvalue computation
// (t = 1 / -lambda_min(L^{-1} DS L^{-T}), S = L L^T) done in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "diag.h"
#include "dlpack.h"
#include "dufull.h"
#include "sdpcone.h"
#include "spds.h"
#include "zoltblas.h"
#include "zolthost.h"
#include "zoltstep.h"

namespace {

using Matrix = std::vector<double>;  // n x n, column-major, symmetric

enum class SKind { Packed, Full, Diagonal };
enum class DSKind { Dense, Diagonal, Sparse };

const char *Name(SKind k) { return k == SKind::Packed ? "packed S" : k == SKind::Full ? "full S" : "diagonal S"; }

Matrix RandomSymmetric(int n, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix a(n * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++) a[i + j * n] = a[j + i * n] = u(rng);
  return a;
}

// G G^T + shift I: positive definite with a moderate condition number.
Matrix RandomPositiveDefinite(int n, std::mt19937 &rng, double shift) {
  Matrix g = RandomSymmetric(n, rng), s(n * n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double t = 0;
      for (int k = 0; k < n; k++) t += g[i + k * n] * g[j + k * n];
      s[i + j * n] = t + (i == j ? shift : 0.0);
    }
  return s;
}

Matrix Diagonal(const std::vector<double> &d) {
  int n = (int)d.size();
  Matrix a(n * n, 0.0);
  for (int i = 0; i < n; i++) a[i + i * n] = d[i];
  return a;
}

// Exact largest step: lambda_min of L^{-1} DS L^{-T} by dpotrf, dtrsm, dsyev.
double ExactStep(const Matrix &S, const Matrix &DS, int n) {
  Matrix L = S, B = DS;
  ffinteger nn = n, info = 0;
  dpotrf_("L", &nn, L.data(), &nn, &info);
  EXPECT_EQ(info, 0) << "reference S is not positive definite";
  double one = 1.0;
  dtrsm_("L", "L", "N", "N", &nn, &nn, &one, L.data(), &nn, B.data(), &nn);
  dtrsm_("R", "L", "T", "N", &nn, &nn, &one, L.data(), &nn, B.data(), &nn);
  std::vector<double> w(n);
  ffinteger lwork = 10 * n + 10;
  std::vector<double> work(lwork);
  dsyev_("N", "L", &nn, B.data(), &nn, w.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return w[0] < 0 ? -1.0 / w[0] : std::numeric_limits<double>::infinity();
}

// One block's S, S2, DS, X, work vectors and Lanczos object, built from the
// library's kinds and released on exit.
struct LanczosBlock {
  int n;
  ZOLTVMat X;
  ZOLTDualMat S, S2;
  ZOLTDSMat DS;
  SDPConeVec w{0, nullptr}, v{0, nullptr};
  ZOLTLanczosStepLength lz;

  LanczosBlock(int order, SKind sk, DSKind dk, const std::vector<int> &ds_pattern = {}, int iterations = 0)
      : n(order) {
    ZOLTVMatInitialize(&X);
    ZOLTDualMatInitialize(&S);
    ZOLTDualMatInitialize(&S2);
    ZOLTDSMatInitialize(&DS);
    ZOLTLanczosInitialize(&lz);
    EXPECT_EQ(ZOLTMakeVMat('P', n, &X), 0);
    ZOLTDualMatOps *o1 = nullptr, *o2 = nullptr;
    void *d1 = nullptr, *d2 = nullptr;
    if (sk == SKind::Packed) EXPECT_EQ(ZOLTLAPACKDualMatCreate2(n, &o1, &d1, &o2, &d2), 0);
    if (sk == SKind::Full) EXPECT_EQ(ZOLTLAPACKSUDualMatCreate2P(n, &o1, &d1, &o2, &d2), 0);
    if (sk == SKind::Diagonal) EXPECT_EQ(ZOLTDiagDualMatCreateP(n, &o1, &d1, &o2, &d2), 0);
    EXPECT_EQ(ZOLTDualMatSetData(&S, o1, d1), 0);
    EXPECT_EQ(ZOLTDualMatSetData(&S2, o2, d2), 0);
    ZOLTDSMatOps *dso = nullptr;
    void *dsd = nullptr;
    if (dk == DSKind::Dense) {
      // The dense DS of the system lives in X's array, as the storage choice builds it.
      double *x;
      int nn;
      ZOLTVMatGetArray(X, &x, &nn);
      EXPECT_EQ(ZOLTCreateDSMatWithArray(n, x, nn, &dso, &dsd), 0);
      ZOLTVMatRestoreArray(X, &x, &nn);
    } else if (dk == DSKind::Diagonal) {
      EXPECT_EQ(ZOLTDiagDSMatP(n, &dso, &dsd), 0);
    } else {
      // ds_pattern: for each row i the columns j <= i, as (i, j) pairs.
      std::vector<int> counts(n, 0), cols;
      for (size_t k = 0; k + 1 < ds_pattern.size(); k += 2) {
        counts[ds_pattern[k]]++;
        cols.push_back(ds_pattern[k + 1]);
      }
      EXPECT_EQ(ZOLTCreateSparseDSMat(n, counts.data(), cols.data(), (int)cols.size(), &dso, &dsd), 0);
    }
    EXPECT_EQ(ZOLTDSMatSetData(&DS, dso, dsd), 0);
    EXPECT_EQ(SDPConeVecCreate(n, &w), 0);
    EXPECT_EQ(SDPConeVecCreate(n, &v), 0);
    ZOLTLanczosSetMaxIterations(&lz, 20);
    if (iterations > 0) ZOLTLanczosSetMaxIterations(&lz, iterations);
    EXPECT_EQ(ZOLTFastLanczosSetup(&lz, w), 0);
  }
  ~LanczosBlock() {
    ZOLTLanczosDestroy(&lz);
    SDPConeVecDestroy(&w);
    SDPConeVecDestroy(&v);
    ZOLTDualMatDestroy(&S2);
    ZOLTDualMatDestroy(&S);
    ZOLTDSMatDestroy(&DS);
    ZOLTVMatDestroy(&X);
  }

  void LoadX(const Matrix &a) {
    double *x;
    int nn;
    ZOLTVMatGetArray(X, &x, &nn);
    for (int j = 0; j < n; j++)
      for (int i = 0; i <= j; i++) x[j * (j + 1) / 2 + i] = a[i + j * n];
    ZOLTVMatRestoreArray(X, &x, &nn);
  }
  // S := a, factored; S2 is left alone.
  void SetS(const Matrix &a) {
    LoadX(a);
    ASSERT_EQ(ZOLTDualMatSetArray(S, X), 0);
    int psd = 0;
    ASSERT_EQ(ZOLTDualMatCholeskyFactor(S, &psd), 0);
    ASSERT_EQ(psd, 1);
  }
  void SetDS(const Matrix &a) {
    LoadX(a);
    ASSERT_EQ(ZOLTDSMatSetArray(DS, X), 0);
  }
  int Step(double *t) { return ZOLTLanczosStepSize(&lz, w, v, S, DS, t); }
};

struct StepCase {
  int n;
  SKind s;
  unsigned seed;
};

// Blocks of order <= 20 run n Lanczos steps, which recover lambda_min of the
// operator up to rounding; the step is 1 / (delta - lambda1) with delta <= 1e-8.
TEST(LanczosStep, MatchesDenseGeneralisedEigenvalue) {
  const StepCase cases[] = {{2, SKind::Packed, 1}, {5, SKind::Packed, 2},  {12, SKind::Packed, 3},
                            {20, SKind::Packed, 4}, {8, SKind::Full, 5},   {20, SKind::Full, 6},
                            {3, SKind::Packed, 7},  {17, SKind::Full, 8}};
  for (const StepCase &c : cases) {
    std::mt19937 rng(c.seed);
    Matrix S = RandomPositiveDefinite(c.n, rng, 0.5), DS = RandomSymmetric(c.n, rng);
    double exact = ExactStep(S, DS, c.n);
    LanczosBlock b(c.n, c.s, DSKind::Dense);
    b.SetS(S);
    b.SetDS(DS);
    double t = 0;
    ASSERT_EQ(b.Step(&t), 0);
    EXPECT_NEAR(t, exact, 1e-6 * exact) << Name(c.s) << ", n = " << c.n;
  }
}

// With fewer iterations than the order, the largest Ritz value of the
// operator is at most its largest eigenvalue: the estimate never falls below
// the exact step (beyond delta and rounding), and for these spectra it is close.
TEST(LanczosStep, FewerIterationsThanOrderEstimateFromAbove) {
  struct Case {
    int n, iterations;
    SKind s;
  } cases[] = {{40, 20, SKind::Full}, {60, 50, SKind::Full}, {30, 20, SKind::Full}};
  for (const Case &c : cases) {
    std::mt19937 rng(100 + c.n);
    Matrix S = RandomPositiveDefinite(c.n, rng, 1.0), DS = RandomSymmetric(c.n, rng);
    double exact = ExactStep(S, DS, c.n);
    LanczosBlock b(c.n, c.s, DSKind::Dense, {}, c.iterations);
    EXPECT_EQ(b.lz.iterations, c.iterations);
    b.SetS(S);
    b.SetDS(DS);
    double t = 0;
    ASSERT_EQ(b.Step(&t), 0);
    // delta <= 1e-8 is the only deliberate shortening: t >= 1 / (1e-8 + 1 / exact).
    EXPECT_GE(t, (1 - 1e-10) / (1e-8 + 1 / exact)) << "n = " << c.n;
    EXPECT_LE(t, exact * 1.05) << "n = " << c.n;
  }
}

// 50 iterations take the partial tridiagonal path (the two largest
// eigenvalues only); on a block of order 50 it must still be exact.
TEST(LanczosStep, PartialTridiagonalPathIsExactAtFullOrder) {
  const int n = 50;
  std::mt19937 rng(77);
  Matrix S = RandomPositiveDefinite(n, rng, 2.0), DS = RandomSymmetric(n, rng);
  double exact = ExactStep(S, DS, n);
  LanczosBlock b(n, SKind::Full, DSKind::Dense, {}, 50);
  ASSERT_EQ(b.lz.iterations, 50);
  b.SetS(S);
  b.SetDS(DS);
  double t = 0;
  ASSERT_EQ(b.Step(&t), 0);
  EXPECT_NEAR(t, exact, 1e-5 * exact);
}

TEST(LanczosStep, ZeroStepMatrixGivesOneOverDelta) {
  for (SKind s : {SKind::Packed, SKind::Full}) {
    std::mt19937 rng(11);
    const int n = 6;
    LanczosBlock b(n, s, DSKind::Dense);
    b.SetS(RandomPositiveDefinite(n, rng, 0.5));
    b.SetDS(Matrix(n * n, 0.0));
    double t = 0;
    ASSERT_EQ(b.Step(&t), 0);
    EXPECT_DOUBLE_EQ(t, 1e8) << Name(s);
  }
}

TEST(LanczosStep, PositiveDefiniteStepMatrixIsUnbounded) {
  struct Case {
    int n;
    SKind s;
    double scale;
  } cases[] = {{7, SKind::Packed, 0.01}, {7, SKind::Packed, 1.0}, {7, SKind::Packed, 50.0}, {25, SKind::Full, 1.0},
               {1, SKind::Packed, 3.0}};
  for (const Case &c : cases) {
    std::mt19937 rng(21 + c.n);
    Matrix S = RandomPositiveDefinite(c.n, rng, 0.5), DS = RandomPositiveDefinite(c.n, rng, 0.1);
    for (double &x : DS) x *= c.scale;
    LanczosBlock b(c.n, c.s, DSKind::Dense);
    b.SetS(S);
    b.SetDS(DS);
    double t = 0;
    ASSERT_EQ(b.Step(&t), 0);
    EXPECT_EQ(t, 1e30) << Name(c.s) << ", n = " << c.n << ", scale " << c.scale;
  }
}

TEST(LanczosStep, MinusSIsStepOne) {
  for (SKind s : {SKind::Packed, SKind::Full, SKind::Diagonal}) {
    const int n = 9;
    std::mt19937 rng(31);
    Matrix S = s == SKind::Diagonal ? Diagonal({1, 2, 3, 4, 5, 6, 7, 8, 9}) : RandomPositiveDefinite(n, rng, 0.5);
    Matrix DS = S;
    for (double &x : DS) x = -x;
    LanczosBlock b(n, s, s == SKind::Diagonal ? DSKind::Diagonal : DSKind::Dense);
    b.SetS(S);
    b.SetDS(DS);
    double t = 0;
    ASSERT_EQ(b.Step(&t), 0);
    EXPECT_NEAR(t, 1.0 / (1.0 + 1e-8), 1e-13) << Name(s);
    EXPECT_LT(t, 1.0) << Name(s);
  }
}

TEST(LanczosStep, OrderOneBlock) {
  LanczosBlock b(1, SKind::Packed, DSKind::Dense);
  EXPECT_EQ(b.lz.iterations, 1);
  b.SetS(Matrix{4.0});
  b.SetDS(Matrix{-2.0});
  double t = 0;
  ASSERT_EQ(b.Step(&t), 0);
  EXPECT_NEAR(t, 2.0, 1e-14);  // 4 - 2t = 0
}

// The diagonal kinds and the sparse DS go through the same operator.
TEST(LanczosStep, DiagonalAndSparseKinds) {
  {
    std::vector<double> s = {2, 5, 1, 4, 3}, ds = {1, -2, 0.5, -1, -6};
    LanczosBlock b(5, SKind::Diagonal, DSKind::Diagonal);
    b.SetS(Diagonal(s));
    b.SetDS(Diagonal(ds));
    double t = 0;
    ASSERT_EQ(b.Step(&t), 0);
    EXPECT_NEAR(t, 0.5, 1e-7);  // row 4: 3 - 6t = 0
  }
  {
    const int n = 8;
    std::mt19937 rng(41);
    Matrix S = RandomPositiveDefinite(n, rng, 0.5), DS(n * n, 0.0);
    // Tridiagonal DS, stored by the sparse kind over its lower-triangle pattern.
    std::vector<int> pattern;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < n; i++) {
      if (i > 0) {
        pattern.insert(pattern.end(), {i, i - 1});
        DS[i + (i - 1) * n] = DS[(i - 1) + i * n] = u(rng);
      }
      pattern.insert(pattern.end(), {i, i});
      DS[i + i * n] = u(rng);
    }
    LanczosBlock b(n, SKind::Packed, DSKind::Sparse, pattern);
    b.SetS(S);
    b.SetDS(DS);
    double t = 0;
    ASSERT_EQ(b.Step(&t), 0);
    double exact = ExactStep(S, DS, n);
    EXPECT_NEAR(t, exact, 1e-6 * exact);
  }
}

TEST(LanczosStep, IterationLimitFollowsRequestAndOrder) {
  struct Case {
    int n, requested, expected;
  } cases[] = {{5, 20, 5}, {300, 20, 20}, {301, 40, 40}, {0, 20, 0}, {1001, 50, 50}};
  for (const Case &c : cases) {
    ZOLTLanczosStepLength lz;
    ZOLTLanczosInitialize(&lz);
    EXPECT_EQ(lz.requested, 20);
    ZOLTLanczosSetMaxIterations(&lz, c.requested);
    ZOLTLanczosSetMaxIterations(&lz, 0);  // ignored
    ZOLTLanczosSetMaxIterations(&lz, -3); // ignored
    SDPConeVec tmpl;
    ASSERT_EQ(SDPConeVecCreate(c.n, &tmpl), 0);
    ASSERT_EQ(ZOLTFastLanczosSetup(&lz, tmpl), 0);
    EXPECT_EQ(lz.iterations, c.expected) << "n = " << c.n;
    EXPECT_EQ(lz.n, c.n);
    EXPECT_EQ(lz.kind, 1);
    EXPECT_EQ(lz.lvec[0].dim, c.n);
    EXPECT_EQ(lz.lvec[1].dim, c.n);
    ZOLTLanczosDestroy(&lz);
    EXPECT_EQ(lz.kind, 0);
    EXPECT_EQ(lz.requested, 20);
    EXPECT_EQ(lz.lvec, nullptr);
    SDPConeVecDestroy(&tmpl);
  }
}

TEST(LanczosStep, NotSetUpOrDestroyedFails) {
  LanczosBlock b(4, SKind::Packed, DSKind::Dense);
  std::mt19937 rng(51);
  b.SetS(RandomPositiveDefinite(4, rng, 0.5));
  b.SetDS(RandomSymmetric(4, rng));
  ZOLTLanczosDestroy(&b.lz);
  double t = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(b.Step(&t), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Lanczos Step Length Has not been SetUp. Type: 0\n"), std::string::npos) << out;
}

TEST(LanczosStep, BadInputsFailCleanly) {
  const int n = 5;
  std::mt19937 rng(61);
  Matrix S = RandomPositiveDefinite(n, rng, 0.5), DS = RandomSymmetric(n, rng);
  {  // A non-number in DS stops the iteration with code 1.
    LanczosBlock b(n, SKind::Packed, DSKind::Dense);
    b.SetS(S);
    Matrix bad = DS;
    bad[1 + 2 * n] = bad[2 + 1 * n] = std::nan("");
    b.SetDS(bad);
    double t = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(b.Step(&t), 1);
    testing::internal::GetCapturedStdout();
  }
  {  // Work vectors of the wrong length.
    LanczosBlock b(n, SKind::Packed, DSKind::Dense);
    b.SetS(S);
    b.SetDS(DS);
    SDPConeVec shortv;
    SDPConeVecCreate(n - 1, &shortv);
    double t = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZOLTLanczosStepSize(&b.lz, shortv, b.v, b.S, b.DS, &t), 1);
    testing::internal::GetCapturedStdout();
    SDPConeVecDestroy(&shortv);
  }
  {  // A not-set DS: the missing slot is reported.
    LanczosBlock b(n, SKind::Packed, DSKind::Dense);
    b.SetS(S);
    ZOLTDSMat empty;
    ZOLTDSMatInitialize(&empty);
    double t = 0;
    testing::internal::CaptureStdout();
    EXPECT_NE(ZOLTLanczosStepSize(&b.lz, b.w, b.v, b.S, empty, &t), 0);
    testing::internal::GetCapturedStdout();
  }
}

TEST(LanczosStep, LogLineAtLevel19) {
  const int n = 4;
  std::mt19937 rng(71);
  LanczosBlock b(n, SKind::Packed, DSKind::Dense);
  b.SetS(RandomPositiveDefinite(n, rng, 0.5));
  b.SetDS(Matrix(n * n, 0.0));
  int saved = ZOLTGetLogLevel();
  ZOLTSetLogLevel(19, nullptr);
  double t = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(b.Step(&t), 0);
  std::string out = testing::internal::GetCapturedStdout();
  ZOLTSetLogLevel(saved, nullptr);
  // Lambda1 is a zero whose sign depends on the BLAS; the rest is fixed.
  EXPECT_NE(out.find("[19] ZOLT: Step Length: Fast Lanczos Iterates:  1, Max: 4, Block Size: 4, VNorm: 0.0e+00, "
                     "Lambda1: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("0.0000e+00, Lambda2: 1.0000e+00, Delta: 1.00e-08, Maxstep: 1.00e+08\n"), std::string::npos)
      << out;
}

TEST(LanczosStep, AllocationFailuresAtSetupLeakNothing) {
  SDPConeVec tmpl;
  ASSERT_EQ(SDPConeVecCreate(60, &tmpl), 0);
  long live = ZOLTHostLiveBlocks();
  for (long k = 1; k <= 5; k++) {
    ZOLTLanczosStepLength lz;
    ZOLTLanczosInitialize(&lz);
    ZOLTLanczosSetMaxIterations(&lz, 50);
    ZOLTHostFailAllocation(k);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZOLTFastLanczosSetup(&lz, tmpl), 1) << "failing allocation " << k;
    testing::internal::GetCapturedStdout();
    ZOLTHostFailAllocation(0);
    ZOLTLanczosDestroy(&lz);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live) << "failing allocation " << k;
  }
  SDPConeVecDestroy(&tmpl);
}

}  // namespace
