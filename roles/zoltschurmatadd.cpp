/* Assembly of the Schur matrix by the cones, its row scaling, and the fixed
 * variables.  Vectors have length m + 2: [0] C, [1 .. m] y, [m+1] r; the r
 * entries go to the border kept in the info record, never to the storage
 * form, whose rows are the vector indices minus one. */
#include <cmath>

#include "zolterror.h"
#include "zoltschurcheck.h"
#include "zoltschurmat.h"

namespace {

/* Entries below this size are rounding noise and stay out of the matrix. */
constexpr double kDropTolerance = 1e-25;

}  // namespace

// Accepts the C row 0 and the r row m + 1 as well as the interior rows: with m = 3 the border has
// length 5 and rows 0 to 4 pass. It reads the info record, so SCHUR_VALID must come first.
#define SCHUR_ROW(M, row)                                                                  \
  do {                                                                                     \
    if ((row) < 0 || (row) > (M).info->rcolumn.dim - 1)                                    \
      ZOLT_ERROR(1, "Schur matrix row %d is outside 0 ... %d\n", (row), (M).info->rcolumn.dim - 1); \
  } while (0)

/* Every fixed index must address an interior element of v. */
#define FIXED_IN_RANGE(M, v)                                                            \
  do {                                                                                  \
    const ZOLTFixedVariables &fv_ = (M).info->fixedvars;                                \
    for (int k_ = 0; k_ < fv_.count; k_++)                                              \
      if (fv_.index[k_] < 1 || fv_.index[k_] > (v).dim - 2)                             \
        ZOLT_ERROR(1, "Fixed variable %d is outside 1 ... %d\n", fv_.index[k_], (v).dim - 2); \
  } while (0)

extern "C" int ZOLTSchurMatRowColumnScaling(ZOLTSchurMat M, int row, ZOLTVec V, int *count) {
  SCHUR_VALID(M);
  SCHUR_LENGTH(M, V);
  SCHUR_ROW(M, row);
  int m = V.dim - 2;
  ZOLTVecZero(V);
  *count = 0;
  // The C row has no counterpart in the matrix, so V stays zero and the count 0.
  if (row == 0) return 0;
  // The r row lives in the border, not in the storage form; it contributes only its corner, and
  // only while r is nonzero.
  if (row == m + 1) {
    if (M.info->rvalue != 0.0) {
      V.val[m + 1] = 1.0;
      *count = 1;
    }
    return 0;
  }
  // Both the row and the vector shift by one: with m = 3, row 2 is the form's row 1, and its
  // element 1 lands in V[2].
  ZOLT_USE_SLOT(M, rownonzeros, row - 1, V.val + 1, count, m);
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, V));
  V.val[0] = 0.0;
  // The count stays as the slot reported it; neither this r entry nor the fixed entries zeroed
  // above change it.
  if (M.info->rvalue != 0.0) V.val[m + 1] = 1.0;
  int fixed = 0;
  ZOLT_CHECK(ZOLTIsFixedVariable(M, row, &fixed));
  // A fixed variable's row takes no contributions from the cones, so the whole pattern is
  // withdrawn, its r entry included.
  if (fixed && *count > 0) {
    ZOLTVecZero(V);
    *count = 0;
  }
  return 0;
}

extern "C" int ZOLTSchurMatAddRow(ZOLTSchurMat M, int row, double alpha, ZOLTVec R) {
  SCHUR_VALID(M);
  SCHUR_LENGTH(M, R);
  SCHUR_ROW(M, row);
  ZOLTSchurInfo *info = M.info;
  int m = R.dim - 2;
  // The shift is relative to the diagonal: a diagshift of 0.5 gives 0.05, so a diagonal of 2.0 is
  // stored as 2.1 before alpha is applied.
  double shift = 0.1 * info->diagshift;
  double *r = R.val;
  if (row == 0) return 0;
  if (row == m + 1) {
    if (alpha * r[m + 1] != 0.0) info->rcolumn.val[m + 1] += alpha * r[m + 1];
    return 0;
  }
  if (ZOLT_SLOT_MISSING(M, addrow)) ZOLT_REPORT_MISSING(M);
  /* Without a branch, so that the loop is vectorised; the diagonal is
   * never dropped. */
  double diagonal = r[row];
  // This overwrites the caller's R, so R cannot be reused as the original row afterwards. A NaN
  // fails the comparison and is kept, so it still shows up in the matrix.
  for (int i = 0; i <= m + 1; i++) r[i] = std::fabs(r[i]) < kDropTolerance ? 0.0 : r[i];
  r[row] = diagonal * (1.0 + shift);
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, R));
  int fixed = 0;
  ZOLT_CHECK(ZOLTIsFixedVariable(M, row, &fixed));
  // The zeroing above has also cleared this row's own diagonal, so the basis vector puts an entry
  // back; without it a fixed row would add nothing to the diagonal.
  if (fixed) ZOLTVecSetBasis(R, row);
  // The slot receives alpha separately and r unscaled, whereas the border entry below is
  // multiplied by alpha here.
  ZOLT_CHECK_SLOT(M, M.ops->addrow(M.data, row - 1, alpha, r + 1, m));
  if (alpha * r[m + 1] != 0.0) info->rcolumn.val[row] += alpha * r[m + 1];
  return 0;
}

extern "C" int ZOLTSchurMatAddDiagonalElement(ZOLTSchurMat M, int row, double dd) {
  SCHUR_VALID(M);
  SCHUR_ROW(M, row);
  int m = M.info->rcolumn.dim - 2;
  // Row 0 is ignored because C has no row in the matrix.
  if (dd == 0.0 || row == 0) return 0;
  if (row == m + 1) {
    M.info->rcolumn.val[m + 1] += dd;
    return 0;
  }
  ZOLT_USE_SLOT(M, addelement, row - 1, dd);
  return 0;
}

extern "C" int ZOLTSchurMatAddR(ZOLTSchurMat M, int row, double dd) {
  SCHUR_VALID(M);
  SCHUR_ROW(M, row);
  // Rows 1 to m are the couplings of y with r and row m + 1 is the corner; all go straight into
  // the border without a storage slot.
  if (dd != 0.0) M.info->rcolumn.val[row] += dd;
  return 0;
}

extern "C" int ZOLTSchurMatAddDiagonal(ZOLTSchurMat M, ZOLTVec D) {
  SCHUR_VALID(M);
  if (ZOLT_SLOT_MISSING(M, adddiagonal)) ZOLT_REPORT_MISSING(M);
  SCHUR_LENGTH(M, D);
  int m = D.dim - 2;
  // Zeroes the fixed entries in the caller's D, so the diagonals of fixed rows get no addition
  // from here.
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, D));
  ZOLT_CHECK_SLOT(M, M.ops->adddiagonal(M.data, D.val + 1, m));
  if (D.val[m + 1] != 0.0) M.info->rcolumn.val[m + 1] += D.val[m + 1];
  return 0;
}

extern "C" int ZOLTSchurMatVariableCompute(ZOLTSchurMat M, int i, double *flag) {
  SCHUR_VALID(M);
  SCHUR_ROW(M, i);
  int m = M.info->rcolumn.dim - 2;
  *flag = 0.0;
  if (i == 0) return 0;
  if (i == m + 1) {
    *flag = M.info->rvalue != 0.0 ? 1.0 : 0.0;
    return 0;
  }
  // The form decides which rows this process computes. Without the slot a serial form computes
  // every interior row, while a parallel form is an error, since its share of the rows would be
  // unknown.
  if (M.ops && M.ops->variablecompute) {
    int f = 0;
    ZOLT_CHECK_SLOT(M, M.ops->variablecompute(M.data, i - 1, &f));
    *flag = f ? 1.0 : 0.0;
    return 0;
  }
  int parallel = 0;
  ZOLT_CHECK(ZOLTSchurMatInParallel(M, &parallel));
  if (parallel) ZOLT_REPORT_MISSING(M);
  *flag = 1.0;
  return 0;
}

extern "C" int ZOLTSchurMatDiagonalScaling(ZOLTSchurMat M, ZOLTVec D) {
  SCHUR_VALID(M);
  SCHUR_LENGTH(M, D);
  int m = D.dim - 2;
  // The ones are the answer for a serial form without localvariables; a form with that slot
  // adjusts them.
  ZOLTVecSet(1.0, D);
  if (M.ops && M.ops->localvariables) {
    ZOLT_CHECK_SLOT(M, M.ops->localvariables(M.data, D.val + 1, m));
  } else {
    int parallel = 0;
    ZOLT_CHECK(ZOLTSchurMatInParallel(M, &parallel));
    if (parallel) ZOLT_REPORT_MISSING(M);
  }
  D.val[0] = 0.0;
  if (M.info->rvalue == 0.0) D.val[m + 1] = 0.0;
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, D));
  return 0;
}

extern "C" int ZOLTSchurMatRowScaling(ZOLTSchurMat M, ZOLTVec D) {
  // Row scaling is the same vector as the diagonal scaling: zero for C, for fixed variables and
  // for r while the border is disabled.
  ZOLT_CHECK(ZOLTSchurMatDiagonalScaling(M, D));
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, D));
  return 0;
}

/* Fixed variables. */

extern "C" int ZOLTAddFixedVariables(ZOLTSchurMat M, int i, double value) {
  SCHUR_VALID(M);
  ZOLTFixedVariables *fv = &M.info->fixedvars;
  /* Before set-up the number of variables is unknown; the lower bound holds always. */
  int m = M.info->rcolumn.dim - 2;
  // An index above m accepted before set-up is caught later, when FIXED_IN_RANGE checks the list
  // against a vector.
  if (i < 1 || (M.info->rcolumn.dim >= 2 && i > m)) {
    if (M.info->rcolumn.dim >= 2) ZOLT_ERROR(1, "Fixed variable %d is outside 1 ... %d\n", i, m);
    ZOLT_ERROR(1, "Fixed variable %d is not a variable index (1, 2, ...)\n", i);
  }
  if (!std::isfinite(value)) ZOLT_ERROR(1, "Fixed variable %d given the value %g\n", i, value);
  if (fv->count >= fv->capacity) {
    // Capacity grows from 0 to 2, 6, 14 and so on; the added 2 lets an empty list grow.
    int capacity = 2 * fv->count + 2;
    int *index = (int *)ZOLTAllocate(capacity, sizeof(int));
    double *val = (double *)ZOLTAllocate(capacity, sizeof(double));
    double *mult = (double *)ZOLTAllocate(capacity, sizeof(double));
    // The new arrays replace the old ones only after all three exist, so a failed allocation
    // leaves the list usable as it was.
    if (!index || !val || !mult) {
      ZOLT_FREE(index);
      ZOLT_FREE(val);
      ZOLT_FREE(mult);
      ZOLT_TRACE();
      return 1;
    }
    for (int k = 0; k < fv->count; k++) {
      index[k] = fv->index[k];
      val[k] = fv->value[k];
      mult[k] = fv->multiplier[k];
    }
    ZOLT_FREE(fv->index);
    ZOLT_FREE(fv->value);
    ZOLT_FREE(fv->multiplier);
    fv->index = index;
    fv->value = val;
    fv->multiplier = mult;
    fv->capacity = capacity;
  }
  // Entries keep the order of the calls and repeated indices are not merged;
  // ZOLTApplyFixedVariables then leaves the value added last.
  fv->index[fv->count] = i;
  fv->value[fv->count] = value;
  fv->count++;
  return 0;
}

extern "C" int ZOLTIsFixedVariable(ZOLTSchurMat M, int i, int *flag) {
  SCHUR_VALID(M);
  const ZOLTFixedVariables &fv = M.info->fixedvars;
  *flag = 0;
  for (int k = 0; k < fv.count; k++) {
    if (fv.index[k] == i) {
      *flag = 1;
      break;
    }
  }
  return 0;
}

extern "C" int ZOLTZeroFixedVariables(ZOLTSchurMat M, ZOLTVec v) {
  SCHUR_VALID(M);
  const ZOLTFixedVariables &fv = M.info->fixedvars;
  if (fv.count == 0) return 0;
  // The whole list is checked before the first write, so an index out of range leaves v unchanged.
  FIXED_IN_RANGE(M, v);
  for (int k = 0; k < fv.count; k++) v.val[fv.index[k]] = 0.0;
  return 0;
}

extern "C" int ZOLTApplyFixedVariables(ZOLTSchurMat M, ZOLTVec y) {
  SCHUR_VALID(M);
  const ZOLTFixedVariables &fv = M.info->fixedvars;
  if (fv.count == 0) return 0;
  FIXED_IN_RANGE(M, y);
  // Fixed values are stored for a C element of size 1 and scale with it: value 3 with y[0] = -2
  // sets the variable to 6.
  double scale = std::fabs(y.val[0]);
  for (int k = 0; k < fv.count; k++) y.val[fv.index[k]] = fv.value[k] * scale;
  return 0;
}

extern "C" int ZOLTFixedVariableNorm(ZOLTSchurMat M, ZOLTVec v) {
  SCHUR_VALID(M);
  const ZOLTFixedVariables &fv = M.info->fixedvars;
  if (fv.count == 0) return 0;
  FIXED_IN_RANGE(M, v);
  for (int k = 0; k < fv.count; k++) {
    double vv = fv.value[k] * fv.value[k];
    // Each fixed variable adds 1 to the C element and its squared value to its own element: value
    // 3 adds 1 and 9.
    v.val[0] += 1.0;
    if (vv != 0.0) v.val[fv.index[k]] += vv;
  }
  return 0;
}

/* v holds A(X) - b; a fixed variable's residual is its multiplier (negated),
 * and its value times that multiplier belongs to the objective. */
extern "C" int ZOLTComputeFixedYX(ZOLTSchurMat M, ZOLTVec v) {
  SCHUR_VALID(M);
  ZOLTFixedVariables &fv = M.info->fixedvars;
  if (fv.count == 0) return 0;
  FIXED_IN_RANGE(M, v);
  int m = v.dim - 2;
  for (int k = 0; k < fv.count; k++) {
    int i = fv.index[k];
    // With residual -0.5 and value 4, the objective element gains 2, the r element gains 0.5 and
    // the multiplier is 0.5. The residual must be saved before its element is cleared.
    double t = v.val[i];
    v.val[i] = 0.0;
    if (-t * fv.value[k] != 0.0) v.val[0] -= t * fv.value[k];
    if (std::fabs(t) != 0.0) v.val[m + 1] += std::fabs(t);
    fv.multiplier[k] = -t;
    // The caller's array needs room for every fixed variable, in the order they were added.
    if (fv.output) fv.output[k] = -t;
    ZOLTLog(2, "FIXED VAR DUAL: %d %4.4f, ADD %4.4f to objective.\n", i, t, -t * fv.value[k]);
  }
  return 0;
}
