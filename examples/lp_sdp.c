/* A semidefinite block and a linear inequality through the C interface:
 *
 *   maximise  y1 + y2
 *   subject to  C - y1 A1 - y2 A2 = [1 - y1, -y2; -y2, 1]  positive semidefinite,
 *               0.25 - y2 >= 0,
 *
 * with C = I, A1 = [1 0; 0 0], A2 = [0 1; 1 0].  The block asks for
 * y1 <= 1 - y2^2, so the optimum is y = (0.9375, 0.25) with value 1.1875. */
#include <math.h>
#include <stdio.h>
#include <zolt.h>

/* Stops at the first routine that fails; the library has already printed
 * its message and one trace line per caller. */
#define CHECK(call)                                                               \
  do {                                                                            \
    int code_ = (call);                                                           \
    if (code_) {                                                                  \
      fprintf(stderr, "%s failed: %d (%s)\n", #call, code_, ZOLTResultMessage(code_)); \
      return 1;                                                                   \
    }                                                                             \
  } while (0)

int main(void) {
  /* The data stay the caller's: the solver refers to these arrays until
   * ZOLTDestroy, so they must outlive it. */
  static double c_block[3] = {1, 0, 1}; /* C = I, packed: (0,0), (0,1), (1,1) */
  static const int a1_index[] = {0}, a2_index[] = {1};
  static const double a1_value[] = {1}, a2_value[] = {1};
  /* The LP cone's n x (m + 1) matrix [A c] in compressed columns: column y1
   * is empty, column y2 holds 1 in row 0, column c holds 0.25. */
  static const int lp_colstart[] = {0, 0, 1, 2}, lp_rows[] = {0, 0};
  static const double lp_values[] = {1, 0.25};
  double X[3], x_lp[1], y[2];
  double pobj, ppobj, dobj, ddobj, dimacs[6];
  int reason;
  ZOLTOutcome outcome;
  ZOLT solver;
  SDPCone sdp;
  LPCone lp;

  CHECK(ZOLTCreate(2, &solver));
  CHECK(ZOLTSetDualObjective(solver, 1, 1.0));
  CHECK(ZOLTSetDualObjective(solver, 2, 1.0));

  /* One semidefinite block, number 0, of order 2. */
  CHECK(ZOLTCreateSDPCone(solver, 1, &sdp));
  CHECK(SDPConeSetBlockSize(sdp, 0, 2));
  CHECK(SDPConeUsePackedFormat(sdp, 0));
  CHECK(SDPConeSetXArray(sdp, 0, 2, X, 3));
  CHECK(SDPConeSetADenseVecMat(sdp, 0, 0, 2, 1.0, c_block, 3));                   /* variable 0: C */
  CHECK(SDPConeSetASparseVecMat(sdp, 0, 1, 2, 1.0, 0, a1_index, a1_value, 1)); /* A1 */
  CHECK(SDPConeSetASparseVecMat(sdp, 0, 2, 2, 1.0, 0, a2_index, a2_value, 1)); /* A2 */

  CHECK(ZOLTCreateLPCone(solver, &lp));
  CHECK(LPConeSetData2(lp, 1, lp_colstart, lp_rows, lp_values));
  CHECK(LPConeSetXArray(lp, x_lp, 1));

  CHECK(ZOLTSetGapTolerance(solver, 1e-8));
  CHECK(ZOLTSetUp(solver));
  CHECK(ZOLTSolve(solver));
  CHECK(ZOLTStopReason(solver, &reason));
  CHECK(ZOLTComputeX(solver)); /* writes X and x_lp, certifies the result */

  CHECK(ZOLTGetY(solver, y, 2));
  CHECK(ZOLTGetPObjective(solver, &pobj));   /* C . X of the computed X */
  CHECK(ZOLTGetPPObjective(solver, &ppobj)); /* the iteration's bound on the primal objective */
  CHECK(ZOLTGetDObjective(solver, &dobj));   /* b'y of the returned y */
  CHECK(ZOLTGetDDObjective(solver, &ddobj)); /* b'y with the penalty term of the iteration */
  CHECK(ZOLTGetOutcome(solver, &outcome));
  CHECK(ZOLTGetDimacsErrors(solver, dimacs));

  printf("stop reason %d, outcome %s\n", reason, ZOLTOutcomeName(outcome));
  printf("y = (%.6f, %.6f)\n", y[0], y[1]);
  printf("P %.8f  PP %.8f  D %.8f  DD %.8f\n", pobj, ppobj, dobj, ddobj);
  printf("X = [%.6f %.6f; %.6f %.6f], x_lp = %.6f\n", X[0], X[1], X[1], X[2], x_lp[0]);
  printf("DIMACS errors: %.1e %.1e %.1e %.1e %.1e %.1e\n", dimacs[0], dimacs[1], dimacs[2], dimacs[3], dimacs[4],
         dimacs[5]);

  CHECK(ZOLTDestroy(solver)); /* also destroys the cones; X and x_lp stay ours */
  return outcome == ZOLT_OUTCOME_OPTIMAL && fabs(dobj - 1.1875) < 1e-6 ? 0 : 2;
}
