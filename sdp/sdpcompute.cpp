/* The numerical work of the semidefinite cone on single blocks: the rows of
 * the Newton matrix, the barrier gradient, the matrix-free product, the
 * slack matrix S(y) and the primal matrix X. */
#include <atomic>
#include <cmath>

#include "zoltblas.h"

#include "sdpcone.h"
#include "zoltthreads.h"

extern "C" {

/* The block computations timed in the cone's events; inside parallel regions
 * they are not timed (the team shares the solver's table). */
static int timed_adot(SDPCone cone, ZOLTBlockData *list, double a, ZOLTVec alpha, ZOLTVMat X, ZOLTVec ax) {
  ZOLTSerialEventBegin(cone->events, cone->dotevent);
  int info = ZOLTBlockADot(list, a, alpha, X, ax);
  ZOLTSerialEventEnd(cone->events, cone->dotevent);
  return info;
}

static int timed_vav_many(SDPCone cone, ZOLTBlockData *list, int count, const double a[], const SDPConeVec w[],
                          ZOLTVec alpha, ZOLTVec out) {
  ZOLTSerialEventBegin(cone->events, cone->vecmatvecevent);
  int info = ZOLTBlockvAvMany(list, count, a, w, alpha, out);
  ZOLTSerialEventEnd(cone->events, cone->vecmatvecevent);
  return info;
}

static int timed_inverse_multiply(SDPCone cone, ZOLTDualMat S, ZOLTIndex ind, SDPConeVec b, SDPConeVec x) {
  ZOLTSerialEventBegin(cone->events, cone->ssolveevent);
  int info = ZOLTDualMatInverseMultiply(S, ind, b, x);
  ZOLTSerialEventEnd(cone->events, cone->ssolveevent);
  return info;
}

static int timed_outer_product(SDPCone cone, ZOLTVMat X, double a, SDPConeVec v) {
  ZOLTSerialEventBegin(cone->events, cone->outerproductevent);
  int info = ZOLTVMatAddOuterProduct(X, a, v);
  ZOLTSerialEventEnd(cone->events, cone->outerproductevent);
  return info;
}

/* Dot product of two block vectors of the same length. */
static double block_dot(SDPConeVec a, SDPConeVec b) {
  double d = 0.0;
  for (int i = 0; i < a.dim; i++) d += a.val[i] * b.val[i];
  return d;
}

/* Whether a row's contributions of one matrix of rank `rank` in a block of
 * order n are cheaper as quadratic forms (true) than through one assembled
 * S^{-1} A S^{-1} and inner products (false). */
static bool use_vector_method(int rank, int ncols, int n, int nnz_estimate, int row, int rvar) {
  bool vec = false;
  if (rank == 1) vec = true;
  else if (rank == 2 && ncols <= n) vec = true;
  else if ((long long)rank * rank * ncols <= (long long)n + 1) vec = true;
  else if ((long long)ncols * nnz_estimate < ((long long)n * n) / 10) vec = true;
  else if (ncols == 1 && row == rvar) vec = true;
  if (n < 5) vec = false;
  return vec;
}

/* A row that needs the "outer" method in a block for which its thread has
 * no X is left to the sequential pass. */
constexpr int kRowDeferred = -1;

/* Row i of the Newton matrix and its gradient parts, with the work areas of
 * one thread.  Rows are independent: each writes its own column of M, its
 * own border entry and rhs1[i], rhs2[i], so any thread may compute any row
 * and the result is the same. */
static int hessian_row(SDPCone cone, SDPRowWork *rw, int i, double mu, ZOLTSchurMat M, ZOLTVec rhs1, ZOLTVec rhs2,
                       bool may_defer) {
  ZOLTVec work = rw->work, work2 = rw->work2;
  ZOLTDataTranspose *tr = &cone->transpose;
  int rvar = cone->nvars + 1;
  int ncols = 0;
  ZOLT_CHECK(ZOLTVecZero(work));
  ZOLT_CHECK(ZOLTSchurMatRowColumnScaling(M, i, work2, &ncols));
  if (ncols == 0) return 0;
  if (i >= tr->m2) ZOLT_ERROR(ZOLT_ERR_INCONSISTENT, "Data Transpose Error: var %d does not equal %d.\n", i, tr->m2);
  if (may_defer) {
    for (int q = 0; q < tr->count[i]; q++) {
      int j = tr->blocks[i][q], p = tr->positions[i][q], rank = 0;
      if (rw->has_x[j]) continue;
      SDPBlock *block = &cone->blocks[j];
      if (p < 0 || p >= block->data.count) return kRowDeferred;
      ZOLT_CHECK(ZOLTDataMatGetRank(block->data.mats[p], &rank, block->n));
      if (rank > 0 && !use_vector_method(rank, ncols, block->n, block->nnz_estimate, i, rvar)) return kRowDeferred;
    }
  }
  double r1 = 0.0, r2 = 0.0;
  for (int q = 0; q < tr->count[i]; q++) {
    int j = tr->blocks[i][q], p = tr->positions[i][q];
    SDPBlock *block = &cone->blocks[j];
    SDPConeVec evec = rw->evec[j], svec = rw->svec[j];
    ZOLTIndex index = rw->index[j];
    ZOLTVMat X = rw->X[j];
    int n = block->n, v = -1, rank = 0;
    double scale = 1.0;
    ZOLTDataMat A;
    int info = ZOLTBlockGetMatrix(&block->data, p, &v, &scale, &A);
    if (info) {
      ZOLT_PRINT_ERROR("Data Transpose Error: var %d does not equal %d.\n", i, v);
      return ZOLT_ERR_INCONSISTENT;
    }
    if (v != i) ZOLT_ERROR(ZOLT_ERR_INCONSISTENT, "Data Transpose Error: var %d does not equal %d.\n", i, v);
    ZOLT_CHECK(ZOLTDataMatGetRank(A, &rank, n));
    if (rank == 0) continue;
    bool vec = use_vector_method(rank, ncols, n, block->nnz_estimate, i, rvar);
    if (!vec) ZOLT_CHECK(ZOLTVMatZeroEntries(X));
    double wb = block->barrier_weight, wo = block->objective_weight;
    /* The vector method gathers ZOLT_VAV_GROUP vectors S^{-1} u_k and their
     * factors, then passes over the block's matrices once for all. */
    SDPConeVec *group = rw->group + (long)j * ZOLT_VAV_GROUP;
    double factors[ZOLT_VAV_GROUP];
    int ngroup = 0;
    for (int k = 0; k < rank; k++) {
      double lambda = 0.0;
      ZOLT_CHECK(ZOLTDataMatGetEig(A, k, evec, index, &lambda));
      if (lambda == 0.0) continue;
      lambda *= scale;
      SDPConeVec s = vec ? group[ngroup] : svec;
      ZOLT_CHECK(timed_inverse_multiply(cone, block->S, index, evec, s));
      double d = block_dot(evec, s);
      if (d == 0.0) continue;
      r1 += d * lambda * wo;
      r2 += d * lambda * wb * mu;
      lambda *= (wb + wo);
      if (vec) {
        factors[ngroup++] = lambda * mu;
        if (ngroup == ZOLT_VAV_GROUP) {
          ZOLT_CHECK(timed_vav_many(cone, &block->data, ngroup, factors, group, work2, work));
          ngroup = 0;
        }
      } else {
        ZOLT_CHECK(timed_outer_product(cone, X, lambda * mu, svec));
      }
    }
    if (ngroup > 0) ZOLT_CHECK(timed_vav_many(cone, &block->data, ngroup, factors, group, work2, work));
    if (!vec) ZOLT_CHECK(timed_adot(cone, &block->data, 1.0, work2, X, work));
  }
  if (r1 != 0.0) rhs1.val[i] += r1;
  if (r2 != 0.0) rhs2.val[i] += r2;
  ZOLT_CHECK(ZOLTSchurMatAddRow(M, i, 1.0, work));
  return 0;
}

static void row_work_release(SDPCone cone, SDPRowWork *rw) {
  if (rw->owned) {
    ZOLTVecDestroy(&rw->work);
    ZOLTVecDestroy(&rw->work2);
    for (int j = 0; j < cone->nblocks; j++) {
      if (rw->evec) SDPConeVecDestroy(&rw->evec[j]);
      if (rw->svec) SDPConeVecDestroy(&rw->svec[j]);
      if (rw->index) ZOLTIndexDestroy(&rw->index[j]);
      if (rw->X && rw->has_x && rw->has_x[j]) ZOLTVMatDestroy(&rw->X[j]);
    }
  }
  if (rw->group)
    for (long g = 0; g < (long)cone->nblocks * ZOLT_VAV_GROUP; g++) SDPConeVecDestroy(&rw->group[g]);
  ZOLT_FREE(rw->group);
  ZOLT_FREE(rw->evec);
  ZOLT_FREE(rw->svec);
  ZOLT_FREE(rw->index);
  ZOLT_FREE(rw->X);
  ZOLT_FREE(rw->has_x);
}

int SDPConeRowWorkDestroy(SDPCone cone) {
  for (int t = 0; t < cone->nrowwork; t++) row_work_release(cone, &cone->rowwork[t]);
  ZOLT_FREE(cone->rowwork);
  ZOLT_FREE(cone->rowdeferred);
  cone->nrowwork = 0;
  return 0;
}

/* X arrays of the other threads are made only while all of them together
 * stay below this many doubles (or one Newton matrix), so that threads do
 * not multiply the memory of large blocks; rows needing a missing X wait
 * for the sequential pass. */
constexpr long kThreadXDoubles = 16L * 1024 * 1024;

/* Work areas for nthreads threads, made before the parallel region: the
 * allocator is process-wide. */
static int row_work_create(SDPCone cone, int nthreads) {
  if (cone->nrowwork >= nthreads) return 0;
  ZOLT_CHECK(SDPConeRowWorkDestroy(cone));
  int nb = cone->nblocks, m2 = cone->work.dim;
  ZOLT_CALLOC(cone->rowwork, SDPRowWork, nthreads);
  cone->nrowwork = nthreads;
  ZOLT_CALLOC(cone->rowdeferred, int, m2 > 0 ? m2 : 1);
  long xbudget = (long)m2 * m2 > kThreadXDoubles ? (long)m2 * m2 : kThreadXDoubles;
  for (int t = 0; t < nthreads; t++) {
    SDPRowWork *rw = &cone->rowwork[t];
    rw->owned = t > 0;
    ZOLT_CALLOC(rw->evec, SDPConeVec, nb > 0 ? nb : 1);
    ZOLT_CALLOC(rw->svec, SDPConeVec, nb > 0 ? nb : 1);
    ZOLT_CALLOC(rw->index, ZOLTIndex, nb > 0 ? nb : 1);
    ZOLT_CALLOC(rw->X, ZOLTVMat, nb > 0 ? nb : 1);
    ZOLT_CALLOC(rw->has_x, int, nb > 0 ? nb : 1);
    ZOLT_CALLOC(rw->group, SDPConeVec, nb > 0 ? (long)nb * ZOLT_VAV_GROUP : 1);
    for (int j = 0; j < nb; j++)
      for (int g = 0; g < ZOLT_VAV_GROUP; g++)
        if (cone->blocks[j].n > 0) ZOLT_CHECK(SDPConeVecCreate(cone->blocks[j].n, &rw->group[(long)j * ZOLT_VAV_GROUP + g]));
    if (t == 0) continue;
    ZOLT_CHECK(ZOLTVecDuplicate(cone->work, &rw->work));
    ZOLT_CHECK(ZOLTVecDuplicate(cone->work2, &rw->work2));
    for (int j = 0; j < nb; j++) {
      SDPBlock *block = &cone->blocks[j];
      int n = block->n;
      ZOLTVMatInitialize(&rw->X[j]);
      if (n < 1) continue;
      ZOLT_CHECK(SDPConeVecCreate(n, &rw->evec[j]));
      ZOLT_CHECK(SDPConeVecDuplicate(rw->evec[j], &rw->svec[j]));
      ZOLT_CHECK(ZOLTIndexCreate(n, &rw->index[j]));
      long nn = (long)n * (n + 1) / 2;
      if ((long)(nthreads - 1) * nn <= xbudget) {
        ZOLT_CHECK(ZOLTMakeVMat(block->format, n, &rw->X[j]));
        int isset = 0;
        ZOLT_CHECK(ZOLTVMatIsSet(rw->X[j], &isset));
        rw->has_x[j] = isset;
      }
    }
  }
  return 0;
}

/* Thread 0 works in the cone's and the blocks' own areas, as they are now. */
static int row_work_main(SDPCone cone, SDPRowWork *rw) {
  rw->work = cone->work;
  rw->work2 = cone->work2;
  for (int j = 0; j < cone->nblocks; j++) {
    SDPBlock *block = &cone->blocks[j];
    rw->evec[j] = block->evec;
    rw->svec[j] = block->svec;
    rw->index[j] = block->evec_index;
    rw->X[j] = block->X;
    int isset = 0;
    ZOLT_CHECK(ZOLTVMatIsSet(block->X, &isset));
    rw->has_x[j] = isset;
  }
  return 0;
}

/* Rows go to the threads from this many on (the rows come out the same
 * either way).  Below it a row costs from about a microsecond (theta1's and
 * max-cut's matrices of one term) to about twenty (arch0's matrices of rank
 * six), so there the rows go to the threads when their estimated work (the
 * blocks' rowcost) reaches kParallelRowCost, about a millisecond here: arch0
 * 3.6e6 for 2.1 ms, control2 0.9e6 for 0.3 ms; gpp250g, 0.4e6 for 0.8 to
 * 1 ms (its matrices of one term cost more than their nonzeros say), gained
 * nothing on the threads when tried.  Less work is not worth a start of the
 * threads, nor their idle spinning after it.  The choice is made from the
 * data, not from a clock, so a solve does the same work, and the same
 * allocations, every time. */
constexpr int kParallelRows = 256;
constexpr double kParallelRowCost = 2e6;

int SDPConeComputeHessian(SDPCone cone, double mu, ZOLTSchurMat M, ZOLTVec rhs1, ZOLTVec rhs2) {
  SDPConeValid(cone);
  int nrows = rhs1.dim, nthreads = ZOLTSchurMatThreads(M);
  cone->nthreads = nthreads;
  if (nthreads < 1 || (nrows < kParallelRows && cone->rowcost < kParallelRowCost)) nthreads = 1;
  ZOLT_CHECK(row_work_create(cone, nthreads));
  SDPRowWork *work = cone->rowwork;
  ZOLT_CHECK(row_work_main(cone, &work[0]));
  if (nthreads == 1) {
    for (int i = 0; i < nrows; i++) ZOLT_CHECK(hessian_row(cone, &work[0], i, mu, M, rhs1, rhs2, false));
    return 0;
  }
  int *deferred = cone->rowdeferred;
  for (int i = 0; i < nrows; i++) deferred[i] = 0;
  /* The smallest failing row; an atomic rather than a named critical
   * section, whose lock would be a global symbol of the library. */
  std::atomic<int> first_failure{nrows};
  int team = ZOLTThreadsBegin(nthreads);
#pragma omp parallel
  {
    /* A failing row is reported by this thread when it is computed again. */
    SDPRowWork *rw = &work[ZOLTThreadIndex()];
    int was = ZOLTSetThreadSilent(1);
#pragma omp for schedule(dynamic, 4)
    for (int i = 0; i < nrows; i++) {
      if (first_failure.load(std::memory_order_relaxed) < nrows) continue;
      int info = hessian_row(cone, rw, i, mu, M, rhs1, rhs2, true);
      if (info == kRowDeferred) {
        deferred[i] = 1;
      } else if (info) {
        int seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
      }
    }
    ZOLTSetThreadSilent(was);
  }
  ZOLTThreadsEnd(team);
  /* A failure is computed again on this thread, which reports it. */
  const int failed = first_failure.load();
  if (failed < nrows) {
    ZOLT_CHECK(hessian_row(cone, &work[0], failed, mu, M, rhs1, rhs2, false));
    ZOLT_ERROR(1, "Newton row %d failed on a thread and not on the main one\n", failed);
  }
  for (int i = 0; i < nrows; i++)
    if (deferred[i]) ZOLT_CHECK(hessian_row(cone, &work[0], i, mu, M, rhs1, rhs2, false));
  return 0;
}

int SDPConeComputeRHS(SDPCone cone, int blockj, double mu, ZOLTVec vrow, ZOLTVec rhs1, ZOLTVec rhs2) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  SDPBlock *block = &cone->blocks[blockj];
  ZOLT_CHECK(ZOLTVMatZeroEntries(block->X));
  ZOLT_CHECK(ZOLTDualMatInverseAdd(block->S, mu, block->X));
  ZOLT_CHECK(timed_adot(cone, &block->data, 1.0, vrow, block->X, rhs2));
  return 0;
}

int SDPConeMultiply(SDPCone cone, int blockj, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  SDPBlock *block = &cone->blocks[blockj];
  ZOLTBlockData *list = &block->data;
  int n = block->n;
  ZOLT_CHECK(ZOLTVMatZeroEntries(block->X));
  ZOLT_CHECK(ZOLTBlockASum(list, -1.0, vin, block->X));
  ZOLT_CHECK(ZOLTDSMatSetArray(block->DS, block->X));
  for (int p = 0; p < list->count; p++) {
    int v = list->vars[p], rank = 0;
    if (vrow.val[v] == 0.0) continue;
    ZOLTDataMat A = list->mats[p];
    ZOLT_CHECK(ZOLTDataMatGetRank(A, &rank, n));
    double t = 0.0;
    for (int k = 0; k < rank; k++) {
      double lambda = 0.0, q = 0.0;
      ZOLT_CHECK(ZOLTDataMatGetEig(A, k, block->evec, block->evec_index, &lambda));
      if (lambda == 0.0) continue;
      ZOLT_CHECK(timed_inverse_multiply(cone, block->S, block->evec_index, block->evec, block->svec));
      ZOLT_CHECK(ZOLTDSVecVec(block->DS, block->svec, &q));
      t += q * lambda;
    }
    double r = t * vrow.val[v] * mu * list->scale;
    if (r != 0.0) vout.val[v] += r;
  }
  return 0;
}

int SDPConeComputeSS(SDPCone cone, int blockj, ZOLTVec y, ZOLTVMat T) {
  int info = ZOLTVMatZeroEntries(T);
  if (!info) info = ZOLTBlockASum(&cone->blocks[blockj].data, 1.0, y, T);
  if (info) {
    ZOLT_PRINT_ERROR("Block Number: %d,\n", blockj);
    return info;
  }
  return 0;
}

/* The rank-one terms of X are gathered kXPanel at a time and added by one
 * matrix product per kXColumns columns of the packed upper triangle:
 * X += V diag(w) V'.  The columns are split the same way at any number of
 * threads. */
constexpr int kXPanel = 128;
constexpr int kXColumns = 64;

struct XPanel {
  double *V, *W, *w, *T; /* n x kXPanel twice, kXPanel weights, n x kXColumns per thread */
  int count, nthreads;
};

static void x_panel_flush(XPanel *P, double *x, int n) {
  int K = P->count;
  if (K == 0) return;
  for (int k = 0; k < K; k++)
    for (int i = 0; i < n; i++) P->W[i + (long)k * n] = P->V[i + (long)k * n] * P->w[k];
  int nblocks = (n + kXColumns - 1) / kXColumns;
#pragma omp parallel for schedule(dynamic, 1) num_threads(P->nthreads) if (n >= 256)
  for (int b = 0; b < nblocks; b++) {
    int j0 = b * kXColumns, j1 = j0 + kXColumns < n ? j0 + kXColumns : n;
    double *t = P->T + (long)ZOLTThreadIndex() * n * kXColumns;
    ffinteger rows = j1, cols = j1 - j0, kk = K, ldv = n, ldt = j1;
    double one = 1.0, zero = 0.0;
    dgemm_("N", "T", &rows, &cols, &kk, &one, P->W, &ldv, P->V + j0, &ldv, &zero, t, &ldt);
    for (int j = j0; j < j1; j++) {
      double *col = x + (long)j * (j + 1) / 2;
      const double *tc = t + (long)(j - j0) * j1;
      for (int i = 0; i <= j; i++) col[i] += tc[i];
    }
  }
  P->count = 0;
}

int SDPConeComputeXX(SDPCone cone, int blockj, ZOLTVec dy, double mu, ZOLTDualMat S, ZOLTVMat X) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  SDPBlock *block = &cone->blocks[blockj];
  ZOLTBlockData *list = &block->data;
  int n = block->n, nn = 0;
  double mub = mu * block->barrier_weight, *x = 0;
  ZOLT_CHECK(ZOLTVMatZeroEntries(X));
  /* The panel needs the packed array of X; without it (or its memory) the
   * terms go in one by one. */
  XPanel P = {0, 0, 0, 0, 0, ZOLTThreadsCurrent()};
  ZOLT_CHECK(ZOLTVMatGetArray(X, &x, &nn));
  bool panel = block->format == 'P' && x && (long)nn >= (long)n * (n + 1) / 2 && n > 0;
  if (panel) {
    P.V = (double *)ZOLTAllocate((long)n * kXPanel, sizeof(double));
    P.W = (double *)ZOLTAllocate((long)n * kXPanel, sizeof(double));
    P.w = (double *)ZOLTAllocate(kXPanel, sizeof(double));
    P.T = (double *)ZOLTAllocate((long)n * kXColumns * P.nthreads, sizeof(double));
    panel = P.V && P.W && P.w && P.T;
  }
  int info = 0;
  for (int p = 0; !info && p < list->count; p++) {
    int v = list->vars[p], rank = 0;
    double dyv = dy.val[v];
    if (dyv == 0.0) continue;
    ZOLTDataMat A = list->mats[p];
    info = ZOLTDataMatGetRank(A, &rank, n);
    for (int k = 0; !info && k < rank; k++) {
      double lambda = 0.0;
      info = ZOLTDataMatGetEig(A, k, block->evec, block->evec_index, &lambda);
      if (info || lambda == 0.0) continue;
      double weight = lambda * dyv * mub * list->scale;
      if (panel) {
        SDPConeVec col = {n, P.V + (long)P.count * n};
        info = timed_inverse_multiply(cone, S, block->evec_index, block->evec, col);
        P.w[P.count++] = weight;
        if (P.count == kXPanel) x_panel_flush(&P, x, n);
      } else {
        info = timed_inverse_multiply(cone, S, block->evec_index, block->evec, block->svec);
        if (!info) info = timed_outer_product(cone, X, weight, block->svec);
      }
    }
    if (info) ZOLT_PRINT_ERROR("Variable Number: %d,\n", v);
  }
  if (!info && panel) x_panel_flush(&P, x, n);
  ZOLT_FREE(P.V);
  ZOLT_FREE(P.W);
  ZOLT_FREE(P.w);
  ZOLT_FREE(P.T);
  int info2 = ZOLTVMatRestoreArray(X, &x, &nn);
  if (info || info2) {
    ZOLT_TRACE();
    return info ? info : info2;
  }
  ZOLT_CHECK(ZOLTDualMatInverseAdd(S, mub, X));
  return 0;
}

int SDPConeComputeX3(SDPCone cone, int blockj, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVMat X) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  SDPBlock *block = &cone->blocks[blockj];
  double shift = 1e-12, grow = 1e-12;
  int psd = 0, full = 0;
  ZOLT_CHECK(SDPConeComputeSS(cone, blockj, y, X));
  ZOLT_CHECK(ZOLTDualMatSetArray(block->S2, X));
  ZOLT_CHECK(ZOLTDualMatCholeskyFactor(block->S2, &psd));
  if (!psd) ZOLTLogMessage(0, 2, "Primal SDP Block %2.0f not PSD\n", (double)blockj);
  ZOLT_CHECK(ZOLTDualMatInvert(block->S2));
  ZOLT_CHECK(SDPConeComputeXX(cone, blockj, dy, mu, block->S2, X));
  ZOLT_CHECK(ZOLTDualMatIsFull(block->S2, &full));
  if (full) {
    int psdx = 0;
    while (psdx == 0 && grow < 0.2) {
      ZOLT_CHECK(ZOLTVMatShiftDiagonal(X, shift));
      ZOLT_CHECK(ZOLTVMatScaleDiagonal(X, 1.0 + grow));
      ZOLTLogMessage(0, 10, "VMat: shift diagonal: %4.2e, scale diagonal: %4.2e.\n", shift, 1.0 + grow);
      ZOLT_CHECK(ZOLTDualMatSetArray(block->S2, X));
      ZOLT_CHECK(ZOLTDualMatCholeskyFactor(block->S2, &psdx));
      shift *= 10.0;
      grow *= 10.0;
    }
  } else {
    ZOLT_CHECK(ZOLTVMatShiftDiagonal(X, 1e-12));
    ZOLT_CHECK(ZOLTVMatScaleDiagonal(X, 1.0 + 1e-10));
    ZOLTLogMessage(0, 10, "XMat: shift diagonal: %4.2e, scale diagonal: %4.2e.\n", 1e-12, 1.0 + 1e-10);
  }
  return 0;
}

int SDPConeComputeXDot(SDPCone cone, int blockj, ZOLTVec y, ZOLTVMat X, ZOLTVec ax, double *xtrace,
                       double *xnorm, double *tracexs) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  ZOLTBlockData *list = &cone->blocks[blockj].data;
  ZOLTVec work2 = cone->work2;
  double scale = list->scale;
  ZOLT_CHECK(ZOLTVecZero(work2));
  ZOLT_CHECK(timed_adot(cone, list, -1.0 / scale, y, X, work2));
  *xtrace = work2.val[cone->nvars + 1];
  ZOLT_CHECK(ZOLTVecSum(work2, tracexs));
  ZOLT_CHECK(ZOLTVMatNormF2(X, xnorm));
  ZOLT_CHECK(ZOLTVecSet(1.0, work2));
  ZOLT_CHECK(timed_adot(cone, list, 1.0 / scale, work2, X, ax));
  return 0;
}

int SDPConeComputeS(SDPCone cone, int blockj, double cc, const double y[], int mm, double r, int n, double s[],
                    int nn) {
  ZOLT_CHECK(SDPConeCheckN(cone, blockj, n));
  ZOLT_CHECK(SDPConeCheckM(cone, mm));
  if (n < 1) return 0;
  int m = cone->nvars;
  for (int i = 0; i < mm; i++)
    if (!std::isfinite(y[i])) ZOLT_ERROR(1, "y[%d] is not a finite number\n", i);
  if (!std::isfinite(cc) || !std::isfinite(r)) ZOLT_ERROR(1, "Coefficient of C or r is not a finite number\n");
  /* Before set-up the cone has no work vector yet: use a temporary one. */
  ZOLTVec w = cone->work, tmp = {0, 0};
  if (w.dim != m + 2 || !w.val) {
    ZOLT_CHECK(ZOLTVecCreateSeq(m + 2, &tmp));
    w = tmp;
  }
  w.val[0] = -1.0 * cc;
  w.val[m + 1] = -r;
  for (int i = 1; i <= mm; i++) w.val[i] = y[i - 1];
  char format = 'P';
  ZOLTVMat T;
  ZOLTVMatInitialize(&T);
  int info = SDPConeGetStorageFormat(cone, blockj, &format);
  if (!info) info = ZOLTMakeVMatWithArray(format, s, nn, n, &T);
  if (!info) info = SDPConeComputeSS(cone, blockj, w, T);
  int info2 = ZOLTVMatDestroy(&T);
  ZOLTVecDestroy(&tmp);
  if (info || info2) {
    ZOLT_TRACE();
    return info ? info : info2;
  }
  return 0;
}

} /* extern "C" */
