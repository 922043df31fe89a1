/* The solver object's record.  Internal: only the solver core, the Newton
 * system and the built-in cones look inside it; everyone else goes through
 * the setters and getters of the public interface. */
#ifndef ZOLTIMPL_H
#define ZOLTIMPL_H

#include "allbounds.h"
#include "cholmat.h"
#include "sdpvec.h"
#include "zoltcg.h"
#include "zolt_types.h"
#include "zoltcone.h"
#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZOLTKEY 5432
#define ZOLT_MAX_XMAKERS 4
#define ZOLT_MAX_MONITORS 5
#define ZOLT_MAX_DESTROY_ROUTINES 10
#define ZOLT_HISTORY_LENGTH 200

/* One point saved for computing X. */
typedef struct {
  ZOLTVec y;
  ZOLTVec dy;
  double mu;
  double pstep;
} ZOLTXMaker;

typedef struct {
  int histlength;
  double gaphist[ZOLT_HISTORY_LENGTH];
  double rhist[ZOLT_HISTORY_LENGTH];
  double steptol;
  double gaptol;
  double pnormtol;
  double dualbound;
} ZOLTConvergenceMonitor;

typedef struct {
  ZOLTCone cone;
  int coneevent;
} ZOLTRegisteredCone;

typedef struct {
  int (*monitor)(ZOLT, void *);
  void *context;
} ZOLTMonitor;

typedef struct {
  int (*routine)(void *);
  void *context;
} ZOLTDestroyRoutine;

/* How the iteration solves the Newton system (the record's solvemode); the
 * conjugate-gradient settings of each are chosen in dualalg.cpp. */
typedef enum {
  ZOLT_SOLVE_MATRIX_FREE = 1,     /* conjugate gradients on the cones' product */
  ZOLT_SOLVE_STORED = 2,          /* conjugate gradients on the assembled matrix */
  ZOLT_SOLVE_FACTORED = 3,        /* the factor, refined near the optimum or for large y */
  ZOLT_SOLVE_FACTORED_REFINED = 4 /* the factor and three refinement steps (X's direction) */
} ZOLTSolveMode;

/* Ids of the timing events of the loops over all cones. */
typedef struct {
  int setup, invert, rhs, hessian, multiplyadd, pstep, computesp, dstep, computes, potential, view, computex,
      xresiduals, destroy;
} ZOLTConeLoopEvents;

typedef struct RCone_C *RCone;

struct ZOLT_C {
  ZOLTCGSolver *cg;
  int solvemode;
  double schurmu;
  ZOLTSchurMat M;
  ZOLTSchurChooser chooser; /* the storage choice's questions to the cones */
  double schurshift;
  double maxschurshift;

  int ncones, maxcones;
  ZOLTRegisteredCone *cones;

  int keyid;
  ZOLTEventLog events; /* this solver's timing table (ZOLTEventSummary) */
  int solveevent, cgevent, pstepevent, dstepevent, corrstepevent;
  ZOLTConeLoopEvents loopevents;

  int reuse;
  int r0given;
  int setupcalled;
  int m;
  double np;
  int itk;
  int maxiter;
  double pobj;
  double ppobj;
  double dobj;
  double ddobj;
  double pstep, dstep;
  double dualitygap;
  double mu;
  double mutarget;
  double muold;
  double rho;
  double potential;
  double logdet;
  double rhon;
  double pnorm;
  double maxtrustradius;
  double cnorm, anorm, bnorm;
  double tracex;
  double tracexs;
  double rgap;
  double pstepold;

  ZOLTVec y;
  ZOLTVec y0;
  ZOLTVec ytemp;
  ZOLTVec dy1, dy2;
  ZOLTVec dy;
  ZOLTVec rhs1, rhs2;
  ZOLTVec rhs;
  ZOLTVec vrow;
  ZOLTVec b;
  ZOLTVec cert[6];        /* work of the result's certification */
  ZOLTVec yresult;        /* the certified y returned by ZOLTGetY */
  int haveresult;         /* yresult is set (after ZOLTComputeX) */

  int rzeroflag;
  int usepenalty;
  RCone rcone;
  int fixedrho;
  ZOLTXMaker xmaker[ZOLT_MAX_XMAKERS];
  ZOLTVec rhstemp;
  LUBounds lubounds;
  double pinfeas;
  double axresidual;
  int soltype;
  int outcome;            /* ZOLTOutcome decided by ZOLTComputeX */
  double dimacs[6];       /* the measures it was decided from */
  int xused;              /* saved point the cones' X was built from */
  int iterreason;         /* the stop reason before ZOLTComputeX (which may set -9) */
  int yboundgrowths;      /* enlargements of the default bound on y */
  double rtol;
  double ptol;
  ZOLTConvergenceMonitor conv;
  int reason;
  ZOLTMonitor monitors[ZOLT_MAX_MONITORS];
  int nmonitors;
  ZOLTDestroyRoutine destroyroutines[ZOLT_MAX_DESTROY_ROUTINES];
  int ndestroyroutines;
};

/* Checks the handle; prints the invalid-object message and returns 101. */
#define ZOLT_VALID(zolt)                                                   \
  do {                                                                     \
    if (!(zolt) || (zolt)->keyid != ZOLTKEY) {                             \
      ZOLT_PRINT_ERROR("ZOLTERROR: Invalid ZOLT object\n");                \
      return ZOLT_ERR_INVALID_OBJECT;                                                          \
    }                                                                      \
  } while (0)

/* Registry and loops over all cones, in registration order unless noted. */
int ZOLTSetCone(ZOLT zolt, ZOLTCone cone);
int ZOLTSetSchurMatOps(ZOLT zolt, ZOLTSchurMatOps *ops, void *data);
/* The storage choice stands in the Newton matrix until set-up, asking the
 * cones for the pattern of each row (zoltcops.cpp). */
int ZOLTSetDefaultSchurMatrixStructure(ZOLT zolt);
/* Row `row` (1 ... m) of the Newton matrix's pattern from every cone: marks[j]
 * > 0 where entry (row, j) may be nonzero; marks has m + 2 entries. */
int ZOLTConesRowPattern(void *zolt, int row, int marks[], int m2);
int ZOLTSetUpCones(ZOLT zolt);
int ZOLTSetUpCones2(ZOLT zolt, ZOLTVec y, ZOLTSchurMat M);
int ZOLTDestroyCones(ZOLT zolt);
int ZOLTGetConicDimension(ZOLT zolt, double *np);
int ZOLTComputeANorm2(ZOLT zolt, ZOLTVec v);
int ZOLTComputeSS(ZOLT zolt, ZOLTVec y, int kind, int *psdefinite);
int ZOLTInvertS(ZOLT zolt);
int ZOLTComputeLogSDeterminant(ZOLT zolt, double *logdet);
int ZOLTComputeMaxStepLength(ZOLT zolt, ZOLTVec dy, int kind, double *step);
int ZOLTPassXVectors(ZOLT zolt, double mu, ZOLTVec y, ZOLTVec dy);
int ZOLTMonitorCones(ZOLT zolt, int tag);
int ZOLTComputeHessian(ZOLT zolt, ZOLTSchurMat M, ZOLTVec vrhs1, ZOLTVec vrhs2);
int ZOLTComputeG(ZOLT zolt, ZOLTVec vrow, ZOLTVec vrhs1, ZOLTVec vrhs2);
int ZOLTHessianMultiplyAdd(ZOLT zolt, ZOLTVec vin, ZOLTVec vout);
int ZOLTComputeXVariables(ZOLT zolt, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX, double *tracexs);
int ZOLTObjectiveGH(ZOLT zolt, ZOLTSchurMat M, ZOLTVec vrhs1);
/* Every cone's error measures at y (zoltcops.cpp, e[] as the coneerrors
 * slot; e[4] stays +inf without a semidefinite block); *complete := 0
 * when a cone kind has none. */
int ZOLTComputeConeErrors(ZOLT zolt, ZOLTVec y, ZOLTVec ax, double e[5], int *complete);

#ifdef __cplusplus
}
#endif
#endif
