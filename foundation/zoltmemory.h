/* Whether a problem can fit the machine's memory, checked by every front end
 * (the command line, the extension function's problem builder, the standard
 * conic form) before anything of the problem's size is allocated. */
#ifndef ZOLTMEMORY_H
#define ZOLTMEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Whether a problem of m variables, semidefinite blocks of the given orders
 * and nlp linear rows can fit the machine's memory: the solver keeps an X
 * and at least three more matrices of each block's order and 2 KB of each
 * block's own, some thirty vectors of length m and eight of the linear rows.
 * Returns 0, or 1 with "the problem needs at least ... GB of memory, more
 * than the ... GB here" in message. */
int ZOLTCheckMemory(double m, const int *orders, int norders, double nlp, char *message, size_t size);

#ifdef __cplusplus
}
#endif
#endif
