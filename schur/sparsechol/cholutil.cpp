/* Services of the sparse Cholesky package: allocation from the C allocator,
 * the exit message procedure and small integer-array helpers. */
#include <cstdio>
#include <cstdlib>

#include "sparsechol.h"

// Returns a status the caller can pass straight on: 0 for code 0, 1 for any other code. It prints
// and flushes but does not end the process, so the caller still has to unwind.
extern "C" int ExitProc(int code, const char *tag) {
  std::printf("\n Exit -- %d : ", code);
  if (code == 0) {
    std::printf("optimal solution found");
    std::fflush(stdout);
    return 0;
  }
  if (code == 101) std::printf("out of memory space");
  if (tag) std::printf(", %s", tag);
  std::printf("\n Shutdown --  ");
  std::printf("\n Exiting --  ");
  std::fflush(stdout);
  return 1;
}

extern "C" int IntAlloc(int count, const char *tag, int **out) {
  *out = nullptr;
  // An empty request succeeds with *out null, so failure shows in the return value and not in the
  // pointer.
  if (count <= 0) return 0;
  *out = (int *)std::calloc((size_t)count, sizeof(int));
  if (!*out) return ExitProc(101, tag);
  return 0;
}

extern "C" int DblAlloc(int count, const char *tag, double **out) {
  *out = nullptr;
  if (count <= 0) return 0;
  *out = (double *)std::calloc((size_t)count, sizeof(double));
  if (!*out) return ExitProc(101, tag);
  return 0;
}

extern "C" int IntAllocMany(int k, int count, int **arrays[], const char *tag) {
  // Returns before IntAlloc can null anything, so for an empty count the caller's pointers keep
  // their former values.
  if (count <= 0) return 0;
  // Stops at the first failure; arrays made before it stay allocated and remain the caller's to
  // free.
  for (int i = 0; i < k; i++)
    if (IntAlloc(count, tag, arrays[i])) return 1;
  return 0;
}

extern "C" void IntFree(int **p) {
  if (*p) std::free(*p);
  *p = nullptr;
}

extern "C" void DblFree(double **p) {
  if (*p) std::free(*p);
  *p = nullptr;
}

extern "C" int iSwap(int i, int j, int array[]) {
  if (i < 0 || j < 0) return ExitProc(100, "index error");
  int t = array[i];
  array[i] = array[j];
  array[j] = t;
  return 0;
}

extern "C" void iZero(int n, int x[]) {
  for (int i = 0; i < n; i++) x[i] = 0;
}

extern "C" void iZeroListed(int nlist, const int list[], int x[]) {
  for (int i = 0; i < nlist; i++) x[list[i]] = 0;
}

extern "C" void iSetListed(int nlist, const int list[], int value, int x[]) {
  for (int i = 0; i < nlist; i++) x[list[i]] = value;
}

// An index listed twice counts twice: list {2, 2} raises x[2] by 2.
extern "C" void iAddOneListed(int nlist, const int list[], int x[]) {
  for (int i = 0; i < nlist; i++) x[list[i]]++;
}

extern "C" void iCopy(int n, const int from[], int to[]) {
  for (int i = 0; i < n; i++) to[i] = from[i];
}

extern "C" long iSum(int n, const int x[]) {
  long s = 0;
  for (int i = 0; i < n; i++) s += x[i];
  return s;
}

extern "C" int iFindFirst(int n, const int x[], int value) {
  for (int i = 0; i < n; i++)
    if (x[i] == value) return i;
  // Not found gives n, so an empty array returns 0, which equals n.
  return n;
}
