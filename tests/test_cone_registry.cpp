// The cone wrappers and the registry: slot checks and their messages,
// output copying, registry growth (and its failure), the order of the loops
// over all cones and how they combine the answers.
#include <gtest/gtest.h>

#include "capture.h"

#include <cmath>
#include <string>
#include <vector>

#include "sdpvec.h"
#include "zoltcone.h"
#include "zoltimpl.h"
#include "zoltsolver.h"

namespace {

using zolt_test::ExpectInOrder;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A configurable cone: records which cone ran which operation, and answers
// with the values a test puts into it.
struct ProbeCone {
  // Tests set this to the cone's index in the registry. The two built-in cones hold 0 and 1, so
  // probes count from 2 and the order in the log can be compared with cone numbers.
  int tag = 0;
  // Shared by all probes of a fixture, so calls to different cones land in one sequence; null for
  // the probes that stand alone, which then record nothing.
  std::vector<int> *log = nullptr;
  int failcode = 0;    // returned by every slot when non-zero
  int psd = 1;         // answer of conecomputes
  double size = 0.0;
  double step = -1.0;  // < 0: leave the output alone
  double logdet = 0.0;
  // Kept apart from logdet so that a test can tell which of the two outputs a loop adds up.
  double first = 0.0;
  double tracexs = 0.0;
  std::vector<double> ax;  // added into AX by conecomputex
  // Added into the vector by coneanorm2: entry 0 is the squared norm of C, entries 1 ... m those
  // of the A_i.
  std::vector<double> anorm2;
  // Counts successful destructions; a destroy call that answers with failcode does not raise it.
  int destroyed = 0;
};

ProbeCone *P(void *d) { return static_cast<ProbeCone *>(d); }
// Logs before it answers, so a cone that fails still shows up in the log. Each slot calls it once;
// a second call would record the operation twice, which is why the slots read failcode again
// through P.
int Note(void *d) {
  ProbeCone *p = P(d);
  if (p->log) p->log->push_back(p->tag);
  return p->failcode;
}

int ProbeSize(void *d, double *n) {
  *n = 99.0;  // written even on failure: the wrapper must not pass it on
  if (Note(d)) return P(d)->failcode;
  *n = P(d)->size;
  return 0;
}
int ProbeComputeS(void *d, ZOLTVec, int, int *psd) {
  if (Note(d)) return P(d)->failcode;
  *psd = P(d)->psd;
  return 0;
}
// Both outputs get the marker 7.0 before the failure check, so a wrapper that handed its caller's
// pointers straight to the slot would be caught by the test.
int ProbeLogDet(void *d, double *first, double *logdet) {
  *first = 7.0;
  *logdet = 7.0;
  if (Note(d)) return P(d)->failcode;
  *first = P(d)->first;
  *logdet = P(d)->logdet;
  return 0;
}
int ProbeMaxStep(void *d, ZOLTVec, int, double *step) {
  if (Note(d)) return P(d)->failcode;
  // With a negative step the output is not touched, which lets a test see the default that the
  // wrapper put there.
  if (P(d)->step >= 0.0) *step = P(d)->step;
  return 0;
}
int ProbeComputeX(void *d, double, ZOLTVec, ZOLTVec, ZOLTVec AX, double *tracexs) {
  if (Note(d)) return P(d)->failcode;
  // Adds rather than assigns, since all cones share one AX. The dim check allows ax to be shorter
  // or longer than the vector. The trace, by contrast, is assigned here and accumulated by the
  // wrapper.
  for (size_t i = 0; i < P(d)->ax.size() && (int)i < AX.dim; i++) AX.val[i] += P(d)->ax[i];
  *tracexs = P(d)->tracexs;
  return 0;
}
int ProbeANorm2(void *d, ZOLTVec v) {
  if (Note(d)) return P(d)->failcode;
  for (size_t i = 0; i < P(d)->anorm2.size() && (int)i < v.dim; i++) v.val[i] += P(d)->anorm2[i];
  return 0;
}
// Does not free the probe: the fixture, or the test's stack frame, owns it, so the counters can
// still be read after the cone has left the registry.
int ProbeDestroy(void *d) {
  if (Note(d)) return P(d)->failcode;
  P(d)->destroyed++;
  return 0;
}

// Fills in the slots the tests exercise; the others keep what ZOLTConeOpsInitialize gave them. The
// table stores the name pointer itself, so the name has to outlive the table, as the string
// literals passed here do.
ZOLTConeOps MakeProbeOps(const char *name) {
  ZOLTConeOps ops;
  ZOLTConeOpsInitialize(&ops);
  ops.coneid = 77;
  ops.conesize = ProbeSize;
  ops.conecomputes = ProbeComputeS;
  ops.conelogdet = ProbeLogDet;
  ops.conemaxstep = ProbeMaxStep;
  ops.conecomputex = ProbeComputeX;
  ops.coneanorm2 = ProbeANorm2;
  ops.conedestroy = ProbeDestroy;
  ops.conename = name;
  return ops;
}

// Tables must outlive the solvers that hold them.
ZOLTConeOps probe_ops = MakeProbeOps("Probe Cone");
// Same table with one slot emptied, to get an undefined operation from a cone that is otherwise
// complete.
ZOLTConeOps probe_ops_no_x = [] {
  ZOLTConeOps ops = MakeProbeOps("Probe Without X");
  ops.conecomputex = nullptr;
  return ops;
}();

// A solver with m variables whose built-in bound cone is switched off, so
// the loops can run before set-up; destroyed with a leak check.
class Solver : public testing::Test {
 protected:
  // Vectors handed to the loops have kM + 2 entries: 0 for the objective, 1 ... kM for the
  // variables and kM + 1 for the penalty term.
  static constexpr int kM = 3;
  void SetUp() override {
    // Taken before the solver exists, so that the comparison in TearDown covers everything from
    // creation to destruction.
    live0_ = ZOLTHostLiveBlocks();
    ASSERT_EQ(ZOLTCreate(kM, &zolt_), 0);
    ASSERT_EQ(ZOLTSetYBounds(zolt_, 0.0, 0.0), 0);
  }
  // Destruction runs every probe's destroy slot and has to return 0, so a test that sets a
  // failcode on a registered probe must clear it before it ends.
  void TearDown() override {
    if (zolt_) EXPECT_EQ(ZOLTDestroy(zolt_), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0_);
  }
  // The fixture keeps ownership of the probe and the solver only borrows it. Position in probes_
  // is the cone number less 2: probes_[1] is cone 3.
  ProbeCone *Add(ZOLTConeOps *ops, int tag) {
    probes_.push_back(new ProbeCone);
    ProbeCone *p = probes_.back();
    p->tag = tag;
    p->log = &log_;
    EXPECT_EQ(ZOLTAddCone(zolt_, ops, p), 0);
    return p;
  }
  // The probes go here and not in TearDown's place: gtest destroys the fixture after TearDown, and
  // ZOLTDestroy still calls into them.
  ~Solver() override {
    for (ProbeCone *p : probes_) delete p;
  }
  ZOLT zolt_ = nullptr;
  long live0_ = 0;
  std::vector<int> log_;
  std::vector<ProbeCone *> probes_;
};

TEST(ConeWrappers, EmptyTableReportsEveryOperationAsUndefined) {
  ZOLTCone cone;
  ZOLTConeInitialize(&cone);
  double n = 5.0;
  CaptureStdout();
  EXPECT_EQ(ZOLTConeGetDimension(cone, &n), 10);
  std::string out = GetCapturedStdout();
  // The caller's value survives an operation that is not defined.
  EXPECT_DOUBLE_EQ(n, 5.0);
  ExpectInOrder(out, {"[0] ZOLT: ZOLTConeGetDimension(): Line ", " in file zoltcone.cpp ",
                      "Cone type: NOT NAMED YET, Operation not defined\n"});

  // A vector of dimension 0 without storage is enough, as no slot exists that could read it.
  ZOLTVec v = {0, nullptr};
  int psd = 0;
  double a = 0, b = 0;
  CaptureStdout();
  EXPECT_EQ(ZOLTConeSetUp(cone, v), 10);
  EXPECT_EQ(ZOLTConeComputeS(cone, v, ZOLT_DUAL, &psd), 10);
  EXPECT_EQ(ZOLTConeInvertS(cone), 10);
  EXPECT_EQ(ZOLTConeComputeLogSDeterminant(cone, &a, &b), 10);
  EXPECT_EQ(ZOLTConeMonitor(cone, 0), 10);
  EXPECT_EQ(ZOLTConeView(cone), 10);
  EXPECT_EQ(ZOLTConeDestroy(&cone), 10);
  GetCapturedStdout();
}

TEST(ConeWrappers, OutputsAreCopiedOnlyOnSuccess) {
  ProbeCone probe;
  ZOLTCone cone = {&probe_ops, &probe};
  probe.size = 4.0;
  probe.logdet = 2.5;
  probe.first = 1.0;
  double n = -1.0, first = -1.0, logdet = -1.0;
  ASSERT_EQ(ZOLTConeGetDimension(cone, &n), 0);
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(cone, &first, &logdet), 0);
  EXPECT_EQ(n, 4.0);
  EXPECT_EQ(first, 1.0);
  EXPECT_EQ(logdet, 2.5);

  // The slots now write 99.0 and 7.0 and then fail. The -1.0 markers must survive, which needs the
  // wrappers to work on locals and copy out after success.
  probe.failcode = 3;
  n = first = logdet = -1.0;
  double step = -1.0;
  CaptureStdout();
  EXPECT_EQ(ZOLTConeGetDimension(cone, &n), 3);
  EXPECT_EQ(ZOLTConeComputeLogSDeterminant(cone, &first, &logdet), 3);
  EXPECT_EQ(ZOLTConeComputeMaxStepLength(cone, ZOLTVec{0, nullptr}, ZOLT_DUAL, &step), 3);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(n, -1.0);
  EXPECT_EQ(first, -1.0);
  EXPECT_EQ(logdet, -1.0);
  EXPECT_EQ(step, -1.0);
  ExpectInOrder(out, {"ZOLTConeGetDimension(): Line ", "Cone type: Probe Cone,\n",
                      "ZOLTConeComputeLogSDeterminant(): Line ", "Cone type: Probe Cone,\n"});
  // A slot that exists but fails is reported differently from an empty one.
  EXPECT_EQ(out.find("Operation not defined"), std::string::npos);
}

TEST(ConeWrappers, StepDefaultsToNoLimitAndTraceIsAccumulated) {
  ProbeCone probe;
  ZOLTCone cone = {&probe_ops, &probe};
  // Starts at 0 so that the 1e30 below can only have come from the wrapper; the probe's step is
  // negative and it writes nothing.
  double step = 0.0;
  ASSERT_EQ(ZOLTConeComputeMaxStepLength(cone, ZOLTVec{0, nullptr}, ZOLT_DUAL, &step), 0);
  EXPECT_EQ(step, 1.0e30);

  std::vector<double> ax(5, 0.0);
  ZOLTVec AX = {5, ax.data()};
  probe.tracexs = 1.5;
  double tracexs = 2.0;
  // The trace is added to what the caller holds: 2.0 + 1.5 = 3.5. One vector can serve for all
  // three arguments because the probe touches AX alone, and its ax is empty.
  ASSERT_EQ(ZOLTConeComputeX(cone, 1.0, AX, AX, AX, &tracexs), 0);
  EXPECT_DOUBLE_EQ(tracexs, 3.5);
}

TEST(ConeWrappers, DestroyEmptiesTheEntryOnlyOnSuccess) {
  ProbeCone probe;
  ZOLTCone cone = {&probe_ops, &probe};
  probe.failcode = 4;
  CaptureStdout();
  EXPECT_EQ(ZOLTConeDestroy(&cone), 4);
  GetCapturedStdout();
  // After a failure the entry still names its table and data, so the destruction can be tried
  // again.
  EXPECT_EQ(cone.ops, &probe_ops);
  EXPECT_EQ(cone.data, &probe);

  probe.failcode = 0;
  ASSERT_EQ(ZOLTConeDestroy(&cone), 0);
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_EQ(cone.data, nullptr);
  // The emptied entry points to a table without operations, not to null, so later wrapper calls on
  // it can still look up their slot.
  ASSERT_NE(cone.ops, nullptr);
  EXPECT_EQ(cone.ops->coneid, 0);
  EXPECT_EQ(cone.ops->conedestroy, nullptr);
}

TEST_F(Solver, BuiltInConesComeFirstAndRegistryGrows) {
  ASSERT_EQ(zolt_->ncones, 2);
  EXPECT_EQ(zolt_->maxcones, 4);  // the first registration grew 0 -> 4
  EXPECT_STREQ(zolt_->cones[0].cone.ops->conename, "R Cone");
  EXPECT_EQ(zolt_->cones[0].cone.ops->coneid, 19);
  EXPECT_EQ(zolt_->cones[0].cone.data, (void *)zolt_->rcone);
  EXPECT_STREQ(zolt_->cones[1].cone.ops->conename, "Bound Y Cone");
  EXPECT_EQ(zolt_->cones[1].cone.ops->coneid, 12);
  EXPECT_EQ(zolt_->cones[1].cone.data, (void *)zolt_->lubounds);

  Add(&probe_ops, 2);
  Add(&probe_ops, 3);
  EXPECT_EQ(zolt_->maxcones, 4);
  Add(&probe_ops, 4);  // the fifth cone
  EXPECT_EQ(zolt_->ncones, 5);
  EXPECT_EQ(zolt_->maxcones, 12);
  // Growing the array must carry over the entries registered before it.
  for (int i = 2; i < 5; i++) EXPECT_EQ(P(zolt_->cones[i].cone.data)->tag, i);
  // Every cone has its own timing event.
  EXPECT_NE(zolt_->cones[2].coneevent, zolt_->cones[3].coneevent);
}

// Two built-in cones and two probes fill the four places, so the next registration has to
// allocate.
TEST_F(Solver, FailedGrowthLeavesTheRegistryUnchanged) {
  Add(&probe_ops, 2);
  Add(&probe_ops, 3);
  ZOLTRegisteredCone *before = zolt_->cones;
  ProbeCone extra;
  ZOLTHostFailAllocation(1);
  CaptureStdout();
  int rc = ZOLTAddCone(zolt_, &probe_ops, &extra);
  std::string out = GetCapturedStdout();
  // Switched off before anything else runs, so that the teardown is not affected by the injected
  // failure.
  ZOLTHostFailAllocation(0);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(zolt_->ncones, 4);
  EXPECT_EQ(zolt_->maxcones, 4);
  // The same array is still in use: a failed growth neither frees nor replaces it. The probe on
  // the stack was never registered, so it may go out of scope.
  EXPECT_EQ(zolt_->cones, before);
  ExpectInOrder(out, {"ZOLT Error in function: ZOLTSetCone , line ", "of file zoltcops.cpp \n",
                      "ZOLT Error in function: ZOLTAddCone , line "});
}

TEST_F(Solver, InvalidHandleIsRejected) {
  // A zero-filled struct is a handle that is not null but was never set up by ZOLTCreate; it must
  // be refused just as null is.
  struct ZOLT_C stale = {};
  ProbeCone probe;
  ZOLTCone cone = {&probe_ops, &probe};
  double np = 0;
  for (ZOLT bad : {(ZOLT) nullptr, &stale}) {
    CaptureStdout();
    EXPECT_EQ(ZOLTAddCone(bad, &probe_ops, &probe), 101);
    EXPECT_EQ(ZOLTSetCone(bad, cone), 101);
    EXPECT_EQ(ZOLTGetConicDimension(bad, &np), 101);
    EXPECT_EQ(ZOLTDestroyCones(bad), 101);
    std::string out = GetCapturedStdout();
    ExpectInOrder(out, {"[0] ZOLT: ZOLTAddCone(): Line ", "ZOLTERROR: Invalid ZOLT object\n",
                        "ZOLTSetCone(): Line ", "ZOLTERROR: Invalid ZOLT object\n"});
  }
}

TEST_F(Solver, EmptySlotNamesKindAndConeNumberUpTheChain) {
  Add(&probe_ops, 2);
  Add(&probe_ops_no_x, 3);
  std::vector<double> y(kM + 2, 0.0), ax(kM + 2, 0.0);
  ZOLTVec Y = {kM + 2, y.data()}, AX = {kM + 2, ax.data()};
  double tracexs = 0;
  CaptureStdout();
  EXPECT_EQ(ZOLTComputeXVariables(zolt_, 1.0, Y, Y, AX, &tracexs), 10);
  std::string out = GetCapturedStdout();
  // Messages appear from the innermost call outwards: the wrapper knows the kind of cone, the loop
  // above it adds the number.
  ExpectInOrder(out, {"[0] ZOLT: ZOLTConeComputeX(): Line ",
                      "Cone type: Probe Without X, Operation not defined\n",
                      "[0] ZOLT: ZOLTComputeXVariables(): Line ", "in file zoltcops.cpp ",
                      "Cone Number: 3,\n"});
}

TEST_F(Solver, FailingSlotCodeIsPassedUpWithTheConeNumber) {
  Add(&probe_ops, 2);
  ProbeCone *bad = Add(&probe_ops, 3);
  Add(&probe_ops, 4);
  bad->failcode = 6;
  double np = 0;
  CaptureStdout();
  EXPECT_EQ(ZOLTGetDimension(zolt_, &np), 6);
  std::string out = GetCapturedStdout();
  ExpectInOrder(out, {"ZOLTConeGetDimension(): Line ", "Cone type: Probe Cone,\n",
                      "ZOLTGetConicDimension(): Line ", "Cone Number: 3,\n",
                      "ZOLT Error in function: ZOLTGetDimension , line "});
  // The destroy slot answers with failcode too, so TearDown would fail if it stayed at 6.
  bad->failcode = 0;
}

TEST_F(Solver, DimensionIsTheSumOfTheCones) {
  Add(&probe_ops, 2)->size = 3.0;
  Add(&probe_ops, 3)->size = 0.5;
  double np = -1;
  ASSERT_EQ(ZOLTGetDimension(zolt_, &np), 0);
  EXPECT_DOUBLE_EQ(np, 3.5);  // the penalty and the switched-off bound cone add 0
}

TEST_F(Solver, ComputeSSGoesLastToFirstAndStopsAtTheFirstFailure) {
  Add(&probe_ops, 2);
  Add(&probe_ops, 3)->psd = 0;
  Add(&probe_ops, 4);
  std::vector<double> y(kM + 2, 0.0);
  y[0] = -1.0;
  ZOLTVec Y = {kM + 2, y.data()};
  // Neither 0 nor 1, so an output that was never written would show.
  int psd = 7;
  ASSERT_EQ(ZOLTComputeSS(zolt_, Y, ZOLT_DUAL, &psd), 0);
  EXPECT_EQ(psd, 0);
  // Cone 4 is positive definite and the loop goes on; cone 3 is not, and that settles the answer.
  // A negative answer is no error: the call returns 0 and reports it through psd.
  EXPECT_EQ(log_, (std::vector<int>{4, 3}));  // cone 2 and the built-ins never asked

  log_.clear();
  // With cone 3 positive definite as well the loop reaches the end. The built-in cones are asked
  // too but do not write to this log.
  probes_[1]->psd = 1;
  ASSERT_EQ(ZOLTComputeSS(zolt_, Y, ZOLT_PRIMAL, &psd), 0);
  EXPECT_EQ(psd, 1);
  EXPECT_EQ(log_, (std::vector<int>{4, 3, 2}));
}

TEST_F(Solver, MaxStepIsTheSmallestLimitAndNoLimitIs1e30) {
  Add(&probe_ops, 2);
  Add(&probe_ops, 3);
  std::vector<double> dy(kM + 2, 0.0);
  ZOLTVec DY = {kM + 2, dy.data()};
  double step = 0;
  ASSERT_EQ(ZOLTComputeMaxStepLength(zolt_, DY, ZOLT_DUAL, &step), 0);
  EXPECT_EQ(step, 1.0e30);

  probes_[0]->step = 2.0;
  probes_[1]->step = 0.25;
  ASSERT_EQ(ZOLTComputeMaxStepLength(zolt_, DY, ZOLT_PRIMAL, &step), 0);
  // The smallest of 1e30, 2.0 and 0.25; the built-in cones set no limit for a zero direction.
  EXPECT_EQ(step, 0.25);
}

TEST_F(Solver, LogDeterminantSumsTheSecondOutputs) {
  ProbeCone *a = Add(&probe_ops, 2);
  ProbeCone *b = Add(&probe_ops, 3);
  a->logdet = 1.25;
  a->first = 100.0;
  b->logdet = -0.5;
  b->first = 200.0;
  double logdet = 0;
  ASSERT_EQ(ZOLTComputeLogSDeterminant(zolt_, &logdet), 0);
  // 1.25 - 0.5 = 0.75; the first outputs, 100 and 200, must not enter the sum.
  EXPECT_DOUBLE_EQ(logdet, 0.75);
}

TEST_F(Solver, ComputeXVariablesGivesResidualsAndKeepsTheTrace) {
  ProbeCone *a = Add(&probe_ops, 2);
  ProbeCone *b = Add(&probe_ops, 3);
  // AX contributions: (C.X, A_1.X ... A_3.X, trace term).
  a->ax = {1.0, 2.0, 0.0, 1.0, 4.0};
  b->ax = {0.5, 0.0, 3.0, 1.0, 2.0};
  a->tracexs = 0.25;
  b->tracexs = 0.5;
  ASSERT_EQ(ZOLTSetDualObjective(zolt_, 1, 1.0), 0);
  ASSERT_EQ(ZOLTSetDualObjective(zolt_, 2, 5.0), 0);
  ASSERT_EQ(ZOLTAddObjectiveConstant(zolt_, 2.0), 0);  // b[0] = -2
  // The 9.0 in every entry of AX and the -1 in tracexs below have to disappear: the loop clears
  // both before the cones add to them.
  std::vector<double> y(kM + 2, 0.0), ax(kM + 2, 9.0);
  y[0] = -1.0;
  ZOLTVec Y = {kM + 2, y.data()}, AX = {kM + 2, ax.data()};
  double tracexs = -1;
  ASSERT_EQ(ZOLTComputeXVariables(zolt_, 0.1, Y, Y, AX, &tracexs), 0);
  EXPECT_DOUBLE_EQ(ax[0], 1.5 + 2.0);  // C . X - b[0]
  EXPECT_DOUBLE_EQ(ax[1], 2.0 - 1.0);
  EXPECT_DOUBLE_EQ(ax[2], 3.0 - 5.0);
  EXPECT_DOUBLE_EQ(ax[3], 2.0);
  EXPECT_DOUBLE_EQ(ax[4], 6.0);  // the trace term, not reduced by the penalty parameter
  EXPECT_DOUBLE_EQ(tracexs, 0.75);
}

TEST_F(Solver, DestroyConesGoesLastToFirstAndEmptiesTheRegistry) {
  Add(&probe_ops, 2);
  Add(&probe_ops, 3);
  ASSERT_EQ(ZOLTDestroyCones(zolt_), 0);
  // The reverse of the order of registration.
  EXPECT_EQ(log_, (std::vector<int>{3, 2}));
  EXPECT_EQ(zolt_->ncones, 0);
  EXPECT_EQ(zolt_->maxcones, 0);
  EXPECT_EQ(zolt_->cones, nullptr);
  // The solver's own pointers to the two built-in cones would dangle after this, and TearDown
  // still destroys the solver.
  zolt_->rcone = nullptr;  // freed with the registry
  zolt_->lubounds = nullptr;
  double np = -1;
  ASSERT_EQ(ZOLTGetConicDimension(zolt_, &np), 0);
  EXPECT_EQ(np, 0.0);
}

TEST_F(Solver, DestroyConesStopsAtAFailingCone) {
  Add(&probe_ops, 2);
  Add(&probe_ops, 3)->failcode = 5;
  Add(&probe_ops, 4);
  CaptureStdout();
  EXPECT_EQ(ZOLTDestroyCones(zolt_), 5);
  std::string out = GetCapturedStdout();
  ExpectInOrder(out, {"Cone type: Probe Cone,\n", "ZOLTDestroyCones(): Line ", "Cone Number: 3,\n"});
  // The count drops as each cone goes, so a second destruction resumes at cone 3 and does not
  // touch cone 4 again.
  EXPECT_EQ(zolt_->ncones, 4);  // cone 4 went, cone 3 and those before it stay
  EXPECT_EQ(probes_[2]->destroyed, 1);
  probes_[1]->failcode = 0;  // now the solver can be destroyed normally
}

TEST_F(Solver, DataNormsCombineTheConesAndB) {
  // ||C||^2 = 9 + 16, ||A_i||^2 = (1, 4, 4) + (0, 0, 2): anorm = sqrt(11).
  Add(&probe_ops, 2)->anorm2 = {9.0, 1.0, 4.0, 4.0, 50.0};
  // Entry 4, the 50.0 in both probes, belongs to the penalty term and stays out of the sum: 1 + 4
  // + 6 = 11.
  Add(&probe_ops, 3)->anorm2 = {16.0, 0.0, 0.0, 2.0, 50.0};
  ASSERT_EQ(ZOLTSetDualObjective(zolt_, 1, 3.0), 0);
  ASSERT_EQ(ZOLTSetDualObjective(zolt_, 3, -4.0), 0);
  ASSERT_EQ(ZOLTAddObjectiveConstant(zolt_, 100.0), 0);  // excluded from ||b||
  double norms[3] = {0, 0, 0};
  ASSERT_EQ(ZOLTGetDataNorms(zolt_, norms), 0);
  // The square root of 9 + 16.
  EXPECT_DOUBLE_EQ(norms[0], 5.0);
  EXPECT_DOUBLE_EQ(norms[1], std::sqrt(11.0));
  // From b = (3, 0, -4): sqrt(9 + 16) = 5.
  EXPECT_DOUBLE_EQ(norms[2], 5.0);  // the penalty parameter 1e8 is excluded too
}

}  // namespace

namespace {

// The Newton system assembled by all cones of a set-up solver (bounds on y,
// the dual objective bound and the penalty cone), read back through the
// Schur matrix's product and compared with the dense barrier Hessian.
TEST(ConeLoops, HessianAndGradientsOfAllConesAgainstADenseReference) {
  constexpr int m = 3;
  // The point y used below lies strictly between lo and hi and its objective 1.75 is above lower,
  // so all slacks are positive and the barrier is finite.
  const double b[m] = {1.0, -2.0, 0.5}, lower = -10.0, lo = -1.0, hi = 2.0, mu = 0.5;
  // Without r the last row and column drop out of the system; with r = 0.5 they are part of it.
  for (double r : {0.0, 0.5}) {
    SCOPED_TRACE("r = " + std::to_string(r));
    long live0 = ZOLTHostLiveBlocks();
    ZOLT z = nullptr;
    ASSERT_EQ(ZOLTCreate(m, &z), 0);
    for (int i = 0; i < m; i++) ASSERT_EQ(ZOLTSetDualObjective(z, i + 1, b[i]), 0);
    ASSERT_EQ(ZOLTSetDualLowerBound(z, lower), 0);
    ASSERT_EQ(ZOLTSetYBounds(z, lo, hi), 0);
    ASSERT_EQ(ZOLTSetR0(z, r), 0);
    const double y[m] = {0.5, -0.25, 1.5};
    for (int i = 0; i < m; i++) ASSERT_EQ(ZOLTSetY0(z, i + 1, y[i]), 0);
    ASSERT_EQ(ZOLTSetUp(z), 0);
    double scale = 0;
    ASSERT_EQ(ZOLTGetScale(z, &scale), 0);
    ASSERT_EQ(scale, 1.0);  // no C: no scaling

    int psd = 0;
    // The order matters: the slacks are computed at y, then inverted, and the Hessian is built
    // from the inverses with the mu set by hand.
    ASSERT_EQ(ZOLTComputeSS(z, z->y, ZOLT_DUAL, &psd), 0);
    ASSERT_EQ(psd, 1);
    ASSERT_EQ(ZOLTInvertS(z), 0);
    z->mu = mu;
    ASSERT_EQ(ZOLTComputeHessian(z, z->M, z->rhs1, z->rhs2), 0);
    EXPECT_EQ(z->schurmu, mu);

    // Dense reference over indices 1 ... m + 1 (m + 1 is r).
    const int n = m + 2;
    // bb holds the coefficients of the objective bound's slack. Entry 0 is multiplied by -1 and
    // the last variable stands for -r, hence bb[m + 1] = -1.
    std::vector<double> bb(n), H(n * n, 0.0), g(n, 0.0);
    bb[0] = lower;
    for (int i = 0; i < m; i++) bb[i + 1] = b[i];
    bb[m + 1] = -1.0;
    // The slack b'y - lower + r: 1.75 + 10 = 11.75 for r = 0, and 12.25 for r = 0.5.
    double sobj = lower * -1.0 + r;
    for (int i = 0; i < m; i++) sobj += b[i] * y[i];
    for (int i = 1; i <= m + 1; i++) {
      if (i == m + 1 && r == 0.0) continue;  // no r row without r
      for (int j = 1; j <= m + 1; j++) {
        if (j == m + 1 && r == 0.0) continue;
        // Second derivative of -mu log(sobj), a dense rank-one term; the line for g adds the first
        // derivative.
        H[i * n + j] += mu * bb[i] * bb[j] / (sobj * sobj);
      }
      g[i] += -mu * bb[i] / sobj;
    }
    // Bounds on y touch the diagonal alone. For y = 0.5 both slacks are 1.5: H gains 0.5 (1/2.25 +
    // 1/2.25) = 0.444 and the two gradient parts cancel.
    for (int i = 1; i <= m; i++) {
      double sl = y[i - 1] - lo, su = hi - y[i - 1];
      H[i * n + i] += mu * (1 / (sl * sl) + 1 / (su * su));
      g[i] += mu * (1 / su - 1 / sl);
    }
    // The barrier -mu log(r), differentiated by the variable that stands for -r, which makes the
    // gradient positive. For r = 0.5 it adds 2 to the corner of H and 1 to g.
    if (r > 0) {
      H[(m + 1) * n + m + 1] += mu / (r * r);
      g[m + 1] += mu / r;
    }

    std::vector<double> xv(n), outv(n);
    ZOLTVec x = {n, xv.data()}, out = {n, outv.data()};
    for (int j = 1; j <= m + 1; j++) {
      if (j == m + 1 && r == 0.0) continue;
      // A product with the j-th unit vector gives column j, so the test does not depend on how the
      // matrix is stored.
      std::fill(xv.begin(), xv.end(), 0.0);
      xv[j] = 1.0;
      ASSERT_EQ(ZOLTSchurMatMultiply(z->M, x, out), 0);
      for (int i = 1; i <= m + 1; i++)
        EXPECT_NEAR(outv[i], (i == m + 1 && r == 0.0) ? 0.0 : H[i * n + j], 1e-10)
            << "entry " << i << "," << j;
    }
    for (int i = 0; i < n; i++) {
      EXPECT_NEAR(z->rhs2.val[i], g[i], 1e-10) << "rhs2 " << i;
      // The objective part: b on the variables this matrix computes.
      double b1 = (i >= 1 && i <= m) ? b[i - 1] : 0.0;
      // The last entry is compared with the solver's own b, which holds the penalty parameter
      // there.
      if (i == m + 1 && r > 0) b1 = z->b.val[m + 1];
      // Exact comparison: these entries are b itself and not the result of a sum that could round.
      EXPECT_EQ(z->rhs1.val[i], b1) << "rhs1 " << i;
    }

    // The gradient-only loop gives the same right-hand sides.
    std::vector<double> g1(n), g2(n);
    ZOLTVec G1 = {n, g1.data()}, G2 = {n, g2.data()};
    // Run with the same y, mu and inverses as the Hessian above; nothing in between may change
    // them or the two results would no longer be comparable.
    ASSERT_EQ(ZOLTComputeG(z, z->vrow, G1, G2), 0);
    for (int i = 0; i < n; i++) {
      EXPECT_NEAR(g2[i], z->rhs2.val[i], 1e-10) << "G " << i;
      EXPECT_EQ(g1[i], z->rhs1.val[i]) << "G1 " << i;
    }
    // The matrix-free product agrees with the stored matrix.
    std::vector<double> vin = {0.0, 1.0, -2.0, 0.5, r > 0 ? 3.0 : 0.0}, prod(n, 0.0), ref(n, 0.0);
    ZOLTVec VIN = {n, vin.data()}, PROD = {n, prod.data()}, REF = {n, ref.data()};
    // The input's last entry is 3 when r takes part and 0 otherwise, so the vector stays within
    // the active variables in both passes.
    ASSERT_EQ(ZOLTHessianMultiplyAdd(z, VIN, PROD), 0);
    ASSERT_EQ(ZOLTSchurMatMultiply(z->M, VIN, REF), 0);
    for (int i = 1; i <= m + 1; i++) EXPECT_NEAR(prod[i], ref[i], 1e-10) << "product " << i;

    ASSERT_EQ(ZOLTDestroy(z), 0);
    // Checked in each pass, so a leak can be traced to the value of r that caused it.
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0);
  }
}

}  // namespace
