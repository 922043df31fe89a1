// Dense vectors, result codes, the error reporters, the levelled log, the
// event table and the host allocator's test hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdpconevec.h"
#include "sdpvec.h"
#include "zolt_solver.h"
#include "zolterror.h"
#include "zolthost.h"

namespace {

// Owns a ZOLTVec filled from x; get returns a copy of the current values.
struct Vec {
  ZOLTVec v{0, nullptr};
  explicit Vec(std::vector<double> x) {
    EXPECT_EQ(ZOLTVecCreateSeq((int)x.size(), &v), 0);
    for (size_t i = 0; i < x.size(); i++) v.val[i] = x[i];
  }
  ~Vec() { ZOLTVecDestroy(&v); }
  std::vector<double> get() const { return std::vector<double>(v.val, v.val + v.dim); }
};

// ZOLT_ERROR both prints the message and returns the code, which is why no return follows.
// failing_caller passes it through ZOLT_CHECK, which adds a trace line and returns the same 1.
int failing_leaf() { ZOLT_ERROR(1, "bad thing %d\n", 7); }
int failing_caller() {
  ZOLT_CHECK(failing_leaf());
  return 0;
}

TEST(DenseVector, Reductions) {
  Vec a({-3.0, 2.0});
  double r;
  EXPECT_EQ(ZOLTVecNormInfinity(a.v, &r), 0);
  EXPECT_EQ(r, 3.0);
  EXPECT_EQ(ZOLTVecSum(a.v, &r), 0);
  EXPECT_EQ(r, -1.0);
  EXPECT_EQ(ZOLTVecNorm1(a.v, &r), 0);
  EXPECT_EQ(r, 5.0);
  EXPECT_EQ(ZOLTVecNorm2(a.v, &r), 0);
  EXPECT_NEAR(r, std::sqrt(13.0), 1e-15);
  EXPECT_EQ(ZOLTVecNorm2Squared(a.v, &r), 0);
  EXPECT_NEAR(r, 13.0, 1e-14);
  Vec b({1.0, 4.0});
  EXPECT_EQ(ZOLTVecDot(a.v, b.v, &r), 0);
  EXPECT_EQ(r, 5.0);
}

TEST(DenseVector, EmptyVectorIsHarmless) {
  ZOLTVec e;
  ASSERT_EQ(ZOLTVecCreateSeq(0, &e), 0);
  EXPECT_EQ(e.dim, 0);
  EXPECT_EQ(e.val, nullptr);
  // r starts nonzero so that the 0 must actually be written.
  double r = 5.0;
  EXPECT_EQ(ZOLTVecNorm2(e, &r), 0);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(ZOLTVecSum(e, &r), 0);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(ZOLTVecAXPY(2.0, e, e), 0);
  EXPECT_EQ(ZOLTVecScale(2.0, e), 0);
  EXPECT_EQ(ZOLTVecDestroy(&e), 0);
  // Destroying twice must be harmless, so the first call has to leave e in a state the second
  // accepts.
  EXPECT_EQ(ZOLTVecDestroy(&e), 0);
}

TEST(DenseVector, ElementwiseAndAliasing) {
  Vec x({1.0, 2.0, 3.0}), y({4.0, 5.0, 6.0});
  // In place, 2*1 - 4 = -2, 2*2 - 5 = -1 and 2*3 - 6 = 0. The new x then feeds the next call,
  // where y becomes -2 + 2, -1 + 2.5 and 0 + 3.
  ASSERT_EQ(ZOLTVecWAXPBY(x.v, 2.0, x.v, -1.0, y.v), 0);  // w aliases x
  EXPECT_EQ(x.get(), (std::vector<double>{-2.0, -1.0, 0.0}));
  ASSERT_EQ(ZOLTVecAYPX(0.5, x.v, y.v), 0);  // y := x + 0.5 y
  EXPECT_EQ(y.get(), (std::vector<double>{0.0, 1.5, 3.0}));
  Vec lo({1.0, 5.0, 3.0}), hi({2.0, 4.0, 3.0}), z({0, 0, 0});
  ASSERT_EQ(ZOLTVecPointwiseMin(lo.v, hi.v, z.v), 0);
  EXPECT_EQ(z.get(), (std::vector<double>{1.0, 4.0, 3.0}));
  ASSERT_EQ(ZOLTVecPointwiseMax(lo.v, hi.v, z.v), 0);
  EXPECT_EQ(z.get(), (std::vector<double>{2.0, 5.0, 3.0}));
  ASSERT_EQ(ZOLTVecPointwiseDivide(lo.v, hi.v, z.v), 0);
  EXPECT_EQ(z.get(), (std::vector<double>{0.5, 1.25, 1.0}));
}

TEST(DenseVector, AxpyWithZeroAlphaIgnoresNaN) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  Vec x({nan, 1.0}), y({3.0, 4.0});
  // 0 * NaN is NaN, so a zero factor has to skip the arithmetic instead of adding 0 * x.
  ASSERT_EQ(ZOLTVecAXPY(0.0, x.v, y.v), 0);
  EXPECT_EQ(y.get(), (std::vector<double>{3.0, 4.0}));
}

TEST(DenseVector, ErrorCodes) {
  Vec a({1, 2, 3}), b({9, 9, 9, 9});
  EXPECT_EQ(ZOLTVecCopy(a.v, b.v), 1);
  EXPECT_EQ(b.get(), (std::vector<double>{9, 9, 9, 9}));
  // The length agrees with a, so the missing array is the only reason for code 2; the copy above
  // fails with 1 on differing lengths.
  ZOLTVec noarray{3, nullptr};
  EXPECT_EQ(ZOLTVecCopy(a.v, noarray), 2);
  Vec zero({0.0, 0.0});
  EXPECT_EQ(ZOLTVecNormalize(zero.v), 1);
  double nan = std::numeric_limits<double>::quiet_NaN(), r;
  Vec bad({1.0, nan});
  EXPECT_EQ(ZOLTVecNorm2(bad.v, &r), 1);
  Vec d({5.0, 6.0});
  ZOLTVec dup;
  // A duplicate takes the length and not the values: it is expected to be zero, not {5, 6}.
  ASSERT_EQ(ZOLTVecDuplicate(d.v, &dup), 0);
  EXPECT_EQ(dup.dim, 2);
  EXPECT_EQ(dup.val[0], 0.0);
  EXPECT_EQ(dup.val[1], 0.0);
  ZOLTVecDestroy(&dup);
}

TEST(ErrorReporting, TraceChainText) {
  testing::internal::CaptureStdout();
  int info = failing_caller();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(info, 1);
  // The line numbers are left out of the match, so moving code is harmless, but renaming the two
  // failing functions or this source file breaks the test.
  EXPECT_NE(out.find("[0] ZOLT: failing_leaf(): Line "), std::string::npos) << out;
  EXPECT_NE(out.find(" in file test_foundation.cpp bad thing 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZOLT Error in function: failing_caller , line "), std::string::npos) << out;
  EXPECT_NE(out.find(" of file test_foundation.cpp \n"), std::string::npos) << out;

  /* A silenced thread reports nothing, nor logs; the code is the same. */
  int saved = ZOLTGetLogLevel();
  ZOLTSetLogLevel(2, nullptr);
  // The call returns the previous setting, 0 here and 1 when it is undone. Log level 2 is set so
  // that silence, not the level, is what hides the ZOLTLog line.
  EXPECT_EQ(ZOLTSetThreadSilent(1), 0);
  testing::internal::CaptureStdout();
  info = failing_caller();
  ZOLTLog(2, "hidden\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(info, 1);
  EXPECT_EQ(ZOLTSetThreadSilent(0), 1);
  testing::internal::CaptureStdout();
  failing_caller();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ZOLT Error in function: failing_caller"), std::string::npos);
  ZOLTSetLogLevel(saved, nullptr);
}

TEST(Logging, LevelsAndPrefix) {
  int saved = ZOLTGetLogLevel();
  ZOLTSetLogLevel(0, nullptr);
  testing::internal::CaptureStdout();
  ZOLTLog(2, "hidden %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ZOLTSetLogLevel(2, nullptr);
  testing::internal::CaptureStdout();
  ZOLTLog(2, "shown %d\n", 3);
  // A message is printed when its level does not exceed the set one, so 2 passes and 3 is dropped.
  ZOLTLog(3, "too fine\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[0][ 2] ZOLT: shown 3\n");
  ZOLTSetLogLevel(saved, nullptr);
}

TEST(Events, TableSummaryAndOverflow) {
  ZOLTEventLog log;
  ZOLTEventLogInit(&log);
  int used = -1, unused = -1;
  ZOLTEventRegister(&log, "Busy Event", &used);
  ZOLTEventRegister(&log, "Idle Event", &unused);
  EXPECT_EQ(ZOLTEventBegin(&log, 0), 0);  // id 0 is ignored
  EXPECT_EQ(ZOLTEventEnd(&log, 0), 0);
  EXPECT_EQ(ZOLTEventBegin(nullptr, used), 0);  // so is a missing table
  testing::internal::CaptureStdout();
  ZOLTEventBegin(&log, used);
  // A second begin without an end draws a warning, but it still counts, so the summary shows 2
  // calls.
  ZOLTEventBegin(&log, used);
  std::string warn = testing::internal::GetCapturedStdout();
  EXPECT_NE(warn.find("Timing error: id: "), std::string::npos);
  // volatile keeps the compiler from removing the loop, so the event has measurable time to
  // report.
  volatile double s = 0;
  for (int i = 0; i < 3000000; i++) s += std::sqrt((double)i);
  ZOLTEventEnd(&log, used);
  testing::internal::CaptureStdout();
  ZOLTEventLogSummary(&log);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("PERFORMANCE SUMMARY"), std::string::npos);
  EXPECT_NE(out.find("Busy Event"), std::string::npos) << out;
  EXPECT_EQ(out.find("Idle Event"), std::string::npos) << out;
  EXPECT_NE(out.find("          2   "), std::string::npos) << out;  // two calls

  ZOLTEventLogInit(&log);
  int id = 0, first_overflow = 0;
  // Registrations beyond the table share its last slot: the 30th and 31st both get id 29.
  for (int k = 1; k <= 31; k++) {
    ZOLTEventRegister(&log, k == 29 ? "Last Slot" : "Other", &id);
    if (k == 30) first_overflow = id;
  }
  EXPECT_EQ(first_overflow, 29);
  EXPECT_EQ(id, 29);
  int none = -1;
  // Without a table the id becomes 0, which begin and end ignore, so callers can go on using it.
  ZOLTEventRegister(nullptr, "Nowhere", &none);
  EXPECT_EQ(none, 0);
}

TEST(Events, TimingOffRecordsNothingUntilOnAgain) {
  ZOLTEventLog log;
  ZOLTEventLogInit(&log);
  int id = 0;
  ZOLTEventRegister(&log, "Event", &id);
  ZOLTEventLogSetTiming(&log, 0);
  ZOLTEventBegin(&log, id);
  ZOLTEventEnd(&log, id);
  // A nonzero start marks an open begin. Had the begin alone been recorded while timing was off,
  // the next one would warn; after a completed pair start is 0 again.
  EXPECT_EQ(log.entry[id].calls, 0);
  EXPECT_EQ(log.entry[id].start, 0.0);
  ZOLTEventLogSetTiming(&log, 1);
  testing::internal::CaptureStdout();
  ZOLTEventBegin(&log, id);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no begin was left open";
  ZOLTEventEnd(&log, id);
  EXPECT_EQ(log.entry[id].calls, 1);
  EXPECT_EQ(log.entry[id].start, 0.0);
}

TEST(HostAllocator, ZeroCountAndInjectedFailure) {
  long live = ZOLTHostLiveBlocks();
  EXPECT_EQ(ZOLTAllocate(0, sizeof(double)), nullptr);
  // The hook fires once, on the second allocation from here; the third succeeds without disarming.
  ZOLTHostFailAllocation(2);
  void *p1 = ZOLTAllocate(4, sizeof(double));
  void *p2 = ZOLTAllocate(4, sizeof(double));
  void *p3 = ZOLTAllocate(4, sizeof(double));
  EXPECT_NE(p1, nullptr);
  EXPECT_EQ(p2, nullptr);
  EXPECT_NE(p3, nullptr);
  EXPECT_EQ(((double *)p1)[3], 0.0);  // zero-filled
  ZOLTHostFree(p1);
  ZOLTHostFree(p3);
  EXPECT_EQ(ZOLTHostLiveBlocks(), live);

  ZOLTVec v;
  ZOLTHostFailAllocation(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ZOLTVecCreateSeq(5, &v), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ZOLT Error in function: ZOLTVecCreateSeq"), std::string::npos);
  // A failed creation keeps the length but leaves a null array, the state that vector operations
  // report with code 2. Destroy still accepts it.
  EXPECT_EQ(v.dim, 5);
  EXPECT_EQ(v.val, nullptr);
  EXPECT_EQ(ZOLTVecDestroy(&v), 0);
}

}  // namespace

/* Every result code the engine returns has its own line; anything else is unknown. */
TEST(ResultCodes, EveryCodeHasItsMessage) {
  // The two tables run in parallel and fix the numeric values, so renumbering a constant fails
  // here. The loop bound of 10 must follow their length.
  const int codes[] = {ZOLT_OK, ZOLT_ERR_FAILED, ZOLT_ERR_NO_ARRAY, ZOLT_ERR_DIMENSION, ZOLT_ERR_FORMAT,
                       ZOLT_ERR_SIZE_SET, ZOLT_ERR_ARGUMENT, ZOLT_ERR_INCONSISTENT, ZOLT_ERR_EMPTY_SLOT,
                       ZOLT_ERR_INVALID_OBJECT};
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 101};
  std::set<std::string> seen;
  for (int k = 0; k < 10; k++) {
    EXPECT_EQ(codes[k], values[k]);
    std::string text = ZOLTResultMessage(codes[k]);
    EXPECT_NE(text, "unknown result code") << codes[k];
    // insert reports false in second for a text already seen, so two codes sharing a message are
    // caught.
    EXPECT_TRUE(seen.insert(text).second) << "repeated: " << text;
  }
  // The probes are the gaps 7 and 9 and the neighbours of the valid ranges.
  for (int other : {-1, 7, 9, 11, 100, 102}) EXPECT_STREQ(ZOLTResultMessage(other), "unknown result code") << other;
  ZOLT zolt = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ZOLTSolve(zolt), ZOLT_ERR_INVALID_OBJECT);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Invalid ZOLT object"), std::string::npos) << out;
}

/* One vector with one rule: a vector of positive length without its array
 * is reported (2) by every operation, the block vectors' names included,
 * and never read or written. */
TEST(DenseVector, MissingArrayIsReportedEverywhere) {
  static_assert(std::is_same<SDPConeVec, ZOLTVec>::value, "a block vector is a ZOLTVec");
  // none has the length of a, so a length mismatch cannot be the reason for a failure.
  ZOLTVec none{3, nullptr};
  Vec a({1, 2, 3}), two({1, 2});
  double r = 7.0;
  // The zero-factor cases matter because a shortcut for 0 could return before looking at the
  // array. The lambdas capture by reference and run only in the loop below.
  const std::vector<std::pair<const char *, std::function<int()>>> ops = {
      {"Zero", [&] { return ZOLTVecZero(none); }},
      {"Set", [&] { return ZOLTVecSet(2.0, none); }},
      {"Set 0", [&] { return ZOLTVecSet(0.0, none); }},
      {"SetBasis", [&] { return ZOLTVecSetBasis(none, 1); }},
      {"Scale", [&] { return ZOLTVecScale(2.0, none); }},
      {"Shift", [&] { return ZOLTVecShift(2.0, none); }},
      {"Sum", [&] { return ZOLTVecSum(none, &r); }},
      {"Norm1", [&] { return ZOLTVecNorm1(none, &r); }},
      {"Norm2", [&] { return ZOLTVecNorm2(none, &r); }},
      {"NormInfinity", [&] { return ZOLTVecNormInfinity(none, &r); }},
      {"Normalize", [&] { return ZOLTVecNormalize(none); }},
      {"Dot", [&] { return ZOLTVecDot(a.v, none, &r); }},
      {"AXPY", [&] { return ZOLTVecAXPY(1.0, a.v, none); }},
      {"AXPY 0", [&] { return ZOLTVecAXPY(0.0, none, a.v); }},
      {"SDPConeVecZero", [&] { return SDPConeVecZero(none); }},
      {"SDPConeVecNorm2", [&] { return SDPConeVecNorm2(none, &r); }},
      {"SDPConeVecAXPY", [&] { return SDPConeVecAXPY(1.0, none, a.v); }},
  };
  for (const auto &op : ops) EXPECT_EQ(op.second(), 2) << op.first;
  EXPECT_EQ(ZOLTVecAXPY(1.0, a.v, two.v), 1);  // lengths differ
  EXPECT_EQ(ZOLTVecDot(a.v, two.v, &r), 1);
  // a was the target of two of the calls that failed and must be unchanged.
  EXPECT_EQ(a.get(), (std::vector<double>{1, 2, 3}));
  double inf = std::numeric_limits<double>::infinity();
  Vec big({inf, 1.0});
  // Dividing by an infinite norm would turn the entries into NaN and 0, so the vector is refused.
  EXPECT_EQ(ZOLTVecNormalize(big.v), 1);  // left as it was
  EXPECT_EQ(big.get(), (std::vector<double>{inf, 1.0}));
}
