// libFuzzer target for the whole path of a file: read, build, set up, a few
// iterations, X and the certified outcome.  Any input must end in an error
// code or a result, never a crash, a hang, a leak or out-of-bounds access;
// and a result called optimal must have its recomputed measures within the
// tolerances.  Problems are capped in size so that no run can take much
// memory or time.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdpareader.h"

namespace {

/* Caps: variables, total order of the semidefinite blocks, diagonal rows
 * and nonzeros. */
constexpr int kMaxM = 24;
constexpr long kMaxOrder = 40;
constexpr long kMaxDiagonal = 60;
constexpr size_t kMaxEntries = 2000;

bool SmallEnough(const SDPAProblem &p) {
  if (p.m > kMaxM || p.entries.size() > kMaxEntries) return false;
  long order = 0, diagonal = 0;
  for (int n : p.blocksize) (n > 0 ? order : diagonal) += std::labs(n);
  return order <= kMaxOrder && diagonal <= kMaxDiagonal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SDPAProblem p;
  std::string error;
  if (SDPAReadText(reinterpret_cast<const char *>(data), size, "fuzz", &p, &error)) return 0;
  if (!SmallEnough(p)) return 0;
  SDPASolverData d;
  int info = SDPABuildSolver(p, &d, &error);
  if (!info) info = ZOLTSetMaxIts(d.zolt, 8);
  if (!info) info = ZOLTSetUp(d.zolt);
  if (!info) info = ZOLTSolve(d.zolt);
  int reason = 0;
  if (!info) info = ZOLTStopReason(d.zolt, &reason);
  if (!info && reason != ZOLT_INFEASIBLE_START) info = ZOLTComputeX(d.zolt);
  if (!info) {
    ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
    int soltype = -1;
    double err[6], ptol = 0, rtol = 0;
    if (ZOLTGetOutcome(d.zolt, &outcome) || ZOLTGetSolutionType(d.zolt, &soltype) ||
        ZOLTComputeDimacsErrors(d.zolt, err) || ZOLTGetPTolerance(d.zolt, &ptol) ||
        ZOLTGetRTolerance(d.zolt, &rtol))
      std::abort();
    /* Solution type 1 exactly for a certified optimum, whose measures,
     * recomputed, are finite and within the tolerances. */
    if ((soltype == ZOLT_PDFEASIBLE) != (outcome == ZOLT_OUTCOME_OPTIMAL)) std::abort();
    if (outcome == ZOLT_OUTCOME_OPTIMAL) {
      for (double e : err)
        if (!std::isfinite(e)) std::abort();
      if (err[0] > ptol || err[1] > ptol || err[2] > rtol || err[3] > rtol) std::abort();
    }
  }
  /* A failure on the way never leaves a result that reads as feasible. */
  if (info && d.zolt) {
    int soltype = -1;
    ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
    if (ZOLTGetSolutionType(d.zolt, &soltype) || ZOLTGetOutcome(d.zolt, &outcome)) std::abort();
    if (soltype == ZOLT_PDFEASIBLE || outcome == ZOLT_OUTCOME_OPTIMAL) std::abort();
  }
  if (d.zolt && ZOLTDestroy(d.zolt)) std::abort();
  return 0;
}
