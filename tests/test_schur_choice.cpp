/* The storage choice of the Schur matrix at set-up: the density thresholds,
 * the count of structural nonzeros gathered from the cones, and the form that
 * ends up installed. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sdpvec.h"
#include "zoltcone.h"
#include "zoltimpl.h"
#include "zoltschurmat.h"

namespace {

/* A cone whose data couple the listed pairs of variables (vector indices). */
struct PatternCone {
  std::vector<std::pair<int, int>> pairs;
  int queries = 0;
  int fail = 0;
};

int pattern_sparsity(void *ctx, int row, int *count, int marks[], int n) {
  PatternCone *c = (PatternCone *)ctx;
  c->queries++;
  if (c->fail) return c->fail;
  marks[row]++;
  for (auto [i, j] : c->pairs) {
    if (i == row) marks[j]++;
    if (j == row) marks[i]++;
  }
  return 0;
}

/* A solver record with the default structure table and the given cones. */
struct Solver {
  ZOLT_C rec{};
  ZOLTConeOps ops{};
  std::vector<ZOLTRegisteredCone> entries;
  ZOLTVec y{0, nullptr};

  Solver(int m, std::vector<PatternCone *> cones, bool with_slot = true) {
    rec.keyid = ZOLTKEY;
    rec.m = m;
    ZOLTConeOpsInitialize(&ops);
    if (with_slot) ops.conesparsity = pattern_sparsity;
    ops.conename = "PATTERN";
    for (PatternCone *c : cones) {
      ZOLTRegisteredCone e{};
      e.cone.ops = &ops;
      e.cone.data = c;
      entries.push_back(e);
    }
    rec.cones = entries.data();
    rec.ncones = (int)entries.size();
    EXPECT_EQ(ZOLTVecCreateSeq(m + 2, &y), 0);
    EXPECT_EQ(ZOLTSchurMatOpsInitialize(&rec.M), 0);
    EXPECT_EQ(ZOLTSetDefaultSchurMatrixStructure(&rec), 0);
  }
  ~Solver() {
    EXPECT_EQ(ZOLTSchurMatDestroy(&rec.M), 0);
    ZOLTVecDestroy(&y);
  }
  int setup() { return ZOLTSchurMatSetup(rec.M, y); }
};

std::string capture(const std::function<void()> &f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

/* Dense LAPACK above 10 % structural density (m + 2t > 0.1 m^2), the sparse
 * package's dense form above 11 % only when LAPACK failed, else sparse. */
TEST(SchurChoice, DensityThresholds) {
  struct Case {
    int m, t, lapack_failed;
    ZOLTSchurStorage kind;
  };
  const Case cases[] = {
      {0, 0, 0, ZOLT_SCHUR_DIAGONAL},
      {1, 0, 0, ZOLT_SCHUR_DIAGONAL},
      {10, 0, 0, ZOLT_SCHUR_PACKAGE_SPARSE},   /* 10 < 10 is false */
      {10, 1, 0, ZOLT_SCHUR_DENSE_LAPACK},     /* 10 < 12 */
      {10, 1, 1, ZOLT_SCHUR_PACKAGE_DENSE},    /* 11 < 12 */
      {10, 0, 1, ZOLT_SCHUR_PACKAGE_SPARSE},
      {100, 450, 0, ZOLT_SCHUR_PACKAGE_SPARSE}, /* 1000 < 1000 is false */
      {100, 451, 0, ZOLT_SCHUR_DENSE_LAPACK},
      {100, 500, 1, ZOLT_SCHUR_PACKAGE_SPARSE}, /* 1100 < 1100 is false */
      {100, 501, 1, ZOLT_SCHUR_PACKAGE_DENSE},
      {2, 0, 0, ZOLT_SCHUR_DENSE_LAPACK},      /* 0.4 < 2 */
      {50000, 0, 0, ZOLT_SCHUR_PACKAGE_SPARSE}, /* m * m beyond int */
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZOLTSchurStorageChoice(c.m, c.t, c.lapack_failed), c.kind)
        << "m = " << c.m << ", t = " << c.t << ", lapack failed " << c.lapack_failed;
}

TEST(SchurChoice, OneVariableGetsTheDiagonalFormWithoutAskingTheCones) {
  PatternCone cone;
  Solver S(1, {&cone});
  ASSERT_EQ(S.setup(), 0);
  EXPECT_EQ(S.rec.M.ops->id, 9);
  EXPECT_STREQ(S.rec.M.ops->name, "DIAGONAL");
  EXPECT_EQ(cone.queries, 0);
  EXPECT_EQ(S.rec.M.info->rcolumn.dim, 3);
}

/* m = 10: diagonal structure takes the sparse package's sparse form (whose
 * creation asks the cones once more per row), one coupled pair dense LAPACK. */
TEST(SchurChoice, InstalledFormFollowsTheStructure) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, int>> pairs;
    const char *log;
    int id;
    const char *kind;
    int queries;
  };
  const Case cases[] = {
      {"diagonal", {}, "Creating Sparse Schur Matrix\n", 5, "SPARSE PSD", 20},
      {"one pair", {{2, 7}}, "Creating Dense Full LAPACK Schur Matrix\n", 1, "DENSE,SYMMETRIC U STORAGE", 10},
  };
  ZOLTSetLogLevel(8, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PatternCone cone;
    cone.pairs = c.pairs;
    Solver S(10, {&cone});
    int info = -1;
    std::string out = capture([&] { info = S.setup(); });
    ASSERT_EQ(info, 0) << out;
    EXPECT_EQ(S.rec.M.ops->id, c.id);
    EXPECT_STREQ(S.rec.M.ops->name, c.kind);
    EXPECT_EQ(cone.queries, c.queries);
    EXPECT_NE(out.find(std::string("ZOLT: ") + c.log), std::string::npos) << out;
    /* The border's storage served as scratch and is clean again. */
    for (int i = 0; i < 12; i++) EXPECT_EQ(S.rec.M.info->rcolumn.val[i], 0.0);
  }
  ZOLTSetLogLevel(0, nullptr);
}

/* Nonzeros strictly above the diagonal, per row, from all cones together. */
TEST(SchurChoice, CheckForSparsityCountsUpperEntries) {
  PatternCone a, b;
  a.pairs = {{1, 3}, {2, 3}};
  b.pairs = {{1, 4}, {3, 1}}; /* (3, 1) repeats (1, 3) */
  const int m = 4;
  Solver S(m, {&a, &b});
  int rowcount[m + 1], marks[m + 2], total = -1;
  ASSERT_EQ(ZOLTCheckForSparsity(&S.rec.chooser, m, rowcount, marks, &total), 0);
  const int expect[m + 1] = {0, 2, 1, 0, 0};
  for (int i = 0; i <= m; i++) EXPECT_EQ(rowcount[i], expect[i]) << "row " << i;
  EXPECT_EQ(total, 3);
  /* The question the choice asks: row 3 (variable 3) in the vector layout. */
  for (int &k : marks) k = 0;
  ASSERT_EQ(S.rec.chooser.rowpattern(S.rec.chooser.ctx, 3, marks, m + 2), 0);
  const int expect_marks[m] = {2, 1, 2, 0}; /* both cones mark variable 1 */
  for (int j = 0; j < m; j++) EXPECT_EQ(marks[j + 1], expect_marks[j]) << "column " << j;
  std::string out = capture([&] { EXPECT_EQ(S.rec.chooser.rowpattern(S.rec.chooser.ctx, m + 1, marks, m + 2), 1); });
  EXPECT_NE(out.find("outside"), std::string::npos);
}

TEST(SchurChoice, ConeFailuresPassUp) {
  PatternCone good, bad;
  bad.fail = 4;
  {
    Solver S(5, {&good, &bad});
    int info = 0;
    std::string out = capture([&] { info = S.setup(); });
    EXPECT_EQ(info, 4);
    EXPECT_NE(out.find("Cone type: PATTERN,\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Cone Number: 1,\n"), std::string::npos) << out;
  }
  {
    Solver S(5, {&good}, false);
    int info = 0;
    std::string out = capture([&] { info = S.setup(); });
    EXPECT_EQ(info, 10);
    EXPECT_NE(out.find("Cone type: PATTERN, Operation not defined\n"), std::string::npos) << out;
  }
}

/* Allocation failures anywhere in the choice are reported and leak nothing;
 * a dense LAPACK form that cannot be made is retried in the next branch. */
TEST(SchurChoice, AllocationFailures) {
  int retried = 0;
  for (int k = 1; k <= 9; k++) {
    SCOPED_TRACE("failing allocation " + std::to_string(k));
    long before = ZOLTHostLiveBlocks();
    {
      PatternCone cone;
      cone.pairs = {{1, 2}};
      Solver S(6, {&cone});
      ZOLTHostFailAllocation(k);
      int info = -1;
      std::string out = capture([&] { info = S.setup(); });
      ZOLTHostFailAllocation(0);
      if (out.find("Try packed format\n") != std::string::npos) {
        retried++;
        /* m = 6, t = 1: 0.11 * 36 < 8, the package's dense form. */
        EXPECT_EQ(info, 0);
        EXPECT_EQ(S.rec.M.ops->id, 5);
      } else if (info) {
        EXPECT_NE(out.find("ZOLT Error in function"), std::string::npos) << out;
      }
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), before);
  }
  EXPECT_GT(retried, 0);
}
