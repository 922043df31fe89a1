/* zolt: solves a semidefinite program given in an SDPA sparse file.
 *
 *   zolt FILE [options]
 *
 * Options carry the names of the solver settings (--gaptol 1e-7 --maxit 200
 * ...) and are applied through the same setters, in a fixed order, after
 * the problem is built.  Exit status: 0 optimal (certified by the error
 * measures recomputed from the data); 1 infeasible or unbounded; 2 any
 * other outcome; 3 bad input file; 4 bad usage; 5 solver failure (set-up,
 * memory, a failed write).  See docs/cli.md. */
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "printsdpa.h"
#include "sdpareader.h"
#include "zoltmonitor.h"
#include "zoltsettings.h"

namespace {

enum ExitCode {
  kExitConverged = 0,
  kExitInfeasible = 1,
  kExitNotConverged = 2,
  kExitBadInput = 3,
  kExitUsage = 4,
  kExitSolverFailure = 5
};

/* The settings, in the order they are applied. */
struct OptionInfo {
  const char *name;
  const char *defaults;
  const char *help;
};
const OptionInfo kOptions[] = {
    {"maxit", "500", "maximum number of iterations"},
    {"fastblas", "-", "accepted and ignored"},
    {"print", "10", "print every k-th iteration (0: no table and no stop message)"},
    {"bigM", "0", "penalty mode of r: 0 off, >0 on, <0 second mode"},
    {"penalty", "1e8", "penalty parameter on r"},
    {"rho", "3 (5 when m <= 100)", "potential parameter"},
    {"dynamicrho", "1", "0 keeps the potential parameter fixed"},
    {"zbar", "-", "initial upper bound on the objective"},
    {"dual_bound", "1e20", "stop when the solver's objective exceeds this bound"},
    {"reuse", "from m and block sizes", "times the Schur matrix is reused"},
    {"gaptol", "1e-6 (1e-7 m<100, 5e-6 m>3000)", "relative duality gap tolerance"},
    {"lp_barrier", "1", "weight of the LP block's barrier (at least 0.1)"},
    {"lpb", "1", "the same as --lp_barrier"},
    {"cc", "0", "constant added to the objective"},
    {"inftol", "1e-6", "tolerance on r (infeasibility of x)"},
    {"infptol", "1e-4", "tolerance on the infeasibility of X"},
    {"pnormtol", "1e30", "proximity tolerance"},
    {"boundy", "the solver's own, 1e7 (1 when F_0 = 0), enlarged when y nears it",
     "bound |y_i| <= value on every variable, part of the problem"},
    {"r0", "chosen", "initial r (negative: chosen by the solver)"},
    {"mu0", "chosen", "initial barrier parameter"},
    {"maxtrustradius", "1e10", "maximum trust radius"},
    {"steptol", "0.05", "stop on steps shorter than this"},
    {"dobjmin", "-", "lower bound on the solver's objective b'y"},
    {"dloginfo", "0", "diagnostic print level"},
    {"logtime", "0", "1 prints the timing summary"},
    {"printproblem", "-", "write the problem as built to input.sdpa"},
    {"xmaker", "0", "accepted (extra outputs of the MATLAB interface)"},
};
constexpr int kNumOptions = sizeof(kOptions) / sizeof(kOptions[0]);

int FindOption(const char *name) {
  for (int k = 0; k < kNumOptions; k++)
    if (std::strcmp(kOptions[k].name, name) == 0) return k;
  return -1;
}

void PrintHelp() {
  std::printf(
      "Usage: zolt FILE [options]\n"
      "Solves the semidefinite program in the SDPA sparse file FILE.\n\n"
      "  -o FILE               write y and X of every block to FILE\n"
      "  --write-sdpa FILE     write the problem as built, in SDPA sparse format\n"
      "  --help                this text\n\n"
      "Solver settings (--name VALUE or --name=VALUE; applied in this order):\n");
  for (const OptionInfo &o : kOptions) {
    if (std::strcmp(o.defaults, "-") == 0)
      std::printf("  --%-15s %s\n", o.name, o.help);
    else
      std::printf("  --%-15s %s (default %s)\n", o.name, o.help, o.defaults);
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

/* Print frequency of the iteration table. */
int g_printfreq = 10;

const char *StopText(int reason) {
  switch (reason) {
    case ZOLT_CONVERGED: return "convergence test passed";
    case ZOLT_DUAL_BOUND_REACHED: return "objective bound reached";
    case ZOLT_SMALL_STEPS: return "small steps";
    case ZOLT_MAX_ITERATIONS: return "maximum iterations";
    case ZOLT_INFEASIBLE_START: return "infeasible starting point";
    case ZOLT_BAD_SCHUR_MATRIX: return "bad Schur matrix";
    case ZOLT_NUMERICAL_ERROR: return "numerical error";
    case 7: return "stopped by user";
    default: return "unknown";
  }
}

const char *SolutionText(int soltype) {
  if (soltype == ZOLT_UNBOUNDED) return "Unbounded";
  if (soltype == ZOLT_INFEASIBLE) return "Infeasible";
  if (soltype == ZOLT_PDFEASIBLE) return "PDFeasible";
  return "Unknown";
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

struct Run {
  SDPASolverData data;
  ~Run() {
    if (data.zolt) ZOLTDestroy(data.zolt);
  }
};

}  // namespace

int Main(int argc, char **argv) {
  const char *input = nullptr, *outpath = nullptr, *sdpaout = nullptr;
  bool given[kNumOptions] = {false};
  double value[kNumOptions] = {0};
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
      const int k = FindOption(name.c_str());
      if (k < 0) return Usage("unknown option --" + name);
      char *end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(v))
        return Usage("option --" + name + " needs a finite number, not '" + text + "'");
      given[k] = true;
      value[k] = v;
      continue;
    }
    if (arg[0] == '-' && arg[1] != '\0') return Usage(std::string("unknown option ") + arg);
    if (input) return Usage("more than one input file");
    input = arg;
  }
  if (!input) return Usage("no input file");

  SDPAProblem problem;
  std::string error;
  if (SDPAReadFile(input, &problem, &error)) {
    std::fprintf(stderr, "zolt: error: %s\n", error.c_str());
    return kExitBadInput;
  }

  Run run;
  SDPASolverData &d = run.data;
  if (SDPABuildSolver(problem, &d, &error)) {
    std::fprintf(stderr, "zolt: error: %s\n", error.c_str());
    return kExitSolverFailure;
  }
  ZOLT zolt = d.zolt;

  /* Settings, in the order the extension function applies its OPTIONS. */
  struct Given {
    const bool *given;
    const double *value;
  } options{given, value};
  auto read = [](void *ctx, const char *name, double *v) -> int {
    const Given *g = (const Given *)ctx;
    const int k = FindOption(name);
    if (k < 0 || !g->given[k]) return 0;
    *v = g->value[k];
    return 1;
  };
  auto check = [](int info) {
    if (info) Warn("ZOLT Numerical Error");
  };
  ZOLTFrontEndSettings settings = {1, &g_printfreq, 0, 0, "--", ""};
  if (ZOLTApplySettings(zolt, d.sdpcone, d.lpcone, read, &options, Warn, &settings))
    return Usage(settings.error + 6); /* without "ZOLT: " */
  const int printflag = settings.printflag, logtime = settings.logtime;
  if (sdpaout && ZOLTPrintDataFile(zolt, d.sdpcone, d.lpcone, sdpaout)) {
    std::fprintf(stderr, "zolt: error: cannot write %s\n", sdpaout);
    return kExitUsage;
  }

  const auto t0 = std::chrono::steady_clock::now();
  check(ZOLTSetMonitor(zolt, ZOLTPrintIterationMonitor, &g_printfreq));
  if (ZOLTSetUp(zolt)) {
    std::printf("Error: ");
    Warn("ZOLT: Setup Error, Probably out of memory");
    return kExitSolverFailure;
  }
  check(ZOLTSolve(zolt));
  int reason = 0, soltype = 0;
  ZOLTStopReason(zolt, &reason);
  if (reason != ZOLT_INFEASIBLE_START) check(ZOLTComputeX(zolt));
  const int solinfo = ZOLTGetSolutionType(zolt, &soltype);
  if (solinfo) Warn("ZOLT Numerical Error");
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  double dimacs[6];
  int growths = 0;
  check(ZOLTGetOutcome(zolt, &outcome));
  check(ZOLTGetDimacsErrors(zolt, dimacs));
  check(ZOLTGetYBoundEnlargements(zolt, &growths));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (logtime) ZOLTEventSummary();
  if (solinfo) {
    std::printf("Error: ");
    Warn("ZOLT: Numerical error");
    return kExitSolverFailure;
  }
  if (reason == ZOLT_INFEASIBLE_START) {
    std::printf("Error: ");
    Warn("ZOLT Terminated Due to Infeasible Starting Point");
  } else if (printflag) {
    std::printf("%s", ZOLTStopMessageForOutcome(reason, outcome));
  }
  if (reason != ZOLT_INFEASIBLE_START) {
    if (soltype == ZOLT_UNBOUNDED) std::printf("ZOLT: Dual Unbounded, Primal Infeasible\n");
    if (soltype == ZOLT_INFEASIBLE) std::printf("ZOLT: Primal Unbounded, Dual Infeasible\n");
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
  std::printf("stop reason: %s (%d)\n", StopText(reason), reason);
  std::printf("solution type: %s\n", SolutionText(soltype));
  std::printf("outcome: %s\n", FileOutcomeName(outcome));
  if (outcome != ZOLT_OUTCOME_OPTIMAL) std::printf("note: %s\n", FileOutcomeMessage(outcome));
  std::printf("DIMACS errors: %.2e %.2e %.2e %.2e %.2e %.2e\n", dimacs[0], dimacs[1], dimacs[2], dimacs[3],
              dimacs[4], dimacs[5]);
  if (growths > 0) {
    double lower = 0, upper = 0;
    ZOLTGetYBounds(zolt, &lower, &upper);
    std::printf("bound on y: enlarged %d times to %.1e\n", growths, upper);
  }
  std::printf("iterations: %d\n", its);
  std::printf("seconds: %.3f\n", seconds);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zolt: error: cannot write the output: %s\n", std::strerror(errno));
    return kExitSolverFailure;
  }

  if (outpath && WriteSolution(outpath, input, problem, d, y)) {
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
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "zolt: error: out of memory\n");
    return kExitSolverFailure;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zolt: error: %s\n", e.what());
    return kExitSolverFailure;
  } catch (...) {
    std::fprintf(stderr, "zolt: error: unexpected failure\n");
    return kExitSolverFailure;
  }
}
