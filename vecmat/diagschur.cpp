/* Diagonal Schur matrix: only the diagonal d of the Newton matrix is kept, and
 * its "factorisation" is a positivity test. */
#include "diagschur.h"
#include "zoltdispatch.h"

#include <cstring>

#include "zolterror.h"

namespace {

// Has the same layout as the record in diag.h, but is declared separately and kept local by the
// unnamed namespace.
struct DiagMat {
  int n;
  double *diag;
  int owns_diag;
};

constexpr int kDiagId = 9;
constexpr const char *kDiagName = "DIAGONAL";

int diag_zero(void *ctx) {
  DiagMat *A = (DiagMat *)ctx;
  if (A->n > 0) std::memset(A->diag, 0, sizeof(double) * (size_t)A->n);
  return 0;
}

/* Only the diagonal entry of a row is wanted. */
int diag_row_nonzeros(void *ctx, int row, double v[], int *count, int m) {
  DiagMat *A = (DiagMat *)ctx;
  if (row < 0 || row >= A->n) return 1;
  // Only v[row] is written; the other entries keep what the caller had in them.
  v[row] = 1.0;
  *count = 1;
  return 0;
}

int diag_add_row(void *ctx, int row, double alpha, double v[], int m) {
  DiagMat *A = (DiagMat *)ctx;
  if (row < 0 || row >= A->n) return 1;
  // The off-diagonal part of the row is dropped: row 1 with alpha = 2 and v = (5, 3) adds 6 to the
  // second diagonal entry and ignores the 5.
  A->diag[row] += alpha * v[row];
  return 0;
}

int diag_add_element(void *ctx, int i, double x) {
  DiagMat *A = (DiagMat *)ctx;
  if (i < 0 || i >= A->n) return 1;
  A->diag[i] += x;
  return 0;
}

int diag_add_diagonal(void *ctx, double v[], int count) {
  DiagMat *A = (DiagMat *)ctx;
  // The shorter length wins: count = 3 on a matrix of order 1 adds v[0] alone, and a short v
  // leaves the remaining entries unchanged.
  int k = count < A->n ? count : A->n;
  for (int i = 0; i < k; i++) A->diag[i] += v[i];
  return 0;
}

int diag_shift_diagonal(void *ctx, double x) {
  DiagMat *A = (DiagMat *)ctx;
  for (int i = 0; i < A->n; i++) A->diag[i] += x;
  return 0;
}

// The add operations write straight into the diagonal, so no pending contributions are left to
// gather.
int diag_assemble(void *) { return 0; }

/* Accumulates into y, which the caller has cleared. */
int diag_multiply(void *ctx, double x[], double y[], int n) {
  DiagMat *A = (DiagMat *)ctx;
  if (n != A->n) return 1;
  for (int i = 0; i < n; i++) y[i] += A->diag[i] * x[i];
  return 0;
}

/* flag := 1-based position of the first non-positive entry, 0 if none. */
int diag_factor(void *ctx, int *flag) {
  DiagMat *A = (DiagMat *)ctx;
  *flag = 0;
  for (int i = 0; i < A->n; i++) {
    // The negated comparison catches NaN as well. The return value stays 0 either way, so the
    // caller has to look at flag.
    if (!(A->diag[i] > 0.0)) {
      *flag = i + 1;
      break;
    }
  }
  return 0;
}

int diag_solve(void *ctx, double b[], double x[], int n) {
  DiagMat *A = (DiagMat *)ctx;
  if (n != A->n) return 1;
  // diag_factor leaves the diagonal unmodified, so this divides by the matrix itself; flag 0 from
  // that test is what ensures nonzero divisors. b and x may be the same array.
  for (int i = 0; i < n; i++) x[i] = b[i] / A->diag[i];
  return 0;
}

// Answers 1 whatever variable is asked about.
int diag_variable_compute(void *, int, int *flag) {
  *flag = 1;
  return 0;
}

int diag_destroy(void *ctx) {
  DiagMat *A = (DiagMat *)ctx;
  if (A->owns_diag) ZOLT_FREE(A->diag);
  ZOLTHostFree(A);
  return 0;
}

int diag_view(void *ctx) {
  DiagMat *A = (DiagMat *)ctx;
  for (int i = 0; i < A->n; i++) ZOLTHostPrintf("Row: %d, Column: %d, Value: %8.4e\n", i, i, A->diag[i]);
  return 0;
}


void fill_diag_schur_ops(ZOLTSchurMatOps *ops) {
  ZOLTSchurMatOpsReset(ops);
  ops->zeroentries = diag_zero;
  ops->rownonzeros = diag_row_nonzeros;
  ops->addrow = diag_add_row;
  ops->addelement = diag_add_element;
  ops->adddiagonal = diag_add_diagonal;
  ops->shiftdiagonal = diag_shift_diagonal;
  ops->assemble = diag_assemble;
  ops->multiply = diag_multiply;
  ops->factor = diag_factor;
  ops->solve = diag_solve;
  ops->variablecompute = diag_variable_compute;
  ops->destroy = diag_destroy;
  ops->view = diag_view;
  ops->id = kDiagId;
  ops->name = kDiagName;
}


}  // namespace

// The outputs are written only on success. For m = 0 no array is allocated, and the loops over the
// diagonal then do nothing.
extern "C" int ZOLTGetDiagSchurMat(int m, ZOLTSchurMatOps **ops, void **data) {
  if (m < 0) ZOLT_ERROR(1, "Invalid order of the Schur matrix: %d\n", m);
  DiagMat *A = (DiagMat *)ZOLTAllocate(1, sizeof(DiagMat));
  if (!A) {
    ZOLT_TRACE();
    return 1;
  }
  A->n = m;
  A->owns_diag = 1;
  if (m > 0) {
    A->diag = (double *)ZOLTAllocate(m, sizeof(double));
    if (!A->diag) {
      ZOLTHostFree(A);
      ZOLT_TRACE();
      return 1;
    }
  }
  *ops = ZOLTTableOnce<ZOLTSchurMatOps, fill_diag_schur_ops>();
  *data = A;
  return 0;
}
