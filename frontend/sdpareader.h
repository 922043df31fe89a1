/* Reader of SDPA files (sparse and dense) and the bridge from a read problem to a ZOLT
 * solver, using only the public interface of the library.
 *
 * SDPA problem (minimise c'x subject to F_1 x_1 + ... + F_m x_m - F_0 >= 0)
 * maps to the solver's form (maximise b'y subject to C - sum y_i A_i >= 0)
 * with b = c, A_i = F_i, C = -F_0 and y = -x; the solver's objective values
 * are the negatives of the SDPA ones.  A block of negative size is diagonal
 * and becomes linear inequalities of one LP cone. */
#ifndef ZOLT_SDPAREADER_H
#define ZOLT_SDPAREADER_H

#include <string>
#include <vector>

#include "zolt.h"

/* One nonzero of F_mat in block blk (0-based) at (i, j), 0-based, i <= j. */
struct SDPAEntry {
  int mat;
  int blk;
  int i, j;
  double value;
};

struct SDPAProblem {
  int m = 0;
  std::vector<int> blocksize;   /* as in the file: negative for diagonal blocks */
  std::vector<double> c;        /* cost vector, m values */
  std::vector<SDPAEntry> entries; /* file order; repeated entries kept (they add up) */
  int sizeline = 0;             /* line of the block sizes, for messages about them */
  std::string name;             /* the file name given to the reader */
};

/* The two SDPA formats: sparse (one line per nonzero) and dense (every
 * matrix in full); both share the header (m, the block sizes, the costs)
 * and give the same SDPAProblem for the same problem.  SDPA_BY_NAME takes
 * the dense format for a name ending in ".dat", the sparse one otherwise. */
enum SDPAFormat { SDPA_SPARSE = 0, SDPA_DENSE = 1, SDPA_BY_NAME = 2 };

/* Whether the name ends in ".dat" (an SDPA dense file). */
bool SDPAIsDenseName(const char *path);

/* Parses SDPA text.  On failure returns non-zero and sets *error to one line
 * "NAME:LINE: message" (NAME is the file name given). */
int SDPAReadText(const char *text, size_t length, const char *name, SDPAProblem *problem,
                 std::string *error, SDPAFormat format = SDPA_SPARSE);
/* Reads and parses a file; an unreadable file gives "NAME: cannot open ...". */
int SDPAReadFile(const char *path, SDPAProblem *problem, std::string *error, SDPAFormat format = SDPA_BY_NAME);
/* m and the block sizes alone (sizes->m, sizes->blocksize), from the first
 * megabyte of the file, in either format; fails as SDPAReadFile would on
 * them.  It reads from the file's start: a pipe loses what it reads. */
int SDPAReadSizes(const char *path, SDPAProblem *sizes, std::string *error);

/* A solution file in the layout of CSDP's: x (the SDPA variables; the
 * solver's y = -x) on the first line, then "1 block i j value" for the
 * entries of the dual slack Z = sum F_i x_i - F_0 and "2 block i j value"
 * for those of X, i <= j.  The reader checks every line against the
 * problem; it keeps x and counts the matrix entries. */
struct SDPASolution {
  std::vector<double> x;
  size_t zentries = 0, xentries = 0;
};
int SDPAReadSolutionText(const char *text, size_t length, const char *name, const SDPAProblem &problem,
                         SDPASolution *solution, std::string *error);
int SDPAReadSolutionFile(const char *path, const SDPAProblem &problem, SDPASolution *solution, std::string *error);

/* A problem built into a solver.  Holds every array the solver refers to
 * (data matrices, LP coefficients, X arrays); it must outlive the solver. */
struct SDPASolverData {
  ZOLT zolt = nullptr;
  SDPCone sdpcone = nullptr;
  LPCone lpcone = nullptr;   /* null when the file has no diagonal block */
  int m = 0;
  /* per file block: index of the SDP cone block (>= 0) or -1 for diagonal */
  std::vector<int> sdpblock;
  /* per file block: first LP row of a diagonal block */
  std::vector<int> lpoffset;
  std::vector<int> sdporder; /* order of each SDP cone block */
  /* SDP data: the packed indices and values of every data matrix, one
   * after another, sorted by SDP block, variable and index */
  std::vector<int> ind;
  std::vector<double> val;
  std::vector<std::vector<double>> X; /* packed X of each SDP cone block */
  /* LP data in compressed columns: y_1 ... y_m, then c */
  std::vector<int> lpcolstart, lprows;
  std::vector<double> lpvalues;
  std::vector<double> lpx;
  int nlp = 0;
};

/* Creates the solver and its cones from the problem, sets b and the default
 * reuse count.  Memory stays proportional to the file's entries plus what
 * the solver needs; a problem whose blocks alone need more memory than the
 * machine has is refused before anything is allocated.  Returns 0 or a
 * result code with *error set; the caller destroys data->zolt (also after a
 * failure, when it is not null). */
int SDPABuildSolver(const SDPAProblem &problem, SDPASolverData *data, std::string *error);

/* Writes the solution of a solved problem in the layout SDPASolution reads
 * (and CSDP writes and reads): x = -y, the dual slack recomputed from the
 * file's data at y, and X from the solver's arrays, upper triangles, only
 * nonzero entries, 17 significant digits.  Returns 0, or 1 with errno set
 * when the file cannot be written completely. */
int SDPAWriteSolution(const char *path, const SDPAProblem &problem, const SDPASolverData &data,
                      const std::vector<double> &y);

/* The shift r >= 0 that makes the dual slack at y plus r times the identity
 * positive definite in every block: 0 when it is already, otherwise the
 * first of 1e-12 s, 1e-10 s, ... that does (s the block's largest entry, at
 * least 1); HUGE_VAL when none up to 1e30 s does. */
double SDPAStartShift(const SDPAProblem &problem, const std::vector<double> &y);

#endif
