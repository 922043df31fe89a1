/* zolt._core: the compiled half of the Python package.  It takes arrays
 * already checked and converted by zolt/__init__.py, runs the library with
 * the GIL released, and hands back plain dicts of NumPy arrays.
 *
 * Calls from several Python threads run inside the library at the same
 * time: every solver keeps its own state, and what is per call here (the
 * print level of "dloginfo", silence, the warnings collected) belongs to the
 * calling thread.  Printing takes the GIL for each write. */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "sdpareader.h"
#include "zolt.h"
#include "zolterror.h"
#include "zolthost.h"
#include "zolthost_python.h"
#include "zoltmonitor.h"
#include "zoltsettings.h"
#include "zoltproblem.h"
#include "zoltstat.h"

namespace py = pybind11;

namespace {

/* ---- settings by name ---- */

struct Settings {
  // Options as the caller gave them. ReadSetting looks names up here, and a name that is missing
  // counts as not given.
  std::map<std::string, double> values;
  // The print frequency pointer and the prefix stay null until Configure fills them in. The error
  // text starts empty; a nonempty one after the run tells the callers that a setting was refused.
  ZOLTFrontEndSettings frontend{1, nullptr, 0, 0, nullptr, {0}, 0};
  // Belongs to one call, unlike the extension function's, which persists. The monitor is given its
  // address, so the Settings object must outlive the solve.
  int printfreq = 10;
};

// Callback for ZOLTApplySettings: returns 1 with *value set, or 0 with *value untouched when the
// option was not given. The map already holds doubles, so there is no "wrong type" answer here.
int ReadSetting(void *context, const char *name, double *value) {
  const Settings *s = (const Settings *)context;
  auto it = s->values.find(name);
  if (it == s->values.end()) return 0;
  *value = it->second;
  return 1;
}

// Runs while the GIL is released, so no Python warning can be raised at this point. The text goes
// to the host layer, from which OnEngine takes it once the body is done.
void CollectWarning(const char *message) { ZOLTHostWarn(message); }

/* The names of the shared settings table, in its order. */
std::vector<std::string> SettingNames() {
  int count = 0;
  const ZOLTSetting *table = ZOLTSettingTable(&count);
  std::vector<std::string> names;
  for (int k = 0; k < count; k++) names.push_back(table[k].name);
  return names;
}

/* Settings, then the iteration table: the extension function's order.
 * Returns 1 when a value is refused (settings.frontend.error says which);
 * then nothing is applied. */
int Configure(Settings *s, ZOLT zolt, SDPCone sdpcone, LPCone lpcone) {
  s->frontend.printfreq = &s->printfreq;
  s->frontend.prefix = "option ";
  // Ties "dloginfo" to the calling thread; OnEngine undoes it with ZOLTSetThreadLogLevel(-1) when
  // the body ends.
  s->frontend.threadlog = 1;
  if (ZOLTApplySettings(zolt, sdpcone, lpcone, ReadSetting, s, CollectWarning, &s->frontend)) return 1;
  if (ZOLTSetMonitor(zolt, ZOLTPrintIterationMonitor, &s->printfreq)) ZOLTHostWarn("ZOLT Numerical Error");
  ZOLTSetEventTiming(zolt, s->frontend.logtime != 0); /* events are timed only for the summary */
  return 0;
}

/* The stop message, the outcome and the solution type, as the extension
 * function prints them. */
void PrintOutcome(ZOLT zolt, const Settings &s) {
  int reason = 0, soltype = 0;
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  ZOLTStopReason(zolt, &reason);
  ZOLTGetSolutionType(zolt, &soltype);
  ZOLTGetOutcome(zolt, &outcome);
  if (s.frontend.logtime) ZOLTEventSummary(zolt);
  // A start that is infeasible gives a warning in place of the stop messages. Solve turns this
  // case into an exception before it gets here; SolveConic and SolveSDPA do reach it.
  if (reason == ZOLT_INFEASIBLE_START) {
    ZOLTHostWarn(ZOLTStopReasonTexts(reason)->message);
    return;
  }
  ZOLTPrintStopMessages(reason, outcome, soltype, s.frontend.printflag, 1);
  ZOLTHostFlush();
}

/* ---- the STAT fields, read while the engine is held ---- */

/* The shared status record with the saved point's vectors beside it. */
struct Stat {
  // Stays false when there was no solver to read. SolveConic then derives "stype" from its own
  // status.
  bool present = false;
  ZOLTStat st{};
  std::vector<double> xy, xdy;
};

// Turns a nonzero return code into a warning and carries on. Where a failure has to end the call,
// the caller must test the code itself.
void Check(int info) {
  if (info) ZOLTHostWarn("ZOLT Numerical Error");
}

/* What a failed set-up is put down to.  The library's own line says why,
 * but a silent call (verbose=False) does not print it: data whose norms
 * overflow must not pass for a lack of memory. */
const char *SetupError(ZOLT zolt) {
  // Memory is blamed only when the norms can be read and all three are finite: norms of 1,
  // infinity and 3 give the message about large data, and so does a failing ZOLTGetDataNorms. Both
  // messages are literals, so the pointer stays valid after the solver is destroyed.
  double norms[3] = {0, 0, 0};
  if (ZOLTGetDataNorms(zolt, norms) || !std::isfinite(norms[0]) || !std::isfinite(norms[1]) ||
      !std::isfinite(norms[2]))
    return "ZOLT: Setup Error: the data are too large (a norm of C, of the A_i or of b overflows)";
  return "ZOLT: Setup Error, Probably out of memory";
}

// Must run inside the OnEngine body, because the solver is destroyed when the body returns. A null
// solver gives a record with present false.
Stat ReadStat(ZOLT zolt, int xmaker) {
  Stat s;
  if (!zolt) return s;
  s.present = true;
  int m = 0;
  ZOLTGetNumberOfVariables(zolt, &m);
  // The vectors are filled only on request; otherwise they stay empty and null pointers are passed
  // in their place.
  if (xmaker) {
    s.xy.assign((size_t)m + 1, 0.0);
    s.xdy.assign((size_t)m + 1, 0.0);
  }
  ZOLTReadStat(zolt, xmaker, xmaker ? s.xy.data() : nullptr, xmaker ? s.xdy.data() : nullptr, &s.st);
  return s;
}

// Copies the values into a new NumPy array, so the result does not depend on the vector's
// lifetime. It creates a Python object and therefore needs the GIL: call it after OnEngine, not in
// its body.
py::array_t<double> Array(const std::vector<double> &v) {
  py::array_t<double> a((py::ssize_t)v.size());
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}
py::array_t<double> Array(const double *v, size_t n) {
  py::array_t<double> a((py::ssize_t)n);
  if (n) std::copy(v, v + n, a.mutable_data());
  return a;
}

// Walks the library's field table, so the keys of the dict follow that table. Callers run it first
// and then set their own entries, which replace any of the same name.
void PutStat(py::dict &d, const Stat &s) {
  const ZOLTStat &st = s.st;
  int count = 0;
  const ZOLTStatField *fields = ZOLTStatFields(&count);
  for (int k = 0; k < count; k++) {
    const ZOLTStatField &f = fields[k];
    int n = 0;
    // The key is still present, with None as its value, so callers can look it up whether or not
    // xmaker was set.
    if (f.needs_xmaker && !st.xmaker) {
      d[f.name] = py::none();
      continue;
    }
    switch (f.kind) {
      case ZOLT_STAT_TEXT: d[f.name] = f.text(&st); break;
      case ZOLT_STAT_NUMBER:
        if (f.integer)
          d[f.name] = (long)f.number(&st);
        else
          d[f.name] = f.number(&st);
        break;
      case ZOLT_STAT_VECTOR: {
        const double *p = f.vector(&st, &n);
        d[f.name] = Array(p, (size_t)n);
        break;
      }
      // These two kinds come from the vectors kept beside the record, which ReadStat filled.
      case ZOLT_STAT_XY: d[f.name] = Array(s.xy); break;
      case ZOLT_STAT_XDY: d[f.name] = Array(s.xdy); break;
    }
  }
  d["message"] = ZOLTOutcomeMessage(st.outcome);
}

/* Runs body on the engine: GIL released, printing of this thread silenced
 * unless verbose; the engine's warnings come back as Python RuntimeWarnings. */
template <typename F>
void OnEngine(bool verbose, F body) {
  // Declared outside the inner block so that the texts outlive it: they are collected without the
  // GIL and raised once it is held again.
  std::vector<std::string> warned;
  {
    py::gil_scoped_release release;
    ZOLTPythonTakeWarnings(); /* none left over from a call that failed */
    ZOLTPythonSetQuiet(!verbose);
    /* "dloginfo" and verbose hold for one call, also when body throws. */
    struct Restore {
      ~Restore() {
        ZOLTSetThreadLogLevel(-1);
        ZOLTPythonSetQuiet(false);
      }
    } restore;
    // If body throws, the warnings are not taken here; the take at the start of this thread's next
    // call drops them. Restore is destroyed before release, so the thread's settings are reset
    // before the GIL comes back.
    body();
    warned = ZOLTPythonTakeWarnings();
  }
  for (const std::string &w : warned)
    if (PyErr_WarnEx(PyExc_RuntimeWarning, w.c_str(), 1) < 0) throw py::error_already_set();
}

/* ---- solve_conic ---- */

struct ConicRun {
  // Everything the body writes is plain C++ data, since no Python object may be touched without
  // the GIL. The dict is built from it afterwards.
  Settings settings;
  std::string error;
  int code = 0, status = 0, freemode = 0;
  int64_t msolver = 0;
  // The six errors and three tolerances are sized up front because the getters write straight into
  // this storage; x, y and s get their lengths just before they are read.
  std::vector<double> x, y, s, err = std::vector<double>(6, 0.0), tol = std::vector<double>(3, 0.0);
  double pobj = 0, dobj = 0;
  Stat stat;
};

/* What the configuration returns to the conic front end for a refused
 * setting: no code of the front end's own. */
constexpr int kRefusedSetting = 1000;

int ConicConfigure(void *context, ZOLT zolt, SDPCone sdpcone, LPCone lpcone) {
  Settings *s = (Settings *)context;
  // Comes before the options, so that the default cannot overwrite what they set.
  if (ZOLTSetDefaultReuse(zolt, sdpcone)) ZOLTHostWarn("ZOLT Numerical Error");
  return Configure(s, zolt, sdpcone, lpcone) ? kRefusedSetting : 0;
}

template <typename I>
py::dict SolveConic(int64_t m, int64_t n, py::array_t<I, py::array::c_style> colstart,
                    py::array_t<I, py::array::c_style> rows, py::array_t<double, py::array::c_style> values,
                    py::array_t<double, py::array::c_style> b, py::array_t<double, py::array::c_style> c, int64_t f,
                    int64_t l, std::vector<int64_t> q, std::vector<int64_t> s, std::map<std::string, double> options,
                    bool verbose) {
  // These tests come first because the next one reads colstart[n], which exists only if there are
  // n + 1 entries: n = 3 needs 4. A negative m or n is refused as well, since no array has a
  // negative size.
  if (colstart.size() != n + 1 || rows.size() != values.size() || b.size() != m || c.size() != n)
    throw py::value_error("inconsistent array sizes");
  /* The library reads colstart[n] entries of rows and values. */
  if ((int64_t)colstart.data()[n] > (int64_t)rows.size()) throw py::value_error("inconsistent array sizes");
  ConicRun run;
  run.settings.values = std::move(options);
  // Raw pointers are taken while the GIL is held. The arrays are this function's own arguments and
  // live until it returns, so the buffers stay valid during the solve.
  const I *cs = colstart.data(), *rw = rows.data();
  const double *vv = values.data(), *bb = b.data(), *cv = c.data();
  OnEngine(verbose, [&] {
    ZOLTConic cc = nullptr;
    if ((run.code = ZOLTConicCreate(&cc))) {
      run.error = "out of memory";
      return;
    }
    // Holds the address of cc and destroys it on every way out of the body, including an exception
    // from a failed vector allocation.
    struct Destroy {
      ZOLTConic *cc;
      ~Destroy() { ZOLTConicDestroy(cc); }
    } destroy{&cc};
    // From here each step runs only if all earlier ones returned 0, so code keeps the first
    // failure.
    int code = ZOLTConicSetCones(cc, f, l, q.data(), (int64_t)q.size(), s.data(), (int64_t)s.size());
    if (!code) {
      // Resolved at compile time: the branch for the other index width is discarded, as its
      // pointer type would not match the function called.
      if constexpr (sizeof(I) == 4)
        code = ZOLTConicSetData32(cc, m, n, cs, rw, vv, bb, cv);
      else
        code = ZOLTConicSetData(cc, m, n, cs, rw, vv, bb, cv);
    }
    // Settings go in as a callback because they need the solver and its cones, which the front end
    // creates itself. The address of run.settings is kept for that, and run outlives the body.
    if (!code) code = ZOLTConicSetConfigure(cc, ConicConfigure, &run.settings);
    if (!code) code = ZOLTConicSolve(cc);
    run.code = code;
    if (code) {
      // Copied into a string now, since cc is gone by the time the exception is raised.
      run.error = ZOLTConicErrorMessage(cc);
    } else {
      ZOLTConicGetStatus(cc, &run.status);
      ZOLTConicGetReduction(cc, &run.freemode, &run.msolver);
      run.x.assign(n, 0.0);
      run.y.assign(m, 0.0);
      run.s.assign(n, 0.0);
      ZOLTConicGetX(cc, run.x.data(), n);
      ZOLTConicGetY(cc, run.y.data(), m);
      ZOLTConicGetSlack(cc, run.s.data(), n);
      ZOLTConicGetObjectives(cc, &run.pobj, &run.dobj);
      ZOLTConicGetErrors(cc, run.err.data());
      ZOLTConicGetTolerances(cc, run.tol.data());
      // May stay null, when the front end has no solver to hand out; then nothing is printed and
      // the Stat is marked absent.
      ZOLT zolt = nullptr;
      ZOLTConicGetSolver(cc, &zolt);
      if (zolt) PrintOutcome(zolt, run.settings);
      run.stat = ReadStat(zolt, run.settings.frontend.xmaker);
    }
  });
  // Tested before the code, because a refused setting also ends the solve with a nonzero code, and
  // this text names the setting.
  if (run.settings.frontend.error[0]) throw py::value_error(run.settings.frontend.error);
  if (run.code == ZOLT_CONIC_NO_MEMORY) {
    PyErr_SetString(PyExc_MemoryError, run.error.empty() ? "out of memory" : run.error.c_str());
    throw py::error_already_set();
  }
  if (run.code == ZOLT_CONIC_SOLVER_FAILED) throw std::runtime_error(run.error);
  if (run.code) throw py::value_error(run.error);
  py::dict d;
  // Goes first, so that the entries below, such as "message", replace those of the solver's record
  // with the conic front end's.
  PutStat(d, run.stat);
  d["status"] = ZOLTConicStatusName(run.status);
  d["x"] = Array(run.x);
  d["y"] = Array(run.y);
  d["s"] = Array(run.s);
  d["errors"] = Array(run.err);
  d["tolerances"] = Array(run.tol);
  d["solver_errors"] = Array(run.stat.st.errors, 6);
  d["message"] = ZOLTConicStatusMessage(run.status);
  d["pobj"] = run.pobj;
  d["dobj"] = run.dobj;
  d["obj"] = run.dobj;
  d["free"] = run.freemode == ZOLT_CONIC_FREE_ELIMINATED ? "eliminated"
              : run.freemode == ZOLT_CONIC_FREE_SPLIT    ? "split"
                                                         : "none";
  d["msolver"] = run.msolver;
  // With no solver record the type is derived from the status, in words that describe the dual
  // side: a primal infeasible problem is reported as "Unbounded", a dual infeasible one as
  // "Infeasible".
  if (!run.stat.present) d["stype"] = run.status == ZOLT_CONIC_PRIMAL_INFEASIBLE ? "Unbounded"
                                      : run.status == ZOLT_CONIC_DUAL_INFEASIBLE ? "Infeasible"
                                                                                 : "PDFeasible";
  return d;
}

/* ---- solve: the extension function's form ---- */

/* One array as zolt/__init__.py describes it: (kind, sparse, rows, cols,
 * values, colstart, rowind, text), the arrays already of float64 and int64
 * (or None).  The objects are kept so that the pointers stay valid. */
struct Described {
  // Holds raw pointers into keep and text. Once Describe has run, the object must stay where it
  // is, since a moved short string would leave arg.text pointing at the old place.
  ZOLTArg arg{};
  std::vector<py::object> keep;
  std::string text;
};

template <typename T>
const T *Pointer(py::handle h, Described *d) {
  if (h.is_none()) return nullptr;
  // Gives the array itself if type and layout already fit, otherwise a converted copy. Keeping it
  // in d is what holds the buffer alive after this function returns.
  auto a = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(h);
  if (!a) throw py::type_error("internal: an array of the row description cannot be read");
  d->keep.push_back(a);
  return a.data();
}

void Describe(py::handle h, Described *d) {
  d->arg = ZOLTArg{};
  if (h.is_none()) return;
  py::tuple t = py::reinterpret_borrow<py::tuple>(h);
  if (t.size() != 8) throw py::type_error("internal: a row description has 8 entries");
  const int kind = t[0].cast<int>();
  // The range is tested before the cast, so that only known kinds become enum values.
  if (kind < ZOLT_ARG_NONE || kind > ZOLT_ARG_OTHER) throw py::value_error("internal: unknown kind of array");
  d->arg.kind = (ZOLTArgKind)kind;
  d->arg.sparse = t[1].cast<bool>() ? 1 : 0;
  d->arg.rows = t[2].cast<int64_t>();
  d->arg.cols = t[3].cast<int64_t>();
  d->arg.values = Pointer<double>(t[4], d);
  d->arg.colstart = Pointer<int64_t>(t[5], d);
  d->arg.rowind = Pointer<int64_t>(t[6], d);
  if (!t[7].is_none()) {
    d->text = t[7].cast<std::string>();
    d->arg.text = d->text.c_str();
  }
  /* The builder reads as many entries as the sizes say: the arrays must
   * hold them. */
  auto len = [&](int k) { return t[k].is_none() ? (int64_t)0 : (int64_t)py::len(t[k]); };
  // Entries a dense array must supply: 4 x 3 needs 12. A size of zero or less gives 0, so no
  // values are demanded.
  const int64_t count = d->arg.rows > 0 && d->arg.cols > 0 ? d->arg.rows * d->arg.cols : 0;
  if (d->arg.sparse && d->arg.kind == ZOLT_ARG_REAL) {
    // The length is tested before the last column start is read. With cols = 2 and column starts
    // 0, 1, 3 there are 3 nonzeros, so values and row indices must each hold at least 3.
    if (!d->arg.colstart || d->arg.cols < 0 || len(5) != d->arg.cols + 1)
      throw py::value_error("ZOLT: Problems with 2ND argument");
    const int64_t nnz = d->arg.colstart[d->arg.cols];
    if (nnz < 0 || len(4) < nnz || len(6) < nnz) throw py::value_error("ZOLT: Problems with 2ND argument");
  } else if (d->arg.kind == ZOLT_ARG_REAL && len(4) < count) {
    throw py::value_error("ZOLT: Problems with 2ND argument");
  }
}

/* A failure of the builder as a Python exception: the row of AC, then the
 * extension function's message. */
[[noreturn]] void RaiseBuildError(const ZOLTProblemError &err) {
  std::string text = err.message;
  // The builder counts rows from 1 and Python from 0: row 3 is reported as "AC row 3 (AC[2])". A
  // row of 0 or less gets no prefix.
  if (err.row > 0) text = "AC row " + std::to_string(err.row) + " (AC[" + std::to_string(err.row - 1) + "]): " + text;
  if (err.code == ZOLT_PROBLEM_NO_MEMORY) {
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw py::error_already_set();
  }
  if (err.code == ZOLT_PROBLEM_BAD_TYPE) throw py::type_error(text);
  throw py::value_error(text);
}

py::dict Solve(py::object b, py::list ac, py::object y0, std::map<std::string, double> options, bool verbose) {
  Described bd, y0d;
  Describe(b, &bd);
  if (!y0.is_none()) Describe(y0, &y0d);
  const int p = (int)py::len(ac);
  // Three cells per row, stored flat: row 2, column 1 is at 3 * 2 + 1 = 7. The vector gets its
  // full size here and is not resized, so the pointers inside the cells stay good.
  std::vector<Described> cells((size_t)3 * p);
  std::vector<ZOLTProblemRow> rows((size_t)p);
  for (int i = 0; i < p; i++) {
    py::tuple row = ac[i].cast<py::tuple>();
    if (row.size() != 3) throw py::value_error("ZOLT: dimension of 2ND cell array is p x 3");
    for (int j = 0; j < 3; j++) Describe(row[j], &cells[(size_t)3 * i + j]);
    // Copies the descriptions, whose pointers still lead into cells. The place for X stays null
    // until the checks in the body have passed and its length can be worked out.
    rows[i] = ZOLTProblemRow{cells[(size_t)3 * i].arg, cells[(size_t)3 * i + 1].arg, cells[(size_t)3 * i + 2].arg,
                             nullptr};
  }
  Settings settings;
  settings.values = std::move(options);
  ZOLTProblemError err{};
  int failed = 0, m = 0;
  const char *error = nullptr; /* a failure of the solve, as the extension function words it */
  std::vector<std::vector<double>> X((size_t)p);
  std::vector<double> y;
  Stat stat;
  OnEngine(verbose, [&] {
    ZOLTProblem pb{};
    struct Release {
      ZOLTProblem *pb;
      ~Release() { ZOLTProblemRelease(pb); }
    } release{&pb};
    // The checks run in this order because the first one sets m, which the row check and the
    // lengths of X need. Each failure leaves its details in err for RaiseBuildError.
    if ((failed = ZOLTProblemCheckObjective(&bd.arg, &m, &err))) return;
    if (!y0.is_none() && (failed = ZOLTProblemCheckStart(&y0d.arg, &bd.arg, &err))) return;
    if ((failed = ZOLTProblemCheckRows(&pb, m, rows.data(), p, &err))) return;
    for (int i = 0; i < p; i++) {
      // The storage for X belongs to this function, and the builder gets its address through rows.
      // X must not be resized afterwards, and this has to happen before ZOLTProblemBuild.
      X[i].assign((size_t)ZOLTProblemXLength(&rows[i], m), 0.0);
      rows[i].x = X[i].data();
    }
    if ((failed = ZOLTProblemBuild(&pb, bd.arg.values, rows.data(), p, y0.is_none() ? nullptr : y0d.arg.values, &err)))
      return;
    ZOLT zolt = pb.zolt;
    // Leaves without setting error: the refusal is in settings.frontend.error, which is tested
    // after the body.
    if (Configure(&settings, zolt, pb.sdpcone, pb.lpcone)) return;
    if (ZOLTSetUp(zolt)) {
      error = SetupError(zolt);
      return;
    }
    Check(ZOLTSolve(zolt));
    int reason = 0, soltype = 0;
    Check(ZOLTStopReason(zolt, &reason));
    // X is not computed when the start was infeasible; that case ends below with an error.
    if (reason != ZOLT_INFEASIBLE_START) Check(ZOLTComputeX(zolt));
    const int solinfo = ZOLTGetSolutionType(zolt, &soltype);
    Check(solinfo);
    if (solinfo) {
      if (settings.frontend.logtime) ZOLTEventSummary(zolt);
      error = "ZOLT: Numerical error";
      return;
    }
    // Here an infeasible start becomes a RuntimeError, where SolveConic and SolveSDPA warn and
    // still return a result. The event summary is printed on the spot because PrintOutcome is not
    // reached.
    if (reason == ZOLT_INFEASIBLE_START) {
      if (settings.frontend.logtime) ZOLTEventSummary(zolt);
      error = ZOLTStopReasonTexts(reason)->message;
      return;
    }
    PrintOutcome(zolt, settings);
    y.assign((size_t)m, 0.0);
    if (ZOLTGetY(zolt, y.data(), m)) {
      Check(1);
      error = "ZOLT: Numerical error";
      return;
    }
    stat = ReadStat(zolt, settings.frontend.xmaker);
  });
  // Follows the order of the steps in the body: a failed check or build means that the settings
  // were not yet applied, and a refused setting that the solve did not start.
  if (failed) RaiseBuildError(err);
  if (settings.frontend.error[0]) throw py::value_error(settings.frontend.error);
  if (error) throw std::runtime_error(error);
  py::dict d;
  PutStat(d, stat);
  d["y"] = Array(y);
  py::list Xp;
  for (const std::vector<double> &x : X) Xp.append(Array(x));
  d["X_packed"] = Xp;
  return d;
}

/* ---- SDPA files ---- */

py::dict ProblemDict(const SDPAProblem &p) {
  // Splits the entries into five parallel arrays, so that entry k is made up of element k of each.
  // Indices and block sizes are passed on as the reader stored them.
  const size_t ne = p.entries.size();
  py::array_t<int64_t> mat((py::ssize_t)ne), blk((py::ssize_t)ne), ii((py::ssize_t)ne), jj((py::ssize_t)ne);
  py::array_t<double> val((py::ssize_t)ne);
  for (size_t k = 0; k < ne; k++) {
    const SDPAEntry &e = p.entries[k];
    mat.mutable_data()[k] = e.mat;
    blk.mutable_data()[k] = e.blk;
    ii.mutable_data()[k] = e.i;
    jj.mutable_data()[k] = e.j;
    val.mutable_data()[k] = e.value;
  }
  py::dict d;
  d["m"] = p.m;
  d["block_sizes"] = p.blocksize;
  d["c"] = Array(p.c);
  d["mat"] = mat;
  d["block"] = blk;
  d["i"] = ii;
  d["j"] = jj;
  d["value"] = val;
  return d;
}

py::dict ReadSDPA(const std::string &path) {
  SDPAProblem p;
  std::string error;
  int info;
  {
    // Reading needs no engine, so the GIL is released directly, without the silence and warning
    // handling of OnEngine.
    py::gil_scoped_release release;
    info = SDPAReadFile(path.c_str(), &p, &error);
  }
  if (info) throw py::value_error(error);
  return ProblemDict(p);
}

py::dict SolveSDPA(const std::string &path, std::map<std::string, double> options, bool verbose) {
  SDPAProblem p;
  SDPASolverData data;
  Settings settings;
  settings.values = std::move(options);
  std::string error;
  int readinfo = 0, buildinfo = 0;
  const char *setuperror = nullptr;
  std::vector<double> y;
  Stat stat;
  OnEngine(verbose, [&] {
    // Destroys only the solver, at the end of the body. The solution in data.X and data.lpx is
    // still needed afterwards to build the result.
    struct Destroy {
      SDPASolverData *data;
      ~Destroy() {
        if (data->zolt) ZOLTDestroy(data->zolt);
        data->zolt = nullptr;
      }
    } destroy{&data};
    // Read and build failures are kept apart because they become different exceptions: ValueError
    // for the file, RuntimeError for the solver's construction.
    if ((readinfo = SDPAReadFile(path.c_str(), &p, &error))) return;
    buildinfo = SDPABuildSolver(p, &data, &error);
    if (!buildinfo) {
      ZOLT zolt = data.zolt;
      if (Configure(&settings, zolt, data.sdpcone, data.lpcone)) return;
      if (ZOLTSetUp(zolt)) {
        setuperror = SetupError(zolt);
      } else {
        Check(ZOLTSolve(zolt));
        int reason = 0;
        ZOLTStopReason(zolt, &reason);
        if (reason != ZOLT_INFEASIBLE_START) Check(ZOLTComputeX(zolt));
        PrintOutcome(zolt, settings);
        y.assign(data.m, 0.0);
        Check(ZOLTGetY(zolt, y.data(), data.m));
        stat = ReadStat(zolt, settings.frontend.xmaker);
      }
    }
  });
  if (readinfo) throw py::value_error(error);
  if (buildinfo) throw std::runtime_error(error);
  if (settings.frontend.error[0]) throw py::value_error(settings.frontend.error);
  if (setuperror) throw std::runtime_error(setuperror);
  py::dict d;
  PutStat(d, stat);
  d["y"] = Array(y);
  py::list X, Xpacked;
  for (size_t b = 0; b < p.blocksize.size(); b++) {
    const int n = p.blocksize[b];
    // A positive size is a semidefinite block of that order; any other is a diagonal block with -n
    // entries, so -4 stands for 4 values.
    if (n > 0) {
      const std::vector<double> &packed = data.X[data.sdpblock[b]];
      py::array_t<double> full({(py::ssize_t)n, (py::ssize_t)n});
      double *out = full.mutable_data();
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
          // The packed form holds one triangle row by row, so both (2, 1) and (1, 2) read entry 2
          // * 3 / 2 + 1 = 4. The full matrix is therefore symmetric.
          const int lo = std::min(i, j), hi = std::max(i, j);
          out[(size_t)i * n + j] = packed[(size_t)hi * (hi + 1) / 2 + lo];
        }
      X.append(full);
      Xpacked.append(Array(packed));
    } else {
      py::array_t<double> diag = Array(data.lpx.data() + data.lpoffset[b], (size_t)-n);
      // Both lists get the same array object, so a change made through one shows in the other.
      X.append(diag);
      Xpacked.append(diag);
    }
  }
  d["X"] = X;
  d["X_packed"] = Xpacked;
  d["problem"] = ProblemDict(p);
  return d;
}

}  // namespace

PYBIND11_MODULE(_core, mod) {
  mod.doc() = "Compiled core of the zolt package; use the functions of zolt itself.";
  mod.def("setting_names", &SettingNames, "The option names, in the order they are applied.");
  mod.def("solve_conic", &SolveConic<int32_t>, py::arg("m"), py::arg("n"), py::arg("colstart"), py::arg("rows"),
          py::arg("values"), py::arg("b"), py::arg("c"), py::arg("f"), py::arg("l"), py::arg("q"), py::arg("s"),
          py::arg("options"), py::arg("verbose"), "Solves a checked standard-form problem (32-bit indices).");
  // The same name with wider indices: pybind11 picks the overload by the dtype of the index
  // arrays. Without forcecast in the parameter types, 64-bit indices are not narrowed to fit the
  // overload above.
  mod.def("solve_conic", &SolveConic<int64_t>, py::arg("m"), py::arg("n"), py::arg("colstart"), py::arg("rows"),
          py::arg("values"), py::arg("b"), py::arg("c"), py::arg("f"), py::arg("l"), py::arg("q"), py::arg("s"),
          py::arg("options"), py::arg("verbose"), "Solves a checked standard-form problem (64-bit indices).");
  mod.def("solve", &Solve, py::arg("b"), py::arg("AC"), py::arg("y0"), py::arg("options"), py::arg("verbose"),
          "Solves the extension function's form from described arrays (see zolt.solve).");
  mod.def("read_sdpa", &ReadSDPA, py::arg("path"), "Reads an SDPA sparse file into a dict of arrays.");
  mod.def("solve_sdpa", &SolveSDPA, py::arg("path"), py::arg("options"), py::arg("verbose"),
          "Solves an SDPA sparse file with the command line's reader.");
  mod.def(
      "live_blocks", [] { return ZOLTHostLiveBlocks(); }, "Blocks of the engine's allocator not yet released.");
}
