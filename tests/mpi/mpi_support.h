/* Shared pieces of the tests run under mpirun: the ranks, checks that a
 * value is the same on every rank, a random SDP with known interior points,
 * and the call sequences of a serial and a distributed solve. */
#ifndef ZOLT_MPI_SUPPORT_H
#define ZOLT_MPI_SUPPORT_H

#include <mpi.h>

#include <string>
#include <vector>

#include "sdpareader.h"
#include "zolt_mpi.h"

namespace zolt_mpi_test {

int world_rank();
int world_size();

/* True when v holds the same bits on every rank (collective). */
bool same_on_every_rank(const std::vector<double> &v);
bool same_on_every_rank(long v);

/* A random SDP in SDPA form with m variables, SDP blocks of the given
 * orders and a diagonal block of order nlp (none for 0).  Every variable
 * has entries in the first block, so the Schur matrix is dense.  *y0 is a
 * strictly feasible dual point, and b comes from a positive definite X, so
 * the problem has an optimum.  The same seed gives the same problem. */
SDPAProblem random_problem(int m, const std::vector<int> &orders, int nlp, unsigned seed, std::vector<double> *y0);

struct Run {
  int code = 0;
  double pobj = 0.0, dobj = 0.0;
  int its = 0, reason = 0;
  std::vector<double> y;
};

/* Set-up, solve and X, then the results. */
Run solve_serial(ZOLT zolt, int m);
/* The same, with each call's code agreed between the ranks, as a
 * distributed driver does. */
Run solve_distributed(ZOLT zolt, int m);

/* Relative difference |a - b| / max(1, |b|). */
double rel(double a, double b);

}  // namespace zolt_mpi_test

#endif
