/* Types and constants shared by every public ZOLT header. */
#ifndef ZOLT_TYPES_H
#define ZOLT_TYPES_H

/* Marks the routines of the public interface: the library is built with
 * hidden visibility, so these are the only symbols it exports. */
#if defined(__GNUC__) && !defined(_WIN32)
#define ZOLT_EXPORT __attribute__((visibility("default")))
#else
#define ZOLT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes.  Every routine returns one: 0 on success, otherwise the
 * routine that failed has printed its message and every caller on the way
 * up one trace line ("ZOLT Error in function: ..."), each returning the same
 * code.  ZOLTResultMessage says what a code means.  (The standard conic form
 * front end has codes of its own, ZOLT_CONIC_*, in zolt_conic.h.) */
typedef enum {
  ZOLT_OK = 0,
  ZOLT_ERR_FAILED = 1,          /* a failure: a bad argument, a failed allocation, a numerical error */
  ZOLT_ERR_NO_ARRAY = 2,        /* a vector without its array, or an index (block, matrix,
                                   element) outside its range */
  ZOLT_ERR_DIMENSION = 3,       /* an order or array that does not fit: negative, missing, or
                                   not the block's */
  ZOLT_ERR_FORMAT = 4,          /* a storage format or array length the SDP cone does not take */
  ZOLT_ERR_SIZE_SET = 5,        /* a block's size set a second time */
  ZOLT_ERR_ARGUMENT = 6,        /* no X array for a block, or a bound on a variable outside 1 ... m */
  ZOLT_ERR_INCONSISTENT = 8,    /* the solver's own bookkeeping disagrees (a defect: please report) */
  ZOLT_ERR_EMPTY_SLOT = 10,     /* a cone or Schur matrix kind without the operation asked for */
  ZOLT_ERR_INVALID_OBJECT = 101 /* a null or destroyed handle */
} ZOLTResultCode;

/* The solver object. */
typedef struct ZOLT_C *ZOLT;

/* Stop reasons. */
typedef enum {
  ZOLT_CONTINUE = 0,
  ZOLT_CONVERGED = 1,
  ZOLT_DUAL_BOUND_REACHED = 5,
  ZOLT_SMALL_STEPS = -2,
  ZOLT_MAX_ITERATIONS = -3,
  ZOLT_INFEASIBLE_START = -6,
  ZOLT_BAD_SCHUR_MATRIX = -8,
  ZOLT_NUMERICAL_ERROR = -9
} ZOLTTerminationReason;

/* Solution types. */
typedef enum {
  ZOLT_PDUNKNOWN = 0,
  ZOLT_PDFEASIBLE = 1,
  ZOLT_UNBOUNDED = 3,
  ZOLT_INFEASIBLE = 4
} ZOLTSolutionType;

/* What a finished solve has reached, decided from error measures that are
 * recomputed from the data (ZOLTComputeDimacsErrors) and the tolerances in
 * force.  Only ZOLT_OUTCOME_OPTIMAL is a certified optimum; the
 * infeasibility outcomes without "PROBABLY" are backed by a ray that was
 * checked against the data.  ZOLTOutcomeMessage describes each one. */
typedef enum {
  ZOLT_OUTCOME_UNKNOWN = 0,                  /* no solve, or X not computed */
  ZOLT_OUTCOME_OPTIMAL = 1,                  /* all six measures within tolerance */
  ZOLT_OUTCOME_INACCURATE = 2,               /* stopped as converged, measures too large */
  ZOLT_OUTCOME_YBOUND_ACTIVE = 3,            /* the solver's own bound on y decides the answer */
  ZOLT_OUTCOME_PENALTY_TOO_SMALL = 4,        /* r > 0 at the end: y is not dual feasible */
  ZOLT_OUTCOME_PRIMAL_INFEASIBLE = 5,        /* certified: a ray of the dual (b'y unbounded) */
  ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE = 6,
  ZOLT_OUTCOME_DUAL_INFEASIBLE = 7,          /* certified: a ray of the primal (C . X unbounded) */
  ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE = 8,
  ZOLT_OUTCOME_DUAL_BOUND_REACHED = 9,       /* b'y passed the user's bound with y dual feasible */
  ZOLT_OUTCOME_NOT_CONVERGED = 10,           /* iteration limit, small steps, Schur matrix */
  ZOLT_OUTCOME_FAILED = 11                   /* infeasible start or numerical failure */
} ZOLTOutcome;

/* Point kinds given to the cones' slack and step operations. */
typedef enum { ZOLT_DUAL = 1, ZOLT_PRIMAL = 2 } ZOLTPointKind;

#ifdef __cplusplus
}
#endif
#endif
