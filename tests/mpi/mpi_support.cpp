/*
 * Supports the tests run under mpirun with three things: checks that ranks hold equal values, a
 * seeded random SDP, and the serial and distributed call sequences. The problem is built backwards
 * from a chosen dual point, dual slack and primal matrix, so both sides are strictly feasible by
 * construction. Its random draws come from one generator in a fixed order, so ranks passing the
 * same arguments build the same problem without communicating. The equality checks are collective:
 * every rank must reach them, in the same order.
 */
#include "mpi_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace zolt_mpi_test {

int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

int world_size() {
  int s = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &s);
  return s;
}

// Every rank must pass the same length, since the gather assumes blocks of n. Comparison is by
// bytes, so 0.0 and -0.0 differ while identical NaNs match. Each rank compares all blocks with its
// own, so all ranks return the same answer.
bool same_on_every_rank(const std::vector<double> &v) {
  int n = (int)v.size(), P = world_size();
  std::vector<double> all((size_t)n * P);
  MPI_Allgather(v.data(), n, MPI_DOUBLE, all.data(), n, MPI_DOUBLE, MPI_COMM_WORLD);
  for (int r = 0; r < P; r++)
    if (std::memcmp(all.data() + (size_t)r * n, v.data(), sizeof(double) * n) != 0) return false;
  return true;
}

bool same_on_every_rank(long v) {
  long lo = v, hi = v;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_LONG, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_LONG, MPI_MAX, MPI_COMM_WORLD);
  return lo == hi;
}

namespace {

/* Dense symmetric n x n matrix I * diagonal + small symmetric noise. */
std::vector<double> near_identity(int n, double diagonal, std::mt19937 &gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a((size_t)n * n, 0.0);
  for (int i = 0; i < n; i++) {
    a[(size_t)i * n + i] = diagonal;
    // Off-diagonal entries stay within 0.2 / n, so a row's sum to less than 0.2 and the
    // eigenvalues lie within 0.2 of the diagonal value: above 0.8 for diagonal 1, hence positive
    // definite.
    for (int j = i + 1; j < n; j++) a[(size_t)i * n + j] = a[(size_t)j * n + i] = 0.2 * u(gen) / n;
  }
  return a;
}

}  // namespace

SDPAProblem random_problem(int m, const std::vector<int> &orders, int nlp, unsigned seed, std::vector<double> *y0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  SDPAProblem p;
  p.m = m;
  p.blocksize = orders;
  // A negative size marks a diagonal block, so later code takes the order from the absolute value
  // and the kind from the sign.
  if (nlp > 0) p.blocksize.push_back(-nlp);
  int nblocks = (int)p.blocksize.size();
  y0->assign(m, 0.0);
  for (double &v : *y0) v = u(gen);
  /* C = S0 + sum y0_i A_i and b_i = A_i . X0, block by block. */
  std::vector<std::vector<double>> C(nblocks), X0(nblocks);
  for (int k = 0; k < nblocks; k++) {
    int n = std::abs(p.blocksize[k]);
    if (p.blocksize[k] > 0) {
      C[k] = near_identity(n, 2.0, gen);
      X0[k] = near_identity(n, 1.0, gen);
    } else {
      C[k].assign((size_t)n * n, 0.0);
      X0[k].assign((size_t)n * n, 0.0);
      for (int i = 0; i < n; i++) {
        C[k][(size_t)i * n + i] = 1.5 + 0.5 * u(gen);
        X0[k][(size_t)i * n + i] = 1.0 + 0.5 * u(gen);
      }
    }
  }
  p.c.assign(m, 0.0);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  for (int v = 1; v <= m; v++) {
    for (int k = 0; k < nblocks; k++) {
      int n = std::abs(p.blocksize[k]);
      bool diagonal = p.blocksize[k] < 0;
      int count = k == 0 ? 2 : (pick(gen) % 2 ? 1 + pick(gen) % 3 : 0);
      for (int t = 0; t < count; t++) {
        int i = pick(gen) % n, j = diagonal ? i : pick(gen) % n;
        if (i > j) std::swap(i, j);
        double value = u(gen);
        p.entries.push_back({v, k, i, j, value});
        // An off-diagonal entry is stored once but stands for two in the symmetric matrix: value
        // 0.5 against an X0 entry of 0.02 adds 0.02 to b, not 0.01.
        double weight = i == j ? 1.0 : 2.0;
        p.c[v - 1] += weight * value * X0[k][(size_t)i * n + j];
        double shift = (*y0)[v - 1] * value;
        C[k][(size_t)i * n + j] += shift;
        if (i != j) C[k][(size_t)j * n + i] += shift;
      }
    }
  }
  /* F0 = -C. */
  for (int k = 0; k < nblocks; k++) {
    int n = std::abs(p.blocksize[k]);
    for (int j = 0; j < n; j++)
      for (int i = 0; i <= j; i++) {
        if (p.blocksize[k] < 0 && i != j) continue;
        double c = C[k][(size_t)i * n + j];
        if (c != 0.0) p.entries.push_back({0, k, i, j, -c});
      }
  }
  return p;
}

namespace {

void read_results(ZOLT zolt, int m, Run *r) {
  ZOLTGetPObjective(zolt, &r->pobj);
  ZOLTGetDObjective(zolt, &r->dobj);
  ZOLTGetIts(zolt, &r->its);
  ZOLTStopReason(zolt, &r->reason);
  r->y.assign(m, 0.0);
  ZOLTGetY(zolt, r->y.data(), m);
}

}  // namespace

/* Two threads per rank: the ranks share the machine, and the cones still add
 * rows of the distributed matrix from more than one thread. */
constexpr int kThreadsPerRank = 2;

Run solve_serial(ZOLT zolt, int m) {
  Run r;
  r.code = ZOLTSetNumThreads(zolt, kThreadsPerRank);
  if (!r.code) r.code = ZOLTSetUp(zolt);
  if (!r.code) r.code = ZOLTSolve(zolt);
  if (!r.code) r.code = ZOLTComputeX(zolt);
  if (!r.code) read_results(zolt, m, &r);
  return r;
}

Run solve_distributed(ZOLT zolt, int m) {
  Run r;
  r.code = ZOLTSetNumThreads(zolt, kThreadsPerRank);
  // Each step runs locally before its code is agreed, so a failure on one rank makes every rank
  // skip the remaining steps together.
  if (!r.code) r.code = ZOLTDistributedAgree(zolt, ZOLTSetUp(zolt));
  if (!r.code) r.code = ZOLTDistributedAgree(zolt, ZOLTSolve(zolt));
  if (!r.code) r.code = ZOLTDistributedAgree(zolt, ZOLTComputeX(zolt));
  if (!r.code) read_results(zolt, m, &r);
  return r;
}

// Absolute for small b, relative for large: rel(0.003, 0.001) is 0.002, rel(210, 200) is 0.05.
double rel(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

}  // namespace zolt_mpi_test
