/* zolt-mpi: the command line as one rank of an MPI job (mpirun -n P
 * zolt-mpi FILE ...).  Every rank reads the same file and builds the same
 * problem; with more than one rank the Newton matrix is spread over them
 * (zolt_mpi.h), and one rank alone uses the serial kinds, which are faster
 * there.  Rank 0 prints and writes files; the others send both streams to
 * /dev/null.  The ranks meet after every step that can fail on one of them
 * alone (reading the file, building, writing, each solver call), so a
 * failure stops them all with the same exit status. */
#include "zolt_mpi.h" /* first: MPI without its C++ bindings */

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zolt_run.h"

namespace {

int ranks = 1, rank = 0;
constexpr int kExitSolverFailure = 5; /* as the main program's */
constexpr int kTagMessage = 17;

}  // namespace

void RunBegin(int *argc, char ***argv) {
  MPI_Init(argc, argv);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) {
    if (!std::freopen("/dev/null", "w", stdout)) std::fclose(stdout);
    if (!std::freopen("/dev/null", "w", stderr)) std::fclose(stderr);
  }
}

int RunEnd(int code, bool alone) {
  std::fflush(stdout);
  if (alone && ranks > 1) MPI_Abort(MPI_COMM_WORLD, code);
  int all = code;
  MPI_Allreduce(&code, &all, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  MPI_Finalize();
  return all;
}

int RunAgree(int code, const std::string &message) {
  if (ranks == 1) return code;
  int mine[2] = {code, rank}, all[2];
  MPI_Allreduce(mine, all, 1, MPI_2INT, MPI_MAXLOC, MPI_COMM_WORLD);
  const int from = all[1];
  if (all[0] != 0 && from != 0) {
    /* Rank 0 has not said why: the failed rank's message comes to it. */
    if (rank == from) {
      MPI_Send(message.data(), (int)message.size(), MPI_CHAR, 0, kTagMessage, MPI_COMM_WORLD);
    } else if (rank == 0) {
      MPI_Status status;
      int length = 0;
      MPI_Probe(from, kTagMessage, MPI_COMM_WORLD, &status);
      MPI_Get_count(&status, MPI_CHAR, &length);
      std::vector<char> text((size_t)length + 1, '\0');
      MPI_Recv(text.data(), length, MPI_CHAR, from, kTagMessage, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      if (code == 0) std::fprintf(stderr, "zolt: error on rank %d: %s\n", from, text.data());
    }
  }
  return all[0];
}

bool RunIsRoot() { return rank == 0; }

int RunInstall(ZOLT zolt, bool threads_given) {
  if (ranks == 1) return 0;
  int status = 0;
  if (!threads_given) {
    /* The processors of a node, shared by the ranks running on it. */
    MPI_Comm node;
    int local = 1;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node);
    MPI_Comm_size(node, &local);
    MPI_Comm_free(&node);
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    int threads = cores > local ? (int)(cores / local) : 1;
    if (threads > ZOLT_MAX_THREADS) threads = ZOLT_MAX_THREADS;
    status = ZOLTSetNumThreads(zolt, threads);
  }
  if (RunAgree(status ? kExitSolverFailure : 0, "cannot set the threads of the rank")) return kExitSolverFailure;
  if (ZOLTUseDistributedSchur(zolt, MPI_COMM_WORLD)) {
    std::fprintf(stderr, "zolt: error: cannot spread the Schur matrix over the %d ranks\n", ranks);
    return kExitSolverFailure;
  }
  return 0;
}

int RunAgreeSolver(ZOLT zolt, int info) { return ZOLTDistributedAgree(zolt, info); }

void RunPrintSummary(ZOLT) { std::printf("ranks: %d\n", ranks); }
