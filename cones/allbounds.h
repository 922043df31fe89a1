/* The uniform y-bounds cone ("Bound Y Cone"): lower <= y_i <= upper on every
 * variable.  Every solver creates one (its default box); the solver's
 * setters reach it through these routines. */
#ifndef ALLBOUNDS_H
#define ALLBOUNDS_H

#include "sdpvec.h"
#include "zolt_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LUBounds_C *LUBounds;

/* Creates the cone with the bounds (-1e6, 1e6) and registers it. */
int ZOLTCreateLUBoundsCone(ZOLT zolt, LUBounds *lucone);
int ZOLTAddLUBounds(ZOLT zolt, LUBounds lucone);
/* Both bounds 0 switch the cone off; their order is not checked. */
int BoundYConeSetBounds(LUBounds lucone, double lower, double upper);
/* The same for bounds that are part of the user's problem. */
int BoundYConeSetUserBounds(LUBounds lucone, double lower, double upper);
int BoundYConeGetBounds(LUBounds lucone, double *lower, double *upper);
/* 1 once the bounds are the user's, 0 for the solver's default. */
int BoundYConeIsUserSet(LUBounds lucone, int *userset);
/* Both bounds times factor (the default box is enlarged this way). */
int BoundYConeScaleBounds(LUBounds lucone, double factor);
/* Adds the bounds' part of A(X) at (mu, y, dy) into AX and X . S into trace. */
int BoundYConeAddX(LUBounds lucone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX, double *trace);

#ifdef __cplusplus
}
#endif
#endif
