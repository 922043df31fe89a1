/* Generic wrappers of the data-matrix role: each checks the slot, calls it
 * with the kind's data and reports a missing or failing slot with the
 * table's name. */
#include "zoltdatamat.h"

namespace {

const char kNotSetName[] = "MATRIX NOT SET";

const char *ops_name(const ZOLTDataMatOps *ops) {
  if (!ops) return kNotSetName;
  return ops->name ? ops->name : "";
}

/* The table of a handle without a kind, every slot empty: built on first
 * use (a function-local static) and only read afterwards. */
ZOLTDataMatOps *notset_table() {
  static ZOLTDataMatOps table = [] {
    ZOLTDataMatOps t;
    ZOLTDataMatOpsReset(&t);
    return t;
  }();
  return &table;
}

}  // namespace

#define DATAMAT_NOT_DEFINED(A) ZOLT_ERROR(1, "Data natrix type: %s, Operation not defined\n", ops_name((A).ops))

#define DATAMAT_CALL(A, call)                                     \
  do {                                                            \
    int zolt_code_ = (call);                                      \
    if (zolt_code_) {                                             \
      ZOLT_PRINT_ERROR("Data natrix type: %s,\n", ops_name((A).ops)); \
      return zolt_code_;                                          \
    }                                                             \
  } while (0)

#define DATAMAT_SLOT(A, slot) ((A).ops && (A).ops->slot)

extern "C" int ZOLTDataMatOpsReset(ZOLTDataMatOps *ops) {
  if (!ops) return 0;
  ops->id = 0;
  ops->addmultiple = 0;
  ops->dot = 0;
  ops->getrank = 0;
  ops->geteig = 0;
  ops->vecvec = 0;
  ops->addrowmultiple = 0;
  ops->multiply = 0;
  ops->factor1 = 0;
  ops->factor2 = 0;
  ops->fnorm2 = 0;
  ops->rownonzeros = 0;
  ops->countnonzeros = 0;
  ops->test = 0;
  ops->destroy = 0;
  ops->view = 0;
  ops->terms = 0;
  ops->name = kNotSetName;
  return 0;
}

extern "C" int ZOLTDataMatInitialize(ZOLTDataMat *A) {
  A->ops = notset_table();
  A->data = 0;
  return 0;
}

extern "C" int ZOLTDataMatSetData(ZOLTDataMat *A, ZOLTDataMatOps *ops, void *data) {
  A->ops = ops ? ops : notset_table();
  A->data = data;
  ZOLT_CHECK(ZOLTDataMatTest(*A));
  return 0;
}

extern "C" int ZOLTDataMatTest(ZOLTDataMat A) {
  if (!A.ops || A.ops == notset_table() || !A.ops->test) return 0;
  DATAMAT_CALL(A, A.ops->test(A.data));
  return 0;
}

extern "C" int ZOLTDataMatDestroy(ZOLTDataMat *A) {
  if (A->ops && A->ops->destroy) {
    DATAMAT_CALL(*A, A->ops->destroy(A->data));
  }
  ZOLTDataMatInitialize(A);
  return 0;
}

extern "C" int ZOLTDataMatAddMultiple(ZOLTDataMat A, double a, double v[], int nn, int n) {
  if (!DATAMAT_SLOT(A, addmultiple)) DATAMAT_NOT_DEFINED(A);
  DATAMAT_CALL(A, A.ops->addmultiple(A.data, a, v, nn, n));
  return 0;
}

extern "C" int ZOLTDataMatDot(ZOLTDataMat A, double x[], int nn, int n, double *r) {
  if (!DATAMAT_SLOT(A, dot)) DATAMAT_NOT_DEFINED(A);
  DATAMAT_CALL(A, A.ops->dot(A.data, x, nn, n, r));
  return 0;
}

extern "C" int ZOLTDataMatGetRank(ZOLTDataMat A, int *rank, int n) {
  if (!DATAMAT_SLOT(A, getrank)) DATAMAT_NOT_DEFINED(A);
  DATAMAT_CALL(A, A.ops->getrank(A.data, rank, n));
  return 0;
}

extern "C" int ZOLTDataMatGetEig(ZOLTDataMat A, int k, SDPConeVec v, ZOLTIndex ind, double *lambda) {
  if (!DATAMAT_SLOT(A, geteig)) DATAMAT_NOT_DEFINED(A);
  if (!ind.indx) ZOLT_ERROR(2, "Index list has no array\n");
  ind.indx[0] = 0;
  DATAMAT_CALL(A, A.ops->geteig(A.data, k, lambda, v.val, v.dim, ind.indx + 1, ind.indx));
  return 0;
}

extern "C" int ZOLTDataMatVecVec(ZOLTDataMat A, SDPConeVec x, double *r) {
  if (!DATAMAT_SLOT(A, vecvec)) DATAMAT_NOT_DEFINED(A);
  DATAMAT_CALL(A, A.ops->vecvec(A.data, x.val, x.dim, r));
  return 0;
}

extern "C" int ZOLTDataMatFactor(ZOLTDataMat A, SDPConeVec v, double w1[], int nn, double w2[], int nd, int iw[],
                                 int ni) {
  if (DATAMAT_SLOT(A, factor1)) {
    DATAMAT_CALL(A, A.ops->factor1(A.data));
  } else if (DATAMAT_SLOT(A, factor2)) {
    DATAMAT_CALL(A, A.ops->factor2(A.data, w1, nn, v.val, v.dim, w2, nd, iw, ni));
  } else {
    DATAMAT_NOT_DEFINED(A);
  }
  return 0;
}

extern "C" int ZOLTDataMatFNorm2(ZOLTDataMat A, int n, double *r) {
  *r = 0.0;
  if (!DATAMAT_SLOT(A, fnorm2)) DATAMAT_NOT_DEFINED(A);
  DATAMAT_CALL(A, A.ops->fnorm2(A.data, n, r));
  return 0;
}

/* A kind that cannot tell its row structure counts every column. */
extern "C" int ZOLTDataMatGetRowNonzeros(ZOLTDataMat A, int row, int n, int nz[], int *nnz) {
  if (!DATAMAT_SLOT(A, rownonzeros)) {
    *nnz = n;
    for (int i = 0; i < n; i++) nz[i]++;
    return 0;
  }
  DATAMAT_CALL(A, A.ops->rownonzeros(A.data, row, nz, nnz, n));
  return 0;
}

extern "C" int ZOLTDataMatCountNonzeros(ZOLTDataMat A, int *nnz, int n) {
  if (!DATAMAT_SLOT(A, countnonzeros)) DATAMAT_NOT_DEFINED(A);
  DATAMAT_CALL(A, A.ops->countnonzeros(A.data, nnz, n));
  return 0;
}

extern "C" int ZOLTDataMatView(ZOLTDataMat A) {
  if (!DATAMAT_SLOT(A, view)) DATAMAT_NOT_DEFINED(A);
  DATAMAT_CALL(A, A.ops->view(A.data));
  return 0;
}

extern "C" int ZOLTDataMatTerms(ZOLTDataMat A, int n, int *count, int *flags, int pos[], int rowcol[], double val[],
                                double *alpha) {
  *count = 0;
  *flags = 0;
  if (!DATAMAT_SLOT(A, terms)) return 0;
  DATAMAT_CALL(A, A.ops->terms(A.data, n, count, flags, pos, rowcol, val, alpha));
  return 0;
}
