/* Failures on one rank stop every rank with the same result code, and no
 * rank is left waiting: an allocation that fails on the last rank only (the
 * host layer's fault injection, at every allocation of a set-up and solve),
 * and ranks that reach different operations.  CTest's time limit catches a
 * rank that hangs. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpi_support.h"
#include "zolthost.h"
#include "zoltimpl.h"

using namespace zolt_mpi_test;

namespace {

constexpr const char *kProblem = "truss4";

struct Built {
  SDPAProblem problem;
  SDPASolverData data;
  int code = 0;
  Built() {
    std::string error;
    const std::string path = std::string(ZOLT_SDPLIB_DIR) + "/" + kProblem + ".dat-s";
    code = SDPAReadFile(path.c_str(), &problem, &error);
    if (!code) code = SDPABuildSolver(problem, &data, &error);
  }
  ~Built() {
    if (data.zolt) ZOLTDestroy(data.zolt);
  }
};

/* Codes of every rank, gathered. */
std::vector<int> all_codes(int code) {
  std::vector<int> all(world_size());
  MPI_Allgather(&code, 1, MPI_INT, all.data(), 1, MPI_INT, MPI_COMM_WORLD);
  return all;
}

std::string show(const std::vector<int> &codes) {
  std::string s;
  for (int c : codes) s += std::to_string(c) + " ";
  return s;
}

TEST(DistributedFaults, AnAllocationFailingOnOneRankStopsEveryRankAlike) {
  const int faulty = world_size() - 1;
  const bool me = world_rank() == faulty;
  /* A clean run counts the allocations of set-up, solve and X. */
  long before = 0, allocations = 0;
  {
    Built b;
    ASSERT_EQ(b.code, 0);
    ASSERT_EQ(ZOLTUseDistributedSchur(b.data.zolt, MPI_COMM_WORLD), 0);
    testing::internal::CaptureStdout();
    before = ZOLTHostAllocationCount();
    zolt_mpi_test::Run run = solve_distributed(b.data.zolt, b.problem.m);
    allocations = ZOLTHostAllocationCount() - before;
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(run.code, 0);
  }
  ASSERT_GT(allocations, 0);
  ASSERT_TRUE(same_on_every_rank(allocations)) << "every rank must allocate alike";
  int failures = 0;
  for (long k = 1; k <= allocations; k++) {
    Built b;
    ASSERT_EQ(b.code, 0);
    ASSERT_EQ(ZOLTUseDistributedSchur(b.data.zolt, MPI_COMM_WORLD), 0);
    testing::internal::CaptureStdout();
    if (me) ZOLTHostFailAllocation(k);
    zolt_mpi_test::Run run = solve_distributed(b.data.zolt, b.problem.m);
    ZOLTHostFailAllocation(0);
    std::string output = testing::internal::GetCapturedStdout();
    std::vector<int> codes = all_codes(run.code);
    for (int c : codes) EXPECT_EQ(c, codes[0]) << "allocation " << k << ": codes " << show(codes) << "\n" << output;
    if (run.code) {
      failures++;
    } else {
      /* A failure absorbed on the way must leave the ranks in agreement:
       * the same point, iterations and stop reason. */
      EXPECT_TRUE(same_on_every_rank(run.y)) << "allocation " << k;
      EXPECT_TRUE(same_on_every_rank((long)run.its)) << "allocation " << k;
      EXPECT_TRUE(same_on_every_rank((long)run.reason)) << "allocation " << k;
    }
  }
  EXPECT_GT(failures, 0);
}

TEST(DistributedFaults, InstallingFailsOnEveryRankWhenOneCannotAllocate) {
  for (long k = 1; k <= 4; k++) {
    Built b;
    ASSERT_EQ(b.code, 0);
    testing::internal::CaptureStdout();
    if (world_rank() == world_size() - 1) ZOLTHostFailAllocation(k);
    int code = ZOLTUseDistributedSchur(b.data.zolt, MPI_COMM_WORLD);
    ZOLTHostFailAllocation(0);
    testing::internal::GetCapturedStdout();
    std::vector<int> codes = all_codes(code);
    for (int c : codes) EXPECT_EQ(c, codes[0]) << "allocation " << k << ": codes " << show(codes);
    if (code) EXPECT_EQ(b.data.zolt->M.ops->id, 0) << "a failed install leaves the storage choice";
  }
}

TEST(DistributedFaults, RanksAtDifferentOperationsStopTogether) {
  if (world_size() < 2) GTEST_SKIP() << "needs two ranks";
  Built b;
  ASSERT_EQ(b.code, 0);
  ZOLT zolt = b.data.zolt;
  ASSERT_EQ(ZOLTUseDistributedSchur(zolt, MPI_COMM_WORLD), 0);
  ASSERT_EQ(ZOLTDistributedAgree(zolt, ZOLTSetUp(zolt)), 0);
  testing::internal::CaptureStdout();
  /* Rank 0 believes it has finished; the others combine a vector. */
  int code = world_rank() == 0 ? ZOLTDistributedAgree(zolt, 0) : ZOLTSchurMatReducePVec(zolt->M, zolt->rhs1);
  int again = ZOLTDistributedAgree(zolt, code);
  std::string output = testing::internal::GetCapturedStdout();
  std::vector<int> codes = all_codes(again);
  EXPECT_NE(code, 0) << output;
  for (int c : codes) EXPECT_EQ(c, codes[0]) << show(codes);
  EXPECT_NE(output.find("out of step"), std::string::npos) << output;
}

}  // namespace
