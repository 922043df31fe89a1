/* The semidefinite cone behind the solver's cone operation table: the table
 * itself and the operations that loop over the blocks. */
#include "sdpcone.h"
#include "zoltthreads.h"

extern "C" {

/* Reports a failing step inside the loop over the blocks. */
#define SDP_CHECK_BLOCK(call, j)                          \
  do {                                                    \
    int zolt_binfo_ = (call);                             \
    if (zolt_binfo_) {                                    \
      ZOLT_PRINT_ERROR("Block Number: %d,\n", (j));       \
      return zolt_binfo_;                                 \
    }                                                     \
  } while (0)

// The dimension is computed in SDPConeSetup2, so the value is meaningful only after that stage.
static int KSDPConeSize(void *data, double *n) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  *n = (double)cone->dimension;
  return 0;
}

static int KSDPConeSetup(void *data, ZOLTVec y0) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  ZOLT_CHECK(SDPConeSetup(cone, y0));
  return 0;
}

// The thread count is stored only once the set-up has succeeded; the later operations open their
// thread teams with it.
static int KSDPConeSetup2(void *data, ZOLTVec y0, ZOLTSchurMat M) {
  ZOLT_CHECK(SDPConeSetup2((SDPCone)data, y0, M));
  ((SDPCone)data)->nthreads = ZOLTSchurMatThreads(M);
  return 0;
}

// Forms the slack at y for each block and factors it, into S for the dual kind and S2 otherwise. A
// block that is not positive definite is no error: the return value stays 0 and psd becomes 0. The
// loop then stops, so blocks with lower numbers keep their earlier matrices, and the set of
// factors is usable only when psd is 1.
static int KSDPConeComputeSS(void *data, ZOLTVec y, int kind, int *psd) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  int ok = 1;
  for (int j = cone->nblocks - 1; j >= 0 && ok; j--) {
    SDPBlock *block = &cone->blocks[j];
    if (block->n < 1) continue;
    ZOLTDualMat target = (kind == ZOLT_DUAL) ? block->S : block->S2;
    // The block's X serves as scratch space for the slack, so any X computed before is lost here.
    SDP_CHECK_BLOCK(SDPConeComputeSS(cone, j, y, block->X), j);
    /* Large factors (and the copy into a sparse one) run on the cone's threads. */
    int team = ZOLTThreadsBegin(cone->nthreads);
    int info = ZOLTDualMatSetArray(target, block->X);
    if (!info) info = ZOLTDualMatCholeskyFactor(target, &ok);
    // The team is closed before the result is checked, because SDP_CHECK_BLOCK returns from the
    // function.
    ZOLTThreadsEnd(team);
    SDP_CHECK_BLOCK(info, j);
    if (!ok) {
      if (kind == ZOLT_DUAL) ZOLTLogMessage(0, 2, "Dual SDP Block %2.0f not PSD\n", (double)j);
      else ZOLTLogMessage(0, 2, "Primal SDP Block %2.0f not PSD\n", (double)j);
    }
  }
  *psd = ok;
  // ylast is updated only when every dual block has factored, so it records the last y accepted by
  // all blocks and not a rejected trial point.
  if (kind == ZOLT_DUAL && ok) ZOLT_CHECK(ZOLTVecCopy(y, cone->ylast));
  return 0;
}

/* The inverses may run on the cone's threads. */
static int KSDPConeInvertSS(void *data) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  int team = ZOLTThreadsBegin(cone->nthreads);
  for (int j = 0; j < cone->nblocks; j++) {
    if (cone->blocks[j].n < 1) continue;
    // Works on S alone, from the factor that KSDPConeComputeSS left there for the dual kind; S2 is
    // not inverted.
    int info = ZOLTDualMatInvert(cone->blocks[j].S);
    if (info) {
      // This path ends the team by hand before returning, which SDP_CHECK_BLOCK would not do.
      ZOLTThreadsEnd(team);
      ZOLT_PRINT_ERROR("Block Number: %d,\n", j);
      return info;
    }
  }
  ZOLTThreadsEnd(team);
  return 0;
}

// Needs the dual factors of a successful KSDPConeComputeSS. One log determinant per block feeds
// both sums under different weights: with d = 2, objective weight 1 and barrier weight 3, the
// block adds 2 and 6. The outputs are overwritten, and only after every block has succeeded.
static int KSDPConeComputeLogSDeterminant(void *data, double *logobj, double *logbarrier) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  double lo = 0.0, lb = 0.0;
  for (int j = 0; j < cone->nblocks; j++) {
    SDPBlock *block = &cone->blocks[j];
    if (block->n < 1) continue;
    double d = 0.0;
    SDP_CHECK_BLOCK(ZOLTDualMatLogDeterminant(block->S, &d), j);
    lo += block->objective_weight * d;
    lb += block->barrier_weight * d;
  }
  *logobj = lo;
  *logbarrier = lb;
  return 0;
}

// Keeps its own copy of the point, the direction and mu from which X can be formed later; no X is
// computed here.
static int KSDPConeSetX(void *data, double mu, ZOLTVec y, ZOLTVec dy) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  ZOLT_CHECK(ZOLTVecCopy(y, cone->xmaker_y));
  ZOLT_CHECK(ZOLTVecCopy(dy, cone->xmaker_dy));
  cone->xmaker_mu = mu;
  return 0;
}

// Records the inputs through KSDPConeSetX, then forms X block by block in the blocks' own storage.
// The trace of XS is added to tracexs, so the caller supplies the starting value, and a failing
// block leaves it unchanged.
static int KSDPConeComputeXX(void *data, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec ax, double *tracexs) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  ZOLT_CHECK(KSDPConeSetX(data, mu, y, dy));
  double total = 0.0;
  for (int j = 0; j < cone->nblocks; j++) {
    SDPBlock *block = &cone->blocks[j];
    if (block->n < 1) continue;
    double xtrace = 0.0, xnorm = 0.0, trxs = 0.0;
    int team = ZOLTThreadsBegin(cone->nthreads);
    int info = SDPConeComputeX3(cone, j, mu, y, dy, block->X);
    ZOLTThreadsEnd(team);
    SDP_CHECK_BLOCK(info, j);
    // Must follow SDPConeComputeX3, since it takes its products with the X just formed.
    SDP_CHECK_BLOCK(SDPConeComputeXDot(cone, j, y, block->X, ax, &xtrace, &xnorm, &trxs), j);
    total += trxs;
    ZOLTLogMessage(0, 10, "SDP Block %d: norm(X): %4.2e, trace(X): %4.2e, trace(XS): %4.2e.\n", j, xnorm, xtrace,
                   trxs);
  }
  *tracexs += total;
  return 0;
}

static int KSDPConeComputeHessian(void *data, double mu, ZOLTSchurMat M, ZOLTVec rhs1, ZOLTVec rhs2) {
  ZOLT_CHECK(SDPConeComputeHessian((SDPCone)data, mu, M, rhs1, rhs2));
  return 0;
}

static int KDPConeMultiply(void *data, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  for (int j = 0; j < cone->nblocks; j++) {
    /* A block of order 0 has no matrices that could contribute. */
    if (cone->blocks[j].n < 1) continue;
    SDP_CHECK_BLOCK(SDPConeMultiply(cone, j, mu, vrow, vin, vout), j);
  }
  return 0;
}

static int KDPConeRHS(void *data, double mu, ZOLTVec vrow, ZOLTVec rhs1, ZOLTVec rhs2) {
  static const char name[] = "KDPConeRHS  ";
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  // A failure is reported under the name declared above, so the loop does its own check instead of
  // using SDP_CHECK_BLOCK.
  for (int j = 0; j < cone->nblocks; j++) {
    if (cone->blocks[j].n < 1) continue;
    int info = SDPConeComputeRHS(cone, j, mu, vrow, rhs1, rhs2);
    if (info) {
      ZOLTPrintError(0, name, __LINE__, ZOLT_FILE_NAME, "Block Number: %d,\n", j);
      return info;
    }
  }
  return 0;
}

// The cone's step is the smallest over its blocks: block steps of 3.5 and 0.8 give 0.8. The matrix
// for the chosen kind must still hold the result of KSDPConeComputeSS, as the direction is
// measured against it.
static int KSDPConeComputeMaxStepLength(void *data, ZOLTVec dy, int kind, double *maxstep) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  // Also the cap on the result: a cone whose blocks set no tighter bound, or which has no nonempty
  // block, returns 1e20.
  double best = 1.0e20;
  for (int j = 0; j < cone->nblocks; j++) {
    SDPBlock *block = &cone->blocks[j];
    if (block->n < 1) continue;
    ZOLTDualMat target = (kind == ZOLT_DUAL) ? block->S : block->S2;
    double step = 1.0e30;
    // The slack routine is given dy in place of y, which yields the change of the slack along the
    // direction, again in X's array.
    SDP_CHECK_BLOCK(SDPConeComputeSS(cone, j, dy, block->X), j);
    // A dense DS shares X's array, so X must stay untouched until the step length below has been
    // found.
    SDP_CHECK_BLOCK(ZOLTDSMatSetArray(block->DS, block->X), j);
    SDP_CHECK_BLOCK(ZOLTLanczosStepSize(&block->lanczos, block->evec, block->svec, target, block->DS, &step), j);
    ZOLTLogMessage(0, 12, "Block %d, PD %d, maxstepsize: %4.4e\n", j, kind, step);
    if (step < best) best = step;
  }
  *maxstep = best;
  return 0;
}

static int KSDPConeAddANorm2(void *data, ZOLTVec anorm2) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  for (int j = 0; j < cone->nblocks; j++) {
    SDPBlock *block = &cone->blocks[j];
    if (block->n < 1) continue;
    SDP_CHECK_BLOCK(ZOLTBlockANorm2(&block->data, anorm2, block->n), j);
  }
  return 0;
}

// Marks the variables that share a block with this row, using the transpose to visit only the
// blocks that hold it. Marks add up over blocks: if row 3 lies in block 0 with variables 1 and 3
// and in block 1 alone, mark[1] grows by 1 and mark[3] by 2. A nonzero mark therefore means
// coupling, not a number of entries.
static int KSDPConeSparsity(void *data, int row, int *count, int mark[], int m) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  ZOLTDataTranspose *tr = &cone->transpose;
  // Also covers a cone not yet set up, whose transpose has m2 = 0: nothing is marked and the call
  // succeeds.
  if (row < 0 || row >= tr->m2) return 0;
  for (int q = 0; q < tr->count[row]; q++) {
    int j = tr->blocks[row][q];
    if (cone->blocks[j].n < 1) continue;
    SDP_CHECK_BLOCK(ZOLTBlockDataMarkVariables(&cone->blocks[j].data, mark), j);
  }
  return 0;
}

static int KSDPConeMonitor(void *data, int tag) { return 0; }

// Frees the cone itself, so data must not be passed to any operation afterwards.
static int KSDPConeDestroy(void *data) {
  SDPCone cone = (SDPCone)data;
  SDPConeValid(cone);
  ZOLT_CHECK(SDPConeDestroy(cone));
  return 0;
}

// The table is reset first, since doing so later would undo the assignments. Each operation
// receives the SDPCone as its untyped data argument and casts it back, so the table must be paired
// with such a cone.
int SDPConeOperationsInitialize(ZOLTConeOps *ops) {
  ZOLT_CHECK(ZOLTConeOpsInitialize(ops));
  ops->coneid = 1;
  ops->conesize = KSDPConeSize;
  ops->conesetup = KSDPConeSetup;
  ops->conesetup2 = KSDPConeSetup2;
  ops->conecomputes = KSDPConeComputeSS;
  ops->coneinverts = KSDPConeInvertSS;
  ops->conelogdet = KSDPConeComputeLogSDeterminant;
  ops->conesetxmaker = KSDPConeSetX;
  ops->conecomputex = KSDPConeComputeXX;
  ops->conehessian = KSDPConeComputeHessian;
  ops->conemultiplyadd = KDPConeMultiply;
  ops->conerhs = KDPConeRHS;
  ops->conemaxstep = KSDPConeComputeMaxStepLength;
  ops->coneanorm2 = KSDPConeAddANorm2;
  ops->conesparsity = KSDPConeSparsity;
  ops->conemonitor = KSDPConeMonitor;
  ops->conedestroy = KSDPConeDestroy;
  ops->coneview = 0;
  ops->coneerrors = SDPConeErrors;
  ops->conename = "SDP Cone";
  return 0;
}

} /* extern "C" */
