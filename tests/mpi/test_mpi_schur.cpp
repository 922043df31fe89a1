/* The distributed dense Schur matrix against the serial dense LAPACK one on
 * a random SDP with three blocks, linear inequalities, variable bounds and a
 * fixed variable: the rows assembled by their owners, their block-cyclic
 * places, the factorisation and solves with the r border, the products, a
 * factorisation that fails, and a whole solve.  Run on 1 ... 4 ranks. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <tuple>

#include "dufull.h"
#include "mpi_support.h"
#include "pdufullschur.h"
#include "zoltimpl.h"

using namespace zolt_mpi_test;

namespace {

constexpr int kVars = 37;
constexpr int kFixed = 5;    /* vector index of the fixed variable */
constexpr unsigned kSeed = 20240611u;

/* One random problem built twice: serial (the storage choice takes the
 * dense LAPACK form) and distributed over MPI_COMM_WORLD.  With kVars
 * variables it has a fixed variable and two bounds as well. */
struct Problem {
  SDPAProblem sdpa;
  std::vector<double> y0;
  SDPASolverData data;

  Problem(bool distributed, std::string *error, int m = kVars) {
    sdpa = random_problem(m, {3, 5, 8}, 4, kSeed, &y0);
    if (SDPABuildSolver(sdpa, &data, error)) return;
    ZOLT zolt = data.zolt;
    BCone bounds = nullptr;
    int info = 0;
    if (m == kVars) info = ZOLTSetFixedVariable(zolt, kFixed, y0[kFixed - 1]);
    if (!info && m == kVars) info = ZOLTCreateBCone(zolt, &bounds);
    if (!info && bounds) info = BConeSetUpperBound(bounds, 2, y0[1] + 0.5);
    if (!info && bounds) info = BConeSetLowerBound(bounds, 9, y0[8] - 0.5);
    if (!info && distributed) info = ZOLTUseDistributedSchur(zolt, MPI_COMM_WORLD);
    if (info) *error = "cannot add the bounds, the fixed variable or the distributed matrix";
  }
  ~Problem() {
    if (data.zolt) ZOLTDestroy(data.zolt);
  }
  ZOLT zolt() const { return data.zolt; }
};

/* Internal units: s times the caller's y, r and objective. */
void set_point(ZOLT zolt, const std::vector<double> &y0, double r) {
  double s = std::fabs(zolt->y.val[0]);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-0.05, 0.05);
  for (int i = 1; i <= kVars; i++) zolt->y.val[i] = s * (y0[i - 1] + (i == kFixed ? 0.0 : u(gen)));
  zolt->y.val[kVars + 1] = -s * r;
}

int hessian_at(ZOLT zolt, const std::vector<double> &y0) {
  set_point(zolt, y0, 0.7);
  int psd = 0;
  int info = ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psd);
  if (!info && !psd) return -1;
  if (!info) info = ZOLTInvertS(zolt);
  zolt->mu = 0.3 * std::fabs(zolt->y.val[0]);
  if (!info) info = ZOLTComputeHessian(zolt, zolt->M, zolt->rhs1, zolt->rhs2);
  return info;
}

std::vector<double> values(ZOLTVec v) { return std::vector<double>(v.val, v.val + v.dim); }

double max_rel(const std::vector<double> &a, const std::vector<double> &b) {
  double scale = 0.0, diff = 0.0;
  for (size_t i = 0; i < b.size(); i++) {
    scale = std::max(scale, std::fabs(b[i]));
    diff = std::max(diff, std::fabs(a[i] - b[i]));
  }
  return diff / std::max(scale, 1e-300);
}

class DistributedSchur : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    serial = std::make_unique<Problem>(false, &error);
    ASSERT_TRUE(error.empty()) << error;
    dist = std::make_unique<Problem>(true, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(ZOLTSetUp(serial->zolt()), 0);
    ASSERT_EQ(ZOLTDistributedAgree(dist->zolt(), ZOLTSetUp(dist->zolt())), 0);
    ASSERT_EQ(serial->zolt()->M.ops->id, 1) << "the reference must be the dense LAPACK form";
    ASSERT_TRUE(PDenseSchurIs(dist->zolt()->M));
    ASSERT_EQ(hessian_at(serial->zolt(), serial->y0), 0);
    ASSERT_EQ(ZOLTDistributedAgree(dist->zolt(), hessian_at(dist->zolt(), dist->y0)), 0);
  }

  /* The serial assembled matrix, both triangles, column-major. */
  std::vector<double> serial_matrix() const {
    DenseUMat *A = (DenseUMat *)serial->zolt()->M.data;
    std::vector<double> full((size_t)kVars * kVars);
    for (int j = 0; j < kVars; j++)
      for (int i = 0; i <= j; i++)
        full[(size_t)j * kVars + i] = full[(size_t)i * kVars + j] = A->entries[(size_t)j * A->leading_dim + i];
    return full;
  }

  std::unique_ptr<Problem> serial, dist;
};

TEST_F(DistributedSchur, OwnersAssembleTheSerialMatrixAndGradients) {
  ZOLTSchurMat M = dist->zolt()->M;
  PDenseSchurLayout layout;
  ASSERT_EQ(PDenseSchurGetLayout(M, &layout), 0);
  EXPECT_EQ(layout.ranks, world_size());
  EXPECT_EQ(layout.nprow * layout.npcol, world_size());
  EXPECT_LT(layout.nb, kVars) << "the fixture must span several blocks";
  /* Every variable is computed by exactly one rank. */
  std::vector<double> local(kVars + 2);
  ZOLTVec v = {kVars + 2, local.data()};
  ASSERT_EQ(ZOLTSchurMatDiagonalScaling(M, v), 0);
  std::vector<double> count(kVars + 2);
  MPI_Allreduce(local.data(), count.data(), kVars + 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  for (int i = 1; i <= kVars; i++) EXPECT_EQ(count[i], i == kFixed ? 0.0 : 1.0) << "variable " << i;

  std::vector<double> full((size_t)kVars * kVars);
  ASSERT_EQ(PDenseSchurGatherAssembled(M, full.data(), kVars), 0);
  EXPECT_LT(max_rel(full, serial_matrix()), 1e-14);
  EXPECT_TRUE(same_on_every_rank(full));
  ZOLT s = serial->zolt(), d = dist->zolt();
  EXPECT_LT(max_rel(values(d->rhs1), values(s->rhs1)), 1e-14);
  EXPECT_LT(max_rel(values(d->rhs2), values(s->rhs2)), 1e-14);
  EXPECT_LT(max_rel(values(d->M.info->rcolumn), values(s->M.info->rcolumn)), 1e-14);
  EXPECT_NE(d->M.info->rcolumn.val[kVars + 1], 0.0) << "the r border must be in use";
  EXPECT_TRUE(same_on_every_rank(values(d->rhs2)));
  EXPECT_TRUE(same_on_every_rank(values(d->M.info->rcolumn)));
}

TEST_F(DistributedSchur, RowsLieInTheirBlockCyclicPlacesScaled) {
  std::vector<double> M = serial_matrix(), expect((size_t)kVars * kVars, 0.0), d(kVars);
  for (int i = 0; i < kVars; i++) {
    double a = M[(size_t)i * kVars + i];
    d[i] = a == 0.0 ? 1.0 : 1.0 / std::sqrt(std::fabs(a));
  }
  for (int j = 0; j < kVars; j++)
    for (int i = 0; i <= j; i++) expect[(size_t)j * kVars + i] = M[(size_t)j * kVars + i] * d[i] * d[j];
  /* Sent in rounds of one column, a few columns, and all at once; twice
   * with the last, since the kept rows must stay the assembled matrix. */
  for (long limit : {1L, 40L, 200L, 1L << 20, 1L << 20}) {
    ASSERT_EQ(PDenseSchurSetExchangeLimit(dist->zolt()->M, limit), 0);
    std::vector<double> upper((size_t)kVars * kVars);
    ASSERT_EQ(PDenseSchurGatherDistributed(dist->zolt()->M, upper.data(), kVars), 0);
    EXPECT_LT(max_rel(upper, expect), 1e-14) << "rounds of " << limit << " entries";
  }
  std::vector<double> full((size_t)kVars * kVars);
  ASSERT_EQ(PDenseSchurGatherAssembled(dist->zolt()->M, full.data(), kVars), 0);
  EXPECT_LT(max_rel(full, M), 1e-14) << "the kept rows must be the assembled matrix";
}

/* The matrix takes about m^2/P doubles per rank: the local part of the
 * grid and a small overflow of the kept rows, on sizes from one block per
 * rank to many.  The grid is as square as possible, with at least as many
 * process rows as columns. */
TEST(DistributedSchurMemory, EachRankKeepsItsShareOfTheMatrix) {
  for (int m : {1, 7, 37, 200, 1001}) {
    std::string error;
    ZOLT zolt = nullptr;
    ASSERT_EQ(ZOLTCreate(m, &zolt), 0);
    ASSERT_EQ(ZOLTUseDistributedSchur(zolt, MPI_COMM_WORLD), 0);
    ASSERT_EQ(ZOLTSchurMatSetup(zolt->M, zolt->ytemp), 0) << "m = " << m;
    PDenseSchurLayout layout;
    ASSERT_EQ(PDenseSchurGetLayout(zolt->M, &layout), 0);
    long total = 0, rows = 0, mine = layout.entries, nrows = layout.rows;
    MPI_Allreduce(&mine, &total, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    MPI_Allreduce(&nrows, &rows, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_EQ(rows, m);
    int npcol = 1;
    for (int c = 1; c * c <= world_size(); c++)
      if (world_size() % c == 0) npcol = c;
    EXPECT_EQ(layout.npcol, npcol);
    EXPECT_EQ(layout.nprow, world_size() / npcol);
    /* m^2 for the grid; the rows' overflow is below one column block per
     * rank's worth of rows. */
    EXPECT_GE(total, (long)m * m) << "m = " << m;
    EXPECT_LE(total, (long)m * m + (long)m * layout.nb * world_size()) << "m = " << m;
    long largest = 0;
    MPI_Allreduce(&mine, &largest, 1, MPI_LONG, MPI_MAX, MPI_COMM_WORLD);
    if (m >= 200) EXPECT_LE(largest, (long)(1.25 * m * m / world_size())) << "m = " << m;
    ZOLTDestroy(zolt);
  }
}

/* The factorisation and solves of a known matrix, A_ij = 1 / (1 + |i - j|)
 * + m [i = j], on sizes from blocks of one row (two right-hand sides then
 * span two blocks of columns) to many: one and two right-hand sides give
 * the solution, on every rank. */
TEST(DistributedSchurSolve, OneAndTwoRightHandSidesSolveAKnownMatrix) {
  for (int m : {1, 3, 10, 37, 200}) {
    ZOLT zolt = nullptr;
    ASSERT_EQ(ZOLTCreate(m, &zolt), 0);
    ASSERT_EQ(ZOLTUseDistributedSchur(zolt, MPI_COMM_WORLD), 0);
    ZOLTSchurMat M = zolt->M;
    ASSERT_EQ(ZOLTSchurMatSetup(M, zolt->ytemp), 0) << "m = " << m;
    auto a = [m](int i, int j) { return 1.0 / (1.0 + std::abs(i - j)) + (i == j ? m : 0.0); };
    ASSERT_EQ(M.ops->zeroentries(M.data), 0);
    std::vector<double> row(m);
    for (int i = 0; i < m; i++) {
      for (int j = 0; j <= i; j++) row[j] = a(i, j);
      ASSERT_EQ(M.ops->addrow(M.data, i, 1.0, row.data(), m), 0);
    }
    int flag = -1;
    ASSERT_EQ(PDenseSchurAgree(M, M.ops->factor(M.data, &flag)), 0);
    ASSERT_EQ(flag, 0) << "m = " << m;
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b1(m), b2(m), x1(m), x2(m), y1(m), y2(m);
    for (int i = 0; i < m; i++) {
      b1[i] = u(gen);
      b2[i] = u(gen);
    }
    ASSERT_EQ(PDenseSchurAgree(M, M.ops->solve(M.data, b1.data(), x1.data(), m)), 0);
    ASSERT_EQ(PDenseSchurAgree(M, M.ops->solve(M.data, b2.data(), x2.data(), m)), 0);
    ASSERT_TRUE(M.ops->solve2);
    ASSERT_EQ(PDenseSchurAgree(M, M.ops->solve2(M.data, b1.data(), b2.data(), y1.data(), y2.data(), m)), 0);
    for (auto [x, b, what] : {std::make_tuple(&x1, &b1, "solve b1"), std::make_tuple(&x2, &b2, "solve b2"),
                              std::make_tuple(&y1, &b1, "solve2 b1"), std::make_tuple(&y2, &b2, "solve2 b2")}) {
      double res = 0.0;
      for (int i = 0; i < m; i++) {
        double s = -(*b)[i];
        for (int j = 0; j < m; j++) s += a(i, j) * (*x)[j];
        res = std::max(res, std::fabs(s));
      }
      EXPECT_LT(res, 1e-12) << what << ", m = " << m;
      EXPECT_TRUE(same_on_every_rank(*x)) << what << ", m = " << m;
    }
    ZOLTDestroy(zolt);
  }
}

TEST_F(DistributedSchur, FactorSolveAndProductsMatchTheSerialKind) {
  ZOLT s = serial->zolt(), d = dist->zolt();
  std::vector<double> M = serial_matrix();  /* before the serial factorisation overwrites it */
  int oks = 0, okd = 0;
  ASSERT_EQ(ZOLTSchurMatShiftDiagonal(s->M, 1e-10), 0);
  ASSERT_EQ(ZOLTSchurMatShiftDiagonal(d->M, 1e-10), 0);
  ASSERT_EQ(ZOLTSchurMatFactor(s->M, &oks), 0);
  ASSERT_EQ(ZOLTDistributedAgree(d, ZOLTSchurMatFactor(d->M, &okd)), 0);
  ASSERT_EQ(oks, 1);
  ASSERT_EQ(okd, 1);
  EXPECT_LT(max_rel(values(d->M.info->rsolve), values(s->M.info->rsolve)), 1e-9);

  /* The whole Newton system, r border and fixed variable included. */
  ASSERT_EQ(ZOLTSchurMatSolve(s->M, s->rhs1, s->dy1), 0);
  ASSERT_EQ(ZOLTDistributedAgree(d, ZOLTSchurMatSolve(d->M, d->rhs1, d->dy1)), 0);
  EXPECT_LT(max_rel(values(d->dy1), values(s->dy1)), 1e-9);
  EXPECT_EQ(d->dy1.val[kFixed], 0.0);
  EXPECT_NE(d->dy1.val[kVars + 1], 0.0);
  EXPECT_TRUE(same_on_every_rank(values(d->dy1)));

  /* M^{-1} of two right-hand sides in one pass over the factor. */
  std::vector<double> s1(kVars + 2), s2(kVars + 2), d1(kVars + 2), d2(kVars + 2);
  ZOLTVec s1v = {kVars + 2, s1.data()}, s2v = {kVars + 2, s2.data()};
  ZOLTVec d1v = {kVars + 2, d1.data()}, d2v = {kVars + 2, d2.data()};
  ASSERT_EQ(ZOLTSchurMatSolveM(s->M, s->rhs1, s1v), 0);
  ASSERT_EQ(ZOLTSchurMatSolveM(s->M, s->rhs2, s2v), 0);
  ASSERT_EQ(ZOLTDistributedAgree(d, ZOLTSchurMatSolveM2(d->M, d->rhs1, d->rhs2, d1v, d2v)), 0);
  EXPECT_LT(max_rel(d1, s1), 1e-9);
  EXPECT_LT(max_rel(d2, s2), 1e-9);
  EXPECT_GT(max_rel(d1, d2), 1e-3) << "the two solutions must be of different systems";
  EXPECT_TRUE(same_on_every_rank(d1));
  EXPECT_TRUE(same_on_every_rank(d2));

  /* Products with the assembled matrix, before (multiply) and after
   * (multr) the factorisation, border included. */
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(kVars + 2), ys(kVars + 2), yd(kVars + 2);
  for (int i = 1; i <= kVars + 1; i++) x[i] = u(gen);
  ZOLTVec xv = {kVars + 2, x.data()}, ysv = {kVars + 2, ys.data()}, ydv = {kVars + 2, yd.data()};
  ASSERT_EQ(ZOLTSchurMatMultR(s->M, xv, ysv), 0);
  ASSERT_EQ(ZOLTSchurMatMultR(d->M, xv, ydv), 0);
  EXPECT_LT(max_rel(yd, ys), 1e-13);
  EXPECT_TRUE(same_on_every_rank(yd));
  /* The serial multiply reads the factored triangle; the reference is the
   * serial matrix applied directly. */
  std::vector<double> expect(kVars + 2, 0.0);
  ASSERT_EQ(ZOLTSchurMatMultiply(d->M, xv, ydv), 0);
  for (int i = 0; i < kVars; i++)
    for (int j = 0; j < kVars; j++) expect[i + 1] += (M[(size_t)j * kVars + i] + (i == j ? 1e-10 : 0.0)) * x[j + 1];
  ZOLTVec a = s->M.info->rcolumn;
  double ax = 0.0;
  for (int i = 1; i <= kVars; i++) {
    expect[i] += x[kVars + 1] * a.val[i];
    ax += a.val[i] * x[i];
  }
  expect[kVars + 1] = ax + a.val[kVars + 1] * x[kVars + 1];
  EXPECT_LT(max_rel(yd, expect), 1e-13);
}

TEST_F(DistributedSchur, FailedFactorisationKeepsTheAssembledMatrix) {
  ZOLT s = serial->zolt(), d = dist->zolt();
  std::vector<double> M = serial_matrix();
  double dmax = 0.0;
  for (int i = 0; i < kVars; i++) dmax = std::max(dmax, M[(size_t)i * kVars + i]);
  int ok = 1;
  ASSERT_EQ(ZOLTSchurMatShiftDiagonal(d->M, -2.0 * dmax), 0);
  ASSERT_EQ(ZOLTDistributedAgree(d, ZOLTSchurMatFactor(d->M, &ok)), 0);
  EXPECT_EQ(ok, 0) << "a negative definite matrix must be reported on every rank";
  EXPECT_TRUE(same_on_every_rank((long)ok));
  /* No re-assembly: undoing the shift must give the matrix back. */
  ASSERT_EQ(ZOLTSchurMatShiftDiagonal(d->M, 2.0 * dmax), 0);
  ASSERT_EQ(ZOLTDistributedAgree(d, ZOLTSchurMatFactor(d->M, &ok)), 0);
  EXPECT_EQ(ok, 1);
  int oks = 0;
  ASSERT_EQ(ZOLTSchurMatFactor(s->M, &oks), 0);
  ASSERT_EQ(ZOLTSchurMatSolve(s->M, s->rhs2, s->dy2), 0);
  ASSERT_EQ(ZOLTDistributedAgree(d, ZOLTSchurMatSolve(d->M, d->rhs2, d->dy2)), 0);
  EXPECT_LT(max_rel(values(d->dy2), values(s->dy2)), 1e-9);
}

/* Whole solves, from a problem with fewer rows than ranks (some ranks own
 * nothing) to the fixture with bounds and a fixed variable. */
class DistributedSolve : public testing::TestWithParam<int> {};

TEST_P(DistributedSolve, ReachesTheSerialOptimum) {
  const int m = GetParam();
  std::string error;
  Problem serial(false, &error, m);
  ASSERT_TRUE(error.empty()) << error;
  Problem dist(true, &error, m);
  ASSERT_TRUE(error.empty()) << error;
  testing::internal::CaptureStdout();
  zolt_mpi_test::Run s = solve_serial(serial.zolt(), m);
  zolt_mpi_test::Run d = solve_distributed(dist.zolt(), m);
  std::string output = testing::internal::GetCapturedStdout();
  ASSERT_EQ(s.code, 0) << output;
  ASSERT_EQ(d.code, 0) << output;
  EXPECT_EQ(s.reason, ZOLT_CONVERGED);
  EXPECT_EQ(d.reason, s.reason);
  /* The path of these problems moves with rounding (the serial solver's own
   * iteration count changes by two with the BLAS kernels), so the runs are
   * compared at the accuracy of the optimum, not iterate by iterate. */
  EXPECT_LE(rel(d.dobj, s.dobj), 1e-7) << d.dobj << " vs " << s.dobj;
  double gaps = std::fabs(s.pobj - s.dobj) + std::fabs(d.pobj - d.dobj);
  EXPECT_LE(std::fabs(d.pobj - s.pobj), 2.0 * gaps + 1e-9) << d.pobj << " vs " << s.pobj;
  if (m == kVars) EXPECT_NEAR(d.y[kFixed - 1], serial.y0[kFixed - 1], 1e-12);
  EXPECT_TRUE(same_on_every_rank(d.y));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DistributedSolve, testing::Values(1, 2, kVars));

}  // namespace
