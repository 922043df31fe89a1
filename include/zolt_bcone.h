/* The variable bounds cone: individual bounds y_j <= u and y_j >= l, each
 * with its own slack, barrier term and primal value. */
#ifndef ZOLT_BCONE_H
#define ZOLT_BCONE_H

#include "zolt_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BCone_C *BCone;

/* Creates an empty bounds cone and registers it with the solver, which
 * destroys it.  The solver's number of variables m is read here. */
ZOLT_EXPORT int ZOLTCreateBCone(ZOLT zolt, BCone *bcone);
/* Room for at least n bounds (existing bounds are kept). */
ZOLT_EXPORT int BConeAllocateBounds(BCone bcone, int n);
/* Appends the bound  coefficient * y_j <= constant  (coefficient +1 for an
 * upper bound, -1 for a lower bound); 1 <= j <= m, else code 6. */
ZOLT_EXPORT int BConeSetBound(BCone bcone, int j, double coefficient, double constant);
ZOLT_EXPORT int BConeSetLowerBound(BCone bcone, int j, double lower);
ZOLT_EXPORT int BConeSetUpperBound(BCone bcone, int j, double upper);
/* The caller's array of one double per bound that receives the primal
 * values; n must equal the number of bounds set (otherwise nothing). */
ZOLT_EXPORT int BConeSetXArray(BCone bcone, double x[], int n);
/* The number of bounds set. */
ZOLT_EXPORT int BConeGetNumberOfBounds(BCone bcone, int *n);
/* Bound k (0 ... count-1): variable, coefficient (+1 upper, -1 lower) and
 * constant, as stored by BConeSetBound. */
ZOLT_EXPORT int BConeGetBound(BCone bcone, int k, int *j, double *coefficient, double *constant);

#ifdef __cplusplus
}
#endif
#endif
