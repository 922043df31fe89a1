/* The dense Newton matrix distributed over MPI ranks: rows computed by their
 * owners, sent to their places of a ScaLAPACK block-cyclic matrix, factored
 * by pdpotrf.  The solver installs it through ZOLTUseDistributedSchur
 * (include/zolt_mpi.h); the last routines below look inside it for tests
 * and diagnostics. */
#ifndef PDUFULLSCHUR_H
#define PDUFULLSCHUR_H

/* MPI's C interface, as the public MPI header includes it. */
#include "zolt_mpi.h"

#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The distributed form over the ranks of comm (duplicated).  Collective:
 * status is this rank's verdict on the caller's arguments (0, or the code
 * it returns); the ranks agree on it first.  Returns the same code on every
 * rank, 0 with the form's table and data. */
int PDenseSchurCreate(MPI_Comm comm, int status, ZOLTSchurMatOps **ops, void **data);
/* The code every rank returns after a call that returned info here (the
 * largest over the ranks); info itself when M is not of this kind. */
int PDenseSchurAgree(ZOLTSchurMat M, int info);
/* Number of ranks and this rank's number; 1 and 0 when M is not of this kind. */
int PDenseSchurRanks(ZOLTSchurMat M, int *ranks, int *rank);

/* Layout of the distributed matrix M (set up): process grid, block size,
 * the rows this rank computes and the doubles it keeps for the matrix.  Zero when M is not of this kind. */
typedef struct {
  int ranks, rank;
  int nprow, npcol, myrow, mycol;
  int nb;       /* block size of the block-cyclic layout */
  int m;
  int rows;     /* rows this rank computes */
  long entries; /* local array and the overflow of the rows it keeps */
} PDenseSchurLayout;

/* 1 when M is the distributed dense kind, else 0. */
int PDenseSchurIs(ZOLTSchurMat M);
int PDenseSchurGetLayout(ZOLTSchurMat M, PDenseSchurLayout *layout);
/* The rank that computes row i (0 ... m-1) of M. */
int PDenseSchurRowOwner(ZOLTSchurMat M, int i, int *rank);

/* Entries of the rows sent to their places in one round of a factorisation
 * (at least one column per round; 2^18 when set up).  Local, but the
 * ranks must set the same limit. */
int PDenseSchurSetExchangeLimit(ZOLTSchurMat M, long entries);
/* The assembled matrix (as multiply applies it) into the column-major
 * m x m array full, both triangles, on every rank.  Collective. */
int PDenseSchurGatherAssembled(ZOLTSchurMat M, double full[], int m);
/* Prepares the block-cyclic matrix as a factorisation does (the assembled
 * rows scaled to D M D, d_i = 1/sqrt|M_ii|, and sent to their places)
 * without factoring; then its upper triangle into the column-major m x m array
 * upper (lower part zero), on every rank.  Collective. */
int PDenseSchurGatherDistributed(ZOLTSchurMat M, double upper[], int m);

#ifdef __cplusplus
}
#endif
#endif
