// The kernels of the dual-scaling iteration, the convergence monitor and the
// saved points for X, checked on a small set-up solver whose fields the test
// sets directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dualalg.h"
#include "zolt.h"
#include "zoltsolver.h"

namespace {

// max y1 + 2 y2 : y1 + y2 <= 4, y2 <= 3, y >= 0 (optimum (1, 3), value 7).
struct SmallLP : ::testing::Test {
  ZOLT zolt = nullptr;
  LPCone lp = nullptr;
  std::vector<int> colstart{0, 2, 5, 7}, rows{0, 2, 0, 1, 3, 0, 1};
  std::vector<double> values{1, -1, 1, 1, -1, 4, 3};
  int m = 2;

  void SetUp() override {
    ASSERT_EQ(ZOLTCreate(m, &zolt), 0);
    ASSERT_EQ(ZOLTSetDualObjective(zolt, 1, 1.0), 0);
    ASSERT_EQ(ZOLTSetDualObjective(zolt, 2, 2.0), 0);
    ASSERT_EQ(ZOLTCreateLPCone(zolt, &lp), 0);
    ASSERT_EQ(LPConeSetData2(lp, 4, colstart.data(), rows.data(), values.data()), 0);
    ASSERT_EQ(ZOLTSetUp(zolt), 0);
  }
  void TearDown() override {
    if (zolt) EXPECT_EQ(ZOLTDestroy(zolt), 0);
  }
  void Fill(ZOLTVec v, std::vector<double> vals) {
    ASSERT_EQ((int)vals.size(), v.dim);
    for (int i = 0; i < v.dim; i++) v.val[i] = vals[i];
  }
  double Dot(ZOLTVec a, ZOLTVec b) {
    double s = 0;
    for (int i = 0; i < a.dim; i++) s += a.val[i] * b.val[i];
    return s;
  }
};

TEST_F(SmallLP, RightHandSideAndDirections) {
  zolt->schurmu = 0.5;
  Fill(zolt->rhs1, {0, 1, 2, 0.5});
  Fill(zolt->rhs2, {0, -3, 1, 2});
  ZOLTVec v = zolt->ytemp;
  // mu = s: rhs1 - rhs2; mu = 2 s: rhs1 / 2 - rhs2.
  ASSERT_EQ(ZOLTComputeRHS(zolt, 0.5, v), 0);
  EXPECT_DOUBLE_EQ(v.val[1], 4);
  EXPECT_DOUBLE_EQ(v.val[2], 1);
  EXPECT_DOUBLE_EQ(v.val[3], -1.5);
  ASSERT_EQ(ZOLTComputeRHS(zolt, 1.0, v), 0);
  EXPECT_DOUBLE_EQ(v.val[1], 3.5);
  EXPECT_DOUBLE_EQ(v.val[2], 0);
  EXPECT_DOUBLE_EQ(v.val[3], -1.75);

  // dy = |s/mu| dy1 - dy2, pdy = -dy, pnorm^2 = rhs . dy / s.
  Fill(zolt->dy1, {0, 2, 1, 0.5});
  Fill(zolt->dy2, {0, -1, 0.5, 0.25});
  double pn, ppn;
  ASSERT_EQ(ZOLTComputeDY(zolt, 0.25, zolt->dy, &pn), 0);
  EXPECT_DOUBLE_EQ(zolt->dy.val[1], 5);
  EXPECT_DOUBLE_EQ(zolt->dy.val[2], 1.5);
  EXPECT_DOUBLE_EQ(zolt->dy.val[3], 0.75);
  // rhs at mu = 0.25: 2 rhs1 - rhs2 = (0, 5, 3, -1); rhs . dy = 25 + 4.5 - 0.75.
  EXPECT_NEAR(pn, std::sqrt(28.75 / 0.5), 1e-12);
  ASSERT_EQ(ZOLTComputePDY(zolt, 0.25, zolt->vrow, &ppn), 0);
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(zolt->vrow.val[i], -zolt->dy.val[i]);
  EXPECT_LT(ppn, 0);  // the negative product is returned as it is
  ASSERT_EQ(ZOLTComputePDY1(zolt, 2.0, v), 0);
  EXPECT_DOUBLE_EQ(v.val[1], -2.0);
  EXPECT_DOUBLE_EQ(v.val[3], -0.5);

  // A non-number pnorm is an error.
  zolt->rhs1.val[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(ZOLTComputeDY(zolt, 0.25, zolt->dy, &pn), 0);
}

TEST_F(SmallLP, NewPointStopsRAtZeroAndKeepsFixedVariables) {
  Fill(zolt->y, {-1, 0.5, 0.25, -1});
  Fill(zolt->dy, {0, 1, 1, 3});
  ASSERT_EQ(ZOLTComputeNewY(zolt, 1.0, zolt->ytemp), 0);
  EXPECT_DOUBLE_EQ(zolt->ytemp.val[1], 1.5);
  EXPECT_EQ(zolt->ytemp.val[3], 0.0);
  EXPECT_FALSE(std::signbit(zolt->ytemp.val[3]));
  ASSERT_EQ(ZOLTComputeNewY(zolt, 0.25, zolt->ytemp), 0);
  EXPECT_DOUBLE_EQ(zolt->ytemp.val[3], -0.25);
  // The primal trial point does not clamp r.
  ASSERT_EQ(ZOLTComputePY(zolt, 1.0, zolt->ytemp), 0);
  EXPECT_DOUBLE_EQ(zolt->ytemp.val[3], 2.0);

  double r;
  zolt->y.val[3] = -0.0;
  ASSERT_EQ(ZOLTGetRR(zolt, &r), 0);
  EXPECT_EQ(r, 0.0);
  EXPECT_FALSE(std::signbit(r));
  ASSERT_EQ(ZOLTSetRR(zolt, 2.5), 0);
  EXPECT_EQ(zolt->y.val[3], -2.5);
}

TEST_F(SmallLP, AcceptingAPointUpdatesTheBookkeeping) {
  zolt->np = 4;
  zolt->mutarget = 0.5;
  zolt->ppobj = 3.0;
  zolt->rho = 2.0;
  zolt->b.val[3] = 10;  // penalty parameter
  Fill(zolt->y, {-1, 0, 0, -1});
  Fill(zolt->ytemp, {-1, 1, 1, 0});  // b'y = 3 >= ppobj, r reaches 0
  ASSERT_EQ(ZOLTSetY(zolt, 0.75, -1.0, zolt->ytemp), 0);
  EXPECT_EQ(zolt->rzeroflag, 1);
  EXPECT_DOUBLE_EQ(zolt->ddobj, 3.0);
  EXPECT_DOUBLE_EQ(zolt->ppobj, 3.0 + 2 * 0.5 * 4);
  EXPECT_DOUBLE_EQ(zolt->dualitygap, 4.0);
  EXPECT_DOUBLE_EQ(zolt->mutarget, 1.0);
  EXPECT_DOUBLE_EQ(zolt->dstep, 0.75);
  EXPECT_DOUBLE_EQ(zolt->dobj, 3.0);
  EXPECT_NEAR(zolt->potential, 2.0 * std::log(4.0) + 1.0, 1e-12);

  // dobj leaves out the penalty term: ddobj + r * penalty.
  Fill(zolt->ytemp, {-1, 1, 0, -0.5});
  ASSERT_EQ(ZOLTSetY(zolt, 1.0, 0.0, zolt->ytemp), 0);
  EXPECT_EQ(zolt->rzeroflag, 0);
  EXPECT_DOUBLE_EQ(zolt->ddobj, 1.0 - 5.0);
  EXPECT_DOUBLE_EQ(zolt->dobj, 1.0);

  // A point at or above the objective bound gets the previous potential + 1.
  double pot;
  zolt->potential = 7.0;
  zolt->ppobj = 2.0;
  Fill(zolt->ytemp, {-1, 2, 0, 0});
  ASSERT_EQ(ZOLTComputePotential(zolt, zolt->ytemp, 0.0, &pot), 0);
  EXPECT_EQ(pot, 8.0);
  // The barrier function: -(logdet + b'y / mu) s.
  zolt->schurmu = 2.0;
  ASSERT_EQ(ZOLTComputePotential2(zolt, zolt->ytemp, 0.5, 1.0, &pot), 0);
  EXPECT_DOUBLE_EQ(pot, -(1.0 + 2.0 / 0.5) * 2.0);
}

TEST_F(SmallLP, UnboundedTestNeedsAnImprovingRay) {
  Fill(zolt->y, {-1, 0.5, 0.5, -1});
  Fill(zolt->dy2, {0, 1, 1, 0});  // b . dy2 = 3 >= 0: -dy2 does not improve
  int unbounded = 1;
  ASSERT_EQ(ZOLTCheckForUnboundedObjective(zolt, &unbounded), 0);
  EXPECT_EQ(unbounded, 0);
  EXPECT_EQ(zolt->y.val[1], 0.5);
  // -dy2 = (1, 1) improves but violates y1 + y2 <= 4's recession (1 + 1 > 0).
  Fill(zolt->dy2, {0, -1, -1, 0});
  ASSERT_EQ(ZOLTCheckForUnboundedObjective(zolt, &unbounded), 0);
  EXPECT_EQ(unbounded, 0);
  EXPECT_EQ(zolt->y.val[1], 0.5);
}

TEST_F(SmallLP, ConvergenceMonitorTests) {
  ZOLTConvergenceMonitor *conv = &zolt->conv;
  auto setup = [&](double gap) {
    zolt->y.val[0] = -1.0;  // scale 1
    zolt->y.val[m + 1] = 0.0;
    zolt->reason = 0;
    zolt->itk = 3;
    zolt->ddobj = 0;
    zolt->ppobj = gap;
    zolt->dualitygap = gap;
    zolt->mu = 1.0;
    zolt->pnorm = 0.5;
    zolt->pstep = zolt->dstep = 1.0;
  };
  conv->gaptol = 1e-6;
  int reason;
  // rg = gap / (1 + gap / 2): 9.9e-7 passes the 1.01 margin, 9.95e-7 does not.
  setup(9.9e-7);
  ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
  ASSERT_EQ(ZOLTStopReason(zolt, &reason), 0);
  EXPECT_EQ(reason, ZOLT_CONVERGED);
  setup(9.95e-7);
  ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
  ASSERT_EQ(ZOLTStopReason(zolt, &reason), 0);
  EXPECT_EQ(reason, ZOLT_CONTINUE);
  // r above rtol blocks the gap test.
  setup(9.9e-7);
  zolt->y.val[m + 1] = -1e-3;
  ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
  EXPECT_EQ(zolt->reason, ZOLT_CONTINUE);

  // Gap small but pnorm above its tolerance: mu := gap / np, the run goes on.
  setup(5e-7);
  conv->pnormtol = 0.1;
  double np;
  ASSERT_EQ(ZOLTGetDimension(zolt, &np), 0);
  ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
  EXPECT_EQ(zolt->reason, ZOLT_CONTINUE);
  EXPECT_DOUBLE_EQ(zolt->mu, 5e-7 / np);
  conv->pnormtol = 1e30;

  // Small steps stop only after iteration 5 and only near the optimum.
  for (int itk : {5, 6}) {
    setup(1e-4);
    zolt->itk = itk;
    zolt->dstep = 0.01;
    ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
    EXPECT_EQ(zolt->reason, itk > 5 ? ZOLT_SMALL_STEPS : ZOLT_CONTINUE) << itk;
  }

  // Dual bound, with r within tolerance.
  setup(1.0);
  zolt->ddobj = 10;
  zolt->ppobj = zolt->dualitygap = 11;
  conv->dualbound = 5;
  ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
  EXPECT_EQ(zolt->reason, ZOLT_DUAL_BOUND_REACHED);
  conv->dualbound = 1e20;

  // Non-numbers stop the run.
  setup(1.0);
  zolt->ddobj = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
  EXPECT_EQ(zolt->reason, ZOLT_NUMERICAL_ERROR);
  setup(1.0);
  zolt->pnorm = -0.5;
  ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
  EXPECT_EQ(zolt->reason, ZOLT_NUMERICAL_ERROR);
}

TEST_F(SmallLP, HistoriesKeep199Iterations) {
  ZOLTConvergenceMonitor *conv = &zolt->conv;
  zolt->y.val[0] = -1.0;
  for (int itk = 0; itk < 230; itk++) {
    zolt->reason = 0;
    zolt->itk = itk;
    zolt->ddobj = 0;
    zolt->ppobj = zolt->dualitygap = 1000.0 + itk;
    zolt->y.val[m + 1] = -(double)itk;
    zolt->mu = 1.0;
    zolt->pnorm = 1.0;
    ASSERT_EQ(ZOLTDefaultConvergence(zolt, conv), 0);
  }
  std::vector<double> h(300, -1), rh(300, -1);
  ASSERT_EQ(ZOLTGetGapHistory(zolt, h.data(), 300), 0);
  ASSERT_EQ(ZOLTGetRHistory(zolt, rh.data(), 300), 0);
  for (int k = 0; k < 199; k++) {
    EXPECT_EQ(h[k], 1000.0 + k + 1) << k;
    EXPECT_EQ(rh[k], k + 1.0) << k;
  }
  for (int k = 199; k < 300; k++) EXPECT_EQ(h[k], 0.0) << k;
  std::vector<double> few(3, -1);
  ASSERT_EQ(ZOLTGetGapHistory(zolt, few.data(), 3), 0);
  EXPECT_EQ(few[2], 1003.0);
}

TEST_F(SmallLP, CheckConvergenceOwnTests) {
  int reason;
  zolt->reason = 0;
  zolt->itk = 0;
  zolt->maxiter = 0;  // limit reached at the check of iteration 0
  zolt->ppobj = 100;
  zolt->ddobj = -100;
  zolt->dualitygap = 200;
  zolt->mu = 1;
  zolt->pnorm = 1;
  ASSERT_EQ(ZOLTCheckConvergence(zolt, &reason), 0);
  EXPECT_EQ(reason, ZOLT_MAX_ITERATIONS);
  // A non-zero reason is final: the tests do not run again.
  zolt->schurshift = 1.0;
  ASSERT_EQ(ZOLTCheckConvergence(zolt, &reason), 0);
  EXPECT_EQ(reason, ZOLT_MAX_ITERATIONS);
  zolt->reason = 0;
  zolt->maxiter = 10;
  ASSERT_EQ(ZOLTCheckConvergence(zolt, &reason), 0);
  EXPECT_EQ(reason, ZOLT_BAD_SCHUR_MATRIX);
  EXPECT_NEAR(zolt->rgap, 200.0 / 201.0, 1e-12);
}

TEST_F(SmallLP, RestartFromY0) {
  Fill(zolt->y0, {-1, 0.25, 0.5, -3});
  Fill(zolt->y, {-1, 1, 1, -1});
  zolt->schurmu = 1;
  zolt->mu = 1;
  double p;
  ASSERT_EQ(ZOLTGetPenalty(zolt, &p), 0);
  ASSERT_EQ(ZOLTResetY0(zolt), 0);
  EXPECT_EQ(zolt->y.val[1], 0.25);
  EXPECT_EQ(zolt->y.val[2], 0.5);
  EXPECT_EQ(zolt->y.val[3], -1e12);  // max(1e4 * 3, 1e12)
  EXPECT_EQ(zolt->r0given, 1);
  EXPECT_DOUBLE_EQ(zolt->mu, std::fabs(p * 1e12));
  EXPECT_DOUBLE_EQ(zolt->mutarget, zolt->mu);
  EXPECT_EQ(zolt->dstep, 1.0);
}

TEST_F(SmallLP, FinalErrorsShape) {
  ASSERT_EQ(ZOLTSolve(zolt), 0);
  ASSERT_EQ(ZOLTComputeX(zolt), 0);
  double err[6];
  ASSERT_EQ(ZOLTGetFinalErrors(zolt, err), 0);
  EXPECT_EQ(err[1], 0.0);
  EXPECT_EQ(err[3], 0.0);
  double s;
  ASSERT_EQ(ZOLTGetScale(zolt, &s), 0);
  EXPECT_NEAR(err[2], (std::fabs(zolt->y.val[m + 1]) / s) / (zolt->cnorm + 1), 1e-15);
  double pobj, dobj;
  ASSERT_EQ(ZOLTGetPObjective(zolt, &pobj), 0);
  ASSERT_EQ(ZOLTGetDObjective(zolt, &dobj), 0);
  EXPECT_DOUBLE_EQ(err[4], (pobj - dobj) / (std::fabs(pobj) + 1 + std::fabs(dobj)));
  EXPECT_NEAR(pobj, 7.0, 1e-5);
  EXPECT_GE(err[5], 0.0);
  EXPECT_LT(err[5], 1e-5);
}

// X from saved point 0 is checked; a bad one sets reason -9 and the backups
// recorded at coarser gaps (only those with a full primal step) are tried.
TEST(SavedPoints, BackupXAfterABadPoint) {
  std::vector<int> colstart{0, 2, 5, 7}, rows{0, 2, 0, 1, 3, 0, 1};
  std::vector<double> values{1, -1, 1, 1, -1, 4, 3};
  double x[4];
  for (int variant = 0; variant < 2; variant++) {
    SCOPED_TRACE(variant);
    ZOLT zolt;
    LPCone lp;
    ASSERT_EQ(ZOLTCreate(2, &zolt), 0);
    ASSERT_EQ(ZOLTSetDualObjective(zolt, 1, 1.0), 0);
    ASSERT_EQ(ZOLTSetDualObjective(zolt, 2, 2.0), 0);
    ASSERT_EQ(ZOLTCreateLPCone(zolt, &lp), 0);
    ASSERT_EQ(LPConeSetData2(lp, 4, colstart.data(), rows.data(), values.data()), 0);
    ASSERT_EQ(LPConeSetXArray(lp, x, 4), 0);
    ASSERT_EQ(ZOLTSetUp(zolt), 0);
    ASSERT_EQ(ZOLTSolve(zolt), 0);
    ASSERT_EQ(zolt->xmaker[1].pstep, 1.0);  // a backup with a full primal step exists
    ASSERT_GT(zolt->xmaker[1].mu, zolt->xmaker[0].mu);
    for (int i = 1; i <= 2; i++) zolt->xmaker[0].dy.val[i] += 10.0;  // X of point 0 infeasible
    if (variant == 1)
      for (int i = 1; i < 4; i++) zolt->xmaker[i].pstep = 0.5;  // no usable backup
    ASSERT_EQ(ZOLTComputeX(zolt), 0);
    int reason;
    ASSERT_EQ(ZOLTStopReason(zolt, &reason), 0);
    EXPECT_EQ(reason, ZOLT_NUMERICAL_ERROR);
    // x = (1, 1, 0, 0) at the optimum; a backup is near it, the corrupted point is not.
    double err = std::fabs(x[0] - 1) + std::fabs(x[1] - 1) + x[2] + x[3];
    if (variant == 0) {
      EXPECT_LT(err, 1e-2);
    } else {
      EXPECT_GT(err, 0.1);
    }
    ASSERT_EQ(ZOLTDestroy(zolt), 0);
  }
}

TEST_F(SmallLP, FewVariablesFactorAtOnceWithoutShift) {
  ASSERT_EQ(ZOLTInitializeVariables(zolt), 0);
  EXPECT_EQ(zolt->reason, ZOLT_CONTINUE);
  EXPECT_GT(zolt->mu, 0.0);
  EXPECT_GT(zolt->y.val[m + 1], -1e300);
  EXPECT_LT(zolt->y.val[m + 1], 0.0);  // a positive r was chosen
  zolt->rgap = 1.0;
  zolt->itk = 0;
  ASSERT_EQ(zolt->solvemode, 2);
  ASSERT_EQ(ZOLTComputeDualStepDirections(zolt), 0);
  EXPECT_EQ(zolt->solvemode, 3);  // m < 40
  EXPECT_EQ(zolt->schurshift, 0.0);
  EXPECT_EQ(zolt->reason, ZOLT_CONTINUE);
  // Both directions solve the same positive definite system: b'dy1 > 0.
  double e = Dot(zolt->b, zolt->dy1), r1 = Dot(zolt->rhs1, zolt->dy1);
  EXPECT_GT(r1, 0.0);
  EXPECT_TRUE(std::isfinite(e));
}

TEST_F(SmallLP, SavingAPointWithoutStepCopiesOnlyY) {
  Fill(zolt->y, {-1, 0.25, 0.5, -2});
  zolt->xmaker[0].mu = 123;
  ASSERT_EQ(ZOLTSaveYForX(zolt, 7.0, 0.0), 0);
  EXPECT_EQ(zolt->xmaker[0].y.val[1], 0.25);
  EXPECT_EQ(zolt->xmaker[0].y.val[3], -2);
  EXPECT_EQ(zolt->xmaker[0].pstep, 0.0);
  EXPECT_EQ(zolt->xmaker[0].mu, 123.0);
  EXPECT_EQ(zolt->xmaker[1].pstep, 0.0);
}

// A cone that reports "not positive definite" at every point once closed, to
// drive the dual line search through all its reductions.
struct Blocker {
  int open = 1;
  int tests = 0;
};
int blk_zero(void *) { return 0; }
int blk_size(void *, double *n) {
  *n = 0;
  return 0;
}
int blk_setup(void *, ZOLTVec) { return 0; }
int blk_setup2(void *, ZOLTVec, ZOLTSchurMat) { return 0; }
int blk_computes(void *data, ZOLTVec, int, int *psd) {
  Blocker *b = (Blocker *)data;
  b->tests++;
  *psd = b->open;
  return 0;
}
int blk_logdet(void *, double *a, double *b) {
  *a = 0;
  *b = 0;
  return 0;
}
int blk_xmaker(void *, double, ZOLTVec, ZOLTVec) { return 0; }
int blk_computex(void *, double, ZOLTVec, ZOLTVec, ZOLTVec, double *) { return 0; }
int blk_hessian(void *, double, ZOLTSchurMat, ZOLTVec, ZOLTVec) { return 0; }
int blk_multadd(void *, double, ZOLTVec, ZOLTVec, ZOLTVec) { return 0; }
int blk_rhs(void *, double, ZOLTVec, ZOLTVec, ZOLTVec) { return 0; }
int blk_maxstep(void *, ZOLTVec, int, double *) { return 0; }
int blk_anorm(void *, ZOLTVec) { return 0; }
int blk_sparsity(void *, int, int *count, int[], int) {
  *count = 0;
  return 0;
}
int blk_monitor(void *, int) { return 0; }

TEST(LineSearch, NoPositiveDefiniteTrialLeavesThePoint) {
  static ZOLTConeOps ops;
  ASSERT_EQ(ZOLTConeOpsInitialize(&ops), 0);
  ops.coneid = 99;
  ops.conesize = blk_size;
  ops.conesetup = blk_setup;
  ops.conesetup2 = blk_setup2;
  ops.conecomputes = blk_computes;
  ops.coneinverts = blk_zero;
  ops.conelogdet = blk_logdet;
  ops.conesetxmaker = blk_xmaker;
  ops.conecomputex = blk_computex;
  ops.conehessian = blk_hessian;
  ops.conemultiplyadd = blk_multadd;
  ops.conerhs = blk_rhs;
  ops.conemaxstep = blk_maxstep;
  ops.coneanorm2 = blk_anorm;
  ops.conesparsity = blk_sparsity;
  ops.conemonitor = blk_monitor;
  ops.conedestroy = blk_zero;
  ops.conename = "Blocking Cone";

  std::vector<int> colstart{0, 2, 5, 7}, rows{0, 2, 0, 1, 3, 0, 1};
  std::vector<double> values{1, -1, 1, 1, -1, 4, 3};
  ZOLT zolt;
  LPCone lp;
  Blocker blk;
  ASSERT_EQ(ZOLTCreate(2, &zolt), 0);
  ASSERT_EQ(ZOLTSetDualObjective(zolt, 1, 1.0), 0);
  ASSERT_EQ(ZOLTSetDualObjective(zolt, 2, 2.0), 0);
  ASSERT_EQ(ZOLTCreateLPCone(zolt, &lp), 0);
  ASSERT_EQ(LPConeSetData2(lp, 4, colstart.data(), rows.data(), values.data()), 0);
  ASSERT_EQ(ZOLTAddCone(zolt, &ops, &blk), 0);
  ASSERT_EQ(ZOLTSetUp(zolt), 0);

  // y = (0.5, 0.5) with r = 1: every LP slack positive.
  zolt->y.val[1] = zolt->y.val[2] = 0.5;
  zolt->y.val[3] = -1.0;
  int psd = 0;
  ASSERT_EQ(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psd), 0);
  ASSERT_EQ(psd, 1);
  ASSERT_EQ(ZOLTComputeLogSDeterminant(zolt, &zolt->logdet), 0);
  zolt->np = 4;
  zolt->rho = 20;
  zolt->ppobj = 100;
  zolt->pnorm = 1.0;
  zolt->dy.val[1] = zolt->dy.val[2] = -0.01;  // a small step that keeps the LP slacks positive
  zolt->dy.val[3] = 0;

  blk.open = 0;
  blk.tests = 0;
  ASSERT_EQ(ZOLTYStepLineSearch(zolt, 1.0, 1.0, zolt->dy), 0);
  EXPECT_EQ(zolt->dstep, 0.0);
  EXPECT_EQ(zolt->y.val[1], 0.5);
  EXPECT_EQ(zolt->y.val[3], -1.0);
  // step = 1, 1/3, 1/9, ...: both step and step * pnorm fall below 1e-8 after the
  // 17th try (3^17 > 1e8), and the slack is then formed once more at y.
  EXPECT_EQ(blk.tests, 17 + 1);

  // With a tiny pnorm the search still ends once step < 1e-8 as well.
  zolt->pnorm = 1e-12;
  blk.tests = 0;
  ASSERT_EQ(ZOLTYStepLineSearch(zolt, 1.0, 1.0, zolt->dy), 0);
  EXPECT_EQ(zolt->dstep, 0.0);
  EXPECT_EQ(blk.tests, 17 + 1);
  ASSERT_EQ(ZOLTDestroy(zolt), 0);
}

// A Schur storage form that never factors: the shift search must give up with
// reason -8 after a bounded number of tries, even with y = 0 (no shift limit).
struct Indefinite {
  int factors = 0;
};
int ind_zero(void *) { return 0; }
int ind_rownonzeros(void *, int, double mask[], int *count, int n) {
  for (int j = 0; j < n; j++) mask[j] = 1.0;
  *count = n;
  return 0;
}
int ind_addrow(void *, int, double, double[], int) { return 0; }
int ind_addelement(void *, int, double) { return 0; }
int ind_adddiagonal(void *, double[], int) { return 0; }
int ind_shift(void *, double) { return 0; }
int ind_multiply(void *, double[], double y[], int n) {
  for (int i = 0; i < n; i++) y[i] = 0;
  return 0;
}
int ind_factor(void *data, int *flag) {
  ((Indefinite *)data)->factors++;
  *flag = 1;
  return 0;
}
int ind_solve(void *, double b[], double x[], int n) {
  for (int i = 0; i < n; i++) x[i] = b[i];
  return 0;
}
int ind_varcompute(void *, int, int *flag) {
  *flag = 1;
  return 0;
}

TEST_F(SmallLP, UnfactorableSchurMatrixStopsWithReasonMinus8) {
  static ZOLTSchurMatOps ops;
  ZOLTSchurMatOpsReset(&ops);
  ops.id = 77;
  ops.zeroentries = ind_zero;
  ops.rownonzeros = ind_rownonzeros;
  ops.addrow = ind_addrow;
  ops.addelement = ind_addelement;
  ops.adddiagonal = ind_adddiagonal;
  ops.shiftdiagonal = ind_shift;
  ops.assemble = ind_zero;
  ops.multiply = ind_multiply;
  ops.factor = ind_factor;
  ops.solve = ind_solve;
  ops.variablecompute = ind_varcompute;
  ops.name = "ALWAYS INDEFINITE";
  // Release the form chosen at set-up, then plug in the failing one.
  if (zolt->M.ops->destroy) ASSERT_EQ(zolt->M.ops->destroy(zolt->M.data), 0);
  Indefinite form;
  ASSERT_EQ(ZOLTSetSchurMatOps(zolt, &ops, &form), 0);
  ASSERT_EQ(ZOLTSolve(zolt), 0);
  int reason;
  ASSERT_EQ(ZOLTStopReason(zolt, &reason), 0);
  EXPECT_EQ(reason, ZOLT_BAD_SCHUR_MATRIX);
  EXPECT_GT(form.factors, 3);
  EXPECT_LE(form.factors, 200);
}

}  // namespace
