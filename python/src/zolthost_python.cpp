/* Host layer for the Python module: the C allocator, and printing through
 * Python's sys.stdout (so that output shows in notebooks), taking the GIL
 * for each write.  Printing and the collected warnings are per thread: two
 * threads may run calls at once, one of them silenced. */
#include <Python.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zolthost.h"
#include "zolthost_python.h"

namespace {
std::atomic<long> alloc_calls{0};
std::atomic<long> fail_at{0}; /* absolute call number that fails, 0 for none */
std::atomic<long> live_blocks{0};
thread_local bool quiet = false;
thread_local std::vector<std::string> warnings;

void WriteToStdout(const char *text) {
  PyGILState_STATE state = PyGILState_Ensure();
  PyObject *out = PySys_GetObject("stdout"); /* borrowed */
  if (out && out != Py_None) {
    PyObject *r = PyObject_CallMethod(out, "write", "s", text);
    if (r)
      Py_DECREF(r);
    else
      PyErr_Clear(); /* a broken stream must not leave an exception behind */
  }
  PyGILState_Release(state);
}
}  // namespace

void ZOLTPythonSetQuiet(bool q) { quiet = q; }

std::vector<std::string> ZOLTPythonTakeWarnings() {
  std::vector<std::string> w;
  w.swap(warnings);
  return w;
}

extern "C" void *ZOLTHostCalloc(size_t n, size_t size) {
  const long call = ++alloc_calls;
  long expected = call;
  if (fail_at.load() == call && fail_at.compare_exchange_strong(expected, 0)) return nullptr;
  if (n == 0 || size == 0) return nullptr;
  void *p = std::calloc(n, size);
  if (p) ++live_blocks;
  return p;
}

extern "C" void ZOLTHostFree(void *ptr) {
  if (!ptr) return;
  --live_blocks;
  std::free(ptr);
}

extern "C" void ZOLTHostPrintf(const char *fmt, ...) {
  if (quiet) return;
  char buffer[8192];
  va_list ap;
  va_start(ap, fmt);
  int len = std::vsnprintf(buffer, sizeof buffer, fmt, ap);
  va_end(ap);
  if (len < 0) return;
  if ((size_t)len < sizeof buffer) {
    WriteToStdout(buffer);
    return;
  }
  std::string text((size_t)len + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(&text[0], text.size(), fmt, ap);
  va_end(ap);
  WriteToStdout(text.c_str());
}

/* Kept for the caller, who raises them as Python warnings once it holds the
 * GIL again (so that a warnings filter set to "error" works). */
extern "C" void ZOLTHostWarn(const char *msg) { warnings.emplace_back(msg); }

extern "C" void ZOLTHostFlush(void) {
  if (quiet) return;
  PyGILState_STATE state = PyGILState_Ensure();
  PyObject *out = PySys_GetObject("stdout");
  if (out && out != Py_None) {
    PyObject *r = PyObject_CallMethod(out, "flush", nullptr);
    if (r)
      Py_DECREF(r);
    else
      PyErr_Clear();
  }
  PyGILState_Release(state);
}

/* The C allocator and atomic counters serve any thread. */
extern "C" int ZOLTHostThreadSafe(void) { return 1; }

extern "C" void ZOLTHostFailAllocation(long k) { fail_at = k > 0 ? alloc_calls.load() + k : 0; }
extern "C" long ZOLTHostAllocationCount(void) { return alloc_calls.load(); }
extern "C" long ZOLTHostLiveBlocks(void) { return live_blocks.load(); }
