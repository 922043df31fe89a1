/* zolt: solves a semidefinite program given in an SDPA file (sparse, or
 * dense for a name ending in ".dat" or with --dense).
 *
 *   zolt FILE [options]
 *
 * The options are the settings every front end shares (--gaptol 1e-7
 * --maxit 200 ..., frontend/zoltsettings.h), applied in the table's order
 * after the problem is built, and the command's own (-o, --init, ...).  Exit status: 0 optimal (certified by the error
 * measures recomputed from the data); 1 infeasible or unbounded; 2 any
 * other outcome; 3 bad input file; 4 bad usage; 5 solver failure (set-up,
 * memory, a failed write).  See docs/cli.md. */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "printsdpa.h"
#include "sdpareader.h"
#include "zoltmonitor.h"
#include "zoltsettings.h"
#include "zoltstat.h"
#include "zolt_run.h"

/* OpenBLAS starts its worker threads as it loads (one per processor, or
 * OPENBLAS_NUM_THREADS), and they spin for about a tenth of a second on the
 * cores the solver's own threads need, although the solver keeps the BLAS on
 * one thread.  This program owns its process: it sets the BLAS to one thread
 * and then ends them (the setter would start them again).  Absent with
 * another BLAS. */
extern "C" {
void openblas_set_num_threads(int) __attribute__((weak));
int blas_thread_shutdown_(void) __attribute__((weak));
}

namespace {

#ifndef ZOLT_CLI_MPI
/* The order of the Newton matrix (m) or of the largest block, whichever is
 * larger, of a regular file; false for other files (a pipe cannot be read
 * twice) and for sizes the reader cannot read (it will say why). */
bool PeekOrders(const char *path, long *order) {
  struct stat st;
  SDPAProblem sizes;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || SDPAReadSizes(path, &sizes, nullptr)) return false;
  *order = sizes.m;
  for (int n : sizes.blocksize) *order = std::max(*order, (long)n);
  return true;
}

/* Idle OpenMP threads wait for the next parallel region by spinning, for
 * some milliseconds by libgomp's default, on cores that the calling thread's
 * serial work may then lack: where the machine's other cores are busy, or
 * its cores are virtual and share the host's.  Threads that sleep while idle
 * (the passive policy) cost a wake-up per region instead.  On four threads,
 * theta3g took about 0.5 s against 0.34 s with ten other cores busy, and 7.2 s
 * against 0.38 s beside the test suite; theta2 0.144 s against 0.115 s on
 * a quiet machine; arch0 (order 174) 0.31 s against 0.24 s, restart
 * included, in fifteen runs each.  libgomp reads the policy from the
 * environment the process started with, as it loads.  This program owns its
 * process: it starts itself again with the passive policy when it is to run
 * on several threads, the environment chooses no policy and no spin count,
 * and the problem has a Newton matrix or a block of order kPassiveOrder or
 * more (starting again costs 4 to 5 ms, more than problems of order 104 to
 * 136 gained in the same runs: qap5, mcp124-1, theta1, gpp124-1). */
constexpr long kPassiveOrder = 150;

void SleepWhileIdle(char **argv, const char *input, long threads) {
  if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  if (threads == 1) return;
  cpu_set_t cpus;
  if (threads <= 0 && (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) <= 1)) return;
  long order = 0;
  if (!PeekOrders(input, &order) || order < kPassiveOrder) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0) return;
  execv("/proc/self/exe", argv);
  /* Not started again: on as before, with the default policy. */
  unsetenv("OMP_WAIT_POLICY");
}
#endif

void EndIdleBLASThreads() {
  if (!openblas_set_num_threads || !blas_thread_shutdown_) return;
  openblas_set_num_threads(1);
  blas_thread_shutdown_();
}

enum ExitCode {
  kExitConverged = 0,
  kExitInfeasible = 1,
  kExitNotConverged = 2,
  kExitBadInput = 3,
  kExitUsage = 4,
  kExitSolverFailure = 5
};

#ifndef ZOLT_VERSION
#define ZOLT_VERSION "unknown"
#endif

/* Settings of the shared table that mean something else here: the command
 * line ignores the first two, and takes a file name for printproblem. */
bool IgnoredHere(const char *name) { return !std::strcmp(name, "fastblas") || !std::strcmp(name, "xmaker"); }
bool TakesFileName(const char *name) { return !std::strcmp(name, "printproblem"); }

void PrintHelp() {
  std::printf(
      "Usage: zolt FILE [options]\n"
      "Solves the semidefinite program in the SDPA file FILE: sparse format, or dense\n"
      "format for a name ending in .dat or with --dense.\n\n"
      "  -o FILE               write the solution to FILE, in the layout of CSDP's solution files\n"
      "  --init FILE           start from the y of such a file (its X and Z are checked, not used)\n"
      "  --dense               read FILE in the SDPA dense format\n"
      "  --write-sdpa FILE     write the problem as built, in SDPA sparse format\n"
      "  --version             the version\n"
      "  --help                this text\n\n"
      "Solver settings (--name VALUE or --name=VALUE; N an integer, X a number; applied in this order):\n");
  int count = 0;
  const ZOLTSetting *table = ZOLTSettingTable(&count);
  for (int k = 0; k < count; k++) {
    const ZOLTSetting &s = table[k];
    const char *value = TakesFileName(s.name) ? " FILE" : s.kind == ZOLT_SETTING_INTEGER ? " N" : " X";
    const std::string option = std::string(s.name) + value;
    if (TakesFileName(s.name))
      std::printf("  --%-19s the same as --write-sdpa FILE\n", option.c_str());
    else if (IgnoredHere(s.name))
      std::printf("  --%-19s accepted and ignored here\n", option.c_str());
    else if (s.defaults[0])
      std::printf("  --%-19s %s (default %s)\n", option.c_str(), s.help, s.defaults);
    else
      std::printf("  --%-19s %s\n", option.c_str(), s.help);
  }
  std::printf(
      "\nExit status: 0 optimal (certified by error measures recomputed from the data),\n"
      "1 infeasible or unbounded, 2 any other outcome, 3 bad input file, 4 bad usage\n"
      "or an output file that cannot be written, 5 solver failure.\n");
}

/* status, once standard output is written completely; otherwise the
 * error and exit status 5 (a full device must not pass for success). */
int Flushed(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zolt: error: cannot write the output: %s\n", std::strerror(errno));
    return kExitSolverFailure;
  }
  return status;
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

/* The first line: the version and the size of the problem. */
void PrintProblemLine(const SDPAProblem &p) {
  int nsdp = 0, largest = 0;
  long diagonal = 0;
  for (int n : p.blocksize) {
    if (n > 0) {
      nsdp++;
      if (n > largest) largest = n;
    } else {
      diagonal += -n;
    }
  }
  std::printf("ZOLT %s: m = %d, %d blocks (%d semidefinite", ZOLT_VERSION, p.m, (int)p.blocksize.size(), nsdp);
  if (nsdp) std::printf(" of order up to %d", largest);
  const int ndiag = (int)p.blocksize.size() - nsdp;
  if (ndiag) std::printf(", %d diagonal with %ld rows", ndiag, diagonal);
  std::printf("), %zu nonzeros\n", p.entries.size());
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

/* What the command line asks for. */
struct Arguments {
  const char *input = nullptr, *outpath = nullptr, *sdpaout = nullptr, *initpath = nullptr;
  bool dense = false;
  std::map<std::string, double> values; /* the settings given, by name */
};

/* Reads the arguments into *args; returns -1 to go on, else the exit status. */
int ParseArguments(int argc, char **argv, Arguments *args) {
  for (int a = 1; a < argc; a++) {
    const char *arg = argv[a];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintHelp();
      return Flushed(0);
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("zolt %s\n", ZOLT_VERSION);
      return Flushed(0);
    }
    if (std::strcmp(arg, "--dense") == 0) {
      args->dense = true;
      continue;
    }
    if (std::strcmp(arg, "-o") == 0) {
      if (a + 1 >= argc) return Usage("option -o needs a file name");
      args->outpath = argv[++a];
      continue;
    }
    if (std::strncmp(arg, "--", 2) == 0) {
      std::string name = arg + 2;
      const char *text = nullptr;
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        text = arg + 2 + eq + 1;
        name = name.substr(0, eq);
      }
      const bool file = name == "write-sdpa" || name == "init" || TakesFileName(name.c_str());
      if (!file && !ZOLTFindSetting(name.c_str())) return Usage("unknown option --" + name);
      if (!text) {
        if (a + 1 >= argc) return Usage("option --" + name + " needs a " + (file ? "file name" : "value"));
        text = argv[++a];
      }
      /* File names are used as given. */
      if (name == "write-sdpa" || TakesFileName(name.c_str())) {
        args->sdpaout = text;
        continue;
      }
      if (name == "init") {
        args->initpath = text;
        continue;
      }
      char *end = nullptr;
      const double v = std::strtod(text, &end);
      if (!text[0] || *end != '\0' || !std::isfinite(v))
        return Usage("option --" + name + " needs a finite number, not '" + text + "'");
      args->values[name] = v;
      continue;
    }
    if (arg[0] == '-' && arg[1] != '\0') return Usage(std::string("unknown option ") + arg);
    if (args->input) return Usage("more than one input file");
    args->input = arg;
  }
  if (!args->input) return Usage("no input file");
  return -1;
}

/* The summary, one "name: value" line each, in the file's convention:
 * primal min c'x with x = -y, dual max F_0 . X; the solver's own objectives
 * are their negatives. */
void PrintSummary(ZOLT zolt, int reason, int soltype, ZOLTOutcome outcome, const double dimacs[6], int growths,
                  double seconds) {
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
  /* The six measures on one line for programs, then each with its name. */
  static const char *const kDimacsNames[6] = {"equations F_i . X = c_i", "X from semidefinite", "fixed variables",
                                              "Z from semidefinite", "objective gap", "complementarity X . Z"};
  std::printf("DIMACS errors: %.2e %.2e %.2e %.2e %.2e %.2e\n", dimacs[0], dimacs[1], dimacs[2], dimacs[3],
              dimacs[4], dimacs[5]);
  for (int k = 0; k < 6; k++) std::printf("DIMACS %d, %s: %.2e\n", k + 1, kDimacsNames[k], dimacs[k]);
  std::printf("primal infeasibility: %.3e\n", r);
  std::printf("dual infeasibility: %.3e\n", pinfeas);
  std::printf("stop reason: %s (%d)\n", ZOLTStopReasonTexts(reason)->name, reason);
  std::printf("solution type: %s\n", ZOLTSolutionTypeName(soltype));
  std::printf("outcome: %s\n", FileOutcomeName(outcome));
  if (outcome != ZOLT_OUTCOME_OPTIMAL) std::printf("note: %s\n", FileOutcomeMessage(outcome));
  if (growths > 0) {
    double lower = 0, upper = 0;
    ZOLTGetYBounds(zolt, &lower, &upper);
    std::printf("bound on y: enlarged %d times to %.1e\n", growths, upper);
  }
  RunPrintSummary(zolt);
  std::printf("schur matrix: %s\n", SchurKindText(zolt).c_str());
  std::printf("iterations: %d\n", its);
  std::printf("seconds: %.3f\n", seconds);
}

int ExitStatusOf(ZOLTOutcome outcome) {
  switch (outcome) {
    case ZOLT_OUTCOME_OPTIMAL: return kExitConverged;
    case ZOLT_OUTCOME_PRIMAL_INFEASIBLE:
    case ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE:
    case ZOLT_OUTCOME_DUAL_INFEASIBLE:
    case ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE: return kExitInfeasible;
    default: return kExitNotConverged;
  }
}

/* A start from a solution file gets this many iterations; one that has not
 * reached a certified outcome by then is solved again from the default
 * start (an interior-point iteration started next to the boundary of the
 * cone can creep for hundreds of iterations). */
constexpr int kWarmStartIterations = 30;

/* One solve of the problem: the solver and the arrays it refers to, and
 * what the solve reached. */
struct Solve {
  SDPASolverData data;
  int printfreq = 10; /* of the iteration table */
  ZOLTTimedMonitor monitor{};
  ZOLTFrontEndSettings settings{};
  int reason = 0, soltype = 0, solinfo = 0, growths = 0;
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  double dimacs[6] = {0, 0, 0, 0, 0, 0};
  double seconds = 0;
  ~Solve() {
    if (data.zolt) ZOLTDestroy(data.zolt);
  }
};

void Check(int info) {
  if (info) Warn("ZOLT Numerical Error");
}

/* Builds the solver, starts it from y0 when given, applies the settings,
 * sets up, solves and computes X.  Returns -1 to go on, else the exit
 * status (with its message printed). */
int SolveProblem(const SDPAProblem &problem, const Arguments &args, const std::vector<double> *y0, Solve *run) {
  std::string error;
  SDPASolverData &d = run->data;
  const int buildinfo = SDPABuildSolver(problem, &d, &error);
  if (buildinfo) std::fprintf(stderr, "zolt: error: %s\n", error.c_str());
  if (const int code = RunAgree(buildinfo ? kExitSolverFailure : 0, error)) return code;
  ZOLT zolt = d.zolt;
  /* The start y0; the file's X and Z have no use in the dual-scaling
   * method, which starts from y alone.  The initial r is the least that
   * makes the slack at y0 positive definite: the solver's own choice is
   * made for a start far from the optimum and would lead the iteration
   * away from y0 (--r0 replaces it). */
  if (y0) {
    for (int i = 0; i < d.m; i++) Check(ZOLTSetY0(zolt, i + 1, (*y0)[i]));
    const double r0 = SDPAStartShift(problem, *y0);
    if (std::isfinite(r0)) Check(ZOLTSetR0(zolt, r0));
  }

  /* Settings, in the order of the shared table (that of the OPTIONS fields). */
  auto read = [](void *ctx, const char *name, double *v) -> int {
    const auto *given = (const std::map<std::string, double> *)ctx;
    const auto it = given->find(name);
    if (it == given->end()) return 0;
    *v = it->second;
    return 1;
  };
  run->settings = ZOLTFrontEndSettings{1, &run->printfreq, 0, 0, "--", "", 0};
  if (ZOLTApplySettings(zolt, d.sdpcone, d.lpcone, read, (void *)&args.values, Warn, &run->settings))
    return Usage(run->settings.error + 6); /* without "ZOLT: " */
  if (y0) {
    int maxit = 0;
    ZOLTGetMaxIts(zolt, &maxit);
    if (maxit > kWarmStartIterations) Check(ZOLTSetMaxIts(zolt, kWarmStartIterations));
  }
  const int writeinfo = args.sdpaout && RunIsRoot() && ZOLTPrintDataFile(zolt, d.sdpcone, d.lpcone, args.sdpaout);
  if (writeinfo) std::fprintf(stderr, "zolt: error: cannot write %s\n", args.sdpaout);
  if (const int code = RunAgree(writeinfo ? kExitUsage : 0, "")) return code;
  if (const int code = RunInstall(zolt, args.values.count("threads") > 0)) return code;

  const auto t0 = std::chrono::steady_clock::now();
  run->monitor = ZOLTTimedMonitor{&run->printfreq, ZOLTMonitorClock()};
  Check(ZOLTSetMonitor(zolt, ZOLTPrintTimedIterationMonitor, &run->monitor));
  Check(ZOLTSetEventTiming(zolt, run->settings.logtime != 0)); /* events are timed only for the summary */
  if (RunAgreeSolver(zolt, ZOLTSetUp(zolt))) {
    std::printf("Error: ");
    Warn("ZOLT: Setup Error, Probably out of memory");
    return kExitSolverFailure;
  }
  Check(RunAgreeSolver(zolt, ZOLTSolve(zolt)));
  ZOLTStopReason(zolt, &run->reason);
  if (run->reason != ZOLT_INFEASIBLE_START) Check(RunAgreeSolver(zolt, ZOLTComputeX(zolt)));
  run->solinfo = ZOLTGetSolutionType(zolt, &run->soltype);
  if (run->solinfo) Warn("ZOLT Numerical Error");
  Check(ZOLTGetOutcome(zolt, &run->outcome));
  Check(ZOLTGetDimacsErrors(zolt, run->dimacs));
  Check(ZOLTGetYBoundEnlargements(zolt, &run->growths));
  run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return -1;
}

bool Certified(ZOLTOutcome outcome) {
  return outcome == ZOLT_OUTCOME_OPTIMAL || outcome == ZOLT_OUTCOME_PRIMAL_INFEASIBLE ||
         outcome == ZOLT_OUTCOME_DUAL_INFEASIBLE;
}

}  // namespace

int Main(int argc, char **argv) {
  Arguments args;
  const int parsed = ParseArguments(argc, argv, &args);
  if (parsed >= 0) return parsed;
#ifndef ZOLT_CLI_MPI
  SleepWhileIdle(argv, args.input, args.values.count("threads") ? ZOLTTruncatedInt(args.values.at("threads")) : 0);
#endif

  SDPAProblem problem;
  std::string error;
  const int readinfo = SDPAReadFile(args.input, &problem, &error, args.dense ? SDPA_DENSE : SDPA_BY_NAME);
  if (readinfo) std::fprintf(stderr, "zolt: error: %s\n", error.c_str());
  if (const int code = RunAgree(readinfo ? kExitBadInput : 0, error)) return code;
  std::vector<double> y0;
  if (args.initpath) {
    SDPASolution initial;
    const int initinfo = SDPAReadSolutionFile(args.initpath, problem, &initial, &error);
    if (initinfo) std::fprintf(stderr, "zolt: error: %s\n", error.c_str());
    if (const int code = RunAgree(initinfo ? kExitBadInput : 0, error)) return code;
    for (double x : initial.x) y0.push_back(-x); /* y = -x */
  }
  const bool quiet = args.values.count("print") && ZOLTTruncatedInt(args.values.at("print")) == 0;
  if (!quiet) PrintProblemLine(problem);

  auto run = std::make_unique<Solve>();
  int status = SolveProblem(problem, args, args.initpath ? &y0 : nullptr, run.get());
  if (status >= 0) return status;
  if (args.initpath && !Certified(run->outcome)) {
    if (!quiet)
      std::printf("ZOLT: the start from %s reached no certified outcome in %d iterations (%s); solving again from "
                  "the default start\n",
                  args.initpath, kWarmStartIterations, ZOLTOutcomeName(run->outcome));
    run = std::make_unique<Solve>();
    status = SolveProblem(problem, args, nullptr, run.get());
    if (status >= 0) return status;
  }
  ZOLT zolt = run->data.zolt;
  if (run->settings.logtime) ZOLTEventSummary(zolt);
  if (run->solinfo) {
    std::printf("Error: ");
    Warn("ZOLT: Numerical error");
    return kExitSolverFailure;
  }
  if (run->reason == ZOLT_INFEASIBLE_START) {
    std::printf("Error: ");
    Warn(ZOLTStopReasonTexts(run->reason)->message);
  } else {
    /* What a result that is not optimal means follows in the summary. */
    ZOLTPrintStopMessages(run->reason, run->outcome, run->soltype, run->settings.printflag, 0);
  }

  std::vector<double> y(run->data.m, 0.0);
  if (ZOLTGetY(zolt, y.data(), run->data.m)) {
    Warn("ZOLT Numerical Error");
    return kExitSolverFailure;
  }
  PrintSummary(zolt, run->reason, run->soltype, run->outcome, run->dimacs, run->growths, run->seconds);
  if (Flushed(0)) return kExitSolverFailure;
  if (args.outpath && RunIsRoot() && SDPAWriteSolution(args.outpath, problem, run->data, y)) {
    std::fprintf(stderr, "zolt: error: cannot write %s: %s\n", args.outpath, std::strerror(errno));
    return kExitUsage;
  }
  return ExitStatusOf(run->outcome);
}

int main(int argc, char **argv) {
  RunBegin(&argc, &argv);
  EndIdleBLASThreads();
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
