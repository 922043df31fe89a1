/* The dense Newton matrix distributed over MPI ranks: rows computed by their
 * owners, factored as a ScaLAPACK block-cyclic matrix.  The solver installs
 * it through ZOLTUseDistributedSchur (include/zolt_mpi.h); the last routines
 * below look inside it for tests and diagnostics. */
#ifndef PDUFULLSCHUR_H
#define PDUFULLSCHUR_H

#include <mpi.h>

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

/* Layout of the distributed matrix M (set up): process grid, block size and
 * the rank that computes each row.  Zero when M is not of this kind. */
typedef struct {
  int ranks, rank;
  int nprow, npcol, myrow, mycol;
  int nb;      /* block size of the block-cyclic layout */
  int m;
  int rows;    /* rows this rank computes */
} PDenseSchurLayout;

/* 1 when M is the distributed dense kind, else 0. */
int PDenseSchurIs(ZOLTSchurMat M);
int PDenseSchurGetLayout(ZOLTSchurMat M, PDenseSchurLayout *layout);
/* The rank that computes row i (0 ... m-1) of M. */
int PDenseSchurRowOwner(ZOLTSchurMat M, int i, int *rank);

/* Smaller pieces for the row exchange of a set-up matrix (at least 1, at
 * most the set-up size), so that tests can make one exchange take many
 * rounds.  Local; call it with the same piece on every rank. */
int PDenseSchurSetExchangePiece(ZOLTSchurMat M, long piece);

/* The assembled matrix (as multiply applies it) into the column-major
 * m x m array full, both triangles, on every rank.  Collective. */
int PDenseSchurGatherAssembled(ZOLTSchurMat M, double full[], int m);
/* Moves the assembled rows to their block-cyclic places, scaled as for the
 * factorisation (D M D, d_i = 1/sqrt|M_ii|), without factoring; then the
 * lower triangle of the block-cyclic matrix into the column-major m x m
 * array lower (upper part zero), on every rank.  Collective. */
int PDenseSchurGatherDistributed(ZOLTSchurMat M, double lower[], int m);

#ifdef __cplusplus
}
#endif
#endif
