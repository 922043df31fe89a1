#include "zoltmemory.h"

#include <cstdio>

#include <unistd.h>

extern "C" int ZOLTCheckMemory(double m, const int *orders, int norders, double nlp, char *message, size_t size) {
  /* Every block also keeps some 1.5 KB of its own (its matrices' records,
   * its Lanczos work), whatever its order: 400000 blocks of order 1 took
   * 590 MB. */
  double bytes = 30.0 * 8.0 * (m + 2.0) + 8.0 * 8.0 * nlp + 2048.0 * norders;
  for (int k = 0; k < norders; k++) bytes += 4.0 * 8.0 * ((double)orders[k] * ((double)orders[k] + 1.0) / 2.0);
  const double avail = (double)sysconf(_SC_PHYS_PAGES) * (double)sysconf(_SC_PAGE_SIZE);
  if (!(avail > 0) || bytes <= avail) return 0;
  std::snprintf(message, size, "the problem needs at least %.1f GB of memory, more than the %.1f GB here", bytes / 1e9,
                avail / 1e9);
  return 1;
}
