/* The uniform y-bounds cone lower <= y_i <= upper, one of the solver's
 * built-in cones (the solver creates it with itself). */
#ifndef ALLBOUNDS_H
#define ALLBOUNDS_H

#include "sdpvec.h"
#include "zolt_types.h"
#include "zoltcone.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LUBounds_C *LUBounds;

int ZOLTCreateLUBoundsCone(ZOLT zolt, LUBounds *lucone);
int ZOLTAddLUBounds(ZOLT zolt, LUBounds lucone);
int BoundYConeSetBounds(LUBounds lucone, double lower, double upper);
int BoundYConeGetBounds(LUBounds lucone, double *lower, double *upper);
/* The user's bounds (ZOLTSetYBounds): set, and marked as the user's. */
int BoundYConeSetUserBounds(LUBounds lucone, double lower, double upper);
/* 1 once ZOLTSetYBounds has set the bounds (the user's), 0 for the default. */
int BoundYConeIsUserSet(LUBounds lucone, int *userset);
/* Both bounds times factor (the default box is enlarged this way). */
int BoundYConeScaleBounds(LUBounds lucone, double factor);
/* Adds the bounds' part of A(X) at (mu, y, dy) into AX and X . S into trace. */
int BoundYConeAddX(LUBounds lucone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX, double *trace);

#ifdef __cplusplus
}
#endif
#endif
