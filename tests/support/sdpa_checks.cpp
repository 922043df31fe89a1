/*
 * Runs a built solver to completion and then recomputes solution quality from the problem's own
 * entries, independently of the solver's reported errors. solve_built must succeed first, since
 * the checks read the primal X that ZOLTComputeX produces, and two of them also take a y such as
 * the one it returns. Blocks of positive size live in packed semidefinite arrays; the others are
 * diagonal and share one LP vector, reached through per-block offsets.
 */
#include "sdpa_checks.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "zoltblas.h"
#include "zoltimpl.h"

namespace zolt_test {

namespace {

// Needs zero-based i <= j: (1, 2) gives 3 + 1 = 4, but the swapped (2, 1) gives 3, which is the
// slot of (0, 2).
int packed_index(int i, int j) { return j * (j + 1) / 2 + i; }

// An empty block gives 0, and a LAPACK failure gives -HUGE_VAL, so a lower-bound check on the
// result fails instead of passing unnoticed.
double packed_min_eigenvalue(const std::vector<double> &packed, int n) {
  if (n < 1) return 0.0;
  std::vector<double> a((size_t)n * n), w(n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++) a[(size_t)j * n + i] = a[(size_t)i * n + j] = packed[packed_index(i, j)];
  ffinteger nn = n, lwork = -1, info = 0;
  double wq = 0.0;
  // With lwork = -1 this call only reports the best workspace size in wq; the next one computes
  // the eigenvalues, in ascending order, so w[0] is the smallest.
  dsyev_("N", "U", &nn, a.data(), &nn, w.data(), &wq, &lwork, &info);
  lwork = (ffinteger)wq;
  std::vector<double> work(std::max<ffinteger>(lwork, 1));
  dsyev_("N", "U", &nn, a.data(), &nn, w.data(), work.data(), &lwork, &info);
  return info == 0 ? w[0] : -HUGE_VAL;
}

}  // namespace

SdpaSolveResult solve_built(SDPASolverData *d) {
  SdpaSolveResult res;
  ZOLT solver = d->zolt;
  auto t0 = std::chrono::steady_clock::now();
// Returns from solve_built at the first nonzero code, keeping the text of the failed call; results
// fetched before it stay filled in.
#define SOLVE_CALL(call) \
  do {                   \
    int info_ = (call);  \
    if (info_) {         \
      res.code = info_;  \
      res.failed = #call; \
      return res;        \
    }                    \
  } while (0)
  SOLVE_CALL(ZOLTSetUp(solver));
  if (solver->M.ops && solver->M.ops->name) res.schur = solver->M.ops->name;
  SOLVE_CALL(ZOLTSolve(solver));
  SOLVE_CALL(ZOLTComputeX(solver));
  res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  SOLVE_CALL(ZOLTGetDObjective(solver, &res.dobj));
  SOLVE_CALL(ZOLTGetPObjective(solver, &res.pobj));
  SOLVE_CALL(ZOLTGetIts(solver, &res.iterations));
  SOLVE_CALL(ZOLTStopReason(solver, &res.reason));
  SOLVE_CALL(ZOLTGetSolutionType(solver, &res.soltype));
  SOLVE_CALL(ZOLTGetFinalErrors(solver, res.errors));
  SOLVE_CALL(ZOLTGetDimacsErrors(solver, res.dimacs));
  SOLVE_CALL(ZOLTGetOutcome(solver, &res.outcome));
  res.y.assign(d->m, 0.0);
  SOLVE_CALL(ZOLTGetY(solver, res.y.data(), d->m));
#undef SOLVE_CALL
  return res;
}

std::vector<double> primal_residual(const SDPAProblem &p, const SDPASolverData &d) {
  std::vector<double> ax(p.m, 0.0);
  for (const SDPAEntry &e : p.entries) {
    if (e.mat == 0) continue;
    double x;
    if (p.blocksize[e.blk] > 0) {
      x = d.X[d.sdpblock[e.blk]][packed_index(e.i, e.j)];
      // An off-diagonal entry is stored once but stands for (i, j) and (j, i): value 3 with X
      // entry 0.5 adds 3, not 1.5.
      if (e.i != e.j) x *= 2.0;
    } else {
      x = d.lpx[d.lpoffset[e.blk] + e.i];
    }
    ax[e.mat - 1] += e.value * x;
  }
  for (int i = 0; i < p.m; i++) ax[i] -= p.c[i];
  return ax;
}

namespace {

/* The entry of X that multiplies a file entry in the trace product. */
double x_weight(const SDPAProblem &p, const SDPASolverData &d, const SDPAEntry &e) {
  if (p.blocksize[e.blk] > 0) {
    double x = d.X[d.sdpblock[e.blk]][packed_index(e.i, e.j)];
    return (e.i != e.j) ? 2.0 * x : x;
  }
  return d.lpx[d.lpoffset[e.blk] + e.i];
}

}  // namespace

// The minus sign comes from C = -F_0, matrix 0 being F_0.
double primal_objective(const SDPAProblem &p, const SDPASolverData &d) {
  double t = 0.0;
  for (const SDPAEntry &e : p.entries)
    if (e.mat == 0) t -= e.value * x_weight(p, d, e);
  return t;
}

// Accumulates trace(S X) entry by entry with S = C - sum y_i A_i, without forming S; it nears zero
// at an optimal pair.
double complementarity(const SDPAProblem &p, const SDPASolverData &d, const std::vector<double> &y) {
  double t = 0.0;
  for (const SDPAEntry &e : p.entries) {
    const double coef = (e.mat == 0) ? -1.0 : -y[e.mat - 1];
    t += coef * e.value * x_weight(p, d, e);
  }
  return t;
}

double min_x_eigenvalue(const SDPASolverData &d) {
  double lo = HUGE_VAL;
  for (size_t k = 0; k < d.sdporder.size(); k++) lo = std::min(lo, packed_min_eigenvalue(d.X[k], d.sdporder[k]));
  for (double x : d.lpx) lo = std::min(lo, x);
  return lo;
}

// Off-diagonal entries are added once here, not doubled, because the packed array holds only one
// triangle of S.
double min_s_eigenvalue(const SDPAProblem &p, const SDPASolverData &d, const std::vector<double> &y) {
  std::vector<std::vector<double>> s(d.sdporder.size());
  for (size_t k = 0; k < s.size(); k++) s[k].assign(d.sdporder[k] * (d.sdporder[k] + 1) / 2, 0.0);
  std::vector<double> lps(d.nlp, 0.0);
  for (const SDPAEntry &e : p.entries) {
    /* S = C - sum y_i A_i = -F_0 - sum y_i F_i. */
    double coef = (e.mat == 0) ? -1.0 : -y[e.mat - 1];
    if (p.blocksize[e.blk] > 0)
      s[d.sdpblock[e.blk]][packed_index(e.i, e.j)] += coef * e.value;
    else
      lps[d.lpoffset[e.blk] + e.i] += coef * e.value;
  }
  double lo = HUGE_VAL;
  for (size_t k = 0; k < s.size(); k++) lo = std::min(lo, packed_min_eigenvalue(s[k], d.sdporder[k]));
  for (double v : lps) lo = std::min(lo, v);
  return lo;
}

}  // namespace zolt_test
