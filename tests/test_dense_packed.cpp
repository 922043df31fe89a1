// Dense packed kinds: the dense data matrix, the dual slack pair, Delta S
// and X, each checked against dense computations done here.
#include <gtest/gtest.h>

#include "capture.h"

#include "flat_reference.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include "dlpack.h"
#include "zolthost.h"
}

namespace {

using zolt_test::Capture;
using zolt_test::Has;

using flat_ref::Dense;
using flat_ref::Inverse;
using flat_ref::MatVec;
using flat_ref::MaxDiff;
using flat_ref::Pack;
using flat_ref::RandomSPD;
using flat_ref::RandomSymmetric;
using flat_ref::RandomVec;
using flat_ref::Unpack;

// Owns the handle of a dense data matrix over its packed array.
struct DataMat {
  int n;
  double alpha;
  Dense packed;
  ZOLTDataMat A;
  // Members are initialised in declaration order, so packed is filled before the body passes its
  // pointer on. The checks are EXPECT because gtest's ASSERT returns from the function, which a
  // constructor does not allow.
  DataMat(const Dense &a, int n_, double alpha_) : n(n_), alpha(alpha_), packed(Pack(a, n_)) {
    ZOLTDataMatOps *ops;
    void *data;
    EXPECT_EQ(ZOLTGetDmat(n, alpha, packed.data(), &ops, &data), 0);
    EXPECT_EQ(ZOLTDataMatSetData(&A, ops, data), 0);
  }
  ~DataMat() { ZOLTDataMatDestroy(&A); }
  // The scratch arrays are local and gone on return, so eigenpairs read later through
  // ZOLTDataMatGetEig cannot rest in them. The length passed for w1 is the packed size n(n+1)/2,
  // one less than allocated: n = 9 gives 45 of 46, with 235 doubles in w2 and 118 ints in iw.
  int Factor() {
    std::vector<double> w1(n * (n + 1) / 2 + 1), v(n), w2(26 * n + 1);
    std::vector<int> iw(13 * n + 1);
    SDPConeVec vec = {n, v.data()};
    return ZOLTDataMatFactor(A, vec, w1.data(), (int)w1.size() - 1, w2.data(), (int)w2.size(), iw.data(),
                             (int)iw.size());
  }
};

TEST(DensePackedData, OperationsAgainstDenseReference) {
  for (int n : {1, 3, 7}) {
    SCOPED_TRACE(n);
    // A scale that is negative and not of unit size shows when it is dropped or applied twice:
    // linear results carry -1.5, the squared norm carries 2.25.
    const double alpha = -1.5;
    Dense a = RandomSymmetric(n, 11 + n);
    DataMat M(a, n, alpha);
    EXPECT_STREQ(M.A.ops->name, "DENSE VECH MATRIX");
    EXPECT_EQ(M.A.ops->id, 1);

    // dot against an X array whose diagonal the caller has halved.
    Dense x = RandomSymmetric(n, 5 + n), xp = Pack(x, n);
    // Row i of the packed lower triangle ends at index i(i+3)/2, so the diagonal sits at 0, 2, 5
    // for n = 3. Halving it lets a dot product that doubles the packed sum count diagonal entries
    // once and off-diagonal ones twice.
    for (int i = 0; i < n; i++) xp[i * (i + 3) / 2] *= 0.5;
    double trace = 0.0;
    for (int k = 0; k < n * n; k++) trace += alpha * a[k] * x[k];
    double r = 0.0;
    ASSERT_EQ(ZOLTDataMatDot(M.A, xp.data(), (int)xp.size(), n, &r), 0);
    EXPECT_NEAR(r, trace, 1e-12);

    // vecvec before factoring uses the packed array.
    std::vector<double> v = RandomVec(n, 3);
    SDPConeVec vv = {n, v.data()};
    std::vector<double> av = MatVec(a, v);
    double ref = 0.0;
    for (int i = 0; i < n; i++) ref += alpha * v[i] * av[i];
    ASSERT_EQ(ZOLTDataMatVecVec(M.A, vv, &r), 0);
    EXPECT_NEAR(r, ref, 1e-12);

    // addmultiple: y += a * alpha * A.
    Dense y = Pack(x, n), expect = y;
    for (size_t k = 0; k < y.size(); k++) expect[k] += 0.25 * alpha * M.packed[k];
    ASSERT_EQ(ZOLTDataMatAddMultiple(M.A, 0.25, y.data(), (int)y.size(), n), 0);
    EXPECT_LT(MaxDiff(y.data(), expect.data(), (int)y.size()), 1e-14);

    double f = 0.0;
    for (double e : a) f += alpha * alpha * e * e;
    ASSERT_EQ(ZOLTDataMatFNorm2(M.A, n, &r), 0);
    EXPECT_NEAR(r, f, 1e-12);

    std::vector<int> nz(n, 0);
    int nnz = 0;
    ASSERT_EQ(ZOLTDataMatGetRowNonzeros(M.A, 0, n, nz.data(), &nnz), 0);
    EXPECT_EQ(nnz, n);
    for (int c : nz) EXPECT_EQ(c, 1);
    ASSERT_EQ(ZOLTDataMatCountNonzeros(M.A, &nnz, n), 0);
    EXPECT_EQ(nnz, n * (n + 1) / 2);
  }
}

// sum_k lambda_k v_k v_k' must rebuild alpha A.
void ExpectReconstructs(DataMat &M, const Dense &a, int expected_rank) {
  // rank starts at -1, so a call that leaves it unwritten cannot pass, not even for an expected
  // rank of 0. A failed ASSERT in this helper ends only the helper; the calling test goes on.
  int n = M.n, rank = -1;
  ASSERT_EQ(ZOLTDataMatGetRank(M.A, &rank, n), 0);
  EXPECT_EQ(rank, expected_rank);
  Dense sum(n * n, 0.0);
  std::vector<double> v(n);
  std::vector<int> idx(n + 1);
  SDPConeVec vec = {n, v.data()};
  ZOLTIndex ind = {idx.data()};
  double prev = -1e300;
  for (int k = 0; k < rank; k++) {
    double lambda = 0;
    ASSERT_EQ(ZOLTDataMatGetEig(M.A, k, vec, ind, &lambda), 0);
    // The index list holds its length in slot 0 and the positions after it. A dense eigenvector
    // lists them all, so for n = 9 slot 0 is 9 and slot 9 is 8.
    EXPECT_EQ(idx[0], n);
    EXPECT_EQ(idx[n], n - 1);
    EXPECT_GT(std::fabs(lambda), 1e-12);
    // Ascending order is checked only for positive alpha, since a negative factor reverses the
    // order of the scaled values.
    if (M.alpha > 0) EXPECT_GE(lambda, prev);
    prev = lambda;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) sum[i * n + j] += lambda * v[i] * v[j];
  }
  // lambda already includes alpha, so the sum is compared with alpha A. The sign of an eigenvector
  // cancels in v_i v_j and does not matter here.
  for (int k = 0; k < n * n; k++) EXPECT_NEAR(sum[k], M.alpha * a[k], 1e-10) << k;
}

TEST(DensePackedData, EigenFactorisationReconstructs) {
  int n = 9;
  Dense a = RandomSymmetric(n, 21);
  DataMat M(a, n, 2.0);
  ASSERT_EQ(M.Factor(), 0);
  ExpectReconstructs(M, a, n);

  // A second factorisation keeps the same pairs.
  std::vector<double> v1(n), v2(n);
  std::vector<int> idx(n + 1);
  SDPConeVec a1 = {n, v1.data()}, a2 = {n, v2.data()};
  ZOLTIndex ind = {idx.data()};
  double l1, l2;
  ASSERT_EQ(ZOLTDataMatGetEig(M.A, 4, a1, ind, &l1), 0);
  ASSERT_EQ(M.Factor(), 0);
  ASSERT_EQ(ZOLTDataMatGetEig(M.A, 4, a2, ind, &l2), 0);
  // Exact equality is stricter than the reconstruction: an eigenvector returned with flipped sign
  // would rebuild the same matrix but fail here.
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(v1, v2);
}

TEST(DensePackedData, RankOneUsesEigenFormForVecVec) {
  int n = 12;
  std::vector<double> u = RandomVec(n, 8);
  Dense a(n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) a[i * n + j] = u[i] * u[j];
  DataMat M(a, n, 0.5);
  ASSERT_EQ(M.Factor(), 0);
  // u u' has one nonzero eigenvalue, scaled to 0.5 |u|^2. The other eleven come out as rounding
  // noise at most and must be dropped for the rank to be 1.
  ExpectReconstructs(M, a, 1);

  std::vector<double> x = RandomVec(n, 9);
  double ux = 0;
  for (int i = 0; i < n; i++) ux += u[i] * x[i];
  SDPConeVec xv = {n, x.data()};
  // Spoil the packed array: a result from the eigenpairs does not notice.
  for (double &e : M.packed) e = 1e6;
  double r = 0;
  ASSERT_EQ(ZOLTDataMatVecVec(M.A, xv, &r), 0);
  EXPECT_NEAR(r, 0.5 * ux * ux, 1e-10);
}

TEST(DensePackedData, ZeroAndUnfactoredMatrices) {
  int n = 4;
  Dense zero(n * n, 0.0);
  DataMat Z(zero, n, 1.0);
  int rank = -1, code = 0;
  std::string out = Capture([&] { code = ZOLTDataMatGetRank(Z.A, &rank, n); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Has(out, "Vech Matrix not factored yet\n")) << out;
  EXPECT_TRUE(Has(out, "Data natrix type: DENSE VECH MATRIX,\n")) << out;

  ASSERT_EQ(Z.Factor(), 0);
  ASSERT_EQ(ZOLTDataMatGetRank(Z.A, &rank, n), 0);
  EXPECT_EQ(rank, 0);
  std::vector<double> v(n);
  std::vector<int> idx(n + 1);
  SDPConeVec vec = {n, v.data()};
  ZOLTIndex ind = {idx.data()};
  double lambda;
  out = Capture([&] { code = ZOLTDataMatGetEig(Z.A, 0, vec, ind, &lambda); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Has(out, "Vech Matrix not factored yet\n")) << out;

  // Out-of-range eigenpair index on a factored matrix.
  Dense a = RandomSymmetric(n, 2);
  DataMat M(a, n, 1.0);
  ASSERT_EQ(M.Factor(), 0);
  // Valid pair indices run from 0 to n - 1, so n is the first one past the end.
  out = Capture([&] { code = ZOLTDataMatGetEig(M.A, n, vec, ind, &lambda); });
  EXPECT_NE(code, 0);

  // A value that is not a finite number is refused at factorisation.
  for (double bad : {std::nan(""), HUGE_VAL}) {
    Dense c = RandomSymmetric(n, 4);
    // Entries (0,1) and (1,0) are both set, so the bad value reaches the packed array whichever
    // triangle Pack reads.
    c[1] = c[n] = bad;
    DataMat B(c, n, 1.0);
    out = Capture([&] { code = B.Factor(); });
    EXPECT_NE(code, 0);
    EXPECT_TRUE(Has(out, "not a finite number")) << out;
  }

  // No array for a nonempty matrix.
  ZOLTDataMatOps *ops;
  void *data;
  out = Capture([&] { code = ZOLTGetDmat(3, 1.0, nullptr, &ops, &data); });
  EXPECT_NE(code, 0);
}

// ---- the dual slack pair, Delta S and X ----

struct DualPair {
  // S1 and S2 come from one create call and work as partners: inverting S1 writes into the array
  // of S2. X carries the packed input that ZOLTDualMatSetArray loads into either of them.
  int n;
  ZOLTDualMat S1, S2;
  ZOLTVMat X;
  explicit DualPair(int n_) : n(n_) {
    ZOLTDualMatOps *o1, *o2;
    void *d1, *d2;
    EXPECT_EQ(ZOLTLAPACKDualMatCreate2(n, &o1, &d1, &o2, &d2), 0);
    ZOLTDualMatSetData(&S1, o1, d1);
    ZOLTDualMatSetData(&S2, o2, d2);
    ZOLTVMatOps *xo;
    void *xd;
    EXPECT_EQ(ZOLTXMatCreate(n, &xo, &xd), 0);
    ZOLTVMatSetData(&X, xo, xd);
  }
  ~DualPair() {
    ZOLTDualMatDestroy(&S1);
    ZOLTDualMatDestroy(&S2);
    ZOLTVMatDestroy(&X);
  }
  // Fills the storage of X in place between get and restore. The tests follow it with
  // ZOLTDualMatSetArray when S1 or S2 is to take the new values.
  void SetX(const Dense &a) {
    double *v;
    int nn;
    ZOLTVMatGetArray(X, &v, &nn);
    ASSERT_EQ(nn, n * (n + 1) / 2);
    Dense p = Pack(a, n);
    std::copy(p.begin(), p.end(), v);
    ZOLTVMatRestoreArray(X, &v, &nn);
  }
};

// The calls build on each other: load, factor, then determinant and solves from the factor, then
// invert, and only then the products and sums with the inverse. n = 16 is there for the short
// index list below.
TEST(DensePackedDual, FactorSolveInverseAndLogDet) {
  for (int n : {1, 5, 16}) {
    SCOPED_TRACE(n);
    DualPair P(n);
    Dense s = RandomSPD(n, 30 + n);
    P.SetX(s);
    ASSERT_EQ(ZOLTDualMatSetArray(P.S1, P.X), 0);
    int psd = 0;
    ASSERT_EQ(ZOLTDualMatCholeskyFactor(P.S1, &psd), 0);
    EXPECT_EQ(psd, 1);

    double logdet_ref;
    Dense inv = Inverse(s, n, &logdet_ref);
    double logdet = 0;
    ASSERT_EQ(ZOLTDualMatLogDeterminant(P.S1, &logdet), 0);
    EXPECT_NEAR(logdet, logdet_ref, 1e-10 * std::max(1.0, std::fabs(logdet_ref)));

    // backward(forward(b)) = S^{-1} b and |forward(b)|^2 = b' S^{-1} b.
    std::vector<double> b = RandomVec(n, 4), z(n), x(n);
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

    // The inverse is written into the partner's array.
    double *partner;
    int nn2;
    ASSERT_EQ(ZOLTDualMatInvert(P.S1), 0);
    ASSERT_EQ(P.S2.ops->getarray(P.S2.data, &partner, &nn2), 0);
    ASSERT_EQ(nn2, n * (n + 1) / 2);
    Dense pinv = Pack(inv, n);
    EXPECT_LT(MaxDiff(partner, pinv.data(), nn2), 1e-10);

    // Full and short index lists give the same product.
    std::vector<int> all(n + 1), few(3);
    all[0] = n;
    for (int i = 0; i < n; i++) all[i + 1] = i;
    ZOLTIndex full = {all.data()};
    ASSERT_EQ(ZOLTDualMatInverseMultiply(P.S1, full, bv, xv), 0);
    EXPECT_LT(MaxDiff(x.data(), ref.data(), n), 1e-10);
    if (n >= 16) {
      std::vector<double> e(n, 0.0);
      e[2] = 1.5;
      e[n - 1] = -2.0;
      // Slot 0 is the count, so this lists positions 2 and 15 for n = 16, just where e is nonzero.
      // The expected product is 1.5 times column 2 of the inverse minus 2 times column 15.
      few = {2, 2, n - 1};
      ZOLTIndex shortlist = {few.data()};
      SDPConeVec ev = {n, e.data()};
      ASSERT_EQ(ZOLTDualMatInverseMultiply(P.S1, shortlist, ev, xv), 0);
      std::vector<double> eref = MatVec(inv, e);
      EXPECT_LT(MaxDiff(x.data(), eref.data(), n), 1e-10);
    }

    // inverseadd into X's array.
    P.SetX(s);
    // X holds s again before the call, so a result that overwrote instead of adding would differ.
    // Diagonal entries are added whole, with no halving.
    ASSERT_EQ(ZOLTDualMatInverseAdd(P.S1, -0.5, P.X), 0);
    double *xa;
    int nn;
    ZOLTVMatGetArray(P.X, &xa, &nn);
    Dense expect = Pack(s, n);
    for (int k = 0; k < nn; k++) expect[k] += -0.5 * pinv[k];
    EXPECT_LT(MaxDiff(xa, expect.data(), nn), 1e-10);
    ZOLTVMatRestoreArray(P.X, &xa, &nn);

    int full_flag = 0;
    ZOLTDualMatIsFull(P.S1, &full_flag);
    EXPECT_EQ(full_flag, 1);
  }
}

TEST(DensePackedDual, IndefiniteAndZeroDiagonal) {
  int n = 3;
  DualPair P(n);
  Dense s = {1, 2, 0, 2, 1, 0, 0, 0, 1};  // eigenvalues -1, 1, 3
  P.SetX(s);
  ASSERT_EQ(ZOLTDualMatSetArray(P.S1, P.X), 0);
  int psd = 1;
  // Failing to be definite is an answer, not an error: the call returns 0 and clears psd. Here
  // elimination leaves 1 - 2*2 = -3 as the second pivot.
  EXPECT_EQ(ZOLTDualMatCholeskyFactor(P.S1, &psd), 0);
  EXPECT_EQ(psd, 0);

  // A zero diagonal entry is scaled by 1/sqrt(1e-8) = 1e4 and still factors
  // (to a not-definite flag) without failing.
  Dense z = {0, 0, 0, 0, 4, 1, 0, 1, 4};
  P.SetX(z);
  ASSERT_EQ(ZOLTDualMatSetArray(P.S2, P.X), 0);
  // The lower 2 by 2 block of z has determinant 4*4 - 1 = 15 and is definite, so the zero first
  // row is the sole cause of the flag. This also loads and factors the second matrix of the pair.
  EXPECT_EQ(ZOLTDualMatCholeskyFactor(P.S2, &psd), 0);
  EXPECT_EQ(psd, 0);
}

TEST(DensePackedDual, SparseShortListMatchesDenseProduct) {
  int n = 20;  // n/4 = 5: lists of up to 4 take the column path
  DualPair P(n);
  Dense s = RandomSPD(n, 77);
  P.SetX(s);
  ASSERT_EQ(ZOLTDualMatSetArray(P.S1, P.X), 0);
  int psd;
  ASSERT_EQ(ZOLTDualMatCholeskyFactor(P.S1, &psd), 0);
  ASSERT_EQ(ZOLTDualMatInvert(P.S1), 0);
  Dense inv = Inverse(s, n, nullptr);
  // The lists cover the first column, the last one and the longest list below n/4. The first entry
  // spells out its type because the element type of the braced list is deduced from it.
  for (std::vector<int> list : {std::vector<int>{0}, {19}, {3, 7, 11, 19}}) {
    std::vector<double> b(n, 0.0), x(n, 99.0);
    std::vector<int> store(1 + list.size());
    store[0] = (int)list.size();
    for (size_t t = 0; t < list.size(); t++) {
      store[t + 1] = list[t];
      b[list[t]] = 1.0 + t;
    }
    SDPConeVec bv = {n, b.data()}, xv = {n, x.data()};
    ZOLTIndex ind = {store.data()};
    ASSERT_EQ(ZOLTDualMatInverseMultiply(P.S1, ind, bv, xv), 0);
    std::vector<double> ref = MatVec(inv, b);
    EXPECT_LT(MaxDiff(x.data(), ref.data(), n), 1e-12);
  }
}

TEST(DensePackedDSAndX, OperationsAgainstDenseReference) {
  int n = 6;
  ZOLTVMatOps *xo;
  void *xd;
  ASSERT_EQ(ZOLTXMatCreate(n, &xo, &xd), 0);
  ZOLTVMat X;
  ASSERT_EQ(ZOLTVMatSetData(&X, xo, xd), 0);
  EXPECT_STREQ(X.ops->name, "DENSE,SYMMETRIC,PACKED STORAGE");
  int order = 0;
  ASSERT_EQ(ZOLTVMatGetSize(X, &order), 0);
  EXPECT_EQ(order, n);

  // X += a v v', twice.
  std::vector<double> u = RandomVec(n, 1), w = RandomVec(n, 2);
  SDPConeVec uv = {n, u.data()}, wv = {n, w.data()};
  ASSERT_EQ(ZOLTVMatAddOuterProduct(X, 2.0, uv), 0);
  ASSERT_EQ(ZOLTVMatAddOuterProduct(X, -0.5, wv), 0);
  Dense ref(n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) ref[i * n + j] = 2.0 * u[i] * u[j] - 0.5 * w[i] * w[j];
  // The order matters: an entry d becomes 3d - 1, so 2 goes to 5; shifting first would give 3.
  ASSERT_EQ(ZOLTVMatScaleDiagonal(X, 3.0), 0);
  ASSERT_EQ(ZOLTVMatShiftDiagonal(X, -1.0), 0);
  for (int i = 0; i < n; i++) ref[i * n + i] = 3.0 * ref[i * n + i] - 1.0;

  double *xa;
  int nn;
  ASSERT_EQ(ZOLTVMatGetArray(X, &xa, &nn), 0);
  ASSERT_EQ(nn, n * (n + 1) / 2);
  Dense rp = Pack(ref, n);
  EXPECT_LT(MaxDiff(xa, rp.data(), nn), 1e-13);
  Dense saved(xa, xa + nn);

  double f = 0, fref = 0;
  for (double e : ref) fref += e * e;
  // The result is the squared Frobenius norm, without a root and over the full square.
  ASSERT_EQ(ZOLTVMatNormF2(X, &f), 0);
  EXPECT_NEAR(f, fref, 1e-12);
  EXPECT_EQ(Dense(xa, xa + nn), saved);  // the diagonal is left exactly as it was

  std::vector<double> y(n);
  SDPConeVec yv = {n, y.data()};
  ASSERT_EQ(ZOLTVMatMult(X, uv, yv), 0);
  std::vector<double> yref = MatVec(ref, u);
  EXPECT_LT(MaxDiff(y.data(), yref.data(), n), 1e-13);

  // Delta S over X's array: the same storage.
  ZOLTDSMatOps *dso;
  void *dsd;
  ASSERT_EQ(ZOLTCreateDSMatWithArray(n, xa, nn, &dso, &dsd), 0);
  ZOLTDSMat DS;
  ASSERT_EQ(ZOLTDSMatSetData(&DS, dso, dsd), 0);
  ASSERT_EQ(ZOLTDSMatSetArray(DS, X), 0);
  ASSERT_EQ(ZOLTDSMatMult(DS, wv, yv), 0);
  yref = MatVec(ref, w);
  EXPECT_LT(MaxDiff(y.data(), yref.data(), n), 1e-13);
  double q = 0, qref = 0;
  for (int i = 0; i < n; i++) qref += w[i] * yref[i];
  ASSERT_EQ(ZOLTDSVecVec(DS, wv, &q), 0);
  EXPECT_NEAR(q, qref, 1e-12);

  // A size mismatch is refused.
  std::vector<double> shortv(n - 1);
  SDPConeVec sv = {n - 1, shortv.data()};
  std::string out = Capture([&] { EXPECT_NE(ZOLTDSMatMult(DS, sv, sv), 0); });

  ASSERT_EQ(ZOLTVMatZeroEntries(X), 0);
  for (int k = 0; k < nn; k++) EXPECT_EQ(xa[k], 0.0);
  ZOLTVMatRestoreArray(X, &xa, &nn);
  ASSERT_EQ(ZOLTDSMatDestroy(&DS), 0);  // does not free X's array
  ASSERT_EQ(ZOLTVMatDestroy(&X), 0);
}

TEST(DensePackedConstruction, ShortArrayAndAllocationFailures) {
  double v[5];
  ZOLTDSMatOps *ops;
  void *data;
  int code = 0;
  // Order 3 needs 3*4/2 = 6 entries and 5 are offered. v can stay uninitialised because the length
  // alone is expected to be refused.
  std::string out = Capture([&] { code = ZOLTCreateDSMatWithArray(3, v, 5, &ops, &data); });
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(Has(out, "ZOLTLAPACKROUTINE(): ")) << out;
  EXPECT_TRUE(Has(out, "Array must have length of : 6 \n")) << out;

  // Every allocation of the pair constructor may fail; nothing leaks.
  long live = ZOLTHostLiveBlocks();
  // k makes the k-th following allocation fail, so the loop stops the constructor at a different
  // point each round. The live block count must return to the baseline even though no handle
  // exists to destroy.
  for (int k = 1; k <= 4; k++) {
    ZOLTDualMatOps *o1, *o2;
    void *d1, *d2;
    ZOLTHostFailAllocation(k);
    out = Capture([&] { code = ZOLTLAPACKDualMatCreate2(4, &o1, &d1, &o2, &d2); });
    ZOLTHostFailAllocation(0);
    EXPECT_EQ(code, 1) << k;
    EXPECT_EQ(ZOLTHostLiveBlocks(), live) << k;
  }
  // Factoring a data matrix with failing allocations fails cleanly.
  int n = 5;
  Dense a = RandomSymmetric(n, 3);
  for (int k = 1; k <= 4; k++) {
    // M is built before the hook is armed, so the failure falls inside Factor and not in the
    // creation.
    DataMat M(a, n, 1.0);
    ZOLTHostFailAllocation(k);
    out = Capture([&] { code = M.Factor(); });
    ZOLTHostFailAllocation(0);
    EXPECT_EQ(code, 1) << k;
  }
  // Checked after the loop, when each M has been destroyed, because a living M may hold blocks of
  // its own.
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);
}

}  // namespace
