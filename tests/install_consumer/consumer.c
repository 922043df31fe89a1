/* Solves max y1 + y2 s.t. y1 + 2 y2 <= 4, 3 y1 + y2 <= 6, y >= 0 through the
 * installed C interface; the optimum is y = (1.6, 1.2) with value 2.8. */
#include <math.h>
#include <stdio.h>
#include <zolt.h>

int main(void) {
  /* Columns y1, y2, c of the 4 x 3 matrix [A c] in compressed-column form. */
  static const int colstart[] = {0, 3, 6, 8};
  static const int rows[] = {0, 1, 2, 0, 1, 3, 0, 1};
  static const double vals[] = {1, 3, -1, 2, 1, -1, 4, 6};
  ZOLT solver;
  LPCone lp;
  double y[2], obj;
  int reason;
  if (ZOLTCreate(2, &solver)) return 1;
  ZOLTCreateLPCone(solver, &lp);
  LPConeSetData2(lp, 4, colstart, rows, vals);
  ZOLTSetDualObjective(solver, 1, 1.0);
  ZOLTSetDualObjective(solver, 2, 1.0);
  if (ZOLTSetUp(solver) || ZOLTSolve(solver)) return 1;
  ZOLTStopReason(solver, &reason);
  ZOLTGetY(solver, y, 2);
  ZOLTGetDObjective(solver, &obj);
  ZOLTDestroy(solver);
  printf("reason %d objective %.8f y %.6f %.6f\n", reason, obj, y[0], y[1]);
  return (reason == 1 && fabs(obj - 2.8) < 1e-6) ? 0 : 1;
}
