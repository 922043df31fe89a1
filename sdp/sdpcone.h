/* Internal records of the semidefinite cone: the cone, its blocks, the data
 * list of a block, the Lanczos step-length object and the variable-to-block
 * transpose, with the prototypes the cone's files share. */
#ifndef SDPCONE_H
#define SDPCONE_H

#include "zolt_sdpcone.h"
#include "zolt_solver.h"
#include "sdpvec.h"
#include "sdpconevec.h"
#include "zoltschurmat.h"
#include "zoltcone.h"
#include "zoltdatamat.h"
#include "zoltdualmat.h"
#include "zoltdsmat.h"
#include "zoltxmat.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SDPCONEKEY 5438

/* Checks the cone handle; prints the invalid-object message and returns 101. */
#define SDPConeValid(cone)                                             \
  do {                                                                 \
    if (!(cone) || (cone)->key != SDPCONEKEY) {                        \
      ZOLT_PRINT_ERROR("ZOLTERROR: Invalid SDPCone object\n");         \
      return ZOLT_ERR_INVALID_OBJECT;                                                      \
    }                                                                  \
  } while (0)

/* One position of a data-matrix list, for the quadratic forms: its
 * variable and, for a matrix of one term (single = 1), that term. */
typedef struct {
  int var, row, col, single;
  double val, alpha;
} ZOLTTermOne;

/* The data matrices of one block with the variable number of each:
 * 0 = C, 1 ... m = A_i, m+1 = the penalty matrix.  Places from count on
 * hold the not-set matrix or the zero kind. */
typedef struct {
  int capacity;
  int count;
  int *vars;
  ZOLTDataMat *mats;
  double r;
  double scale; /* common factor of every matrix of the list */
  /* Flat terms of the matrices whose kinds provide them (ZOLTDataMatTerms),
   * built at set-up for the fused dot products and quadratic forms of the
   * Newton rows; the terms of position p are tstart[p] ... tstart[p+1]-1.
   * tcount is the list's count when built, -1 when there are none. */
  int tcount;
  int torder;
  int *tstart;
  int *tflags;
  double *talpha;
  int *tpos;
  int *trowcol;
  double *tval;
  ZOLTTermOne *tone; /* per position: a pass reads one record a matrix */
  ZOLTEigenForm *eform; /* per position: the eigenpairs of its quadratic form, or none */
} ZOLTBlockData;

/* Lanczos estimate of the largest step keeping S + t DS positive definite. */
typedef struct {
  int iterations;   /* fixed at set-up: min(requested, n) */
  int requested;    /* iteration limit asked for before set-up */
  SDPConeVec *lvec; /* two vectors: current and previous Lanczos vector */
  double *dwork;
  int *iwork;
  int n;
  int kind;         /* 0 not set up, 1 set up */
} ZOLTLanczosStepLength;

/* For every variable, the blocks holding a data matrix of it and the
 * positions of those matrices in the blocks' lists. */
typedef struct {
  int m2;
  int *count;
  int **blocks;
  int **positions;
  int *blockbacking;    /* backing array of every block list */
  int *positionbacking; /* backing array of every position list */
} ZOLTDataTranspose;

typedef struct {
  ZOLTBlockData data;
  ZOLTLanczosStepLength lanczos;
  int n;
  double barrier_weight;
  double objective_weight;
  char format;
  int nnz_estimate;
  double nnz_total; /* nonzeros of the block's matrices A_1 ... A_m */
  double rowcost;   /* work of its part of one Newton matrix: total rank x (nnz_total + n) */
  SDPConeVec evec;
  SDPConeVec svec;
  ZOLTIndex evec_index;
  ZOLTDualMat S;
  ZOLTDualMat S2;
  ZOLTDSMat DS;
  ZOLTVMat X;
} SDPBlock;

/* Work of one thread in the Newton rows: its row accumulator and column
 * weights, and per block the eigenvector, S^{-1} times it, the index list
 * and (null handle when absent) an X for the "outer" method.  Thread 0 uses
 * the cone's and the blocks' own (owned = 0). */
typedef struct {
  int owned;
  ZOLTVec work, work2;
  SDPConeVec *evec, *svec;
  ZOLTIndex *index;
  ZOLTVMat *X;
  int *has_x;
  SDPConeVec *group; /* ZOLT_VAV_GROUP vectors S^{-1} u per block, always owned */
} SDPRowWork;

struct SDPCone_C {
  int key;
  int nvars;
  int dimension;
  int nblocks;
  SDPBlock *blocks;
  ZOLTDataTranspose transpose;
  ZOLTVec work;
  ZOLTVec work2;
  ZOLTVec ylast;
  ZOLTVec xmaker_y;
  ZOLTVec xmaker_dy;
  double xmaker_mu;
  ZOLT solver;
  SDPRowWork *rowwork; /* per thread of the Newton rows, or null */
  int nrowwork;
  int *rowdeferred;    /* m + 2 flags: rows left to the sequential pass */
  int nthreads;        /* threads of the parallel kernels, from the Newton matrix */
  double rowcost;      /* the blocks' rowcost summed, at set-up (sdpcompute.cpp) */
  /* The solver's timing table and the cone's events in it, registered at
   * set-up: "SDP VecMatVec", "SDP Dot", "SDP SSolve", "SDP X+vv'". */
  ZOLTEventLog *events;
  int vecmatvecevent, dotevent, ssolveevent, outerproductevent;
};

/* Cone-level checks and description (sdpcone.cpp). */
int SDPConeCheckI(SDPCone cone, int vari);
int SDPConeCheckJ(SDPCone cone, int blockj);
int SDPConeCheckN(SDPCone cone, int blockj, int n);
int SDPConeCheckM(SDPCone cone, int mm);
int SDPConeValidStorageFormat(SDPCone cone, char format);
int SDPConeCheckStorageFormat(SDPCone cone, int blockj, char format);
int SDPConeAddDataMatrix(SDPCone cone, int blockj, int vari, int n, char format, ZOLTDataMatOps *ops,
                         void *data);
int SDPConeSetRMatrix(SDPCone cone, int blockj, int n, char format, ZOLTDataMatOps *ops, void *data);
int SDPConeClearVMatrix(SDPCone cone, int blockj, int n);

/* The cone's measures of the user's problem (sdpconeerrors.cpp): the
 * coneerrors slot of the cone table. */
int SDPConeErrors(void *data, ZOLTVec y, ZOLTVec ax, double e[5]);

/* Work areas of the parallel Newton rows (sdpcompute.cpp). */
int SDPConeRowWorkDestroy(SDPCone cone);

/* Blocks (zoltblock.cpp). */
int ZOLTBlockInitialize(SDPBlock *block);
int ZOLTBlockSetup(SDPBlock *block, int blockj, ZOLTVec work, int nthreads);
int ZOLTBlockTakeDown(SDPBlock *block);

/* Data-matrix list of a block (zoltadddata.cpp). */
int ZOLTBlockDataInitialize(ZOLTBlockData *list);
int ZOLTBlockDataAllocate(ZOLTBlockData *list, int nmax);
int ZOLTBlockDataDestroy(ZOLTBlockData *list);
int ZOLTBlockAddDataMatrix(ZOLTBlockData *list, int vari, ZOLTDataMatOps *ops, void *data);
int ZOLTBlockSetDataMatrix(ZOLTBlockData *list, int vari, ZOLTDataMatOps *ops, void *data);
int ZOLTBlockRemoveDataMatrix(ZOLTBlockData *list, int vari);
int ZOLTBlockGetMatrix(ZOLTBlockData *list, int i, int *vari, double *scale, ZOLTDataMat *mat);
int ZOLTBlockDataCountMatrices(ZOLTBlockData *list, int *count);
int ZOLTBlockDataMarkVariables(ZOLTBlockData *list, int counts[]);
int ZOLTSetDataMatZero(ZOLTDataMat *mat);

int ZOLTBlockASum(ZOLTBlockData *list, double a, ZOLTVec y, ZOLTVMat X);
int ZOLTBlockADot(ZOLTBlockData *list, double a, ZOLTVec alpha, ZOLTVMat X, ZOLTVec ax);
int ZOLTBlockvAv(ZOLTBlockData *list, double a, ZOLTVec alpha, SDPConeVec w, ZOLTVec out);
/* ZOLTBlockvAv for count <= ZOLT_VAV_GROUP vectors w[g] with factors a[g] in one
 * pass over the matrices; out is the same as from the calls in order g. */
#define ZOLT_VAV_GROUP 4
int ZOLTBlockvAvMany(ZOLTBlockData *list, int count, const double a[], const SDPConeVec w[], ZOLTVec alpha,
                     ZOLTVec out);
/* Eigenpairs of every data matrix; with nthreads > 1 on the threads where
 * the host allows (the same matrices either way). */
int ZOLTBlockFactorData(ZOLTBlockData *list, ZOLTVMat X, SDPConeVec w, int nthreads);
/* The threads worth starting for the factorisations of a block of order n:
 * nthreads for long lists with enough eigensolver work, else 1. */
int ZOLTBlockFactorThreads(ZOLTBlockData *list, int n, int nthreads);
int ZOLTBlockBuildTerms(ZOLTBlockData *list, int n);
int ZOLTBlockDataRank(ZOLTBlockData *list, int *trank, int n);
int ZOLTBlockDataRowSparsity(ZOLTBlockData *list, int row, int mask[], int rnnz[], int n);
int ZOLTBlockANorm2(ZOLTBlockData *list, ZOLTVec anorm2, int n);

/* Set-up, transpose and Newton system (sdpconesetup.cpp, sdpcompute.cpp). */
int SDPConeOperationsInitialize(ZOLTConeOps *coneops);
int SDPConeSetup(SDPCone cone, ZOLTVec y0);
int SDPConeSetup2(SDPCone cone, ZOLTVec y0, ZOLTSchurMat M);
int SDPConeBlockNNZ(SDPBlock *block, int m2);
int ZOLTDataTransposeInitialize(ZOLTDataTranspose *t);
int ZOLTDataTransposeSetup(ZOLTDataTranspose *t, SDPBlock *blocks, int nblocks, int m2);
int ZOLTDataTransposeTakeDown(ZOLTDataTranspose *t);
int SDPConeComputeHessian(SDPCone cone, double mu, ZOLTSchurMat M, ZOLTVec rhs1, ZOLTVec rhs2);
int SDPConeComputeRHS(SDPCone cone, int blockj, double mu, ZOLTVec vrow, ZOLTVec rhs1, ZOLTVec rhs2);
int SDPConeMultiply(SDPCone cone, int blockj, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout);

/* Slack matrices, X and destruction (sdpkcone.cpp, sdpcompute.cpp). */
int SDPConeComputeSS(SDPCone cone, int blockj, ZOLTVec y, ZOLTVMat T);
int SDPConeComputeX3(SDPCone cone, int blockj, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVMat X);
int SDPConeComputeXX(SDPCone cone, int blockj, ZOLTVec dy, double mu, ZOLTDualMat S, ZOLTVMat X);
int SDPConeComputeXDot(SDPCone cone, int blockj, ZOLTVec y, ZOLTVMat X, ZOLTVec ax, double *xtrace,
                       double *xnorm, double *tracexs);
int ZOLTConeTakeDown(SDPCone cone);
int SDPConeDestroy(SDPCone cone);

/* Lanczos step length (zoltstep.cpp). */
int ZOLTLanczosInitialize(ZOLTLanczosStepLength *lz);
int ZOLTLanczosSetMaxIterations(ZOLTLanczosStepLength *lz, int k);
int ZOLTFastLanczosSetup(ZOLTLanczosStepLength *lz, SDPConeVec tmpl);
int ZOLTLanczosStepSize(ZOLTLanczosStepLength *lz, SDPConeVec w, SDPConeVec v, ZOLTDualMat S, ZOLTDSMat DS,
                        double *maxstep);
int ZOLTLanczosDestroy(ZOLTLanczosStepLength *lz);

/* Storage choice of S, S2, DS and construction of X (sdpsss.cpp). */
/* m2 = m + 2, the length of the solver's vectors (the variables' flags). */
int ZOLTCreateS(ZOLTBlockData *list, char format, int trank, int m2, ZOLTVMat X, ZOLTDualMat *S, ZOLTDualMat *S2,
                ZOLTDSMat *DS);
int ZOLTMakeVMat(char format, int n, ZOLTVMat *X);
int ZOLTMakeVMatWithArray(char format, double xx[], int nn, int n, ZOLTVMat *X);

#ifdef __cplusplus
}
#endif
#endif
