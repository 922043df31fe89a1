/* The Schur matrix in the sparse Cholesky package (kind 5, "SPARSE PSD"):
 * either the package's dense form (a full lower triangle in the natural
 * order) or the sparse form built once from the pattern the cones report.
 * Ordering and symbolic factorisation happen at creation; each iteration only
 * zeroes, scatters rows into the fixed structure and refactors in place, so
 * the product is valid between assembly and factorisation only. */
#include "cholmat.h"

#include "zolterror.h"
#include "zolthost.h"
#include "zoltdispatch.h"

namespace {

constexpr int kSparseSchurId = 5;
constexpr const char *kSparseSchurName = "SPARSE PSD";
/* Failures of the slots are reported under this source file. */
constexpr const char *kSourceFile = "cholmat";

// Returns 1 so that a slot can report and fail in one statement. The line number is a parameter
// because __LINE__ must be expanded in the slot that failed; fmt may consume no more than the two
// ints.
int SlotError(const char *func, int line, const char *fmt, int a, int b) {
  ZOLTPrintError(1, func, line, kSourceFile, fmt, a, b);
  return 1;
}

int Tzero(void *ctx) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (!S || !S->factor) return SlotError("Tzero", __LINE__, "Schur matrix without factor: %d %d\n", 0, 0);
  CholZero(S->factor);
  return 0;
}

// Marks the columns of the entries stored under this row and counts them, diagonal included. The
// mask is only set, never cleared, so the caller zeroes it beforehand. It may be longer than the
// order, but not shorter.
int Trownonzeros(void *ctx, int row, double mask[], int *count, int m) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (row < 0 || row >= S->m || m < S->m)
    return SlotError("Trownonzeros", __LINE__, "Row %d of a Schur matrix of order %d\n", row, S->m);
  if (S->dense) {
    // The dense form stores the row from its diagonal to the end: with order 5 and row 2, columns
    // 2, 3 and 4 are marked and the count is 3.
    for (int j = row; j < S->m; j++) mask[j] = 1.0;
    *count = S->m - row;
    return 0;
  }
  mask[row] = 1.0;
  // These columns follow the elimination order, so some may be smaller than row. With rowstart 3
  // and 5 around the row, two columns are marked and the count is 3 with the diagonal.
  for (int l = S->rowstart[row]; l < S->rowstart[row + 1]; l++) mask[S->rowcols[l]] = 1.0;
  *count = S->rowstart[row + 1] - S->rowstart[row] + 1;
  return 0;
}

int Taddline(void *ctx, int row, double alpha, double values[], int m) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (row < 0 || row >= S->m || m < S->m)
    return SlotError("Taddline", __LINE__, "Row %d of a Schur matrix of order %d\n", row, S->m);
  CholAddColumn(S->factor, alpha, values, row);
  return 0;
}

int Tadddiagonal(void *ctx, int row, double value) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (row < 0 || row >= S->m)
    return SlotError("Tadddiagonal", __LINE__, "Row %d of a Schur matrix of order %d\n", row, S->m);
  CholAddDiag(S->factor, row, value);
  return 0;
}

int Tadddiagonalvector(void *ctx, double values[], int m) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (m < S->m) return SlotError("Tadddiagonalvector", __LINE__, "Vector of %d for a Schur matrix of order %d\n", m, S->m);
  CholAddDiagVector(S->factor, values);
  return 0;
}

int Tshift(void *ctx, double dd) {
  CholShift(((SparseSchur *)ctx)->factor, dd);
  return 0;
}

// Nothing is left to do here, since the add slots write straight into the factor.
int Tassemble(void *) { return 0; }

int Tmultiply(void *ctx, double x[], double y[], int n) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (n != S->m) return SlotError("Tmultiply", __LINE__, "Vector of %d for a Schur matrix of order %d\n", n, S->m);
  CholMultiply(S->factor, x, y);
  return 0;
}

// A failed factorisation is reported through flag = 1 while the slot itself still returns 0, so
// the caller has to look at both.
int Tfactor(void *ctx, int *flag) {
  CholFactor *cf = ((SparseSchur *)ctx)->factor;
  *flag = CholFactorize(cf, cf->iwork, cf->dwork, 1) ? 1 : 0;
  return 0;
}

/* b is copied first so that the caller's right-hand side survives. */
int Tsolve(void *ctx, double b[], double x[], int n) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (n != S->m || S->work.dim < n)
    return SlotError("Tsolve", __LINE__, "Vector of %d for a Schur matrix of order %d\n", n, S->m);
  for (int i = 0; i < n; i++) S->work.val[i] = b[i];
  CholSolve(S->factor, S->work.val, x);
  return 0;
}

// Unlike Tsolve, this hands both right-hand sides directly to the package and does not use the
// work vector.
int Tsolve2(void *ctx, double b1[], double b2[], double x1[], double x2[], int n) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (n != S->m) return SlotError("Tsolve", __LINE__, "Vector of %d for a Schur matrix of order %d\n", n, S->m);
  CholSolve2(S->factor, b1, b2, x1, x2);
  return 0;
}

// The structure is already complete when ZOLTSparseSchurCreate returns.
int Tsetup(void *, int) { return 0; }

// Also cleans up after a creation that stopped halfway, so it accepts a null record and must cope
// with members that were never filled.
int Tdestroy(void *ctx) {
  SparseSchur *S = (SparseSchur *)ctx;
  if (!S) return 0;
  CholFree(&S->factor);
  if (ZOLTVecDestroy(&S->work)) return SlotError("Tdestroy", __LINE__, "Work vector of order %d %d\n", S->m, 0);
  if (!S->dense) {
    ZOLT_FREE(S->rowstart);
    ZOLT_FREE(S->rowcols);
  }
  ZOLT_FREE(S);
  return 0;
}

int Tview(void *ctx) {
  CholView(((SparseSchur *)ctx)->factor);
  return 0;
}

ZOLTSchurMatOps sparse_schur_ops_table() {
  ZOLTSchurMatOps t;
  // The reset comes first so that a slot not assigned below is null rather than indeterminate.
  ZOLTSchurMatOpsReset(&t);
  t.id = kSparseSchurId;
  t.zeroentries = Tzero;
  t.rownonzeros = Trownonzeros;
  t.addrow = Taddline;
  t.addelement = Tadddiagonal;
  t.adddiagonal = Tadddiagonalvector;
  t.shiftdiagonal = Tshift;
  t.assemble = Tassemble;
  t.multiply = Tmultiply;
  t.factor = Tfactor;
  t.solve = Tsolve;
  t.solve2 = Tsolve2;
  t.setup = Tsetup;
  t.destroy = Tdestroy;
  t.view = Tview;
  t.name = kSparseSchurName;
  return t;
}
}  // namespace

extern "C" int ZOLTGetSparseSchurOps(ZOLTSchurMatOps **ops) {
  /* Built on first use (thread-safe) and only read afterwards. */
  *ops = ZOLTTableOnce<sparse_schur_ops_table>();
  return 0;
}

// Works in two passes: the pattern is collected by rows in natural order for the symbolic
// factorisation, then redistributed by the elimination order that the factorisation chose. What it
// allocates hangs on S early, so after an error the caller frees it with Tdestroy.
extern "C" int ZOLTCreateM(SparseSchur *S, const ZOLTSchurChooser *chooser, CholFactor **factor, int counts[],
                           int marks[], int t) {
  int m = S->m;
  *factor = nullptr;
  if (t < 0 || m < 1) ZOLT_ERROR(1, "Sparse Schur matrix of order %d with %d nonzeros\n", m, t);
  // One spare entry keeps the request nonzero for a diagonal pattern, where t = 0.
  ZOLT_CALLOC(S->rowcols, int, t + 1);
  ZOLT_CALLOC(S->rowstart, int, m + 1);
  // For now rowstart[i + 1] is the count of row i, not an offset; SymbProc and the checks below
  // need it in that form.
  for (int i = 0; i <= m; i++) S->rowstart[i] = counts[i];

  /* The columns right of the diagonal of every row, asked again of the owner. */
  if (!chooser || !chooser->rowpattern) ZOLT_ERROR(1, "Sparse Schur matrix without a pattern\n");
  int *rowstart = S->rowstart, *rowcols = S->rowcols;
  int used = 0;
  for (int i = 0; i < m; i++) {
    // The owner adds to marks, so leftovers of the previous row would show up as nonzeros of this
    // one.
    for (int j = 0; j < m + 2; j++) marks[j] = 0;
    ZOLT_CHECK(chooser->rowpattern(chooser->ctx, i + 1, marks, m + 2));
    int k = 0;
    for (int j = i + 1; j < m; j++) {
      if (marks[j + 1] > 0) {
        // Tested before the write: a pattern that grew since it was counted would otherwise run
        // past the end of rowcols.
        if (k >= rowstart[i + 1] || used >= t)
          ZOLT_ERROR(1, "Row %d of the Schur matrix has more nonzeros than counted (%d)\n", i, rowstart[i + 1]);
        rowcols[used++] = j;
        k++;
      }
    }
    // Too few entries are an error as well, because the offsets are built from the counts and
    // later rows would be read from the wrong place.
    if (k != rowstart[i + 1])
      ZOLT_ERROR(1, "Row %d of the Schur matrix has %d nonzeros, counted %d\n", i, k, rowstart[i + 1]);
  }
  ZOLTHostPrintf("Trying Sparse M: Total nonzeros: %d of %d \n", t, (int)((long)m * (m - 1) / 2));

  CholFactor *cf = nullptr;
  // Skipping rowstart[0] makes element i the count of row i, with the columns of all rows packed
  // one after another.
  if (!SymbProc(rowstart + 1, rowcols, m, &cf))
    ZOLT_ERROR(1, "Symbolic factorisation of the sparse Schur matrix failed\n");
  S->factor = cf;
  S->dense = 0;
  S->nnz = t;
  *factor = cf;

  // Counts become offsets, possible only now that SymbProc has read them: 0, 2, 1, 0 turns into 0,
  // 2, 3, 3.
  for (int i = 0; i < m; i++) rowstart[i + 1] += rowstart[i];

  /* Every pair goes to the row of whichever index the factor eliminates first:
   * row i then lists exactly the pattern entries of column invp[i]. */
  const int *invp = cf->invp;
  int *newstart = nullptr, *newcols = nullptr;
  ZOLT_CALLOC(newstart, int, m + 1);
  newcols = (int *)ZOLTAllocate(t + 1, sizeof(int));
  if (!newcols) {
    ZOLT_FREE(newstart);
    ZOLT_TRACE();
    return 1;
  }
  // Counts the pairs per new row. For pairs (0,1), (0,2), (1,2) and invp = 2, 0, 1, row 1 receives
  // two pairs, row 2 one and row 0 none.
  for (int i = 0; i < m; i++)
    for (int l = rowstart[i]; l < rowstart[i + 1]; l++) {
      int j = rowcols[l];
      newstart[(invp[i] < invp[j] ? i : j) + 1]++;
    }
  for (int i = 0; i < m; i++) newstart[i + 1] += newstart[i];
  // newstart[i] serves as the write position of row i and ends at the start of row i + 1. In the
  // example newcols becomes 0, 2, 0.
  for (int i = 0; i < m; i++)
    for (int l = rowstart[i]; l < rowstart[i + 1]; l++) {
      int j = rowcols[l];
      if (invp[i] < invp[j])
        newcols[newstart[i]++] = j;
      else
        newcols[newstart[j]++] = i;
    }
  // Moves the advanced positions up one place to recover the row starts, here 0, 0, 2, 3. Running
  // downwards keeps each value from being overwritten before it is copied.
  for (int i = m; i > 0; i--) newstart[i] = newstart[i - 1];
  newstart[0] = 0;
  ZOLT_FREE(S->rowstart);
  ZOLT_FREE(S->rowcols);
  S->rowstart = newstart;
  S->rowcols = newcols;
  return 0;
}

extern "C" int ZOLTSparseSchurCreate(const ZOLTSchurChooser *chooser, int m, int dense, int counts[], int marks[],
                                     int t, ZOLTSchurMatOps **ops, void **data) {
  SparseSchur *S = nullptr;
  *ops = nullptr;
  *data = nullptr;
  if (m < 1) ZOLT_ERROR(1, "Sparse Schur matrix of order %d\n", m);
  // Starts from zeroed memory, since Tdestroy may meet this record before its pointers are set.
  ZOLT_CALLOC(S, SparseSchur, 1);
  S->m = m;
  int info = ZOLTVecCreateSeq(m, &S->work);
  if (!info) {
    if (dense) {
      S->dense = 1;
      // The product is formed in long: for m = 50000 it is 2499950000, beyond a 32-bit int, while
      // its half still fits.
      S->nnz = (int)((long)m * (m - 1) / 2);
      if (CholDenseSymb(m, &S->factor)) {
        ZOLT_PRINT_ERROR("Dense factor of order %d could not be created\n", m);
        info = 1;
      }
    } else {
      CholFactor *cf = nullptr;
      // The factor is recorded in S too, which owns it; cf is just a second view and is not freed
      // here.
      info = ZOLTCreateM(S, chooser, &cf, counts, marks, t);
    }
  }
  if (!info) info = ZOLTGetSparseSchurOps(ops);
  if (info) {
    // Makes Tdestroy release the row arrays whatever form was being built; in the dense case they
    // are still null. On failure the caller's ops and data stay null.
    S->dense = 0;
    Tdestroy(S);
    ZOLT_TRACE();
    return info;
  }
  *data = S;
  return 0;
}
