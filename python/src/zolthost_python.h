/* The host layer under Python: what the module sets per call on the thread
 * that solves. */
#ifndef ZOLTHOST_PYTHON_H
#define ZOLTHOST_PYTHON_H

#include <string>
#include <vector>

/* Silences (or restores) the engine's printing on the calling thread. */
void ZOLTPythonSetQuiet(bool quiet);
/* The warnings the engine issued on the calling thread since the last call. */
std::vector<std::string> ZOLTPythonTakeWarnings();

#endif
