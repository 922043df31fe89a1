/* The number of threads changes no result: SDPLIB problems solved through
 * the public C API at 1, 2 and 4 threads give the same iteration table, bit
 * for bit the same iterates and the same y.  The problems cover a dense Schur
 * matrix with dense S (theta1), the sparse S with its level-3 inverse and a
 * Schur matrix factored by tiles (maxG11), sparse S of several blocks with an
 * LP block (arch0) and a small ill-conditioned one (control1). */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture.h"
#include "iteration_record.h"
#include "sdpa_checks.h"
#include "sdpareader.h"
#include "zolt_solver.h"
#include "zoltmonitor.h"
#include "zoltthreads.h"

extern "C" {
void openblas_set_num_threads(int) __attribute__((weak));
int openblas_get_num_threads(void) __attribute__((weak));
int blas_thread_shutdown_(void) __attribute__((weak));
}

namespace {

int ProcessThreads() {
  int count = -1;
  if (FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (!std::strncmp(line, "Threads:", 8)) count = std::atoi(line + 8);
    std::fclose(f);
  }
  return count;
}

struct Solved {
  std::string table;
  zolt_test::IterationRows trace;
  std::vector<double> y;
  int threads_read = -1;
};

void solve(const std::string &name, int threads, Solved *run) {
  std::string error;
  const std::string path = std::string(ZOLT_SDPLIB_DIR) + "/" + name + ".dat-s";
  SDPAProblem problem;
  ASSERT_EQ(SDPAReadFile(path.c_str(), &problem, &error), 0) << name << ": " << error;
  SDPASolverData data;
  int frequency = 1, info = 0;
  zolt_test::SdpaSolveResult result;
  run->table = zolt_test::Capture([&] {
    info = SDPABuildSolver(problem, &data, &error);
    if (info) return;
    ASSERT_EQ(ZOLTSetNumThreads(data.zolt, threads), 0);
    ASSERT_EQ(ZOLTGetNumThreads(data.zolt, &run->threads_read), 0);
    ASSERT_EQ(ZOLTSetMonitor(data.zolt, ZOLTPrintIterationMonitor, &frequency), 0);
    ASSERT_EQ(ZOLTSetMonitor(data.zolt, zolt_test::record_iteration, &run->trace), 0);
    result = zolt_test::solve_built(&data);
  });
  if (data.zolt) ZOLTDestroy(data.zolt);
  ASSERT_EQ(info, 0) << name << ": " << error;
  ASSERT_EQ(result.code, 0) << name << ": " << result.failed;
  run->y = result.y;
}

}  // namespace

TEST(Threads, SameIterationsAtOneTwoAndFourThreads) {
  for (const char *name : {"theta1", "control1", "arch0", "maxG11"}) {
    SCOPED_TRACE(name);
    Solved one, two, four;
    solve(name, 1, &one);
    solve(name, 2, &two);
    solve(name, 4, &four);
    EXPECT_EQ(one.threads_read, 1);
    EXPECT_EQ(four.threads_read, 4);
    ASSERT_GT(one.trace.size(), 5u);
    EXPECT_NE(one.table.find("Iter"), std::string::npos);
    for (const Solved *other : {&two, &four}) {
      EXPECT_EQ(other->table, one.table);
      EXPECT_EQ(other->trace, one.trace);
      EXPECT_EQ(other->y, one.y);
    }
  }
}

TEST(Threads, SettingAndDefault) {
  ZOLT zolt = nullptr;
  ASSERT_EQ(ZOLTCreate(3, &zolt), 0);
  int n = 0;
  ASSERT_EQ(ZOLTGetNumThreads(zolt, &n), 0);
  EXPECT_GE(n, 1);  // the processors available
  EXPECT_EQ(ZOLTSetNumThreads(zolt, 3), 0);
  ASSERT_EQ(ZOLTGetNumThreads(zolt, &n), 0);
  EXPECT_EQ(n, 3);
  std::string out = zolt_test::Capture([&] { EXPECT_EQ(ZOLTSetNumThreads(zolt, -2), 1); });
  EXPECT_NE(out.find("Number of threads -2"), std::string::npos) << out;
  ASSERT_EQ(ZOLTGetNumThreads(zolt, &n), 0);
  EXPECT_EQ(n, 3);
  /* Beyond the limit the OpenMP runtime crashes; the setter refuses it. */
  out = zolt_test::Capture([&] { EXPECT_EQ(ZOLTSetNumThreads(zolt, ZOLT_MAX_THREADS + 1), 1); });
  EXPECT_NE(out.find("Number of threads"), std::string::npos) << out;
  EXPECT_EQ(ZOLTSetNumThreads(zolt, ZOLT_MAX_THREADS), 0);
  EXPECT_EQ(ZOLTSetNumThreads(zolt, 0), 0);
  ASSERT_EQ(ZOLTGetNumThreads(zolt, &n), 0);
  EXPECT_GE(n, 1);
  EXPECT_EQ(ZOLTSetNumThreads(nullptr, 2), 101);
  ZOLTDestroy(zolt);
}

/* The BLAS thread count is process-wide: solvers alive at once share one
 * hold on it, and only the release of the last restores the count from
 * before the first (two overlapping solvers must not hand the BLAS its
 * threads back while one of them still runs). */
TEST(Threads, BlasHoldIsSharedByOverlappingSolvers) {
  if (ZOLTBLASSingleThread() == 0) GTEST_SKIP() << "the BLAS has no thread setting";
  ZOLTBLASThreadsRestore();
  openblas_set_num_threads(3);
  ZOLT first = nullptr, second = nullptr;
  ASSERT_EQ(ZOLTCreate(1, &first), 0);
  ASSERT_EQ(ZOLTCreate(1, &second), 0);
  ASSERT_EQ(ZOLTSetUp(first), 0);
  EXPECT_EQ(openblas_get_num_threads(), 1);
  ASSERT_EQ(ZOLTSetUp(second), 0);
  EXPECT_EQ(openblas_get_num_threads(), 1);
  ZOLTDestroy(first);
  EXPECT_EQ(openblas_get_num_threads(), 1);  // the second still runs
  ZOLTDestroy(second);
  EXPECT_EQ(openblas_get_num_threads(), 3);
  openblas_set_num_threads(1);
}

/* The command line ends OpenBLAS's idle workers once it has set the BLAS to
 * one thread; OpenBLAS's setter would start them again, so a hold on a BLAS
 * already at one thread must not call it (nor its release). */
TEST(Threads, BlasHoldLeavesEndedWorkersEnded) {
  if (!openblas_set_num_threads || !blas_thread_shutdown_ || ProcessThreads() < 0)
    GTEST_SKIP() << "not OpenBLAS's threads, or no /proc";
  openblas_set_num_threads(1);
  blas_thread_shutdown_();
  const int before = ProcessThreads();
  ASSERT_EQ(ZOLTBLASSingleThread(), 1);
  EXPECT_EQ(openblas_get_num_threads(), 1);
  EXPECT_EQ(ProcessThreads(), before);
  ZOLTBLASThreadsRestore();
  EXPECT_EQ(ProcessThreads(), before);
  EXPECT_EQ(openblas_get_num_threads(), 1);
}
