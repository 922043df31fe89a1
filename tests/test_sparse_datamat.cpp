// The sparse data matrix ("STANDARD VECH MATRIX"): products, norms and row
// patterns against a dense reference, and the eigen-factorisation in its
// diagonal, disjoint and general forms reconstructing the matrix.
#include <gtest/gtest.h>

#include "capture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kinds_reference.h"

extern "C" {
#include "sdpconevec.h"
#include "vech.h"
#include "zoltdatamat.h"
#include "zolthost.h"
}

namespace {

using zolt_test::Capture;

using kinds_ref::Dense;
using kinds_ref::Packed;

// A matrix given as nonzeros (i, j, value) with j <= i, stored at packed
// positions offset by base and scaled by alpha.
struct VechCase {
  const char *name;
  int n;
  // Subtracted from each stored position before decoding. With base 7, nonzero (5,2) has packed
  // index 5*6/2 + 2 = 17 and is stored as 24.
  int base;
  double alpha;
  std::vector<int> pos;
  // Values before scaling; alpha is applied by Reference() on the test side and by the matrix
  // under test on the other.
  std::vector<double> val;
  int form;  // expected factored form

  void Add(int i, int j, double v) {
    pos.push_back(Packed(i, j) + base);
    val.push_back(v);
  }
  // Undoes both the base offset and the alpha scaling, so the dense copy can be compared directly
  // with results from the matrix handle.
  Dense Reference() const {
    Dense d(n);
    for (size_t t = 0; t < pos.size(); t++) {
      int i, j;
      ZOLTVechIndexToRowCol(pos[t] - base, &i, &j);
      d.AddSym(i, j, alpha * val[t]);
    }
    return d;
  }
  // How often row r and column c are addressed by a stored nonzero.
  std::vector<int> Pattern(int r) const {
    // Counts positions, not values, so entries that cancel still count. For "chain", row 1 gives
    // {1, 0, 1}; for "cancelling", row 1 gives 2 in column 2.
    std::vector<int> cnt(n, 0);
    for (int p : pos) {
      int i, j;
      ZOLTVechIndexToRowCol(p - base, &i, &j);
      // The else keeps a diagonal nonzero, where i and j both equal r, from being counted twice.
      if (i == r)
        cnt[j]++;
      else if (j == r)
        cnt[i]++;
    }
    return cnt;
  }
};

VechCase Make(const char *name, int n, int base, double alpha, int form,
              std::initializer_list<std::tuple<int, int, double>> nz) {
  // The base has to be in place before the first Add, which folds it into each stored position.
  VechCase c{name, n, base, alpha, {}, {}, form};
  for (auto &e : nz) c.Add(std::get<0>(e), std::get<1>(e), std::get<2>(e));
  return c;
}

// The expected form follows the pattern: all nonzeros on the diagonal gives VECH_DIAGONAL, no row
// shared by two nonzeros gives VECH_DISJOINT, and the rest need VECH_EIGEN.
std::vector<VechCase> Cases() {
  std::vector<VechCase> cs;
  cs.push_back(Make("empty", 4, 0, 1.0, VECH_DIAGONAL, {}));
  cs.push_back(Make("one diagonal", 5, 0, 1.0, VECH_DIAGONAL, {{3, 3, 4.0}}));
  cs.push_back(Make("diagonal, base 1, alpha 2", 4, 1, 2.0, VECH_DIAGONAL, {{0, 0, 1.0}, {2, 2, -2.0}, {3, 3, 3.0}}));
  // Repeats stay in the diagonal form because eigenpairs 1.5 and 2.5 on the same row simply add up
  // to 4.
  cs.push_back(Make("repeated diagonal position", 3, 0, 1.0, VECH_DIAGONAL, {{1, 1, 1.5}, {1, 1, 2.5}}));
  cs.push_back(Make("one off-diagonal", 3, 0, 1.0, VECH_DISJOINT, {{2, 0, 1.5}}));
  cs.push_back(Make("disjoint with diagonal, base 7", 6, 7, -0.5, VECH_DISJOINT,
                    {{1, 0, 2.0}, {3, 3, -1.0}, {5, 2, 0.25}}));
  cs.push_back(Make("chain", 3, 0, 1.0, VECH_EIGEN, {{1, 0, 1.0}, {2, 1, 2.0}}));
  // Both nonzeros use rows 1 and 2, so they are not disjoint even though they name a single
  // position.
  cs.push_back(Make("repeated off-diagonal position", 4, 0, 1.0, VECH_EIGEN, {{2, 1, 1.0}, {2, 1, 0.5}}));
  cs.push_back(Make("cancelling", 4, 0, 1.0, VECH_EIGEN, {{2, 1, 1.0}, {2, 1, -1.0}}));
  // The entries are the outer product of (1, 2, -1) on rows 0, 2 and 5, for example 2 * -1 = -2 at
  // (5,2). With alpha 3 the one nonzero eigenvalue is 3 * (1 + 4 + 1) = 18.
  cs.push_back(Make("rank one on rows 0 2 5", 7, 0, 3.0, VECH_EIGEN,
                    {{0, 0, 1.0}, {2, 0, 2.0}, {2, 2, 4.0}, {5, 0, -1.0}, {5, 2, -2.0}, {5, 5, 1.0}}));
  {
    VechCase c{"tridiagonal", 8, 0, 1.0, {}, {}, VECH_EIGEN};
    for (int i = 0; i < 8; i++) {
      c.Add(i, i, 2.0 + i);
      if (i) c.Add(i, i - 1, -1.0);
    }
    cs.push_back(c);
  }
  {
    // The fixed seed repeats the same matrices on each run. Both random cases draw from this
    // generator in turn, so an extra draw in the first changes the values of the second.
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-1, 1);
    VechCase c{"dense random", 6, 0, 1.0, {}, {}, VECH_EIGEN};
    for (int i = 0; i < 6; i++)
      for (int j = 0; j <= i; j++) c.Add(i, j, u(g));
    cs.push_back(c);
    // A general 4x4 block on scattered rows of a large order.
    VechCase d{"small block in order 40", 40, 0, 1.0, {}, {}, VECH_EIGEN};
    // Ascending order matters: with b <= a it keeps rows[b] <= rows[a], as Add expects for the
    // lower triangle.
    const int rows[4] = {3, 10, 20, 37};
    for (int a = 0; a < 4; a++)
      for (int b = 0; b <= a; b++) d.Add(rows[a], rows[b], u(g));
    cs.push_back(d);
  }
  return cs;
}

// Owns a data-matrix handle and the work areas the block lends to Factor.
struct Mat {
  ZOLTDataMat A;
  int n;
  // Raw pointers into the case's vectors are handed over here, so keep the VechCase alive as long
  // as the Mat, as the tests below do. Checks are EXPECT because ASSERT returns from the function,
  // which a constructor does not allow.
  explicit Mat(const VechCase &c) : n(c.n) {
    ZOLTDataMatOps *ops = nullptr;
    void *data = nullptr;
    ZOLTDataMatInitialize(&A);
    EXPECT_EQ(ZOLTGetVechMat(c.n, c.base, c.alpha, c.pos.data(), c.val.data(), (int)c.pos.size(), &ops, &data), 0);
    EXPECT_EQ(ZOLTDataMatSetData(&A, ops, data), 0);
  }
  ~Mat() { ZOLTDataMatDestroy(&A); }
  // The cast holds because the data pointer came from ZOLTGetVechMat. It lets tests look at the
  // chosen form and the stored eigenpairs directly.
  VechMat *Record() const { return static_cast<VechMat *>(A.data); }
  // Supplies full-size work areas; for order 40 these are 820 and 1041 doubles and 521 ints. They
  // are locals that vanish on return, so a later Reconstruct() also shows that the factors do not
  // depend on them.
  int Factor() {
    std::vector<double> w1((size_t)n * (n + 1) / 2), v(n), w2(26 * n + 1);
    std::vector<int> iw(13 * n + 1);
    SDPConeVec sv{n, v.data()};
    return ZOLTDataMatFactor(A, sv, w1.data(), (int)w1.size(), w2.data(), (int)w2.size(), iw.data(), (int)iw.size());
  }
  // Sum of lambda_k v_k v_k' over all eigenpairs, checking each index list.
  Dense Reconstruct(int *rank_out) {
    // If the rank query fails, -1 makes the loop below run zero times and the caller gets a zero
    // sum.
    int rank = -1;
    EXPECT_EQ(ZOLTDataMatGetRank(A, &rank, n), 0);
    *rank_out = rank;
    Dense sum(n);
    // Filled with 7 rather than 0, and not reset between eigenpairs, so a zero found outside the
    // index list must have been written by ZOLTDataMatGetEig.
    std::vector<double> v(n, 7.0);
    // Slot 0 receives the number of listed rows and the rows follow, hence n + 1 entries.
    std::vector<int> idx(n + 1, -1);
    SDPConeVec sv{n, v.data()};
    ZOLTIndex ind{idx.data()};
    for (int k = 0; k < rank; k++) {
      double lambda = 0;
      EXPECT_EQ(ZOLTDataMatGetEig(A, k, sv, ind, &lambda), 0) << "eigenpair " << k;
      int nind = idx[0];
      EXPECT_GE(nind, 0);
      EXPECT_LE(nind, n);
      std::vector<int> listed(n, 0);
      for (int t = 0; t < nind; t++) {
        int r = idx[1 + t];
        EXPECT_TRUE(r >= 0 && r < n) << "index " << r;
        // The range test is repeated because EXPECT_TRUE only records a failure; without it a bad
        // row would be written outside listed.
        if (r >= 0 && r < n) listed[r]++;
      }
      for (int i = 0; i < n; i++) {
        EXPECT_LE(listed[i], 1) << "row " << i << " listed twice";
        // Code that walks only the index list would lose any nonzero entry left out of it, so
        // unlisted entries must be exactly zero.
        if (!listed[i]) EXPECT_EQ(v[i], 0.0) << "eigenvector " << k << " entry " << i << " not in the index list";
      }
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) sum(i, j) += lambda * v[i] * v[j];
    }
    return sum;
  }
};

TEST(VechIndex, PackedIndexToRowAndColumn) {
  const struct {
    int k, i, j;
  } table[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 2, 0}, {5, 2, 2}, {6, 3, 0}, {9, 3, 3}};
  // Row i starts at i(i+1)/2, so k = 5 lies in row 2, which starts at 3, at column 5 - 3 = 2.
  for (auto &c : table) {
    int i, j;
    ZOLTVechIndexToRowCol(c.k, &i, &j);
    EXPECT_EQ(i, c.i) << "k = " << c.k;
    EXPECT_EQ(j, c.j) << "k = " << c.k;
  }
  // Every row start and row end, up to the largest row whose start fits an int.
  for (long i = 0; i <= 65535; i += (i < 3000 ? 1 : 97)) {
    int r, c;
    // Rows advance by 1 up to 3000 and then by 97. The last one tried is 65468, whose end
    // 2143127714 still fits an int.
    int first = (int)(i * (i + 1) / 2), last = first + (int)i;
    // The two ends of a row are where an error of one in the computed row shows up. ASSERT stops
    // at the first mismatch instead of reporting thousands.
    ZOLTVechIndexToRowCol(first, &r, &c);
    ASSERT_EQ(r, i);
    ASSERT_EQ(c, 0);
    ZOLTVechIndexToRowCol(last, &r, &c);
    ASSERT_EQ(r, i);
    ASSERT_EQ(c, i);
  }
}

TEST(VechMat, ProductsNormsAndPatternsMatchDenseReference) {
  std::mt19937 g(42);
  for (const VechCase &c : Cases()) {
    SCOPED_TRACE(c.name);
    // Taken before the Mat exists and compared after the inner scope has destroyed it, so a block
    // left behind by any call in between shows up.
    long live = ZOLTHostLiveBlocks();
    {
      Mat M(c);
      Dense ref = c.Reference();
      const int n = c.n, nn = n * (n + 1) / 2;
      Dense X = kinds_ref::RandomSymmetric(g, n);
      // A packed triangle holds each off-diagonal pair once while the trace needs it twice.
      // Halving the diagonal lets one factor of 2 serve all entries: A = 4 and X = 6 at (3,3) give
      // 2 * 4 * 3 = 24.
      std::vector<double> xh = kinds_ref::HalvedDiagonal(X);
      double dot = 0;
      ASSERT_EQ(ZOLTDataMatDot(M.A, xh.data(), nn, n, &dot), 0);
      EXPECT_NEAR(dot, ref.Trace(X), 1e-12);

      std::vector<double> x = kinds_ref::RandomVector(g, n);
      SDPConeVec sx{n, x.data()};
      double q = 0;
      ASSERT_EQ(ZOLTDataMatVecVec(M.A, sx, &q), 0);
      EXPECT_NEAR(q, ref.Quad(x), 1e-12);

      // Here X keeps its full diagonal, since adding a multiple works entry by entry. Comparing
      // all positions also catches writes to places the matrix does not store.
      std::vector<double> y = X.ToPacked(), expect = X.ToPacked(), rp = ref.ToPacked();
      for (int k = 0; k < nn; k++) expect[k] += -1.5 * rp[k];
      ASSERT_EQ(ZOLTDataMatAddMultiple(M.A, -1.5, y.data(), nn, n), 0);
      for (int k = 0; k < nn; k++) EXPECT_NEAR(y[k], expect[k], 1e-14) << "packed position " << k;

      int nnz = -1;
      ASSERT_EQ(ZOLTDataMatCountNonzeros(M.A, &nnz, n), 0);
      // Stored entries are counted, not distinct or nonzero results: "cancelling" reports 2
      // although its matrix is zero.
      EXPECT_EQ(nnz, (int)c.pos.size());
      for (int r = 0; r < n; r++) {
        // Starting from ones shows that the call adds to the array rather than overwriting it. For
        // "chain", row 1 ends as {2, 1, 2} with a count of 2.
        std::vector<int> nz(n, 1), want = c.Pattern(r);
        int cnt = -1, total = 0;
        ASSERT_EQ(ZOLTDataMatGetRowNonzeros(M.A, r, n, nz.data(), &cnt), 0);
        for (int col = 0; col < n; col++) {
          EXPECT_EQ(nz[col], 1 + want[col]) << "row " << r << " column " << col;
          total += want[col];
        }
        EXPECT_EQ(cnt, total) << "row " << r;
      }
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
}

TEST(VechMat, FrobeniusNormOfDistinctNonzeros) {
  for (const VechCase &c : Cases()) {
    std::vector<int> sorted = c.pos;
    std::sort(sorted.begin(), sorted.end());
    // Sorting a copy puts equal positions side by side. Such cases are left out because squares of
    // separate entries differ from the square of their sum: 1.5 and 2.5 give 8.5, but the matrix
    // entry 4 gives 16.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;  // repeated positions
    SCOPED_TRACE(c.name);
    Mat M(c);
    double f = -1;
    ASSERT_EQ(ZOLTDataMatFNorm2(M.A, c.n, &f), 0);
    EXPECT_NEAR(f, c.Reference().FNorm2(), 1e-12);
  }
}

TEST(VechMat, EigenpairsReconstructTheMatrixInEveryForm) {
  std::mt19937 g(3);
  for (const VechCase &c : Cases()) {
    SCOPED_TRACE(c.name);
    long live = ZOLTHostLiveBlocks();
    {
      Mat M(c);
      ASSERT_EQ(M.Factor(), 0);
      EXPECT_EQ(M.Record()->form, c.form);
      int rank = 0;
      Dense ref = c.Reference(), sum = M.Reconstruct(&rank);
      // The bound grows with the Frobenius norm so that larger matrices are allowed proportionally
      // more rounding.
      EXPECT_LT(sum.MaxAbsDiff(ref), 1e-12 * (1 + std::sqrt(ref.FNorm2())));
      // The diagonal form has one eigenpair per stored nonzero and the disjoint form two, so three
      // disjoint nonzeros give rank 6 even when one lies on the diagonal. The general form's rank
      // depends on the values and is not checked here.
      if (c.form == VECH_DIAGONAL) EXPECT_EQ(rank, (int)c.pos.size());
      if (c.form == VECH_DISJOINT) EXPECT_EQ(rank, 2 * (int)c.pos.size());

      // The quadratic form after factoring (by eigenpairs where they are fewer).
      std::vector<double> x = kinds_ref::RandomVector(g, c.n);
      SDPConeVec sx{c.n, x.data()};
      double q = 0;
      ASSERT_EQ(ZOLTDataMatVecVec(M.A, sx, &q), 0);
      EXPECT_NEAR(q, ref.Quad(x), 1e-12);

      // A second factorisation changes nothing.
      VechEig before = M.Record()->eigen;
      ASSERT_EQ(M.Factor(), 0);
      EXPECT_EQ(M.Record()->eigen.eig_vectors, before.eig_vectors);
      int rank2 = -1;
      ZOLTDataMatGetRank(M.A, &rank2, c.n);
      EXPECT_EQ(rank2, rank);
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
}

TEST(VechMat, NamedEigenpairs) {
  // An off-diagonal value a at (i,j) has eigenvalues a and -a with vectors (e_i + e_j) and (e_i -
  // e_j), each scaled by sqrt(1/2). Their diagonal parts cancel and the off-diagonal parts add up
  // to a.
  const double s = std::sqrt(0.5);
  {
    VechCase c = Make("(3,3) = 4", 5, 0, 1.0, VECH_DIAGONAL, {{3, 3, 4.0}});
    Mat M(c);
    ASSERT_EQ(M.Factor(), 0);
    int rank = 0;
    ZOLTDataMatGetRank(M.A, &rank, 5);
    EXPECT_EQ(rank, 1);
    std::vector<double> v(5);
    std::vector<int> idx(6);
    double lambda = 0;
    ASSERT_EQ(ZOLTDataMatGetEig(M.A, 0, SDPConeVec{5, v.data()}, ZOLTIndex{idx.data()}, &lambda), 0);
    EXPECT_EQ(lambda, 4.0);
    EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 1, 0}));
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 3);
  }
  {
    VechCase c = Make("(2,0) = 1.5", 3, 0, 1.0, VECH_DISJOINT, {{2, 0, 1.5}});
    Mat M(c);
    ASSERT_EQ(M.Factor(), 0);
    std::vector<double> v(3);
    std::vector<int> idx(4);
    double lambda = 0;
    ASSERT_EQ(ZOLTDataMatGetEig(M.A, 0, SDPConeVec{3, v.data()}, ZOLTIndex{idx.data()}, &lambda), 0);
    EXPECT_EQ(lambda, 1.5);
    EXPECT_EQ(v, (std::vector<double>{s, 0, s}));
    // Nonzero t owns eigenpairs 2t and 2t + 1, the second with the negated eigenvalue and the
    // opposite sign on the column entry.
    ASSERT_EQ(ZOLTDataMatGetEig(M.A, 1, SDPConeVec{3, v.data()}, ZOLTIndex{idx.data()}, &lambda), 0);
    EXPECT_EQ(lambda, -1.5);
    EXPECT_EQ(v, (std::vector<double>{s, 0, -s}));
    EXPECT_EQ(idx[0], 2);
    // The odd partner of a diagonal nonzero in the disjoint form is empty.
  }
  {
    VechCase c = Make("(1,0) and (3,3)", 4, 0, 1.0, VECH_DISJOINT, {{1, 0, 1.0}, {3, 3, 5.0}});
    Mat M(c);
    ASSERT_EQ(M.Factor(), 0);
    // All outputs start at 9, so the zeros expected below must come from the call itself.
    std::vector<double> v(4, 9.0);
    std::vector<int> idx(5, 9);
    double lambda = 9;
    // Eigenpair 3 = 2 * 1 + 1 is the second one of nonzero 1, the diagonal entry (3,3).
    ASSERT_EQ(ZOLTDataMatGetEig(M.A, 3, SDPConeVec{4, v.data()}, ZOLTIndex{idx.data()}, &lambda), 0);
    EXPECT_EQ(lambda, 0.0);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(v, (std::vector<double>(4, 0.0)));
  }
}

TEST(VechMat, EigenvectorStorageFollowsTheirFillIn) {
  std::vector<VechCase> cs = Cases();
  for (const VechCase &c : cs) {
    std::string name = c.name;
    if (name != "small block in order 40" && name != "dense random" && name != "cancelling") continue;
    SCOPED_TRACE(name);
    Mat M(c);
    ASSERT_EQ(M.Factor(), 0);
    const VechEig &E = M.Record()->eigen;
    if (name == "dense random") {
      EXPECT_EQ(E.eig_count, 6);
      EXPECT_EQ(E.eig_rows, nullptr);  // dense storage
      std::vector<double> v(6);
      std::vector<int> idx(7);
      double lambda;
      ASSERT_EQ(ZOLTDataMatGetEig(M.A, 0, SDPConeVec{6, v.data()}, ZOLTIndex{idx.data()}, &lambda), 0);
      EXPECT_EQ(idx[0], 6);
      // Without a row list per vector, the query reports all rows in order.
      for (int t = 0; t < 6; t++) EXPECT_EQ(idx[1 + t], t);
    } else if (name == "small block in order 40") {
      EXPECT_EQ(E.eig_count, 4);
      EXPECT_NE(E.eig_rows, nullptr);  // sparse storage: 16 entries of 160
      // Eigenvalues are stored in ascending order.
      for (int k = 1; k < E.eig_count; k++) EXPECT_LE(E.eig_values[k - 1], E.eig_values[k]);
    } else {
      // 1 and -1 at the same position sum to a zero matrix, so no eigenpair is kept.
      EXPECT_EQ(E.eig_count, 0);
    }
  }
}

TEST(VechMat, RejectsIndicesOutsideTheTriangle) {
  // Order 3 has 6 packed positions, so with base 1 the valid stored indices are 1 to 6. Here 7
  // becomes 6, one too high, and 0 becomes -1.
  const int pos_high[] = {2, 7}, pos_low[] = {0};
  const double val[] = {1.0, 2.0};
  ZOLTDataMatOps *ops = nullptr;
  void *data = nullptr;
  long live = ZOLTHostLiveBlocks();
  int info = 0;
  std::string out = Capture([&] { info = ZOLTGetVechMat(3, 1, 1.0, pos_high, val, 2, &ops, &data); });
  EXPECT_EQ(info, 2);
  EXPECT_NE(out.find("Illegal index value: Element 1 in array has index 6 greater than or equal to 6. \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ZOLTGetVechMat"), std::string::npos);
  out = Capture([&] { info = ZOLTGetVechMat(3, 1, 1.0, pos_low, val, 1, &ops, &data); });
  EXPECT_EQ(info, 2);
  EXPECT_NE(out.find("Illegal index value: -1.  Must be >= 0\n"), std::string::npos) << out;
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  // A base far from the indices must not overflow into a valid index.
  const int pos_big[] = {std::numeric_limits<int>::max()};
  // Subtracting base -5 from the largest int goes past the int range, so the difference has to be
  // judged without int wraparound.
  Capture([&] { info = ZOLTGetVechMat(3, -5, 1.0, pos_big, val, 1, &ops, &data); });
  EXPECT_EQ(info, 2);
  // The position itself is valid with base 0; only the negative count can cause the refusal.
  Capture([&] { info = ZOLTGetVechMat(3, 0, 1.0, pos_low, val, -1, &ops, &data); });
  EXPECT_NE(info, 0);
}

TEST(VechMat, EigenQueriesBeforeFactoringFail) {
  VechCase c = Make("chain", 3, 0, 1.0, VECH_EIGEN, {{1, 0, 1.0}, {2, 1, 2.0}});
  Mat M(c);
  int rank = 0, info = 0;
  std::string out = Capture([&] { info = ZOLTDataMatGetRank(M.A, &rank, 3); });
  EXPECT_EQ(info, 1);
  EXPECT_NE(out.find("Vech Matrix not factored yet\n"), std::string::npos) << out;
  std::vector<double> v(3);
  std::vector<int> idx(4);
  double lambda;
  Capture([&] { info = ZOLTDataMatGetEig(M.A, 0, SDPConeVec{3, v.data()}, ZOLTIndex{idx.data()}, &lambda); });
  EXPECT_EQ(info, 1);
  ASSERT_EQ(M.Factor(), 0);
  // An eigenpair beyond the rank is refused rather than read past the arrays.
  ZOLTDataMatGetRank(M.A, &rank, 3);
  // The queried rank is the first index past the end, so the test does not depend on how many
  // eigenvalues count as zero.
  Capture([&] { info = ZOLTDataMatGetEig(M.A, rank, SDPConeVec{3, v.data()}, ZOLTIndex{idx.data()}, &lambda); });
  EXPECT_NE(info, 0);
  Capture([&] { info = ZOLTDataMatGetEig(M.A, -1, SDPConeVec{3, v.data()}, ZOLTIndex{idx.data()}, &lambda); });
  EXPECT_NE(info, 0);
}

TEST(VechMat, ShortArraysAreRefusedWithoutWriting) {
  // Nonzero (3,3) sits at packed index 9, the very entry that a length of 9 leaves out.
  VechCase c = Make("corner", 4, 0, 1.0, VECH_DIAGONAL, {{3, 3, 1.0}, {3, 2, 1.0}});
  Mat M(c);
  std::vector<double> y(10, 0.0);  // order 4 needs 10
  int info = 0;
  double r = 0;
  Capture([&] { info = ZOLTDataMatAddMultiple(M.A, 1.0, y.data(), 9, 4); });
  EXPECT_NE(info, 0);
  EXPECT_EQ(y, std::vector<double>(10, 0.0));
  Capture([&] { info = ZOLTDataMatDot(M.A, y.data(), 9, 4, &r); });
  EXPECT_NE(info, 0);
  std::vector<double> x(3, 1.0);
  Capture([&] { info = ZOLTDataMatVecVec(M.A, SDPConeVec{3, x.data()}, &r); });
  EXPECT_NE(info, 0);
  std::vector<int> nz(3, 0);
  Capture([&] { info = ZOLTDataMatGetRowNonzeros(M.A, 3, 3, nz.data(), &info); });
  // Row 3 does not exist in order 3, and the caller's array must stay untouched.
  EXPECT_EQ(nz, std::vector<int>(3, 0));
}

TEST(VechMat, FactorsWithMissingOrShortWorkAreas) {
  for (const VechCase &c : Cases()) {
    if (c.form != VECH_EIGEN) continue;
    SCOPED_TRACE(c.name);
    long live = ZOLTHostLiveBlocks();
    {
      Mat M(c);
      std::vector<double> v(1), w2(2);
      // No integer work, one eigenvalue slot, two doubles of work.
      ASSERT_EQ(ZOLTDataMatFactor(M.A, SDPConeVec{1, v.data()}, nullptr, 0, w2.data(), 2, nullptr, 0), 0);
      int rank = 0;
      Dense sum = M.Reconstruct(&rank), ref = c.Reference();
      EXPECT_LT(sum.MaxAbsDiff(ref), 1e-12 * (1 + std::sqrt(ref.FNorm2())));
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
}

TEST(VechMat, AllocationFailuresLeaveTheMatrixUnfactoredAndLeakNothing) {
  VechCase c;
  for (const VechCase &k : Cases())
    if (std::string(k.name) == "small block in order 40") c = k;
  long live = ZOLTHostLiveBlocks();
  {
    // Argument 1 makes the next allocation fail and 0 switches the failure off again.
    ZOLTHostFailAllocation(1);
    ZOLTDataMatOps *ops = nullptr;
    void *data = nullptr;
    int info = 0;
    Capture([&] { info = ZOLTGetVechMat(c.n, 0, 1.0, c.pos.data(), c.val.data(), (int)c.pos.size(), &ops, &data); });
    EXPECT_EQ(info, 1);
    ZOLTHostFailAllocation(0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
  bool succeeded = false;
  int failures = 0;
  // Each round moves the failure one allocation further until Factor() runs through before
  // reaching it. The limit of 40 ends the loop if that never happens.
  for (int k = 1; k < 40 && !succeeded; k++) {
    SCOPED_TRACE(k);
    // Built before the failure is armed, so only allocations made while factoring are counted.
    Mat M(c);
    ZOLTHostFailAllocation(k);
    int info = 0;
    Capture([&] { info = M.Factor(); });
    // Switched off before Reconstruct() and the destructor run, so a pending failure cannot hit
    // them.
    ZOLTHostFailAllocation(0);
    if (info == 0) {
      succeeded = true;
      int rank = 0;
      Dense sum = M.Reconstruct(&rank);
      EXPECT_LT(sum.MaxAbsDiff(c.Reference()), 1e-12);
    } else {
      failures++;
      EXPECT_EQ(info, 1);
      // A failed attempt must not leave a form set, since later queries would then read incomplete
      // eigenpairs.
      EXPECT_EQ(M.Record()->form, VECH_NOT_FACTORED);
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GE(failures, 3);  // F, Z and the eigenpair arrays
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);
}

TEST(VechMat, NonFiniteValuesDoNotBreakTheFactorisation) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double bad : {nan, inf}) {
    VechCase c = Make("chain with bad value", 5, 0, 1.0, VECH_EIGEN, {{1, 0, 1.0}, {2, 1, bad}, {4, 4, 1.0}});
    long live = ZOLTHostLiveBlocks();
    {
      Mat M(c);
      int info = 0;
      Capture([&] { info = M.Factor(); });
      // Either outcome is accepted. After a success only the rank range is checked, because
      // comparisons with NaN are false and a reconstruction could not pass.
      if (info == 0) {
        int rank = -1;
        ASSERT_EQ(ZOLTDataMatGetRank(M.A, &rank, 5), 0);
        EXPECT_GE(rank, 0);
        EXPECT_LE(rank, 5);
      }
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  }
}

}  // namespace
