// Diagonal S and Delta S ("DIAGONAL") and the sparse Delta S ("SPARSE,
// SYMMETRIC MATRIX") against dense references, set from packed X arrays.
#include <gtest/gtest.h>

#include "capture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kinds_reference.h"

extern "C" {
#include "diag.h"
#include "dlpack.h"
#include "sdpconevec.h"
#include "spds.h"
#include "zoltdsmat.h"
#include "zoltdualmat.h"
#include "zolthost.h"
#include "zoltxmat.h"
}

namespace {

using zolt_test::Capture;

using kinds_ref::Dense;
using kinds_ref::Packed;

// A packed X matrix over the test's own array, as the block hands arrays to S and Delta S.
struct XArray {
  // X is created over this vector and writes into it, so tests read results straight from a. X is
  // destroyed in the destructor body, before a is freed.
  std::vector<double> a;
  ZOLTVMat X;
  XArray(const Dense &d) : a(d.ToPacked()) {
    ZOLTVMatOps *ops = nullptr;
    void *data = nullptr;
    ZOLTVMatInitialize(&X);
    EXPECT_EQ(ZOLTXMatCreateWithData(d.n, a.data(), (int)a.size(), &ops, &data), 0);
    EXPECT_EQ(ZOLTVMatSetData(&X, ops, data), 0);
  }
  ~XArray() { ZOLTVMatDestroy(&X); }
};

Dense DiagonalOf(const std::vector<double> &d) {
  Dense m((int)d.size());
  for (size_t i = 0; i < d.size(); i++) m((int)i, (int)i) = d[i];
  return m;
}

// A full symmetric matrix whose diagonal is d and whose off-diagonal entries
// are noise the diagonal kinds must ignore.
Dense WithNoise(const std::vector<double> &d) {
  Dense m((int)d.size());
  for (int i = 0; i < m.n; i++)
    for (int j = 0; j < i; j++) m.AddSym(i, j, 100.0 + i + j);
  // The diagonal is set after the noise, which at (2,1) is 103, so an implementation that reads
  // off the diagonal gives plainly wrong numbers.
  for (int i = 0; i < m.n; i++) m(i, i) = d[i];
  return m;
}

struct DualPair {
  ZOLTDualMat S1, S2;
  explicit DualPair(int n) {
    ZOLTDualMatOps *o1 = nullptr, *o2 = nullptr;
    void *d1 = nullptr, *d2 = nullptr;
    EXPECT_EQ(ZOLTDiagDualMatCreateP(n, &o1, &d1, &o2, &d2), 0);
    ZOLTDualMatInitialize(&S1);
    ZOLTDualMatInitialize(&S2);
    EXPECT_EQ(ZOLTDualMatSetData(&S1, o1, d1), 0);
    EXPECT_EQ(ZOLTDualMatSetData(&S2, o2, d2), 0);
  }
  ~DualPair() {
    ZOLTDualMatDestroy(&S1);
    ZOLTDualMatDestroy(&S2);
  }
};

TEST(DiagDualMat, SolvesInvertsAndDeterminantMatchDenseDiagonal) {
  // The block count is taken outside the inner scope, so the destructors of P and the X arrays
  // have run when it is compared at the end.
  long live = ZOLTHostLiveBlocks();
  {
    const std::vector<double> d1 = {4.0, 0.5, 2.0, 8.0, 1.0}, d2 = {1.0, 2.0, 3.0, 4.0, 5.0};
    const int n = 5;
    DualPair P(n);
    EXPECT_STREQ(P.S1.ops->name, "DIAGONAL");
    EXPECT_EQ(P.S1.ops->id, 9);
    XArray T1(WithNoise(d1)), T2(WithNoise(d2));
    ASSERT_EQ(ZOLTDualMatSetArray(P.S1, T1.X), 0);
    ASSERT_EQ(ZOLTDualMatSetArray(P.S2, T2.X), 0);  // independent storage: S1 keeps d1
    int psd = 0;
    ASSERT_EQ(ZOLTDualMatCholeskyFactor(P.S1, &psd), 0);
    EXPECT_EQ(psd, 1);

    std::vector<double> b = {1.0, -2.0, 3.0, 0.5, 7.0}, z(n), x(n);
    ASSERT_EQ(ZOLTDualMatCholeskySolveForward(P.S1, SDPConeVec{n, b.data()}, SDPConeVec{n, z.data()}), 0);
    ASSERT_EQ(ZOLTDualMatDualMatCholeskySolveBackward(P.S1, SDPConeVec{n, z.data()}, SDPConeVec{n, x.data()}), 0);
    for (int i = 0; i < n; i++) EXPECT_DOUBLE_EQ(x[i], b[i] / d1[i]) << i;

    ASSERT_EQ(ZOLTDualMatInvert(P.S1), 0);
    // S^{-1} added into a packed X: diagonal only.
    Dense base(n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j <= i; j++) base.AddSym(i, j, 0.1 * (i + 1) + 0.01 * j);
    XArray Y(base);
    // The base has nonzero entries off the diagonal, so adding to the wrong packed slot shows. The
    // diagonal changes by -0.75, -6, -1.5, -0.375 and -3.
    ASSERT_EQ(ZOLTDualMatInverseAdd(P.S1, -3.0, Y.X), 0);
    Dense want = base;
    for (int i = 0; i < n; i++) want(i, i) += -3.0 / d1[i];
    std::vector<double> wp = want.ToPacked();
    for (size_t k = 0; k < wp.size(); k++) EXPECT_DOUBLE_EQ(Y.a[k], wp[k]) << "packed " << k;

    // S^{-1} b for b with nonzeros at the listed positions only.
    std::vector<double> bs = {0.0, 2.0, 0.0, -4.0, 0.0}, y(n, 99.0);
    // Slot 0 is the count, so positions 1 and 3 are listed. y must become {0, 4, 0, -0.5, 0}: the
    // 99 it starts with has to be cleared at unlisted positions too.
    std::vector<int> idx = {2, 1, 3};
    ASSERT_EQ(ZOLTDualMatInverseMultiply(P.S1, ZOLTIndex{idx.data()}, SDPConeVec{n, bs.data()}, SDPConeVec{n, y.data()}),
              0);
    for (int i = 0; i < n; i++) EXPECT_DOUBLE_EQ(y[i], bs[i] / d1[i]) << i;

    double logdet = 0, want_ld = 0;
    for (double v : d1) want_ld += std::log(v);
    ASSERT_EQ(ZOLTDualMatLogDeterminant(P.S1, &logdet), 0);
    EXPECT_NEAR(logdet, want_ld, 1e-14);
    // S2 was loaded but not factored or inverted, and its determinant still comes from its own
    // entries, 1*2*3*4*5 = 120.
    ASSERT_EQ(ZOLTDualMatLogDeterminant(P.S2, &logdet), 0);
    EXPECT_NEAR(logdet, std::log(120.0), 1e-14);
    int full = 0;
    ASSERT_EQ(ZOLTDualMatIsFull(P.S1, &full), 0);
    EXPECT_EQ(full, 1);
  }
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);
}

// The raw operation reports the position of the first bad entry counted from 1, with 0 for
// success; the wrapper reduces that to psd 1 or 0. {1, -1, -2} gives 2, not 3, and NaN must count
// as bad although NaN <= 0 is false.
TEST(DiagDualMat, FactorFlagsTheFirstNonPositiveEntry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char *name;
    std::vector<double> d;
    int flag;
  } table[] = {{"positive", {2, 1, 3}, 0},     {"negative second", {2, -1, 3}, 2}, {"zero first", {0, 1, 3}, 1},
               {"NaN third", {1, 2, nan}, 3}, {"two bad", {1, -1, -2}, 2}};
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    const int n = (int)c.d.size();
    DualPair P(n);
    XArray T(DiagonalOf(c.d));
    ASSERT_EQ(ZOLTDualMatSetArray(P.S1, T.X), 0);
    int flag = -1, psd = -1;
    void *data = P.S1.data;
    // The operation is called directly because ZOLTDualMatCholeskyFactor does not pass the
    // position on. Both return 0 for an indefinite matrix; only the determinant turns it into an
    // error.
    ASSERT_EQ(P.S1.ops->choleskyfactor(data, &flag), 0);
    EXPECT_EQ(flag, c.flag);
    ASSERT_EQ(ZOLTDualMatCholeskyFactor(P.S1, &psd), 0);
    EXPECT_EQ(psd, c.flag == 0 ? 1 : 0);
    double logdet = 0;
    int info = 0;
    Capture([&] { info = ZOLTDualMatLogDeterminant(P.S1, &logdet); });
    EXPECT_EQ(info, c.flag == 0 ? 0 : 1);
  }
}

TEST(DiagDualMat, InverseAddOnTwoByTwo) {
  DualPair P(2);
  XArray T(DiagonalOf({4.0, 8.0}));
  ASSERT_EQ(ZOLTDualMatSetArray(P.S1, T.X), 0);
  XArray Y(Dense(2));
  ASSERT_EQ(ZOLTDualMatInverseAdd(P.S1, 2.0, Y.X), 0);
  // The packed order is (0,0), (1,0), (1,1), giving 2/4, an untouched 0 and 2/8. No factor or
  // invert call is needed first.
  EXPECT_EQ(Y.a, (std::vector<double>{0.5, 0.0, 0.25}));
}

TEST(DiagDualMat, MismatchedVectorsAndIndicesDoNotWriteOutside) {
  DualPair P(3);
  XArray T(DiagonalOf({1.0, 2.0, 4.0}));
  ASSERT_EQ(ZOLTDualMatSetArray(P.S1, T.X), 0);
  std::vector<double> b = {1, 1, 1, 1}, x(4, 0.0);
  int info = 0;
  Capture([&] { info = ZOLTDualMatCholeskySolveForward(P.S1, SDPConeVec{4, b.data()}, SDPConeVec{4, x.data()}); });
  EXPECT_NE(info, 0);
  EXPECT_EQ(x, std::vector<double>(4, 0.0));
  // Listed indices outside the matrix are skipped.
  std::vector<int> idx = {3, -1, 7, 2};
  std::vector<double> y(3, 5.0);
  ASSERT_EQ(ZOLTDualMatInverseMultiply(P.S1, ZOLTIndex{idx.data()}, SDPConeVec{3, b.data()}, SDPConeVec{3, y.data()}),
            0);
  EXPECT_EQ(y, (std::vector<double>{0.0, 0.0, 0.25}));
  // A packed array shorter than the triangle is refused.
  std::vector<double> shortv(5, 1.0);
  // Order 3 needs 6 packed entries. The operations are called directly so that the length 5 can be
  // passed as it is, and the closing check shows that neither call wrote to the array before
  // refusing.
  Capture([&] { info = P.S1.ops->setarray(P.S1.data, shortv.data(), 5, 3); });
  EXPECT_NE(info, 0);
  Capture([&] { info = P.S1.ops->inverseadd(P.S1.data, 1.0, shortv.data(), 5, 3); });
  EXPECT_NE(info, 0);
  EXPECT_EQ(shortv, std::vector<double>(5, 1.0));
}

// Takes over ops and data from a create call and releases them on leaving the scope.
struct DSHandle {
  ZOLTDSMat DS;
  DSHandle(ZOLTDSMatOps *ops, void *data) {
    ZOLTDSMatInitialize(&DS);
    EXPECT_EQ(ZOLTDSMatSetData(&DS, ops, data), 0);
  }
  ~DSHandle() { ZOLTDSMatDestroy(&DS); }
};

TEST(DiagDSMat, ProductAndQuadraticFormMatchDenseDiagonal) {
  long live = ZOLTHostLiveBlocks();
  {
    // Delta S need not be positive, so a negative and a zero entry are included. With x below, y =
    // {3, -2, 0, 1.25} and the quadratic form is 3 - 4 + 0 + 0.625 = -0.375.
    const std::vector<double> d = {3.0, -1.0, 0.0, 2.5};
    const int n = 4;
    ZOLTDSMatOps *ops = nullptr;
    void *data = nullptr;
    ASSERT_EQ(ZOLTDiagDSMatP(n, &ops, &data), 0);
    DSHandle H(ops, data);
    EXPECT_STREQ(H.DS.ops->name, "DIAGONAL");
    XArray T(WithNoise(d));
    ASSERT_EQ(ZOLTDSMatSetArray(H.DS, T.X), 0);
    Dense ref = DiagonalOf(d);
    std::vector<double> x = {1.0, 2.0, -3.0, 0.5}, y(n);
    ASSERT_EQ(ZOLTDSMatMult(H.DS, SDPConeVec{n, x.data()}, SDPConeVec{n, y.data()}), 0);
    EXPECT_EQ(y, ref.Mult(x));
    double q = 0;
    ASSERT_EQ(ZOLTDSVecVec(H.DS, SDPConeVec{n, x.data()}, &q), 0);
    EXPECT_DOUBLE_EQ(q, ref.Quad(x));

    // Another order leaves y alone (code 1); a missing array is code 3.
    std::vector<double> y5(5, 7.0), x5(5, 1.0);
    int info = 0;
    Capture([&] { info = ZOLTDSMatMult(H.DS, SDPConeVec{5, x5.data()}, SDPConeVec{5, y5.data()}); });
    EXPECT_EQ(info, 1);
    EXPECT_EQ(y5, std::vector<double>(5, 7.0));
    Capture([&] { info = ZOLTDSMatMult(H.DS, SDPConeVec{n, nullptr}, SDPConeVec{n, y.data()}); });
    EXPECT_EQ(info, 3);
  }
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);
}

struct SparseDS {
  ZOLTDSMatOps *ops = nullptr;
  void *data = nullptr;
  int info;
  // counts gives the number of entries in each row of the lower triangle and cols their columns,
  // row after row. The struct does not release what it creates; a DSHandle has to take it over
  // when info is 0.
  SparseDS(int n, const std::vector<int> &counts, const std::vector<int> &cols) {
    info = ZOLTCreateSparseDSMat(n, counts.data(), cols.data(), (int)cols.size(), &ops, &data);
  }
};

TEST(SparseDSMat, OrderTwoExample) {
  const double a = 2.0, b = -3.0, c = 5.0;
  SparseDS S(2, {1, 2}, {0, 0, 1});
  ASSERT_EQ(S.info, 0);
  DSHandle H(S.ops, S.data);
  EXPECT_STREQ(H.DS.ops->name, "SPARSE, SYMMETRIC MATRIX");
  EXPECT_EQ(H.DS.ops->id, 6);
  Dense m(2);
  m(0, 0) = a;
  m.AddSym(1, 0, b);
  m(1, 1) = c;
  XArray T(m);
  ASSERT_EQ(ZOLTDSMatSetArray(H.DS, T.X), 0);
  const SpDSMat *rec = static_cast<const SpDSMat *>(H.DS.data);
  // Diagonal entries are stored halved and off-diagonal ones whole, here {1, -3, 2.5}, though the
  // product and the quadratic form must come out for the full matrix: y = {2, -3} and q = 2 - 6 +
  // 5 = 1.
  EXPECT_EQ(std::vector<double>(rec->entries, rec->entries + 3), (std::vector<double>{a / 2, b, c / 2}));
  std::vector<double> x = {1.0, 0.0}, y(2);
  ASSERT_EQ(ZOLTDSMatMult(H.DS, SDPConeVec{2, x.data()}, SDPConeVec{2, y.data()}), 0);
  EXPECT_EQ(y, (std::vector<double>{a, b}));
  std::vector<double> ones = {1.0, 1.0};
  double q = 0;
  ASSERT_EQ(ZOLTDSVecVec(H.DS, SDPConeVec{2, ones.data()}, &q), 0);
  EXPECT_EQ(q, a + 2 * b + c);
}

TEST(SparseDSMat, RandomPatternMatchesMaskedDenseMatrix) {
  std::mt19937 g(5);
  // At this rate rows can stay empty, which the constructor has to accept with a count of 0. The
  // generator has a fixed seed, so patterns repeat from run to run.
  std::bernoulli_distribution keep(0.35);
  for (int n : {1, 3, 9, 17}) {
    SCOPED_TRACE(n);
    long live = ZOLTHostLiveBlocks();
    {
      std::vector<int> counts(n, 0), cols;
      Dense mask(n);
      for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++)
          if (keep(g)) {
            cols.push_back(j);
            counts[i]++;
            mask.AddSym(i, j, 1.0);
          }
      SparseDS S(n, counts, cols);
      ASSERT_EQ(S.info, 0);
      DSHandle H(S.ops, S.data);
      std::fill(cols.begin(), cols.end(), 0);  // the kind keeps its own copy
      for (int round = 0; round < 2; round++) {  // a second set replaces the first
        Dense full = kinds_ref::RandomSymmetric(g, n), ref(n);
        // T carries the full random matrix, so entries outside the pattern are offered too and
        // must be ignored; ref keeps just those inside.
        for (size_t k = 0; k < ref.a.size(); k++) ref.a[k] = mask.a[k] != 0.0 ? full.a[k] : 0.0;
        XArray T(full);
        ASSERT_EQ(ZOLTDSMatSetArray(H.DS, T.X), 0);
        std::vector<double> x = kinds_ref::RandomVector(g, n), y(n, 9.0);
        ASSERT_EQ(ZOLTDSMatMult(H.DS, SDPConeVec{n, x.data()}, SDPConeVec{n, y.data()}), 0);
        std::vector<double> want = ref.Mult(x);
        for (int i = 0; i < n; i++) EXPECT_NEAR(y[i], want[i], 1e-14) << "row " << i;
        double q = 0;
        ASSERT_EQ(ZOLTDSVecVec(H.DS, SDPConeVec{n, x.data()}, &q), 0);
        EXPECT_NEAR(q, ref.Quad(x), 1e-13);
      }
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
}

TEST(SparseDSMat, InvalidPatternsAndFailedAllocationsCreateNothing) {
  // A valid pattern has nonnegative counts that sum to total and columns from 0 to the row number.
  // The negative count case sums to 1 as declared, so the sum alone does not expose it; in the
  // last case 3 columns in row 1 must repeat one.
  const struct {
    const char *name;
    int n;
    std::vector<int> counts, cols;
    int total;
  } table[] = {
      {"column above the diagonal", 2, {1, 1}, {0, 2}, 2},
      {"negative column", 2, {1, 1}, {0, -1}, 2},
      {"negative count", 2, {-1, 2}, {0, 1}, 1},
      {"counts exceed total", 3, {1, 2, 2}, {0, 0, 1}, 3},
      {"counts below total", 2, {1, 0}, {0, 0}, 2},
      {"more columns than the row holds", 2, {1, 3}, {0, 0, 1, 1}, 4},
  };
  long live = ZOLTHostLiveBlocks();
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    ZOLTDSMatOps *ops = nullptr;
    void *data = nullptr;
    int info = 0;
    Capture([&] { info = ZOLTCreateSparseDSMat(c.n, c.counts.data(), c.cols.data(), c.total, &ops, &data); });
    EXPECT_NE(info, 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
  for (int k = 1; k <= 4; k++) {
    SCOPED_TRACE(k);
    ZOLTDSMatOps *ops = nullptr;
    void *data = nullptr;
    std::vector<int> counts = {1, 2}, cols = {0, 0, 1};
    ZOLTHostFailAllocation(k);
    int info = 0;
    Capture([&] { info = ZOLTCreateSparseDSMat(2, counts.data(), cols.data(), 3, &ops, &data); });
    ZOLTHostFailAllocation(0);
    // If the constructor makes fewer than k allocations it succeeds, and the result must then be
    // destroyed for the block count to match. A failure must clean up after itself.
    if (info == 0) {
      ZOLTDSMat DS;
      ZOLTDSMatInitialize(&DS);
      ZOLTDSMatSetData(&DS, ops, data);
      ZOLTDSMatDestroy(&DS);
    } else {
      EXPECT_EQ(info, 1);
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
  for (int k = 1; k <= 3; k++) {
    ZOLTDualMatOps *o1, *o2;
    void *d1, *d2;
    ZOLTHostFailAllocation(k);
    int info = 0;
    Capture([&] { info = ZOLTDiagDualMatCreateP(3, &o1, &d1, &o2, &d2); });
    ZOLTHostFailAllocation(0);
    if (info == 0) {
      // No handle was set up here, so both halves are released through their own operation tables.
      o1->destroy(d1);
      o2->destroy(d2);
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live) << k;
  }
}

}  // namespace
