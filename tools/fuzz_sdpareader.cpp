// libFuzzer target: the SDPA reader must accept or reject any input with
// one error message, never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdpareader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SDPAProblem p;
  std::string error;
  int info = SDPAReadText(reinterpret_cast<const char *>(data), size, "fuzz", &p, &error);
  if (info) {
    // A rejection names the input and a line, and is one line.
    if (error.compare(0, 5, "fuzz:") != 0 || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  // An accepted problem is consistent with its header.
  if (p.m < 1 || (int)p.c.size() != p.m || p.blocksize.empty()) std::abort();
  for (const SDPAEntry &e : p.entries) {
    if (e.mat < 0 || e.mat > p.m || e.blk < 0 || e.blk >= (int)p.blocksize.size()) std::abort();
    int n = p.blocksize[e.blk];
    int order = n < 0 ? -n : n;
    if (e.i < 0 || e.i > e.j || e.j >= order) std::abort();
  }
  return 0;
}
