/* SDPLIB problems solved with the Schur matrix distributed over the ranks
 * give the serial solver's objectives and iteration counts, and the same y
 * on every rank.  The problems are those whose serial iterates do not
 * depend on rounding: on control1, control2, gpp100, gpp124-1, hinf2 and
 * qap5 the serial solver itself ends at other iterations, objectives and
 * even stop reasons when only the BLAS kernels change (OPENBLAS_CORETYPE),
 * so no other factorisation can reproduce its path there. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mpi_support.h"

using namespace zolt_mpi_test;

namespace {

struct Solved {
  zolt_mpi_test::Run run;
  std::string output;
  int build = 0;
};

Solved solve_file(const std::string &name, bool distributed) {
  Solved out;
  std::string error;
  SDPAProblem problem;
  const std::string path = std::string(ZOLT_SDPLIB_DIR) + "/" + name + ".dat-s";
  out.build = SDPAReadFile(path.c_str(), &problem, &error);
  if (out.build) return out;
  SDPASolverData data;
  testing::internal::CaptureStdout();
  out.build = SDPABuildSolver(problem, &data, &error);
  if (!out.build && distributed) out.build = ZOLTUseDistributedSchur(data.zolt, MPI_COMM_WORLD);
  if (!out.build) out.run = distributed ? solve_distributed(data.zolt, problem.m) : solve_serial(data.zolt, problem.m);
  out.output = testing::internal::GetCapturedStdout() + error;
  if (data.zolt) ZOLTDestroy(data.zolt);
  return out;
}

class SDPLIBDistributed : public testing::TestWithParam<const char *> {};

TEST_P(SDPLIBDistributed, MatchesTheSerialSolve) {
  const std::string name = GetParam();
  Solved s = solve_file(name, false), d = solve_file(name, true);
  ASSERT_EQ(s.build, 0) << s.output;
  ASSERT_EQ(d.build, 0) << d.output;
  ASSERT_EQ(s.run.code, 0) << s.output;
  ASSERT_EQ(d.run.code, 0) << d.output;
  EXPECT_EQ(d.run.reason, s.run.reason) << name;
  EXPECT_LE(rel(d.run.dobj, s.run.dobj), 1e-8) << name << ": " << d.run.dobj << " vs " << s.run.dobj;
  EXPECT_LE(rel(d.run.pobj, s.run.pobj), 1e-8) << name << ": " << d.run.pobj << " vs " << s.run.pobj;
  EXPECT_LE(std::abs(d.run.its - s.run.its), 1) << name;
  EXPECT_TRUE(same_on_every_rank(d.run.y)) << name;
}

INSTANTIATE_TEST_SUITE_P(Problems, SDPLIBDistributed,
                         testing::Values("theta1", "theta2", "truss3", "truss4", "mcp100", "arch0", "hinf1"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           std::string n = info.param;
                           for (char &c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
