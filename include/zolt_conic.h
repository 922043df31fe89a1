/* Standard conic form, as modelling layers speak it:
 *
 *   minimise c'x  subject to  A x = b,  x in K,
 *   K = R^f x R+^l x Q^{q_1} x ... x Q^{q_k} x S^{s_1} x ... x S^{s_p}
 *
 * x holds its parts in this order: f free entries, l nonnegative ones, each
 * second-order cone {(t, u) : t >= |u|} of q_i entries, then each
 * semidefinite block of order s_i as its s_i * s_i entries column by column
 * (the whole matrix, both triangles).  A is m x n with n = f + l + sum q_i +
 * sum s_i^2, in compressed sparse columns.
 *
 * The front end solves it through the solver's form (maximise b'y subject to
 * c - A'y in K*): the orthant becomes an LP cone, each second-order cone an
 * arrow-shaped semidefinite block, each semidefinite block a block of the
 * SDP cone.  The free part's dual equations A_f'y = c_f are eliminated from
 * y (or, for very large free parts, x_f is split into two nonnegative parts).
 * The solution is mapped back to x, y and the slack s = c - A'y, and judged
 * by error measures recomputed from the data.
 *
 * Every routine returns 0 or one of the codes below; ZOLTConicErrorMessage
 * gives the text of the last failure. */
#ifndef ZOLT_CONIC_H
#define ZOLT_CONIC_H

#include <stdint.h>

#include "zolt_types.h"
#include "zolt_lpcone.h"
#include "zolt_sdpcone.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZOLTConic_C *ZOLTConic;

/* Result codes. */
enum {
  ZOLT_CONIC_OK = 0,
  ZOLT_CONIC_NO_MEMORY = 1,      /* an allocation failed, or the solver's problem cannot fit the machine's memory */
  ZOLT_CONIC_BAD_CONES = 30,     /* a cone size is negative, zero or does not add up to n */
  ZOLT_CONIC_BAD_MATRIX = 31,    /* A's sizes, column starts or row indices are wrong */
  ZOLT_CONIC_NOT_FINITE = 32,    /* NaN or Inf in A, b or c */
  ZOLT_CONIC_NOT_SYMMETRIC = 33, /* a semidefinite block of c or of a row of A is not symmetric */
  ZOLT_CONIC_TOO_LARGE = 34,     /* a size does not fit the solver's integers */
  ZOLT_CONIC_NO_DATA = 35,       /* solve before the cones and the data were given */
  ZOLT_CONIC_SOLVER_FAILED = 36, /* building or setting up the solver failed */
  ZOLT_CONIC_INVALID = 101       /* null or destroyed handle */
};

/* Outcome of a solve, decided from the recomputed measures and the
 * tolerances in force (ZOLTConicGetTolerances). */
enum {
  ZOLT_CONIC_UNSOLVED = 0,
  ZOLT_CONIC_OPTIMAL = 1,           /* all six error measures within their tolerances */
  ZOLT_CONIC_PRIMAL_INFEASIBLE = 2, /* y with b'y > 0 and -A'y in K*, checked from the data */
  ZOLT_CONIC_DUAL_INFEASIBLE = 3,   /* x in K with c'x < 0 and A x = 0, checked from the data */
  ZOLT_CONIC_INACCURATE = 4,        /* the solver converged, the measures disagree */
  ZOLT_CONIC_NOT_CONVERGED = 5      /* the solver stopped without converging */
};

/* How the free part was handled. */
enum { ZOLT_CONIC_FREE_NONE = 0, ZOLT_CONIC_FREE_ELIMINATED = 1, ZOLT_CONIC_FREE_SPLIT = 2 };

/* "optimal", "primal infeasible", "dual infeasible", "inaccurate",
 * "not converged", or "unsolved". */
ZOLT_EXPORT const char *ZOLTConicStatusName(int status);
/* One line saying what the status means and what to try: the library's
 * text for the same outcome (ZOLTOutcomeMessage). */
ZOLT_EXPORT const char *ZOLTConicStatusMessage(int status);

ZOLT_EXPORT int ZOLTConicCreate(ZOLTConic *conic);
/* Destroys the object, its solver and its copies of the data; nulls the
 * handle.  A null handle is ignored. */
ZOLT_EXPORT int ZOLTConicDestroy(ZOLTConic *conic);
/* Text of the last failure ("" when none). */
ZOLT_EXPORT const char *ZOLTConicErrorMessage(ZOLTConic conic);

/* The cone: f free and l nonnegative entries, nq second-order cones of
 * sizes q[] (each >= 1) and ns semidefinite blocks of orders s[] (each >= 1). */
ZOLT_EXPORT int ZOLTConicSetCones(ZOLTConic conic, int64_t f, int64_t l, const int64_t q[], int64_t nq,
                      const int64_t s[], int64_t ns);
/* The data, copied: A (m x n) in compressed columns (colstart has n + 1
 * entries from 0; rows in 0 ... m-1, in any order; repeated entries add up),
 * b (m values) and c (n values). */
ZOLT_EXPORT int ZOLTConicSetData(ZOLTConic conic, int64_t m, int64_t n, const int64_t colstart[], const int64_t rows[],
                     const double values[], const double b[], const double c[]);
ZOLT_EXPORT int ZOLTConicSetData32(ZOLTConic conic, int64_t m, int64_t n, const int32_t colstart[], const int32_t rows[],
                       const double values[], const double b[], const double c[]);

/* Called after the solver's problem is built and before its set-up: the
 * place for settings, monitors and defaults of the caller's own.  A non-zero
 * return stops the solve with that code. */
typedef int (*ZOLTConicConfigure)(void *context, ZOLT zolt, SDPCone sdpcone, LPCone lpcone);
ZOLT_EXPORT int ZOLTConicSetConfigure(ZOLTConic conic, ZOLTConicConfigure configure, void *context);
/* How the free part is handled: 0 (the default) eliminates its equations
 * while the dense f x m matrix stays small beside the data and splits it
 * otherwise; ZOLT_CONIC_FREE_ELIMINATED eliminates up to 2^24 entries;
 * ZOLT_CONIC_FREE_SPLIT always splits. */
ZOLT_EXPORT int ZOLTConicSetFreeHandling(ZOLTConic conic, int mode);
/* One tolerance for every measure of the status decision (positive),
 * replacing the solver's: by default the status is decided as the library
 * decides its outcome, with the tolerances in force after the caller's
 * configuration (the library's defaults when no solver runs): the primal
 * measures 0 and 1 against infptol (ZOLTSetPTolerance, 1e-4), the dual
 * measures 2 and 3 against inftol (ZOLTSetRTolerance, 1e-6) and the gaps 4
 * and 5 against 10 gaptol (ZOLTSetGapTolerance).  The infeasibility
 * certificates are checked against inftol (a ray y) and infptol (a ray x). */
ZOLT_EXPORT int ZOLTConicSetTolerance(ZOLTConic conic, double tol);

/* Builds the solver's problem, solves it and maps the solution back.
 * Returns 0 whenever a status was decided (also for infeasible problems). */
ZOLT_EXPORT int ZOLTConicSolve(ZOLTConic conic);

/* Results of the last solve.  The arrays must hold n (x, s) or m (y) values. */
ZOLT_EXPORT int ZOLTConicGetStatus(ZOLTConic conic, int *status);
ZOLT_EXPORT int ZOLTConicGetX(ZOLTConic conic, double x[], int64_t n);
ZOLT_EXPORT int ZOLTConicGetY(ZOLTConic conic, double y[], int64_t m);
ZOLT_EXPORT int ZOLTConicGetSlack(ZOLTConic conic, double s[], int64_t n);
/* c'x and b'y. */
ZOLT_EXPORT int ZOLTConicGetObjectives(ZOLTConic conic, double *pobj, double *dobj);
/* The six DIMACS error measures, normalised as the library's
 * (ZOLTComputeDimacsErrors), with nb = 1 + |b|_2, nc = 1 + |c|_2 (the
 * Frobenius norm of the cost data) and g = 1 + |c'x| + |b'y|:
 *   0  |A x - b|_2 / nb               1  max(0, -lambda_min(x)) / nb
 *   2  |s_free|_2 / nc                3  max(0, -lambda_min(s)) / nc
 *   4  (c'x - b'y) / g                5  x's / g
 * lambda_min is the smallest entry on the orthant, t - |u| on a second-order
 * cone and the smallest eigenvalue on a semidefinite block, over all parts. */
ZOLT_EXPORT int ZOLTConicGetErrors(ZOLTConic conic, double err[6]);
/* The tolerances the status was decided with: the primal measures', the
 * dual measures' and the gaps'. */
ZOLT_EXPORT int ZOLTConicGetTolerances(ZOLTConic conic, double tol[3]);
/* The free part's handling (ZOLT_CONIC_FREE_*) and the solver's number of
 * variables (m less the dual equations eliminated). */
ZOLT_EXPORT int ZOLTConicGetReduction(ZOLTConic conic, int *freemode, int64_t *msolver);
/* The solver of the last solve (its statistics stay readable until the next
 * solve or ZOLTConicDestroy), or null when none was needed: when the free
 * part fixes every y, or when its dual equations are inconsistent. */
ZOLT_EXPORT int ZOLTConicGetSolver(ZOLTConic conic, ZOLT *zolt);

#ifdef __cplusplus
}
#endif
#endif
