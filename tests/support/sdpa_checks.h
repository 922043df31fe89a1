/* Checks of a solved SDPA problem against the file's own data: the primal
 * residual of the X written into the builder's arrays, and the smallest
 * eigenvalues of X and of S = C - sum y_i A_i.  The problem is read and built
 * by the command-line solver's reader and builder. */
#ifndef ZOLT_TEST_SDPA_CHECKS_H
#define ZOLT_TEST_SDPA_CHECKS_H

#include <string>
#include <vector>

#include "sdpareader.h"

namespace zolt_test {

struct SdpaSolveResult {
  int code = 0;        /* first failing call's code, 0 when everything ran */
  std::string failed;  /* name of that call */
  double dobj = 0.0, pobj = 0.0;
  int iterations = 0, reason = 0, soltype = 0;
  double errors[6] = {0, 0, 0, 0, 0, 0};
  double dimacs[6] = {0, 0, 0, 0, 0, 0};
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  std::string schur;   /* name of the Schur storage form chosen at set-up */
  double seconds = 0.0;
  std::vector<double> y;
};

/* Set-up, solve, X and the results of a built problem. */
SdpaSolveResult solve_built(SDPASolverData *data);

/* A_i . X - b_i for i = 1 ... m, from the file's entries and the computed X. */
std::vector<double> primal_residual(const SDPAProblem &p, const SDPASolverData &d);
/* Smallest eigenvalue over every SDP block's X and the LP x. */
double min_x_eigenvalue(const SDPASolverData &d);
/* Smallest eigenvalue over every block of S = C - sum y_i A_i. */
double min_s_eigenvalue(const SDPAProblem &p, const SDPASolverData &d, const std::vector<double> &y);

/* C . X = -F_0 . X and X . S with S = C - sum y_i A_i, from the file's
 * entries and the computed X. */
double primal_objective(const SDPAProblem &p, const SDPASolverData &d);
double complementarity(const SDPAProblem &p, const SDPASolverData &d, const std::vector<double> &y);

}  // namespace zolt_test

#endif
