/* ZOLT over MPI: the Schur (Newton) matrix distributed over the ranks of a
 * communicator as a ScaLAPACK block-cyclic matrix, factored by pdpotrf.
 * Built as the library zolt_mpi beside zolt when MPI and ScaLAPACK are found.
 *
 * Every rank builds the same problem and runs the same iteration; each rank
 * computes only the Newton rows it owns, and the right-hand sides, products
 * and solutions are combined so that every rank holds the same vectors.
 *
 * The calls on every rank, in this order (MPI initialised before, the solver
 * destroyed before MPI_Finalize):
 *
 *   ZOLTCreate(m, &zolt); build the cones and data as usual;
 *   info = ZOLTUseDistributedSchur(zolt, comm);   before ZOLTSetUp
 *   if (!info) info = ZOLTDistributedAgree(zolt, ZOLTSetUp(zolt));
 *   if (!info) info = ZOLTDistributedAgree(zolt, ZOLTSolve(zolt));
 *   if (!info) info = ZOLTDistributedAgree(zolt, ZOLTComputeX(zolt));
 *   read the results (the same on every rank); ZOLTDestroy(zolt);
 *
 * A rank whose set-up or solve fails (an allocation, say) returns early; the
 * others stop at their next exchange.  ZOLTDistributedAgree makes every rank
 * return the same result code, so no rank waits for one that has stopped. */
#ifndef ZOLT_MPI_H
#define ZOLT_MPI_H

/* Only MPI's C interface is used: C++ callers need not link its C++ bindings. */
#ifndef OMPI_SKIP_MPICXX
#define OMPI_SKIP_MPICXX 1
#endif
#ifndef MPICH_SKIP_MPICXX
#define MPICH_SKIP_MPICXX 1
#endif
#include <mpi.h>

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the distributed dense Schur matrix over the ranks of comm (the
 * communicator is duplicated; comm itself may be freed afterwards).
 * Collective over comm; call after ZOLTCreate and before ZOLTSetUp.  Returns
 * the same code on every rank: 0, or 1 when MPI is not initialised, the
 * solver is already set up, or an allocation failed on some rank. */
ZOLT_EXPORT int ZOLTUseDistributedSchur(ZOLT zolt, MPI_Comm comm);

/* The result code every rank returns after a solver call that returned
 * info on this rank: the largest code over the ranks (0 when every rank
 * succeeded).  Collective over the communicator, unless the ranks have
 * already stopped together, when it returns their common code at once.
 * Without the distributed matrix it returns info. */
ZOLT_EXPORT int ZOLTDistributedAgree(ZOLT zolt, int info);

/* Number of ranks and this rank's number (0 ... ranks - 1) of the
 * distributed matrix; 1 and 0 for a solver without it. */
ZOLT_EXPORT int ZOLTGetDistributedRanks(ZOLT zolt, int *ranks, int *rank);

#ifdef __cplusplus
}
#endif
#endif
