/* Generic wrappers of the data-matrix role: each checks the slot, calls it
 * with the kind's data and reports a missing or failing slot with the
 * table's name. */
#include "zoltdatamat.h"

#include "zoltdispatch.h"

namespace {

/* The table of a handle without a kind: every slot empty. */
ZOLTDataMatOps *notset_table() { return ZOLTTableOnce<ZOLTDataMatOps, ZOLTDataMatOpsReset>(); }

}  // namespace

// Also the initializer behind the shared not-set table. The wrappers tell a missing operation by
// its null slot, so a slot added to the table must be cleared here too.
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
  ops->eigenform = 0;
  ops->name = ZOLT_DATAMAT_NOT_SET;
  return 0;
}

extern "C" int ZOLTDataMatInitialize(ZOLTDataMat *A) {
  A->ops = notset_table();
  A->data = 0;
  return 0;
}

extern "C" int ZOLTDataMatSetData(ZOLTDataMat *A, ZOLTDataMatOps *ops, void *data) {
  // A null table is replaced by the shared not-set one, so the handle's table pointer is non-null
  // from here on.
  A->ops = ops ? ops : notset_table();
  A->data = data;
  // The handle is filled in before the test runs, so a failing test leaves the new table and data
  // in it.
  ZOLT_CHECK(ZOLTDataMatTest(*A));
  return 0;
}

extern "C" int ZOLTDataMatTest(ZOLTDataMat A) {
  // The test slot is optional: a handle without a kind, or a kind without a test, passes.
  if (!A.ops || A.ops == notset_table() || !A.ops->test) return 0;
  ZOLT_CHECK_SLOT(A, A.ops->test(A.data));
  return 0;
}

extern "C" int ZOLTDataMatDestroy(ZOLTDataMat *A) {
  // Destroy is optional too; without it the data pointer is dropped and nothing is released here.
  if (A->ops && A->ops->destroy) {
    ZOLT_CHECK_SLOT(*A, A->ops->destroy(A->data));
  }
  // Back on the not-set table, whose destroy slot is empty, a second destroy calls no kind's code.
  ZOLTDataMatInitialize(A);
  return 0;
}

extern "C" int ZOLTDataMatAddMultiple(ZOLTDataMat A, double a, double v[], int nn, int n) {
  ZOLT_USE_SLOT(A, addmultiple, a, v, nn, n);
  return 0;
}

extern "C" int ZOLTDataMatDot(ZOLTDataMat A, double x[], int nn, int n, double *r) {
  ZOLT_USE_SLOT(A, dot, x, nn, n, r);
  return 0;
}

extern "C" int ZOLTDataMatGetRank(ZOLTDataMat A, int *rank, int n) {
  ZOLT_USE_SLOT(A, getrank, rank, n);
  return 0;
}

extern "C" int ZOLTDataMatGetEig(ZOLTDataMat A, int k, SDPConeVec v, ZOLTIndex ind, double *lambda) {
  if (ZOLT_SLOT_MISSING(A, geteig)) ZOLT_REPORT_MISSING(A);
  // The list comes by value, so its array must exist beforehand (ZOLTIndexCreate).
  if (!ind.indx) ZOLT_ERROR(ZOLT_ERR_NO_ARRAY, "Index list has no array\n");
  ind.indx[0] = 0;
  // The kind gets the indices and their count as separate pointers into one array: nonzeros at 2
  // and 5 give indx = {2, 2, 5}.
  ZOLT_CHECK_SLOT(A, A.ops->geteig(A.data, k, lambda, v.val, v.dim, ind.indx + 1, ind.indx));
  return 0;
}

extern "C" int ZOLTDataMatVecVec(ZOLTDataMat A, SDPConeVec x, double *r) {
  ZOLT_USE_SLOT(A, vecvec, x.val, x.dim, r);
  return 0;
}

extern "C" int ZOLTDataMatFactor(ZOLTDataMat A, SDPConeVec v, double w1[], int nn, double w2[], int nd, int iw[],
                                 int ni) {
  // factor1 wins when a kind has both slots; the vector and work arrays are passed on only to
  // factor2.
  if (!ZOLT_SLOT_MISSING(A, factor1)) {
    ZOLT_CHECK_SLOT(A, A.ops->factor1(A.data));
  } else if (!ZOLT_SLOT_MISSING(A, factor2)) {
    ZOLT_CHECK_SLOT(A, A.ops->factor2(A.data, w1, nn, v.val, v.dim, w2, nd, iw, ni));
  } else {
    ZOLT_REPORT_MISSING(A);
  }
  return 0;
}

extern "C" int ZOLTDataMatFNorm2(ZOLTDataMat A, int n, double *r) {
  *r = 0.0;
  ZOLT_USE_SLOT(A, fnorm2, n, r);
  return 0;
}

/* A kind that cannot tell its row structure counts every column. */
extern "C" int ZOLTDataMatGetRowNonzeros(ZOLTDataMat A, int row, int n, int nz[], int *nnz) {
  if (ZOLT_SLOT_MISSING(A, rownonzeros)) {
    *nnz = n;
    // Counters are raised, not set, so calls for several rows accumulate: with n = 3, {0, 1, 0}
    // becomes {1, 2, 1} and nnz is 3.
    for (int i = 0; i < n; i++) nz[i]++;
    return 0;
  }
  ZOLT_CHECK_SLOT(A, A.ops->rownonzeros(A.data, row, nz, nnz, n));
  return 0;
}

extern "C" int ZOLTDataMatCountNonzeros(ZOLTDataMat A, int *nnz, int n) {
  ZOLT_USE_SLOT(A, countnonzeros, nnz, n);
  return 0;
}

extern "C" int ZOLTDataMatView(ZOLTDataMat A) {
  ZOLT_USE_SLOT(A, view);
  return 0;
}

extern "C" int ZOLTDataMatEigenForm(ZOLTDataMat A, int n, ZOLTEigenForm *form) {
  *form = ZOLTEigenForm{0, 0, nullptr, nullptr, nullptr, nullptr, 0.0};
  // A missing slot is no error here: the cleared form, with pairs 0, is the answer.
  if (ZOLT_SLOT_MISSING(A, eigenform)) return 0;
  ZOLT_CHECK_SLOT(A, A.ops->eigenform(A.data, n, form));
  return 0;
}

extern "C" int ZOLTDataMatTerms(ZOLTDataMat A, int n, int *count, int *flags, int pos[], int rowcol[], double val[],
                                double *alpha) {
  *count = 0;
  *flags = 0;
  // On this path alpha is not written, so a caller must look at count or flags before reading it.
  if (ZOLT_SLOT_MISSING(A, terms)) return 0;
  ZOLT_CHECK_SLOT(A, A.ops->terms(A.data, n, count, flags, pos, rowcol, val, alpha));
  return 0;
}
