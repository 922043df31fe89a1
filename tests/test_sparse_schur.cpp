/* The sparse package behind the Schur matrix (dense and sparse forms, kind 5)
 * and behind the sparse slack matrix pair of a semidefinite block, checked
 * against dense LAPACK computations. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cholmat.h"
#include "sdpvec.h"
#include "zoltblas.h"
#include "zoltcone.h"
#include "zoltimpl.h"
#include "zoltschurmat.h"

namespace {

using Dense = std::vector<double>;  // column-major

/* A cone whose data couple the listed pairs of variables (vector indices 1 ... m). */
struct PatternCone {
  std::vector<std::pair<int, int>> pairs;
};

// Marks the row itself and each variable paired with it. A pair is tested from both ends, so (2,
// 5) marks 5 for row 2 and 2 for row 5, whichever way round it is listed. Marks are counted up
// rather than set, and a row without pairs still gets its own mark.
int pattern_sparsity(void *ctx, int row, int *count, int marks[], int n) {
  PatternCone *c = (PatternCone *)ctx;
  marks[row]++;
  for (auto [i, j] : c->pairs) {
    if (i == row) marks[j]++;
    if (j == row) marks[i]++;
  }
  return 0;
}

/* A solver record whose Schur matrix is set up and then replaced by the package's form. */
struct Solver {
  ZOLT_C rec{};
  ZOLTConeOps ops{};
  PatternCone cone;
  std::vector<ZOLTRegisteredCone> entries;
  ZOLTVec y{0, nullptr};
  int m;

  // The record keeps pointers to ops, cone and the entries of this same object, so a Solver must
  // stay where it was built; a copy would point into the old one. The cone is registered before
  // the default structure is chosen, because the pattern comes from its callback. Checks use
  // EXPECT since gtest's ASSERT macros return from the function, which a constructor cannot do.
  Solver(int m_, std::vector<std::pair<int, int>> pairs) : m(m_) {
    cone.pairs = std::move(pairs);
    rec.keyid = ZOLTKEY;
    rec.m = m;
    ZOLTConeOpsInitialize(&ops);
    ops.conesparsity = pattern_sparsity;
    ops.conename = "PATTERN";
    ZOLTRegisteredCone e{};
    e.cone.ops = &ops;
    e.cone.data = &cone;
    entries.push_back(e);
    rec.cones = entries.data();
    rec.ncones = 1;
    // The variables sit at 1 ... m, with one extra entry at each end, hence m + 2.
    EXPECT_EQ(ZOLTVecCreateSeq(m + 2, &y), 0);
    EXPECT_EQ(ZOLTSchurMatOpsInitialize(&rec.M), 0);
    EXPECT_EQ(ZOLTSetDefaultSchurMatrixStructure(&rec), 0);
    EXPECT_EQ(ZOLTSchurMatSetup(rec.M, y), 0);
  }
  /* Installs the package's form in place of the one the storage choice made. */
  int install(bool dense, int *t) {
    // Releases only the data of the old form. The pointer is cleared at once because ops and data
    // are replaced only when the creation below succeeds; after a failure the destructor must not
    // find a block that is already gone.
    if (rec.M.ops && rec.M.ops->destroy && rec.M.data) rec.M.ops->destroy(rec.M.data);
    rec.M.data = nullptr;
    std::vector<int> counts(m + 1), mask(m + 2);
    *t = 0;
    EXPECT_EQ(ZOLTCheckForSparsity(&rec.chooser, m, counts.data(), mask.data(), t), 0);
    ZOLTSchurMatOps *o = nullptr;
    void *d = nullptr;
    // Takes t, counts and mask just as the sparsity check left them, so the two calls belong
    // together and the arrays must not be reused in between.
    int info = ZOLTSparseSchurCreate(&rec.chooser, m, dense ? 1 : 0, counts.data(), mask.data(), *t, &o, &d);
    if (!info) {
      rec.M.ops = o;
      rec.M.data = d;
    }
    return info;
  }
  // The cast holds only after install has returned 0; until then the data belong to another
  // storage form or are null.
  SparseSchur *data() { return (SparseSchur *)rec.M.data; }
  ~Solver() {
    EXPECT_EQ(ZOLTSchurMatDestroy(&rec.M), 0);
    ZOLTVecDestroy(&y);
  }
};

/* Symmetric diagonally dominant matrix with the given pattern (0-based pairs). */
Dense RandomSPD(int n, const std::vector<std::pair<int, int>> &pairs, unsigned seed) {
  // The diagonal exceeds the sum of the absolute off-diagonal entries of its row by 0.5 to 1.5, so
  // by Gershgorin's theorem the smallest eigenvalue is at least 0.5. The same seed gives the same
  // matrix.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Dense A((size_t)n * n, 0.0);
  // Writes both triangles; a pair listed twice keeps its last value instead of a sum.
  for (auto [i, j] : pairs) A[(size_t)i * n + j] = A[(size_t)j * n + i] = u(rng);
  for (int i = 0; i < n; i++) {
    double s = 0;
    for (int j = 0; j < n; j++)
      if (j != i) s += std::fabs(A[(size_t)j * n + i]);
    A[(size_t)i * n + i] = s + 1.0 + u(rng) * 0.5;
  }
  return A;
}

// Solves by A = L L' with a forward and then a transposed triangular solve. A and b are taken by
// value because LAPACK and BLAS overwrite them. The log-determinant is twice the sum of log
// L(i,i): for the 1 x 1 matrix 4, L is 2 and 2 log 2 = log 4.
std::vector<double> DenseSolve(Dense A, int n, std::vector<double> b, double *logdet = nullptr) {
  ffinteger nn = n, info = 0, one = 1;
  dpotrf_("L", &nn, A.data(), &nn, &info);
  EXPECT_EQ(info, 0);
  dtrsv_("L", "N", "N", &nn, A.data(), &nn, b.data(), &one);
  dtrsv_("L", "T", "N", &nn, A.data(), &nn, b.data(), &one);
  if (logdet) {
    *logdet = 0;
    for (int i = 0; i < n; i++) *logdet += 2 * std::log(A[(size_t)i * n + i]);
  }
  return b;
}

// Largest absolute difference over the length of a; b must be at least as long.
double MaxDiff(const std::vector<double> &a, const std::vector<double> &b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); i++) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// Draws pairs i < j, 0-based, each once. The chain (i, i + 1) is always included, so the graph is
// connected even at density 0. The random draw comes first in the condition, so one number is used
// per pair whether or not it is on the chain.
std::vector<std::pair<int, int>> RandomPairs(int m, double dens, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<std::pair<int, int>> p;
  for (int i = 0; i < m; i++)
    for (int j = i + 1; j < m; j++)
      if (u(rng) < dens || j == i + 1) p.push_back({i, j});
  return p;
}

/* Assembles A through the cones' path: rownonzeros asks for entries, addrow adds them. */
void Assemble(Solver &s, const Dense &A, std::set<std::pair<int, int>> *asked = nullptr) {
  int m = s.m;
  ZOLTSchurMatOps *o = s.rec.M.ops;
  ASSERT_EQ(o->zeroentries(s.rec.M.data), 0);
  std::vector<double> mask(m), values(m);
  for (int row = 0; row < m; row++) {
    std::fill(mask.begin(), mask.end(), 0.0);
    // No row can have -1 entries, so a count that is never written fails the comparison below.
    int count = -1;
    ASSERT_EQ(o->rownonzeros(s.rec.M.data, row, mask.data(), &count, m), 0);
    int ones = 0;
    for (int j = 0; j < m; j++) {
      // Only entries the matrix asked for are supplied. Each symmetric pair is thus added once,
      // from the row that asks for it; a pair asked for by both rows would be doubled and show up
      // in CheckSolve.
      values[j] = mask[j] == 1.0 ? A[(size_t)j * m + row] : 0.0;
      if (mask[j] == 1.0) {
        ones++;
        if (asked && j != row) asked->insert({std::min(row, j), std::max(row, j)});
      }
    }
    EXPECT_EQ(count, ones);
    EXPECT_EQ(mask[row], 1.0);
    // Diagonal through addelement, the rest by rows with alpha 2 on halved values.
    double dd = values[row];
    // The diagonal is taken out of the row so that addrow adds nothing to it. The other entries
    // are halved and come back whole through alpha = 2.
    values[row] = 0.0;
    for (double &v : values) v *= 0.5;
    ASSERT_EQ(o->addrow(s.rec.M.data, row, 2.0, values.data(), m), 0);
    for (int j = 0; j < m; j++) EXPECT_EQ(values[j], 0.0) << "row " << row << " entry " << j << " not consumed";
    // The diagonal arrives in three parts: dd - 0.25 here, then 0.125 from adddiagonal and 0.125
    // from shiftdiagonal after the loop, which sum to dd. An error in one of the three calls
    // therefore disturbs the solves.
    ASSERT_EQ(o->addelement(s.rec.M.data, row, dd - 0.25), 0);
  }
  std::vector<double> quarter(m, 0.125);
  ASSERT_EQ(o->adddiagonal(s.rec.M.data, quarter.data(), m), 0);
  ASSERT_EQ(o->shiftdiagonal(s.rec.M.data, 0.125), 0);
  ASSERT_EQ(o->assemble(s.rec.M.data), 0);
}

void CheckSolve(Solver &s, const Dense &A, const std::string &name) {
  int m = s.m;
  ZOLTSchurMatOps *o = s.rec.M.ops;
  std::vector<double> b(m), x(m), y(m), Ab(m, 0.0);
  for (int i = 0; i < m; i++) b[i] = std::sin(1.0 + i);
  for (int i = 0; i < m; i++)
    for (int j = 0; j < m; j++) Ab[i] += A[(size_t)j * m + i] * b[j];
  // The product has to come before factor, which replaces the assembled values by the factor.
  ASSERT_EQ(o->multiply(s.rec.M.data, b.data(), y.data(), m), 0);
  EXPECT_LT(MaxDiff(y, Ab), 1e-12) << name;
  int flag = -1;
  ASSERT_EQ(o->factor(s.rec.M.data, &flag), 0);
  ASSERT_EQ(flag, 0) << name;
  std::vector<double> bcopy = b;
  // The right-hand side is only read, which the copy confirms; the solution goes to a separate
  // array.
  ASSERT_EQ(o->solve(s.rec.M.data, b.data(), x.data(), m), 0);
  EXPECT_EQ(b, bcopy);
  EXPECT_LT(MaxDiff(x, DenseSolve(A, m, b)), 1e-10) << name;
  // Both Newton right-hand sides at once give the single solves exactly.
  ASSERT_NE(o->solve2, nullptr);
  std::vector<double> b2(m), x1(m), x2(m), s2(m);
  for (int i = 0; i < m; i++) b2[i] = std::cos(0.5 * i);
  // The second right-hand side is solved alone first. The comparisons with solve2 use equality,
  // not a tolerance, so both routes must do the same arithmetic in the same order.
  ASSERT_EQ(o->solve(s.rec.M.data, b2.data(), s2.data(), m), 0);
  ASSERT_EQ(o->solve2(s.rec.M.data, b.data(), b2.data(), x1.data(), x2.data(), m), 0);
  EXPECT_EQ(x1, x) << name;
  EXPECT_EQ(x2, s2) << name;
  EXPECT_EQ(b, bcopy);
  // A length other than m must be refused with 1.
  EXPECT_EQ(o->solve2(s.rec.M.data, b.data(), b2.data(), x1.data(), x2.data(), m + 1), 1) << name;
}

}  // namespace

TEST(SparseSchur, SparseFormAsksEachPairOnceAndSolves) {
  for (unsigned seed : {1u, 2u, 3u}) {
    int m = 40 + 10 * (int)seed;
    auto pairs0 = RandomPairs(m, 0.03, seed);
    std::vector<std::pair<int, int>> pairs;
    // The cone counts variables from 1, the dense reference from 0; both pair lists describe the
    // same pattern.
    for (auto [i, j] : pairs0) pairs.push_back({i + 1, j + 1});
    Solver s(m, pairs);
    int t = 0;
    ASSERT_EQ(s.install(false, &t), 0);
    EXPECT_EQ(t, (int)pairs0.size());
    SparseSchur *S = s.data();
    EXPECT_EQ(S->dense, 0);
    EXPECT_EQ(S->nnz, t);
    EXPECT_EQ(std::string(s.rec.M.ops->name), "SPARSE PSD");
    EXPECT_EQ(s.rec.M.ops->id, 5);
    EXPECT_EQ(s.rec.M.ops->multr, nullptr);
    // Each pair listed once, in the row the factor eliminates first.
    EXPECT_EQ(S->rowstart[m], t);
    for (int i = 0; i < m; i++)
      for (int l = S->rowstart[i]; l < S->rowstart[i + 1]; l++)
        EXPECT_LT(S->factor->invp[i], S->factor->invp[S->rowcols[l]]);
    Dense A = RandomSPD(m, pairs0, seed);
    std::set<std::pair<int, int>> asked;
    Assemble(s, A, &asked);
    std::set<std::pair<int, int>> expected(pairs0.begin(), pairs0.end());
    // A set would hide a pair asked for twice, but the row lists hold exactly t entries in total,
    // and a doubled entry would also spoil the solve that follows.
    EXPECT_EQ(asked, expected);
    CheckSolve(s, A, "sparse " + std::to_string(seed));
    // Refactor with new values on the same structure.
    Dense B = RandomSPD(m, pairs0, seed + 100);
    // Assemble starts with zeroentries, which wipes the old factor, so the symbolic structure can
    // be used again without a new install.
    Assemble(s, B);
    CheckSolve(s, B, "sparse again " + std::to_string(seed));
  }
}

TEST(SparseSchur, PairStoredInTheRowEliminatedFirst) {
  // Star around 2 (0-based): the leaves, 7 among them, go before the centre,
  // so the pair (2, 7) is computed while building row 7.
  int m = 10;
  std::vector<std::pair<int, int>> pairs;
  // Nine pairs, one per leaf, listed with the smaller index first and shifted to count from 1.
  for (int j = 0; j < m; j++)
    if (j != 2) pairs.push_back({std::min(2, j) + 1, std::max(2, j) + 1});
  Solver s(m, pairs);
  int t = 0;
  ASSERT_EQ(s.install(false, &t), 0);
  SparseSchur *S = s.data();
  // The centre is eliminated after its leaves, so its own row list is empty although it takes part
  // in all the pairs.
  EXPECT_EQ(S->rowstart[3] - S->rowstart[2], 0);
  ASSERT_EQ(S->rowstart[8] - S->rowstart[7], 1);
  EXPECT_EQ(S->rowcols[S->rowstart[7]], 2);
}

TEST(SparseSchur, DiagonalPatternAsksOnlyForTheDiagonal) {
  int m = 10;
  Solver s(m, {});
  int t = -1;
  ASSERT_EQ(s.install(false, &t), 0);
  EXPECT_EQ(t, 0);
  std::vector<double> mask(m, 0.0);
  int count = 0;
  // Without pairs a row asks for its own diagonal entry and nothing else.
  ASSERT_EQ(s.rec.M.ops->rownonzeros(s.rec.M.data, 4, mask.data(), &count, m), 0);
  EXPECT_EQ(count, 1);
  for (int j = 0; j < m; j++) EXPECT_EQ(mask[j], j == 4 ? 1.0 : 0.0);
  Dense A = RandomSPD(m, {}, 5);
  Assemble(s, A);
  CheckSolve(s, A, "diagonal");
}

TEST(SparseSchur, DenseFormAndWrappers) {
  int m = 30;
  std::vector<std::pair<int, int>> pairs0;
  for (int i = 0; i < m; i++)
    for (int j = i + 1; j < m; j++) pairs0.push_back({i, j});
  Solver s(m, {});
  int t = 0;
  ASSERT_EQ(s.install(true, &t), 0);
  SparseSchur *S = s.data();
  EXPECT_EQ(S->dense, 1);
  EXPECT_EQ(S->rowstart, nullptr);
  EXPECT_EQ(S->rowcols, nullptr);
  std::vector<double> mask(m, 0.0);
  int count = 0;
  ASSERT_EQ(s.rec.M.ops->rownonzeros(s.rec.M.data, 7, mask.data(), &count, m), 0);
  // The dense form ignores the empty cone pattern and asks for the row from its diagonal to the
  // end: row 7 of 30 asks for 7 ... 29, which is 23 entries.
  EXPECT_EQ(count, m - 7);
  for (int j = 0; j < m; j++) EXPECT_EQ(mask[j], j >= 7 ? 1.0 : 0.0);
  Dense A = RandomSPD(m, pairs0, 9);
  Assemble(s, A);
  CheckSolve(s, A, "dense form");
  // The product after the factorisation is not available: MultR gives 0.
  ZOLTVec x, y;
  ASSERT_EQ(ZOLTVecCreateSeq(m + 2, &x), 0);
  ASSERT_EQ(ZOLTVecCreateSeq(m + 2, &y), 0);
  ZOLTVecSet(1.0, x);
  // Filled with 5 so that the zeros expected below must really be written by MultR.
  ZOLTVecSet(5.0, y);
  EXPECT_EQ(ZOLTSchurMatMultR(s.rec.M, x, y), 0);
  for (int i = 0; i < m + 2; i++) EXPECT_EQ(y.val[i], 0.0);
  // Through the wrappers: solve of the whole system with r = 0.
  ZOLTVecSet(0.0, x);
  // Entries 0 and m + 1 stay zero from the MultR call; only the m variables get a right-hand side
  // of 1.
  for (int i = 1; i <= m; i++) y.val[i] = 1.0;
  EXPECT_EQ(ZOLTSchurMatSolveM(s.rec.M, y, x), 0);
  std::vector<double> ones(m, 1.0), ref = DenseSolve(A, m, ones);
  for (int i = 0; i < m; i++) EXPECT_NEAR(x.val[i + 1], ref[i], 1e-10);
  ZOLTVecDestroy(&x);
  ZOLTVecDestroy(&y);
}

TEST(SparseSchur, IndefiniteMatrixReportedThroughFlag) {
  int m = 12;
  auto pairs0 = RandomPairs(m, 0.1, 4);
  std::vector<std::pair<int, int>> pairs;
  for (auto [i, j] : pairs0) pairs.push_back({i + 1, j + 1});
  for (bool dense : {false, true}) {
    Solver s(m, pairs);
    int t = 0;
    ASSERT_EQ(s.install(dense, &t), 0);
    Dense A = RandomSPD(m, pairs0, 3);
    // One negative diagonal entry is enough: with the unit vector e of that variable, e'Ae = -2,
    // so the matrix cannot be positive definite.
    A[5 * m + 5] = -2.0;
    Assemble(s, A);
    int flag = 0;
    // An indefinite matrix is not an error of the call: factor returns 0 and sets flag to 1. A
    // nonzero return is kept for bad arguments, as in the calls below.
    EXPECT_EQ(s.rec.M.ops->factor(s.rec.M.data, &flag), 0);
    EXPECT_EQ(flag, 1);
    // Bad rows are errors, not crashes.
    std::vector<double> v(m, 0.0);
    int count;
    EXPECT_NE(s.rec.M.ops->addrow(s.rec.M.data, m, 1.0, v.data(), m), 0);
    EXPECT_NE(s.rec.M.ops->rownonzeros(s.rec.M.data, -1, v.data(), &count, m), 0);
    EXPECT_NE(s.rec.M.ops->addelement(s.rec.M.data, m + 3, 1.0), 0);
  }
}

/* ---------------- Sparse dual matrix pair ---------------- */

namespace {

struct DualPair {
  ZOLTDualMatOps *ops1 = nullptr, *ops2 = nullptr;
  void *d1 = nullptr, *d2 = nullptr;
  int nnz = -1;
  // Each record is released on its own, and only if it was created, so a pair whose creation
  // failed can go out of scope without a call.
  ~DualPair() {
    if (ops1 && d1) ops1->destroy(d1);
    if (ops2 && d2) ops2->destroy(d2);
  }
};

// Packs the upper triangle column by column: entry (i, j) with i <= j goes to j(j + 1)/2 + i, so
// (1, 2) lands at 3 + 1 = 4.
std::vector<double> Packed(const Dense &A, int n) {
  std::vector<double> v((size_t)n * (n + 1) / 2);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++) v[(size_t)j * (j + 1) / 2 + i] = A[(size_t)j * n + i];
  return v;
}

// Turns pairs into row lengths and one joined list of columns, ascending within a row. The pairs
// (0,2), (0,1), (1,2) with n = 3 give counts 2, 1, 0 and cols 1, 2, 2.
void Pattern(int n, const std::vector<std::pair<int, int>> &pairs, std::vector<int> &counts, std::vector<int> &cols) {
  std::vector<std::vector<int>> rows(n);
  for (auto [i, j] : pairs) rows[i].push_back(j);
  counts.assign(n, 0);
  cols.clear();
  for (int i = 0; i < n; i++) {
    std::sort(rows[i].begin(), rows[i].end());
    counts[i] = (int)rows[i].size();
    for (int j : rows[i]) cols.push_back(j);
  }
}

Dense DenseInverse(Dense A, int n) {
  ffinteger nn = n, info = 0;
  dpotrf_("L", &nn, A.data(), &nn, &info);
  dpotri_("L", &nn, A.data(), &nn, &info);
  // LAPACK leaves the inverse in the lower triangle only, so it is mirrored before whole columns
  // are read.
  for (int j = 0; j < n; j++)
    for (int i = 0; i < j; i++) A[(size_t)j * n + i] = A[(size_t)i * n + j];
  return A;
}

}  // namespace

TEST(SparseDual, PairFactorsSolvesAndInverts) {
  int n = 60;
  auto pairs = RandomPairs(n, 0.02, 8);
  std::vector<int> counts, cols;
  Pattern(n, pairs, counts, cols);
  Dense A = RandomSPD(n, pairs, 21);
  std::vector<double> packed = Packed(A, n);
  Dense Ainv = DenseInverse(A, n);
  for (const bool with_inverse : {false, true}) {
    // A pair of this order keeps the inverse; without memory for it (the
    // third allocation: the two records come first) it works by solves.
    int trank = n + 5;
    DualPair P;
    if (!with_inverse) ZOLTHostFailAllocation(3);
    ASSERT_EQ(ZOLTSparseDualMatCreate(n, counts.data(), cols.data(), trank, 'P', &P.nnz, &P.ops1, &P.d1, &P.ops2,
                                      &P.d2),
              0);
    EXPECT_EQ(std::string(P.ops1->name), "SPARSE PSD");
    // Elimination can add entries to the pattern but never removes one, so the count is at least
    // the number of pairs.
    EXPECT_GE(P.nnz, (int)pairs.size());
    for (void *d : {P.d1, P.d2}) {
      // The first table serves both records, so its functions must work on either one.
      ZOLTDualMatOps *o = P.ops1;
      std::vector<double> v = packed;
      ASSERT_EQ(o->setarray(d, v.data(), (int)v.size(), n), 0);
      EXPECT_EQ(v, packed);  // the X array is read, not changed
      int flag = -1;
      ASSERT_EQ(o->choleskyfactor(d, &flag), 0);
      ASSERT_EQ(flag, 0);
      double ld = 0, ldref = 0;
      std::vector<double> b(n), x(n), z(n);
      for (int i = 0; i < n; i++) b[i] = std::cos(0.3 * i);
      std::vector<double> ref = DenseSolve(A, n, b, &ldref);
      ASSERT_EQ(o->logdeterminant(d, &ld), 0);
      EXPECT_NEAR(ld, ldref, 1e-9 * std::fabs(ldref));
      // The two half solves in this order make up the full solve with S.
      ASSERT_EQ(o->choleskysolveforward(d, b.data(), z.data(), n), 0);
      ASSERT_EQ(o->choleskysolvebackward(d, z.data(), x.data(), n), 0);
      EXPECT_LT(MaxDiff(x, ref), 1e-10);
      int full = 1, size = 0;
      o->isfull(d, &full);
      o->getsize(d, &size);
      EXPECT_EQ(full, 0);
      EXPECT_EQ(size, n);

      // Runs on the finished factor, and before inverseadd and inversemultiply, whether or not the
      // inverse is stored.
      ASSERT_EQ(o->invert(d), 0);
      // v += a S^{-1}
      std::vector<double> acc(packed.size(), 1.0), accref(packed.size());
      // acc starts at 1, so the result has to be 1 - 0.5 times the inverse; a routine that
      // overwrote the array instead of adding would fail.
      ASSERT_EQ(o->inverseadd(d, -0.5, acc.data(), (int)acc.size(), n), 0);
      std::vector<double> pinv = Packed(Ainv, n);
      for (size_t k = 0; k < acc.size(); k++) accref[k] = 1.0 - 0.5 * pinv[k];
      EXPECT_LT(MaxDiff(acc, accref), 1e-10) << "inverse " << with_inverse;
      // S^{-1} b for a b with few nonzeros (uses stored columns when kept).
      std::vector<double> e(n, 0.0);
      e[3] = 2.0;
      e[40] = -1.0;
      int ind[2] = {3, 40};
      // The old contents must not matter: inversemultiply has to overwrite x, not add to it.
      std::fill(x.begin(), x.end(), 7.0);
      ASSERT_EQ(o->inversemultiply(d, ind, 2, e.data(), x.data(), n), 0);
      std::vector<double> eref(n);
      for (int i = 0; i < n; i++) eref[i] = 2.0 * Ainv[(size_t)3 * n + i] - Ainv[(size_t)40 * n + i];
      EXPECT_LT(MaxDiff(x, eref), 1e-10);
      // A long list always solves.
      std::vector<int> all(n);
      for (int i = 0; i < n; i++) all[i] = i;
      ASSERT_EQ(o->inversemultiply(d, all.data(), n, b.data(), x.data(), n), 0);
      EXPECT_LT(MaxDiff(x, ref), 1e-10);
    }
    {
      // Both records of a pair share the inverse only when it was asked for.
      struct Rec {
        // A local copy of the record's layout, read through a cast. Its fields must keep the order
        // and types of the package's own record, or the checks below read the wrong memory.
        CholFactor *factor;
        double *inverse;
        char format;
        int n;
        int owner;
      };
      Rec *r1 = (Rec *)P.d1, *r2 = (Rec *)P.d2;
      EXPECT_EQ(r1->inverse == nullptr, !with_inverse);
      EXPECT_EQ(r1->inverse, r2->inverse);
      // Exactly one record owns a shared inverse, so destroying both releases it once.
      EXPECT_EQ(r1->owner + r2->owner, with_inverse ? 1 : 0);
    }
  }
}

TEST(SparseDual, NotPositiveDefiniteAndBadInputs) {
  int n = 25;
  std::vector<std::pair<int, int>> pairs;
  // Couples i with i + 2, which gives two separate chains, the even and the odd indices.
  for (int i = 0; i + 2 < n; i++) pairs.push_back({i, i + 2});
  std::vector<int> counts, cols;
  Pattern(n, pairs, counts, cols);
  DualPair P;
  ASSERT_EQ(ZOLTSparseDualMatCreate(n, counts.data(), cols.data(), 0, 'P', &P.nnz, &P.ops1, &P.d1, &P.ops2, &P.d2), 0);
  Dense A = RandomSPD(n, pairs, 2);
  A[(size_t)10 * n + 10] = -1.0;
  std::vector<double> v = Packed(A, n);
  ASSERT_EQ(P.ops1->setarray(P.d1, v.data(), (int)v.size(), n), 0);
  int flag = 0;
  ASSERT_EQ(P.ops1->choleskyfactor(P.d1, &flag), 0);
  EXPECT_EQ(flag, 1);
  // Short array, wrong order: errors.
  EXPECT_NE(P.ops1->setarray(P.d1, v.data(), 10, n), 0);
  // The array length still fits here; only the order n - 1 disagrees with the 25 of the record.
  EXPECT_NE(P.ops1->setarray(P.d1, v.data(), (int)v.size(), n - 1), 0);
  std::vector<double> b(n, 1.0), x(n);
  EXPECT_NE(P.ops1->choleskysolveforward(P.d1, b.data(), x.data(), n + 1), 0);
  // The log-determinant of a factor with a non-positive pivot fails.
  CholFactor *cf = *(CholFactor **)P.d2;
  Dense B = RandomSPD(n, pairs, 3);
  std::vector<double> w = Packed(B, n);
  ASSERT_EQ(P.ops2->setarray(P.d2, w.data(), (int)w.size(), n), 0);
  ASSERT_EQ(P.ops2->choleskyfactor(P.d2, &flag), 0);
  ASSERT_EQ(flag, 0);
  // cf was read as the first field of the second record. The pivot is spoiled after a successful
  // factorisation, so only the logarithm can object.
  cf->diag[0] = -1.0;
  double ld;
  testing::internal::CaptureStdout();
  EXPECT_NE(P.ops2->logdeterminant(P.d2, &ld), 0);
  testing::internal::GetCapturedStdout();
  // An invalid pattern is refused.
  std::vector<int> badcols = cols;
  // Column 30 lies outside 0 ... 24.
  badcols[0] = n + 5;
  DualPair Q;
  testing::internal::CaptureStdout();
  EXPECT_NE(ZOLTSparseDualMatCreate(n, counts.data(), badcols.data(), 0, 'P', &Q.nnz, &Q.ops1, &Q.d1, &Q.ops2, &Q.d2),
            0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Q.d1, nullptr);
}

#include "zolthost.h"

TEST(SparseSchur, AllocationFailuresLeaveNothingBehind) {
  int m = 20;
  auto pairs0 = RandomPairs(m, 0.05, 6);
  std::vector<std::pair<int, int>> pairs;
  for (auto [i, j] : pairs0) pairs.push_back({i + 1, j + 1});
  for (bool dense : {false, true}) {
    // Lets the k-th allocation of the creation fail. Where k is larger than the number of
    // allocations, creation succeeds and the other branch checks that destroy gives everything
    // back.
    for (long k = 1; k <= 8; k++) {
      Solver s(m, pairs);
      // The matrix made by the constructor goes first, so live0 does not count it and the creation
      // below starts from a clean count.
      if (s.rec.M.ops && s.rec.M.ops->destroy && s.rec.M.data) s.rec.M.ops->destroy(s.rec.M.data);
      s.rec.M.data = nullptr;
      long live0 = ZOLTHostLiveBlocks();
      std::vector<int> counts(m + 1), mask(m + 2);
      int t = 0;
      ASSERT_EQ(ZOLTCheckForSparsity(&s.rec.chooser, m, counts.data(), mask.data(), &t), 0);
      ZOLTSchurMatOps *o = nullptr;
      void *d = nullptr;
      testing::internal::CaptureStdout();
      ZOLTHostFailAllocation(k);
      int info = ZOLTSparseSchurCreate(&s.rec.chooser, m, dense, counts.data(), mask.data(), t, &o, &d);
      // Disarms the failure at once, before later allocations could run into it.
      ZOLTHostFailAllocation(0);
      testing::internal::GetCapturedStdout();
      if (info) {
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(ZOLTHostLiveBlocks(), live0) << "k=" << k;
      } else {
        o->destroy(d);
        EXPECT_EQ(ZOLTHostLiveBlocks(), live0) << "k=" << k;
      }
      s.rec.M.data = nullptr;
    }
  }
}

TEST(SparseDual, NoLeaks) {
  long live0 = ZOLTHostLiveBlocks();
  {
    // The inner block ends the life of P, and so frees both records, before the blocks are counted
    // again.
    int n = 30;
    auto pairs = RandomPairs(n, 0.05, 1);
    std::vector<int> counts, cols;
    Pattern(n, pairs, counts, cols);
    DualPair P;
    ASSERT_EQ(ZOLTSparseDualMatCreate(n, counts.data(), cols.data(), 1000, 'P', &P.nnz, &P.ops1, &P.d1, &P.ops2,
                                      &P.d2),
              0);
  }
  EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
}
