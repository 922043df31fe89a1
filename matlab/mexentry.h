/* The entry of an extension function that raises its errors: the argument
 * counts are checked, the body runs with every C++ object inside it, and a
 * message (the counts', the body's or "out of memory") is raised after the
 * body has returned, since mexErrMsgIdAndTxt leaves the function without
 * unwinding it. */
#ifndef ZOLT_MEXENTRY_H
#define ZOLT_MEXENTRY_H

#include <cstdio>
#include <new>
#include <string>

#include "mex.h"

/* body(&error) returns false with *error set on failure. */
template <class Body>
void ZOLTMexEntry(const char *id, bool inputs_ok, const char *inputs_message, bool outputs_ok,
                  const char *outputs_message, Body body) {
  char message[1024] = {0};
  if (!inputs_ok) {
    std::snprintf(message, sizeof message, "%s", inputs_message);
  } else if (!outputs_ok) {
    std::snprintf(message, sizeof message, "%s", outputs_message);
  } else {
    try {
      std::string error;
      if (!body(&error)) std::snprintf(message, sizeof message, "%s", error.c_str());
    } catch (const std::bad_alloc &) {
      std::snprintf(message, sizeof message, "out of memory");
    }
  }
  if (message[0]) mexErrMsgIdAndTxt(id, "%s", message);
}

#endif
