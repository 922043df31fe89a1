/* Checks and builds the extension function's problem from plain arrays
 * (see zoltproblem.h).  The checks run in the extension function's order
 * and answer with its messages; building follows the rows of AC. */
#include "zoltproblem.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zolthost.h"
#include "zoltsettings.h"

namespace {

/* Block orders whose packed length s(s+1)/2 fits an int. */
constexpr double kMaxBlockOrder = 46340;
// ZOLTProblemCheckObjective refuses a longer b before anything is sized by m, which keeps both m
// and m + 1 inside int.
constexpr int64_t kMaxVariables = 100000000;

// Returning the code lets a check record its failure and leave in one statement, as in return
// Fail(...). The attribute has the compiler match the arguments from the sixth on against fmt, the
// fifth.
int Fail(ZOLTProblemError *err, int code, int row, const char *where, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));
int Fail(ZOLTProblemError *err, int code, int row, const char *where, const char *fmt, ...) {
  // A caller that passes no record still gets the code; the texts are then not formatted.
  if (!err) return code;
  err->code = code;
  err->row = row;
  // Longer text is cut to the size of the field and still null-terminated, so a failure cannot
  // overrun the record.
  std::snprintf(err->where, sizeof err->where, "%s", where ? where : "");
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(err->message, sizeof err->message, fmt, ap);
  va_end(ap);
  return code;
}

/* The three ways a data error names its row. */
struct Where {
  // The text travels by value, so a temporary such as Cell(row).text lives until the Fail call it
  // is passed to has copied it. The size matches ZOLTProblemError.where.
  char text[96];
};
Where Cell(int row) {
  Where w;
  std::snprintf(w.text, sizeof w.text, "??? ZOLT DATA ERROR: Cell: %d \n", row);
  return w;
}
Where CellColumn(int row, int column) {
  Where w;
  std::snprintf(w.text, sizeof w.text, "??? ZOLT DATA ERROR: Cell: %d, Column: %d\n", row, column);
  return w;
}
Where CellConetype(int row, const char *name) {
  Where w;
  std::snprintf(w.text, sizeof w.text, "??? ZOLT DATA ERROR: Cell: %d, Conetype: %s \n", row, name);
  return w;
}

// The engine's code is dropped here, so the result of ZOLTProblemBuild does not tell whether a
// solver call failed; the host's warning is the sign of it.
void Warn(int info) {
  if (info) ZOLTHostWarn("ZOLT Numerical Error");
}

// A size of zero counts as missing whatever the kind: a 0 x 5 real array and a string of no
// characters are both empty. CheckRow asks this before it looks at the kind.
bool Empty(const ZOLTArg &a) { return a.kind == ZOLT_ARG_NONE || a.rows <= 0 || a.cols <= 0; }
bool DenseReal(const ZOLTArg &a) { return a.kind == ZOLT_ARG_REAL && !a.sparse; }
int64_t Count(const ZOLTArg &a) { return a.rows > 0 && a.cols > 0 ? a.rows * a.cols : 0; }
// The last column start is the count of nonzeros. ConvertSparse relies on it after SparseReadable
// has accepted the matrix.
int64_t Nonzeros(const ZOLTArg &a) { return a.colstart && a.cols >= 0 ? a.colstart[a.cols] : 0; }

/* The cone type: at most 19 characters of the string, as the extension
 * function reads it into its 20-character buffer. */
void TypeName(const ZOLTArg &a, char name[20]) {
  // The zero fill matters: strncpy adds no terminator when the text has 19 characters or more, so
  // byte 19 stays the terminator. An argument that is not text gives an empty name, which TypeOf
  // answers with kUnknown.
  std::memset(name, 0, 20);
  if (a.kind == ZOLT_ARG_TEXT && a.text) std::strncpy(name, a.text, 19);
}

enum RowType { kUnknown, kSDP, kLP, kLB, kUB, kFixed };

// The comparison is exact, so "sdp" is unknown. Checking, sizing of X and building all go through
// here and so agree on the type of a row.
RowType TypeOf(const ZOLTArg &a) {
  char name[20];
  TypeName(a, name);
  if (!std::strcmp(name, "SDP")) return kSDP;
  if (!std::strcmp(name, "LP")) return kLP;
  if (!std::strcmp(name, "LB")) return kLB;
  if (!std::strcmp(name, "UB")) return kUB;
  if (!std::strcmp(name, "FIXED")) return kFixed;
  return kUnknown;
}

/* The first entry of a dense array that is not finite, or -1. */
int64_t FirstNonFinite(const double *v, int64_t n) {
  // A null array also answers -1, so callers test for missing values themselves before they trust
  // the result.
  for (int64_t k = 0; v && k < n; k++)
    if (!std::isfinite(v[k])) return k;
  return -1;
}

/* Compressed columns as the engine reads them: starts from 0 up to the
 * count of nonzeros, rows inside the matrix and increasing in a column,
 * sizes within int. */
bool SparseReadable(const ZOLTArg &a) {
  // The engine's int indices set these limits. They also make the narrowing casts in ConvertSparse
  // and the int block offsets in BuildSDPRow lossless.
  if (!a.colstart || a.cols < 0 || a.rows < 0 || a.rows > INT_MAX || a.cols >= INT_MAX) return false;
  const int64_t nnz = a.colstart[a.cols];
  if (a.colstart[0] != 0 || nnz < 0 || nnz > INT_MAX || (nnz > 0 && (!a.values || !a.rowind))) return false;
  for (int64_t c = 0; c < a.cols; c++) {
    // The end of the column is checked before its entries are read, so k cannot run past the nnz
    // entries of rowind.
    if (a.colstart[c + 1] < a.colstart[c] || a.colstart[c + 1] > nnz) return false;
    for (int64_t k = a.colstart[c]; k < a.colstart[c + 1]; k++) {
      if (a.rowind[k] < 0 || a.rowind[k] >= a.rows) return false;
      // Strict increase also rules out a duplicate entry: rows 0, 3, 3 are refused. BuildSDPRow
      // needs this order to split a column into blocks in one forward walk.
      if (k > a.colstart[c] && a.rowind[k] <= a.rowind[k - 1]) return false;
    }
  }
  return true;
}

/* A sparse matrix's entries must be finite: the first one that is not is
 * named by its row and column (1-based). */
int CheckSparseFinite(const ZOLTArg &a, int row, ZOLTProblemError *err) {
  // The column starts are followed without a test of their own, so SparseReadable must have passed
  // first. An entry with 0-based row 4 in column 2 is reported as (5, 3).
  for (int64_t c = 0; c < a.cols; c++)
    for (int64_t k = a.colstart[c]; k < a.colstart[c + 1]; k++)
      if (!std::isfinite(a.values[k]))
        return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, Cell(row).text,
                    "ZOLT: The third column in 2ND argument must hold finite numbers: entry (%lu, %lu) is %g.",
                    (unsigned long)a.rowind[k] + 1, (unsigned long)c + 1, a.values[k]);
  return 0;
}

const char *kNotReadable = "ZOLT: Problems with 2ND argument";
const char *kColumns =
    "ZOLT: The matrix in the third column in 2ND argument must have number of columns equal to number of variables+1.";

/* The sparse data of an "SDP" or "LP" row: m + 1 columns, readable, finite. */
int CheckSparseData(const ZOLTArg &data, int row, int m, ZOLTProblemError *err) {
  // Only the number of columns is tested here; the callers test readability and finite values
  // afterwards. With m = 3 the matrix needs 4 columns, one for each variable and the last for C.
  if (data.cols != (int64_t)m + 1) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, Cell(row).text, "%s", kColumns);
  return 0;
}

// The block orders are matched against the number of data rows before any index is read. The row's
// blocks are added to pb->nblocks only once everything has passed, and that sum later sizes the
// SDP cone.
int CheckSDP(ZOLTProblem *pb, const ZOLTProblemRow &r, int row, int m, ZOLTProblemError *err) {
  const ZOLTArg &dim = r.dim, &data = r.data;
  const Where at = Cell(row);
  // Either shape of vector passes, 1 x q or q x 1; only a true matrix of sizes is refused.
  if (dim.rows != 1 && dim.cols != 1)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text,
                "ZOLT: Use a dense row vector in the second column in 2ND of the argument.");
  if (int info = CheckSparseData(data, row, m, err)) return info;
  const int64_t q = Count(dim);
  double total = 0;
  // The limit on q keeps the block count over all "SDP" rows inside int.
  bool badsize = !dim.values || q > INT_MAX - (int64_t)pb->nblocks;
  for (int64_t b = 0; !badsize && b < q; b++) {
    // Fractions are dropped just as the int cast in BuildSDPRow drops them, so 3.9 counts as order
    // 3 in both places. The negated test below also catches NaN.
    const double s = std::trunc(dim.values[b]);
    if (!(s >= 0) || s > kMaxBlockOrder)
      badsize = true;
    else
      total += s * (s + 1) / 2;
  }
  // Each block takes s(s+1)/2 rows of the packed data. Orders 2 and 3 need 3 + 6 = 9 rows, and a
  // matrix with 8 or 10 is refused.
  if (badsize || total != (double)data.rows)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text,
                "ZOLT: Check Dimensions:  The columns of A and C cannot be converted into square matrices");
  if (!SparseReadable(data)) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, "", "%s", kNotReadable);
  if (int info = CheckSparseFinite(data, row, err)) return info;
  pb->nblocks += (int)q;
  return 0;
}

// The dimension column plays no part here: the rows of the data matrix give the number of
// inequalities.
int CheckLP(const ZOLTProblemRow &r, int row, int m, ZOLTProblemError *err) {
  if (int info = CheckSparseData(r.data, row, m, err)) return info;
  // This stands before SparseReadable, which refuses the same size but with a less telling
  // message.
  if (r.data.rows > INT_MAX)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, Cell(row).text, "ZOLT: Too many linear inequalities in one row.");
  if (!SparseReadable(r.data)) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, "", "%s", kNotReadable);
  return CheckSparseFinite(r.data, row, err);
}

// Bounds come as a dense column with one entry for each variable. As with "LP" rows, the dimension
// column is not compared with anything.
int CheckBounds(const ZOLTProblemRow &r, int row, int m, ZOLTProblemError *err) {
  const ZOLTArg &data = r.data;
  const Where at = Cell(row);
  if (data.sparse)
    return Fail(err, ZOLT_PROBLEM_BAD_TYPE, row, at.text,
                "ZOLT: Row vector in the third column in 2ND argument must be full.");
  if (data.cols != 1)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text,
                "ZOLT: The matrix in the third column in 2ND argument must have a single column of bounds.");
  if (data.rows != m)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text,
                "ZOLT: The column matrix in the third column in 2ND argument must contain a bound for each y variable.");
  if (!data.values && m > 0) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, "", "%s", kNotReadable);
  const int64_t bad = FirstNonFinite(data.values, m);
  if (bad >= 0)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text,
                "ZOLT: The bounds in the third column in 2ND argument must be finite: bound %ld is %g.", (long)bad + 1,
                data.values[bad]);
  return 0;
}

/* fixedseen[i] holds the row that fixed variable i + 1, 0 when none. */
int CheckFixed(const ZOLTProblemRow &r, int row, int m, std::vector<int> *fixedseen, ZOLTProblemError *err) {
  const ZOLTArg &dim = r.dim, &data = r.data;
  const Where at = Cell(row);
  const char *full = "ZOLT: Vector in the third column in 2ND argument must be full.";
  const char *onerow = "ZOLT: Third column in 2ND argument must have 1 row,";
  if (dim.sparse) return Fail(err, ZOLT_PROBLEM_BAD_TYPE, row, at.text, "%s", full);
  // Numbers and values must both be row vectors of the same length, since entry j of one belongs
  // to entry j of the other.
  if (dim.rows != 1) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text, "%s", onerow);
  const int64_t k = dim.cols;
  if (data.sparse) return Fail(err, ZOLT_PROBLEM_BAD_TYPE, row, at.text, "%s", full);
  if (data.rows != 1) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text, "%s", onerow);
  if (data.cols != k)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text, "ZOLT: Secord and third column must have same dimension,");
  if (k > 0 && (!dim.values || !data.values)) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, "", "%s", kNotReadable);
  /* The solver writes at the variable numbers: they must name variables,
   * each once (a repeated one would silently keep one of its values). */
  for (int64_t j = 0; j < k; j++) {
    const double v = std::trunc(dim.values[j]);
    // Written as a negation so that NaN fails too. Passing it guarantees that v - 1 is a valid
    // index into fixedseen, which has m entries.
    if (!(v >= 1 && v <= m))
      return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text,
                  "ZOLT: Fixed variable numbers must lie between 1 and the number of variables.");
    // The range was tested on the truncated number, so fractions are caught here: with m = 3, 3.5
    // passes the range as 3 and is refused now, while 0.5 was already refused as 0.
    if (v != dim.values[j])
      return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text, "ZOLT: Fixed variable number %g in entry %lu is not an integer.",
                  dim.values[j], (unsigned long)j + 1);
    // The table is shared by all rows of the problem, so a repeat is found across rows as well. If
    // row 2 fixes variable 4 and row 5 does so again, the message for row 5 names row 2.
    int &seen = (*fixedseen)[(size_t)v - 1];
    if (seen)
      return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text,
                  "ZOLT: Variable %d is fixed twice (entry %lu of this row, and row %d).", (int)v, (unsigned long)j + 1,
                  seen);
    seen = row;
    if (!std::isfinite(data.values[j]))
      return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, at.text,
                  "ZOLT: The value of fixed variable %d (entry %lu) must be finite, not %g.", (int)v,
                  (unsigned long)j + 1, data.values[j]);
  }
  return 0;
}

// The three cells are tested from left to right, each for being empty before its kind, and the
// first failure decides the message. The checks for a cone type rely on this: they receive
// non-empty cells with real numbers.
int CheckRow(ZOLTProblem *pb, const ZOLTProblemRow &r, int row, int m, std::vector<int> *fixedseen,
             ZOLTProblemError *err) {
  if (Empty(r.type)) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, CellColumn(row, 1).text, "ZOLT: Empty Cell. Missing String");
  if (r.type.kind != ZOLT_ARG_TEXT)
    return Fail(err, ZOLT_PROBLEM_BAD_TYPE, row, Cell(row).text,
                "ZOLT: First column of cells in 2ND argument are a string to determine cone type.");
  if (Empty(r.dim))
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, CellColumn(row, 2).text, "ZOLT: Empty Cell. Provide dimension of block.");
  if (r.dim.sparse)
    return Fail(err, ZOLT_PROBLEM_BAD_TYPE, row, Cell(row).text,
                "ZOLT: Second column in 2ND argument must be a dense array of scalars that specify dimension.");
  if (r.dim.kind != ZOLT_ARG_REAL)
    return Fail(err, ZOLT_PROBLEM_BAD_TYPE, row, Cell(row).text, "ZOLT: Second column in 2ND argument must specify dimension.");
  const RowType type = TypeOf(r.type);
  if (Empty(r.data))
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, CellColumn(row, 3).text, "ZOLT: Empty Cell. Provide sparse data matrix.");
  // An unknown type is not reported yet, so a row that also lacks its data is reported for the
  // missing data. Bounds and fixed values pass here when sparse and are refused by their own
  // checks.
  const bool needsparse = type == kSDP || type == kLP;
  if (r.data.kind != ZOLT_ARG_REAL || (needsparse && !r.data.sparse))
    return Fail(err, ZOLT_PROBLEM_BAD_TYPE, row, Cell(row).text,
                "ZOLT: Third column in 2ND argument must be a real sparse data matrix.");
  switch (type) {
    case kSDP: return CheckSDP(pb, r, row, m, err);
    case kLP: return CheckLP(r, row, m, err);
    case kLB:
    case kUB: return CheckBounds(r, row, m, err);
    case kFixed: return CheckFixed(r, row, m, fixedseen, err);
    default: {
      char name[20];
      // The message shows the name as it was compared, cut to 19 characters.
      TypeName(r.type, name);
      return Fail(err, ZOLT_PROBLEM_BAD_VALUE, row, CellConetype(row, name).text,
                  "ZOLT: Unknown Cone type in 2ND argument. Try 'SDP' or 'LP' or 'Bounds'. ");
    }
  }
}

/* The indices of a checked sparse matrix as int, kept by the record:
 * ints[0] the column starts, ints[1] the rows. */
int ConvertSparse(ZOLTProblem *pb, const ZOLTArg &a, int **colstart, int **rows, ZOLTProblemError *err) {
  const int64_t nnz = Nonzeros(a);
  int *cs = (int *)ZOLTHostCalloc((size_t)a.cols + 1, sizeof(int));
  // At least one element is requested, so a matrix without nonzeros does not ask for zero bytes
  // and a null result can be read as lack of memory.
  int *ir = (int *)ZOLTHostCalloc(nnz > 0 ? (size_t)nnz : 1, sizeof(int));
  // Both pointers are recorded before they are tested, so if just one allocation succeeds
  // ZOLTProblemRelease still frees it. The record has room because ZOLTProblemBuild reserves two
  // slots for each sparse row.
  pb->ints[pb->nints++] = cs;
  pb->ints[pb->nints++] = ir;
  if (!cs || !ir) return Fail(err, ZOLT_PROBLEM_NO_MEMORY, 0, "", "ZOLT: Cannot create array. Out of Memory");
  for (int64_t c = 0; c <= a.cols; c++) cs[c] = (int)a.colstart[c];
  for (int64_t k = 0; k < nnz; k++) ir[k] = (int)a.rowind[k];
  *colstart = cs;
  *rows = ir;
  return 0;
}

/* The blocks of one "SDP" row, numbered from *gblock on. */
int BuildSDPRow(ZOLTProblem *pb, const ZOLTProblemRow &r, int *gblock, ZOLTProblemError *err) {
  const int m = pb->m;
  const double *sizes = r.dim.values, *pr = r.data.values;
  int *jc = nullptr, *ir = nullptr;
  if (int info = ConvertSparse(pb, r.data, &jc, &ir, err)) return info;
  const int q = (int)Count(r.dim);
  std::vector<int> order(q), start(q + 1, 0), nnzmats(q, 0), lastvar(q, -1);
  for (int b = 0; b < q; b++) {
    order[b] = (int)sizes[b];
    // The start array holds where each block begins in the packed rows: orders 2 and 3 give 0, 3,
    // 9. The product is formed before halving, and at the largest order, 46340 * 46341 =
    // 2147441940 still fits an int.
    start[b + 1] = start[b] + order[b] * (order[b] + 1) / 2;
  }
  /* Per block, the number of variables 1 ... m with an entry in its rows. */
  for (int c = 0; c < m; c++)
    for (int k = jc[c]; k < jc[c + 1]; k++) {
      // The block is the last one that starts at or before the row. With starts 0, 3, 9, row 4
      // finds the 9 and so belongs to block 1. Blocks of order 0 share their start with the next
      // block and are passed over.
      const int b = (int)(std::upper_bound(start.begin(), start.end(), ir[k]) - start.begin()) - 1;
      // Columns are visited in order, so remembering the last one counted is enough to count a
      // variable once per block however many entries it has there.
      if (b >= 0 && b < q && lastvar[b] != c) {
        lastvar[b] = c;
        nnzmats[b]++;
      }
    }
  for (int c = 0; c <= m; c++) {
    const int v = c < m ? c + 1 : 0; /* the last column is C */
    // One position moves down the column while the blocks are taken in row order, so each entry is
    // looked at for its own block and not searched for.
    int pos = jc[c];
    for (int b = 0; b < q; b++) {
      const int s = order[b], off = start[b], nb = start[b + 1] - start[b];
      const int g = *gblock + b;
      // The set-up of a block is done in the pass over the first column, before any matrix of that
      // block is handed over. It also happens when m = 0, where the first column is C.
      if (c == 0) {
        Warn(SDPConeSetBlockSize(pb->sdpcone, g, s));
        Warn(SDPConeUsePackedFormat(pb->sdpcone, g));
        // The row's X is one array shared by its blocks, each given the nb entries from its own
        // offset.
        if (r.x) Warn(SDPConeSetXArray(pb->sdpcone, g, s, r.x + off, nb));
        Warn(SDPConeSetSparsity(pb->sdpcone, g, nnzmats[b]));
      }
      int t = 0;
      while (pos + t < jc[c + 1] && ir[pos + t] < off + nb) t++;
      if (t > 0) {
        // Rows are distinct and increasing, so t == nb means that the whole packed triangle is
        // present and the row indices are not needed. For order 2 that is 3 entries.
        if (t == nb) {
          bool equal = true;
          // A full block whose entries are all equal is handed over as one number. A block of
          // order 1 would satisfy this trivially and goes the dense way instead.
          for (int k = 1; k < t && equal; k++) equal = pr[pos + k] == pr[pos];
          if (s > 1 && equal)
            Warn(SDPConeSetConstantMat(pb->sdpcone, g, v, s, pr[pos]));
          else
            Warn(SDPConeSetADenseVecMat(pb->sdpcone, g, v, s, 1.0, (double *)pr + pos, t));
        } else {
          // The indices still count from the top of the whole row, so the block's offset goes
          // along: with off = 3, row 4 is packed entry 1 of the block.
          Warn(SDPConeSetASparseVecMat(pb->sdpcone, g, v, s, 1.0, off, ir + pos, pr + pos, t));
        }
      }
      // A block without entries in this column leaves the position where it is, and no matrix is
      // set for it.
      pos += t;
    }
  }
  *gblock += q;
  return 0;
}

// Works on rows that CheckRow has accepted and therefore repeats none of its tests. Only the index
// conversion can return a failure; solver calls that fail are warned about.
int BuildRow(ZOLTProblem *pb, const ZOLTProblemRow &r, int *gblock, ZOLTProblemError *err) {
  const int m = pb->m;
  switch (TypeOf(r.type)) {
    case kSDP: return BuildSDPRow(pb, r, gblock, err);
    case kLB:
    case kUB: {
      const bool lower = TypeOf(r.type) == kLB;
      BCone bcone = nullptr;
      // Each bound row makes a cone of its own, reached afterwards through the solver since the
      // record keeps no pointer to it. Variables are numbered from 1, the values from 0.
      Warn(ZOLTCreateBCone(pb->zolt, &bcone));
      Warn(BConeAllocateBounds(bcone, m));
      for (int k = 1; k <= m; k++)
        Warn(lower ? BConeSetLowerBound(bcone, k, r.data.values[k - 1]) : BConeSetUpperBound(bcone, k, r.data.values[k - 1]));
      if (r.x) Warn(BConeSetXArray(bcone, r.x, m));
      return 0;
    }
    case kLP: {
      int *jc = nullptr, *ir = nullptr;
      if (int info = ConvertSparse(pb, r.data, &jc, &ir, err)) return info;
      const int n = (int)r.data.rows;
      // A further "LP" row overwrites this pointer, so the record refers to the last cone while
      // the solver was given each of them.
      Warn(ZOLTCreateLPCone(pb->zolt, &pb->lpcone));
      Warn(LPConeSetData2(pb->lpcone, n, jc, ir, r.data.values));
      if (r.x) Warn(LPConeSetXArray(pb->lpcone, r.x, n));
      return 0;
    }
    case kFixed:
      // The numbers go over as the doubles they came in, which CheckFixed has proved to be whole,
      // distinct and between 1 and m. A null X is passed on here, where the other cones skip their
      // X call.
      Warn(ZOLTSetFixedVariables(pb->zolt, (double *)r.dim.values, (double *)r.data.values, r.x, (int)Count(r.dim)));
      return 0;
    default: return 0;
  }
}

}  // namespace

// The length reaches *m only on success; after a failure the caller's value is unchanged. The
// limit on the number of variables is tested before any value is read.
extern "C" int ZOLTProblemCheckObjective(const ZOLTArg *b, int *m, ZOLTProblemError *err) {
  if (!DenseReal(*b)) return Fail(err, ZOLT_PROBLEM_BAD_TYPE, 0, "", "ZOLT: 1ST input must be a dense vector of doubles");
  if (b->cols > 1) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZELT: 1ST input must be a column vector");
  const int64_t rows = std::max<int64_t>(b->rows, 0);
  if (rows > kMaxVariables)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZOLT: 1ST input has more than 1e8 entries: too many variables");
  const int64_t n = Count(*b);
  if (n > 0 && !b->values) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZOLT: Problems with 1ST argument");
  const int64_t bad = FirstNonFinite(b->values, n);
  if (bad >= 0)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZOLT: 1ST input must be finite: entry %ld is %g", (long)bad + 1,
                b->values[bad]);
  *m = (int)rows;
  return 0;
}

// The shape is compared with b, which is expected to have passed ZOLTProblemCheckObjective, so the
// limits tested there hold for y0 too.
extern "C" int ZOLTProblemCheckStart(const ZOLTArg *y0, const ZOLTArg *b, ZOLTProblemError *err) {
  if (!DenseReal(*y0)) return Fail(err, ZOLT_PROBLEM_BAD_TYPE, 0, "", "ZOLT: 4TH input must be a dense vector of doubles");
  if (y0->rows != b->rows || y0->cols != b->cols)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZOLT: dimensions of 1ST and 4TH input not compatible");
  const int64_t n = Count(*y0);
  if (n > 0 && !y0->values) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZOLT: Cannot read 4TH argument");
  const int64_t bad = FirstNonFinite(y0->values, n);
  if (bad >= 0)
    return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZOLT: 4TH input must be finite: entry %ld is %g", (long)bad + 1,
                y0->values[bad]);
  return 0;
}

extern "C" int ZOLTProblemCheckRows(ZOLTProblem *pb, int m, const ZOLTProblemRow rows[], int p, ZOLTProblemError *err) {
  pb->m = m;
  pb->nblocks = 0;
  // The mark stays 0 on each failing return below, which makes ZOLTProblemBuild refuse the record.
  pb->checked = 0;
  std::vector<int> fixedseen((size_t)std::max(m, 0), 0);
  for (int i = 0; i < p; i++)
    if (int info = CheckRow(pb, rows[i], i + 1, m, &fixedseen, err)) return info;
  /* A problem that cannot fit the machine is refused before X and the
   * solver are made (a tiny sparse matrix can declare huge blocks). */
  std::vector<int> orders;
  // Kept as a double because the sum over several "LP" rows may exceed an int even though each row
  // fits.
  double nlp = 0;
  // A second pass, made only when every row has passed, so the sizes can be read without tests. An
  // "SDP" row with orders 2 and 3 adds two orders, and an "LP" row with 7 data rows adds 7 to nlp.
  for (int i = 0; i < p; i++) {
    const RowType type = TypeOf(rows[i].type);
    if (type == kSDP)
      for (int64_t b = 0; b < Count(rows[i].dim); b++) orders.push_back((int)rows[i].dim.values[b]);
    else if (type == kLP)
      nlp += (double)rows[i].data.rows;
  }
  char msg[160];
  if (ZOLTCheckMemory(m, orders.data(), (int)orders.size(), nlp, msg, sizeof msg))
    return Fail(err, ZOLT_PROBLEM_NO_MEMORY, 0, "", "ZOLT: %s", msg);
  pb->checked = 1;
  return 0;
}

// For an "SDP" row the data rows equal the sum of the packed block lengths, as CheckSDP enforced,
// so the slices BuildSDPRow hands out fill the array exactly. An unknown type answers 0.
extern "C" int64_t ZOLTProblemXLength(const ZOLTProblemRow *row, int m) {
  switch (TypeOf(row->type)) {
    case kSDP:
    case kLP: return row->data.rows;
    case kLB:
    case kUB: return m;
    case kFixed: return Count(row->dim);
    default: return 0;
  }
}

// Needs a record passed by ZOLTProblemCheckRows with the same rows. The SDP cone is created with
// its total block count before the rows fill it. After a failure the parts already made stay in
// the record, and ZOLTProblemRelease must free them.
extern "C" int ZOLTProblemBuild(ZOLTProblem *pb, const double *b, const ZOLTProblemRow rows[], int p, const double *y0,
                                ZOLTProblemError *err) {
  if (!pb->checked) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZOLT: the rows of the 2ND argument were not checked");
  const int m = pb->m;
  int nsparse = 0;
  for (int i = 0; i < p; i++) {
    const RowType t = TypeOf(rows[i].type);
    if (t == kSDP || t == kLP) nsparse++;
  }
  // Two slots for each sparse row, one for its column starts and one for its row indices.
  // ConvertSparse does not test the room, so this count must follow the row types that call it.
  pb->ints = (int **)ZOLTHostCalloc((size_t)std::max(2 * nsparse, 1), sizeof(int *));
  pb->nints = 0;
  if (!pb->ints) return Fail(err, ZOLT_PROBLEM_NO_MEMORY, 0, "", "ZOLT: Cannot create array. Out of Memory");
  Warn(ZOLTCreate(m, &pb->zolt));
  Warn(ZOLTCreateSDPCone(pb->zolt, pb->nblocks, &pb->sdpcone));
  if (m > 0 && !b) return Fail(err, ZOLT_PROBLEM_BAD_VALUE, 0, "", "ZOLT: Problems with 1ST argument");
  for (int i = 1; i <= m; i++) Warn(ZOLTSetDualObjective(pb->zolt, i, b[i - 1]));
  // Runs on through the rows, so block numbers are unique in the single SDP cone: rows with 2 and
  // 3 blocks get 0 to 1 and 2 to 4.
  int gblock = 0;
  for (int i = 0; i < p; i++)
    if (int info = BuildRow(pb, rows[i], &gblock, err)) return info;
  for (int i = 1; y0 && i <= m; i++) Warn(ZOLTSetY0(pb->zolt, i, y0[i - 1]));
  /* The default bounds on y (1 without C) are the solver's own set-up. */
  Warn(ZOLTSetDefaultReuse(pb->zolt, pb->sdpcone));
  return 0;
}

// Also takes a record that was only partly built.
extern "C" void ZOLTProblemRelease(ZOLTProblem *pb) {
  // The solver goes first because its cones were given pointers into the index arrays freed below.
  if (pb->zolt) Warn(ZOLTDestroy(pb->zolt));
  pb->zolt = nullptr;
  pb->sdpcone = nullptr;
  pb->lpcone = nullptr;
  for (int i = 0; pb->ints && i < pb->nints; i++) ZOLTHostFree(pb->ints[i]);
  ZOLTHostFree(pb->ints);
  pb->ints = nullptr;
  pb->nints = 0;
  // The rows must be checked again before the record can be built again.
  pb->checked = 0;
}
