/* The data-matrix list of a semidefinite block and the computations the cone
 * performs over all matrices of a block at once.  The list does not know the
 * kinds of its matrices; it only calls the data-matrix wrappers. */
#include "sdpcone.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "zolthost.h"
#include "zoltthreads.h"

extern "C" {

static void forget_terms(ZOLTBlockData *list) {
  ZOLT_FREE(list->tstart);
  ZOLT_FREE(list->tflags);
  ZOLT_FREE(list->talpha);
  ZOLT_FREE(list->tpos);
  ZOLT_FREE(list->trowcol);
  ZOLT_FREE(list->tval);
  ZOLT_FREE(list->tone);
  ZOLT_FREE(list->eform);
  list->tcount = -1;
  list->torder = 0;
}

/* The terms describe the list as it was at set-up only. */
static inline bool terms_valid(const ZOLTBlockData *list) { return list->tcount == list->count && list->tstart; }

int ZOLTBlockDataInitialize(ZOLTBlockData *list) {
  list->capacity = 0;
  list->count = 0;
  list->vars = 0;
  list->mats = 0;
  list->r = 1.0;
  list->scale = 1.0;
  list->tstart = 0;
  list->tflags = 0;
  list->talpha = 0;
  list->tpos = 0;
  list->trowcol = 0;
  list->tval = 0;
  list->tone = 0;
  list->eform = 0;
  list->tcount = -1;
  list->torder = 0;
  return 0;
}

int ZOLTBlockDataAllocate(ZOLTBlockData *list, int nmax) {
  if (!list || list->capacity >= nmax) return 0;
  ZOLTLogMessage(0, 18, "REALLOCATING SPACE FOR %d SDP BLOCK MATRICES! Previously allocated: %d \n", nmax,
                 list->capacity);
  ZOLTDataMat *mats = (ZOLTDataMat *)ZOLTAllocate(nmax, sizeof(ZOLTDataMat));
  if (!mats) ZOLT_ERROR(1, "Memory allocation failed for %d data matrices\n", nmax);
  int *vars = (int *)ZOLTAllocate(nmax, sizeof(int));
  if (!vars) {
    ZOLT_FREE(mats);
    ZOLT_ERROR(1, "Memory allocation failed for %d data matrices\n", nmax);
  }
  for (int i = 0; i < nmax; i++) {
    vars[i] = 0;
    ZOLT_CHECK(ZOLTDataMatInitialize(&mats[i]));
  }
  if (list->capacity >= 1) {
    for (int i = 0; i < list->count; i++) {
      mats[i] = list->mats[i];
      vars[i] = list->vars[i];
    }
    /* Places beyond count hold only the not-set or the zero kind: no data. */
    ZOLT_FREE(list->mats);
    ZOLT_FREE(list->vars);
  } else {
    list->count = 0;
  }
  list->capacity = nmax;
  list->mats = mats;
  list->vars = vars;
  return 0;
}

int ZOLTBlockDataDestroy(ZOLTBlockData *list) {
  if (!list) return 0;
  ZOLTLogMessage(0, 18, "Destroying All Existing Data Matrices \n");
  /* Every place, not only the first count: a matrix whose test rejected it
   * at addition is released here as well. */
  for (int i = 0; i < list->capacity; i++) {
    int info = ZOLTDataMatDestroy(&list->mats[i]);
    if (info) {
      ZOLT_PRINT_ERROR("Variable Number: %d,\n", list->vars[i]);
      return info;
    }
    list->vars[i] = 0;
  }
  list->count = 0;
  ZOLT_FREE(list->mats);
  ZOLT_FREE(list->vars);
  forget_terms(list);
  return ZOLTBlockDataInitialize(list);
}

/* Releases a matrix that could not be put into a list. */
static void release_matrix(ZOLTDataMatOps *ops, void *data) {
  ZOLTDataMat tmp;
  ZOLTDataMatInitialize(&tmp);
  ZOLTDataMatSetData(&tmp, ops, data);
  ZOLTDataMatDestroy(&tmp);
}

/* The list owns the matrix from the call on: a rejected one is released. */
int ZOLTBlockAddDataMatrix(ZOLTBlockData *list, int vari, ZOLTDataMatOps *ops, void *data) {
  forget_terms(list);
  if (list->count >= list->capacity) {
    int info = ZOLTBlockDataAllocate(list, 2 * list->capacity + 7);
    if (info) {
      release_matrix(ops, data);
      ZOLT_TRACE();
      return info;
    }
  }
  int k = list->count;
  int info = ZOLTDataMatDestroy(&list->mats[k]);
  if (!info) info = ZOLTDataMatSetData(&list->mats[k], ops, data);
  if (info) {
    ZOLTDataMatDestroy(&list->mats[k]);
    ZOLTDataMatInitialize(&list->mats[k]);
    ZOLT_PRINT_ERROR("Variable Number: %d,\n", vari);
    return info;
  }
  list->vars[k] = vari;
  list->count++;
  return 0;
}

int ZOLTBlockSetDataMatrix(ZOLTBlockData *list, int vari, ZOLTDataMatOps *ops, void *data) {
  int info = ZOLTBlockRemoveDataMatrix(list, vari);
  if (info) {
    release_matrix(ops, data);
    ZOLT_TRACE();
    return info;
  }
  ZOLT_CHECK(ZOLTBlockAddDataMatrix(list, vari, ops, data));
  return 0;
}

int ZOLTBlockRemoveDataMatrix(ZOLTBlockData *list, int vari) {
  forget_terms(list);
  int i;
  for (i = 0; i < list->count; i++)
    if (list->vars[i] == vari) break;
  if (i >= list->count) return 0;
  int info = ZOLTDataMatDestroy(&list->mats[i]);
  if (!info) info = ZOLTSetDataMatZero(&list->mats[i]);
  if (info) {
    ZOLT_PRINT_ERROR("Variable Number: %d,\n", vari);
    return info;
  }
  for (int k = i; k < list->count - 1; k++) {
    list->mats[k] = list->mats[k + 1];
    list->vars[k] = list->vars[k + 1];
  }
  list->count--;
  list->vars[list->count] = 0;
  info = ZOLTSetDataMatZero(&list->mats[list->count]);
  if (info) {
    ZOLT_PRINT_ERROR("Variable Number: %d,\n", vari);
    return info;
  }
  return 0;
}

int ZOLTBlockGetMatrix(ZOLTBlockData *list, int i, int *vari, double *scale, ZOLTDataMat *mat) {
  if (i < 0 || i >= list->count) ZOLT_ERROR(ZOLT_ERR_NO_ARRAY, "Invalid Matrix request.  0 <= %d < %d\n", i, list->count);
  if (vari) *vari = list->vars[i];
  if (scale) *scale = list->scale;
  if (mat) *mat = list->mats[i];
  return 0;
}

int ZOLTBlockDataCountMatrices(ZOLTBlockData *list, int *count) {
  *count = list->count;
  return 0;
}

int ZOLTBlockDataMarkVariables(ZOLTBlockData *list, int counts[]) {
  for (int i = 0; i < list->count; i++) counts[list->vars[i]]++;
  return 0;
}

/* Reports a failing matrix operation with its variable and passes the code on. */
#define ZOLT_CHECK_VAR(call, vari)                          \
  do {                                                      \
    int zolt_vinfo_ = (call);                               \
    if (zolt_vinfo_) {                                      \
      ZOLT_PRINT_ERROR("Variable Number: %d,\n", (vari));   \
      return zolt_vinfo_;                                   \
    }                                                       \
  } while (0)

int ZOLTBlockASum(ZOLTBlockData *list, double a, ZOLTVec y, ZOLTVMat X) {
  int n = 0, nn = 0;
  double *x = 0;
  ZOLT_CHECK(ZOLTVMatGetSize(X, &n));
  ZOLT_CHECK(ZOLTVMatGetArray(X, &x, &nn));
  for (int i = 0; i < list->count; i++) {
    int v = list->vars[i];
    double yv = y.val[v];
    if (yv == 0.0) continue;
    ZOLT_CHECK_VAR(ZOLTDataMatAddMultiple(list->mats[i], -a * list->scale * yv, x, nn, n), v);
  }
  ZOLT_CHECK(ZOLTVMatRestoreArray(X, &x, &nn));
  return 0;
}

/* Matrices whose flat dot sums run side by side in ZOLTBlockADot (eight
 * were slower: too many streams of terms at once). */
constexpr int kDotGroup = 4;

/* The flat dot sums of the G matrices idx[0 ... G - 1] over x: each matrix's
 * sum runs over its terms in their order, as it would alone; the sums of
 * different matrices are independent, so that their additions overlap
 * instead of each waiting for the one before it (all G up to the shortest,
 * then each on its own). */
extern "C++" template <int G>
inline void terms_dot(const ZOLTBlockData *list, const int idx[], const double *x, double d[]) {
  const int *tp = list->tpos;
  const double *tv = list->tval;
  int t[G], e[G], len = 0;
  double sum[G];
  for (int g = 0; g < G; g++) {
    t[g] = list->tstart[idx[g]];
    e[g] = list->tstart[idx[g] + 1];
    sum[g] = 0.0;
    if (g == 0 || e[g] - t[g] < len) len = e[g] - t[g];
  }
  for (int k = 0; k < len; k++)
    for (int g = 0; g < G; g++) sum[g] += tv[t[g] + k] * x[tp[t[g] + k]];
  for (int g = 0; g < G; g++) {
    for (int k = t[g] + len; k < e[g]; k++) sum[g] += tv[k] * x[tp[k]];
    d[g] = 2.0 * list->talpha[idx[g]] * sum[g];
  }
}

int ZOLTBlockADot(ZOLTBlockData *list, double a, ZOLTVec alpha, ZOLTVMat X, ZOLTVec ax) {
  int n = 0, nn = 0;
  double *x = 0;
  /* The kinds count every stored off-diagonal element twice; with the
   * diagonal halved their dot is the trace inner product A . X. */
  ZOLT_CHECK(ZOLTVMatScaleDiagonal(X, 0.5));
  ZOLT_CHECK(ZOLTVMatGetSize(X, &n));
  ZOLT_CHECK(ZOLTVMatGetArray(X, &x, &nn));
  /* Matrices with flat terms: the kind's own sum, without a call each, up to
   * kDotGroup of them side by side; each result is added in the list's
   * order. */
  bool flat = terms_valid(list) && n == list->torder && x && (long)nn >= (long)n * (n + 1) / 2;
  int group[kDotGroup], ngroup = 0;
  auto add = [&](int i, double d) {
    int v = list->vars[i];
    double t = a * alpha.val[v] * d * list->scale;
    if (t != 0.0) ax.val[v] += t;
  };
  auto flush = [&]() {
    double d[kDotGroup];
    switch (ngroup) {
      case 0: return;
      case 1: terms_dot<1>(list, group, x, d); break;
      case 2: terms_dot<2>(list, group, x, d); break;
      case 3: terms_dot<3>(list, group, x, d); break;
      default: terms_dot<4>(list, group, x, d); break;
    }
    for (int g = 0; g < ngroup; g++) add(group[g], d[g]);
    ngroup = 0;
  };
  for (int i = 0; i < list->count; i++) {
    int v = list->vars[i];
    if (alpha.val[v] == 0.0) continue;
    if (flat && (list->tflags[i] & ZOLT_TERMS_DOT)) {
      group[ngroup++] = i;
      if (ngroup == kDotGroup) flush();
      continue;
    }
    flush();
    double d = 0.0;
    ZOLT_CHECK_VAR(ZOLTDataMatDot(list->mats[i], x, nn, n, &d), v);
    add(i, d);
  }
  flush();
  ZOLT_CHECK(ZOLTVMatRestoreArray(X, &x, &nn));
  ZOLT_CHECK(ZOLTVMatScaleDiagonal(X, 2.0));
  return 0;
}

/* The quadratic forms of matrix i's terms for G vectors at once, each summed
 * in the order of one vector at a time. */
extern "C++" {
template <int G>
inline void terms_vav(const ZOLTBlockData *list, int i, const double *const x[], double q[]) {
  double sum[G];
  for (int g = 0; g < G; g++) sum[g] = 0.0;
  const int *rc = list->trowcol;
  const double *tv = list->tval;
  for (int t = list->tstart[i]; t < list->tstart[i + 1]; t++) {
    int r = rc[2 * t], c = rc[2 * t + 1];
    double val = tv[t];
    for (int g = 0; g < G; g++) {
      double p = x[g][r] * x[g][c] * val;
      sum[g] += (r == c) ? p : 2.0 * p;
    }
  }
  for (int g = 0; g < G; g++) q[g] = list->talpha[i] * sum[g];
}

/* The quadratic forms of an eigen form for G vectors at once, each summed in
 * the order of one vector at a time. */
template <int G>
inline void eigen_vav(const ZOLTEigenForm &E, const double *const x[], double q[]) {
  double sum[G];
  for (int g = 0; g < G; g++) sum[g] = 0.0;
  for (int k = 0, t0 = 0; k < E.pairs; k++) {
    double d[G];
    for (int g = 0; g < G; g++) d[g] = 0.0;
    if (!E.rows) {
      const double *u = E.vec + (long)k * E.n;
      for (int t = 0; t < E.n; t++)
        for (int g = 0; g < G; g++) d[g] += u[t] * x[g][t];
    } else {
      for (int t = t0; t < E.ends[k]; t++) {
        double u = E.vec[t];
        int r = E.rows[t];
        for (int g = 0; g < G; g++) d[g] += u * x[g][r];
      }
      t0 = E.ends[k];
    }
    for (int g = 0; g < G; g++) sum[g] += E.lambda[k] * d[g] * d[g];
  }
  for (int g = 0; g < G; g++) q[g] = E.alpha * sum[g];
}

/* x + nz(t) is x + t for t != 0 and x itself for t = +-0: adding -0.0 keeps
 * every x, -0.0 included, so a term that is zero is skipped without a
 * branch. */
static inline double nz(double t) { return t == 0.0 ? -0.0 : t; }

/* Blocks up to this order take two vectors side by side (vav_many<2>). */
constexpr int kPairOrder = 1024;

/* ZOLTBlockvAvMany for G vectors: one pass over the block's matrices, the
 * group's size fixed at compile time for the whole pass. */
template <int G>
int vav_many(ZOLTBlockData *list, bool flat, const double a[], const SDPConeVec w[], const double *alpha,
             double *out) {
  const double *x[G];
  double ag[G];
  for (int g = 0; g < G; g++) {
    x[g] = w[g].val;
    ag[g] = a[g];
  }
  const double scale = list->scale;
  const ZOLTTermOne *one = flat ? list->tone : 0;
#ifdef __SSE2__
  /* Two vectors, both with a factor, interleaved, so that a matrix of one
   * term takes both forms in one register: each lane is the scalar code's
   * operations in its order.  Interleaving costs the block's order, so only
   * lists of at least as many matrices take it. */
  alignas(16) double pairs[G == 2 ? 2 * kPairOrder : 2];
  const bool paired = G == 2 && one && ag[0] != 0.0 && ag[G - 1] != 0.0 && list->torder <= kPairOrder &&
                      list->count >= list->torder;
  if (paired)
    for (int r = 0; r < list->torder; r++) {
      pairs[2 * r] = x[0][r];
      pairs[2 * r + 1] = x[G - 1][r];
    }
  const __m128d AG = _mm_set_pd(ag[G - 1], ag[0]), SC = _mm_set1_pd(scale), ZERO = _mm_setzero_pd(),
                NEGZERO = _mm_set1_pd(-0.0);
#endif
  for (int i = 0; i < list->count; i++) {
    int v = one ? one[i].var : list->vars[i];
    double av = alpha[v];
    if (av == 0.0) continue;
    double q[G];
    if (one && one[i].single) {
      /* The sum of terms_vav over its one term. */
      int r = one[i].row, c = one[i].col;
      double val = one[i].val, f = (r == c) ? 1.0 : 2.0;
#ifdef __SSE2__
      if (paired) {
        __m128d P = _mm_mul_pd(_mm_mul_pd(_mm_load_pd(pairs + 2 * r), _mm_load_pd(pairs + 2 * c)), _mm_set1_pd(val));
        __m128d Q = _mm_mul_pd(_mm_set1_pd(one[i].alpha), _mm_add_pd(ZERO, _mm_mul_pd(_mm_set1_pd(f), P)));
        __m128d T = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(AG, _mm_set1_pd(av)), Q), SC);
        T = _mm_or_pd(T, _mm_and_pd(_mm_cmpeq_pd(T, ZERO), NEGZERO)); /* nz() of both */
        double o = out[v];
        o += _mm_cvtsd_f64(T);
        o += _mm_cvtsd_f64(_mm_unpackhi_pd(T, T));
        out[v] = o;
        continue;
      }
#endif
      for (int g = 0; g < G; g++) q[g] = one[i].alpha * (0.0 + f * (x[g][r] * x[g][c] * val));
    } else if (flat && (list->tflags[i] & ZOLT_TERMS_VECVEC)) {
      terms_vav<G>(list, i, x, q);
    } else if (flat && list->eform[i].pairs > 0) {
      eigen_vav<G>(list->eform[i], x, q);
    } else {
      for (int g = 0; g < G; g++) {
        q[g] = 0.0;
        if (ag[g] != 0.0) ZOLT_CHECK_VAR(ZOLTDataMatVecVec(list->mats[i], w[g], &q[g]), v);
      }
    }
    /* In the order of the vectors, as one call of ZOLTBlockvAv each; the
     * sum stays in a register between them. */
    double o = out[v];
    for (int g = 0; g < G; g++) {
      if (ag[g] == 0.0) continue;
      o += nz(ag[g] * av * q[g] * scale);
    }
    out[v] = o;
  }
  return 0;
}
}

int ZOLTBlockvAvMany(ZOLTBlockData *list, int count, const double a[], const SDPConeVec w[], ZOLTVec alpha,
                     ZOLTVec out) {
  if (count < 1) return 0;
  if (count > ZOLT_VAV_GROUP) ZOLT_ERROR(1, "%d vectors for one pass, at most %d\n", count, ZOLT_VAV_GROUP);
  bool flat = terms_valid(list);
  for (int g = 0; g < count; g++) flat = flat && w[g].val && w[g].dim >= list->torder;
  int info = 0;
  switch (count) {
    case 1: info = vav_many<1>(list, flat, a, w, alpha.val, out.val); break;
    case 2: info = vav_many<2>(list, flat, a, w, alpha.val, out.val); break;
    case 3: info = vav_many<3>(list, flat, a, w, alpha.val, out.val); break;
    default: info = vav_many<4>(list, flat, a, w, alpha.val, out.val); break;
  }
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

int ZOLTBlockvAv(ZOLTBlockData *list, double a, ZOLTVec alpha, SDPConeVec w, ZOLTVec out) {
  if (a == 0.0) return 0;
  ZOLT_CHECK(ZOLTBlockvAvMany(list, 1, &a, &w, alpha, out));
  return 0;
}

/* Lists shorter than this are factored on one thread. */
static const int kParallelFactors = 64;
/* Nor are lists whose eigensolver work, estimated as r^3 for a matrix of r
 * = min(2 nnz, n) rows, stays below this (some milliseconds): a parallel
 * region leaves its threads spinning for a while, which costs a small
 * problem more than the region saves. */
static const double kParallelFactorWork = 2e7;
/* A factorisation of order n takes up to 20 n^2 bytes of its own (the matrix,
 * its eigenvectors and the eigensolver's support); the threads together stay
 * within this many at once. */
static const long kParallelFactorBytes = 64L << 20;

/* The factorisations of the list's matrices on nthreads threads, each matrix
 * on one thread with that thread's own work areas, made here before the
 * region.  Each computes the eigenpairs of its own matrix only (the list
 * holds each of its matrices once: it destroys every entry), so every matrix
 * comes out the same on any thread.  A factorisation allocates its matrix's
 * eigenvectors, which is why the host's allocator must serve any thread.
 * The kinds that need an n-by-n work area take none here (the X array is a
 * single one).  The threads report nothing: a matrix that failed is left
 * unfactored, and the caller's pass on its own thread factors it again and
 * reports it. */
static void factor_on_threads(ZOLTBlockData *list, int n, int nthreads, int nd, int ni) {
  double *dwork = (double *)ZOLTAllocate((long)nthreads * (nd + n), sizeof(double));
  int *iwork = (int *)ZOLTAllocate((long)nthreads * ni, sizeof(int));
  if (dwork && iwork) {
    int team = ZOLTThreadsBegin(nthreads);
#pragma omp parallel
    {
      int t = ZOLTThreadIndex(), was = ZOLTSetThreadSilent(1);
      SDPConeVec v;
      v.dim = n;
      v.val = dwork + (long)t * (nd + n) + nd;
#pragma omp for schedule(dynamic, 4)
      for (int i = 0; i < list->count; i++)
        if (list->vars[i] != 0)
          (void)ZOLTDataMatFactor(list->mats[i], v, 0, 0, dwork + (long)t * (nd + n), nd, iwork + (long)t * ni, ni);
      ZOLTSetThreadSilent(was);
    }
    ZOLTThreadsEnd(team);
  }
  ZOLT_FREE(dwork);
  ZOLT_FREE(iwork);
}

int ZOLTBlockFactorThreads(ZOLTBlockData *list, int n, int nthreads) {
  if (nthreads <= 1 || list->count < kParallelFactors) return 1;
  double work = 0.0;
  for (int i = 0; i < list->count && work < kParallelFactorWork; i++) {
    int nnz = 0;
    if (list->vars[i] == 0 || ZOLTDataMatCountNonzeros(list->mats[i], &nnz, n)) continue;
    double r = 2.0 * nnz < n ? 2.0 * nnz : n;
    work += r * r * r;
  }
  return work < kParallelFactorWork ? 1 : nthreads;
}

int ZOLTBlockFactorData(ZOLTBlockData *list, ZOLTVMat X, SDPConeVec w, int nthreads) {
  /* The eigen forms point into the eigenpairs about to be made again. */
  forget_terms(list);
  int n = 0, nn = 0, info = 0;
  double *x = 0;
  ZOLT_CHECK(ZOLTVMatGetSize(X, &n));
  int nd = 26 * n + 1, ni = 13 * n + 1;
  long bytes = 20L * n * n;
  if (bytes > 0 && nthreads > kParallelFactorBytes / bytes) nthreads = (int)(kParallelFactorBytes / bytes);
  if (nthreads > 1 && ZOLTHostThreadSafe()) factor_on_threads(list, n, nthreads, nd, ni);
  double *dwork = (double *)ZOLTAllocate(nd, sizeof(double));
  int *iwork = (int *)ZOLTAllocate(ni, sizeof(int));
  if (!dwork || !iwork) {
    ZOLT_FREE(dwork);
    ZOLT_FREE(iwork);
    ZOLT_ERROR(1, "Memory allocation failed for the factorisation work space of order %d\n", n);
  }
  /* Matrices factored on the threads return at once. */
  info = ZOLTVMatGetArray(X, &x, &nn);
  for (int i = 0; !info && i < list->count; i++) {
    int v = list->vars[i];
    ZOLTLogMessage(0, 39, "SDP Data Mat Setup: %d\n", v);
    if (v == 0) continue;
    info = ZOLTDataMatFactor(list->mats[i], w, x, nn, dwork, nd, iwork, ni);
    if (info) ZOLT_PRINT_ERROR("Variable Number: %d,\n", v);
  }
  if (!info) info = ZOLTVMatRestoreArray(X, &x, &nn);
  ZOLT_FREE(dwork);
  ZOLT_FREE(iwork);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

int ZOLTBlockBuildTerms(ZOLTBlockData *list, int n) {
  forget_terms(list);
  int count = list->count;
  long total = 0;
  list->tstart = (int *)ZOLTAllocate(count + 1, sizeof(int));
  list->tflags = (int *)ZOLTAllocate(count + 1, sizeof(int));
  list->talpha = (double *)ZOLTAllocate(count + 1, sizeof(double));
  if (!list->tstart || !list->tflags || !list->talpha) {
    forget_terms(list);
    ZOLT_ERROR(1, "Memory allocation failed for the terms of %d data matrices\n", count);
  }
  for (int i = 0; i < count; i++) {
    int c = 0, f = 0;
    ZOLT_CHECK_VAR(ZOLTDataMatTerms(list->mats[i], n, &c, &f, 0, 0, 0, 0), list->vars[i]);
    if (!f || c < 0) c = 0;
    list->tflags[i] = f;
    list->tstart[i] = (int)total;
    total += c;
    if (total > 2147483647L) {
      forget_terms(list);
      return 0; /* too many to index: the matrices are called one by one */
    }
  }
  list->tstart[count] = (int)total;
  if (total > 0) {
    list->tpos = (int *)ZOLTAllocate(total, sizeof(int));
    list->trowcol = (int *)ZOLTAllocate(2 * total, sizeof(int));
    list->tval = (double *)ZOLTAllocate(total, sizeof(double));
    if (!list->tpos || !list->trowcol || !list->tval) {
      forget_terms(list);
      ZOLT_ERROR(1, "Memory allocation failed for %ld terms of the data matrices\n", total);
    }
  }
  for (int i = 0; i < count; i++) {
    int b = list->tstart[i];
    if (!list->tflags[i]) continue;
    int c = 0, f = 0;
    double alpha = 0.0;
    ZOLT_CHECK_VAR(ZOLTDataMatTerms(list->mats[i], n, &c, &f, list->tpos + b, list->trowcol + 2L * b, list->tval + b,
                                    &alpha),
                   list->vars[i]);
    list->talpha[i] = alpha;
  }
  list->tone = (ZOLTTermOne *)ZOLTAllocate(count + 1, sizeof(ZOLTTermOne));
  if (!list->tone) {
    forget_terms(list);
    ZOLT_ERROR(1, "Memory allocation failed for the terms of %d data matrices\n", count);
  }
  for (int i = 0; i < count; i++) {
    ZOLTTermOne &o = list->tone[i];
    int b = list->tstart[i];
    o.var = list->vars[i];
    o.single = (list->tflags[i] & ZOLT_TERMS_VECVEC) && list->tstart[i + 1] == b + 1;
    o.row = o.single ? list->trowcol[2L * b] : 0;
    o.col = o.single ? list->trowcol[2L * b + 1] : 0;
    o.val = o.single ? list->tval[b] : 0.0;
    o.alpha = list->talpha[i];
  }
  /* The matrices whose quadratic forms the terms do not give may give
   * their eigenpairs instead. */
  list->eform = (ZOLTEigenForm *)ZOLTAllocate(count + 1, sizeof(ZOLTEigenForm));
  if (!list->eform) {
    forget_terms(list);
    ZOLT_ERROR(1, "Memory allocation failed for the eigenpairs of %d data matrices\n", count);
  }
  for (int i = 0; i < count; i++) {
    list->eform[i].pairs = 0;
    if (list->tflags[i] & ZOLT_TERMS_VECVEC) continue;
    ZOLT_CHECK_VAR(ZOLTDataMatEigenForm(list->mats[i], n, &list->eform[i]), list->vars[i]);
  }
  list->tcount = count;
  list->torder = n;
  return 0;
}

int ZOLTBlockDataRank(ZOLTBlockData *list, int *trank, int n) {
  int total = 0;
  for (int i = 0; i < list->count; i++) {
    int v = list->vars[i];
    if (v == 0) continue;
    int r = 0;
    ZOLT_CHECK_VAR(ZOLTDataMatGetRank(list->mats[i], &r, n), v);
    total += r;
  }
  *trank = total;
  return 0;
}

int ZOLTBlockDataRowSparsity(ZOLTBlockData *list, int row, int mask[], int rnnz[], int n) {
  if (!mask) return 0;
  for (int i = 0; i < list->count; i++) {
    int v = list->vars[i];
    if (mask[v] == 0) continue;
    int k = 0;
    ZOLT_CHECK_VAR(ZOLTDataMatGetRowNonzeros(list->mats[i], row, n, rnnz, &k), v);
  }
  return 0;
}

int ZOLTBlockANorm2(ZOLTBlockData *list, ZOLTVec anorm2, int n) {
  for (int i = 0; i < list->count; i++) {
    int v = list->vars[i];
    double f = 0.0;
    ZOLT_CHECK_VAR(ZOLTDataMatFNorm2(list->mats[i], n, &f), v);
    double t = f * list->scale;
    if (t != 0.0) anorm2.val[v] += t;
  }
  return 0;
}

} /* extern "C" */
