/* How the command line runs: alone, or as one of the ranks of an MPI job
 * (zolt-mpi, tools/zolt_mpi_run.cpp, built with ZOLT_CLI_MPI).  The main
 * program calls these at the few places where the ranks must meet; alone
 * they do nothing. */
#ifndef ZOLT_RUN_H
#define ZOLT_RUN_H

#include <string>

#include "zolt.h"

#ifdef ZOLT_CLI_MPI
/* MPI_Init; ranks other than 0 print nothing. */
void RunBegin(int *argc, char ***argv);
/* The exit status of every rank (the largest); MPI_Finalize.  With alone,
 * this rank left the others behind (an exception) and the job is aborted. */
int RunEnd(int code, bool alone);
/* The largest exit code over the ranks; rank 0 prints message of the lowest
 * rank that has it when rank 0 itself did not fail. */
int RunAgree(int code, const std::string &message);
/* Rank 0 alone writes files. */
bool RunIsRoot();
/* With more than one rank, the distributed Schur matrix (and, unless given,
 * the processors of a node shared among its ranks).  An exit code. */
int RunInstall(ZOLT zolt, bool threads_given);
/* A solver call's result, agreed over the ranks. */
int RunAgreeSolver(ZOLT zolt, int info);
/* The summary's lines of the job ("ranks: 4"). */
void RunPrintSummary(ZOLT zolt);
#else
inline void RunBegin(int *, char ***) {}
inline int RunEnd(int code, bool) { return code; }
inline int RunAgree(int code, const std::string &) { return code; }
inline bool RunIsRoot() { return true; }
inline int RunInstall(ZOLT, bool) { return 0; }
inline int RunAgreeSolver(ZOLT, int info) { return info; }
inline void RunPrintSummary(ZOLT) {}
#endif

#endif
