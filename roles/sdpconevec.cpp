/* Index lists of a block: a count and the indices. */
#include "sdpconevec.h"

extern "C" int ZOLTIndexCreate(int n, ZOLTIndex *ind) {
  ind->indx = nullptr;
  ZOLT_CALLOC(ind->indx, int, (n > 0 ? n : 0) + 1);
  ind->indx[0] = 0;
  return 0;
}

extern "C" int ZOLTIndexDestroy(ZOLTIndex *ind) {
  ZOLT_FREE(ind->indx);
  return 0;
}

extern "C" int ZOLTIndexInitialize(ZOLTIndex *ind) {
  ind->indx = nullptr;
  return 0;
}
