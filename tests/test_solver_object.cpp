// The solver object: defaults by problem size, set-up, data norms and the
// objective scaling, the setters' unit conversion and range checks, the
// monitors, destroy routines, invalid handles, and allocation failures at
// every allocation of creation and set-up.
#include <gtest/gtest.h>

#include "capture.h"

#include <cmath>
#include <string>
#include <vector>

#include "sdpvec.h"
#include "zolt_lpcone.h"
#include "zolt_sdpcone.h"
#include "zolt_solver.h"
#include "zoltimpl.h"
#include "zoltsolver.h"

namespace {

using zolt_test::ExpectInOrder;
using zolt_test::Logged;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A solver destroyed at the end of the test, with a leak check.
struct Owned {
  ZOLT zolt = nullptr;
  // Members are initialised before the constructor body runs, so this count is taken before
  // ZOLTCreate allocates and is the level the destructor expects to return to.
  long live0 = ZOLTHostLiveBlocks();
  explicit Owned(int m) { EXPECT_EQ(ZOLTCreate(m, &zolt), 0); }
  // Runs also when an ASSERT leaves the test early, so the solver is released on that path too. A
  // test that destroys the solver itself must set zolt to null first, or it would be destroyed
  // twice. EXPECT is used because a fatal assertion needs a function returning void, which a
  // destructor is not.
  ~Owned() {
    if (zolt) EXPECT_EQ(ZOLTDestroy(zolt), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
  }
};

TEST(SolverDefaults, DependOnTheNumberOfVariables) {
  struct Case {
    int m;
    double gaptol, rho;
    int reuse;
  };
  // The samples lie on both sides of each change: gaptol loosens between 50 and 100 and again
  // between 500 and 5000, rho drops from 5 to 3 between 100 and 500, and reuse grows from 4 to 7
  // to 10. The values are stored settings at scale 1, so exact comparison is right.
  for (const Case &c : {Case{50, 1e-7, 5.0, 4}, Case{100, 1e-6, 5.0, 4}, Case{500, 1e-6, 3.0, 7},
                        Case{5000, 5e-6, 3.0, 10}}) {
    SCOPED_TRACE("m = " + std::to_string(c.m));
    Owned s(c.m);
    double gaptol = 0, rho = 0;
    int reuse = 0;
    ASSERT_EQ(ZOLTGetGapTolerance(s.zolt, &gaptol), 0);
    ASSERT_EQ(ZOLTGetPotentialParameter(s.zolt, &rho), 0);
    ASSERT_EQ(ZOLTGetReuseMatrix(s.zolt, &reuse), 0);
    EXPECT_EQ(gaptol, c.gaptol);
    EXPECT_EQ(rho, c.rho);
    EXPECT_EQ(reuse, c.reuse);
  }
}

TEST(SolverDefaults, EveryOtherSetting) {
  Owned s(4);
  ZOLT z = s.zolt;
  // The start values differ from the expected ones, so a getter that writes nothing is noticed.
  // The same holds for v below: no two neighbouring expected values are equal, so a stale v fails
  // the next comparison although most return codes are not checked.
  int its = 0, reason = -1, soltype = -1, m = 0;
  double v = 0, lo = 0, hi = 0;
  EXPECT_EQ(ZOLTGetMaxIts(z, &its), 0);
  EXPECT_EQ(its, 500);
  ZOLTGetPTolerance(z, &v);
  EXPECT_EQ(v, 1e-4);
  ZOLTGetRTolerance(z, &v);
  EXPECT_EQ(v, 1e-6);
  ZOLTGetPNormTolerance(z, &v);
  EXPECT_EQ(v, 1e30);
  ZOLTGetDualBound(z, &v);
  EXPECT_EQ(v, 1e20);
  ZOLTGetStepTolerance(z, &v);
  EXPECT_EQ(v, 0.05);
  ZOLTGetMaxTrustRadius(z, &v);
  EXPECT_EQ(v, 1e10);
  ZOLTGetPenaltyParameter(z, &v);
  EXPECT_EQ(v, 1e8);
  ZOLTGetBarrierParameter(z, &v);
  EXPECT_EQ(v, -1.0);
  ZOLTGetScale(z, &v);
  EXPECT_EQ(v, 1.0);
  ZOLTGetR(z, &v);
  EXPECT_EQ(v, -1.0);  // negative: the solver chooses r
  ZOLTGetYBounds(z, &lo, &hi);
  EXPECT_EQ(lo, -1e7);
  EXPECT_EQ(hi, 1e7);
  ZOLTGetPPObjective(z, &v);
  EXPECT_EQ(v, 0.0);  // no C yet
  ZOLTGetPObjective(z, &v);
  EXPECT_EQ(v, 1e10);
  ZOLTGetDualityGap(z, &v);
  // The sum 1.1e10 is exactly representable in a double, so equality is a fair test here.
  EXPECT_EQ(v, 1e10 + 1e9);
  ZOLTStopReason(z, &reason);
  EXPECT_EQ(reason, 0);
  ZOLTGetSolutionType(z, &soltype);
  EXPECT_EQ(soltype, 0);
  ZOLTGetNumberOfVariables(z, &m);
  EXPECT_EQ(m, 4);
  double pstep = 0, dstep = -1;
  ZOLTGetStepLengths(z, &pstep, &dstep);
  EXPECT_EQ(pstep, 1.0);
  EXPECT_EQ(dstep, 0.0);
  EXPECT_EQ(z->solvemode, 2);
  EXPECT_EQ(z->maxschurshift, 1e-11);
  EXPECT_EQ(z->fixedrho, 0);
  EXPECT_EQ(z->usepenalty, 0);
  // Creation itself registers one monitor, the convergence test, with the solver's own conv as its
  // context. Tests that count monitors have to allow for it.
  EXPECT_EQ(z->nmonitors, 1);
  EXPECT_EQ(z->monitors[0].context, (void *)&z->conv);
  for (int i = 0; i < ZOLT_MAX_XMAKERS; i++) {
    EXPECT_EQ(z->xmaker[i].mu, 1e200);
    EXPECT_EQ(z->xmaker[i].pstep, 0.0);
  }
}

TEST(SolverLifecycle, DestroyRightAfterCreate) {
  long live0 = ZOLTHostLiveBlocks();
  ZOLT z = nullptr;
  ASSERT_EQ(ZOLTCreate(7, &z), 0);
  // Shows that the counter does see the solver's blocks; without this, the equality after the
  // destroy would hold even if nothing were counted.
  EXPECT_GT(ZOLTHostLiveBlocks(), live0);
  EXPECT_EQ(ZOLTDestroy(z), 0);
  EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
}

TEST(SolverLifecycle, BadArgumentsToCreate) {
  // A non-null junk value, so that the null check at the end proves that the refused creation
  // cleared the handle.
  ZOLT z = reinterpret_cast<ZOLT>(0x1);
  CaptureStdout();
  EXPECT_EQ(ZOLTCreate(-1, &z), 1);
  // The largest int: the solver's vectors hold m + 2 elements, a length that would overflow for
  // this m.
  EXPECT_EQ(ZOLTCreate(2147483647, &z), 1);
  EXPECT_EQ(ZOLTCreate(3, nullptr), 1);
  GetCapturedStdout();
  EXPECT_EQ(z, nullptr);
}

TEST(SolverLifecycle, SetUpWithOnlyTheBuiltInCones) {
  Owned s(3);
  ZOLT z = s.zolt;
  ASSERT_EQ(ZOLTSetUp(z), 0);
  EXPECT_EQ(z->setupcalled, 1);
  double np = 0;
  ASSERT_EQ(ZOLTGetDimension(z, &np), 0);
  EXPECT_EQ(np, 6.0);  // 2 m bounds; the penalty cone is inactive until r is set
  EXPECT_EQ(z->np, 6.0);
  EXPECT_EQ(z->pinfeas, 1.0);  // bnorm + 1
  EXPECT_EQ(z->axresidual, 1.0);
  // For m = 3 the vectors have m + 2 = 5 elements: element 0 carries minus the objective scale, 1
  // to m the variables, and m + 1 minus r.
  for (ZOLTVec v : {z->rhs1, z->rhs2, z->rhs, z->vrow, z->dy1, z->dy2, z->dy, z->y0, z->rhstemp,
                    z->xmaker[3].y, z->xmaker[3].dy})
    EXPECT_EQ(v.dim, 5);
  EXPECT_GT(z->solveevent, 0);
}

TEST(SolverLifecycle, SetUpClampsTheStartingPointIntoTheBounds) {
  Owned s(3);
  ZOLT z = s.zolt;
  ASSERT_EQ(ZOLTSetYBounds(z, -1.0, 2.0), 0);
  ASSERT_EQ(ZOLTSetY0(z, 1, 5.0), 0);
  ASSERT_EQ(ZOLTSetY0(z, 2, -3.0), 0);
  ASSERT_EQ(ZOLTSetY0(z, 3, 0.5), 0);
  ASSERT_EQ(ZOLTSetUp(z), 0);
  // With bounds -1 and 2, the start 5 is cut to 2, -3 is raised to -1 and 0.5 stays. Element 0 is
  // no variable and is not clamped: it is -1 because the scale is 1.
  EXPECT_EQ(z->y.val[1], 2.0);
  EXPECT_EQ(z->y.val[2], -1.0);
  EXPECT_EQ(z->y.val[3], 0.5);
  EXPECT_EQ(z->y.val[0], -1.0);
}

TEST(SolverLifecycle, SolveBeforeSetUpIsRefused) {
  Owned s(2);
  CaptureStdout();
  EXPECT_EQ(ZOLTSolve(s.zolt), 1);
  GetCapturedStdout();
}

// A second set-up, after a solve, is refused by name and leaves the first
// one intact: the next solve converges and its result is certified.  (It
// set the cones up again and failed in the Schur matrix's set-up with
// "Operation not defined"; X could not be computed after it.)
TEST(SolverLifecycle, SetUpTwiceIsRefused) {
  Owned s(2);
  // The block is psd when 1 - y1 >= y2^2, so at best the objective is 1 - y2^2 + y2, largest at y2
  // = 0.5 with y1 = 0.75 and value 1.25.
  ZOLT z = s.zolt;
  // maximise y1 + y2 subject to [1 - y1, -y2; -y2, 1] psd: y = (0.75, 0.5).
  static const double c_block[3] = {1, 0, 1}, one[1] = {1};
  // Positions in the packed triangle of an order 2 block, which stores (1,1), (2,1), (2,2): index
  // 0 puts y1 on the first diagonal entry and index 1 puts y2 off the diagonal. C = {1, 0, 1} is
  // the identity in the same layout.
  static const int a1_index[1] = {0}, a2_index[1] = {1};
  double X[3];
  SDPCone sdp = nullptr;
  ASSERT_EQ(ZOLTSetDualObjective(z, 1, 1.0), 0);
  ASSERT_EQ(ZOLTSetDualObjective(z, 2, 1.0), 0);
  ASSERT_EQ(ZOLTCreateSDPCone(z, 1, &sdp), 0);
  ASSERT_EQ(SDPConeSetBlockSize(sdp, 0, 2), 0);
  ASSERT_EQ(SDPConeUsePackedFormat(sdp, 0), 0);
  // Packed storage of order 2 needs 2 * 3 / 2 = 3 entries, which is the length given for X.
  ASSERT_EQ(SDPConeSetXArray(sdp, 0, 2, X, 3), 0);
  ASSERT_EQ(SDPConeSetADenseVecMat(sdp, 0, 0, 2, 1.0, const_cast<double *>(c_block), 3), 0);
  ASSERT_EQ(SDPConeSetASparseVecMat(sdp, 0, 1, 2, 1.0, 0, a1_index, one, 1), 0);
  ASSERT_EQ(SDPConeSetASparseVecMat(sdp, 0, 2, 2, 1.0, 0, a2_index, one, 1), 0);
  ASSERT_EQ(ZOLTSetUp(z), 0);
  ASSERT_EQ(ZOLTSolve(z), 0);
  CaptureStdout();
  EXPECT_EQ(ZOLTSetUp(z), 1);
  EXPECT_NE(GetCapturedStdout().find("ZOLTSetUp has already been called"), std::string::npos);
  ASSERT_EQ(ZOLTSolve(z), 0);
  int reason = 0;
  ASSERT_EQ(ZOLTStopReason(z, &reason), 0);
  EXPECT_EQ(reason, ZOLT_CONVERGED);
  // X has to be computed before the outcome is read, since the certificate rests on measures that
  // use X.
  EXPECT_EQ(ZOLTComputeX(z), 0);
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  ASSERT_EQ(ZOLTGetOutcome(z, &outcome), 0);
  EXPECT_EQ(outcome, ZOLT_OUTCOME_OPTIMAL);
}

// Allocation k of creation fails, for every k: creation returns 1 with its
// trace and destroying what was made releases every block.
TEST(SolverLifecycle, AllocationFailureAtEveryStepOfCreate) {
  long live0 = ZOLTHostLiveBlocks();
  long count0 = ZOLTHostAllocationCount();
  ZOLT z = nullptr;
  // A run without failures counts the allocations of creation, which gives the range of k for the
  // loop.
  ASSERT_EQ(ZOLTCreate(5, &z), 0);
  long allocations = ZOLTHostAllocationCount() - count0;
  ASSERT_EQ(ZOLTDestroy(z), 0);
  // Guards against an empty or nearly empty loop, which would pass without testing anything.
  ASSERT_GT(allocations, 3);
  for (long k = 1; k <= allocations; k++) {
    SCOPED_TRACE("failing allocation " + std::to_string(k));
    z = nullptr;
    // Arms a failure of the k-th allocation from here on, so nothing else that allocates from the
    // host may come between this and ZOLTCreate. The call with 0 below disarms it before the
    // clean-up.
    ZOLTHostFailAllocation(k);
    CaptureStdout();
    int rc = ZOLTCreate(5, &z);
    std::string out = GetCapturedStdout();
    ZOLTHostFailAllocation(0);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("ZOLT Error in function: ZOLTCreate , line "), std::string::npos) << out;
    // When the very first allocation fails there is no object to hand back. For a later k the
    // handle may refer to a partly built solver, which the caller still has to destroy.
    if (k == 1) EXPECT_EQ(z, nullptr);
    if (z) EXPECT_EQ(ZOLTDestroy(z), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
  }
}

TEST(SolverLifecycle, AllocationFailureAtEveryStepOfSetUp) {
  // The dual objective bound is run as a second variant because set-up then has one more cone to
  // prepare, with its own failure paths.
  for (bool bound : {false, true}) {
    SCOPED_TRACE(bound ? "with the dual objective bound" : "built-in cones only");
    long live0 = ZOLTHostLiveBlocks();
    // Builds the same solver for the counting run and for each failing run, so that the k-th
    // allocation means the same step in both. An ASSERT in here leaves only the lambda, not the
    // test.
    auto make = [&](ZOLT *z) {
      ASSERT_EQ(ZOLTCreate(4, z), 0);
      ASSERT_EQ(ZOLTSetDualObjective(*z, 2, 1.0), 0);
      if (bound) ASSERT_EQ(ZOLTSetDualLowerBound(*z, -10.0), 0);
    };
    ZOLT z = nullptr;
    make(&z);
    long count0 = ZOLTHostAllocationCount();
    ASSERT_EQ(ZOLTSetUp(z), 0);
    long allocations = ZOLTHostAllocationCount() - count0;
    ASSERT_EQ(ZOLTDestroy(z), 0);
    ASSERT_GT(allocations, 10);
    long failures = 0;
    for (long k = 1; k <= allocations; k++) {
      SCOPED_TRACE("failing allocation " + std::to_string(k));
      // The solver is made before the failure is armed, so k counts allocations of the set-up
      // alone.
      make(&z);
      ZOLTHostFailAllocation(k);
      CaptureStdout();
      int rc = ZOLTSetUp(z);
      std::string out = GetCapturedStdout();
      ZOLTHostFailAllocation(0);
      // The storage choice may recover from a failed form by taking another.
      EXPECT_TRUE(rc == 0 || rc == 1) << rc;
      if (rc) {
        failures++;
        // The trace has to start in some inner function and end in ZOLTSetUp, which shows that the
        // error was passed up through the callers.
        ExpectInOrder(out, {"ZOLT Error in function: ", "ZOLT Error in function: ZOLTSetUp , line "});
      }
      // Destroy must succeed and free everything whether the set-up failed midway or recovered.
      EXPECT_EQ(ZOLTDestroy(z), 0);
      EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
    }
    // Bounds how often recovery may hide a failure: if errors were swallowed in general, the loop
    // above would still pass with rc = 0.
    EXPECT_GT(failures, allocations / 2);
  }
}

TEST(SolverScaling, ChoiceFromTheDataNorms) {
  struct Case {
    double anorm, bnorm, cnorm, scale;
  };
  // The scale is anorm / (bnorm * cnorm), held between 1e-6 and 1. So 10 / (1 * 100) = 0.1 and 3 /
  // (2 * 6) = 0.25, while 1e-9 is raised to 1e-6 and 5 / 1 is cut to 1. A zero bnorm drops out, as
  // in 0.5 / 2 = 0.25, and a zero cnorm gives 1.
  const Case cases[] = {
      {10, 1, 100, 0.1},     {1e-9, 1, 1, 1e-6}, {10, 1, 0, 1.0}, {1e-9, 5, 0, 1.0},
      {0.5, 0, 2, 0.25},     {5, 0, 1, 1.0},     {3, 2, 6, 0.25},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.anorm) + " " + std::to_string(c.bnorm) + " " +
                 std::to_string(c.cnorm));
    Owned s(2);
    // The norms are written straight into the solver, so the choice of scale is tested apart from
    // the code that computes norms from data.
    s.zolt->anorm = c.anorm;
    s.zolt->bnorm = c.bnorm;
    s.zolt->cnorm = c.cnorm;
    ASSERT_EQ(ZOLTScaleData(s.zolt), 0);
    double scale = 0;
    ASSERT_EQ(ZOLTGetScale(s.zolt, &scale), 0);
    EXPECT_DOUBLE_EQ(scale, c.scale);
    EXPECT_DOUBLE_EQ(s.zolt->y.val[0], -c.scale);
  }
}

TEST(SolverScaling, ValuesSetBeforeScalingKeepTheirMeaning) {
  Owned s(3);
  ZOLT z = s.zolt;
  ASSERT_EQ(ZOLTSetBarrierParameter(z, 2.0), 0);
  ASSERT_EQ(ZOLTSetY0(z, 2, 4.0), 0);
  ASSERT_EQ(ZOLTSetZBar(z, 30.0), 0);
  ASSERT_EQ(ZOLTSetR0(z, 0.5), 0);
  // Changing the scale must multiply what is already stored by new / old, here 0.1: mu becomes
  // 0.2, y2 0.4 and the upper bound 30 becomes 3. The getters divide by the scale, so callers
  // still read 2 and 0.5.
  ASSERT_EQ(ZOLTSetScale(z, 0.1), 0);
  double mu = 0, r = 0, scale = 0;
  ZOLTGetBarrierParameter(z, &mu);
  ZOLTGetR(z, &r);
  ZOLTGetScale(z, &scale);
  EXPECT_DOUBLE_EQ(mu, 2.0);
  EXPECT_DOUBLE_EQ(r, 0.5);
  EXPECT_DOUBLE_EQ(scale, 0.1);
  EXPECT_DOUBLE_EQ(z->y.val[0], -0.1);
  EXPECT_DOUBLE_EQ(z->y.val[2], 0.4);
  EXPECT_DOUBLE_EQ(z->mu, 0.2);
  EXPECT_DOUBLE_EQ(z->ppobj, 3.0);
  double y[3] = {0, 0, 0};
  ASSERT_EQ(ZOLTGetY(z, y, 3), 0);  // before set-up: the current point
  // The caller's array starts at 0, so y[1] is variable 2, which is y.val[2] inside the solver.
  EXPECT_DOUBLE_EQ(y[1], 4.0);

  // Setters after scaling convert too; negative and zero scales.
  ASSERT_EQ(ZOLTSetPenaltyParameter(z, -5.0), 0);
  double p = 0;
  ZOLTGetPenaltyParameter(z, &p);
  EXPECT_DOUBLE_EQ(p, 0.5);  // |s p| in scaled units
  // The sign of a scale is dropped, so -0.5 acts as 0.5, and 0 below stands for 1. The stored mu
  // goes from 0.2 to 1 to 2 on the way, and the caller's value of 2 has to survive both changes.
  ASSERT_EQ(ZOLTSetScale(z, -0.5), 0);
  ZOLTGetScale(z, &scale);
  EXPECT_DOUBLE_EQ(scale, 0.5);
  ASSERT_EQ(ZOLTSetScale(z, 0.0), 0);
  ZOLTGetScale(z, &scale);
  EXPECT_DOUBLE_EQ(scale, 1.0);
  ZOLTGetBarrierParameter(z, &mu);
  EXPECT_DOUBLE_EQ(mu, 2.0);
  CaptureStdout();
  // Non-finite scales are refused before anything is converted; one that got through would spoil
  // every stored value that is multiplied by it.
  EXPECT_EQ(ZOLTSetScale(z, NAN), 1);
  EXPECT_EQ(ZOLTSetScale(z, INFINITY), 1);
  GetCapturedStdout();
  ZOLTGetScale(z, &scale);
  EXPECT_DOUBLE_EQ(scale, 1.0);
}

TEST(SolverScaling, SetUpScalesByTheObjectiveNorms) {
  // b = (3, 4): bnorm 5; no cone data: anorm = cnorm = 0, so the scale stays 1.
  Owned s(2);
  ASSERT_EQ(ZOLTSetDualObjective(s.zolt, 1, 3.0), 0);
  ASSERT_EQ(ZOLTSetDualObjective(s.zolt, 2, 4.0), 0);
  ASSERT_EQ(ZOLTSetUp(s.zolt), 0);
  double norms[3], scale = 0;
  ASSERT_EQ(ZOLTGetDataNorms(s.zolt, norms), 0);
  EXPECT_EQ(norms[0], 0.0);
  EXPECT_EQ(norms[1], 0.0);
  // The norm of b comes last in the array: sqrt(9 + 16) = 5. The initial pinfeas below is this
  // norm plus 1.
  EXPECT_DOUBLE_EQ(norms[2], 5.0);
  EXPECT_DOUBLE_EQ(s.zolt->pinfeas, 6.0);
  ZOLTGetScale(s.zolt, &scale);
  EXPECT_EQ(scale, 1.0);
}

TEST(SolverSetters, RangeChecksAndTheirLogLines) {
  Owned s(3);
  ZOLT z = s.zolt;
  // Out-of-range values are not errors: each setter returns 0, logs the value it was given and
  // keeps the old setting. The log therefore shows -5 iterations while the getter below still
  // answers 500.
  std::string out = Logged(2, [&] {
    EXPECT_EQ(ZOLTSetMaxIts(z, -5), 0);
    EXPECT_EQ(ZOLTSetPotentialParameter(z, 1.0), 0);
    EXPECT_EQ(ZOLTSetMaxTrustRadius(z, -1.0), 0);
    EXPECT_EQ(ZOLTSetPTolerance(z, 0.0), 0);
    EXPECT_EQ(ZOLTSetRTolerance(z, -2.0), 0);
  });
  EXPECT_NE(out.find("[0][ 2] ZOLT: Set Maximum Iterates:   -5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Set Potential Parameter 1.0000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Set Maximum Trust Radius: -1.0000e+00\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Set P Infeasibility Tolerance: 0.0000e+00\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Set D Infeasibility Tolerance: -2.0000e+00\n"), std::string::npos) << out;
  int its = 0;
  double v = 0;
  ZOLTGetMaxIts(z, &its);
  EXPECT_EQ(its, 500);
  ZOLTGetPotentialParameter(z, &v);
  EXPECT_EQ(v, 5.0);
  ZOLTGetMaxTrustRadius(z, &v);
  EXPECT_EQ(v, 1e10);
  ZOLTGetPTolerance(z, &v);
  EXPECT_EQ(v, 1e-4);
  ZOLTGetRTolerance(z, &v);
  EXPECT_EQ(v, 1e-6);

  // Nothing is printed at print level 0.
  EXPECT_EQ(Logged(0, [&] { ZOLTSetMaxIts(z, 20); }), "");
  ZOLTGetMaxIts(z, &its);
  EXPECT_EQ(its, 20);
}

TEST(SolverSetters, VariableIndicesAreChecked) {
  Owned s(3);
  ZOLT z = s.zolt;
  // Variables are numbered from 1. Elements 0 and m + 1 = 4 exist in the vectors but hold the
  // scale and r, so an unchecked index would overwrite these rather than fall outside the memory.
  for (int i : {0, 4, -1}) {
    CaptureStdout();
    EXPECT_EQ(ZOLTSetDualObjective(z, i, 1.0), 1);
    EXPECT_EQ(ZOLTSetY0(z, i, 1.0), 1);
    std::string out = GetCapturedStdout();
    ExpectInOrder(out, {"ZOLTSetDualObjective(): Line ",
                        "Invalid variable number: Is 1 <= " + std::to_string(i) + " <= 3?\n",
                        "ZOLTSetY0(): Line ",
                        "Invalid variable number: Is 1<= " + std::to_string(i) + " <= 3\n"});
  }
  ASSERT_EQ(ZOLTSetDualObjective(z, 3, 7.0), 0);
  double bb[3] = {-1, -1, -1};
  // A wrong length is refused before copying; the -1 entries show that nothing was written.
  EXPECT_EQ(ZOLTCopyB(z, bb, 4), 1);
  EXPECT_EQ(bb[0], -1.0);
  ASSERT_EQ(ZOLTCopyB(z, bb, 3), 0);
  EXPECT_EQ(bb[2], 7.0);
  EXPECT_EQ(bb[0], 0.0);

  double y[4] = {9, 9, 9, 9};
  EXPECT_EQ(ZOLTGetY(z, y, 2), 1);  // n must be m or m + 1
  // The array has only 4 elements, so this call relies on the length being refused before any
  // element is written.
  EXPECT_EQ(ZOLTGetY(z, y, 5), 1);
  EXPECT_EQ(y[0], 9.0);
  ASSERT_EQ(ZOLTGetY(z, y, 4), 0);
  EXPECT_EQ(y[3], 1.0);  // element m + 1 is -r, and r = -1 (unset)
}

TEST(SolverSetters, PenaltyModesAndObjectiveGetters) {
  Owned s(2);
  ZOLT z = s.zolt;
  for (int k : {3, -2, 0}) {
    ASSERT_EQ(ZOLTUsePenalty(z, k), 0);
    // Only the sign of the argument counts: 3 gives mode 1, -2 gives mode 2 and 0 gives mode 0.
    EXPECT_EQ(z->usepenalty, k > 0 ? 1 : (k < 0 ? 2 : 0));
  }
  ASSERT_EQ(ZOLTUseDynamicRho(z, 0), 0);
  // The stored flag is the inverse of the argument: switching dynamic rho off fixes rho.
  EXPECT_EQ(z->fixedrho, 1);
  ASSERT_EQ(ZOLTUseDynamicRho(z, 5), 0);
  EXPECT_EQ(z->fixedrho, 0);

  // Objective getters divide by the scale and keep their sign, also with C = 0
  // (a point of an unbounded problem has a positive objective).
  z->y.val[0] = -0.5;
  z->ppobj = 3.0;
  z->dobj = 2.0;
  z->ddobj = -4.0;
  z->pobj = 1.0;
  double v = 0;
  ZOLTGetPPObjective(z, &v);
  // Set-up has not run and cnorm is 0, and then this getter reports 0 whatever ppobj holds. Once
  // cnorm is set to 1 below it gives 3 / 0.5 = 6, while the other getters answer as before.
  EXPECT_EQ(v, 0.0);
  ZOLTGetDObjective(z, &v);
  EXPECT_EQ(v, 4.0);
  ZOLTGetDDObjective(z, &v);
  EXPECT_EQ(v, -8.0);
  ZOLTGetPObjective(z, &v);
  EXPECT_EQ(v, 2.0);
  z->cnorm = 1.0;
  ZOLTGetPPObjective(z, &v);
  EXPECT_EQ(v, 6.0);
  ZOLTGetDObjective(z, &v);
  EXPECT_EQ(v, 4.0);
  ZOLTGetDDObjective(z, &v);
  EXPECT_EQ(v, -8.0);

  // Largest |y_i| in caller units; elements 0 and m + 1 are left out.
  z->y.val[1] = 1.0;
  z->y.val[2] = -3.0;
  z->y.val[3] = 100.0;
  ZOLTGetYMaxNorm(z, &v);
  // The larger of 1 / 0.5 and 3 / 0.5. Had element m + 1 been counted, the result would be 200.
  EXPECT_EQ(v, 6.0);
  ZOLTGetMaxYElement(z, &v);
  EXPECT_EQ(v, 6.0);
  // Asking for the norm must leave the scale and r elements as they were, since later conversions
  // read them.
  EXPECT_EQ(z->y.val[0], -0.5);
  EXPECT_EQ(z->y.val[3], 100.0);

  // r from element m + 1; a stored negative zero reads as 0.
  z->y.val[3] = -0.0;
  ZOLTGetR(z, &v);
  EXPECT_EQ(v, 0.0);
  // Zero and negative zero compare equal, so only the sign bit can show that the negation of the
  // stored element was cleaned up.
  EXPECT_FALSE(std::signbit(v));
}

TEST(SolverSetters, ConvergenceFlagAndObjectiveConstant) {
  Owned s(2);
  std::string out = Logged(2, [&] {
    EXPECT_EQ(ZOLTSetConvergenceFlag(s.zolt, ZOLT_INFEASIBLE_START), 0);
    EXPECT_EQ(ZOLTAddObjectiveConstant(s.zolt, 2.5), 0);
  });
  EXPECT_NE(out.find("Initial Point Infeasible, Check variable bounds? \n"), std::string::npos);
  EXPECT_NE(out.find("Add Objective Constant: 2.5000e+00\n"), std::string::npos);
  int reason = 0;
  ZOLTStopReason(s.zolt, &reason);
  EXPECT_EQ(reason, -6);
  // Element 0 of b holds the objective constant with its sign reversed, matching element 0 of y,
  // which is minus the scale: their product is 2.5 again.
  EXPECT_EQ(s.zolt->b.val[0], -2.5);
}

int monitor_calls[8];
// The context points to the monitor's number, which selects its counter and must stay below the 8
// slots. Number 3 returns 9, a code that the test can recognise when it comes back.
int CountingMonitor(ZOLT, void *ctx) {
  int k = *static_cast<int *>(ctx);
  monitor_calls[k]++;
  return k == 3 ? 9 : 0;
}

TEST(SolverMonitors, AtMostFiveAndTheFirstFailureStopsTheRound) {
  Owned s(2);
  ZOLT z = s.zolt;
  static int ids[6] = {0, 1, 2, 3, 4, 5};
  // Drops the convergence monitor registered by creation, so that all five places are free for the
  // test.
  z->nmonitors = 0;
  // The sixth registration also returns 0 and is silently left out; only the count and the
  // untouched counter reveal it.
  for (int i = 0; i < 6; i++) EXPECT_EQ(ZOLTSetMonitor(z, CountingMonitor, &ids[i]), 0);
  EXPECT_EQ(z->nmonitors, 5);
  for (int &c : monitor_calls) c = 0;
  CaptureStdout();
  // The code of the failing monitor has to come back unchanged, not as a general 1.
  EXPECT_EQ(ZOLTCallMonitors(z, z->monitors, z->nmonitors), 9);
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("ZOLT Error in function: ZOLTCallMonitors , line "), std::string::npos);
  EXPECT_EQ(monitor_calls[0], 1);
  EXPECT_EQ(monitor_calls[3], 1);
  EXPECT_EQ(monitor_calls[4], 0);  // after the failing one
  EXPECT_EQ(monitor_calls[5], 0);  // never registered

  ZOLTConvergenceMonitor *conv = nullptr;
  ASSERT_EQ(ZOLTGetConvergenceMonitor(z, &conv), 0);
  EXPECT_EQ(conv, &z->conv);
  ASSERT_EQ(ZOLTSetDefaultMonitors(z), 0);
  // The defaults replace the five monitors above; if they were added, the count would not fall
  // back to 1.
  EXPECT_EQ(z->nmonitors, 1);
}

std::vector<int> destroy_order;
// Records the number its context points to, so the order of the calls can be compared after the
// solver is gone.
int RecordDestroy(void *ctx) {
  destroy_order.push_back(*static_cast<int *>(ctx));
  return 0;
}

TEST(SolverLifecycle, DestroyRoutinesRunFirstInOrderAtMostTen) {
  static int ids[11];
  destroy_order.clear();
  // The solver is held directly, not through Owned, because the recorded order has to be checked
  // after the destroy and within the test.
  ZOLT z = nullptr;
  long live0 = ZOLTHostLiveBlocks();
  ASSERT_EQ(ZOLTCreate(2, &z), 0);
  for (int i = 0; i < 10; i++) {
    ids[i] = i;
    ASSERT_EQ(ZOLTSetDestroyRoutine(z, RecordDestroy, &ids[i]), 0);
  }
  CaptureStdout();
  // Unlike a surplus monitor, a surplus destroy routine is an error. Its number 10 must also be
  // missing from the order recorded below.
  EXPECT_EQ(ZOLTSetDestroyRoutine(z, RecordDestroy, &ids[10]), 1);
  EXPECT_EQ(GetCapturedStdout(), "TOO MANY Destroy routines\n");
  ASSERT_EQ(ZOLTDestroy(z), 0);
  EXPECT_EQ(destroy_order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
}

TEST(SolverLifecycle, InvalidHandlesGetCode101) {
  // A zeroed object that ZOLTCreate never made: the pointer is not null, so it can be refused only
  // by looking at the object's contents.
  struct ZOLT_C stale = {};
  double v = 0;
  int k = 0;
  double arr[3];
  for (ZOLT bad : {(ZOLT) nullptr, &stale}) {
    CaptureStdout();
    // The other arguments are usable where they are pointers to results, so code 101 comes from
    // the handle check and not from some other refusal.
    EXPECT_EQ(ZOLTSetUp(bad), 101);
    EXPECT_EQ(ZOLTSolve(bad), 101);
    EXPECT_EQ(ZOLTDestroy(bad), 101);
    EXPECT_EQ(ZOLTSetMaxIts(bad, 3), 101);
    EXPECT_EQ(ZOLTGetMaxIts(bad, &k), 101);
    EXPECT_EQ(ZOLTSetScale(bad, 2.0), 101);
    EXPECT_EQ(ZOLTGetR(bad, &v), 101);
    EXPECT_EQ(ZOLTGetY(bad, arr, 2), 101);
    EXPECT_EQ(ZOLTGetDataNorms(bad, arr), 101);
    EXPECT_EQ(ZOLTSetYBounds(bad, -1, 1), 101);
    EXPECT_EQ(ZOLTSetDualLowerBound(bad, 0.0), 101);
    EXPECT_EQ(ZOLTSetMonitor(bad, CountingMonitor, nullptr), 101);
    EXPECT_EQ(ZOLTSetConvergenceFlag(bad, 1), 101);
    std::string out = GetCapturedStdout();
    ExpectInOrder(out, {"[0] ZOLT: ZOLTSetUp(): Line ", " in file zoltsetup.cpp ",
                        "ZOLTERROR: Invalid ZOLT object\n", "ZOLTSolve(): Line ",
                        "ZOLTERROR: Invalid ZOLT object\n", "ZOLTDestroy(): Line "});
  }
}

// A whole solve whose data make the objective scale differ from 1: the
// results read back in caller units are the known optimum.
//   maximise 2 y1 + y2  s.t.  y1 <= 1, y2 <= 2, y1 + y2 <= 2.5
// has the unique solution y = (1, 1.5), value 3.5, and the primal solution
// x = (1, 0, 1) of  min x1 + 2 x2 + 2.5 x3  s.t.  x1 + x3 = 2, x2 + x3 = 1.
TEST(SolverSolve, ResultsInCallerUnitsAtTheKnownOptimum) {
  long live0 = ZOLTHostLiveBlocks();
  {
    ZOLT z = nullptr;
    ASSERT_EQ(ZOLTCreate(2, &z), 0);
    ASSERT_EQ(ZOLTSetDualObjective(z, 1, 2.0), 0);
    ASSERT_EQ(ZOLTSetDualObjective(z, 2, 1.0), 0);
    LPCone lp = nullptr;
    // Column-wise storage: column 0 holds y1's coefficients in rows 0 and 2, column 1 holds y2's
    // in rows 1 and 2, and the last column, entries 4 to 6, holds the right-hand sides 1, 2 and
    // 2.5.
    const int colstart[] = {0, 2, 4, 7}, rows[] = {0, 2, 1, 2, 0, 1, 2};
    const double values[] = {1, 1, 1, 1, 1.0, 2.0, 2.5};
    double x[3] = {0, 0, 0};
    ASSERT_EQ(ZOLTCreateLPCone(z, &lp), 0);
    ASSERT_EQ(LPConeSetData2(lp, 3, colstart, rows, values), 0);
    ASSERT_EQ(LPConeSetXArray(lp, x, 3), 0);
    ASSERT_EQ(ZOLTSetUp(z), 0);
    double scale = 0;
    ASSERT_EQ(ZOLTGetScale(z, &scale), 0);
    // anorm = 2, bnorm = sqrt(5), cnorm = sqrt(11.25).
    EXPECT_NEAR(scale, 2.0 / std::sqrt(5.0) / std::sqrt(11.25), 1e-12);

    ASSERT_EQ(ZOLTSolve(z), 0);
    int reason = 0, soltype = -1;
    ZOLTStopReason(z, &reason);
    ZOLTGetSolutionType(z, &soltype);
    EXPECT_EQ(reason, ZOLT_CONVERGED);
    EXPECT_EQ(soltype, ZOLT_PDUNKNOWN);  // not certified before X is computed
    double ddobj = 0, ppobj = 0, y[2] = {0, 0};
    ZOLTGetDDObjective(z, &ddobj);
    ZOLTGetPPObjective(z, &ppobj);
    EXPECT_NEAR(ddobj, 3.5, 1e-5);
    EXPECT_NEAR(ppobj, 3.5, 1e-5);
    ASSERT_EQ(ZOLTGetY(z, y, 2), 0);
    EXPECT_NEAR(y[0], 1.0, 1e-4);
    EXPECT_NEAR(y[1], 1.5, 1e-4);

    // Fills the array given to LPConeSetXArray and updates the primal objective, so it has to run
    // after the solve and before x, pobj, the outcome and the error measures are read.
    ASSERT_EQ(ZOLTComputeX(z), 0);
    double pobj = 0;
    ZOLTGetPObjective(z, &pobj);
    // C . X = 1 * 1 + 2 * 0 + 2.5 * 1 = 3.5, the same value as b'y = 2 * 1 + 1 * 1.5.
    EXPECT_NEAR(pobj, 3.5, 1e-4);
    EXPECT_NEAR(x[0], 1.0, 1e-4);
    EXPECT_NEAR(x[1], 0.0, 1e-4);
    EXPECT_NEAR(x[2], 1.0, 1e-4);
    // The measures recomputed from the data certify the optimum; the objectives
    // they are based on are the known ones (C . X = b'y = 3.5).
    ZOLTGetSolutionType(z, &soltype);
    EXPECT_EQ(soltype, ZOLT_PDFEASIBLE);
    ZOLTOutcome outcome;
    ASSERT_EQ(ZOLTGetOutcome(z, &outcome), 0);
    EXPECT_EQ(outcome, ZOLT_OUTCOME_OPTIMAL);
    double err[6];
    ASSERT_EQ(ZOLTComputeDimacsErrors(z, err), 0);
    for (int k = 0; k < 6; k++) EXPECT_LT(std::fabs(err[k]), 1e-6) << k;

    // A second solve starts from the current point and stops at once or soon.
    ASSERT_EQ(ZOLTSolve(z), 0);
    ZOLTGetDDObjective(z, &ddobj);
    EXPECT_NEAR(ddobj, 3.5, 1e-5);
    ASSERT_EQ(ZOLTDestroy(z), 0);
  }
  EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
}

}  // namespace
