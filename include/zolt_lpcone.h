/* The LP cone: n linear inequalities  c - A y + r e >= 0  on the dual
 * variables, with a logarithmic barrier.  The coefficient arrays are the
 * caller's (compressed sparse columns) and are used in place: they must stay
 * valid and unchanged until the solver is destroyed. */
#ifndef ZOLT_LPCONE_H
#define ZOLT_LPCONE_H

#include "zolt_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LPCone_C *LPCone;

/* Creates an empty LP cone and registers it with the solver; the solver
 * destroys it.  The solver's number of variables m is read here. */
ZOLT_EXPORT int ZOLTCreateLPCone(ZOLT zolt, LPCone *lpcone);

/* Data as an n x (m + 1) compressed-column matrix: colstart has m + 2
 * entries with colstart[0] = 0; columns 0 ... m-1 are the coefficients of
 * y_1 ... y_m, column m is the constant column c.  Row indices must lie in
 * 0 ... n-1 and every value must be finite. */
ZOLT_EXPORT int LPConeSetData2(LPCone lpcone, int n, const int colstart[], const int rows[], const double values[]);
/* The same with the constant column first: column 0 is c, column i is the
 * coefficients of y_i (i = 1 ... m). */
ZOLT_EXPORT int LPConeSetData(LPCone lpcone, int n, const int colstart[], const int rows[], const double values[]);

/* Weight of the cone's barrier (weight > 0; anything else is ignored).
 * Setting data resets it to 1. */
ZOLT_EXPORT int LPConeScaleBarrier(LPCone lpcone, double weight);

/* The caller's array of n doubles that receives x when X is computed; a
 * length other than n leaves the cone without one (no error). */
ZOLT_EXPORT int LPConeSetXArray(LPCone lpcone, double x[], int n);
/* The cone's own x (valid after X is computed) and its length n. */
ZOLT_EXPORT int LPConeGetXArray(LPCone lpcone, double **x, int *n);
/* The slack s = c - A y + r e at the last dual point, and its length n. */
ZOLT_EXPORT int LPConeGetSArray(LPCone lpcone, double **s, int *n);

/* i = 0: c into the array (length must be n); i = 1 ... m: the
 * coefficients of y_i, scattered into a zeroed array of `length` entries. */
ZOLT_EXPORT int LPConeGetData(LPCone lpcone, int i, double array[], int length);
/* Barrier dimension: the weight times n, truncated. */
ZOLT_EXPORT int LPConeGetDimension(LPCone lpcone, int *n);
/* Number of inequalities n, whatever the barrier weight. */
ZOLT_EXPORT int LPConeGetNumberOfInequalities(LPCone lpcone, int *n);

#ifdef __cplusplus
}
#endif
#endif
