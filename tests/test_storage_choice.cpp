// Storage choice of a block's S, S2 and DS from the sparsity of its data,
// and the X constructors.  Data matrices are given by their patterns through
// a small pattern-only kind written here.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sdpcone.h"
#include "sdpsss.h"
#include "zolthost.h"

namespace {

using Pattern = std::set<std::pair<int, int>>;  // symmetric: (i, j) and (j, i)

// A data matrix that knows only where its nonzeros are.
struct PatternMat {
  int n;
  // Holds each off-diagonal position in both orders, so a row can be read with single lookups and
  // neither triangle is preferred.
  Pattern nz;
};

// Reports the whole row, diagonal and upper part included; picking out the triangle that matters
// is left to the caller. *nnz counts this matrix's entries only.
int PatternRowNonzeros(void *data, int row, int nz[], int *nnz, int n) {
  auto *p = static_cast<PatternMat *>(data);
  *nnz = 0;
  for (int c = 0; c < n; c++)
    if (p->nz.count({row, c})) {
      // Adds to the mark instead of setting it, so marks left by other matrices in the same array
      // survive. A column hit by two matrices ends at 2, and any nonzero value means the position
      // is occupied.
      nz[c]++;
      (*nnz)++;
    }
  return 0;
}

// Counterpart of the new in Block::Add. Both kinds below use it, so their data must be a
// PatternMat made with new.
int PatternDestroy(void *data) {
  delete static_cast<PatternMat *>(data);
  return 0;
}

// The table is static because every matrix of this kind points at it. Each call refills it with
// the same values, so pointers handed out earlier stay good.
ZOLTDataMatOps *PatternOps() {
  static ZOLTDataMatOps ops;
  // The reset has to come first, since it would wipe the operations set below; those not set keep
  // the library's defaults.
  ZOLTDataMatOpsReset(&ops);
  ops.id = 77;
  ops.rownonzeros = PatternRowNonzeros;
  ops.destroy = PatternDestroy;
  ops.name = "TEST PATTERN";
  return &ops;
}

// The same kind without a row-pattern operation: every column counts.
ZOLTDataMatOps *OpaqueOps() {
  // A table of its own, separate from the one in PatternOps, so that one block can hold matrices
  // of both kinds.
  static ZOLTDataMatOps ops;
  ZOLTDataMatOpsReset(&ops);
  ops.id = 78;
  ops.destroy = PatternDestroy;
  ops.name = "TEST OPAQUE";
  return &ops;
}

// Entries may be given from either triangle. The set drops duplicates, so {4, 2} and {2, 4} give
// the same two positions, and a diagonal entry is stored once.
Pattern Symmetric(std::vector<std::pair<int, int>> entries) {
  Pattern p;
  for (auto [i, j] : entries) {
    p.insert({i, j});
    p.insert({j, i});
  }
  return p;
}
Pattern DiagonalPattern(int n) {
  Pattern p;
  for (int i = 0; i < n; i++) p.insert({i, i});
  return p;
}
// Has n - 1 positions strictly below the diagonal, which is where the 99 expected for order 100
// comes from.
Pattern Tridiagonal(int n) {
  Pattern p = DiagonalPattern(n);
  for (int i = 1; i < n; i++) p.insert({i, i - 1}), p.insert({i - 1, i});
  return p;
}
// Has n(n - 1)/2 positions strictly below the diagonal: 435 for order 30, 190 for order 20.
Pattern Dense(int n) {
  Pattern p;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) p.insert({i, j});
  return p;
}

// A block's data list, work buffers and matrices as the set-up hands them to
// the storage choice; m variables, so the work vector has m+2 entries.
struct Block {
  int n, m;
  // Variable 0 is C, 1 to m are the constraints and m + 1 is the penalty variable, hence the m + 2
  // flags used throughout.
  ZOLTBlockData list;
  ZOLTVMat X;
  SDPConeVec evec{0, nullptr}, svec{0, nullptr};
  ZOLTVec work{0, nullptr};
  ZOLTDualMat S, S2;
  ZOLTDSMat DS;

  // All handles are initialized before anything is created, so the destructor can run on S, S2 and
  // DS even in tests that never call Choose. The checks are EXPECT because ASSERT returns from the
  // function, which a constructor does not allow.
  Block(int order, int nvars) : n(order), m(nvars) {
    ZOLTBlockDataInitialize(&list);
    ZOLTVMatInitialize(&X);
    ZOLTDualMatInitialize(&S);
    ZOLTDualMatInitialize(&S2);
    ZOLTDSMatInitialize(&DS);
    EXPECT_EQ(ZOLTMakeVMat('P', n, &X), 0);
    EXPECT_EQ(SDPConeVecCreate(n, &evec), 0);
    EXPECT_EQ(SDPConeVecCreate(n, &svec), 0);
    EXPECT_EQ(ZOLTVecCreateSeq(m + 2, &work), 0);
  }
  // DS is destroyed before X because a dense DS works on X's array.
  ~Block() {
    ZOLTDualMatDestroy(&S2);
    ZOLTDualMatDestroy(&S);
    ZOLTDSMatDestroy(&DS);
    ZOLTVMatDestroy(&X);
    ZOLTBlockDataDestroy(&list);
    SDPConeVecDestroy(&evec);
    SDPConeVecDestroy(&svec);
    ZOLTVecDestroy(&work);
  }
  // The pattern moves into a heap object that the kind's destroy operation deletes. A failing
  // ASSERT leaves only this function, and the calling test goes on.
  void Add(int v, Pattern p, bool opaque = false) {
    ASSERT_EQ(ZOLTBlockAddDataMatrix(&list, v, opaque ? OpaqueOps() : PatternOps(), new PatternMat{n, std::move(p)}),
              0);
  }
  // work.dim is m + 2, the room available for one flag per variable. Calling this again on the
  // same block is allowed and replaces S, S2 and DS.
  int Choose() { return ZOLTCreateS(&list, 'P', 0, work.dim, X, &S, &S2, &DS); }
  // Supplies the two scratch arrays the count needs: marks with one entry per column and mask with
  // one entry per variable.
  int Count(int *dsnnz, int *snnz) {
    std::vector<int> marks(n), mask(m + 2);
    return ZOLTBlockCountNonzeros(&list, m + 2, marks.data(), mask.data(), n, dsnnz, snnz);
  }
};

const char *kDiag = "DIAGONAL";
const char *kSparseDS = "SPARSE, SYMMETRIC MATRIX";
// Names both the dense DS and the small dense S. The dense DS keeps this name at order 30, where S
// has already changed to kFull.
const char *kPacked = "DENSE,SYMMETRIC,PACKED STORAGE";
const char *kFull = "DENSE,SYMMETRIC U STORAGE";

// The thresholds of the choice, the boundary cases included.
TEST(StorageChoice, DecisionTable) {
  // The figures in the row comments are n + 2 nnz for DS and n + 2 nnz + 2 for S: 10 + 8 = 18 and
  // 40 + 156 + 2 = 198. The limits fit n^2/5 and n^2/8 for 'P', n^2/4 and n^2/10 for 'U', rounded
  // down. Reaching the limit already means dense, and a count of 0 means diagonal. For 'P' a dense
  // S is still packed at order 20 and full at order 21.
  struct Case {
    char format;
    // nnz counts strictly lower positions, so it is at most n(n - 1)/2, for example 210 at order
    // 21.
    int n, nnz, ds, s;
  } cases[] = {
      // n, count -> DS kind, S kind
      {'P', 10, 0, ZOLT_DS_DIAGONAL, ZOLT_S_DIAGONAL},
      {'P', 10, 1, ZOLT_DS_SPARSE, ZOLT_S_DENSE_PACKED},  // 14 >= 12
      {'P', 10, 4, ZOLT_DS_SPARSE, ZOLT_S_DENSE_PACKED},  // 18 < 20
      {'P', 10, 5, ZOLT_DS_DENSE, ZOLT_S_DENSE_PACKED},   // 20 = 20
      {'P', 100, 99, ZOLT_DS_SPARSE, ZOLT_S_SPARSE},        // 298 < 2000, 300 < 1250
      {'P', 40, 78, ZOLT_DS_SPARSE, ZOLT_S_SPARSE},         // 198 < 200
      {'P', 40, 79, ZOLT_DS_SPARSE, ZOLT_S_DENSE_FULL},     // 200 = 200
      {'P', 16, 6, ZOLT_DS_SPARSE, ZOLT_S_SPARSE},               // 30 < 32
      {'P', 16, 7, ZOLT_DS_SPARSE, ZOLT_S_DENSE_PACKED},  // 32 = 32
      {'P', 30, 435, ZOLT_DS_DENSE, ZOLT_S_DENSE_FULL},
      {'P', 21, 210, ZOLT_DS_DENSE, ZOLT_S_DENSE_FULL},
      {'P', 20, 190, ZOLT_DS_DENSE, ZOLT_S_DENSE_PACKED},
      {'P', 1, 0, ZOLT_DS_DIAGONAL, ZOLT_S_DIAGONAL},
      {'P', 2, 1, ZOLT_DS_DENSE, ZOLT_S_DENSE_PACKED},
      {'P', 50000, 1, ZOLT_DS_SPARSE, ZOLT_S_SPARSE},        // n^2 beyond int
      {'U', 10, 7, ZOLT_DS_SPARSE, ZOLT_S_DENSE_FULL},       // 24 < 25; 26 >= 10
      {'U', 10, 8, ZOLT_DS_DENSE, ZOLT_S_DENSE_FULL},
      {'U', 100, 99, ZOLT_DS_SPARSE, ZOLT_S_SPARSE},         // 300 < 1000
      {'U', 5, 0, ZOLT_DS_DIAGONAL, ZOLT_S_DIAGONAL},
      {'N', 10, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ZOLTChooseDSStorage(c.format, c.n, c.nnz), c.ds) << c.format << " n=" << c.n << " nnz=" << c.nnz;
    EXPECT_EQ(ZOLTChooseSStorage(c.format, c.n, c.nnz), c.s) << c.format << " n=" << c.n << " nnz=" << c.nnz;
  }
}

// Counts of the strictly lower positions: DS over the constraint matrices,
// S over all matrices; overlapping patterns count once; C enters S only.
TEST(StorageChoice, CountsOverStrictLowerTriangle) {
  // In the overlap case the constraints occupy (1,0), (4,2) and (3,2), which makes 3 for DS. C
  // repeats (4,2) and adds (4,0), which makes 4 for S.
  struct Case {
    const char *name;
    int n;
    std::vector<std::pair<int, Pattern>> mats;
    // Variables whose matrix goes in without a row pattern. Their listed pattern is empty and
    // plays no part: every position counts, 5 * 4 / 2 = 10 at order 5.
    std::vector<int> opaque_vars;
    int dsnnz, snnz;
  } cases[] = {
      {"diagonal only", 6, {{0, DiagonalPattern(6)}, {1, DiagonalPattern(6)}, {3, DiagonalPattern(6)}}, {}, 0, 0},
      {"offdiagonal in C only", 10, {{0, Symmetric({{3, 7}})}, {1, DiagonalPattern(10)}}, {}, 0, 1},
      {"overlap counted once", 5, {{1, Symmetric({{0, 1}, {2, 4}})}, {2, Symmetric({{1, 0}, {3, 2}})}, {0, Symmetric({{4, 2}, {4, 0}})}},
       {}, 3, 4},
      {"tridiagonal", 100, {{1, Tridiagonal(100)}, {0, Tridiagonal(100)}}, {}, 99, 99},
      {"dense", 30, {{2, Dense(30)}}, {}, 435, 435},
      {"penalty variable counts for DS", 4, {{4, Symmetric({{1, 2}})}}, {}, 1, 1},
      {"no row pattern: all positions", 5, {{1, {}}}, {1}, 10, 10},
      {"no row pattern in C", 5, {{0, {}}, {1, DiagonalPattern(5)}}, {0}, 0, 10},
      {"empty list", 4, {}, {}, 0, 0},
  };
  // With m = 3 the penalty variable is number 4, as used in the table.
  const int m = 3;
  for (auto &c : cases) {
    Block b(c.n, m);
    for (auto &[v, p] : c.mats) {
      bool opaque = false;
      for (int o : c.opaque_vars) opaque |= (o == v);
      b.Add(v, p, opaque);
    }
    // Starting at -1 keeps a call that writes nothing from passing where 0 is expected.
    int dsnnz = -1, snnz = -1;
    ASSERT_EQ(b.Count(&dsnnz, &snnz), 0) << c.name;
    EXPECT_EQ(dsnnz, c.dsnnz) << c.name;
    EXPECT_EQ(snnz, c.snnz) << c.name;
  }
}

// The patterns handed to the sparse constructors, against a reference
// computed from the union of the patterns.
TEST(StorageChoice, PatternsForSparseConstructors) {
  const int n = 9, m = 2;
  // The fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  std::vector<Pattern> pats(m + 2);
  for (int v = 0; v < m + 2; v++)
    for (int k = 0; k < 8; k++) {
      int i = rng() % n, j = rng() % n;
      pats[v].insert({i, j});
      pats[v].insert({j, i});
    }
  Block b(n, m);
  for (int v = 0; v < m + 2; v++) b.Add(v, pats[v]);
  // cols has room for a full triangle with its diagonal, 45 entries at order 9, the most a DS
  // pattern can need. All four arrays are reused for S as the DS pass left them.
  std::vector<int> marks(n), mask(m + 2), counts(n), cols(n * (n + 1) / 2);
  for (bool ds : {true, false}) {
    std::vector<int> ref_counts(n, 0), ref_cols;
    for (int i = 0; i < n; i++) {
      // DS rows list the columns up to and including the diagonal, S rows those strictly after it.
      // For i = 3 and n = 9 that is 0 to 3 for DS and 4 to 8 for S. C is skipped for DS by
      // starting v at 1.
      int lo = ds ? 0 : i + 1, hi = ds ? i : n - 1;
      for (int j = lo; j <= hi; j++) {
        bool hit = false;
        for (int v = ds ? 1 : 0; v < m + 2; v++) hit |= pats[v].count({i, j}) > 0;
        // Columns are collected row after row in ascending order, and the comparison below holds
        // the library to that same order.
        if (hit) ref_cols.push_back(j), ref_counts[i]++;
      }
    }
    int total = -1;
    if (ds)
      ASSERT_EQ(ZOLTBlockDSPattern(&b.list, m + 2, marks.data(), mask.data(), n, counts.data(), cols.data(), &total), 0);
    else
      ASSERT_EQ(ZOLTBlockSPattern(&b.list, m + 2, marks.data(), mask.data(), n, counts.data(), cols.data(), &total), 0);
    // Must stop the test on a mismatch, because total sets the end of the range read from cols
    // below.
    ASSERT_EQ(total, (int)ref_cols.size()) << (ds ? "DS" : "S");
    EXPECT_EQ(counts, ref_counts) << (ds ? "DS" : "S");
    EXPECT_EQ(std::vector<int>(cols.begin(), cols.begin() + total), ref_cols) << (ds ? "DS" : "S");
  }
}

// A handle without operations or without a name yields "(none)", so the comparison fails with a
// readable text instead of following a null pointer.
std::string Name(const ZOLTDSMat &DS) { return DS.ops && DS.ops->name ? DS.ops->name : "(none)"; }
std::string Name(const ZOLTDualMat &S) { return S.ops && S.ops->name ? S.ops->name : "(none)"; }

// Whole choice on blocks given by patterns: the kinds built and the
// messages printed at level 19.
TEST(StorageChoice, KindsAndMessages) {
  struct Case {
    const char *name;
    int n;
    std::vector<std::pair<int, Pattern>> mats;
    // Applies to all matrices of the case. At order 1 even a matrix without a row pattern gives a
    // diagonal choice, because no position lies below the diagonal.
    bool opaque;
    const char *ds_kind, *s_kind;
    // Lines that must appear in this order; other output may stand between them.
    std::vector<std::string> lines;
  } cases[] = {
      {"all diagonal, n = 40", 40, {{0, DiagonalPattern(40)}, {1, DiagonalPattern(40)}, {3, DiagonalPattern(40)}}, false,
       kDiag, kDiag,
       {"Compute Sparsity\n", "DS Matrix has 0 nonzeros of 780\n", "Using Diagonal Delta S matrix\n",
        "Using Diagonal S matrix\n"}},
      {"offdiagonal in C only, n = 10", 10, {{0, Symmetric({{2, 5}})}, {1, DiagonalPattern(10)}}, false, kDiag, kPacked,
       {"DS Matrix has 0 nonzeros of 45\n", "Using Diagonal Delta S matrix\n",
        "Count 1 of 45 nonzeros: Using Packed Dense LAPACK S matrix\n"}},
      {"tridiagonal, n = 100", 100, {{1, Tridiagonal(100)}, {0, Tridiagonal(100)}}, false, kSparseDS, "SPARSE PSD",
       {"DS Matrix has 99 nonzeros of 4950\n", "Using Sparse Delta S matrix\n",
        "Count 99 of 4950 nonzeros: Using Sparse S matrix\n", "Total rank of block: 0, n= 100\n"}},
      {"dense, n = 30", 30, {{1, Dense(30)}, {2, Dense(30)}}, false, kPacked, kFull,
       {"DS Matrix has 435 nonzeros of 435\n", "Using Full Delta S matrix\n",
        "Count 435 of 435 nonzeros: Using Full Dense LAPACK S matrix\n"}},
      {"dense, n = 20", 20, {{1, Dense(20)}}, false, kPacked, kPacked,
       {"Count 190 of 190 nonzeros: Using Packed Dense LAPACK S matrix\n"}},
      {"no row pattern, n = 3", 3, {{1, {}}}, true, kPacked, kPacked, {"DS Matrix has 3 nonzeros of 3\n"}},
      {"no row pattern, n = 1", 1, {{1, {}}}, true, kDiag, kDiag, {"Using Diagonal S matrix\n"}},
  };
  int saved = ZOLTGetLogLevel();
  for (auto &c : cases) {
    Block b(c.n, 3);
    for (auto &[v, p] : c.mats) b.Add(v, p, c.opaque);
    ZOLTSetLogLevel(19, nullptr);
    testing::internal::CaptureStdout();
    int info = b.Choose();
    std::string out = testing::internal::GetCapturedStdout();
    // The level is put back before the first ASSERT, so a failing case cannot leave level 19 on
    // for later tests.
    ZOLTSetLogLevel(saved, nullptr);
    ASSERT_EQ(info, 0) << c.name << "\n" << out;
    EXPECT_EQ(Name(b.DS), c.ds_kind) << c.name;
    EXPECT_EQ(Name(b.S), c.s_kind) << c.name;
    EXPECT_EQ(Name(b.S2), c.s_kind) << c.name;
    // S and S2 are of the same kind but must not share their data.
    EXPECT_NE(b.S.data, b.S2.data) << c.name;
    size_t at = 0;
    for (const std::string &line : c.lines) {
      size_t found = out.find("ZOLT: " + line, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": missing or out of order: " << line << "in\n" << out;
      // The next search starts here, which is what enforces the order. After a missing line the
      // old position is kept, so the remaining lines are still checked.
      if (found != std::string::npos) at = found;
    }
  }
}

// The DS built works on the pattern it was given: its product equals the
// dense product for a matrix inside the pattern.  The dense DS shares X's
// array, so writing X is writing DS.
TEST(StorageChoice, BuiltDSMultipliesCorrectly) {
  // One case for each DS kind. Tridiagonal of order 40 has 39 positions below the diagonal, and 40
  // + 78 = 118 is under 1600/5 = 320, so it is sparse.
  struct Case {
    int n;
    Pattern p;
    const char *kind;
  } cases[] = {{40, Tridiagonal(40), kSparseDS}, {12, Dense(12), kPacked}, {7, DiagonalPattern(7), kDiag}};
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto &c : cases) {
    Block b(c.n, 1);
    // Added as variable 1, since a pattern given to C would not reach DS.
    b.Add(1, c.p);
    ASSERT_EQ(b.Choose(), 0);
    ASSERT_EQ(Name(b.DS), c.kind);
    int n = c.n;
    std::vector<double> A(n * n, 0.0);
    // The pattern holds both (i, j) and (j, i). Drawing only for i <= j gives each pair one value
    // and keeps A symmetric.
    for (auto [i, j] : c.p)
      if (i <= j) A[i + j * n] = A[j + i * n] = u(rng);
    double *x;
    int nn;
    ZOLTVMatGetArray(b.X, &x, &nn);
    // X stores the upper triangle by columns, with (i, j) at j(j + 1)/2 + i, so (1, 2) lands at
    // index 4.
    for (int j = 0; j < n; j++)
      for (int i = 0; i <= j; i++) x[j * (j + 1) / 2 + i] = A[i + j * n];
    ZOLTVMatRestoreArray(b.X, &x, &nn);
    ASSERT_EQ(ZOLTDSMatSetArray(b.DS, b.X), 0);
    SDPConeVec in, out;
    SDPConeVecCreate(n, &in);
    SDPConeVecCreate(n, &out);
    for (int i = 0; i < n; i++) in.val[i] = u(rng);
    ASSERT_EQ(ZOLTDSMatMult(b.DS, in, out), 0);
    for (int i = 0; i < n; i++) {
      double ref = 0;
      for (int j = 0; j < n; j++) ref += A[i + j * n] * in.val[j];
      // A tolerance is needed because the kinds may add the terms in a different order from this
      // loop.
      EXPECT_NEAR(out.val[i], ref, 1e-12) << c.kind << " row " << i;
    }
    SDPConeVecDestroy(&in);
    SDPConeVecDestroy(&out);
  }
}

TEST(StorageChoice, OtherFormatsAndBadArguments) {
  Block b(5, 2);
  b.Add(1, Dense(5));
  // A letter other than P and U creates nothing and succeeds.
  EXPECT_EQ(ZOLTCreateS(&b.list, 'N', 0, b.work.dim, b.X, &b.S, &b.S2, &b.DS), 0);
  EXPECT_EQ(b.DS.ops->id, 0);
  EXPECT_EQ(b.S.ops->id, 0);
  // Collects the messages of all three refusals below; the search at the end runs over their joint
  // output.
  testing::internal::CaptureStdout();
  // Full storage has no kinds in this library: a clear error.
  EXPECT_NE(ZOLTCreateS(&b.list, 'U', 0, b.work.dim, b.X, &b.S, &b.S2, &b.DS), 0);
  // No room for the variables' flags.
  EXPECT_NE(ZOLTCreateS(&b.list, 'P', 0, 1, b.X, &b.S, &b.S2, &b.DS), 0);
  // A variable beyond the work vector's m+2 entries.
  b.Add(9, Dense(5));
  // With m = 2 the valid variables are 0 to 3. The list itself accepts variable 9 and the choice
  // refuses it. The entry stays in the list, so this check comes last.
  EXPECT_NE(b.Choose(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("not supported"), std::string::npos) << out;
}

// A second choice on the same block releases the first one's matrices.
TEST(StorageChoice, RepeatedChoiceAndAllocationFailuresLeakNothing) {
  // The inner scope ends the block's life before the count is compared, so its destructor is
  // covered too.
  long live = ZOLTHostLiveBlocks();
  {
    Block b(30, 2);
    b.Add(0, Tridiagonal(30));
    b.Add(1, Tridiagonal(30));
    ASSERT_EQ(b.Choose(), 0);
    // Measured after the first choice, so equality below means the second one released as much as
    // it allocated.
    long after_first = ZOLTHostLiveBlocks();
    ASSERT_EQ(b.Choose(), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), after_first);
  }
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  // The orders lead to different kinds: 30 gives a sparse DS and S, 12 a dense DS and S, and 6 a
  // diagonal DS with a dense S because only C has entries off the diagonal.
  for (int n : {30, 12, 6}) {
    for (long k = 1; k <= 8; k++) {
      Block b(n, 2);
      b.Add(1, n == 6 ? DiagonalPattern(n) : Tridiagonal(n));
      b.Add(0, n == 12 ? Dense(n) : Tridiagonal(n));
      // Set only once the block is filled, so the failure is aimed at Choose, and cleared before
      // the block is destroyed and the next one is built.
      ZOLTHostFailAllocation(k);
      testing::internal::CaptureStdout();
      // The result is ignored, since a larger k may lie beyond the last allocation and let the
      // choice succeed. Only the number of live blocks matters here.
      b.Choose();
      testing::internal::GetCapturedStdout();
      ZOLTHostFailAllocation(0);
    }
    EXPECT_EQ(ZOLTHostLiveBlocks(), live) << "n = " << n;
  }
}

TEST(StorageChoice, XConstructors) {
  {
    ZOLTVMat X;
    ASSERT_EQ(ZOLTMakeVMat('P', 6, &X), 0);
    int n = 0, nn = 0;
    double *x = nullptr;
    ZOLTVMatGetSize(X, &n);
    ZOLTVMatGetArray(X, &x, &nn);
    EXPECT_EQ(n, 6);
    // The packed triangle of order 6 has 6 * 7 / 2 = 21 entries.
    EXPECT_EQ(nn, 21);
    EXPECT_NE(x, nullptr);
    ZOLTVMatRestoreArray(X, &x, &nn);
    ZOLTVMatDestroy(&X);
  }
  {
    // Ten entries are exactly the packed triangle of order 4. The value 1.5 lets the zeroing
    // through X be seen in this vector.
    std::vector<double> mine(10, 1.5);
    ZOLTVMat X;
    ASSERT_EQ(ZOLTMakeVMatWithArray('P', mine.data(), 10, 4, &X), 0);
    int nn = 0;
    double *x = nullptr;
    ZOLTVMatGetArray(X, &x, &nn);
    EXPECT_EQ(x, mine.data());  // the caller's array, not a copy
    ZOLTVMatRestoreArray(X, &x, &nn);
    ZOLTVMatZeroEntries(X);
    EXPECT_EQ(mine[9], 0.0);
    // Must leave the caller's array alone; the vector frees it on leaving the scope, and a second
    // release would corrupt the heap.
    ZOLTVMatDestroy(&X);
    EXPECT_EQ(mine.size(), 10u);
  }
  {
    ZOLTVMat X;
    // An unknown letter succeeds but leaves X without operations, which ZOLTVMatIsSet reports as
    // 0. The letter 'U' further down is refused with an error instead.
    ASSERT_EQ(ZOLTMakeVMat('Q', 6, &X), 0);
    EXPECT_EQ(X.ops, nullptr);
    int set = 1;
    ZOLTVMatIsSet(X, &set);
    EXPECT_EQ(set, 0);
    double arr[3];
    ASSERT_EQ(ZOLTMakeVMatWithArray('Q', arr, 3, 2, &X), 0);
    EXPECT_EQ(X.ops, nullptr);
  }
  testing::internal::CaptureStdout();
  {
    ZOLTVMat X;
    ZOLTVMatInitialize(&X);
    // One entry short of the ten that order 4 needs.
    std::vector<double> tooshort(9);
    EXPECT_NE(ZOLTMakeVMatWithArray('P', tooshort.data(), 9, 4, &X), 0);
    EXPECT_NE(ZOLTMakeVMat('U', 4, &X), 0);
    // X was initialized first, so it can be destroyed although both constructors refused.
    ZOLTVMatDestroy(&X);
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
