// Sparse Cholesky package: ordering, symbolic structure, numeric factor and
// solves, checked against boolean elimination and dense LAPACK references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sparsechol/sparsechol.h"
#include "zoltblas.h"
#include "zoltthreads.h"

namespace {

using Dense = std::vector<double>;  // column-major n x n

struct Pattern {
  std::string name;
  int n;
  std::vector<std::vector<int>> rows;  // each unordered pair once, in one of its rows
};

// Calls has once for each pair i < j, row by row; callers may draw random numbers in it, so this
// order is part of the pattern. The pair (0, 3) is listed in row 3, since 3 is divisible by 3,
// while (0, 1) is listed in row 0.
Pattern MakePattern(std::string name, int n, const std::function<bool(int, int)> &has) {
  Pattern p{std::move(name), n, std::vector<std::vector<int>>(n)};
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (has(i, j)) {
        // Alternate the row a pair is listed in: the package must not rely on i < j.
        if ((i + j) % 3 == 0)
          p.rows[j].push_back(i);
        else
          p.rows[i].push_back(j);
      }
  return p;
}

// Joins the rows into one list with a length per row, the input form of SymbProc. No row starts
// are stored; they follow from adding up counts.
void Flatten(const Pattern &p, std::vector<int> &counts, std::vector<int> &lists) {
  counts.assign(p.n, 0);
  lists.clear();
  for (int i = 0; i < p.n; i++) {
    counts[i] = (int)p.rows[i].size();
    for (int j : p.rows[i]) lists.push_back(j);
  }
}

std::vector<Pattern> Patterns() {
  std::vector<Pattern> ps;
  // One generator feeds the random patterns in turn, so adding or moving a draw changes those that
  // come after it.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  ps.push_back(MakePattern("order1", 1, [](int, int) { return false; }));
  ps.push_back(MakePattern("diagonal", 12, [](int, int) { return false; }));
  ps.push_back(MakePattern("banded", 40, [](int i, int j) { return j - i <= 3; }));
  ps.push_back(MakePattern("arrowhead", 30, [](int, int j) { return j == 29; }));
  ps.push_back(MakePattern("star0", 25, [](int i, int) { return i == 0; }));
  ps.push_back(MakePattern("full", 17, [](int, int) { return true; }));
  ps.push_back(MakePattern("path", 33, [](int i, int j) { return j == i + 1; }));
  ps.push_back(MakePattern("grid", 64, [](int i, int j) {
    // An 8 x 8 grid numbered by rows. The test on i % 8 stops the right-hand edge from wrapping,
    // for instance from 7 to 8.
    return (j == i + 1 && (i % 8) != 7) || j == i + 8;
  }));
  // Orders 20 to 135 with densities 0.02 to 0.17.
  for (int t = 0; t < 6; t++) {
    int n = 20 + 23 * t;
    double dens = 0.02 + 0.03 * t;
    std::vector<char> m(n * n);
    for (int k = 0; k < n * n; k++) m[k] = u(rng) < dens;
    ps.push_back(MakePattern("random" + std::to_string(t), n, [&](int i, int j) { return m[i * n + j] != 0; }));
  }
  {
    int n = 70;
    std::vector<char> m(n * n);
    for (int k = 0; k < n * n; k++) m[k] = u(rng) < 0.03;
    // Node 3 is joined to every later node, and 50 and 51 to every earlier one, over a thin random
    // background.
    ps.push_back(MakePattern("dense_rows", n, [&](int i, int j) { return i == 3 || j == 50 || j == 51 || m[i * n + j]; }));
  }
  // Large dense last supernodes, for the level-3 part of the inverse: one
  // supernode only, a dense block fed by single columns (sparse coupling),
  // and a random graph whose separator couples densely.
  ps.push_back(MakePattern("full40", 40, [](int, int) { return true; }));
  // Nodes 50 ... 89 form a clique, and each of the first 50 has a single neighbour in it: node 45
  // is joined to 50 + 5 = 55.
  ps.push_back(MakePattern("arrow_block", 90, [](int i, int j) { return j >= 50 && (i >= 50 || j == 50 + i % 40); }));
  {
    int n = 160;
    std::vector<char> m(n * n);
    for (int k = 0; k < n * n; k++) m[k] = u(rng) < 0.025;
    ps.push_back(MakePattern("random_separator", n, [&](int i, int j) { return m[i * n + j] != 0; }));
  }
  return ps;
}

/* Number of off-diagonal entries of the factor of pattern p under order
 * (order[k] = node eliminated k-th), by boolean elimination. */
long ReferenceFill(const Pattern &p, const std::vector<int> &order, std::vector<int> *collen = nullptr) {
  int n = p.n;
  std::vector<int> pos(n);
  for (int k = 0; k < n; k++) pos[order[k]] = k;
  std::vector<std::set<int>> adj(n);
  for (int i = 0; i < n; i++)
    for (int j : p.rows[i])
      if (i != j) {
        // Works in elimination positions, not node numbers: each pair is kept at its earlier end,
        // so adj[k] becomes the row list of factor column k.
        adj[std::min(pos[i], pos[j])].insert(std::max(pos[i], pos[j]));
      }
  long fill = 0;
  if (collen) collen->assign(n, 0);
  for (int k = 0; k < n; k++) {
    fill += (long)adj[k].size();
    if (collen) (*collen)[k] = (int)adj[k].size();
    if (adj[k].empty()) continue;
    // It is enough to hand the remaining rows to the first one; later columns get them in turn. A
    // star of 4 nodes with the centre first has rows {1,2,3}, passes {2,3} to 1 and then {3} to 2,
    // so the count is 3 + 2 + 1 = 6, a full triangle.
    int parent = *adj[k].begin();
    for (int r : adj[k])
      if (r != parent) adj[parent].insert(r);
  }
  return fill;
}

// Degrees count both ends of a pair and are handed over before the pairs themselves, so they must
// already be final. GetOrder reports success as 1, the other calls as 0.
std::vector<int> RunOrder(const Pattern &p, long *fill) {
  int n = p.n;
  std::vector<int> degree(n, 0);
  int pairs = 0;
  for (int i = 0; i < n; i++)
    for (int j : p.rows[i]) {
      degree[i]++;
      degree[j]++;
      pairs++;
    }
  OrderGraph *g = nullptr;
  EXPECT_EQ(OrderGraphCreate(n, pairs, &g), 0);
  EXPECT_EQ(InitMmd(g, degree.data()), 0);
  for (int i = 0; i < n; i++)
    for (int j : p.rows[i]) EXPECT_EQ(OrderGraphAddPair(g, i, j), 0);
  std::vector<int> order(n, -1);
  EXPECT_EQ(GetOrder(g, order.data()), 1);
  *fill = g->fill;
  OrderGraphFree(&g);
  return order;
}

bool IsPermutation(const int *v, int n) {
  std::vector<int> seen(n, 0);
  for (int k = 0; k < n; k++) {
    // The range is tested before the value is used as an index. With n values in range and none
    // repeated, each occurs once.
    if (v[k] < 0 || v[k] >= n || seen[v[k]]) return false;
    seen[v[k]] = 1;
  }
  return true;
}

TEST(SparseCholOrder, OrderIsPermutationAndFillIsExact) {
  for (const Pattern &p : Patterns()) {
    long fill = -1;
    std::vector<int> order = RunOrder(p, &fill);
    ASSERT_TRUE(IsPermutation(order.data(), p.n)) << p.name;
    // The fill of the ordering has to be exact, not an estimate: it is compared with an
    // elimination in the very order returned.
    EXPECT_EQ(fill, ReferenceFill(p, order)) << p.name;
  }
}

TEST(SparseCholOrder, ClosedFormCases) {
  long fill;
  // No pairs: natural order, no fill.
  std::vector<int> o = RunOrder(MakePattern("diag", 6, [](int, int) { return false; }), &fill);
  EXPECT_EQ(o, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(fill, 0);
  // Path: n - 1.
  RunOrder(MakePattern("path", 10, [](int i, int j) { return j == i + 1; }), &fill);
  // Eliminating a path from its ends adds no entries, so only the 9 original pairs remain.
  EXPECT_EQ(fill, 9);
  // Star with centre 0: leaves in decreasing index order, the centre last.
  o = RunOrder(MakePattern("star", 6, [](int i, int) { return i == 0; }), &fill);
  EXPECT_EQ(o, (std::vector<int>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(fill, 5);
  // Full: node n - 1 first, all in one step, n(n-1)/2.
  o = RunOrder(MakePattern("full", 7, [](int, int) { return true; }), &fill);
  EXPECT_EQ(o[0], 6);
  // The full matrix of order 7 has 7 * 6 / 2 = 21 entries below the diagonal.
  EXPECT_EQ(fill, 21);
}

TEST(SparseCholOrder, BucketListsTakeLastInsertedAmongEqualKeys) {
  DegreeBuckets *b = nullptr;
  ASSERT_EQ(BucketCreate(5, 6, &b), 0);
  EXPECT_EQ(BucketFirst(b), 0);
  BucketInsert(b, 1, 3);
  BucketInsert(b, 2, 3);
  BucketInsert(b, 4, 5);
  int item, key;
  // BucketFirst sets the cursor on the smallest key in use, here 3, and returns 0 when the lists
  // are empty, as tested above.
  ASSERT_EQ(BucketFirst(b), 1);
  ASSERT_EQ(BucketCurrent(b, &item, &key), 1);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(key, 3);
  EXPECT_EQ(BucketRemove(b, 2), 0);  // cursor moves on
  ASSERT_EQ(BucketCurrent(b, &item, &key), 1);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(BucketRemove(b, 1), 0);
  // With items 2 and 1 gone the list of key 3 is empty, so the minimum moves on to 5, where item 4
  // waits.
  EXPECT_EQ(b->minkey, 5);
  EXPECT_EQ(BucketRemove(b, 1), 1);  // not in a list
  testing::internal::CaptureStdout();
  EXPECT_EQ(BucketInsert(b, 7, 1), 1);  // out of range
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Exit -- 100"), std::string::npos);
  // Neither the repeated removal nor the refused insertion may change the count; only item 4 is
  // left.
  EXPECT_EQ(b->count, 1);
  BucketFree(&b);
  EXPECT_EQ(b, nullptr);
}

void CheckNumeric(const std::string &name, CholFactor *cf, const Dense &A, bool by_set);
// The default of diagshift stands only in this declaration; C++ does not allow it to be repeated
// in the definition further down.
Dense RandomMatrix(const Pattern &p, unsigned seed, double diagshift = 0.5);

// SymbProc reports success as 1. The caller owns the factor and releases it with CholFree.
CholFactor *Symbolic(const Pattern &p) {
  std::vector<int> counts, lists;
  Flatten(p, counts, lists);
  CholFactor *cf = nullptr;
  EXPECT_EQ(SymbProc(counts.data(), lists.data(), p.n, &cf), 1) << p.name;
  return cf;
}

// Checks the symbolic factor against an elimination in the factor's own order, so it judges the
// structure and not the quality of the ordering. The permutation is asserted first, because the
// later checks use its entries as indices.
void CheckStructure(const Pattern &p, CholFactor *cf) {
  int n = p.n;
  ASSERT_TRUE(IsPermutation(cf->perm, n)) << p.name;
  for (int k = 0; k < n; k++) ASSERT_EQ(cf->invp[cf->perm[k]], k) << p.name;
  std::vector<int> order(cf->perm, cf->perm + n), refcollen;
  ReferenceFill(p, order, &refcollen);
  long total = 0;
  for (int j = 0; j < n; j++) {
    EXPECT_EQ(cf->collen[j], refcollen[j]) << p.name << " column " << j;
    if (j > 0) EXPECT_EQ(cf->colval[j], cf->colval[j - 1] + cf->collen[j - 1]) << p.name;
    // Column j has its rows at colsub[j] in usub and its values at colval[j]. Row lists may
    // overlap, values may not, so the two offsets differ in general.
    const int *r = cf->usub + cf->colsub[j];
    for (int q = 0; q < cf->collen[j]; q++) {
      EXPECT_GT(r[q], j) << p.name;
      if (q > 0) EXPECT_GT(r[q], r[q - 1]) << p.name;
    }
    total += cf->collen[j];
  }
  EXPECT_EQ(cf->colval[0], 0);
  EXPECT_EQ(cf->valcap, total) << p.name;
  // Supernodes: consecutive columns sharing one stored row list.
  ASSERT_GE(cf->nsnode, 1);
  EXPECT_EQ(cf->snode[0], 0);
  EXPECT_EQ(cf->snode[cf->nsnode], n);
  for (int s = 0; s < cf->nsnode; s++) {
    int f = cf->snode[s];
    for (int j = f; j < cf->snode[s + 1]; j++) {
      // Columns of a supernode read one list from shifting starts. If columns 2, 3, 4 form a
      // supernode and column 2 has rows 3, 4, 9, then column 3 reads 4, 9 and column 4 reads 9.
      EXPECT_EQ(cf->colsub[j], cf->colsub[f] + (j - f)) << p.name;
      EXPECT_EQ(cf->collen[j], cf->collen[f] - (j - f)) << p.name;
      if (j > f) EXPECT_EQ(cf->usub[cf->colsub[f] + (j - f - 1)], j) << p.name;
    }
  }
  int lastf = cf->snode[cf->nsnode - 1];
  // The last supernode is a full triangle to the end of the matrix, so its column j has n - 1 - j
  // rows and the final column none.
  for (int j = lastf; j < n; j++) EXPECT_EQ(cf->collen[j], n - 1 - j) << p.name;
  // Every supernode with rows inside the last one is in exactly one group,
  // and the members of a group share those rows.
  std::vector<int> seen(cf->nsnode, 0);
  for (int g = 0; g < cf->ndgroup; g++) {
    std::vector<int> rows0;
    for (int k = cf->dhead[g]; k < cf->dhead[g + 1]; k++) {
      int s = cf->dsub[k], f = cf->snode[s];
      if (k > cf->dhead[g]) EXPECT_LT(cf->dsub[k - 1], s);
      seen[s]++;
      // dbeg[k] is the offset in the supernode's row list at which the rows inside the last
      // supernode begin. As rows ascend, they run from there to the end of the list.
      std::vector<int> rows(cf->usub + cf->colsub[f] + cf->dbeg[k], cf->usub + cf->colsub[f] + cf->collen[f]);
      if (k == cf->dhead[g]) rows0 = rows;
      EXPECT_EQ(rows, rows0) << p.name;
      EXPECT_GE(rows.front(), lastf);
      if (cf->dbeg[k] > 0) EXPECT_LT(cf->usub[cf->colsub[f] + cf->dbeg[k] - 1], lastf);
    }
  }
  for (int s = 0; s + 1 < cf->nsnode; s++) {
    int f = cf->snode[s];
    // Rows ascend, so the last one alone tells whether the supernode reaches into the last
    // supernode.
    bool has = cf->collen[f] > 0 && cf->usub[cf->colsub[f] + cf->collen[f] - 1] >= lastf;
    EXPECT_EQ(seen[s], has ? 1 : 0) << p.name << " supernode " << s;
  }
}

TEST(SparseCholSymbolic, StructureMatchesBooleanElimination) {
  for (const Pattern &p : Patterns()) {
    CholFactor *cf = Symbolic(p);
    ASSERT_NE(cf, nullptr) << p.name;
    CheckStructure(p, cf);
    CholFree(&cf);
    EXPECT_EQ(cf, nullptr);
  }
}

TEST(SparseCholSymbolic, ManyRandomPatterns) {
  // Varied sizes and densities exercise merging, outmatching and compaction.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(0, 1);
  for (int t = 0; t < 300; t++) {
    int n = 2 + (int)(u(rng) * 120);
    // Squaring the draw favours sparse patterns; the density stays below 0.5.
    double dens = std::pow(u(rng), 2.0) * 0.5;
    int kind = t % 3;
    std::vector<char> m((size_t)n * n);
    for (auto &c : m) c = u(rng) < dens;
    Pattern p = MakePattern("stress" + std::to_string(t), n, [&](int i, int j) {
      // Draws from the generator while the pattern is being built, and only for entries that reach
      // this test, so the sequence depends on the earlier conditions.
      if (kind == 1) return (j - i <= 2 && m[i * n + j]) || (m[i * n + j] && u(rng) < 0.2);
      if (kind == 2) return (i % 7 == 0 && j % 5 == 0) || m[i * n + j];
      return m[i * n + j] != 0;
    });
    CholFactor *cf = Symbolic(p);
    ASSERT_NE(cf, nullptr) << p.name;
    CheckStructure(p, cf);
    // Stops at the first bad pattern, since 300 of them would repeat the message; the factor is
    // released before leaving.
    if (::testing::Test::HasFailure()) {
      CholFree(&cf);
      return;
    }
    CholFree(&cf);
  }
  // A larger grid: many supervariables and elements.
  int k = 25;
  Pattern grid = MakePattern("grid25", k * k, [&](int i, int j) {
    // A 25 x 25 grid with one diagonal per cell. The tests on i % k keep the horizontal and
    // diagonal edges from wrapping into the next row.
    return (j == i + 1 && (i % k) != k - 1) || j == i + k || (j == i + k + 1 && (i % k) != k - 1);
  });
  CholFactor *cf = Symbolic(grid);
  ASSERT_NE(cf, nullptr);
  CheckStructure(grid, cf);
  CheckNumeric(grid.name, cf, RandomMatrix(grid, 4), true);
  CholFree(&cf);
}

TEST(SparseCholSymbolic, ShapeOfSimplePatterns) {
  CholFactor *cf = Symbolic(MakePattern("diag", 5, [](int, int) { return false; }));
  EXPECT_EQ(cf->nsnode, 5);
  EXPECT_EQ(cf->valcap, 0);
  CholFree(&cf);
  cf = Symbolic(MakePattern("full", 9, [](int, int) { return true; }));
  EXPECT_EQ(cf->nsnode, 1);
  EXPECT_EQ(cf->collen[0], 8);
  // One column per node with 8, 7, ..., 0 rows, together 9 * 8 / 2 = 36 values, held in a single
  // supernode.
  EXPECT_EQ(cf->valcap, 36);
  CholFree(&cf);
  // Arrow: single-column supernodes holding only the last position, then the dense last one.
  cf = Symbolic(MakePattern("arrow", 8, [](int, int j) { return j == 7; }));
  int last = cf->snode[cf->nsnode - 1];
  for (int s = 0; s + 1 < cf->nsnode; s++) {
    int f = cf->snode[s];
    EXPECT_EQ(cf->snode[s + 1] - f, 1);
    EXPECT_EQ(cf->collen[f], 1);
    EXPECT_EQ(cf->usub[cf->colsub[f]], 7);
  }
  EXPECT_EQ(cf->perm[7], 7);
  // Every leaf has the same row inside the last supernode: one group.
  EXPECT_EQ(cf->ndgroup, 1);
  // The members of the one group are all the supernodes before the last.
  EXPECT_EQ(cf->dhead[1], cf->nsnode - 1);
  // The last leaf is full to the end: it opens the dense last supernode.
  EXPECT_EQ(last, 6);
  CholFree(&cf);
}


/* Symmetric matrix with pattern p, diagonally dominant (SPD) unless shifted. */
Dense RandomMatrix(const Pattern &p, unsigned seed, double diagshift) {
  // Gives the listed pairs random values in both triangles, then sets each diagonal entry to the
  // absolute row sum plus diagshift plus something between 0 and 1. A positive diagshift makes the
  // matrix strictly dominant and so positive definite.
  int n = p.n;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Dense A((size_t)n * n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j : p.rows[i]) {
      double v = u(rng);
      A[(size_t)i * n + j] = A[(size_t)j * n + i] = v;
    }
  for (int i = 0; i < n; i++) {
    double s = 0;
    for (int j = 0; j < n; j++)
      if (j != i) s += std::fabs(A[(size_t)j * n + i]);
    A[(size_t)i * n + i] = s + diagshift + 0.5 * (u(rng) + 1);
  }
  return A;
}

/* Sets the factor's values from the rows of A; checks that every entry read is cleared. */
void LoadBySetColumn(CholFactor *cf, const Dense &A) {
  int n = cf->n;
  CholZero(cf);
  std::vector<double> v(n);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) v[j] = A[(size_t)j * n + i] + 0.0;
    for (int j = 0; j < n; j++)
      if (v[j] == 0.0) v[j] = 0.0;
    // A whole row of A is passed, but the factor takes only the entries that belong to its column
    // for node i. The other entries of the row are taken when their own node is loaded.
    CholSetColumn(cf, v.data(), i);
    int k = cf->invp[i];
    ASSERT_EQ(v[i], 0.0);
    // Row positions in the factor are elimination positions; perm leads back to the node number by
    // which v is indexed.
    for (int q = 0; q < cf->collen[k]; q++) ASSERT_EQ(v[cf->perm[cf->usub[cf->colsub[k] + q]]], 0.0);
  }
}

/* Assembles A as two halves with CholAddColumn(0.5, row), plus diag through the diagonal helpers. */
void LoadByAddColumn(CholFactor *cf, const Dense &A) {
  int n = cf->n;
  CholZero(cf);
  std::vector<double> v(n), d(n);
  for (int rep = 0; rep < 2; rep++)
    for (int i = 0; i < n; i++) {
      // The row is filled anew for each call, as its contents after a call are not relied on. The
      // diagonal is left out and added separately below.
      for (int j = 0; j < n; j++) v[j] = j == i ? 0.0 : A[(size_t)j * n + i];
      CholAddColumn(cf, 0.5, v.data(), i);
    }
  // The diagonal is put together as (A(i,i) - 1) + 0.75 + 0.25, so the vector, shift and
  // single-entry helpers must all work for the sum to be right.
  for (int i = 0; i < n; i++) d[i] = A[(size_t)i * n + i] - 1.0;
  CholAddDiagVector(cf, d.data());
  CholShift(cf, 0.75);
  for (int i = 0; i < n; i++) CholAddDiag(cf, i, 0.25);
}

struct DenseRef {
  int n;
  // The strict upper triangle still holds entries of A; the triangular solves are told to use the
  // lower part and do not read it.
  Dense L;  // dpotrf lower factor
  double logdet;
  std::vector<double> Solve(const std::vector<double> &b) const {
    std::vector<double> x = b;
    ffinteger nn = n, one = 1;
    dtrsv_("L", "N", "N", &nn, L.data(), &nn, x.data(), &one);
    dtrsv_("L", "T", "N", &nn, L.data(), &nn, x.data(), &one);
    return x;
  }
};

DenseRef Reference(const Dense &A, int n) {
  // A is copied into L first, because dpotrf factors in place.
  DenseRef r{n, A, 0.0};
  ffinteger nn = n, info = 0;
  dpotrf_("L", &nn, r.L.data(), &nn, &info);
  EXPECT_EQ(info, 0);
  for (int i = 0; i < n; i++) r.logdet += 2.0 * std::log(r.L[(size_t)i * n + i]);
  return r;
}

double MaxDiff(const std::vector<double> &a, const std::vector<double> &b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); i++) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// Loads A into an existing symbolic factor and takes it through product, factorisation, solves,
// log-determinant and inverse, comparing each with dense results. The values are loaded anew on
// each call, so one factor can be checked repeatedly; on return it holds the factorisation of A.
void CheckNumeric(const std::string &name, CholFactor *cf, const Dense &A, bool by_set) {
  int n = cf->n;
  if (by_set)
    LoadBySetColumn(cf, A);
  else
    LoadByAddColumn(cf, A);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> b(n), x(n), y(n), z(n), Ab(n, 0.0);
  for (double &v : b) v = u(rng);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) Ab[i] += A[(size_t)j * n + i] * b[j];
  // Multiplies with the assembled values, so it has to run before CholFactorize replaces them.
  CholMultiply(cf, b.data(), y.data());
  EXPECT_LT(MaxDiff(y, Ab), 1e-12 * n) << name << " multiply";

  ASSERT_EQ(CholFactorize(cf, cf->iwork, cf->dwork, 1), 0) << name;
  DenseRef ref = Reference(A, n);
  std::vector<double> xr = ref.Solve(b);
  std::vector<double> bcopy = b;
  CholSolve(cf, b.data(), x.data());
  EXPECT_EQ(b, bcopy) << name;
  EXPECT_LT(MaxDiff(x, xr), 1e-10) << name << " solve";
  // The forward half writes z and the backward half starts from it; together they must equal the
  // full solve.
  CholForwardSolve(cf, b.data(), z.data());
  CholBackwardSolve(cf, z.data(), y.data());
  EXPECT_LT(MaxDiff(y, xr), 1e-10) << name << " half solves";
  // The forward half solve is an isometry in the A^{-1} inner product: |z|^2 = b' A^{-1} b.
  double zz = 0, bx = 0;
  for (int i = 0; i < n; i++) {
    zz += z[i] * z[i];
    bx += b[i] * xr[i];
  }
  EXPECT_NEAR(zz, bx, 1e-10 * std::max(1.0, std::fabs(bx))) << name;
  double ld = 0;
  ASSERT_EQ(CholLogDet(cf, &ld), 0);
  EXPECT_NEAR(ld, ref.logdet, 1e-9 * std::max(1.0, std::fabs(ref.logdet))) << name << " logdet";
  // The explicit inverse applied to b.
  std::vector<double> inv((size_t)n * n), ib(n, 0.0);
  // The inverse is a full n x n array, column by column in the original numbering, so it can be
  // applied to b without any permutation.
  ASSERT_EQ(CholInvert(cf, inv.data()), 0) << name;
  for (int k = 0; k < n; k++)
    for (int i = 0; i < n; i++) ib[i] += inv[(size_t)k * n + i] * b[k];
  EXPECT_LT(MaxDiff(ib, xr), 1e-10) << name << " inverse";
  // Two right-hand sides in one pass: bit for bit the two single solves.
  {
    std::vector<double> b2(n), x1(n), x2(n), s2(n);
    // Every third entry is zero while b is random, so the pass over both sides meets places where
    // one is zero and the other is not.
    for (int i = 0; i < n; i++) b2[i] = (i % 3 == 0) ? 0.0 : b[(i * 7) % n] - 0.25;
    CholSolve(cf, b2.data(), s2.data());
    CholSolve2(cf, b.data(), b2.data(), x1.data(), x2.data());
    EXPECT_EQ(x1, x) << name << " first of two";
    EXPECT_EQ(x2, s2) << name << " second of two";
  }
  // In-place solve: b and x the same array.
  std::vector<double> w = b;
  CholSolve(cf, w.data(), w.data());
  EXPECT_LT(MaxDiff(w, xr), 1e-10) << name << " in place";
}

TEST(SparseCholNumeric, FactorAndSolvesMatchDenseLapack) {
  unsigned seed = 11;
  for (const Pattern &p : Patterns()) {
    CholFactor *cf = Symbolic(p);
    ASSERT_NE(cf, nullptr);
    Dense A = RandomMatrix(p, seed++);
    CheckNumeric(p.name, cf, A, true);
    // Refactor the same structure with other values, assembled by additions.
    Dense B = RandomMatrix(p, seed++);
    // The second round reuses the symbolic factor; CholZero in the loader clears the numbers of
    // the first.
    CheckNumeric(p.name + "/add", cf, B, false);
    CholFree(&cf);
  }
}

TEST(SparseCholNumeric, DiagonalFactorsToItsDiagonal) {
  Pattern p = MakePattern("diag", 6, [](int, int) { return false; });
  CholFactor *cf = Symbolic(p);
  Dense A = RandomMatrix(p, 5);
  LoadBySetColumn(cf, A);
  ASSERT_EQ(CholFactorize(cf, cf->iwork, cf->dwork, 1), 0);
  // With nothing to eliminate, diag holds the matrix entry itself and not its square root, at the
  // position invp gives for the node.
  for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(cf->diag[cf->invp[i]], A[(size_t)i * 6 + i]);
  std::vector<double> b(6, 1.0), x(6);
  CholSolve(cf, b.data(), x.data());
  for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(x[i], 1.0 / A[(size_t)i * 6 + i]);
  CholFree(&cf);
}

TEST(SparseCholNumeric, IndefiniteAndSingularAreDetected) {
  Pattern band = MakePattern("band", 30, [](int i, int j) { return j - i <= 2; });
  Pattern full = MakePattern("full", 6, [](int, int) { return true; });
  struct Case {
    std::string name;
    const Pattern *p;
    std::function<void(Dense &, int)> edit;
  } cases[] = {
      {"negative pivot", &band, [](Dense &A, int n) { A[(size_t)17 * n + 17] = -1.0; }},
      {"zero matrix", &band, [](Dense &A, int) { std::fill(A.begin(), A.end(), 0.0); }},
      {"tiny pivot", &band, [](Dense &A, int n) {
         std::fill(A.begin(), A.end(), 0.0);
         // Positive, but so small that the factorisation must still refuse it.
         for (int i = 0; i < n; i++) A[(size_t)i * n + i] = 1e-14;
       }},
      {"rank one", &full, [](Dense &A, int n) {
         // Each 2 x 2 minor vanishes, so nothing is left after the first pivot: eliminating the
         // entry 1 turns the next diagonal entry into 4 - 2 * 2 / 1 = 0.
         for (int i = 0; i < n; i++)
           for (int j = 0; j < n; j++) A[(size_t)j * n + i] = (i + 1.0) * (j + 1.0);
       }},
      {"indefinite", &full, [](Dense &A, int n) {
         for (int i = 0; i < n; i++)
           for (int j = 0; j < n; j++) A[(size_t)j * n + i] = i == j ? 1.0 : 0.9;
         // One negative coupling among positive ones. For x = (1, 1, -1, 0, 0, 0), x'Ax = 3 +
         // 2(-0.95 - 0.9 - 0.9) = -2.5, so the matrix is indefinite although its diagonal is 1.
         A[0 * n + 1] = A[1 * n + 0] = -0.95;
       }},
      {"nan", &band, [](Dense &A, int n) { A[(size_t)3 * n + 3] = std::nan(""); }},
  };
  for (auto &c : cases) {
    Dense A = RandomMatrix(*c.p, 9);
    c.edit(A, c.p->n);
    CholFactor *cf = Symbolic(*c.p);
    LoadBySetColumn(cf, A);
    // The cases, NaN included, give the same return value 2; a successful factorisation returns 0.
    EXPECT_EQ(CholFactorize(cf, cf->iwork, cf->dwork, 1), 2) << c.name;
    CholFree(&cf);
  }
  // A negative pivot after a successful factorisation: the log-determinant refuses.
  CholFactor *cf = Symbolic(band);
  LoadBySetColumn(cf, RandomMatrix(band, 2));
  ASSERT_EQ(CholFactorize(cf, cf->iwork, cf->dwork, 1), 0);
  cf->diag[4] = -1.0;
  double ld = 123.0;
  EXPECT_EQ(CholLogDet(cf, &ld), 1);
  // A refused log-determinant leaves the output argument as it was.
  EXPECT_EQ(ld, 123.0);
  CholFree(&cf);
}

TEST(SparseCholNumeric, DenseFormAndBlockedKernels) {
  // Dense form: one supernode, shared identity arrays; n = 300 spans several column blocks.
  for (int n : {1, 2, 7, 300}) {
    CholFactor *cf = nullptr;
    ASSERT_EQ(CholDenseSymb(n, &cf), 0);
    EXPECT_EQ(cf->nsnode, 1);
    for (int j = 0; j < n; j++) {
      // One shared list serves all columns: usub[k] is k + 1, and column j starts reading at j, so
      // column 2 sees 3, 4, and so on.
      EXPECT_EQ(cf->colsub[j], j);
      for (int q = 0; q < cf->collen[j]; q++) EXPECT_EQ(cf->usub[cf->colsub[j] + q], j + 1 + q);
    }
    Pattern p = MakePattern("dense", n, [](int, int) { return true; });
    // The separate dense copy of the last supernode exists only from order 48 on; below that the
    // packed kernels are used anyway.
    EXPECT_EQ(cf->lastdense != nullptr, n >= 48);
    CheckNumeric("dense form " + std::to_string(n), cf, RandomMatrix(p, 100 + n), true);
    // The packed kernels without the LAPACK copy of the last supernode.
    DblFree(&cf->lastdense);
    // CheckNumeric loads and factors again, so nothing from the run with the dense copy is carried
    // over.
    CheckNumeric("dense form, packed kernels " + std::to_string(n), cf, RandomMatrix(p, 200 + n), true);
    CholFree(&cf);
  }
  // A failing pivot inside a large last supernode, with and without the LAPACK copy.
  for (bool lapack : {true, false}) {
    int n = 80;
    Pattern p = MakePattern("dense", n, [](int, int) { return true; });
    CholFactor *cf = nullptr;
    ASSERT_EQ(CholDenseSymb(n, &cf), 0);
    if (!lapack) DblFree(&cf->lastdense);
    for (int bad : {0, 40, 79}) {
      Dense A = RandomMatrix(p, 5);
      // Turning the sign of one dominant diagonal entry makes it negative, tried at the first, a
      // middle and the last node. The factor is loaded afresh each time, so a failed factorisation
      // does not hinder the next.
      A[(size_t)bad * n + bad] = -A[(size_t)bad * n + bad];
      LoadBySetColumn(cf, A);
      EXPECT_EQ(CholFactorize(cf, cf->iwork, cf->dwork, 1), 2) << "pivot " << bad << " lapack " << lapack;
    }
    CholFree(&cf);
  }
  // Many leaves on one big clique: one dense-update group applied in chunks.
  int nl = 300, nc = 200, n = nl + nc;
  // The 300 leaves are joined to each of the 200 clique nodes but not to one another.
  Pattern p = MakePattern("leaves+clique", n, [&](int i, int j) { return i >= nl || j >= nl; });
  CholFactor *cf = Symbolic(p);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(cf->ndgroup, 1);
  EXPECT_EQ(cf->ndcols, cf->snode[cf->nsnode - 1]);
  // Not all 300 leaves need to count here: a leaf eliminated right before the clique is full to
  // the end and can belong to the last supernode, as in the small arrow above.
  EXPECT_GT(cf->ndcols, 250);
  CheckNumeric(p.name, cf, RandomMatrix(p, 77), true);
  DblFree(&cf->lastdense);
  CheckNumeric(p.name + ", packed kernels", cf, RandomMatrix(p, 78), true);
  CholFree(&cf);
}

/* The factor and the inverse are the same bits on 1, 2 and 4 threads: a
 * random graph whose last supernode is large (its dense updates and the
 * inverse's chunks go to the threads), leaves on a clique (the dense part of
 * the inverse beside the forward chunks), and a band without a dense part
 * (the inverse's rows kept where they belong). */
TEST(SparseCholNumeric, FactorAndInverseSameBitsOnAnyThreads) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<char> edge(600 * 600, 0);
  for (int i = 0; i < 600; i++)
    for (int j = i + 1; j < 600; j++) edge[(size_t)i * 600 + j] = u(rng) < 0.01;
  Pattern patterns[] = {
      MakePattern("random graph", 600, [&](int i, int j) { return edge[(size_t)i * 600 + j] != 0; }),
      MakePattern("leaves+clique", 500, [](int i, int j) { return i >= 300 || j >= 300; }),
      MakePattern("band", 400, [](int i, int j) { return j - i <= 3; }),
  };
  for (const Pattern &p : patterns) {
    CholFactor *cf = Symbolic(p);
    ASSERT_NE(cf, nullptr);
    // last is the number of columns in the last supernode. The bounds below make sure each pattern
    // still has the shape it is here for, should the ordering change.
    int n = cf->n, last = n - cf->snode[cf->nsnode - 1];
    if (p.name == "band") {
      ASSERT_LT(last, 32);
    } else {
      ASSERT_GE(last, 128) << p.name;
    }
    Dense A = RandomMatrix(p, 31);
    std::vector<double> diag1, values1, inv1;
    // One thread must come first, since its results are the reference for the other two runs.
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(p.name + ", threads " + std::to_string(threads));
      int team = ZOLTThreadsBegin(threads);
      LoadBySetColumn(cf, A);
      int info = CholFactorize(cf, cf->iwork, cf->dwork, 1);
      std::vector<double> inv((size_t)n * n);
      // A failed factorisation skips the inverse and leaves -1.
      int info_inv = info == 0 ? CholInvert(cf, inv.data()) : -1;
      // The team is ended before the assertions, because a failing ASSERT returns from the test
      // and would leave it open.
      ZOLTThreadsEnd(team);
      ASSERT_EQ(info, 0);
      ASSERT_EQ(info_inv, 0);
      // End of the last column's values, which is the length of the whole value array in use,
      // since columns are stored one after another.
      long nv = (long)cf->colval[n - 1] + cf->collen[n - 1];
      std::vector<double> diag(cf->diag, cf->diag + n), values(cf->values, cf->values + nv);
      if (threads == 1) {
        diag1 = diag;
        values1 = values;
        inv1 = inv;
        /* The inverse is right, not only repeatable. */
        DenseRef ref = Reference(A, n);
        std::vector<double> e(n, 0.0);
        for (int k : {0, n / 2, n - 1}) {
          std::fill(e.begin(), e.end(), 0.0);
          e[k] = 1.0;
          // Column k of the inverse must solve A x = e, where e is the k-th unit vector.
          std::vector<double> col(inv.begin() + (long)k * n, inv.begin() + (long)(k + 1) * n);
          EXPECT_LT(MaxDiff(col, ref.Solve(e)), 1e-10) << "column " << k;
        }
      } else {
        EXPECT_EQ(diag, diag1);
        EXPECT_EQ(values, values1);
        EXPECT_EQ(inv, inv1);
      }
    }
    CholFree(&cf);
  }
}

TEST(SparseCholSymbolic, InvalidPatternsFail) {
  // Starts from a junk non-null pointer, which is never followed, to show that a failing SymbProc
  // sets it to null.
  CholFactor *cf = reinterpret_cast<CholFactor *>(0x1);
  testing::internal::CaptureStdout();
  int counts[3] = {1, 0, 0};
  // Node 0 lists column 3, one past the last index of an order 3 matrix.
  int bad[1] = {3};
  EXPECT_EQ(SymbProc(counts, bad, 3, &cf), 0);
  EXPECT_EQ(cf, nullptr);
  int neg[3] = {-1, 0, 0};
  EXPECT_EQ(SymbProc(neg, bad, 3, &cf), 0);
  EXPECT_EQ(SymbProc(counts, bad, 0, &cf), 0);
  EXPECT_EQ(CholDenseSymb(0, &cf), 1);
  testing::internal::GetCapturedStdout();
  // Repeated pairs and self pairs are tolerated.
  int c2[3] = {3, 1, 0};
  int l2[4] = {1, 1, 0, 2};
  ASSERT_EQ(SymbProc(c2, l2, 3, &cf), 1);
  long total = 0;
  for (int j = 0; j < 3; j++) total += cf->collen[j];
  // Row 0 lists 1 twice and itself once, row 1 lists 2. What counts is the two distinct pairs
  // (0,1) and (1,2), a path without fill, so two entries remain.
  EXPECT_EQ(total, 2);
  CholFree(&cf);
}

TEST(SparseCholPackage, ExitProcPrintsAndReturns) {
  testing::internal::CaptureStdout();
  // The nonzero code gives 1, so callers can return the result directly as their error; code 0
  // gives 0 and accepts a null tag.
  EXPECT_EQ(ExitProc(101, "tag, Where"), 1);
  EXPECT_EQ(ExitProc(0, nullptr), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\n Exit -- 101 : out of memory space, tag, Where\n Shutdown --  \n Exiting --  "
            "\n Exit -- 0 : optimal solution found");
}

}  // namespace
