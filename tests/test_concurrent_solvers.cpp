/* Solvers on several threads at once share nothing: four threads each solve
 * several SDPLIB problems and an LP through the public C API, every solver
 * alive until all are done, and every one of them gives bit for bit the
 * iterates, y and objective of the same problem solved alone; each solver's
 * timing summary counts its own events only, as the solver alone does. */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "iteration_record.h"
#include "sdpareader.h"
#include "zolt.h"

namespace {

const char *const kProblems[] = {"theta1", "control1", "truss1", "qap5", "arch0", "hinf1"};
constexpr int kLP = -1; /* the problem index of the LP below */

struct SolveRun {
  int problem = 0;
  int code = 0; /* first failing call's code */
  std::string failed;
  zolt_test::IterationRows rows;
  std::vector<double> y;
  double dobj = 0.0, pobj = 0.0;
  int reason = 0;
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  /* The solver stays alive until its timing summary has been read. */
  ZOLT zolt = nullptr;
  SDPASolverData data;
};

/* max y1 + y2 s.t. y1 + 2 y2 <= 4, 3 y1 + y2 <= 6, y >= 0 (optimum 2.8). */
const int kLPColstart[] = {0, 3, 6, 8};
const int kLPRows[] = {0, 1, 2, 0, 1, 3, 0, 1};
const double kLPValues[] = {1, 3, -1, 2, 1, -1, 4, 6};

#define RUN_CHECK(run, call)          \
  do {                                \
    int info_ = (call);               \
    if (info_) {                      \
      (run)->code = info_;            \
      (run)->failed = #call;          \
      return;                         \
    }                                 \
  } while (0)

/* Builds, sets up, solves and reads one problem; prints nothing. */
void solve(const std::vector<SDPAProblem> &problems, int index, SolveRun *run) {
  run->problem = index;
  int m = 2;
  if (index == kLP) {
    LPCone lp = nullptr;
    RUN_CHECK(run, ZOLTCreate(2, &run->zolt));
    RUN_CHECK(run, ZOLTCreateLPCone(run->zolt, &lp));
    RUN_CHECK(run, LPConeSetData2(lp, 4, kLPColstart, kLPRows, kLPValues));
    RUN_CHECK(run, ZOLTSetDualObjective(run->zolt, 1, 1.0));
    RUN_CHECK(run, ZOLTSetDualObjective(run->zolt, 2, 1.0));
  } else {
    std::string error;
    RUN_CHECK(run, SDPABuildSolver(problems[index], &run->data, &error));
    run->zolt = run->data.zolt;
    m = problems[index].m;
  }
  ZOLT zolt = run->zolt;
  RUN_CHECK(run, ZOLTSetNumThreads(zolt, 1));
  RUN_CHECK(run, ZOLTSetMonitor(zolt, zolt_test::record_iteration, &run->rows));
  RUN_CHECK(run, ZOLTSetUp(zolt));
  RUN_CHECK(run, ZOLTSolve(zolt));
  RUN_CHECK(run, ZOLTComputeX(zolt));
  run->y.assign((size_t)m, 0.0);
  RUN_CHECK(run, ZOLTGetY(zolt, run->y.data(), m));
  RUN_CHECK(run, ZOLTGetDObjective(zolt, &run->dobj));
  RUN_CHECK(run, ZOLTGetPObjective(zolt, &run->pobj));
  RUN_CHECK(run, ZOLTStopReason(zolt, &run->reason));
  RUN_CHECK(run, ZOLTGetOutcome(zolt, &run->outcome));
}

/* The summary's events and their call counts (the times vary from run to run). */
std::map<std::string, long> summary_calls(ZOLT zolt) {
  std::string out = zolt_test::Capture([&] { EXPECT_EQ(ZOLTEventSummary(zolt), 0); });
  EXPECT_NE(out.find("PERFORMANCE SUMMARY"), std::string::npos) << out;
  std::map<std::string, long> calls;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    /* " %40s   %9d   %4.4e  %5.2f": the name right-aligned in 40 columns. */
    if (line.size() < 55 || line[0] != ' ' || line.find("Event") != std::string::npos) continue;
    std::string name = line.substr(1, 40);
    name.erase(0, name.find_first_not_of(' '));
    calls[name] = std::stol(line.substr(41, 12));
  }
  return calls;
}

std::string problem_name(int index) { return index == kLP ? std::string("lp") : kProblems[index]; }

}  // namespace

TEST(ConcurrentSolvers, FourThreadsGiveTheSequentialAnswersAndTheirOwnTimings) {
  std::vector<SDPAProblem> problems;
  for (const char *name : kProblems) {
    std::string error;
    problems.emplace_back();
    const std::string path = std::string(ZOLT_SDPLIB_DIR) + "/" + name + ".dat-s";
    ASSERT_EQ(SDPAReadFile(path.c_str(), &problems.back(), &error), 0) << name << ": " << error;
  }
  const int nproblems = (int)problems.size();
  std::vector<int> order;
  for (int i = 0; i < nproblems; i++) order.push_back(i);
  order.push_back(kLP);

  /* Alone, one after another: the reference. */
  std::map<int, SolveRun> alone;
  std::map<int, std::map<std::string, long>> alone_calls;
  for (int index : order) {
    SolveRun &run = alone[index];
    solve(problems, index, &run);
    ASSERT_EQ(run.code, 0) << problem_name(index) << ": " << run.failed;
    ASSERT_GT(run.rows.size(), 3u) << problem_name(index);
    EXPECT_EQ(run.reason, ZOLT_CONVERGED) << problem_name(index);
    alone_calls[index] = summary_calls(run.zolt);
    EXPECT_EQ(alone_calls[index]["ZOLT Solve"], 1) << problem_name(index);
    ZOLTDestroy(run.zolt);
    run.zolt = nullptr;
  }

  /* Four threads, each through every problem twice in its own order, all
   * solvers alive until the end. */
  constexpr int kThreads = 4, kRounds = 2;
  std::vector<std::vector<SolveRun>> runs(kThreads);
  for (auto &r : runs) r = std::vector<SolveRun>(order.size() * kRounds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < runs[t].size(); k++) {
        int index = order[(k + (size_t)t * 3) % order.size()];
        solve(problems, index, &runs[t][k]);
      }
    });
  }
  for (auto &th : threads) th.join();

  for (int t = 0; t < kThreads; t++) {
    for (SolveRun &run : runs[t]) {
      const SolveRun &ref = alone[run.problem];
      SCOPED_TRACE("thread " + std::to_string(t) + ", " + problem_name(run.problem));
      EXPECT_EQ(run.code, 0) << run.failed;
      EXPECT_EQ(run.rows, ref.rows);
      EXPECT_EQ(run.y, ref.y);
      EXPECT_EQ(run.dobj, ref.dobj);
      EXPECT_EQ(run.pobj, ref.pobj);
      EXPECT_EQ(run.reason, ref.reason);
      EXPECT_EQ(run.outcome, ref.outcome);
      if (run.zolt) {
        EXPECT_EQ(summary_calls(run.zolt), alone_calls[run.problem]);
        ZOLTDestroy(run.zolt);
        run.zolt = nullptr;
      }
    }
  }
}
