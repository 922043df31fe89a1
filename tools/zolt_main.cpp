/* zolt: solves a semidefinite program given in an SDPA sparse file.
 *
 *   zolt FILE [options]
 *
 * The options are the settings every front end shares (--gaptol 1e-7
 * --maxit 200 ..., frontend/zoltsettings.h), applied in the table's order
 * after the problem is built.  Exit status: 0 optimal (certified by the error
 * measures recomputed from the data); 1 infeasible or unbounded; 2 any
 * other outcome; 3 bad input file; 4 bad usage; 5 solver failure (set-up,
 * memory, a failed write).  See docs/cli.md. */
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "printsdpa.h"
#include "sdpareader.h"
#include "zoltmonitor.h"
#include "zoltsettings.h"
#include "zoltstat.h"
#include "zolt_run.h"

namespace {

enum ExitCode {
  kExitConverged = 0,
  kExitInfeasible = 1,
  kExitNotConverged = 2,
  kExitBadInput = 3,
  kExitUsage = 4,
  kExitSolverFailure = 5
};

void PrintHelp() {
  std::printf(
      "Usage: zolt FILE [options]\n"
      "Solves the semidefinite program in the SDPA sparse file FILE.\n\n"
      "  -o FILE               write y and X of every block to FILE\n"
      "  --write-sdpa FILE     write the problem as built, in SDPA sparse format\n"
      "  --help                this text\n\n"
      "Solver settings (--name VALUE or --name=VALUE; N an integer, X a number; applied in this order):\n");
  int count = 0;
  const ZOLTSetting *table = ZOLTSettingTable(&count);
  for (int k = 0; k < count; k++) {
    const ZOLTSetting &s = table[k];
    const std::string option = std::string(s.name) + (s.kind == ZOLT_SETTING_INTEGER ? " N" : " X");
    if (s.defaults[0])
      std::printf("  --%-19s %s (default %s)\n", option.c_str(), s.help, s.defaults);
    else
      std::printf("  --%-19s %s\n", option.c_str(), s.help);
  }
  std::printf(
      "\nExit status: 0 optimal (certified by error measures recomputed from the data),\n"
      "1 infeasible or unbounded, 2 any other outcome, 3 bad input file, 4 bad usage\n"
      "or an output file that cannot be written, 5 solver failure.\n");
}

int Usage(const std::string &msg) {
  std::fprintf(stderr, "zolt: %s\nTry 'zolt --help'.\n", msg.c_str());
  return kExitUsage;
}

/* The outcome in the file's convention: the file's primal is the solver's
 * dual (x = -y), its dual the solver's primal (X). */
const char *FileOutcomeName(ZOLTOutcome outcome) {
  switch (outcome) {
    case ZOLT_OUTCOME_PRIMAL_INFEASIBLE: return "dual infeasible";
    case ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE: return "probably dual infeasible";
    case ZOLT_OUTCOME_DUAL_INFEASIBLE: return "primal infeasible";
    case ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE: return "probably primal infeasible";
    default: return ZOLTOutcomeName(outcome);
  }
}

const char *FileOutcomeMessage(ZOLTOutcome outcome) {
  switch (outcome) {
    case ZOLT_OUTCOME_PRIMAL_INFEASIBLE:
      return "Dual infeasible (the primal objective is unbounded below): a primal ray was checked against "
             "the data.";
    case ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE:
      return "Probably dual infeasible (primal unbounded): no ray could be checked; try a larger bound "
             "(--boundy).";
    case ZOLT_OUTCOME_DUAL_INFEASIBLE:
      return "Primal infeasible: a dual ray (X with F_i . X = 0, F_0 . X > 0) was checked against the data.";
    case ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE:
      return "Probably primal infeasible: r stays positive and no ray could be checked; try a larger penalty "
             "(--penalty).";
    default: return ZOLTOutcomeMessage(outcome);
  }
}

void Warn(const char *msg) { std::fprintf(stderr, "Warning: %s\n", msg); }

/* y, then X of every file block in file order. */
int WriteSolution(const char *path, const char *input, const SDPAProblem &p, const SDPASolverData &d,
                  const std::vector<double> &y) {
  FILE *f = std::fopen(path, "w");
  if (!f) return 1;
  std::fprintf(f, "# zolt solution of %s\n", input);
  std::fprintf(f, "# y: the solver's variables (the SDPA variables are x = -y)\n");
  std::fprintf(f, "y %d\n", d.m);
  for (double v : y) std::fprintf(f, "%.17g\n", v);
  std::fprintf(f, "# X of every block: 'block K N' then N rows of N values,\n");
  std::fprintf(f, "# or 'block K -N' then the N diagonal values of a diagonal block\n");
  for (size_t b = 0; b < p.blocksize.size(); b++) {
    const int n = p.blocksize[b];
    std::fprintf(f, "block %d %d\n", (int)b + 1, n);
    if (n > 0) {
      const std::vector<double> &X = d.X[d.sdpblock[b]];
      for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
          const int lo = i < j ? i : j, hi = i < j ? j : i;
          std::fprintf(f, j ? " %.17g" : "%.17g", X[(size_t)hi * (hi + 1) / 2 + lo]);
        }
        std::fprintf(f, "\n");
      }
    } else {
      for (int i = 0; i < -n; i++) std::fprintf(f, "%.17g\n", d.lpx[d.lpoffset[b] + i]);
    }
  }
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  if (std::fclose(f) != 0 || failed) {
    if (failed) errno = saved;
    return 1;
  }
  return 0;
}

/* The Newton matrix's kind in lower case, without the details after a
 * comma: "dense", "sparse psd", "distributed dense". */
std::string SchurKindText(ZOLT zolt) {
  const char *name = nullptr;
  if (ZOLTGetSchurMatrixKind(zolt, &name) || !name) return "unknown";
  std::string text;
  for (const char *c = name; *c && *c != ','; c++) text += (char)std::tolower((unsigned char)*c);
  return text;
}

struct Run {
  SDPASolverData data;
  ~Run() {
    if (data.zolt) ZOLTDestroy(data.zolt);
  }
};

}  // namespace

int Main(int argc, char **argv) {
  const char *input = nullptr, *outpath = nullptr, *sdpaout = nullptr;
  std::map<std::string, double> values; /* the settings given, by name */
  for (int a = 1; a < argc; a++) {
    const char *arg = argv[a];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintHelp();
      return 0;
    }
    if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--write-sdpa") == 0) {
      if (a + 1 >= argc) return Usage(std::string("option ") + arg + " needs a file name");
      (arg[1] == 'o' ? outpath : sdpaout) = argv[++a];
      continue;
    }
    if (std::strncmp(arg, "--", 2) == 0) {
      std::string name = arg + 2, text;
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        text = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else {
        if (a + 1 >= argc) return Usage("option --" + name + " needs a value");
        text = argv[++a];
      }
      if (name == "write-sdpa") {
        sdpaout = argv[a];
        if (eq != std::string::npos) sdpaout = arg + 2 + eq + 1;
        continue;
      }
      if (!ZOLTFindSetting(name.c_str())) return Usage("unknown option --" + name);
      char *end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(v))
        return Usage("option --" + name + " needs a finite number, not '" + text + "'");
      values[name] = v;
      continue;
    }
    if (arg[0] == '-' && arg[1] != '\0') return Usage(std::string("unknown option ") + arg);
    if (input) return Usage("more than one input file");
    input = arg;
  }
  if (!input) return Usage("no input file");

  SDPAProblem problem;
  std::string error;
  const int readinfo = SDPAReadFile(input, &problem, &error);
  if (readinfo) std::fprintf(stderr, "zolt: error: %s\n", error.c_str());
  if (const int code = RunAgree(readinfo ? kExitBadInput : 0, error)) return code;

  Run run;
  SDPASolverData &d = run.data;
  const int buildinfo = SDPABuildSolver(problem, &d, &error);
  if (buildinfo) std::fprintf(stderr, "zolt: error: %s\n", error.c_str());
  if (const int code = RunAgree(buildinfo ? kExitSolverFailure : 0, error)) return code;
  ZOLT zolt = d.zolt;

  /* Settings, in the order of the shared table (that of the OPTIONS fields). */
  auto read = [](void *ctx, const char *name, double *v) -> int {
    const auto *given = (const std::map<std::string, double> *)ctx;
    const auto it = given->find(name);
    if (it == given->end()) return 0;
    *v = it->second;
    return 1;
  };
  auto check = [](int info) {
    if (info) Warn("ZOLT Numerical Error");
  };
  int printfreq = 10; /* of the iteration table */
  ZOLTFrontEndSettings settings = {1, &printfreq, 0, 0, "--", ""};
  if (ZOLTApplySettings(zolt, d.sdpcone, d.lpcone, read, &values, Warn, &settings))
    return Usage(settings.error + 6); /* without "ZOLT: " */
  const int printflag = settings.printflag, logtime = settings.logtime;
  const int writeinfo = sdpaout && RunIsRoot() && ZOLTPrintDataFile(zolt, d.sdpcone, d.lpcone, sdpaout);
  if (writeinfo) std::fprintf(stderr, "zolt: error: cannot write %s\n", sdpaout);
  if (const int code = RunAgree(writeinfo ? kExitUsage : 0, "")) return code;
  if (const int code = RunInstall(zolt, values.count("threads") > 0)) return code;

  const auto t0 = std::chrono::steady_clock::now();
  check(ZOLTSetMonitor(zolt, ZOLTPrintIterationMonitor, &printfreq));
  if (RunAgreeSolver(zolt, ZOLTSetUp(zolt))) {
    std::printf("Error: ");
    Warn("ZOLT: Setup Error, Probably out of memory");
    return kExitSolverFailure;
  }
  check(RunAgreeSolver(zolt, ZOLTSolve(zolt)));
  int reason = 0, soltype = 0;
  ZOLTStopReason(zolt, &reason);
  if (reason != ZOLT_INFEASIBLE_START) check(RunAgreeSolver(zolt, ZOLTComputeX(zolt)));
  const int solinfo = ZOLTGetSolutionType(zolt, &soltype);
  if (solinfo) Warn("ZOLT Numerical Error");
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  double dimacs[6];
  int growths = 0;
  check(ZOLTGetOutcome(zolt, &outcome));
  check(ZOLTGetDimacsErrors(zolt, dimacs));
  check(ZOLTGetYBoundEnlargements(zolt, &growths));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (logtime) ZOLTEventSummary(zolt);
  if (solinfo) {
    std::printf("Error: ");
    Warn("ZOLT: Numerical error");
    return kExitSolverFailure;
  }
  if (reason == ZOLT_INFEASIBLE_START) {
    std::printf("Error: ");
    Warn(ZOLTStopReasonTexts(reason)->message);
  } else {
    /* What a result that is not optimal means follows in the summary. */
    ZOLTPrintStopMessages(reason, outcome, soltype, printflag, 0);
  }

  std::vector<double> y(d.m, 0.0);
  if (ZOLTGetY(zolt, y.data(), d.m)) {
    Warn("ZOLT Numerical Error");
    return kExitSolverFailure;
  }
  /* Summary in the file's convention: primal min c'x with x = -y, dual
   * max F_0 . X; the solver's own objectives are their negatives. */
  double dobj = 0, pobj = 0, r = 0, pinfeas = 0;
  int its = 0;
  ZOLTGetDObjective(zolt, &dobj);
  ZOLTGetPObjective(zolt, &pobj);
  ZOLTGetR(zolt, &r);
  ZOLTGetPInfeasibility(zolt, &pinfeas);
  ZOLTGetIts(zolt, &its);
  const double sdpaprimal = -dobj + 0.0, sdpadual = -pobj + 0.0; /* no -0 */
  const double relgap = std::fabs(sdpaprimal - sdpadual) / (1.0 + std::fabs(sdpaprimal) + std::fabs(sdpadual));
  std::printf("primal objective: %.10e\n", sdpaprimal);
  std::printf("dual objective: %.10e\n", sdpadual);
  std::printf("relative gap: %.3e\n", relgap);
  std::printf("primal infeasibility: %.3e\n", r);
  std::printf("dual infeasibility: %.3e\n", pinfeas);
  std::printf("stop reason: %s (%d)\n", ZOLTStopReasonTexts(reason)->name, reason);
  std::printf("solution type: %s\n", ZOLTSolutionTypeName(soltype));
  std::printf("outcome: %s\n", FileOutcomeName(outcome));
  if (outcome != ZOLT_OUTCOME_OPTIMAL) std::printf("note: %s\n", FileOutcomeMessage(outcome));
  std::printf("DIMACS errors: %.2e %.2e %.2e %.2e %.2e %.2e\n", dimacs[0], dimacs[1], dimacs[2], dimacs[3],
              dimacs[4], dimacs[5]);
  if (growths > 0) {
    double lower = 0, upper = 0;
    ZOLTGetYBounds(zolt, &lower, &upper);
    std::printf("bound on y: enlarged %d times to %.1e\n", growths, upper);
  }
  RunPrintSummary(zolt);
  std::printf("schur matrix: %s\n", SchurKindText(zolt).c_str());
  std::printf("iterations: %d\n", its);
  std::printf("seconds: %.3f\n", seconds);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zolt: error: cannot write the output: %s\n", std::strerror(errno));
    return kExitSolverFailure;
  }

  if (outpath && RunIsRoot() && WriteSolution(outpath, input, problem, d, y)) {
    std::fprintf(stderr, "zolt: error: cannot write %s: %s\n", outpath, std::strerror(errno));
    return kExitUsage;
  }
  switch (outcome) {
    case ZOLT_OUTCOME_OPTIMAL: return kExitConverged;
    case ZOLT_OUTCOME_PRIMAL_INFEASIBLE:
    case ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE:
    case ZOLT_OUTCOME_DUAL_INFEASIBLE:
    case ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE: return kExitInfeasible;
    default: return kExitNotConverged;
  }
}

int main(int argc, char **argv) {
  RunBegin(&argc, &argv);
  try {
    return RunEnd(Main(argc, argv), false);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "zolt: error: out of memory\n");
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zolt: error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zolt: error: unexpected failure\n");
  }
  return RunEnd(kExitSolverFailure, true);
}
