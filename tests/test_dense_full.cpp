// Dense full-storage dual slack pair and the dense eigen-decompositions,
// checked against dense computations done here.
#include <gtest/gtest.h>

#include "flat_reference.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include "dlpack.h"
#include "dufull.h"
#include "smallblas.h"
#include "zoltblas.h"
#include "zolthost.h"
#include "zoltthreads.h"
}

namespace {

using flat_ref::Dense;
using flat_ref::Inverse;
using flat_ref::MatVec;
using flat_ref::MaxDiff;
using flat_ref::Pack;
using flat_ref::RandomSPD;
using flat_ref::RandomSymmetric;
using flat_ref::RandomVec;
using flat_ref::Unpack;

/* Factor and inverse of the same matrix on `threads` threads. */
std::vector<double> FactorAndInverse(int n, int threads);


TEST(DenseFull, LeadingDimension) {
  const int cases[][2] = {{0, 1}, {1, 1}, {8, 8}, {9, 10}, {10, 10}, {100, 100}, {101, 104}, {104, 104}, {105, 112}};
  for (auto &c : cases) EXPECT_EQ(DenseUMatLeadingDimension(c[0]), c[1]) << c[0];
}

struct FullPair {
  int n;
  ZOLTDualMat S1, S2;
  ZOLTVMat X;
  explicit FullPair(int n_) : n(n_) {
    ZOLTDualMatOps *o1, *o2;
    void *d1, *d2;
    EXPECT_EQ(ZOLTLAPACKSUDualMatCreate2P(n, &o1, &d1, &o2, &d2), 0);
    ZOLTDualMatSetData(&S1, o1, d1);
    ZOLTDualMatSetData(&S2, o2, d2);
    ZOLTVMatOps *xo;
    void *xd;
    EXPECT_EQ(ZOLTXMatCreate(n, &xo, &xd), 0);
    ZOLTVMatSetData(&X, xo, xd);
  }
  ~FullPair() {
    ZOLTDualMatDestroy(&S1);
    ZOLTDualMatDestroy(&S2);
    ZOLTVMatDestroy(&X);
  }
  DenseUMat *M1() { return static_cast<DenseUMat *>(S1.data); }
  DenseUMat *M2() { return static_cast<DenseUMat *>(S2.data); }
  void SetX(const Dense &a) {
    double *v;
    int nn;
    ZOLTVMatGetArray(X, &v, &nn);
    Dense p = Pack(a, n);
    std::copy(p.begin(), p.end(), v);
    ZOLTVMatRestoreArray(X, &v, &nn);
  }
};

TEST(DenseFullDual, FactorSolveInverseAndLogDet) {
  // 600 is above one LAPACK call: factored and inverted by tiles.
  for (int n : {1, 9, 25, 101, 600}) {
    SCOPED_TRACE(n);
    FullPair P(n);
    EXPECT_STREQ(P.S1.ops->name, "DENSE,SYMMETRIC U STORAGE");
    EXPECT_EQ(P.M1()->leading_dim, DenseUMatLeadingDimension(n));
    Dense s = RandomSPD(n, 40 + n);
    P.SetX(s);
    ASSERT_EQ(ZOLTDualMatSetArray(P.S1, P.X), 0);
    EXPECT_EQ(P.M1()->state, 1);
    int psd = 0;
    ASSERT_EQ(ZOLTDualMatCholeskyFactor(P.S1, &psd), 0);
    EXPECT_EQ(psd, 1);
    EXPECT_EQ(P.M1()->state, 2);
    for (int i = 0; i < n; i++) EXPECT_DOUBLE_EQ(P.M1()->diag_scale[i], 1.0 / std::sqrt(s[i * n + i]));

    double logdet_ref;
    Dense inv = Inverse(s, n, &logdet_ref);
    double logdet = 0;
    ASSERT_EQ(ZOLTDualMatLogDeterminant(P.S1, &logdet), 0);
    EXPECT_NEAR(logdet, logdet_ref, 1e-10 * std::max(1.0, std::fabs(logdet_ref)));

    std::vector<double> b = RandomVec(n, 6), z(n), x(n);
    SDPConeVec bv = {n, b.data()}, zv = {n, z.data()}, xv = {n, x.data()};
    ASSERT_EQ(ZOLTDualMatCholeskySolveForward(P.S1, bv, zv), 0);
    ASSERT_EQ(ZOLTDualMatDualMatCholeskySolveBackward(P.S1, zv, xv), 0);
    std::vector<double> ref = MatVec(inv, b);
    EXPECT_LT(MaxDiff(x.data(), ref.data(), n), 1e-10);
    double zz = 0, bsb = 0;
    for (int i = 0; i < n; i++) {
      zz += z[i] * z[i];
      bsb += b[i] * ref[i];
    }
    EXPECT_NEAR(zz, bsb, 1e-10);

    // The inverse lands in the partner's array, made fully symmetric at once
    // so that the products only read it.
    Dense partner_before(P.M2()->entries, P.M2()->entries + (size_t)n * P.M2()->leading_dim);
    ASSERT_EQ(ZOLTDualMatInvert(P.S1), 0);
    EXPECT_EQ(P.M1()->state, 4);
    int lda = P.M2()->leading_dim;
    double worst = 0;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) worst = std::max(worst, std::fabs(P.M2()->entries[j * lda + i] - inv[i * n + j]));
    EXPECT_LT(worst, 1e-10);

    // Products: the full list, then a short list that takes the column path.
    std::vector<int> all(n + 1);
    all[0] = n;
    for (int i = 0; i < n; i++) all[i + 1] = i;
    ZOLTIndex full = {all.data()};
    ASSERT_EQ(ZOLTDualMatInverseMultiply(P.S1, full, bv, xv), 0);
    EXPECT_EQ(P.M1()->state, 4);
    EXPECT_LT(MaxDiff(x.data(), ref.data(), n), 1e-10);
    if (n >= 9) {
      std::vector<double> e(n, 0.0);
      e[1] = 2.0;
      e[n - 1] = -1.0;
      std::vector<int> few = {2, 1, n - 1};
      ZOLTIndex shortlist = {few.data()};
      SDPConeVec ev = {n, e.data()};
      ASSERT_EQ(ZOLTDualMatInverseMultiply(P.S1, shortlist, ev, xv), 0);
      std::vector<double> eref = MatVec(inv, e);
      EXPECT_LT(MaxDiff(x.data(), eref.data(), n), 1e-10);
    }

    // inverseadd on X's packed array.
    P.SetX(s);
    ASSERT_EQ(ZOLTDualMatInverseAdd(P.S1, 2.0, P.X), 0);
    double *xa;
    int nn;
    ZOLTVMatGetArray(P.X, &xa, &nn);
    Dense expect = Pack(s, n), pinv = Pack(inv, n);
    for (int k = 0; k < nn; k++) expect[k] += 2.0 * pinv[k];
    EXPECT_LT(MaxDiff(xa, expect.data(), nn), 1e-10);
    ZOLTVMatRestoreArray(P.X, &xa, &nn);

    int flag = 0;
    ZOLTDualMatIsFull(P.S1, &flag);
    EXPECT_EQ(flag, 1);
  }
}

TEST(DenseFullDual, IndefiniteZeroDiagonalAndBadLogDet) {
  int n = 4;
  FullPair P(n);
  Dense z = {0, 1, 0, 0, 1, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4};
  P.SetX(z);
  ASSERT_EQ(ZOLTDualMatSetArray(P.S1, P.X), 0);
  int psd = 1;
  EXPECT_EQ(ZOLTDualMatCholeskyFactor(P.S1, &psd), 0);
  EXPECT_EQ(psd, 0);
  EXPECT_EQ(P.M1()->diag_scale[0], 1.0);
  EXPECT_DOUBLE_EQ(P.M1()->diag_scale[3], 0.5);
  double logdet;
  testing::internal::CaptureStdout();
  EXPECT_NE(ZOLTDualMatLogDeterminant(P.S1, &logdet), 0);
  testing::internal::GetCapturedStdout();
}

TEST(DenseFullDual, ConstructionFailuresLeakNothing) {
  long live = ZOLTHostLiveBlocks();
  for (int k = 1; k <= 8; k++) {
    ZOLTDualMatOps *o1, *o2;
    void *d1, *d2;
    ZOLTHostFailAllocation(k);
    testing::internal::CaptureStdout();
    int code = ZOLTLAPACKSUDualMatCreate2P(5, &o1, &d1, &o2, &d2);
    testing::internal::GetCapturedStdout();
    ZOLTHostFailAllocation(0);
    EXPECT_EQ(code, 1) << k;
    EXPECT_EQ(ZOLTHostLiveBlocks(), live) << k;
  }
  DenseUMat *M;
  double v[3];
  testing::internal::CaptureStdout();
  EXPECT_EQ(DenseUMatCreateWData(2, 2, v, 3, &M), 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ZOLTLAPACKROUTINE(): "), std::string::npos) << out;
  EXPECT_NE(out.find("Array must have length of : 4 \n"), std::string::npos) << out;
}

// Columns of A after the call are orthonormal eigenvectors: A V = V diag(W).
void ExpectEigenpairs(const Dense &a, const double *vecs, const double *w, int n) {
  for (int k = 1; k < n; k++) EXPECT_LE(w[k - 1], w[k]);
  Dense rebuilt(n * n, 0.0);
  for (int k = 0; k < n; k++)
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) rebuilt[i * n + j] += w[k] * vecs[k * n + i] * vecs[k * n + j];
  EXPECT_LT(MaxDiff(rebuilt.data(), a.data(), n * n), 1e-12 * n);
  for (int k = 0; k < n; k++)
    for (int l = 0; l <= k; l++) {
      double d = 0;
      for (int i = 0; i < n; i++) d += vecs[k * n + i] * vecs[l * n + i];
      EXPECT_NEAR(d, k == l ? 1.0 : 0.0, 1e-12);
    }
}

TEST(DenseFullEigen, BothPathsAndFallbacks) {
  for (int n : {1, 2, 6, 13}) {
    SCOPED_TRACE(n);
    Dense a = RandomSymmetric(n, 90 + n);
    std::vector<double> Z(n * n), W(n), work(26 * n + 1);
    std::vector<int> isuppz(n * n), iwork(10 * n + 1);

    // Ample workspace and nW = n: dsyevr, eigenvectors copied back into A.
    Dense A = a;
    std::fill(Z.begin(), Z.end(), 0.0);
    ASSERT_EQ(ZOLTEigenDecompose(A.data(), n, Z.data(), n * n, isuppz.data(), n * n, W.data(), n, work.data(),
                                 (int)work.size(), iwork.data(), (int)iwork.size()),
              0);
    ExpectEigenpairs(a, A.data(), W.data(), n);
    if (n > 1) EXPECT_EQ(MaxDiff(A.data(), Z.data(), n * n), 0.0);

    // Short workspace: dsyev, Z untouched.
    A = a;
    std::fill(Z.begin(), Z.end(), 7.0);
    ASSERT_EQ(ZOLTEigenDecompose(A.data(), n, Z.data(), n * n, isuppz.data(), n * n, W.data(), n, work.data(),
                                 (int)work.size(), iwork.data(), 10 * n),
              0);
    ExpectEigenpairs(a, A.data(), W.data(), n);
    for (double z : Z) EXPECT_EQ(z, 7.0);

    // nW much larger than n also selects dsyev.
    std::vector<double> Wbig(3 * n);
    A = a;
    ASSERT_EQ(ZOLTEigenDecompose(A.data(), n, Z.data(), n * n, isuppz.data(), n * n, Wbig.data(), 3 * n, work.data(),
                                 (int)work.size(), iwork.data(), (int)iwork.size()),
              0);
    ExpectEigenpairs(a, A.data(), Wbig.data(), n);

    // The basic routine, even with no work area at all.
    A = a;
    ASSERT_EQ(ZOLTEigenDecomposeBasic(A.data(), n, nullptr, 0, nullptr, 0, W.data(), n, nullptr, 0, nullptr, 0), 0);
    ExpectEigenpairs(a, A.data(), W.data(), n);
  }
}

TEST(DenseFullEigen, NonFiniteEntriesAreRefused) {
  // dsyevr does not return on such input; both routines must refuse it.
  int n = 5;
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    Dense a = RandomSymmetric(n, 3);
    a[1 * n + 2] = a[2 * n + 1] = bad;
    std::vector<double> Z(n * n), W(n), work(26 * n + 1);
    std::vector<int> isuppz(n * n), iwork(10 * n + 1);
    testing::internal::CaptureStdout();
    int code = ZOLTEigenDecompose(a.data(), n, Z.data(), n * n, isuppz.data(), n * n, W.data(), n, work.data(),
                                  (int)work.size(), iwork.data(), (int)iwork.size());
    int basic = ZOLTEigenDecomposeBasic(a.data(), n, nullptr, 0, nullptr, 0, W.data(), n, nullptr, 0, nullptr, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(code, 0);
    EXPECT_NE(basic, 0);
    EXPECT_NE(out.find("is not a finite number"), std::string::npos) << out;
  }
}

}  // namespace

namespace {
std::vector<double> FactorAndInverse(int n, int threads) {
  FullPair P(n);
  P.SetX(RandomSPD(n, 3));
  EXPECT_EQ(ZOLTDualMatSetArray(P.S1, P.X), 0);
  int team = ZOLTThreadsBegin(threads), psd = 0;
  EXPECT_EQ(ZOLTDualMatCholeskyFactor(P.S1, &psd), 0);
  EXPECT_EQ(ZOLTDualMatInvert(P.S1), 0);
  ZOLTThreadsEnd(team);
  EXPECT_EQ(psd, 1);
  size_t size = (size_t)n * P.M1()->leading_dim;
  std::vector<double> out(P.M1()->entries, P.M1()->entries + size);
  out.insert(out.end(), P.M2()->entries, P.M2()->entries + size);
  return out;
}
}  // namespace

/* The tiles are fixed by the order: the same bits at 1 and 4 threads. */
TEST(DenseFullDual, TiledFactorAndInverseIndependentOfThreads) {
  EXPECT_EQ(FactorAndInverse(700, 1), FactorAndInverse(700, 4));
}

/* OpenBLAS with the dsymv kernel of the Haswell family (Zen included), whose
 * order the threaded product follows. */
extern "C" char *openblas_get_corename(void) __attribute__((weak));
bool HaswellFamilyOpenBLAS() {
  if (!openblas_get_corename) return false;
  std::string core = openblas_get_corename();
  std::transform(core.begin(), core.end(), core.begin(), ::tolower);
  for (const char *name : {"haswell", "zen", "skylakex", "cooperlake"})
    if (core == name) return true;
  return false;
}

/* The threaded product with the upper triangle is dsymv's bits at every
 * thread count: orders of every residue mod 8 (the kernel's groups of four
 * columns, its rows above 8 floor(j / 8), the last n mod 4 columns) and a
 * leading dimension above the order, in both forms (two passes up to order
 * 2048, chunks that wait for each other above). */
TEST(DenseFull, ThreadedSymmetricProductIsTheBLASProduct) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> g;
  for (int n : {16, 23, 600, 601, 602, 603, 604, 605, 606, 607, 1003, 2048, 2049, 2054}) {
    int lda = n + 5;
    std::vector<double> a((size_t)lda * n), x(n), ref(n);
    for (double &v : a) v = g(rng) * (rng() % 5 == 0 ? 1e4 : 1.0);
    for (double &v : x) v = g(rng);
    ffinteger nn = n, ld = lda, one = 1;
    double alpha = 1.0, beta = 0.0;
    {
      ZOLTBLASSingleThreadScope hold;  // dsymv on one thread, as in a solve
      dsymv_("U", &nn, &alpha, a.data(), &ld, x.data(), &one, &beta, ref.data(), &one);
    }
    for (int threads : {1, 2, 3, 4}) {
      int team = ZOLTThreadsBegin(threads);
      std::vector<double> y(n, -7.0), work(4 * n + 16);
      int info = DenseUMatSymvThreaded(n, a.data(), lda, x.data(), y.data(), work.data());
      ZOLTThreadsEnd(team);
      if (info) {
        ASSERT_FALSE(HaswellFamilyOpenBLAS()) << "the threaded product should agree with this BLAS";
        GTEST_SKIP() << "this BLAS sums dsymv in another order";
      }
      EXPECT_EQ(y, ref) << "order " << n << ", " << threads << " threads";
    }
  }
}

/* The packed product, rank-one update, solves, factorisation and inverse
 * and the triangular solves of the small kinds give the BLAS's bits at every order from 0 to 150
 * (below, at and above each multiple of 16 and dtrsv's blocks of 64), with
 * zeros in x and a leading dimension above the order, and the triangular
 * solves at larger orders; they use their own kernels with the Haswell
 * family's OpenBLAS. */
TEST(DenseFull, SmallLevel2IsTheBLAS) {
  std::mt19937_64 rng(17);
  std::normal_distribution<double> g;
  if (openblas_get_corename) {
    std::string core = openblas_get_corename();
    std::transform(core.begin(), core.end(), core.begin(), ::tolower);
    if (core == "haswell" || core == "zen") EXPECT_EQ(ZOLTSmallBlasOwn(), 1);
  }
  ZOLTBLASSingleThreadScope hold;  // the BLAS on one thread, as in a solve
  for (int n = 0; n <= 150; n++) {
    ffinteger nn = n, one = 1;
    size_t np = (size_t)n * (n + 1) / 2;
    std::vector<double> ap(np), x(n);
    for (double &v : ap) v = g(rng) * (rng() % 5 == 0 ? 1.0 : 0.02);
    for (int j = 0; j < n; j++) ap[(size_t)j * (j + 1) / 2 + j] = 2.0 + std::fabs(g(rng)) * 3.0;
    for (double &v : x) v = rng() % 4 == 0 ? 0.0 : g(rng);
    double alpha = 1.0, beta = 0.0, r = g(rng);
    std::vector<double> y(n, -7.0), ref(n, -7.0);
    if (n > 0) dspmv_("U", &nn, &alpha, ap.data(), x.data(), &one, &beta, ref.data(), &one);
    ZOLTPackedMultiply(n, ap.data(), x.data(), y.data());
    EXPECT_EQ(y, ref) << "packed product, order " << n;
    std::vector<double> a1 = ap, a2 = ap;
    if (n > 0) dspr_("U", &nn, &r, x.data(), &one, a1.data());
    ZOLTPackedRankOne(n, r, x.data(), a2.data());
    EXPECT_EQ(a2, a1) << "rank-one update, order " << n;
    /* The factorisation and the inverse: of a positive definite matrix, of
     * one whose last pivot is negative (info n) and of a factor with a
     * zero pivot (info of its column). */
    for (int kind = 0; kind < 3 && n > 0; kind++) {
      std::vector<double> p(np);
      for (double &v : p) v = g(rng) * 0.1;
      for (int j = 0; j < n; j++) p[(size_t)j * (j + 1) / 2 + j] = n + std::fabs(g(rng));
      if (kind == 1) p[np - 1] = -1.0;
      std::vector<double> p1 = p, p2 = p;
      ffinteger info = 0;
      dpptrf_("U", &nn, p1.data(), &info);
      EXPECT_EQ(ZOLTPackedCholesky(n, p2.data()), (int)info) << "order " << n;
      EXPECT_EQ(p2, p1) << "packed factor, order " << n << ", case " << kind;
      if (kind == 1) continue;
      if (kind == 2) p1[(size_t)(n / 2) * (n / 2 + 3) / 2] = 0.0;
      p2 = p1;
      dpptri_("U", &nn, p1.data(), &info);
      EXPECT_EQ(ZOLTPackedInverse(n, p2.data()), (int)info) << "order " << n;
      if (kind == 0) EXPECT_EQ(p2, p1) << "packed inverse, order " << n;
    }
    int lda = n + 3;
    ffinteger ld = lda;
    std::vector<double> u((size_t)lda * (n > 0 ? n : 1));
    for (double &v : u) v = g(rng) * (rng() % 5 == 0 ? 1.0 : 0.02);
    for (int j = 0; j < n; j++) u[(size_t)j * lda + j] = 2.0 + std::fabs(g(rng)) * 3.0;
    for (char trans : {'N', 'T'}) {
      const char t[2] = {trans, 0};
      std::vector<double> b(n);
      for (double &v : b) v = g(rng);
      y = ref = b;
      if (n > 0) dtpsv_("U", t, "N", &nn, ap.data(), ref.data(), &one);
      ZOLTPackedSolve(trans, n, ap.data(), y.data());
      EXPECT_EQ(y, ref) << "packed solve " << trans << ", order " << n;
      y = ref = b;
      if (n > 0) dtrsv_("U", t, "N", &nn, u.data(), &ld, ref.data(), &one);
      ZOLTTriangularSolve(trans, n, u.data(), lda, y.data());
      EXPECT_EQ(y, ref) << "triangular solve " << trans << ", order " << n;
    }
  }
  /* Larger triangular solves: many blocks, and the last order whose
   * products are whole and the first beyond it. */
  for (int n : {255, 513, 2048, 2049}) {
    int lda = n + 1;
    ffinteger nn = n, ld = lda, one = 1;
    std::vector<double> u((size_t)lda * n);
    for (double &v : u) v = g(rng) * 0.002;
    for (int j = 0; j < n; j++) u[(size_t)j * lda + j] = 2.0 + std::fabs(g(rng)) * 3.0;
    for (char trans : {'N', 'T'}) {
      const char t[2] = {trans, 0};
      std::vector<double> y(n), ref;
      for (double &v : y) v = g(rng);
      ref = y;
      dtrsv_("U", t, "N", &nn, u.data(), &ld, ref.data(), &one);
      ZOLTTriangularSolve(trans, n, u.data(), lda, y.data());
      EXPECT_EQ(y, ref) << "triangular solve " << trans << ", order " << n;
    }
  }
}

/* The triangular solve with one right-hand side is dtrsm's bits: orders
 * with blocks of four with and without a tail of their products (groups of
 * eight), short blocks of one and two, one and several blocks of 256; both
 * directions; a leading dimension above the order. */
TEST(DenseFull, TriangularSolveIsTheBLASSolve) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g;
  if (!DenseUMatTrsvAvailable()) {
    ASSERT_FALSE(HaswellFamilyOpenBLAS()) << "the solve should agree with this BLAS";
    GTEST_SKIP() << "this BLAS solves in another order";
  }
  for (int m : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 15, 16, 17, 63, 100, 201, 239, 255, 256, 257, 301, 498, 512, 513, 777}) {
    int lda = m + 3;
    std::vector<double> u((size_t)lda * m);
    /* Entries of several sizes, kept small beside the pivots so that the
     * solution stays finite at every order. */
    for (double &v : u) v = g(rng) * (rng() % 5 == 0 ? 1.0 : 0.02);
    for (int i = 0; i < m; i++) u[(size_t)i * lda + i] = 2.0 + std::fabs(g(rng)) * 3.0;
    for (char trans : {'T', 'N'}) {
      std::vector<double> x(m), ref(m);
      for (int i = 0; i < m; i++) x[i] = ref[i] = g(rng);
      ffinteger mm = m, ld = lda, one = 1;
      double alpha = 1.0;
      const char t[2] = {trans, 0};
      {
        ZOLTBLASSingleThreadScope hold;  // dtrsm on one thread, as in a solve
        dtrsm_("L", "U", t, "N", &mm, &one, &alpha, u.data(), &ld, ref.data(), &mm);
      }
      ASSERT_TRUE(std::all_of(ref.begin(), ref.end(), [](double v) { return std::isfinite(v); }));
      ASSERT_EQ(DenseUMatTrsv(trans, m, u.data(), lda, x.data()), 0);
      EXPECT_EQ(x, ref) << "order " << m << ", " << trans;
    }
  }
  double x = 1.0, u = 2.0;
  EXPECT_EQ(DenseUMatTrsv('T', 2, &u, 1, &x), 1);
  EXPECT_EQ(DenseUMatTrsv('C', 1, &u, 1, &x), 1);
  EXPECT_EQ(x, 1.0);
}

/* The update between the tiles of a solve is dgemm's product for one column
 * (alpha -1, beta 1), bit for bit: blocks of four rows (eight to a pass in
 * the 'N' form) with and without short rows, products with and without a
 * tail of their groups of eight, up to a tile's 256 terms.  More terms than
 * a tile, or another form, leave y alone. */
TEST(DenseFull, TileUpdateIsTheBLASProduct) {
  std::mt19937_64 rng(9);
  std::normal_distribution<double> g;
  if (!DenseUMatTrsvAvailable()) {
    ASSERT_FALSE(HaswellFamilyOpenBLAS()) << "the update should agree with this BLAS";
    GTEST_SKIP() << "this BLAS sums dgemm in another order";
  }
  const int lda = 263;
  std::vector<double> a((size_t)lda * 260);
  for (double &v : a) v = g(rng) * (rng() % 7 == 0 ? 1e3 : 1.0);
  for (char trans : {'T', 'N'}) {
    for (int rows : {1, 3, 4, 7, 8, 12, 13, 64, 259}) {
      for (int k : {0, 1, 7, 8, 9, 13, 64, 255, 256}) {
        std::vector<double> x(k), y(rows), ref;
        for (double &v : x) v = g(rng);
        for (double &v : y) v = g(rng);
        ref = y;
        {
          ZOLTBLASSingleThreadScope hold;
          ffinteger mm = rows, kk = k, ld = lda, ldx = k > 0 ? k : 1, one = 1;
          double plus = 1.0, minus = -1.0;
          const char t[2] = {trans, 0};
          dgemm_(t, "N", &mm, &one, &kk, &minus, a.data(), &ld, x.data(), &ldx, &plus, ref.data(), &mm);
        }
        ASSERT_EQ(DenseUMatTileUpdate(trans, rows, k, a.data(), lda, x.data(), y.data()), 0);
        EXPECT_EQ(y, ref) << trans << ", " << rows << " rows, " << k << " terms";
      }
    }
  }
  std::vector<double> x(257, 1.0), y(4, 1.0);
  EXPECT_EQ(DenseUMatTileUpdate('T', 4, 257, a.data(), lda, x.data(), y.data()), 1);
  EXPECT_EQ(DenseUMatTileUpdate('C', 4, 8, a.data(), lda, x.data(), y.data()), 1);
  EXPECT_EQ(y, std::vector<double>(4, 1.0));
}
