/* The Schur matrix: its solve of the whole bordered Newton system, the border
 * product, assembly by rows and diagonals, fixed variables, the missing-slot
 * reports, and the dense and diagonal storage forms behind it. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zolt_solver.h"
#include "diagschur.h"
#include "dufullschur.h"
#include "sdpvec.h"
#include "zoltimpl.h"
#include "dense_reference.h"
#include "zoltschurmat.h"

namespace {

/* A vector of length n owned by the test. */
struct Vec {
  // Several tests pass on elements they never set, such as x[2] in ShiftDiagonal, so they count on
  // the creation call to hand back zeroed storage.
  ZOLTVec v{0, nullptr};
  // EXPECT rather than ASSERT: the ASSERT macros return from the enclosing function, which a
  // constructor does not allow.
  explicit Vec(int n) { EXPECT_EQ(ZOLTVecCreateSeq(n, &v), 0); }
  ~Vec() { ZOLTVecDestroy(&v); }
  // The destructor frees v, so a copy would release the same storage twice.
  Vec(const Vec &) = delete;
  Vec &operator=(const Vec &) = delete;
  // Indices are used as they are, without a bounds check. Most vectors here have m + 2 elements: 0
  // is the scale slot, 1 ... m the variables and m + 1 the border.
  double &operator[](int i) { return v.val[i]; }
  int dim() const { return v.dim; }
};

using zolt_test::Dense;
using zolt_test::gauss_solve;
using zolt_test::random_spd;

// The dense form is used where off-diagonal entries matter, the diagonal one where M^{-1} should
// be simple enough to check by hand.
enum class Form { kDense, kDiagonal };

/* The setup slot of a test table: installs the chosen storage form. */
struct Installer {
  ZOLTSchurMat *M;
  Form form;
};
// One table shared by all Schur objects. Each constructor resets it, and a matrix stops pointing
// at it once install_form has run, so a later reset does not disturb matrices that are already set
// up.
ZOLTSchurMatOps installer_ops;
// ctx is the matrix's data pointer, which at this moment is still the Installer. The function
// swaps ops and data together, since the functions of a form expect the data made with them. If
// the form cannot be created, its code is returned and the matrix keeps the installer table.
int install_form(void *ctx, int m) {
  Installer *in = (Installer *)ctx;
  ZOLTSchurMatOps *ops = nullptr;
  void *data = nullptr;
  int info = in->form == Form::kDense ? ZOLTGetLAPACKSUSchurOps(m, &ops, &data) : ZOLTGetDiagSchurMat(m, &ops, &data);
  if (info) return info;
  in->M->ops = ops;
  in->M->data = data;
  return 0;
}

/* A Schur matrix of m variables set up through ZOLTSchurMatSetup. */
struct Schur {
  // The installer keeps the address of this member, and it is through that pointer that the chosen
  // form reaches the matrix during set-up.
  ZOLTSchurMat M{};
  Installer installer{};
  int m;
  Schur(int m_, Form form) : m(m_) {
    EXPECT_EQ(ZOLTSchurMatOpsInitialize(&M), 0);
    installer = Installer{&M, form};
    ZOLTSchurMatOpsReset(&installer_ops);
    installer_ops.setup = install_form;
    M.ops = &installer_ops;
    M.data = &installer;
    // y lives only until the constructor ends, so later work on the border goes through the
    // matrix's own rcolumn and not through this vector.
    Vec y(m + 2);
    EXPECT_EQ(ZOLTSchurMatSetup(M, y.v), 0);
  }
  ~Schur() { EXPECT_EQ(ZOLTSchurMatDestroy(&M), 0); }
  // Elements 1 ... m are the coupling a and element m + 1 is the corner c. Writing here bypasses
  // the assembly calls, which lets a test set up any border it likes.
  double *border() { return M.info->rcolumn.val; }
};

/* Adds the bordered matrix K of order m + 1 (index m is r) row by row, the way
 * a cone does: only the entries RowColumnScaling marks, border included. */
void assemble_bordered(Schur &S, const Dense &K) {
  int m = S.m;
  ASSERT_EQ(ZOLTSchurMatZeroEntries(S.M), 0);
  // The border is kept apart from the storage form. Clearing it here makes a second assembly start
  // from zero whatever the zeroentries slot covers.
  ZOLTVecZero(S.M.info->rcolumn);
  Vec V(m + 2), R(m + 2);
  for (int row = 1; row <= m + 1; row++) {
    int count = -1;
    ASSERT_EQ(ZOLTSchurMatRowColumnScaling(S.M, row, V.v, &count), 0);
    // Zero means that nothing of this row is wanted. With r = 0 this skips row m + 1, so the
    // corner stays zero; a fixed row would be skipped in the same way.
    if (count == 0) continue;
    ZOLTVecZero(R.v);
    // Rows and columns count from 1 here and from 0 in K. For m = 5 and row 3 of the dense form, V
    // marks columns 1 ... 3 and 6, so R[6] takes K[2][5], the coupling of variable 3.
    for (int j = 1; j <= m + 1; j++)
      if (V[j] != 0.0) R[j] = K[row - 1][j - 1];
    ASSERT_EQ(ZOLTSchurMatAddRow(S.M, row, 1.0, R.v), 0);
  }
  ASSERT_EQ(ZOLTSchurMatAssemble(S.M), 0);
}

// Returns what f prints to stdout. GoogleTest allows one stdout capture at a time, so calls must
// not be nested.
std::string capture(const std::function<void()> &f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

/* factor + ZOLTSchurMatSolve solves the whole bordered system [M a; a' c]. */
TEST(SchurSolve, BorderedSystemMatchesDenseSolve) {
  // A fixed seed gives the same matrices on every run.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int m : {1, 2, 5, 12, 31}) {
    SCOPED_TRACE("m = " + std::to_string(m));
    Schur S(m, Form::kDense);
    Dense K = random_spd(m + 1, gen);
    // r has to be set before the assembly: RowColumnScaling marks the border column only while r
    // is not zero, and with r = 0 the rows would be added without it.
    ASSERT_EQ(ZOLTSchurMatSetR(S.M, -0.5), 0);
    assemble_bordered(S, K);
    int success = 0;
    ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
    ASSERT_EQ(success, 1);

    Vec b(m + 2), x(m + 2);
    std::vector<double> rhs(m + 1);
    // b[0] gets a random value as well, so the later check x[0] = 0 shows that the solve does not
    // carry it over.
    for (int i = 0; i < m + 2; i++) b[i] = u(gen);
    for (int i = 0; i <= m; i++) rhs[i] = b[i + 1];
    // K is positive definite, so its Schur complement c - a'M^{-1}a is positive and b'x =
    // b'K^{-1}b > 0. The border therefore needs no adjustment, and the result can be compared with
    // a plain solve of K.
    ASSERT_EQ(ZOLTSchurMatSolve(S.M, b.v, x.v), 0);
    std::vector<double> ref = gauss_solve(K, rhs);
    EXPECT_EQ(x[0], 0.0);
    for (int i = 0; i <= m; i++) EXPECT_NEAR(x[i + 1], ref[i], 1e-10 * (1 + std::fabs(ref[i]))) << "element " << i + 1;
  }
}

/* The product of the stored matrix and the border is K x, before the
 * factorisation (multiply) and after it (multr, from the lower copy). */
TEST(SchurSolve, BorderProductBeforeAndAfterFactor) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int m = 6;
  Schur S(m, Form::kDense);
  Dense K = random_spd(m + 1, gen);
  Vec x(m + 2), y(m + 2), z(m + 2);
  for (int i = 0; i < m + 2; i++) x[i] = u(gen);
  std::vector<double> Kx(m + 1, 0.0), Mx(m, 0.0);
  // Kx is the product with the full bordered matrix, Mx below only that with its leading m by m
  // block. They differ by a times x[m + 1], which is what tells a used border from an ignored one.
  for (int i = 0; i <= m; i++)
    for (int j = 0; j <= m; j++) Kx[i] += K[i][j] * x[j + 1];
  for (int i = 0; i < m; i++)
    for (int j = 0; j < m; j++) Mx[i] += K[i][j] * x[j + 1];

  /* r = 0: the border is ignored. */
  ASSERT_EQ(ZOLTSchurMatSetR(S.M, 0.0), 0);
  assemble_bordered(S, K);
  ASSERT_EQ(ZOLTSchurMatMultiply(S.M, x.v, y.v), 0);
  for (int i = 0; i < m; i++) EXPECT_NEAR(y[i + 1], Mx[i], 1e-12);
  EXPECT_EQ(y[0], 0.0);
  EXPECT_EQ(y[m + 1], 0.0);

  // The first assembly ran with r = 0 and left the border empty, so changing r alone is not enough
  // and the matrix is assembled again.
  ASSERT_EQ(ZOLTSchurMatSetR(S.M, -1.0), 0);
  assemble_bordered(S, K);
  ASSERT_EQ(ZOLTSchurMatMultiply(S.M, x.v, y.v), 0);
  for (int i = 0; i <= m; i++) EXPECT_NEAR(y[i + 1], Kx[i], 1e-12) << "multiply, element " << i + 1;
  EXPECT_EQ(y[0], 0.0);

  int success = 0;
  ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
  ASSERT_EQ(success, 1);
  ASSERT_EQ(ZOLTSchurMatMultR(S.M, x.v, z.v), 0);
  for (int i = 0; i <= m; i++) EXPECT_NEAR(z[i + 1], Kx[i], 1e-12) << "multr, element " << i + 1;

  /* The next assembly replaces the lower copy too: multr gives the new
   * matrix's product, before its factorisation and after it. */
  Dense K2 = random_spd(m + 1, gen);
  std::vector<double> K2x(m + 1, 0.0);
  for (int i = 0; i <= m; i++)
    for (int j = 0; j <= m; j++) K2x[i] += K2[i][j] * x[j + 1];
  // The order matters: the pass without factorisation must come first, while the diagonal saved by
  // the last factorisation is still that of K. The second pass replaces it with that of K2.
  for (bool factor : {false, true}) {
    SCOPED_TRACE(factor ? "after the factorisation" : "before the factorisation");
    assemble_bordered(S, K2);
    if (factor) {
      ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
      ASSERT_EQ(success, 1);
    }
    ASSERT_EQ(ZOLTSchurMatMultR(S.M, x.v, z.v), 0);
    /* Before the factorisation multr takes the diagonal from the last one (K's). */
    for (int i = 0; i < m; i++) {
      // Off-diagonal entries are already those of K2, so only the diagonal term is corrected. With
      // K[i][i] = 5, K2[i][i] = 3 and x = 2 the expected value is K2x[i] + 4.
      double want = K2x[i] + (factor ? 0.0 : (K[i][i] - K2[i][i]) * x[i + 1]);
      EXPECT_NEAR(z[i + 1], want, 1e-12) << "multr, element " << i + 1;
    }
  }
}

// Two short cuts of the solve on M = diag(2, 4, 6): without r the border plays no part, and with a
// zero right-hand side the answer is zero whatever r is.
TEST(SchurSolve, ZeroRAndZeroRightHandSide) {
  const int m = 3;
  Schur S(m, Form::kDiagonal);
  Vec D(m + 2), b(m + 2), x(m + 2);
  for (int i = 1; i <= m; i++) D[i] = 2.0 * i;
  ASSERT_EQ(ZOLTSchurMatZeroEntries(S.M), 0);
  ASSERT_EQ(ZOLTSchurMatAddDiagonal(S.M, D.v), 0);
  // Both border values are nonzero on purpose. If the solve used them despite r = 0, x would
  // differ from b[i] / (2i).
  S.border()[1] = 0.3;
  S.border()[m + 1] = 5.0;
  int success = 0;

  /* r = 0: x = M^{-1} b_y, x[0] = x[m+1] = 0 and b[m+1] is cleared. */
  ZOLTSchurMatSetR(S.M, 0.0);
  ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
  // b becomes 1, 2, 3, 4, 5, so x[1] = 2/2, x[2] = 3/4 and x[3] = 4/6. The solve also writes to
  // its right-hand side: b[4] = 5 ends up as 0.
  for (int i = 0; i < m + 2; i++) b[i] = 1.0 + i;
  ASSERT_EQ(ZOLTSchurMatSolve(S.M, b.v, x.v), 0);
  for (int i = 1; i <= m; i++) EXPECT_DOUBLE_EQ(x[i], (1.0 + i) / (2.0 * i));
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[m + 1], 0.0);
  EXPECT_EQ(b[m + 1], 0.0);

  /* r != 0 and b = 0: the border is skipped. */
  ZOLTSchurMatSetR(S.M, -1.0);
  // The diagonal is not added again before this second factorisation. The check does not depend on
  // it, because b = 0 gives x = 0 for any invertible M.
  ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
  ZOLTVecZero(b.v);
  ASSERT_EQ(ZOLTSchurMatSolve(S.M, b.v, x.v), 0);
  for (int i = 0; i < m + 2; i++) EXPECT_EQ(x[i], 0.0);
}

/* A corner that never makes the direction a descent direction, and a zero
 * Schur complement, end with the border dropped: x = M^{-1} b_y, x[m+1] = 0. */
TEST(SchurSolve, BorderAdjustmentIsBounded) {
  // With M = 1 the complement is corner - a1 * a1 and b'x = by * by + br * br / corner when a1 =
  // 0. In the first case this is 1 / corner, negative however far the corner grows. In the second
  // the complement is 0, and enlarging a zero corner by a factor leaves it zero.
  struct Case {
    const char *name;
    double a1, corner, by, br;
  };
  const Case cases[] = {
      {"negative corner, b_y = 0", 0.0, -1.0, 0.0, 1.0},
      {"zero corner and zero coupling", 0.0, 0.0, 1.0, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Schur S(1, Form::kDiagonal);
    Vec D(3), b(3), x(3);
    // D[2] stays 0, so AddDiagonal puts nothing in the corner. M = 1 makes x[1] equal to by
    // exactly once the border is dropped.
    D[1] = 1.0;
    ZOLTSchurMatZeroEntries(S.M);
    ZOLTSchurMatAddDiagonal(S.M, D.v);
    ZOLTVecZero(S.M.info->rcolumn);
    S.border()[1] = c.a1;
    S.border()[2] = c.corner;
    ZOLTSchurMatSetR(S.M, -1.0);
    int success = 0;
    ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
    b[0] = 0.0;
    b[1] = c.by;
    b[2] = c.br;
    ASSERT_EQ(ZOLTSchurMatSolve(S.M, b.v, x.v), 0);
    EXPECT_DOUBLE_EQ(x[1], c.by);
    EXPECT_EQ(x[2], 0.0);
    // Repeated growth of the corner must stop before it overflows.
    EXPECT_TRUE(std::isfinite(S.border()[2]));
  }
}

/* A negative corner that the adjustments repair: each raises it by 10 % until
 * b'x > 0; the raised corner stays. */
TEST(SchurSolve, BorderAdjustmentReachesDescent) {
  Schur S(1, Form::kDiagonal);
  Vec D(3), b(3), x(3);
  D[1] = 1.0;
  ZOLTSchurMatZeroEntries(S.M);
  ZOLTSchurMatAddDiagonal(S.M, D.v);
  ZOLTVecZero(S.M.info->rcolumn);
  S.border()[2] = -1.0;
  ZOLTSchurMatSetR(S.M, -1.0);
  int success = 0;
  ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
  b[1] = 1.0;
  b[2] = 10.0;
  ASSERT_EQ(ZOLTSchurMatSolve(S.M, b.v, x.v), 0);
  /* b'x = 1 + 100 / c: positive once c < -100 = -1.1^k, k = 49. */
  double c = S.border()[2];
  // 1.1^48 is about 97.0, which gives b'x = 1 - 1.03 < 0. 1.1^49 is about 106.7 and gives 1 - 0.94
  // > 0, so the 49th step is the last. The tolerance is relative because the corner is the result
  // of 49 rounded multiplications.
  EXPECT_NEAR(c, -std::pow(1.1, 49), 1e-9 * std::pow(1.1, 49));
  // The coupling is zero, so the last unknown is simply b[2] divided by the raised corner, about
  // -0.094.
  EXPECT_DOUBLE_EQ(x[2], 10.0 / c);
  EXPECT_GT(b[1] * x[1] + b[2] * x[2], 0.0);
}

// A matrix that is not positive definite is an ordinary outcome: the call returns 0 and tells the
// caller through success. Callers must look at both values.
TEST(SchurSolve, IndefiniteFactorIsNoError) {
  Schur S(3, Form::kDense);
  Vec D(5);
  D[1] = 1.0;
  D[2] = -2.0;
  D[3] = 1.0;
  ZOLTSchurMatZeroEntries(S.M);
  ASSERT_EQ(ZOLTSchurMatAddDiagonal(S.M, D.v), 0);
  // Starts at 1 so that the 0 checked below must have been written by the factorisation.
  int success = 1;
  ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
  EXPECT_EQ(success, 0);
}

// Here the slot is called directly, and its flag runs opposite to the success of
// ZOLTSchurMatFactor: 0 means the factor exists, otherwise it is the position of the bad element,
// counted from 1. A zero element counts as bad, as the case {0, 1, 3} with flag 1 shows.
TEST(SchurForms, DiagonalFactorFlagIsFirstNonPositivePosition) {
  struct Case {
    double d[3];
    int flag;
  };
  for (const Case &c : {Case{{2, -1, 3}, 2}, Case{{2, 1, 3}, 0}, Case{{0, 1, 3}, 1}}) {
    ZOLTSchurMatOps *ops;
    void *data;
    ASSERT_EQ(ZOLTGetDiagSchurMat(3, &ops, &data), 0);
    EXPECT_EQ(ops->id, 9);
    EXPECT_STREQ(ops->name, "DIAGONAL");
    ops->zeroentries(data);
    // The slots take plain arrays of m elements counted from 0, without the scale and border
    // elements of a ZOLTVec.
    ops->adddiagonal(data, const_cast<double *>(c.d), 3);
    int flag = -1;
    ASSERT_EQ(ops->factor(data, &flag), 0);
    EXPECT_EQ(flag, c.flag);
    ops->destroy(data);
  }
}

TEST(SchurForms, DenseRowNonzerosAndTable) {
  ZOLTSchurMatOps *ops;
  void *data;
  ASSERT_EQ(ZOLTGetLAPACKSUSchurOps(5, &ops, &data), 0);
  EXPECT_EQ(ops->id, 1);
  EXPECT_STREQ(ops->name, "DENSE,SYMMETRIC U STORAGE");
  // The table arrives with its data already made, so it has no setup of its own; install_form is
  // what puts it into a matrix.
  EXPECT_EQ(ops->setup, nullptr);
  double v[5] = {0, 0, 0, 0, 0};
  int count = 0;
  // Row 2 counts from 0 here and covers columns 0, 1 and 2, hence a count of 3. Columns past the
  // diagonal are left out, because symmetry supplies them.
  ASSERT_EQ(ops->rownonzeros(data, 2, v, &count, 5), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(v[2], 1.0);
  EXPECT_EQ(v[3], 0.0);
  double x[5] = {1, 1, 1, 1, 1}, y[5];
  // The slots compare the length they are given with the order of the matrix, 5, and return 1 on a
  // mismatch; a null vector gives 3. y needs no values, since the test does not read it.
  EXPECT_EQ(ops->multiply(data, x, y, 4), 1);
  EXPECT_EQ(ops->multiply(data, nullptr, y, 5), 3);
  EXPECT_EQ(ops->multr(data, x, y, 6), 1);
  ops->destroy(data);
}

TEST(SchurMat, ShiftDiagonal) {
  const int m = 2;
  Schur S(m, Form::kDense);
  Vec R(m + 2), x(m + 2), y(m + 2);
  ZOLTSchurMatZeroEntries(S.M);
  /* A zero shift changes nothing. */
  ASSERT_EQ(ZOLTSchurMatShiftDiagonal(S.M, 0.0), 0);
  EXPECT_EQ(S.M.info->diagshift, 0.0);
  // The shift does two things: it is added to the stored diagonal at once, and it is recorded in
  // diagshift, where later AddRow calls find it.
  ASSERT_EQ(ZOLTSchurMatShiftDiagonal(S.M, 2.0), 0);
  EXPECT_EQ(S.M.info->diagshift, 2.0);
  /* A later row's diagonal is enlarged by a tenth of the shift: 1 -> 1.2. */
  R[1] = 1.0;
  ASSERT_EQ(ZOLTSchurMatAddRow(S.M, 1, 1.0, R.v), 0);
  // AddRow works on the caller's vector: 1 + 0.1 * 2 = 1.2 is written back into R[1] before the
  // row is added.
  EXPECT_DOUBLE_EQ(R[1], 1.2);
  x[1] = 1.0;
  ASSERT_EQ(ZOLTSchurMatMultiply(S.M, x.v, y.v), 0);
  // 2.0 comes from the shift itself and 1.2 from the enlarged row.
  EXPECT_DOUBLE_EQ(y[1], 2.0 + 1.2);
  EXPECT_DOUBLE_EQ(y[2], 0.0);
}

// V tells the caller which columns of a row to compute, count whether the row is worth computing.
// The cone-style loop in assemble_bordered depends on both.
TEST(SchurAssembly, RowColumnScaling) {
  const int m = 4;
  Schur S(m, Form::kDense);
  Vec V(m + 2);
  int count = -1;
  for (double r : {0.0, -2.0}) {
    SCOPED_TRACE("r = " + std::to_string(r));
    ZOLTSchurMatSetR(S.M, r);
    ASSERT_EQ(ZOLTSchurMatRowColumnScaling(S.M, 0, V.v, &count), 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(ZOLTSchurMatRowColumnScaling(S.M, m + 1, V.v, &count), 0);
    EXPECT_EQ(count, r != 0.0 ? 1 : 0);
    for (int j = 0; j <= m; j++) EXPECT_EQ(V[j], 0.0);
    EXPECT_EQ(V[m + 1], r != 0.0 ? 1.0 : 0.0);
    /* Dense row 3 needs columns 1 ... 3 and the border. */
    ASSERT_EQ(ZOLTSchurMatRowColumnScaling(S.M, 3, V.v, &count), 0);
    // The count leaves the border out: with r = -2 four elements of V are 1, yet it is still 3.
    // Only row m + 1 counts its corner.
    EXPECT_EQ(count, 3);
    double expect[m + 2] = {0, 1, 1, 1, 0, r != 0.0 ? 1.0 : 0.0};
    for (int j = 0; j < m + 2; j++) EXPECT_EQ(V[j], expect[j]) << "column " << j;
  }
  /* A fixed column is not computed; a fixed row not at all. */
  ASSERT_EQ(ZOLTAddFixedVariables(S.M, 2, 1.0), 0);
  ASSERT_EQ(ZOLTSchurMatRowColumnScaling(S.M, 3, V.v, &count), 0);
  // The count is that of the stored positions and does not drop with the fixed column, so it must
  // not be used as the number of ones in V.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(V[2], 0.0);
  EXPECT_EQ(V[1], 1.0);
  ASSERT_EQ(ZOLTSchurMatRowColumnScaling(S.M, 2, V.v, &count), 0);
  EXPECT_EQ(count, 0);
  // r is still -2 from the loop, so this also shows that a fixed row loses its border mark.
  for (int j = 0; j < m + 2; j++) EXPECT_EQ(V[j], 0.0);
  /* Rows outside 0 ... m + 1 are refused. */
  std::string out = capture([&] { EXPECT_EQ(ZOLTSchurMatRowColumnScaling(S.M, m + 2, V.v, &count), 1); });
  EXPECT_NE(out.find("outside"), std::string::npos);
}

TEST(SchurAssembly, AddRowDropsNoiseAndFillsBorder) {
  const int m = 3;
  Schur S(m, Form::kDense);
  Vec R(m + 2), x(m + 2), y(m + 2);
  ZOLTSchurMatZeroEntries(S.M);
  ZOLTVecZero(S.M.info->rcolumn);
  ZOLTSchurMatSetR(S.M, -1.0);

  /* Row 0 changes nothing, not even R. */
  R[0] = 5.0;
  R[1] = 1e-26;
  ASSERT_EQ(ZOLTSchurMatAddRow(S.M, 0, 1.0, R.v), 0);
  EXPECT_EQ(R[0], 5.0);
  EXPECT_EQ(R[1], 1e-26);

  /* Off-diagonal 1e-26 is dropped, the same value on the diagonal kept. */
  ZOLTVecZero(R.v);
  R[1] = 1e-26;
  R[2] = 1e-26;
  R[m + 1] = 0.5;
  // The factor 2 applies to the border element too: 2 * 0.5 = 1 lands in border()[2]. Dropped
  // noise is cleared in R itself.
  ASSERT_EQ(ZOLTSchurMatAddRow(S.M, 2, 2.0, R.v), 0);
  EXPECT_EQ(R[1], 0.0);
  EXPECT_EQ(R[2], 1e-26);
  EXPECT_DOUBLE_EQ(S.border()[2], 1.0);

  /* Row m + 1 only adds its corner. */
  ZOLTVecZero(R.v);
  R[1] = 3.0;
  R[m + 1] = 4.0;
  // 0.5 * 4 = 2 goes to the corner. R[1] = 3 is ignored, because the couplings arrive with rows 1
  // ... m and would otherwise be counted twice.
  ASSERT_EQ(ZOLTSchurMatAddRow(S.M, m + 1, 0.5, R.v), 0);
  EXPECT_DOUBLE_EQ(S.border()[m + 1], 2.0);
  EXPECT_EQ(S.border()[1], 0.0);

  /* A fixed row adds the unit vector only. */
  ASSERT_EQ(ZOLTAddFixedVariables(S.M, 3, 0.0), 0);
  ZOLTVecSet(1.0, R.v);
  // R is all ones, so anything taken from it would show up as y[1], y[2] or border()[3]. The
  // single 1 on the diagonal keeps the pivot of the fixed row positive.
  ASSERT_EQ(ZOLTSchurMatAddRow(S.M, 3, 1.0, R.v), 0);
  ZOLTSchurMatSetR(S.M, 0.0);
  x[3] = 1.0;
  ASSERT_EQ(ZOLTSchurMatMultiply(S.M, x.v, y.v), 0);
  EXPECT_DOUBLE_EQ(y[3], 1.0);
  EXPECT_DOUBLE_EQ(y[1], 0.0);
  EXPECT_DOUBLE_EQ(y[2], 0.0);
  EXPECT_EQ(S.border()[3], 0.0);
}

TEST(SchurAssembly, DiagonalsBorderAndScalings) {
  const int m = 3;
  Schur S(m, Form::kDiagonal);
  Vec D(m + 2), x(m + 2), y(m + 2);
  ZOLTSchurMatZeroEntries(S.M);
  ZOLTVecZero(S.M.info->rcolumn);
  ASSERT_EQ(ZOLTAddFixedVariables(S.M, 2, 1.0), 0);
  // D becomes 10, 11, 12, 13, 14. Element 0 has no place in the matrix, and element m + 1 goes to
  // the corner.
  for (int i = 0; i < m + 2; i++) D[i] = 10.0 + i;
  ASSERT_EQ(ZOLTSchurMatAddDiagonal(S.M, D.v), 0);
  EXPECT_EQ(D[2], 0.0); /* the fixed element is cleared in the caller's vector */
  EXPECT_DOUBLE_EQ(S.border()[m + 1], 14.0);
  ASSERT_EQ(ZOLTSchurMatAddDiagonalElement(S.M, 1, 1.5), 0);
  ASSERT_EQ(ZOLTSchurMatAddDiagonalElement(S.M, m + 1, 1.0), 0);
  // Index 0 is accepted and ignored: the call returns 0 and the 99 appears nowhere.
  ASSERT_EQ(ZOLTSchurMatAddDiagonalElement(S.M, 0, 99.0), 0);
  EXPECT_DOUBLE_EQ(S.border()[m + 1], 15.0);
  ASSERT_EQ(ZOLTSchurMatAddR(S.M, 1, 0.25), 0);
  EXPECT_DOUBLE_EQ(S.border()[1], 0.25);
  ZOLTVecSet(1.0, x.v);
  ASSERT_EQ(ZOLTSchurMatMultiply(S.M, x.v, y.v), 0);
  // 11 + 1.5 = 12.5. SetR has not been called yet and the border is left out; with it the coupling
  // 0.25 would make this 12.75.
  EXPECT_DOUBLE_EQ(y[1], 12.5);
  // Unlike AddRow, the diagonal calls put no 1 in a fixed position, so the element stays zero.
  EXPECT_DOUBLE_EQ(y[2], 0.0);
  EXPECT_DOUBLE_EQ(y[3], 13.0);

  double flag = -1;
  for (double r : {0.0, -3.0}) {
    ZOLTSchurMatSetR(S.M, r);
    ASSERT_EQ(ZOLTSchurMatVariableCompute(S.M, 0, &flag), 0);
    EXPECT_EQ(flag, 0.0);
    ASSERT_EQ(ZOLTSchurMatVariableCompute(S.M, 1, &flag), 0);
    EXPECT_EQ(flag, 1.0);
    ASSERT_EQ(ZOLTSchurMatVariableCompute(S.M, m + 1, &flag), 0);
    EXPECT_EQ(flag, r != 0.0 ? 1.0 : 0.0);
    // Gives for the whole vector what VariableCompute gives for one index, and overwrites the old
    // contents of D.
    ASSERT_EQ(ZOLTSchurMatRowScaling(S.M, D.v), 0);
    double expect[m + 2] = {0, 1, 0, 1, r != 0.0 ? 1.0 : 0.0};
    for (int i = 0; i < m + 2; i++) EXPECT_EQ(D[i], expect[i]) << "element " << i;
  }
  ZOLTVecSet(7.0, D.v);
  ASSERT_EQ(ZOLTSchurMatReducePVec(S.M, D.v), 0);
  EXPECT_EQ(D[2], 0.0);
  EXPECT_EQ(D[1], 7.0);
}

TEST(SchurAssembly, SolveZeroesFixedVariables) {
  const int m = 3;
  Schur S(m, Form::kDense);
  Vec D(m + 2), b(m + 2), x(m + 2);
  ZOLTSchurMatZeroEntries(S.M);
  ZOLTVecSet(2.0, D.v);
  ZOLTSchurMatAddDiagonal(S.M, D.v);
  // Variable 1 is fixed after its diagonal 2 has been added, so M^{-1}b alone would give x[1] =
  // 0.5. The expected zero comes from the solve clearing the fixed elements.
  ZOLTAddFixedVariables(S.M, 1, 3.0);
  int success;
  ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
  ZOLTVecSet(1.0, b.v);
  ASSERT_EQ(ZOLTSchurMatSolve(S.M, b.v, x.v), 0);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_NEAR(x[2], 0.5, 1e-14);
}

/* Every required slot that a kind leaves empty: code 10 and the kind's name. */
TEST(SchurMat, MissingSlotsAreReported) {
  static ZOLTSchurMatOps setup_only;
  ZOLTSchurMat M;
  ASSERT_EQ(ZOLTSchurMatOpsInitialize(&M), 0);
  ZOLTSchurMatOpsReset(&setup_only);
  // This set-up succeeds without installing anything, so the matrix keeps this table and its other
  // slots stay empty.
  setup_only.setup = [](void *, int) { return 0; };
  setup_only.name = "SETUP ONLY";
  M.ops = &setup_only;
  const int m = 2;
  Vec y(m + 2), x(m + 2), V(m + 2);
  ASSERT_EQ(ZOLTSchurMatSetup(M, y.v), 0);
  ZOLTSchurMatSetR(M, -1.0);
  int flag = 0, count = 0;
  double dflag = 0;
  struct Case {
    const char *name;
    std::function<int()> call;
  };
  // The calls use index 1 and a nonzero shift, because other arguments need no slot: row 0 is
  // ignored, element m + 1 goes to the border and a zero shift changes nothing.
  const Case cases[] = {
      {"zeroentries", [&] { return ZOLTSchurMatZeroEntries(M); }},
      {"assemble", [&] { return ZOLTSchurMatAssemble(M); }},
      {"shiftdiagonal", [&] { return ZOLTSchurMatShiftDiagonal(M, 1.0); }},
      {"factor", [&] { return ZOLTSchurMatFactor(M, &flag); }},
      {"solve", [&] { return ZOLTSchurMatSolveM(M, y.v, x.v); }},
      {"multiply", [&] { return ZOLTSchurMatMultiply(M, y.v, x.v); }},
      {"view", [&] { return ZOLTSchurMatView(M); }},
      {"rownonzeros", [&] { return ZOLTSchurMatRowColumnScaling(M, 1, V.v, &count); }},
      {"addrow", [&] { return ZOLTSchurMatAddRow(M, 1, 1.0, V.v); }},
      {"addelement", [&] { return ZOLTSchurMatAddDiagonalElement(M, 1, 1.0); }},
      {"adddiagonal", [&] { return ZOLTSchurMatAddDiagonal(M, V.v); }},
  };
  for (const Case &c : cases) {
    int info = -1;
    std::string out = capture([&] { info = c.call(); });
    EXPECT_EQ(info, 10) << c.name;
    EXPECT_NE(out.find("Schur matrix type: SETUP ONLY, Operation not defined\n"), std::string::npos)
        << c.name << ": " << out;
  }
  /* Optional slots: no multr gives a zero product, no variablecompute 1.0. */
  ZOLTVecSet(3.0, x.v);
  // x holds 3 beforehand, so the zeros show that the product was written and not merely skipped.
  EXPECT_EQ(ZOLTSchurMatMultR(M, y.v, x.v), 0);
  for (int i = 0; i < m + 2; i++) EXPECT_EQ(x.v.val[i], 0.0);
  EXPECT_EQ(ZOLTSchurMatVariableCompute(M, 1, &dflag), 0);
  EXPECT_EQ(dflag, 1.0);
  int parallel = -1;
  EXPECT_EQ(ZOLTSchurMatInParallel(M, &parallel), 0);
  EXPECT_EQ(parallel, 0);
  EXPECT_EQ(ZOLTSchurMatReducePVec(M, V.v), 0);
  // Destroying works without a destroy slot as well.
  ASSERT_EQ(ZOLTSchurMatDestroy(&M), 0);
}

// The slot's own code, here 7, is passed on unchanged. The message names the kind but lacks the
// "Operation not defined" of an empty slot, which is how the two failures can be told apart.
TEST(SchurMat, FailingSlotIsReportedWithItsCode) {
  static ZOLTSchurMatOps failing;
  ZOLTSchurMat M;
  ASSERT_EQ(ZOLTSchurMatOpsInitialize(&M), 0);
  ZOLTSchurMatOpsReset(&failing);
  failing.zeroentries = [](void *) { return 7; };
  failing.name = "FAILING";
  M.ops = &failing;
  int info = 0;
  std::string out = capture([&] { info = ZOLTSchurMatZeroEntries(M); });
  EXPECT_EQ(info, 7);
  EXPECT_NE(out.find("Schur matrix type: FAILING,\n"), std::string::npos) << out;
  ASSERT_EQ(ZOLTSchurMatDestroy(&M), 0);
}

TEST(SchurMat, LifecycleReleasesEverything) {
  // The inner scopes end before the second count, so the destructors have run by then.
  long before = ZOLTHostLiveBlocks();
  {
    Schur S(4, Form::kDense);
    ZOLTAddFixedVariables(S.M, 1, 1.0);
    ZOLTAddFixedVariables(S.M, 2, 1.0);
    // The third fixed variable exceeds the first capacity of 2, which brings the release of the
    // outgrown arrays into the count.
    ZOLTAddFixedVariables(S.M, 3, 1.0);
  }
  {
    Schur S(1, Form::kDiagonal);
  }
  EXPECT_EQ(ZOLTHostLiveBlocks(), before);
  // Left without initial values, so the id and name checked below come from the reset.
  ZOLTSchurMatOps ops;
  ZOLTSchurMatOpsReset(&ops);
  EXPECT_EQ(ops.id, 0);
  EXPECT_STREQ(ops.name, "NOT NAMED YET");
  EXPECT_EQ(ZOLTSchurMatOpsReset(nullptr), 0);
}

/* Fixed variables: growth, value restore, norm, multipliers. */
TEST(FixedVariables, ListOperations) {
  const int m = 4;
  Schur S(m, Form::kDense);
  // A reference to the list record itself, so it stays good when growth replaces the arrays inside
  // it.
  ZOLTFixedVariables &fv = S.M.info->fixedvars;
  // The capacity grows only when the list is full: 2 for the first entry and 6 for the third,
  // which matches 2 * (count + 1).
  const int capacities[] = {2, 2, 6};
  // Not in ascending order: entries keep the order in which they were added, so position 0 of the
  // multipliers belongs to variable 3.
  const int indices[] = {3, 1, 4};
  const double values[] = {2.0, 0.0, -1.5};
  for (int k = 0; k < 3; k++) {
    ASSERT_EQ(ZOLTAddFixedVariables(S.M, indices[k], values[k]), 0);
    EXPECT_EQ(fv.capacity, capacities[k]);
  }
  int flag = -1;
  ZOLTIsFixedVariable(S.M, 4, &flag);
  EXPECT_EQ(flag, 1);
  ZOLTIsFixedVariable(S.M, 2, &flag);
  EXPECT_EQ(flag, 0);

  Vec y(m + 2);
  ZOLTVecSet(9.0, y.v);
  // y[0] holds the negative of the scale, so each fixed element becomes -y[0] times its value.
  // With -1 the values come out as given, with -0.5 the value 2 becomes 1.
  y[0] = -1.0;
  ASSERT_EQ(ZOLTApplyFixedVariables(S.M, y.v), 0);
  EXPECT_EQ(y[3], 2.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(y[4], -1.5);
  EXPECT_EQ(y[2], 9.0);
  y[0] = -0.5; /* scaled units: the value times the scale */
  ZOLTApplyFixedVariables(S.M, y.v);
  EXPECT_EQ(y[3], 1.0);

  ZOLTVecSet(1.0, y.v);
  ASSERT_EQ(ZOLTZeroFixedVariables(S.M, y.v), 0);
  EXPECT_EQ(y[1] + y[3] + y[4], 0.0);
  EXPECT_EQ(y[2], 1.0);

  ZOLTVecZero(y.v);
  // Each fixed variable adds 1 to y[0] and its squared value to its own element: 2 gives 4, 0
  // gives 0 and -1.5 gives 2.25.
  ASSERT_EQ(ZOLTFixedVariableNorm(S.M, y.v), 0);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[3], 4.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(y[4], 2.25);

  /* v[i] = 0.5 with value 2: v[i] := 0, v[0] -= 1, v[m+1] += 0.5, multiplier -0.5. */
  double output[3] = {0, 0, 0};
  // The multipliers are also written here, in list order, so the array needs room for every entry
  // of the list.
  fv.output = output;
  ZOLTVecZero(y.v);
  y[3] = 0.5;
  y[4] = -2.0;
  ASSERT_EQ(ZOLTComputeFixedYX(S.M, y.v), 0);
  EXPECT_EQ(y[3], 0.0);
  EXPECT_EQ(y[4], 0.0);
  // Variable 4 adds the second term: -2 * -1.5 = 3 is subtracted as well.
  EXPECT_DOUBLE_EQ(y[0], -1.0 - 3.0);
  // The magnitudes are summed, 0.5 + 2 = 2.5, so opposite signs do not cancel.
  EXPECT_DOUBLE_EQ(y[m + 1], 2.5);
  EXPECT_EQ(fv.multiplier[0], -0.5);
  EXPECT_EQ(fv.multiplier[2], 2.0);
  EXPECT_EQ(output[0], -0.5);
  EXPECT_EQ(output[1], 0.0);
  EXPECT_EQ(output[2], 2.0);
}

TEST(FixedVariables, GrowthFailureLeavesListUnchanged) {
  Schur S(4, Form::kDiagonal);
  ZOLTFixedVariables &fv = S.M.info->fixedvars;
  ASSERT_EQ(ZOLTAddFixedVariables(S.M, 1, 1.0), 0);
  ASSERT_EQ(ZOLTAddFixedVariables(S.M, 2, 2.0), 0);
  // The list is full at this point, so the third entry has to allocate. The count must return to
  // this value, which means that whatever the failed growth obtained has been released.
  long live = ZOLTHostLiveBlocks();
  ZOLTHostFailAllocation(2);
  std::string out = capture([&] { EXPECT_EQ(ZOLTAddFixedVariables(S.M, 3, 3.0), 1); });
  ZOLTHostFailAllocation(0);
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);
  EXPECT_EQ(fv.count, 2);
  // Count, capacity and contents are all unchanged, so the list remains usable after the error.
  EXPECT_EQ(fv.capacity, 2);
  EXPECT_EQ(fv.index[1], 2);
  EXPECT_EQ(fv.value[1], 2.0);
}

/* Indices outside 1 ... m and values that are not numbers are refused before
 * anything is written; a solver record supplies m before set-up. */
TEST(FixedVariables, BadInputIsRejected) {
  const int m = 3;
  ZOLT_C solver{};
  // The calls that take a solver check this key first; without it they return 101, as the end of
  // the test shows.
  solver.keyid = ZOLTKEY;
  solver.m = m;
  ASSERT_EQ(ZOLTSchurMatOpsInitialize(&solver.M), 0);
  ZOLT zolt = &solver;
  struct Case {
    const char *name;
    std::function<int()> call;
  };
  double nan = std::nan(""), inf = INFINITY;
  // The array interface takes its indices as doubles and truncates them. 0.5 becomes 0 and is out
  // of range. NaN and 1e300 have no int value, so they must be refused before the conversion,
  // which would be undefined.
  double idx_nan[] = {nan}, idx_zero[] = {0.5}, idx_big[] = {4.0}, idx_huge[] = {1e300}, idx_ok[] = {2.9};
  double val[] = {1.0}, val_inf[] = {inf};
  const Case cases[] = {
      {"index 0", [&] { return ZOLTSetFixedVariable(zolt, 0, 1.0); }},
      {"index m + 1", [&] { return ZOLTSetFixedVariable(zolt, m + 1, 1.0); }},
      {"negative index", [&] { return ZOLTSetFixedVariable(zolt, -5, 1.0); }},
      {"infinite value", [&] { return ZOLTSetFixedVariable(zolt, 1, inf); }},
      {"NaN value", [&] { return ZOLTSetFixedVariable(zolt, 1, nan); }},
      {"NaN index", [&] { return ZOLTSetFixedVariables(zolt, idx_nan, val, nullptr, 1); }},
      {"index 0.5", [&] { return ZOLTSetFixedVariables(zolt, idx_zero, val, nullptr, 1); }},
      {"index 4.0", [&] { return ZOLTSetFixedVariables(zolt, idx_big, val, nullptr, 1); }},
      {"index 1e300", [&] { return ZOLTSetFixedVariables(zolt, idx_huge, val, nullptr, 1); }},
      {"array value inf", [&] { return ZOLTSetFixedVariables(zolt, idx_ok, val_inf, nullptr, 1); }},
      {"add index 0", [&] { return ZOLTAddFixedVariables(solver.M, 0, 1.0); }},
  };
  for (const Case &c : cases) {
    int info = 0;
    std::string out = capture([&] { info = c.call(); });
    EXPECT_EQ(info, 1) << c.name;
    EXPECT_NE(out.find("Fixed variable"), std::string::npos) << c.name << ": " << out;
    // Checked after each call, since a rejected entry left in the list would also spoil the cases
    // that follow.
    EXPECT_EQ(solver.M.info->fixedvars.count, 0) << c.name;
  }
  /* 2.9 truncates to 2; the output array is recorded. */
  double output[1] = {0};
  ASSERT_EQ(ZOLTSetFixedVariables(zolt, idx_ok, val, output, 1), 0);
  EXPECT_EQ(solver.M.info->fixedvars.index[0], 2);
  // The pointer itself is kept, so the array must outlive its use by the solver.
  EXPECT_EQ(solver.M.info->fixedvars.output, output);

  /* Once set up, the matrix knows m itself. */
  Vec y(m + 2);
  static ZOLTSchurMatOps nothing;
  ZOLTSchurMatOpsReset(&nothing);
  nothing.setup = [](void *, int) { return 0; };
  solver.M.ops = &nothing;
  ASSERT_EQ(ZOLTSchurMatSetup(solver.M, y.v), 0);
  // This call receives the matrix without the solver. The range "1 ... 3" in the message shows
  // that m is known from the set-up.
  std::string out = capture([&] { EXPECT_EQ(ZOLTAddFixedVariables(solver.M, m + 1, 1.0), 1); });
  EXPECT_NE(out.find("outside 1 ... 3"), std::string::npos) << out;
  /* A vector too short for a fixed index is refused, not written. */
  Vec shortv(3);
  out = capture([&] { EXPECT_EQ(ZOLTZeroFixedVariables(solver.M, shortv.v), 1); });
  EXPECT_NE(out.find("Fixed variable 2"), std::string::npos) << out;
  ZOLT_C bad{};
  out = capture([&] { EXPECT_EQ(ZOLTSetFixedVariable(&bad, 1, 1.0), 101); });
  EXPECT_NE(out.find("Invalid ZOLT object"), std::string::npos);
  ASSERT_EQ(ZOLTSchurMatDestroy(&solver.M), 0);
}

/* Orders above one dpotrf call go by tiles: the factor, the product with the
 * assembled matrix after it, one and two right-hand sides against a dense
 * solve, the same bits at 1, 3 and 4 threads, and a failing pivot past the
 * first tile reported through the flag. */
TEST(SchurSolve, LargeDenseFormByTiles) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int m = 777;
  Dense K = random_spd(m + 1, gen);
  // The last element stays zero, as does the border part of b1 and b2; the system solved here is M
  // alone.
  std::vector<double> rhs1(m + 1, 0.0), rhs2(m + 1, 0.0);
  for (int i = 0; i < m; i++) {
    rhs1[i] = u(gen);
    rhs2[i] = u(gen);
  }
  // Holds the solutions of the one-thread run. The others are compared with it by exact equality,
  // so work must not be combined in an order that depends on the number of threads.
  std::vector<std::vector<double>> first;
  for (int threads : {1, 3, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Schur S(m, Form::kDense);
    S.M.info->nthreads = threads;
    // With r = 0 the assembly takes only the leading m by m block of K, which is why the reference
    // below is solved with Km.
    ASSERT_EQ(ZOLTSchurMatSetR(S.M, 0.0), 0);
    assemble_bordered(S, K);
    int success = 0;
    ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
    ASSERT_EQ(success, 1);
    Vec b1(m + 2), b2(m + 2), x1(m + 2), x2(m + 2), y1(m + 2), y2(m + 2), p(m + 2);
    for (int i = 0; i < m; i++) {
      b1[i + 1] = rhs1[i];
      b2[i + 1] = rhs2[i];
    }
    ASSERT_EQ(ZOLTSchurMatSolveM(S.M, b1.v, x1.v), 0);
    ASSERT_EQ(ZOLTSchurMatSolveM(S.M, b2.v, x2.v), 0);
    // Solves for both right-hand sides in one call. It has to agree with the reference as the two
    // single solves do, and to be just as repeatable across thread counts.
    ASSERT_EQ(ZOLTSchurMatSolveM2(S.M, b1.v, b2.v, y1.v, y2.v), 0);
    Dense Km(m, std::vector<double>(m));
    for (int i = 0; i < m; i++)
      for (int j = 0; j < m; j++) Km[i][j] = K[i][j];
    std::vector<double> r1(rhs1.begin(), rhs1.begin() + m), r2(rhs2.begin(), rhs2.begin() + m);
    std::vector<double> ref1 = gauss_solve(Km, r1), ref2 = gauss_solve(Km, r2);
    double worst = 0.0;
    for (int i = 0; i < m; i++) {
      worst = std::max(worst, std::fabs(x1[i + 1] - ref1[i]) / (1 + std::fabs(ref1[i])));
      worst = std::max(worst, std::fabs(x2[i + 1] - ref2[i]) / (1 + std::fabs(ref2[i])));
      worst = std::max(worst, std::fabs(y1[i + 1] - ref1[i]) / (1 + std::fabs(ref1[i])));
      worst = std::max(worst, std::fabs(y2[i + 1] - ref2[i]) / (1 + std::fabs(ref2[i])));
    }
    EXPECT_LT(worst, 1e-9);
    // The assembled matrix survives in the mirror: M x1 = b1.
    ASSERT_EQ(ZOLTSchurMatMultR(S.M, x1.v, p.v), 0);
    for (int i = 0; i < m; i++) EXPECT_NEAR(p[i + 1], rhs1[i], 1e-9) << "row " << i;
    std::vector<std::vector<double>> got;
    for (Vec *v : {&x1, &x2, &y1, &y2}) got.push_back(std::vector<double>(v->v.val, v->v.val + m + 2));
    if (first.empty()) first = got;
    else EXPECT_EQ(got, first);
    // A matrix with a failing pivot in the third tile.
    Dense B = K;
    // A symmetric matrix with a negative diagonal element cannot be positive definite, so the
    // factorisation must fail at this pivot or before it. The same S is used again, so this also
    // covers assembling over an earlier factor.
    B[600][600] = -1.0;
    assemble_bordered(S, B);
    ASSERT_EQ(ZOLTSchurMatFactor(S.M, &success), 0);
    EXPECT_EQ(success, 0);
  }
}
