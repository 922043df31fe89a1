/* Types and constants shared by every public ZOLT header. */
#ifndef ZOLT_TYPES_H
#define ZOLT_TYPES_H

#ifdef __cplusplus
extern "C" {
#endif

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

/* Point kinds given to the cones' slack and step operations. */
typedef enum { ZOLT_DUAL = 1, ZOLT_PRIMAL = 2 } ZOLTPointKind;

#ifdef __cplusplus
}
#endif
#endif
