// The semidefinite cone: block registry checks, the data-matrix list, the
// variable transpose and nonzero estimate, and the cone's numerical
// operations (S, log det, Hessian rows, gradient, matrix-free product, step
// length, X) checked against dense computations done in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "identity.h"
#include "sdpcone.h"
#include "zoltblas.h"
#include "zoltimpl.h"

namespace {

using Matrix = std::vector<double>;  // n x n, column-major, symmetric

/* While set, building a fixture records failures in its status instead of
 * failing the test (allocation-failure runs). */
bool g_lenient = false;

#define BUILD_OK(status, call)                       \
  do {                                               \
    int info_ = (call);                              \
    if (info_ && !(status)) (status) = info_;        \
    if (!g_lenient) EXPECT_EQ(info_, 0) << #call;    \
  } while (0)

/* A solver with m variables and an SDP cone of nblocks blocks. */
struct Problem {
  ZOLT zolt = nullptr;
  SDPCone cone = nullptr;
  int m;
  int status = 0;
  Problem(int m_, int nblocks) : m(m_) {
    BUILD_OK(status, ZOLTCreate(m, &zolt));
    if (!status) BUILD_OK(status, ZOLTCreateSDPCone(zolt, nblocks, &cone));
  }
  ~Problem() {
    if (zolt) ZOLTDestroy(zolt);
  }
  /* The cone's entry in the solver's registry. */
  ZOLTCone entry() const {
    for (int k = 0; k < zolt->ncones; k++)
      if (zolt->cones[k].cone.data == (void *)cone) return zolt->cones[k].cone;
    ADD_FAILURE() << "SDP cone not registered";
    return ZOLTCone{nullptr, nullptr};
  }
};

/* Runs f with stdout captured; returns its code and the text. */
int Captured(const std::function<int()> &f, std::string *text) {
  testing::internal::CaptureStdout();
  int info = f();
  *text = testing::internal::GetCapturedStdout();
  return info;
}

/* ---------------- registry checks ---------------- */

struct CheckCase {
  const char *what;
  std::function<int(SDPCone)> call;
  int code;
  const char *message; /* substring of the printed report, "" for none */
};

TEST(SdpConeRegistry, ChecksReturnTheirCodesAndMessages) {
  static double dense3[6] = {1, 0, 1, 0, 0, 1};
  static const int pos[1] = {0};
  static const double val[1] = {1.0};
  const CheckCase cases[] = {
      {"block number nblocks", [](SDPCone c) { return SDPConeSetBlockSize(c, 2, 3); }, 2,
       "Bad Data Matrix: Block: 2 (Max: 1)\n"},
      {"negative block number", [](SDPCone c) { return SDPConeSetBlockSize(c, -1, 3); }, 2,
       "Bad Data Matrix: Block: -1 (Max: 1)\n"},
      {"same size twice", [](SDPCone c) { return SDPConeSetBlockSize(c, 0, 3) || SDPConeSetBlockSize(c, 0, 3); }, 0,
       ""},
      {"second different size",
       [](SDPCone c) {
         SDPConeSetBlockSize(c, 0, 3);
         return SDPConeSetBlockSize(c, 0, 4);
       },
       5, "Block 0 Size previously set to 3 \n"},
      {"negative size", [](SDPCone c) { return SDPConeSetBlockSize(c, 0, -2); }, 3, "negative"},
      {"variable m accepted", [](SDPCone c) { return SDPConeSetConstantMat(c, 0, 3, 2, 1.0); }, 0, ""},
      {"variable m+1 rejected", [](SDPCone c) { return SDPConeSetConstantMat(c, 0, 4, 2, 1.0); }, 1,
       "Bad Data Matrix: variable: 4 (Max: 4)\n"},
      {"negative variable", [](SDPCone c) { return SDPConeAddASparseVecMat(c, 0, -1, 2, 1.0, 0, pos, val, 1); }, 1,
       "Bad Data Matrix: variable: -1 (Max: 4)\n"},
      {"order differs from block",
       [](SDPCone c) {
         SDPConeSetConstantMat(c, 1, 1, 5, 1.0);
         return SDPConeSetConstantMat(c, 1, 2, 4, 1.0);
       },
       3, "Check Dimension of Data Matrix: Block: 1, 4 -- expecting 5\n"},
      {"unknown format letter", [](SDPCone c) { return SDPConeSetStorageFormat(c, 0, 'X'); }, 4,
       "Check format of Block: X is not supported! Use P or U. \n"},
      {"matrix format differs from block",
       [](SDPCone c) {
         SDPConeSetADenseVecMat(c, 0, 1, 3, 1.0, dense3, 6);
         ZOLTDataMatOps *ops;
         void *data;
         ZOLTSetIdentityP(3, 1.0, &ops, &data);
         return SDPConeAddDataMatrix(c, 0, 2, 3, 'U', ops, data);
       },
       4, "Check format of Data Matrix: Block: 0, U -- expecting P\n"},
      {"no X array before set-up",
       [](SDPCone c) {
         double *x;
         int nn;
         return SDPConeGetXArray(c, 0, &x, &nn);
       },
       6, "No X Array available, Call ZOLTSetup() or SDPConeSetXArray.\n"},
      {"y array of wrong length",
       [](SDPCone c) {
         double y[2] = {0, 0}, s[6];
         return SDPConeComputeS(c, 0, 1.0, y, 2, 0.0, 3, s, 6);
       },
       4, "Check dimension of array. This problem has 3 variables\n"},
      {"non-finite element", [](SDPCone c) {
         static const double bad[1] = {NAN};
         return SDPConeSetASparseVecMat(c, 0, 1, 2, 1.0, 0, pos, bad, 1);
       },
       1, "not a finite number"},
      {"sparse index outside the block", [](SDPCone c) {
         static const int far[1] = {10};
         return SDPConeSetASparseVecMat(c, 0, 1, 2, 1.0, 0, far, val, 1);
       },
       2, ""},
      {"dense array shorter than the packed triangle",
       [](SDPCone c) { return SDPConeSetADenseVecMat(c, 0, 1, 3, 1.0, dense3, 5); }, 3,
       "Dense matrix of Block 0, Variable 1: 5 values given, order 3 needs 6\n"},
      {"X array too short", [](SDPCone c) {
         static double x[5];
         return SDPConeSetXArray(c, 0, 3, x, 5);
       },
       2, "Array must have length of : 6 \n"},
      {"no X array", [](SDPCone c) { return SDPConeSetXArray(c, 0, 3, nullptr, 6); }, 1, "no X array"},
      {"S of a block of order 0", [](SDPCone c) {
         double y[3] = {1, 2, 3};
         return SDPConeComputeS(c, 1, 1.0, y, 3, 0.0, 0, nullptr, 0);
       },
       0, ""},
      {"null cone", [](SDPCone) { return SDPConeSetBlockSize(nullptr, 0, 3); }, 101,
       "ZOLTERROR: Invalid SDPCone object\n"},
  };
  for (const CheckCase &c : cases) {
    Problem p(3, 2);
    std::string text;
    int info = Captured([&] { return c.call(p.cone); }, &text);
    EXPECT_EQ(info, c.code) << c.what << "\n" << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.what << "\n" << text;
  }
}

TEST(SdpConeRegistry, BlockStateAfterDescription) {
  Problem p(3, 2);
  char f = 0;
  /* A format never set reads 'P'; the first matrix fixes it. */
  ASSERT_EQ(SDPConeGetStorageFormat(p.cone, 0, &f), 0);
  EXPECT_EQ(f, 'P');
  EXPECT_EQ(p.cone->blocks[0].format, 'N');
  /* A rejected matrix may already have set the block size (the documented order of the checks). */
  std::string text;
  EXPECT_EQ(Captured([&] { return SDPConeSetConstantMat(p.cone, 1, 9, 5, 1.0); }, &text), 1);
  EXPECT_EQ(SDPConeSetConstantMat(p.cone, 1, 1, 5, 1.0), 0);
  int n = 0;
  EXPECT_EQ(SDPConeGetBlockSize(p.cone, 1, &n), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(p.cone->blocks[1].format, 'P');
  EXPECT_EQ(p.cone->dimension, 5);
  int nb = 0;
  EXPECT_EQ(SDPConeGetNumberOfBlocks(p.cone, &nb), 0);
  EXPECT_EQ(nb, 2);
}

TEST(SdpConeRegistry, ConeWithoutBlocks) {
  Problem p(2, 0);
  EXPECT_EQ(p.cone->blocks, nullptr);
  std::string text;
  SDPCone other = nullptr;
  EXPECT_EQ(Captured([&] { return ZOLTCreateSDPCone(p.zolt, -1, &other); }, &text), 1);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(Captured([&] { return SDPConeSetBlockSize(p.cone, 0, 1); }, &text), 2);
  EXPECT_EQ(Captured([&] { return SDPConeUsePackedFormat(p.cone, 0); }, &text), 2);
  /* Such a cone still sets up and bounds no step. */
  ZOLTVec y;
  ASSERT_EQ(ZOLTVecCreateSeq(4, &y), 0);
  ASSERT_EQ(SDPConeSetup(p.cone, y), 0);
  ZOLTCone e = p.entry();
  double step = 0;
  EXPECT_EQ(e.ops->conemaxstep(e.data, y, ZOLT_DUAL, &step), 0);
  EXPECT_EQ(step, 1e20);
  ZOLTVecDestroy(&y);
}

/* ---------------- data list ---------------- */

TEST(SdpBlockData, GrowthRemovalAndAccess) {
  Problem p(3, 1);
  ZOLTBlockData *list = &p.cone->blocks[0].data;
  /* Reservation is clipped to m (+2 for C and r) and never shrinks the list. */
  ASSERT_EQ(SDPConeSetSparsity(p.cone, 0, 100), 0);
  EXPECT_EQ(list->capacity, 5);
  ASSERT_EQ(SDPConeSetSparsity(p.cone, 0, 1), 0);
  EXPECT_EQ(list->capacity, 5);

  Problem q(3, 1);
  list = &q.cone->blocks[0].data;
  for (int k = 0; k < 8; k++) {
    ASSERT_EQ(SDPConeAddConstantMat(q.cone, 0, 1 + k % 3, 2, 1.0 + k), 0);
    EXPECT_EQ(list->capacity, k < 7 ? 7 : 21) << k;
  }
  /* Removing variable 1 takes its first entry only; later entries move down. */
  const int before[8] = {1, 2, 3, 1, 2, 3, 1, 2};
  for (int k = 0; k < 8; k++) EXPECT_EQ(list->vars[k], before[k]);
  ASSERT_EQ(SDPConeRemoveDataMatrix(q.cone, 0, 1), 0);
  ASSERT_EQ(list->count, 7);
  const int after[7] = {2, 3, 1, 2, 3, 1, 2};
  for (int k = 0; k < 7; k++) EXPECT_EQ(list->vars[k], after[k]);
  EXPECT_STREQ(list->mats[7].ops->name, "MATRIX ZERO");
  /* Removing an absent variable changes nothing. */
  ASSERT_EQ(SDPConeRemoveDataMatrix(q.cone, 0, 0), 0);
  EXPECT_EQ(list->count, 7);

  int v = -1;
  double scale = 0;
  ZOLTDataMat A;
  ASSERT_EQ(ZOLTBlockGetMatrix(list, 2, &v, &scale, &A), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(scale, 1.0);
  std::string text;
  EXPECT_EQ(Captured([&] { return ZOLTBlockGetMatrix(list, 7, &v, nullptr, nullptr); }, &text), 2);
  EXPECT_NE(text.find("Invalid Matrix request.  0 <= 7 < 7\n"), std::string::npos) << text;

  /* The rank of a list holding only C is 0. */
  Problem r(3, 1);
  ASSERT_EQ(SDPConeSetConstantMat(r.cone, 0, 0, 2, 1.0), 0);
  int trank = -1;
  ASSERT_EQ(ZOLTBlockDataRank(&r.cone->blocks[0].data, &trank, 2), 0);
  EXPECT_EQ(trank, 0);
}

/* ---------------- dense references ---------------- */

Matrix Zeros(int n) { return Matrix((size_t)n * n, 0.0); }
double &At(Matrix &a, int n, int i, int j) { return a[(size_t)i + (size_t)j * n]; }
double At(const Matrix &a, int n, int i, int j) { return a[(size_t)i + (size_t)j * n]; }

Matrix Multiply(const Matrix &a, const Matrix &b, int n) {
  Matrix c = Zeros(n);
  for (int j = 0; j < n; j++)
    for (int k = 0; k < n; k++)
      for (int i = 0; i < n; i++) c[i + j * n] += a[i + k * n] * b[k + j * n];
  return c;
}
double Dot(const Matrix &a, const Matrix &b) {
  double t = 0;
  for (size_t k = 0; k < a.size(); k++) t += a[k] * b[k];
  return t;
}
Matrix Inverse(Matrix a, int n) {
  ffinteger nn = n, info = 0;
  dpotrf_("L", &nn, a.data(), &nn, &info);
  EXPECT_EQ(info, 0);
  dpotri_("L", &nn, a.data(), &nn, &info);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < j; i++) a[i + j * n] = a[j + i * n];
  return a;
}
double LogDet(Matrix a, int n) {
  ffinteger nn = n, info = 0;
  dpotrf_("L", &nn, a.data(), &nn, &info);
  double t = 0;
  for (int i = 0; i < n; i++) t += 2.0 * std::log(a[i + i * n]);
  return t;
}
std::vector<double> Eigenvalues(Matrix a, int n) {
  ffinteger nn = n, lwork = 10 * n + 10, info = 0;
  std::vector<double> w(n), work(lwork);
  dsyev_("N", "U", &nn, a.data(), &nn, w.data(), work.data(), &lwork, &info);
  return w;
}
Matrix FromPacked(const std::vector<double> &p, int n) {
  Matrix a = Zeros(n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++) At(a, n, i, j) = At(a, n, j, i) = p[j * (j + 1) / 2 + i];
  return a;
}

/* A fixed problem of m = 3 variables in two blocks of orders 3 and 6, with
 * sparse, dense, constant, rank-1 and rank-2 data. */
struct SmallSdp {
  static constexpr int m = 3;
  const int order[2] = {3, 6};
  /* Full copies of every data matrix, [block][variable 0 ... m+1]. */
  std::vector<Matrix> A[2];
  /* Arrays the cone refers to. */
  std::vector<int> pos[2][m + 1];
  std::vector<double> val[2][m + 1];
  std::vector<double> dense[2];
  Problem p{m, 2};

  void sparse(int b, int v, std::vector<int> ps, std::vector<double> vs) {
    int n = order[b];
    pos[b][v] = ps;
    val[b][v] = vs;
    for (size_t k = 0; k < ps.size(); k++) {
      int j = 0;
      while ((j + 1) * (j + 2) / 2 <= ps[k]) j++;
      int i = ps[k] - j * (j + 1) / 2;
      At(A[b][v], n, i, j) += vs[k];
      if (i != j) At(A[b][v], n, j, i) += vs[k];
    }
    if (!p.status)
      BUILD_OK(p.status, SDPConeSetASparseVecMat(p.cone, b, v, n, 1.0, 0, pos[b][v].data(), val[b][v].data(),
                                                 (int)ps.size()));
  }

  SmallSdp() {
    for (int b = 0; b < 2; b++) A[b].assign(m + 2, Zeros(order[b]));
    /* Block 0, order 3 (always assembled through the outer-product way). */
    sparse(0, 0, {0, 1, 2, 5}, {3.0, 0.5, 4.0, 5.0});
    sparse(0, 1, {0, 4}, {1.0, 0.3});
    dense[0] = {0.4, -0.2, 0.7, 0.1, 0.3, -0.5};
    A[0][2] = FromPacked(dense[0], 3);
    if (!p.status) BUILD_OK(p.status, SDPConeSetADenseVecMat(p.cone, 0, 2, 3, 1.0, dense[0].data(), 6));
    if (!p.status) BUILD_OK(p.status, SDPConeSetConstantMat(p.cone, 0, 3, 3, 0.2));
    A[0][3].assign(9, 0.2);
    /* Block 1, order 6. */
    std::vector<int> cp;
    std::vector<double> cv;
    for (int i = 0; i < 6; i++) {
      cp.push_back(i * (i + 3) / 2);
      cv.push_back(6.0 + i);
    }
    cp.push_back(1 * 2 / 2 + 0); /* (0,1) */
    cv.push_back(0.7);
    sparse(1, 0, cp, cv);
    sparse(1, 1, {0}, {1.0});               /* rank 1 */
    sparse(1, 2, {3 * 4 / 2 + 1}, {1.0});   /* (1,3): rank 2 */
    dense[1].resize(21);
    for (int k = 0; k < 21; k++) dense[1][k] = std::sin(1.0 + 3.0 * k);
    A[1][3] = FromPacked(dense[1], 6);
    if (!p.status) BUILD_OK(p.status, SDPConeSetADenseVecMat(p.cone, 1, 3, 6, 1.0, dense[1].data(), 21));
    for (int b = 0; b < 2; b++)
      for (int i = 0; i < order[b]; i++) At(A[b][m + 1], order[b], i, i) = 1.0;
  }

  /* S_b(y) = -sum_v y[v] A_v (y[0] = -1 for C, y[m+1] = -r). */
  Matrix S(int b, const std::vector<double> &y) const {
    int n = order[b];
    Matrix s = Zeros(n);
    for (int v = 0; v <= m + 1; v++)
      for (int k = 0; k < n * n; k++) s[k] -= y[v] * A[b][v][k];
    return s;
  }
};

ZOLTVec MakeVec(const std::vector<double> &v) {
  ZOLTVec x;
  EXPECT_EQ(ZOLTVecCreateSeq((int)v.size(), &x), 0);
  for (size_t k = 0; k < v.size(); k++) x.val[k] = v[k];
  return x;
}

/* The list's dots A_i . X with the matrices' flat terms (several matrices'
 * sums side by side) are the bits of the matrices' own dots one after
 * another: matrices of different lengths, a dense one and a constant one
 * between them (no flat terms), a variable three times (twice in one group),
 * a variable skipped. */
TEST(SdpBlockData, FlatDotsAreTheMatricesOwnDots) {
  const int n = 5, m = 9;
  Problem p(m, 1);
  std::vector<std::vector<int>> pos = {{0, 2, 5, 9, 14, 3, 7}, {1}, {4, 8, 12, 13}, {0, 1, 2, 3, 4, 5, 6, 7, 8},
                                       {6, 10}, {14, 11, 2}, {3, 5, 9}};
  std::vector<std::vector<double>> val(pos.size());
  for (size_t k = 0; k < pos.size(); k++)
    for (size_t t = 0; t < pos[k].size(); t++) val[k].push_back(std::sin(1.0 + 7.0 * k + 3.0 * t) * 10.0);
  const int var[] = {1, 2, 3, 4, 5, 2, 2};
  std::vector<double> dense(15);
  for (int k = 0; k < 15; k++) dense[k] = std::cos(0.5 + k);
  for (size_t k = 0; k < pos.size(); k++) {
    ASSERT_EQ(SDPConeAddASparseVecMat(p.cone, 0, var[k], n, 1.0, 0, pos[k].data(), val[k].data(), (int)pos[k].size()),
              0);
    if (k == 2) ASSERT_EQ(SDPConeAddADenseVecMat(p.cone, 0, 7, n, 1.0, dense.data(), 15), 0);
    if (k == 4) ASSERT_EQ(SDPConeAddConstantMat(p.cone, 0, 8, n, 0.3), 0);
  }
  ZOLTBlockData *list = &p.cone->blocks[0].data;
  ZOLTVMat X;
  ASSERT_EQ(ZOLTMakeVMat('P', n, &X), 0);
  double *x = nullptr;
  int nn = 0;
  ASSERT_EQ(ZOLTVMatGetArray(X, &x, &nn), 0);
  for (int k = 0; k < nn; k++) x[k] = std::sin(0.3 * k) + 0.1 * k;
  ASSERT_EQ(ZOLTVMatRestoreArray(X, &x, &nn), 0);
  std::vector<double> alpha(m + 2, 0.0);
  for (int v = 1; v <= 8; v++) alpha[v] = v == 5 ? 0.0 : 1.0 + 0.25 * v;
  const std::vector<double> start(m + 2, 0.5);
  ZOLTVec a = MakeVec(alpha), one = MakeVec(start), two = MakeVec(start);
  ASSERT_EQ(ZOLTBlockADot(list, 0.7, a, X, one), 0);  /* each matrix's own dot */
  ASSERT_EQ(ZOLTBlockBuildTerms(list, n), 0);
  int flat = 0;
  for (int i = 0; i < list->count; i++) flat += (list->tflags[i] & ZOLT_TERMS_DOT) ? 1 : 0;
  EXPECT_EQ(flat, 7);  /* all but the dense and the constant matrix */
  ASSERT_EQ(ZOLTBlockADot(list, 0.7, a, X, two), 0);  /* by the flat terms */
  for (int v = 0; v < m + 2; v++) EXPECT_EQ(one.val[v], two.val[v]) << "variable " << v;
  EXPECT_EQ(two.val[5], 0.5);
  EXPECT_NE(two.val[2], 0.5);
  ZOLTVecDestroy(&a);
  ZOLTVecDestroy(&one);
  ZOLTVecDestroy(&two);
  ZOLTVMatDestroy(&X);
}

/* The eigenpairs of the list's data matrices, as the block's set-up makes them. */
void FactorList(ZOLTBlockData *list, int n) {
  ZOLTVMat X;
  SDPConeVec f;
  ASSERT_EQ(ZOLTMakeVMat('P', n, &X), 0);
  ASSERT_EQ(SDPConeVecCreate(n, &f), 0);
  EXPECT_EQ(ZOLTBlockFactorData(list, X, f, 1), 0);
  SDPConeVecDestroy(&f);
  ZOLTVMatDestroy(&X);
}

/* What ZOLTBlockvAvMany must add to ref, bit for bit: in the list's order and
 * then the vectors', a_g alpha_v (w_g' A w_g) scale from one
 * ZOLTDataMatVecVec call each, the products that are zero skipped. */
void ReferenceQuadraticForms(ZOLTBlockData *list, int count, const double a[], const SDPConeVec w[],
                             const std::vector<double> &alpha, std::vector<double> *ref) {
  for (int i = 0; i < list->count; i++) {
    int v = list->vars[i];
    if (alpha[v] == 0.0) continue;
    for (int g = 0; g < count; g++) {
      if (a[g] == 0.0) continue;
      double q = 0.0;
      ASSERT_EQ(ZOLTDataMatVecVec(list->mats[i], w[g], &q), 0);
      double t = a[g] * alpha[v] * q * list->scale;
      if (t != 0.0) (*ref)[v] += t;
    }
  }
}

/* The list's quadratic forms of 1 ... 4 vectors in one pass, with and
 * without the flat terms, are the bits of one ZOLTDataMatVecVec call per
 * matrix and vector, each nonzero product added in turn: matrices of one
 * term (off the diagonal, on it, and one whose form is zero), longer ones, a
 * dense and a constant one (no terms), a variable twice, a variable skipped,
 * a vector with factor 0, and sums that stay -0.0. */
TEST(SdpBlockData, FlatQuadraticFormsAreTheMatricesOwn) {
  const int n = 5, m = 9;
  Problem p(m, 1);
  /* Packed positions: 1 = (0,1), 14 = (4,4), 8 = (2,3). */
  std::vector<std::vector<int>> pos = {{1}, {14}, {8}, {0, 2, 5, 9, 14, 3, 7}, {4, 8, 12, 13}, {6}, {3, 5, 9}};
  const int var[] = {1, 2, 3, 4, 6, 4, 9};
  /* The cone keeps the arrays it is given. */
  std::vector<std::vector<double>> val(pos.size());
  std::vector<double> dense(15);
  for (int i = 0; i < 15; i++) dense[i] = std::cos(0.5 + i);
  for (size_t k = 0; k < pos.size(); k++) {
    for (size_t t = 0; t < pos[k].size(); t++) val[k].push_back(std::sin(1.0 + 7.0 * k + 3.0 * t) * 10.0);
    ASSERT_EQ(SDPConeAddASparseVecMat(p.cone, 0, var[k], n, 1.0, 0, pos[k].data(), val[k].data(), (int)pos[k].size()),
              0);
    if (k == 2) ASSERT_EQ(SDPConeAddADenseVecMat(p.cone, 0, 7, n, 1.0, dense.data(), 15), 0);
    if (k == 4) ASSERT_EQ(SDPConeAddConstantMat(p.cone, 0, 8, n, 0.3), 0);
  }
  ZOLTBlockData *list = &p.cone->blocks[0].data;
  /* Row 2 of every vector is zero: the form of the (2,3) matrix is 0. */
  std::vector<std::vector<double>> wv(ZOLT_VAV_GROUP, std::vector<double>(n));
  SDPConeVec w[ZOLT_VAV_GROUP];
  for (int g = 0; g < ZOLT_VAV_GROUP; g++) {
    for (int i = 0; i < n; i++) wv[g][i] = i == 2 ? 0.0 : std::sin(0.7 * i + 1.3 * g) + 0.2;
    w[g].dim = n;
    w[g].val = wv[g].data();
  }
  std::vector<double> alpha(m + 2, 0.0);
  for (int v = 1; v <= 9; v++) alpha[v] = v == 5 ? 0.0 : 1.0 + 0.25 * v;
  std::vector<double> start(m + 2, 0.5);
  start[3] = -0.0; /* only the zero form adds to it */
  start[5] = -0.0; /* skipped */
  /* Factors with a zero among the first two, and without (two vectors of
   * a block of small order go side by side). */
  const double factors[2][ZOLT_VAV_GROUP] = {{1.5, 0.0, -0.75, 2.25}, {1.5, -0.5, 0.0, 2.25}};
  auto bits_equal = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (int run = 0; run < 2 * ZOLT_VAV_GROUP; run++) {
    const double *a = factors[run / ZOLT_VAV_GROUP];
    int count = 1 + run % ZOLT_VAV_GROUP;
    FactorList(list, n); /* the forms of the low-rank kinds need their eigenpairs */
    std::vector<double> ref = start;
    ReferenceQuadraticForms(list, count, a, w, alpha, &ref);
    ZOLTVec av = MakeVec(alpha), calls = MakeVec(start), flat = MakeVec(start);
    ASSERT_EQ(ZOLTBlockvAvMany(list, count, a, w, av, calls), 0); /* a call per matrix */
    ASSERT_EQ(ZOLTBlockBuildTerms(list, n), 0);
    ASSERT_EQ(ZOLTBlockvAvMany(list, count, a, w, av, flat), 0); /* by the flat terms */
    for (int v = 0; v < m + 2; v++) {
      EXPECT_TRUE(bits_equal(calls.val[v], ref[v])) << count << " vectors, variable " << v;
      EXPECT_TRUE(bits_equal(flat.val[v], ref[v])) << count << " vectors, variable " << v;
    }
    EXPECT_TRUE(std::signbit(flat.val[3]) && flat.val[3] == 0.0);
    EXPECT_NE(flat.val[1], 0.5);
    /* The terms go with any change of the list; the next run rebuilds them. */
    ASSERT_EQ(SDPConeAddConstantMat(p.cone, 0, 8, n, 0.0), 0);
    ZOLTVecDestroy(&av);
    ZOLTVecDestroy(&calls);
    ZOLTVecDestroy(&flat);
  }
}

/* Matrices whose quadratic forms are summed over their eigenpairs (fewer
 * pairs than nonzeros) take them from the list's records in the pass over
 * 1 ... 4 vectors, with the bits of one ZOLTDataMatVecVec call each:
 * eigenvectors stored by rows (a 3 x 3 part of an order-12 block) and whole
 * (a 5 x 5 part), a variable twice, beside a matrix summed over its
 * nonzeros, and a vector with factor 0. */
TEST(SdpBlockData, FlatEigenFormsAreTheMatricesOwn) {
  const int n = 12, m = 4;
  Problem p(m, 1);
  /* Packed positions j(j+1)/2 + i of (i, j): rows 5, 8, 11; rows 0 ... 4;
   * rows 0, 1, 2, 4, 6; four nonzeros of rank four. */
  std::vector<std::vector<int>> pos = {
      {20, 44, 77, 41, 74}, {0, 2, 5, 9, 14, 3, 7}, {2, 4, 23, 22, 21, 25}, {4, 8, 12, 13}};
  const int var[] = {1, 2, 2, 3};
  std::vector<std::vector<double>> val(pos.size());
  for (size_t k = 0; k < pos.size(); k++) {
    for (size_t t = 0; t < pos[k].size(); t++) val[k].push_back(std::sin(2.0 + 5.0 * k + 3.0 * t) * 4.0);
    ASSERT_EQ(SDPConeAddASparseVecMat(p.cone, 0, var[k], n, 1.0, 0, pos[k].data(), val[k].data(), (int)pos[k].size()),
              0);
  }
  ZOLTBlockData *list = &p.cone->blocks[0].data;
  FactorList(list, n);
  ASSERT_EQ(ZOLTBlockBuildTerms(list, n), 0);
  int byrows = 0, whole = 0;
  for (int i = 0; i < list->count; i++)
    if (list->eform[i].pairs > 0) (list->eform[i].rows ? byrows : whole)++;
  EXPECT_EQ(byrows, 2);
  EXPECT_EQ(whole, 1);
  std::vector<std::vector<double>> wv(ZOLT_VAV_GROUP, std::vector<double>(n));
  SDPConeVec w[ZOLT_VAV_GROUP];
  for (int g = 0; g < ZOLT_VAV_GROUP; g++) {
    for (int i = 0; i < n; i++) wv[g][i] = std::cos(0.9 * i + 1.7 * g) - 0.1;
    w[g].dim = n;
    w[g].val = wv[g].data();
  }
  std::vector<double> alpha(m + 2, 0.0);
  for (int v = 1; v <= m; v++) alpha[v] = 0.5 + 0.75 * v;
  const std::vector<double> start(m + 2, 0.25);
  const double a[ZOLT_VAV_GROUP] = {1.25, 0.0, -2.5, 0.75};
  auto bits_equal = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  auto check = [&](int count) {
    std::vector<double> ref = start;
    ReferenceQuadraticForms(list, count, a, w, alpha, &ref);
    ZOLTVec av = MakeVec(alpha), out = MakeVec(start);
    ASSERT_EQ(ZOLTBlockvAvMany(list, count, a, w, av, out), 0);
    for (int v = 0; v < m + 2; v++) EXPECT_TRUE(bits_equal(out.val[v], ref[v])) << count << " vectors, variable " << v;
    EXPECT_NE(out.val[1], 0.25);
    ZOLTVecDestroy(&av);
    ZOLTVecDestroy(&out);
  };
  for (int count = 1; count <= ZOLT_VAV_GROUP; count++) check(count);
  /* New eigenpairs without new terms: the views of the old ones go with
   * them, and the pass calls the matrices. */
  FactorList(list, n);
  EXPECT_EQ(list->tcount, -1);
  check(ZOLT_VAV_GROUP);
}

/* The list's factorisation on four threads gives every matrix the eigenpairs
 * it gets on one, bit for bit (sparse matrices of every form, dense ones, a
 * constant one, a skipped objective), and a matrix that fails on a thread is
 * reported as on one thread: the same code and the same lines, none from the
 * other threads. */
TEST(SdpBlockData, FactorsOnThreadsAreTheFactorsOnOne) {
  const int n = 12, m = 90;
  /* The matrices keep the callers' arrays: one store per problem. */
  std::vector<std::vector<int>> positions[4];
  std::vector<std::vector<double>> values[4];
  int built = 0;
  auto build = [&](Problem &p, int bad) {
    std::vector<std::vector<int>> &allpos = positions[built];
    std::vector<std::vector<double>> &allval = values[built];
    built++;
    allpos.resize(m + 1);
    allval.resize(m + 1);
    for (int v = 0; v <= m; v++) {
      std::vector<int> &pos = allpos[v];
      std::vector<double> &val = allval[v];
      int i = v % n;
      if (v % 5 == 0) {
        pos = {i * (i + 3) / 2}; /* diagonal */
      } else if (v % 5 == 1) {
        int a = v % (n - 1), b = a + 1;
        pos = {b * (b + 1) / 2 + a}; /* one off-diagonal pair: disjoint */
      } else {
        for (int k = 0; k < 2 + v % 4; k++) {
          int r = (v + 5 * k) % n, c = (2 * v + k) % n;
          pos.push_back(std::max(r, c) * (std::max(r, c) + 1) / 2 + std::min(r, c));
        }
        pos.push_back(i * (i + 3) / 2); /* rows repeated: eigenpairs computed */
      }
      for (size_t t = 0; t < pos.size(); t++) val.push_back(std::sin(1.0 + 0.7 * v + 1.3 * t));
      if (v % 17 == 3) {
        std::vector<double> &dense = val;
        dense.resize(n * (n + 1) / 2);
        for (size_t k = 0; k < dense.size(); k++) dense[k] = std::cos(0.1 * v + 0.37 * k);
        BUILD_OK(p.status, SDPConeAddADenseVecMat(p.cone, 0, v, n, 1.0, dense.data(), (int)dense.size()));
      } else if (v % 23 == 7) {
        BUILD_OK(p.status, SDPConeAddConstantMat(p.cone, 0, v, n, 0.5 + 0.01 * v));
      } else {
        BUILD_OK(p.status, SDPConeAddASparseVecMat(p.cone, 0, v, n, 1.0, 0, pos.data(), val.data(), (int)pos.size()));
        /* The setter refuses non-numbers; the array it keeps can still get one. */
        if (bad > 0 && (v == bad || v == bad + 5)) val[0] = NAN;
      }
    }
  };
  auto factor = [&](Problem &p, int nthreads, std::string *text) {
    ZOLTVMat X;
    EXPECT_EQ(ZOLTMakeVMat('P', n, &X), 0);
    SDPConeVec w;
    EXPECT_EQ(SDPConeVecCreate(n, &w), 0);
    int info = Captured([&] { return ZOLTBlockFactorData(&p.cone->blocks[0].data, X, w, nthreads); }, text);
    SDPConeVecDestroy(&w);
    ZOLTVMatDestroy(&X);
    return info;
  };
  Problem one(m, 1), four(m, 1);
  build(one, -1);
  build(four, -1);
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(four.status, 0);
  std::string text;
  ASSERT_EQ(factor(one, 1, &text), 0);
  ASSERT_EQ(factor(four, 4, &text), 0);
  ZOLTBlockData *a = &one.cone->blocks[0].data, *b = &four.cone->blocks[0].data;
  ASSERT_EQ(a->count, m + 1);
  ASSERT_EQ(b->count, m + 1);
  SDPConeVec u, v;
  ZOLTIndex iu, iv;
  ASSERT_EQ(SDPConeVecCreate(n, &u), 0);
  ASSERT_EQ(SDPConeVecCreate(n, &v), 0);
  ASSERT_EQ(ZOLTIndexCreate(n, &iu), 0);
  ASSERT_EQ(ZOLTIndexCreate(n, &iv), 0);
  int eigen = 0;
  for (int k = 0; k < a->count; k++) {
    SCOPED_TRACE("variable " + std::to_string(a->vars[k]));
    ASSERT_EQ(a->vars[k], b->vars[k]);
    if (a->vars[k] == 0) continue;
    int ra = -1, rb = -2;
    ASSERT_EQ(ZOLTDataMatGetRank(a->mats[k], &ra, n), 0);
    ASSERT_EQ(ZOLTDataMatGetRank(b->mats[k], &rb, n), 0);
    ASSERT_EQ(ra, rb);
    eigen += ra > 2 ? 1 : 0;
    for (int e = 0; e < ra; e++) {
      double la = 0, lb = 1;
      ASSERT_EQ(ZOLTDataMatGetEig(a->mats[k], e, u, iu, &la), 0);
      ASSERT_EQ(ZOLTDataMatGetEig(b->mats[k], e, v, iv, &lb), 0);
      EXPECT_EQ(la, lb) << "eigenvalue " << e;
      for (int t = 0; t < n; t++) EXPECT_EQ(u.val[t], v.val[t]) << "eigenvector " << e << ", entry " << t;
    }
  }
  EXPECT_GT(eigen, 30);
  SDPConeVecDestroy(&u);
  SDPConeVecDestroy(&v);
  ZOLTIndexDestroy(&iu);
  ZOLTIndexDestroy(&iv);

  /* Non-numbers in variables 72 and 77: the first is reported. */
  Problem bad1(m, 1), bad4(m, 1);
  build(bad1, 72);
  build(bad4, 72);
  std::string t1, t4;
  int rc1 = factor(bad1, 1, &t1), rc4 = factor(bad4, 4, &t4);
  EXPECT_NE(rc1, 0);
  EXPECT_EQ(rc4, rc1);
  EXPECT_NE(t1.find("Variable Number: 72,"), std::string::npos) << t1;
  EXPECT_EQ(t4, t1);
}

/* Threads are started for the factorisations only where there is work for
 * them: many matrices with eigenpairs to compute, not many tiny ones. */
TEST(SdpBlockData, FactorThreadsFollowTheEigenWork) {
  const int n = 100;
  std::vector<double> dense(n * (n + 1) / 2);
  for (size_t k = 0; k < dense.size(); k++) dense[k] = std::cos(0.3 * k);
  static const int one[1] = {0};
  static const double ones[1] = {1.0};
  struct Case {
    int matrices, dense_ones, threads, want;
  } cases[] = {
      {90, 0, 4, 1},   /* 90 matrices of one entry each: nothing to share */
      {90, 40, 4, 4},  /* 40 dense matrices of order 100: 4e7 */
      {90, 40, 1, 1},  /* one thread asked for */
      {40, 40, 4, 1},  /* too short a list */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.matrices) + " matrices, " + std::to_string(c.dense_ones) + " dense");
    Problem p(c.matrices, 1);
    for (int v = 1; v <= c.matrices; v++) {
      if (v <= c.dense_ones)
        ASSERT_EQ(SDPConeAddADenseVecMat(p.cone, 0, v, n, 1.0, dense.data(), (int)dense.size()), 0);
      else
        ASSERT_EQ(SDPConeAddASparseVecMat(p.cone, 0, v, n, 1.0, 0, one, ones, 1), 0);
    }
    EXPECT_EQ(ZOLTBlockFactorThreads(&p.cone->blocks[0].data, n, c.threads), c.want);
  }
}

/* ---------------- set-up: transpose, estimate, sparsity ---------------- */

TEST(SdpConeSetup, TransposeDimensionAndSparsity) {
  SmallSdp t;
  const int m = SmallSdp::m;
  ASSERT_EQ(ZOLTSetUp(t.p.zolt), 0);
  SDPCone c = t.p.cone;
  EXPECT_EQ(c->dimension, 9);
  ZOLTDataTranspose *tr = &c->transpose;
  ASSERT_EQ(tr->m2, m + 2);
  for (int v = 0; v < m + 2; v++) {
    ASSERT_EQ(tr->count[v], 2) << v;
    for (int q = 0; q < 2; q++) {
      EXPECT_EQ(tr->blocks[v][q], q);
      int vv = -1;
      ASSERT_EQ(ZOLTBlockGetMatrix(&c->blocks[q].data, tr->positions[v][q], &vv, nullptr, nullptr), 0);
      EXPECT_EQ(vv, v);
    }
  }
  /* Every variable of a block is coupled with the row, C and r included. */
  ZOLTCone e = t.p.entry();
  std::vector<int> mark(m + 2, 0);
  int count = 77;
  ASSERT_EQ(e.ops->conesparsity(e.data, 2, &count, mark.data(), m + 2), 0);
  EXPECT_EQ(count, 77);
  for (int v = 0; v < m + 2; v++) EXPECT_EQ(mark[v], 2) << v;
  double dim = 0;
  ASSERT_EQ(e.ops->conesize(e.data, &dim), 0);
  EXPECT_EQ(dim, 9.0);
}

TEST(SdpConeSetup, NonzeroEstimate) {
  Problem p(2, 1);
  static const int pc[5] = {0, 1, 2, 3, 4}, p1[3] = {0, 2, 5}, p2[4] = {0, 1, 3, 5};
  static const double ones[5] = {1, 1, 1, 1, 1};
  ASSERT_EQ(SDPConeSetASparseVecMat(p.cone, 0, 0, 3, 1.0, 0, pc, ones, 5), 0);
  ASSERT_EQ(SDPConeSetASparseVecMat(p.cone, 0, 1, 3, 1.0, 0, p1, ones, 3), 0);
  ASSERT_EQ(SDPConeSetASparseVecMat(p.cone, 0, 2, 3, 1.0, 0, p2, ones, 4), 0);
  ASSERT_EQ(SDPConeSetRIdentity(p.cone, 0, 3, 1.0), 0);
  /* k = 3 after C; t = 3 (3 - 1) + 4 (3 - 2) = 10; 10 / 6 = 1. */
  ASSERT_EQ(SDPConeBlockNNZ(&p.cone->blocks[0], 4), 0);
  EXPECT_EQ(p.cone->blocks[0].nnz_estimate, 1);
}

TEST(SdpConeSetup, WrongLengthAndLateChanges) {
  SmallSdp t;
  std::string text;
  ZOLTVec y;
  ASSERT_EQ(ZOLTVecCreateSeq(3, &y), 0);
  EXPECT_EQ(Captured([&] { return SDPConeSetup(t.p.cone, y); }, &text), 8);
  EXPECT_NE(text.find("CHECK DIMENSION\n"), std::string::npos);
  ZOLTVecDestroy(&y);

  /* Replacing a matrix after set-up breaks the transpose: the next Hessian says so. */
  ASSERT_EQ(ZOLTSetUp(t.p.zolt), 0);
  ASSERT_EQ(SDPConeSetConstantMat(t.p.cone, 0, 1, 3, 1.0), 0);
  ZOLTCone e = t.p.entry();
  ZOLTSchurMat M = t.p.zolt->M;
  ZOLTVec r1 = MakeVec(std::vector<double>(5, 0.0)), r2 = MakeVec(std::vector<double>(5, 0.0));
  EXPECT_EQ(Captured([&] { return e.ops->conehessian(e.data, 1.0, M, r1, r2); }, &text), 8);
  EXPECT_NE(text.find("Data Transpose Error: var 1 does not equal 2.\n"), std::string::npos) << text;
  ZOLTVecDestroy(&r1);
  ZOLTVecDestroy(&r2);
}

/* A block whose size is never given has order 0 and is carried along. */
TEST(SdpConeSetup, BlockOfOrderZero) {
  Problem p(1, 2);
  static const int pc[2] = {0, 2}, p1[1] = {1};
  static const double vc[2] = {1.0, 1.0}, v1[1] = {1.0};
  ASSERT_EQ(SDPConeSetASparseVecMat(p.cone, 1, 0, 2, 1.0, 0, pc, vc, 2), 0);
  ASSERT_EQ(SDPConeSetASparseVecMat(p.cone, 1, 1, 2, 1.0, 0, p1, v1, 1), 0);
  ASSERT_EQ(ZOLTSetDualObjective(p.zolt, 1, 1.0), 0);
  std::string text;
  int info = Captured(
      [&] {
        int i = ZOLTSetUp(p.zolt);
        if (!i) i = ZOLTSolve(p.zolt);
        if (!i) i = ZOLTComputeX(p.zolt);
        return i;
      },
      &text);
  ASSERT_EQ(info, 0) << text;
  double dobj = 0;
  ASSERT_EQ(ZOLTGetDObjective(p.zolt, &dobj), 0);
  EXPECT_NEAR(dobj, 1.0, 1e-6);
  EXPECT_EQ(p.cone->dimension, 2);
}

/* ---------------- numerical operations ---------------- */

class SdpConeNumerics : public testing::Test {
 protected:
  SmallSdp t;
  const int m = SmallSdp::m;
  std::vector<double> y{-1.0, 0.3, -0.2, 0.5, -0.4}; /* r = 0.4 */
  ZOLTCone e{nullptr, nullptr};
  ZOLTVec yv{0, nullptr};

  void SetUp() override {
    ASSERT_EQ(ZOLTSetUp(t.p.zolt), 0);
    e = t.p.entry();
    yv = MakeVec(y);
    int psd = 0;
    ASSERT_EQ(e.ops->conecomputes(e.data, yv, ZOLT_DUAL, &psd), 0);
    ASSERT_EQ(psd, 1);
    ASSERT_EQ(e.ops->coneinverts(e.data), 0);
  }
  void TearDown() override { ZOLTVecDestroy(&yv); }

  /* Dense Newton entries: mu sum_b A_i . S^-1 A_j S^-1. */
  double Newton(int i, int j, double mu) const {
    double h = 0;
    for (int b = 0; b < 2; b++) {
      int n = t.order[b];
      Matrix si = Inverse(t.S(b, y), n);
      h += Dot(t.A[b][i], Multiply(Multiply(si, t.A[b][j], n), si, n));
    }
    return mu * h;
  }
};

TEST_F(SdpConeNumerics, SlackAndLogDeterminant) {
  double lo = 1, lb = 0, ref = 0;
  ASSERT_EQ(e.ops->conelogdet(e.data, &lo, &lb), 0);
  for (int b = 0; b < 2; b++) ref += LogDet(t.S(b, y), t.order[b]);
  EXPECT_EQ(lo, 0.0);
  EXPECT_NEAR(lb, ref, 1e-12 * std::fabs(ref) + 1e-12);
  for (int k = 0; k < 5; k++) EXPECT_EQ(t.p.cone->ylast.val[k], y[k]);

  /* The public S: cc C - sum y_i A_i + r I, written into the caller's packed array. */
  std::vector<double> s(21, -99.0);
  const double yy[3] = {0.3, -0.2, 0.5};
  ASSERT_EQ(SDPConeComputeS(t.p.cone, 1, 1.0, yy, 3, 0.4, 6, s.data(), 21), 0);
  Matrix ref1 = t.S(1, y), got = FromPacked(s, 6);
  for (int k = 0; k < 36; k++) EXPECT_NEAR(got[k], ref1[k], 1e-14) << k;
}

TEST_F(SdpConeNumerics, NotPositiveDefiniteStopsAndKeepsLastY) {
  /* Block 0 indefinite, block 1 definite: block 1 is visited first. */
  std::vector<double> bad{-1.0, 10.0, 0.0, 0.0, 0.0};
  ZOLTVec b = MakeVec(bad);
  ASSERT_LT(Eigenvalues(t.S(0, bad), 3)[0], 0.0);
  ASSERT_GT(Eigenvalues(t.S(1, bad), 6)[0], -10.0);
  int psd = 1;
  ASSERT_EQ(e.ops->conecomputes(e.data, b, ZOLT_DUAL, &psd), 0);
  EXPECT_EQ(psd, 0);
  for (int k = 0; k < 5; k++) EXPECT_EQ(t.p.cone->ylast.val[k], y[k]);
  /* A primal (trial) point never changes ylast nor the dual S. */
  std::vector<double> ok{-1.0, 0.1, 0.0, 0.0, -1.0};
  ZOLTVec o = MakeVec(ok);
  ASSERT_EQ(e.ops->conecomputes(e.data, o, ZOLT_PRIMAL, &psd), 0);
  EXPECT_EQ(psd, 1);
  for (int k = 0; k < 5; k++) EXPECT_EQ(t.p.cone->ylast.val[k], y[k]);
  ZOLTVecDestroy(&b);
  ZOLTVecDestroy(&o);
}

TEST_F(SdpConeNumerics, HessianRowsGradientAndRBorder) {
  const double mu = 0.7;
  ZOLTSchurMat M = t.p.zolt->M;
  ZOLTVec rhs1 = MakeVec(std::vector<double>(m + 2, 0.0)), rhs2 = MakeVec(std::vector<double>(m + 2, 0.0));
  ZOLTVec ej = MakeVec(std::vector<double>(m + 2, 0.0)), col = MakeVec(std::vector<double>(m + 2, 0.0));
  /* Both ways of assembling a row (quadratic forms, outer products) give the same rows. */
  for (int estimate : {1, 10000000}) {
    for (int b = 0; b < 2; b++) t.p.cone->blocks[b].nnz_estimate = estimate;
    ASSERT_EQ(ZOLTSchurMatSetR(M, -0.4), 0);
    ASSERT_EQ(ZOLTSchurMatZeroEntries(M), 0);
    ZOLTVecZero(M.info->rcolumn);
    ZOLTVecZero(rhs1);
    ZOLTVecZero(rhs2);
    ASSERT_EQ(e.ops->conehessian(e.data, mu, M, rhs1, rhs2), 0);
    ASSERT_EQ(ZOLTSchurMatAssemble(M), 0);
    ASSERT_EQ(ZOLTSchurMatSetR(M, 0.0), 0); /* multiply without the border */
    for (int j = 1; j <= m; j++) {
      ZOLTVecZero(ej);
      ej.val[j] = 1.0;
      ASSERT_EQ(ZOLTSchurMatMultiply(M, ej, col), 0);
      for (int i = 1; i <= m; i++) {
        double ref = Newton(i, j, mu);
        EXPECT_NEAR(col.val[i], ref, 1e-11 * (1 + std::fabs(ref))) << estimate << " " << i << "," << j;
      }
    }
    /* The r border: A_i . S^-1 I S^-1 and the r-r corner. */
    for (int i = 1; i <= m + 1; i++) {
      double ref = Newton(i, m + 1, mu);
      EXPECT_NEAR(M.info->rcolumn.val[i], ref, 1e-11 * (1 + std::fabs(ref))) << estimate << " r " << i;
    }
    /* Barrier gradient mu A_i . S^-1; no objective part, and row 0 untouched. */
    for (int i = 0; i <= m + 1; i++) {
      double ref = 0;
      if (i >= 1)
        for (int b = 0; b < 2; b++) ref += mu * Dot(t.A[b][i], Inverse(t.S(b, y), t.order[b]));
      EXPECT_NEAR(rhs2.val[i], ref, 1e-12 * (1 + std::fabs(ref))) << i;
      EXPECT_EQ(rhs1.val[i], 0.0) << i;
    }
  }
  /* The gradient alone, with a row scaling. */
  ZOLTVec vrow = MakeVec({0.0, 1.0, 0.0, 2.0, 0.0}), g1 = MakeVec(std::vector<double>(5, 0.0)),
          g2 = MakeVec(std::vector<double>(5, 0.0));
  ASSERT_EQ(e.ops->conerhs(e.data, mu, vrow, g1, g2), 0);
  for (int i = 0; i <= m + 1; i++) {
    double ref = 0;
    for (int b = 0; b < 2; b++) ref += vrow.val[i] * mu * Dot(t.A[b][i], Inverse(t.S(b, y), t.order[b]));
    EXPECT_NEAR(g2.val[i], ref, 1e-12 * (1 + std::fabs(ref))) << i;
    EXPECT_EQ(g1.val[i], 0.0);
  }
  for (ZOLTVec *v : {&rhs1, &rhs2, &ej, &col, &vrow, &g1, &g2}) ZOLTVecDestroy(v);
}

TEST_F(SdpConeNumerics, MatrixFreeProductMatchesNewtonMatrix) {
  const double mu = 1.3;
  std::vector<double> vin{0.0, 0.5, -1.0, 2.0, 0.0};
  ZOLTVec vrow = MakeVec({0.0, 1.0, 1.0, 0.5, 0.0}), in = MakeVec(vin),
          out = MakeVec({0.0, 1.0, 0.0, 0.0, 0.0});
  ASSERT_EQ(e.ops->conemultiplyadd(e.data, mu, vrow, in, out), 0);
  for (int i = 1; i <= m; i++) {
    double ref = (i == 1) ? 1.0 : 0.0;
    for (int j = 1; j <= m; j++) ref += vrow.val[i] * Newton(i, j, mu) * vin[j];
    EXPECT_NEAR(out.val[i], ref, 1e-11 * (1 + std::fabs(ref))) << i;
  }
  EXPECT_EQ(out.val[0], 0.0);
  for (ZOLTVec *v : {&vrow, &in, &out}) ZOLTVecDestroy(v);
}

TEST_F(SdpConeNumerics, StepLength) {
  ZOLTVec dy = MakeVec({0.0, 0.0, 0.0, 0.0, 0.0});
  double step = 0;
  /* dy = 0: the Lanczos bound 1e8 per block of order >= 2. */
  ASSERT_EQ(e.ops->conemaxstep(e.data, dy, ZOLT_DUAL, &step), 0);
  EXPECT_NEAR(step, 1e8, 1.0);
  /* A direction that leaves the cone: t = 1 / -lambda_min(S^-1/2 dS S^-1/2) over the blocks. */
  std::vector<double> d{0.0, 1.0, -0.5, 2.0, 0.0};
  for (int k = 0; k < 5; k++) dy.val[k] = d[k];
  ASSERT_EQ(e.ops->conemaxstep(e.data, dy, ZOLT_DUAL, &step), 0);
  double ref = 1e30;
  for (int b = 0; b < 2; b++) {
    int n = t.order[b];
    /* Largest t with S + t dS >= 0, found by bisection on the smallest eigenvalue. */
    Matrix s = t.S(b, y), ds = t.S(b, d);
    double lo = 0, hi = 1e3;
    for (int it = 0; it < 200; it++) {
      double mid = 0.5 * (lo + hi);
      Matrix x = s;
      for (int k = 0; k < n * n; k++) x[k] += mid * ds[k];
      (Eigenvalues(x, n)[0] > 0 ? lo : hi) = mid;
    }
    ref = std::min(ref, lo);
  }
  ASSERT_LT(ref, 100.0);
  EXPECT_NEAR(step, ref, 1e-6 * ref);
  ZOLTVecDestroy(&dy);
}

TEST_F(SdpConeNumerics, PrimalMatrixAndItsProducts) {
  const double mu = 0.25;
  std::vector<double> dy{0.0, 0.05, -0.02, 0.03, 0.01};
  ZOLTVec dyv = MakeVec(dy), ax = MakeVec(std::vector<double>(m + 2, 0.0));
  double trxs = 0;
  ASSERT_EQ(e.ops->conecomputex(e.data, mu, yv, dyv, ax, &trxs), 0);
  double trref = 0;
  std::vector<double> axref(m + 2, 0.0);
  for (int b = 0; b < 2; b++) {
    int n = t.order[b];
    Matrix si = Inverse(t.S(b, y), n), sum = Zeros(n);
    for (int v = 0; v <= m + 1; v++)
      for (int k = 0; k < n * n; k++) sum[k] += dy[v] * t.A[b][v][k];
    /* X = mu (S^-1 + S^-1 (sum dy_v A_v) S^-1), then the small diagonal correction. */
    Matrix x = Multiply(Multiply(si, sum, n), si, n);
    for (int k = 0; k < n * n; k++) x[k] = mu * (si[k] + x[k]);
    double *arr = nullptr;
    int nn = 0;
    ASSERT_EQ(SDPConeGetXArray(t.p.cone, b, &arr, &nn), 0);
    ASSERT_EQ(nn, n * (n + 1) / 2);
    Matrix got = FromPacked(std::vector<double>(arr, arr + nn), n);
    for (int k = 0; k < n * n; k++) EXPECT_NEAR(got[k], x[k], 1e-9 * (1 + std::fabs(x[k]))) << b << " " << k;
    for (int v = 0; v <= m + 1; v++) axref[v] += Dot(t.A[b][v], got);
    trref += Dot(got, t.S(b, y));
  }
  for (int v = 0; v <= m + 1; v++) EXPECT_NEAR(ax.val[v], axref[v], 1e-11 * (1 + std::fabs(axref[v]))) << v;
  EXPECT_NEAR(trxs, trref, 1e-11 * (1 + std::fabs(trref)));
  /* The point handed to the X maker is kept. */
  EXPECT_EQ(t.p.cone->xmaker_mu, mu);
  EXPECT_EQ(t.p.cone->xmaker_dy.val[1], 0.05);
  ZOLTVecDestroy(&dyv);
  ZOLTVecDestroy(&ax);
}

/* The cone's error measures at a point whose slack is indefinite in block
 * 0: the least eigenvalues of X and S (the penalty left out) and the slack's
 * least eigenvalue in each block's own scale, against dense computations.
 * The blocks mix matrices with flat terms (sparse) and without (dense,
 * constant), which the scaled measure reads in two different ways. */
TEST_F(SdpConeNumerics, ErrorMeasuresOfAnIndefiniteSlack) {
  std::vector<double> dy{0.0, 0.05, -0.02, 0.03, 0.01};
  ZOLTVec dyv = MakeVec(dy), ax = MakeVec(std::vector<double>(m + 2, 0.0));
  double trxs = 0;
  ASSERT_EQ(e.ops->conecomputex(e.data, 0.25, yv, dyv, ax, &trxs), 0);
  std::vector<double> bad{-1.0, 10.0, -3.0, 0.5, 0.0};
  ZOLTVec b = MakeVec(bad);
  ASSERT_EQ(ZOLTVecZero(ax), 0);
  double err[5] = {INFINITY, INFINITY, 0.0, 0.0, INFINITY};
  ASSERT_EQ(e.ops->coneerrors(e.data, b, ax, err), 0);
  double lx = INFINITY, ls = INFINITY, lj = INFINITY;
  for (int blk = 0; blk < 2; blk++) {
    const int n = t.order[blk];
    double *arr = nullptr;
    int nn = 0;
    ASSERT_EQ(SDPConeGetXArray(t.p.cone, blk, &arr, &nn), 0);
    lx = std::min(lx, std::min(0.0, Eigenvalues(FromPacked(std::vector<double>(arr, arr + nn), n), n)[0]));
    const Matrix s = t.S(blk, bad);
    const double least = Eigenvalues(s, n)[0];
    ls = std::min(ls, std::min(0.0, least));
    if (least >= 0) {
      lj = std::min(lj, 0.0);
      continue;
    }
    /* D = diag(1 / sqrt(g_k)), g_k = sum_v |(A_v)_kk| / ||A_v||; the slack
     * D S D over sum_v |y_v| ||D A_v D||. */
    std::vector<double> g(n, 0.0), d(n);
    for (int v = 0; v <= m; v++) {
      const double f = std::sqrt(Dot(t.A[blk][v], t.A[blk][v]));
      for (int k = 0; k < n && f > 0; k++) g[k] += std::fabs(At(t.A[blk][v], n, k, k)) / f;
    }
    const double big = *std::max_element(g.begin(), g.end());
    for (int k = 0; k < n; k++) d[k] = 1.0 / std::sqrt(g[k] > 0 ? g[k] : big);
    auto congruent = [&](Matrix a) {
      for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) At(a, n, i, j) *= d[i] * d[j];
      return a;
    };
    double den = 0.0;
    for (int v = 0; v <= m; v++) {
      const Matrix a = congruent(t.A[blk][v]);
      den += std::fabs(bad[v]) * std::sqrt(Dot(a, a));
    }
    lj = std::min(lj, Eigenvalues(congruent(s), n)[0] / den);
  }
  ASSERT_LT(ls, -1e-3);
  EXPECT_NEAR(err[0], lx, 1e-12);
  EXPECT_NEAR(err[1], ls, 1e-12 * std::fabs(ls));
  EXPECT_NEAR(err[4], lj, 1e-12 * std::fabs(lj));
  EXPECT_LT(err[4], 0.0);
  ZOLTVecDestroy(&b);
  ZOLTVecDestroy(&dyv);
  ZOLTVecDestroy(&ax);
}

/* The caller's X array receives X and survives the solver. */
TEST(SdpConeXArray, CallersArrayReceivesX) {
  std::vector<double> x(3, -1.0);
  {
    Problem p(1, 1);
    static const int pc[2] = {0, 2};
    static const double vc[2] = {1.0, 1.0};
    static const int p1[1] = {1};
    static const double v1[1] = {1.0};
    ASSERT_EQ(SDPConeSetXArray(p.cone, 0, 2, x.data(), 3), 0);
    ASSERT_EQ(SDPConeSetASparseVecMat(p.cone, 0, 0, 2, 1.0, 0, pc, vc, 2), 0);
    ASSERT_EQ(SDPConeSetASparseVecMat(p.cone, 0, 1, 2, 1.0, 0, p1, v1, 1), 0);
    /* maximise y s.t. I - y [[0 1][1 0]] >= 0: y = 1, X = [[.5 .5][.5 .5]]. */
    ASSERT_EQ(ZOLTSetDualObjective(p.zolt, 1, 1.0), 0);
    testing::internal::CaptureStdout();
    int info = ZOLTSetUp(p.zolt);
    if (!info) info = ZOLTSolve(p.zolt);
    if (!info) info = ZOLTComputeX(p.zolt);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(info, 0) << out;
    double *arr;
    int nn;
    ASSERT_EQ(SDPConeGetXArray(p.cone, 0, &arr, &nn), 0);
    EXPECT_EQ(arr, x.data());
    EXPECT_EQ(nn, 3);
  }
  EXPECT_NEAR(x[0], 0.5, 1e-5);
  EXPECT_NEAR(x[1], 0.5, 1e-5);
  EXPECT_NEAR(x[2], 0.5, 1e-5);
}

}  // namespace

namespace {

/* Builds, sets up and solves the small problem; 0 or the first failing code. */
int BuildAndSolve() {
  SmallSdp t;
  if (t.p.status) return t.p.status;
  for (int i = 1; i <= SmallSdp::m; i++)
    if (int info = ZOLTSetDualObjective(t.p.zolt, i, 0.1 * i)) return info;
  if (int info = ZOLTSetUp(t.p.zolt)) return info;
  if (int info = ZOLTSolve(t.p.zolt)) return info;
  return ZOLTComputeX(t.p.zolt);
}

/* Every allocation of creation, description, set-up and solve may fail:
 * the failure is reported, nothing crashes and nothing leaks. */
TEST(SdpConeResources, AllocationFailuresAreReportedWithoutLeaks) {
  long base = ZOLTHostLiveBlocks();
  testing::internal::CaptureStdout();
  long before = ZOLTHostAllocationCount();
  int info = BuildAndSolve();
  long total = ZOLTHostAllocationCount() - before;
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(info, 0) << out;
  EXPECT_EQ(ZOLTHostLiveBlocks(), base);
  int failures = 0;
  for (long k = 1; k <= total; k++) {
    testing::internal::CaptureStdout();
    ZOLTHostFailAllocation(k);
    g_lenient = true;
    info = BuildAndSolve();
    g_lenient = false;
    ZOLTHostFailAllocation(0);
    testing::internal::GetCapturedStdout();
    failures += info != 0;
    EXPECT_EQ(ZOLTHostLiveBlocks(), base) << "failing allocation " << k;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace

namespace {

/* A variable may hold several matrices in one block: they act as their sum. */
TEST(SdpConeSetup, RepeatedVariableActsAsSum) {
  static const int pc[3] = {0, 2, 5}, p1[1] = {1}, p1b[2] = {1, 4}, p2[1] = {3};
  static const double vc[3] = {1.0, 1.0, 1.0}, half[2] = {0.5, 0.5}, v2[1] = {1.0};
  double objective[2] = {0, 0};
  for (int split = 0; split < 2; split++) {
    Problem p(2, 1);
    ASSERT_EQ(SDPConeSetASparseVecMat(p.cone, 0, 0, 3, 1.0, 0, pc, vc, 3), 0);
    if (split) {
      /* A_1 = 0.5 E01 + (0.5 E01 + 0.5 E12) as two entries. */
      ASSERT_EQ(SDPConeAddASparseVecMat(p.cone, 0, 1, 3, 1.0, 0, p1, half, 1), 0);
      ASSERT_EQ(SDPConeAddASparseVecMat(p.cone, 0, 1, 3, 1.0, 0, p1b, half, 2), 0);
    } else {
      static const int pm[2] = {1, 4};
      static const double vm[2] = {1.0, 0.5};
      ASSERT_EQ(SDPConeAddASparseVecMat(p.cone, 0, 1, 3, 1.0, 0, pm, vm, 2), 0);
    }
    ASSERT_EQ(SDPConeAddASparseVecMat(p.cone, 0, 2, 3, 1.0, 0, p2, v2, 1), 0);
    ASSERT_EQ(ZOLTSetDualObjective(p.zolt, 1, 1.0), 0);
    ASSERT_EQ(ZOLTSetDualObjective(p.zolt, 2, 0.5), 0);
    std::string text;
    int info = Captured(
        [&] {
          int i = ZOLTSetUp(p.zolt);
          if (!i) i = ZOLTSolve(p.zolt);
          return i;
        },
        &text);
    ASSERT_EQ(info, 0) << text;
    if (split) EXPECT_EQ(p.cone->transpose.count[1], 2);
    ASSERT_EQ(ZOLTGetDObjective(p.zolt, &objective[split]), 0);
  }
  EXPECT_NEAR(objective[0], objective[1], 1e-6 * (1 + std::fabs(objective[0])));
  EXPECT_GT(objective[0], 0.1);
}

}  // namespace
