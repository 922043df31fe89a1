// The identity ("MULTIPLE OF IDENTITY") and constant ("ALL ELEMENTS THE
// SAME") data matrices against dense references.
#include <gtest/gtest.h>

#include "capture.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kinds_reference.h"

extern "C" {
#include "identity.h"
#include "onemat.h"
#include "sdpconevec.h"
#include "zoltdatamat.h"
#include "zolthost.h"
}

namespace {

using zolt_test::Capture;

using kinds_ref::Dense;
using kinds_ref::Packed;

enum Kind { kIdentity, kConstant };

// Owns one data matrix for the length of a scope. The constructor obtains the kind's operations
// and data from the library and joins them in A; the destructor releases them, which the live
// block counts rely on.
struct Handle {
  ZOLTDataMat A;
  Handle(Kind kind, int n, double c) {
    ZOLTDataMatOps *ops = nullptr;
    void *data = nullptr;
    ZOLTDataMatInitialize(&A);
    if (kind == kIdentity)
      EXPECT_EQ(ZOLTSetIdentityP(n, c, &ops, &data), 0);
    else
      EXPECT_EQ(ZOLTGetConstantMat(n, c, 'P', &ops, &data), 0);
    EXPECT_EQ(ZOLTDataMatSetData(&A, ops, data), 0);
  }
  ~Handle() { ZOLTDataMatDestroy(&A); }
};

// Writes only the entries equal to c and relies on Dense starting out as zero.
Dense Reference(Kind kind, int n, double c) {
  Dense d(n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      if (kind == kConstant || i == j) d(i, j) = c;
  return d;
}

TEST(StructuredDataMat, MatchDenseReference) {
  const struct {
    const char *name;
    Kind kind;
    int n;
    double c;
  } table[] = {{"identity 1", kIdentity, 1, 1.0}, {"identity 5 times -2.5", kIdentity, 5, -2.5},
               {"identity 0", kIdentity, 0, 1.0}, {"constant 1", kConstant, 1, 4.0},
               {"constant 6 times 0.75", kConstant, 6, 0.75}, {"constant 0", kConstant, 0, 1.0}};
  // One generator serves all cases, so adding or moving a table row changes the random data of the
  // rows after it.
  std::mt19937 g(11);
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    // Taken before the inner scope and compared after it, when the Handle has been destroyed.
    long live = ZOLTHostLiveBlocks();
    {
      const int n = c.n, nn = n * (n + 1) / 2;
      Handle H(c.kind, n, c.c);
      Dense ref = Reference(c.kind, n, c.c);
      EXPECT_STREQ(H.A.ops->name, c.kind == kIdentity ? "MULTIPLE OF IDENTITY" : "ALL ELEMENTS THE SAME");
      EXPECT_EQ(H.A.ops->id, c.kind == kIdentity ? 12 : 14);

      Dense X = kinds_ref::RandomSymmetric(g, n);
      // ZOLTDataMatDot counts every stored entry twice. That is right for an off-diagonal pair but
      // not for the diagonal, so the diagonal is halved to obtain the trace of the product.
      std::vector<double> xh = kinds_ref::HalvedDiagonal(X);
      double dot = 0;
      ASSERT_EQ(ZOLTDataMatDot(H.A, xh.data(), nn, n, &dot), 0);
      EXPECT_NEAR(dot, ref.Trace(X), 1e-12);

      std::vector<double> x = kinds_ref::RandomVector(g, n);
      double q = 0;
      ASSERT_EQ(ZOLTDataMatVecVec(H.A, SDPConeVec{n, x.data()}, &q), 0);
      EXPECT_NEAR(q, ref.Quad(x), 1e-12);

      // Here the diagonal is not halved: adding a multiple works on the plain packed entries.
      std::vector<double> y = X.ToPacked(), rp = ref.ToPacked();
      ASSERT_EQ(ZOLTDataMatAddMultiple(H.A, 2.0, y.data(), nn, n), 0);
      std::vector<double> x0 = X.ToPacked();
      for (int k = 0; k < nn; k++) EXPECT_NEAR(y[k], x0[k] + 2.0 * rp[k], 1e-14);

      double f = -1;
      ASSERT_EQ(ZOLTDataMatFNorm2(H.A, n, &f), 0);
      EXPECT_NEAR(f, ref.FNorm2(), 1e-12);

      for (int r = 0; r < n; r++) {
        // Cleared for each row, because the marks are expected to be exactly 0 or 1.
        std::vector<int> nz(n, 0);
        int cnt = -1;
        ASSERT_EQ(ZOLTDataMatGetRowNonzeros(H.A, r, n, nz.data(), &cnt), 0);
        int marked = 0;
        for (int col = 0; col < n; col++) {
          EXPECT_EQ(nz[col], ref(r, col) != 0.0 ? 1 : 0) << "row " << r << " column " << col;
          marked += nz[col];
        }
        EXPECT_EQ(cnt, marked);
      }
      int nnz = -1;
      ASSERT_EQ(ZOLTDataMatCountNonzeros(H.A, &nnz, n), 0);
      // The expected count is n for the constant kind as well, although each of its rows reports n
      // nonzeros.
      EXPECT_EQ(nnz, n);

      // No work areas: both kinds are factored without any.
      ASSERT_EQ(ZOLTDataMatFactor(H.A, SDPConeVec{0, nullptr}, nullptr, 0, nullptr, 0, nullptr, 0), 0);
      int rank = -1;
      ASSERT_EQ(ZOLTDataMatGetRank(H.A, &rank, n), 0);
      EXPECT_EQ(rank, c.kind == kIdentity ? n : 1);
      Dense sum(n);
      // Filled with 5.0 so that an entry the call leaves unwritten shows up in the zero check
      // below.
      std::vector<double> v(n, 5.0);
      // idx[0] receives the number of listed positions and the positions follow, hence n + 1
      // entries.
      std::vector<int> idx(n + 1, -1);
      // The constant kind reports rank 1 even at order 0, so the test on n keeps the loop from
      // asking for a vector of length 0.
      for (int k = 0; k < rank && n > 0; k++) {
        double lambda = 0;
        ASSERT_EQ(ZOLTDataMatGetEig(H.A, k, SDPConeVec{n, v.data()}, ZOLTIndex{idx.data()}, &lambda), 0);
        std::vector<int> listed(n, 0);
        // at() throws on a position outside the matrix, so a bad index ends the test instead of
        // writing out of bounds.
        for (int t = 0; t < idx[0]; t++) listed.at(idx[1 + t]) = 1;
        for (int i = 0; i < n; i++) {
          if (!listed[i]) EXPECT_EQ(v[i], 0.0);
          for (int j = 0; j < n; j++) sum(i, j) += lambda * v[i] * v[j];
        }
      }
      // The sum of lambda v v' must rebuild the matrix. The vectors need not have unit length:
      // lambda 3 with v = (1, 1) gives 3 in all four places.
      EXPECT_LT(sum.MaxAbsDiff(ref), 1e-14);
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
}

TEST(StructuredDataMat, IdentityOfOrderThree) {
  Handle H(kIdentity, 3, 2.0);
  // In packed order the diagonal sits at indices 0, 2 and 5, so it is 1, 2, 3. The tens are off
  // the diagonal and must not enter the product, which is 2 * 2 * 6 = 24.
  std::vector<double> x = {1.0, 10.0, 2.0, 20.0, 30.0, 3.0};
  double r = 0;
  ASSERT_EQ(ZOLTDataMatDot(H.A, x.data(), 6, 3, &r), 0);
  EXPECT_EQ(r, 2 * 2 * (1.0 + 2.0 + 3.0));
  ASSERT_EQ(ZOLTDataMatFNorm2(H.A, 3, &r), 0);
  // Three diagonal entries of 2 squared.
  EXPECT_EQ(r, 12.0);
  // Beyond the rank: eigenvalue 0, the vector and list untouched.
  std::vector<double> v(3, 9.0);
  std::vector<int> idx(4, 9);
  double lambda = 1;
  ASSERT_EQ(ZOLTDataMatGetEig(H.A, 3, SDPConeVec{3, v.data()}, ZOLTIndex{idx.data()}, &lambda), 0);
  EXPECT_EQ(lambda, 0.0);
  EXPECT_EQ(v, std::vector<double>(3, 9.0));
  // A row outside the matrix has no nonzeros.
  std::vector<int> nz(3, 0);
  int cnt = -1;
  ASSERT_EQ(ZOLTDataMatGetRowNonzeros(H.A, 3, 3, nz.data(), &cnt), 0);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(nz, std::vector<int>(3, 0));
  ASSERT_EQ(ZOLTDataMatGetRowNonzeros(H.A, -1, 3, nz.data(), &cnt), 0);
  EXPECT_EQ(cnt, 0);
}

TEST(StructuredDataMat, ConstantOfOrderTwo) {
  Handle H(kConstant, 2, 3.0);
  std::vector<double> y = {1.0, 2.0, 4.0};
  ASSERT_EQ(ZOLTDataMatAddMultiple(H.A, 0.5, y.data(), 3, 2), 0);
  // Every entry grows by 0.5 * 3 = 1.5. These numbers are exact in binary, so equality is tested
  // without a tolerance.
  EXPECT_EQ(y, (std::vector<double>{2.5, 3.5, 5.5}));
  double r = 0;
  ASSERT_EQ(ZOLTDataMatFNorm2(H.A, 2, &r), 0);
  // All four entries count: 4 * 9 = 36.
  EXPECT_EQ(r, 36.0);
  std::vector<double> x = {0.5, -2.0};
  ASSERT_EQ(ZOLTDataMatVecVec(H.A, SDPConeVec{2, x.data()}, &r), 0);
  // The entries of x sum to -1.5, and the form is 3 times the square of that sum.
  EXPECT_EQ(r, 3.0 * 1.5 * 1.5);
  int nnz = 0;
  ZOLTDataMatCountNonzeros(H.A, &nnz, 2);
  EXPECT_EQ(nnz, 2);
  std::vector<double> v(2);
  std::vector<int> idx(3);
  double lambda = 0;
  ASSERT_EQ(ZOLTDataMatGetEig(H.A, 0, SDPConeVec{2, v.data()}, ZOLTIndex{idx.data()}, &lambda), 0);
  EXPECT_EQ(lambda, 3.0);
  EXPECT_EQ(v, (std::vector<double>{1.0, 1.0}));
  int info = 0;
  // Asking beyond the rank is an error for this kind, while the identity kind succeeds with
  // eigenvalue 0.
  std::string out = Capture([&] { info = ZOLTDataMatGetEig(H.A, 1, SDPConeVec{2, v.data()}, ZOLTIndex{idx.data()}, &lambda); });
  EXPECT_EQ(info, 1);
}

TEST(StructuredDataMat, BadArgumentsAreRefused) {
  ZOLTDataMatOps *ops = nullptr;
  void *data = nullptr;
  // The count covers the refused constructors below, which must leave nothing allocated behind.
  long live = ZOLTHostLiveBlocks();
  int info = 0;
  Capture([&] { info = ZOLTGetConstantMat(3, 1.0, 'U', &ops, &data); });
  EXPECT_NE(info, 0);
  Capture([&] { info = ZOLTGetConstantMat(-1, 1.0, 'P', &ops, &data); });
  EXPECT_NE(info, 0);
  Capture([&] { info = ZOLTSetIdentityP(-2, 1.0, &ops, &data); });
  EXPECT_NE(info, 0);
  // Set again before each constructor and cleared with 0 afterwards, so the handles built further
  // down get their memory.
  ZOLTHostFailAllocation(1);
  Capture([&] { info = ZOLTSetIdentityP(3, 1.0, &ops, &data); });
  EXPECT_EQ(info, 1);
  ZOLTHostFailAllocation(1);
  Capture([&] { info = ZOLTGetConstantMat(3, 1.0, 'P', &ops, &data); });
  EXPECT_EQ(info, 1);
  ZOLTHostFailAllocation(0);
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);

  // Arrays shorter than the packed triangle, vectors shorter than the order.
  for (Kind kind : {kIdentity, kConstant}) {
    Handle H(kind, 4, 1.0);
    // Holds the full ten entries of order 4 while the calls state a length of 9. The refusal must
    // therefore come from the stated length, and y must stay unchanged.
    std::vector<double> y(10, 0.0);
    double r;
    Capture([&] { info = ZOLTDataMatAddMultiple(H.A, 1.0, y.data(), 9, 4); });
    EXPECT_NE(info, 0);
    EXPECT_EQ(y, std::vector<double>(10, 0.0));
    Capture([&] { info = ZOLTDataMatDot(H.A, y.data(), 9, 4, &r); });
    EXPECT_NE(info, 0);
    Capture([&] { info = ZOLTDataMatVecVec(H.A, SDPConeVec{3, y.data()}, &r); });
    EXPECT_NE(info, 0);
    // One entry short of the order; the call has to refuse before it writes any of them.
    std::vector<double> v(3, 0.0);
    std::vector<int> idx(4, 0);
    Capture([&] { info = ZOLTDataMatGetEig(H.A, 0, SDPConeVec{3, v.data()}, ZOLTIndex{idx.data()}, &r); });
    EXPECT_NE(info, 0);
    EXPECT_EQ(v, std::vector<double>(3, 0.0));
  }
}

}  // namespace
