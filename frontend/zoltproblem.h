/* The problem of the extension function's form, built from plain arrays:
 *
 *   maximise b'y over the rows of AC: "SDP" blocks, "LP" inequalities,
 *   "LB" / "UB" bounds on every variable and "FIXED" variables.
 *
 * A front end describes b, y0 and each row of AC as ZOLTArg records (what
 * its host says about each array: missing, text, real or complex numbers,
 * dense or compressed sparse columns with 64-bit indices) and gets back a
 * solver with its cones, or a failure as a code with the messages of the
 * extension function.  Nothing here knows the host: the Octave/MATLAB
 * gateway and the Python module both build through it.
 *
 * The arrays given stay the caller's and must outlive the solver: data
 * values and the output arrays for X are used in place; sparse indices are
 * converted to the engine's int and owned by the ZOLTProblem record. */
#ifndef ZOLTPROBLEM_H
#define ZOLTPROBLEM_H

#include <stdint.h>

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What an array is. */
typedef enum {
  ZOLT_ARG_NONE = 0,    /* no array (an empty cell) */
  ZOLT_ARG_REAL = 1,    /* real numbers */
  ZOLT_ARG_COMPLEX = 2, /* complex numbers: refused wherever numbers are expected */
  ZOLT_ARG_TEXT = 3,    /* a string */
  ZOLT_ARG_OTHER = 4    /* anything else (cells, structures, integer classes, ...) */
} ZOLTArgKind;

typedef struct {
  ZOLTArgKind kind;
  int sparse;             /* compressed sparse columns */
  int64_t rows, cols;     /* an array with rows * cols = 0 is empty */
  /* ZOLT_ARG_REAL: dense: rows * cols values column by column; sparse: the
   * nonzeros, colstart[cols + 1] (from 0) and their 0-based rows. */
  const double *values;
  const int64_t *colstart, *rowind;
  const char *text;       /* ZOLT_ARG_TEXT: the string (null-terminated) */
} ZOLTArg;

/* One row of AC: the cone type, the dimension column and the data column,
 * and where its part of X goes (null: X is not wanted).  The X array holds
 * ZOLTProblemXLength entries. */
typedef struct {
  ZOLTArg type, dim, data;
  double *x;
} ZOLTProblemRow;

/* Result codes. */
enum {
  ZOLT_PROBLEM_OK = 0,
  ZOLT_PROBLEM_NO_MEMORY = 1,  /* an allocation failed, or the problem cannot fit the machine */
  ZOLT_PROBLEM_BAD_TYPE = 40,  /* an argument of the wrong kind (not real, sparse, not a string, ...) */
  ZOLT_PROBLEM_BAD_VALUE = 41  /* wrong sizes, numbers that cannot be used, an unknown cone type */
};

/* A failure: the line naming the row of AC that precedes the message
 * ("??? ZOLT DATA ERROR: Cell: 2 \n"; "" when no row is named), and the
 * message the extension function issues as its warning. */
typedef struct {
  int code;
  int row; /* 1-based row of AC, 0 when none */
  char where[96];
  char message[256];
} ZOLTProblemError;

/* The problem being built: the solver, its SDP cone (always made), the last
 * LP cone built (the one "lp_barrier" and the SDPA writer refer to), and
 * what the checks found. */
typedef struct {
  ZOLT zolt;
  SDPCone sdpcone;
  LPCone lpcone;
  int m, nblocks, checked;
  int **ints; /* converted index arrays, released by ZOLTProblemRelease */
  int nints;
} ZOLTProblem;

/* b: a dense real column of at most 1e8 finite values; *m its length. */
int ZOLTProblemCheckObjective(const ZOLTArg *b, int *m, ZOLTProblemError *err);
/* y0: a dense real array of b's shape with finite values. */
int ZOLTProblemCheckStart(const ZOLTArg *y0, const ZOLTArg *b, ZOLTProblemError *err);
/* Checks the p rows in order, the first failure ends the check, then that
 * the problem can fit the machine's memory (ZOLTCheckMemory); on success
 * the record is ready for ZOLTProblemBuild. */
int ZOLTProblemCheckRows(ZOLTProblem *pb, int m, const ZOLTProblemRow rows[], int p, ZOLTProblemError *err);
/* The length of row's X after a successful check: the rows of the data
 * ("SDP", "LP"), m ("LB", "UB") or the number of fixed variables. */
int64_t ZOLTProblemXLength(const ZOLTProblemRow *row, int m);
/* Creates the solver and its cones from checked rows, b (m values) and y0
 * (m values or null), and sets the default reuse count.  A failing solver
 * call is reported with ZOLTHostWarn("ZOLT Numerical Error") and building
 * goes on, as the extension function does; the returned code is non-zero
 * only when the data cannot be read or memory runs out. */
int ZOLTProblemBuild(ZOLTProblem *pb, const double *b, const ZOLTProblemRow rows[], int p, const double *y0,
                     ZOLTProblemError *err);
/* Destroys the solver (a failure is warned about) and the converted
 * indices; the record can be built again. */
void ZOLTProblemRelease(ZOLTProblem *pb);

#ifdef __cplusplus
}
#endif
#endif
