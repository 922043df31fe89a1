// libFuzzer target: the SDPA readers (sparse, dense, and solution files
// against a problem) must accept or reject any input with one error
// message, never crash, hang or read out of bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdpareader.h"

namespace {

// A rejection names the input and a line, and is one line.
void CheckError(const std::string &error) {
  if (error.compare(0, 5, "fuzz:") != 0 || error.find('\n') != std::string::npos) std::abort();
}

// An accepted problem is consistent with its header.
void CheckProblem(const SDPAProblem &p) {
  if (p.m < 1 || (int)p.c.size() != p.m || p.blocksize.empty()) std::abort();
  for (const SDPAEntry &e : p.entries) {
    if (e.mat < 0 || e.mat > p.m || e.blk < 0 || e.blk >= (int)p.blocksize.size()) std::abort();
    int n = p.blocksize[e.blk];
    int order = n < 0 ? -n : n;
    if (e.i < 0 || e.i > e.j || e.j >= order) std::abort();
  }
}

// The problem the solution files are read against: m = 2, an SDP block of
// order 3 and a diagonal block of 2.
const SDPAProblem &SolutionProblem() {
  static const SDPAProblem problem = [] {
    static const char kText[] = "2\n2\n3 -2\n1 1\n0 1 1 1 1\n1 1 1 2 1\n1 2 1 1 1\n2 1 3 3 1\n2 2 2 2 1\n";
    SDPAProblem p;
    std::string error;
    if (SDPAReadText(kText, std::strlen(kText), "fixed", &p, &error)) std::abort();
    return p;
  }();
  return problem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  for (SDPAFormat format : {SDPA_SPARSE, SDPA_DENSE}) {
    SDPAProblem p;
    std::string error;
    if (SDPAReadText(text, size, "fuzz", &p, &error, format))
      CheckError(error);
    else
      CheckProblem(p);
  }
  const SDPAProblem &problem = SolutionProblem();
  SDPASolution solution;
  std::string error;
  if (SDPAReadSolutionText(text, size, "fuzz", problem, &solution, &error)) {
    CheckError(error);
  } else {
    // An accepted solution has one finite x per variable.
    if ((int)solution.x.size() != problem.m) std::abort();
    for (double x : solution.x)
      if (!std::isfinite(x)) std::abort();
  }
  return 0;
}
