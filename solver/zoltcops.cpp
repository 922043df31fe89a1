/* The cone registry of the solver and the loops that call one operation on
 * every registered cone and combine the answers.  Each call on a cone runs
 * inside that cone's timing event; a failing cone is named by its index. */
#include <cmath>
#include <cstring>

#include "zoltimpl.h"

namespace {

constexpr int kMaxConeNameLength = 100;

}  // namespace

/* Calls one cone inside its event; a failure closes the loop's event,
 * names the cone and returns the code from the enclosing loop routine. */
#define ZOLT_CONE_LOOP_CALL(zolt, i, loopevent, call)                 \
  do {                                                                \
    int zolt_event_ = (zolt)->cones[(i)].coneevent;                   \
    ZOLTEventBegin(&(zolt)->events, zolt_event_);                     \
    int zolt_info_ = (call);                                          \
    ZOLTEventEnd(&(zolt)->events, zolt_event_);                       \
    if (zolt_info_) {                                                 \
      ZOLTEventEnd(&(zolt)->events, loopevent);                       \
      ZOLT_PRINT_ERROR("Cone Number: %d,\n", (i));                    \
      return zolt_info_;                                              \
    }                                                                 \
  } while (0)

// Wraps an operation table and its data in a cone record and registers it. Both are kept as
// pointers, so they must stay valid while the cone is registered.
extern "C" int ZOLTAddCone(ZOLT zolt, ZOLTConeOps *ops, void *data) {
  ZOLT_VALID(zolt);
  ZOLTCone cone;
  ZOLTConeInitialize(&cone);
  cone.ops = ops;
  cone.data = data;
  ZOLT_CHECK(ZOLTSetCone(zolt, cone));
  return 0;
}

/* Grows a full registry to 2 * maxcones + 4 entries; on a failed
 * allocation the registry is left as it was. */
extern "C" int ZOLTSetCone(ZOLT zolt, ZOLTCone cone) {
  ZOLT_VALID(zolt);
  // Starting from an empty registry the capacity runs 0, 4, 12, 28.
  if (zolt->ncones >= zolt->maxcones) {
    int newmax = 2 * zolt->maxcones + 4;
    ZOLTRegisteredCone *grown;
    ZOLT_CALLOC(grown, ZOLTRegisteredCone, newmax);
    for (int i = 0; i < zolt->ncones; i++) grown[i] = zolt->cones[i];
    ZOLT_FREE(zolt->cones);
    zolt->cones = grown;
    zolt->maxcones = newmax;
  }
  char name[kMaxConeNameLength + 1];
  // A cone without a table or a name still gets a valid string, since strncpy must not be given
  // null.
  const char *source = (cone.ops && cone.ops->conename) ? cone.ops->conename : "";
  std::strncpy(name, source, kMaxConeNameLength);
  // strncpy writes no terminator when the name has kMaxConeNameLength characters or more.
  name[kMaxConeNameLength] = '\0';
  int event = 0;
  ZOLTEventRegister(&zolt->events, name, &event);
  zolt->cones[zolt->ncones].cone = cone;
  zolt->cones[zolt->ncones].coneevent = event;
  // Raised only after the entry is filled, so loops over ncones do not meet a half-written cone.
  zolt->ncones++;
  return 0;
}

/* Replacing the Schur matrix's storage keeps its info record. */
extern "C" int ZOLTSetSchurMatOps(ZOLT zolt, ZOLTSchurMatOps *ops, void *data) {
  ZOLT_VALID(zolt);
  zolt->M.ops = ops;
  zolt->M.data = data;
  return 0;
}

namespace {
// Adapter with the signature the chooser expects: ctx is the solver stored by
// ZOLTSetDefaultSchurMatrixStructure. Calling it replaces the chooser's own operations in zolt->M
// by those of the chosen storage.
int install_schur_form(void *ctx, ZOLTSchurMatOps *ops, void *data) {
  ZOLT_CHECK(ZOLTSetSchurMatOps((ZOLT)ctx, ops, data));
  return 0;
}
}  // namespace

// Puts the chooser itself into the Newton matrix as a placeholder storage. Its data is the chooser
// member of the solver record, so it lives exactly as long as the solver and needs no allocation.
// ZOLTUseDistributedSchur recognises this state by the table's setup routine.
extern "C" int ZOLTSetDefaultSchurMatrixStructure(ZOLT zolt) {
  ZOLT_VALID(zolt);
  ZOLTSchurMatOps *ops = nullptr;
  ZOLT_CHECK(ZOLTSchurChooserOps(&ops));
  zolt->chooser.rowpattern = ZOLTConesRowPattern;
  zolt->chooser.install = install_schur_form;
  zolt->chooser.ctx = zolt;
  ZOLT_CHECK(ZOLTSetSchurMatOps(zolt, ops, &zolt->chooser));
  return 0;
}

/* Each cone adds its counts inside its own event. */
extern "C" int ZOLTConesRowPattern(void *ctx, int row, int marks[], int m2) {
  ZOLT zolt = (ZOLT)ctx;
  ZOLT_VALID(zolt);
  // marks covers indices 0 to m + 1, so three variables need five entries. The message subtracts
  // the two extra ones.
  if (m2 != zolt->m + 2) ZOLT_ERROR(1, "Schur matrix pattern of %d variables asked for %d\n", zolt->m, m2 - 2);
  // Rows count from 1 here, while the message counts from 0: row 4 with m = 3 is reported as row 3
  // outside 0 ... 2.
  if (row < 1 || row > zolt->m) ZOLT_ERROR(1, "Schur matrix row %d is outside 0 ... %d\n", row - 1, zolt->m - 1);
  for (int k = 0; k < zolt->ncones; k++) {
    // The count is required by the cone call but dropped; the pattern is returned through marks,
    // which the cones share.
    int count = 0;
    ZOLT_CONE_LOOP_CALL(zolt, k, 0, ZOLTConeSparsityInSchurMat(zolt->cones[k].cone, row, &count, marks, m2));
  }
  return 0;
}

// Registers the loop events and then runs the first set-up phase of every cone. It has to come
// before the other timed loops, because they read their event ids from loopevents.
extern "C" int ZOLTSetUpCones(ZOLT zolt) {
  ZOLT_VALID(zolt);
  ZOLTConeLoopEvents &e = zolt->loopevents;
  ZOLTEventRegister(&zolt->events, "Cone Setup 1&2", &e.setup);
  ZOLTEventRegister(&zolt->events, "Cone Invert S", &e.invert);
  ZOLTEventRegister(&zolt->events, "Cone RHS", &e.rhs);
  ZOLTEventRegister(&zolt->events, "Cone Compute Newton Eq.", &e.hessian);
  ZOLTEventRegister(&zolt->events, "Cone Newton Multiply-Add", &e.multiplyadd);
  ZOLTEventRegister(&zolt->events, "Cone Max P Step Length", &e.pstep);
  ZOLTEventRegister(&zolt->events, "Cone Compute and Factor SP", &e.computesp);
  ZOLTEventRegister(&zolt->events, "Cone Max D Step Length", &e.dstep);
  ZOLTEventRegister(&zolt->events, "Cone Compute and Factor S", &e.computes);
  ZOLTEventRegister(&zolt->events, "Cone Potential", &e.potential);
  ZOLTEventRegister(&zolt->events, "Cone View", &e.view);
  ZOLTEventRegister(&zolt->events, "Cone Compute X", &e.computex);
  ZOLTEventRegister(&zolt->events, "Cone X Residuals", &e.xresiduals);
  ZOLTEventRegister(&zolt->events, "Cone Destroy", &e.destroy);

  ZOLTEventBegin(&zolt->events, e.setup);
  for (int i = 0; i < zolt->ncones; i++) {
    // The cones get the solver's own y, so that vector must exist before this call.
    ZOLT_CONE_LOOP_CALL(zolt, i, e.setup, ZOLTConeSetUp(zolt->cones[i].cone, zolt->y));
  }
  ZOLTEventEnd(&zolt->events, e.setup);
  return 0;
}

extern "C" int ZOLTSetUpCones2(ZOLT zolt, ZOLTVec y, ZOLTSchurMat M) {
  ZOLT_VALID(zolt);
  // Reuses the id registered by ZOLTSetUpCones, so both phases are timed under one event.
  int ev = zolt->loopevents.setup;
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = 0; i < zolt->ncones; i++) {
    ZOLT_CONE_LOOP_CALL(zolt, i, ev, ZOLTConeSetUp2(zolt->cones[i].cone, y, M));
  }
  ZOLTEventEnd(&zolt->events, ev);
  return 0;
}

/* Last registered first; each entry is emptied as its cone goes. */
extern "C" int ZOLTDestroyCones(ZOLT zolt) {
  ZOLT_VALID(zolt);
  int ev = zolt->loopevents.destroy;
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = zolt->ncones - 1; i >= 0; i--) {
    ZOLT_CONE_LOOP_CALL(zolt, i, ev, ZOLTConeDestroy(&zolt->cones[i].cone));
    // Lowered after each successful destroy, so a failure leaves a registry that still describes
    // the remaining cones. If index 1 of three cones fails, cone 2 is gone and ncones is 2.
    zolt->ncones--;
  }
  ZOLTEventEnd(&zolt->events, ev);
  ZOLT_FREE(zolt->cones);
  // A capacity of 0 makes the next ZOLTSetCone allocate before it writes an entry.
  zolt->maxcones = 0;
  std::memset(&zolt->loopevents, 0, sizeof zolt->loopevents);
  return 0;
}

// Sums the dimensions of the cones; ZOLTCheckConvergence calls it at every check. *np is written
// only when all cones succeed, and is 0 without cones.
extern "C" int ZOLTGetConicDimension(ZOLT zolt, double *np) {
  ZOLT_VALID(zolt);
  double total = 0.0;
  for (int i = 0; i < zolt->ncones; i++) {
    double n = 0.0;
    ZOLT_CONE_LOOP_CALL(zolt, i, 0, ZOLTConeGetDimension(zolt->cones[i].cone, &n));
    total += n;
  }
  *np = total;
  return 0;
}

extern "C" int ZOLTComputeANorm2(ZOLT zolt, ZOLTVec v) {
  ZOLT_VALID(zolt);
  for (int i = 0; i < zolt->ncones; i++) {
    // v is not cleared here, so what it holds on entry is what the first cone sees.
    ZOLT_CONE_LOOP_CALL(zolt, i, 0, ZOLTConeANorm2(zolt->cones[i].cone, v));
  }
  return 0;
}

/* Last to first, stopping at the first cone whose slack is not positive
 * definite. */
extern "C" int ZOLTComputeSS(ZOLT zolt, ZOLTVec y, int kind, int *psdefinite) {
  ZOLT_VALID(zolt);
  int ev = (kind == ZOLT_DUAL) ? zolt->loopevents.computes : zolt->loopevents.computesp;
  int psd = 1;
  ZOLTEventBegin(&zolt->events, ev);
  // psd starts at 1, so an empty registry counts as positive definite. If index 1 of three cones
  // fails, cone 0 is not visited and its slack is not recomputed for this y.
  for (int i = zolt->ncones - 1; i >= 0 && psd == 1; i--) {
    ZOLT_CONE_LOOP_CALL(zolt, i, ev, ZOLTConeComputeS(zolt->cones[i].cone, y, kind, &psd));
  }
  ZOLTEventEnd(&zolt->events, ev);
  *psdefinite = psd;
  return 0;
}

extern "C" int ZOLTInvertS(ZOLT zolt) {
  ZOLT_VALID(zolt);
  int ev = zolt->loopevents.invert;
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = 0; i < zolt->ncones; i++) {
    ZOLT_CONE_LOOP_CALL(zolt, i, ev, ZOLTConeInvertS(zolt->cones[i].cone));
  }
  ZOLTEventEnd(&zolt->events, ev);
  return 0;
}

extern "C" int ZOLTComputeLogSDeterminant(ZOLT zolt, double *logdet) {
  ZOLT_VALID(zolt);
  int ev = zolt->loopevents.potential;
  double total = 0.0;
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = 0; i < zolt->ncones; i++) {
    // Reset for each cone so nothing carries over from the one before. Only value enters the
    // total; first is dropped. Adding is right because the determinant of a block-diagonal matrix
    // is the product over its blocks.
    double first = 0.0, value = 0.0;
    ZOLT_CONE_LOOP_CALL(zolt, i, ev,
                        ZOLTConeComputeLogSDeterminant(zolt->cones[i].cone, &first, &value));
    total += value;
  }
  ZOLTEventEnd(&zolt->events, ev);
  *logdet = total;
  return 0;
}

// The step all cones allow is the smallest of their own limits: 0.8, 1e30 and 2.5 give 0.8. The
// result is not capped at 1, and without cones it stays 1e30, meaning no limit.
extern "C" int ZOLTComputeMaxStepLength(ZOLT zolt, ZOLTVec dy, int kind, double *step) {
  ZOLT_VALID(zolt);
  int ev = (kind == ZOLT_DUAL) ? zolt->loopevents.dstep : zolt->loopevents.pstep;
  double maxstep = 1.0e30;
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = 0; i < zolt->ncones; i++) {
    // A cone that leaves this value alone does not restrict the step.
    double conestep = 1.0e30;
    ZOLT_CONE_LOOP_CALL(zolt, i, ev,
                        ZOLTConeComputeMaxStepLength(zolt->cones[i].cone, dy, kind, &conestep));
    if (conestep < maxstep) maxstep = conestep;
  }
  ZOLTEventEnd(&zolt->events, ev);
  *step = maxstep;
  return 0;
}

extern "C" int ZOLTPassXVectors(ZOLT zolt, double mu, ZOLTVec y, ZOLTVec dy) {
  ZOLT_VALID(zolt);
  for (int i = 0; i < zolt->ncones; i++) {
    ZOLT_CONE_LOOP_CALL(zolt, i, 0, ZOLTConeSetXMaker(zolt->cones[i].cone, mu, y, dy));
  }
  return 0;
}

extern "C" int ZOLTMonitorCones(ZOLT zolt, int tag) {
  ZOLT_VALID(zolt);
  int ev = zolt->loopevents.view;
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = 0; i < zolt->ncones; i++) {
    ZOLT_CONE_LOOP_CALL(zolt, i, ev, ZOLTConeMonitor(zolt->cones[i].cone, tag));
  }
  ZOLTEventEnd(&zolt->events, ev);
  return 0;
}

/* vrhs1 starts as b restricted to the variables this matrix computes. */
extern "C" int ZOLTObjectiveGH(ZOLT zolt, ZOLTSchurMat M, ZOLTVec vrhs1) {
  ZOLT_VALID(zolt);
  // The shorter length bounds the loop, so neither vector is read or written past its end.
  int n = zolt->b.dim < vrhs1.dim ? zolt->b.dim : vrhs1.dim;
  for (int i = 0; i < n; i++) {
    double weight = 0.0;
    ZOLT_CHECK(ZOLTSchurMatVariableCompute(M, i, &weight));
    // The weight serves only as a yes or no; b is not scaled by it. Since the entry is added,
    // vrhs1 must be cleared beforehand, as ZOLTComputeHessian and ZOLTComputeG do.
    if (weight != 0.0 && zolt->b.val[i] != 0.0) vrhs1.val[i] += zolt->b.val[i];
  }
  return 0;
}

// Builds the Newton matrix and its right-hand sides from scratch: clear, add b, let each cone add
// its part, then assemble and reduce. The clearing must come first because all contributions
// accumulate.
extern "C" int ZOLTComputeHessian(ZOLT zolt, ZOLTSchurMat M, ZOLTVec vrhs1, ZOLTVec vrhs2) {
  ZOLT_VALID(zolt);
  int ev = zolt->loopevents.hessian;
  // Remembers the mu this matrix is built with. ZOLTComputeG and ZOLTHessianMultiplyAdd use
  // schurmu, so they stay consistent with the matrix even after zolt->mu has changed.
  zolt->schurmu = zolt->mu;
  // r is kept as the last entry of y, at index m + 1: with m = 3 that is y.val[4].
  ZOLT_CHECK(ZOLTSchurMatSetR(M, zolt->y.val[zolt->m + 1]));
  ZOLT_CHECK(ZOLTSchurMatZeroEntries(M));
  ZOLT_CHECK(ZOLTVecZero(vrhs1));
  ZOLT_CHECK(ZOLTVecZero(vrhs2));
  // The info record may be absent; when present, its column is cleared and later reduced like the
  // right-hand sides.
  if (M.info) ZOLT_CHECK(ZOLTVecZero(M.info->rcolumn));
  ZOLT_CHECK(ZOLTObjectiveGH(zolt, M, vrhs1));
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = zolt->ncones - 1; i >= 0; i--) {
    ZOLT_CONE_LOOP_CALL(zolt, i, ev,
                        ZOLTConeComputeHessian(zolt->cones[i].cone, zolt->schurmu, M, vrhs1, vrhs2));
  }
  ZOLTEventEnd(&zolt->events, ev);
  // Assembly waits until the last cone has added its entries.
  ZOLT_CHECK(ZOLTSchurMatAssemble(M));
  ZOLT_CHECK(ZOLTSchurMatReducePVec(M, vrhs1));
  ZOLT_CHECK(ZOLTSchurMatReducePVec(M, vrhs2));
  if (M.info) ZOLT_CHECK(ZOLTSchurMatReducePVec(M, M.info->rcolumn));
  return 0;
}

/* The gradient parts at the current slacks, with the matrix left alone. */
extern "C" int ZOLTComputeG(ZOLT zolt, ZOLTVec vrow, ZOLTVec vrhs1, ZOLTVec vrhs2) {
  ZOLT_VALID(zolt);
  int ev = zolt->loopevents.rhs;
  ZOLTSchurMat M = zolt->M;
  ZOLTEventBegin(&zolt->events, ev);
  // Errors are collected in info instead of using ZOLT_CHECK, which would return while the loop's
  // event is still open.
  int info = ZOLTVecZero(vrhs1);
  if (!info) info = ZOLTVecZero(vrhs2);
  if (!info) info = ZOLTSchurMatSetR(M, zolt->y.val[zolt->m + 1]);
  // Must precede the cone loop, because every cone receives vrow.
  if (!info) info = ZOLTSchurMatRowScaling(M, vrow);
  if (!info) info = ZOLTObjectiveGH(zolt, M, vrhs1);
  if (info) {
    ZOLTEventEnd(&zolt->events, ev);
    ZOLT_TRACE();
    return info;
  }
  for (int i = 0; i < zolt->ncones; i++) {
    ZOLT_CONE_LOOP_CALL(zolt, i, ev,
                        ZOLTConeComputeRHS(zolt->cones[i].cone, zolt->schurmu, vrow, vrhs1, vrhs2));
  }
  ZOLTEventEnd(&zolt->events, ev);
  ZOLT_CHECK(ZOLTSchurMatReducePVec(M, vrhs1));
  ZOLT_CHECK(ZOLTSchurMatReducePVec(M, vrhs2));
  return 0;
}

/* Matrix-free product vout += M vin.  The row scaling goes into vrow: it
 * always holds the Schur matrix's row scaling, so reusing it is harmless. */
extern "C" int ZOLTHessianMultiplyAdd(ZOLT zolt, ZOLTVec vin, ZOLTVec vout) {
  ZOLT_VALID(zolt);
  int ev = zolt->loopevents.multiplyadd;
  ZOLTVec vrow = zolt->vrow;
  // Done before the event begins, so an early return leaves no event open.
  ZOLT_CHECK(ZOLTSchurMatRowScaling(zolt->M, vrow));
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = 0; i < zolt->ncones; i++) {
    // The cones add to vout, so a caller who wants the plain product has to clear it first.
    ZOLT_CONE_LOOP_CALL(zolt, i, ev,
                        ZOLTConeMultiplyAdd(zolt->cones[i].cone, zolt->schurmu, vrow, vin, vout));
  }
  ZOLTEventEnd(&zolt->events, ev);
  ZOLT_CHECK(ZOLTSchurMatReducePVec(zolt->M, vout));
  return 0;
}

/* On return AX[0] = C . X - b[0], AX[i] = A_i . X - b_i and AX[m+1] the
 * trace term of X. */
extern "C" int ZOLTComputeXVariables(ZOLT zolt, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX,
                                     double *tracexs) {
  ZOLT_VALID(zolt);
  int ev = zolt->loopevents.computex;
  double trxs = 0.0;
  ZOLT_CHECK(ZOLTVecZero(AX));
  ZOLTEventBegin(&zolt->events, ev);
  for (int i = 0; i < zolt->ncones; i++) {
    // AX and trxs are shared by all cones and not reset between them, so both build up over the
    // loop.
    ZOLT_CONE_LOOP_CALL(zolt, i, ev, ZOLTConeComputeX(zolt->cones[i].cone, mu, y, dy, AX, &trxs));
  }
  ZOLTEventEnd(&zolt->events, ev);
  if (AX.dim != zolt->m + 2) {
    ZOLT_ERROR(1, "Vector of length %d, expected %d\n", AX.dim, zolt->m + 2);
  }
  // Saved because the subtraction of b and the step for fixed variables work on the whole vector;
  // the value is put back at the end. With m = 3 it sits at index 4.
  double trace = AX.val[zolt->m + 1];
  ZOLTLog(2, "Trace(X): %4.2e\n", trace);
  // Turns the products into residuals: A_1 . X = 7 with b_1 = 5 leaves AX[1] = 2.
  ZOLT_CHECK(ZOLTVecAXPY(-1.0, zolt->b, AX));
  ZOLT_CHECK(ZOLTComputeFixedYX(zolt->M, AX));
  AX.val[zolt->m + 1] = trace;
  *tracexs = trxs;
  return 0;
}

extern "C" int ZOLTComputeConeErrors(ZOLT zolt, ZOLTVec y, ZOLTVec ax, double e[5], int *complete) {
  ZOLT_VALID(zolt);
  *complete = 1;
  ZOLT_CHECK(ZOLTVecZero(ax));
  // Infinity is the neutral start for a minimum and zero for a sum or a maximum. The same e goes
  // to every cone, so the measures combine over the loop.
  e[0] = e[1] = e[4] = INFINITY;
  e[2] = e[3] = 0.0;
  for (int i = 0; i < zolt->ncones; i++) {
    // Called without the loop macro, which would treat every nonzero code as a failure and return.
    int info = ZOLTConeComputeErrors(zolt->cones[i].cone, y, ax, e);
    // Code 10 means the cone offers no error measures. The loop goes on, so the other cones still
    // contribute, and the caller learns from *complete that the result is partial.
    if (info == 10) {
      *complete = 0;
    } else if (info) {
      ZOLT_PRINT_ERROR("Cone Number: %d,\n", i);
      return info;
    }
  }
  return 0;
}
