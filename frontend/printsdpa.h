/* Writes the problem as built, read back through the solver's and the cones'
 * public operations, as an SDPA sparse file (b = c, F_i = A_i, F_0 = -C). */
#ifndef PRINTSDPA_H
#define PRINTSDPA_H

#include <stdio.h>

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes "input.sdpa" in the working directory; lpcone may be null. */
int ZOLTPrintData(ZOLT zolt, SDPCone sdpcone, LPCone lpcone);
/* The same into the named file. */
int ZOLTPrintDataFile(ZOLT zolt, SDPCone sdpcone, LPCone lpcone, const char *filename);
/* Writes one value in the shortest of the writer's fixed formats, then a blank. */
int ZOLTPrintValue(FILE *fp, double value);

#ifdef __cplusplus
}
#endif
#endif
