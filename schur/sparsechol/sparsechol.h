/* Sparse Cholesky package: multiple minimum degree ordering, symbolic
 * factorisation with supernodes, and the supernodal numeric factorisation
 * P A P' = L D L' with its solves.
 *
 * The package is self-contained: it allocates with the C allocator (calloc,
 * free), prints through the C standard output, and its routines return 1 for
 * failure and 0 for success unless stated otherwise.  Nodes are numbered
 * 0 ... n-1; the value n stands for "none" in node-valued links. */
#ifndef SPARSECHOL_H
#define SPARSECHOL_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Package services ---- */
int ExitProc(int code, const char *tag);
int IntAlloc(int count, const char *tag, int **out);
int DblAlloc(int count, const char *tag, double **out);
int IntAllocMany(int k, int count, int **arrays[], const char *tag);
void IntFree(int **p);
void DblFree(double **p);
int iSwap(int i, int j, int array[]);
void iZero(int n, int x[]);
void iZeroListed(int nlist, const int list[], int x[]);
void iSetListed(int nlist, const int list[], int value, int x[]);
void iAddOneListed(int nlist, const int list[], int x[]);
void iCopy(int n, const int from[], int to[]);
long iSum(int n, const int x[]);
int iFindFirst(int n, const int x[], int value); /* position or n */

/* ---- Ordering ---- */
typedef struct {
  int n;
  int room;
  int used;
  int first, last;
  long fill;
  int *store;
  int *start;
  int *length;
  int *capacity;
  int *elements;
  int *prev, *next;
} OrderGraph;

typedef struct {
  int nitems;
  int maxkey;
  int nokey;
  int cursor;
  int minkey;
  int count;
  int *head;
  int *key;
  int *next, *prev;
} DegreeBuckets;

int BucketCreate(int nitems, int maxkey, DegreeBuckets **out);
void BucketFree(DegreeBuckets **b);
int BucketInsert(DegreeBuckets *b, int item, int key);
int BucketRemove(DegreeBuckets *b, int item);
int BucketFirst(DegreeBuckets *b);
int BucketNext(DegreeBuckets *b);
int BucketCurrent(DegreeBuckets *b, int *item, int *key);

/* Graph of n nodes with room for twice npairs list entries. */
int OrderGraphCreate(int n, int npairs, OrderGraph **out);
void OrderGraphFree(OrderGraph **g);
/* Lays the lists out from the node degrees. */
int InitMmd(OrderGraph *g, const int degree[]);
/* Appends the pair (i, j) to both lists; i == j is ignored. */
int OrderGraphAddPair(OrderGraph *g, int i, int j);
int OdAdd(OrderGraph *g, const int status[], int node, int size);
int OrderCompact(OrderGraph *g, const int status[]);
/* Multiple minimum degree: order[k] is the node numbered k-th; g->fill the
 * number of off-diagonal entries of the factor.  1 on success, 0 on failure. */
int GetOrder(OrderGraph *g, int order[]);

/* ---- Factor structure ---- */
typedef struct {
  int n, ncol;
  int innz;
  int *instart, *incount, *insub;
  double *diag;
  double *sqrtdiag;
  int valcap;
  int subcap;
  int *colsub;
  int *colval;
  int *collen;
  int *usub;
  double *values;
  int *perm;
  int *invp;
  int nsnode;
  int *snode;
  int ndgroup;
  int ndcols;
  int *dhead;
  int *dsub;
  int *dbeg;
  int deferred;
  int sharedperm;
  double tinypivot;
  int cachesize, cacheunit;
  int worklen;
  int *iwork;
  double *dwork;
  int reserved;
  /* Optional dense copy of the last supernode (order nlast), so that it is
   * factored by LAPACK; null when it is small or the memory is not there. */
  double *lastdense;
  int nlast;
} CholFactor;

/* Orders the pattern (for every row i, counts[i] columns j != i in lists,
 * each unordered pair once) and builds the factor.  1 on success, 0 on failure
 * (invalid pattern or allocation). */
int SymbProc(const int counts[], const int lists[], int n, CholFactor **out);
/* Symbolic factorisation of a factor whose perm is set.  1 on success, 0 on failure. */
int ChlSymb(CholFactor *cf, long fill);
int DetectDenseNodes(CholFactor *cf, int *work);
/* Full matrix of order n in the natural order, one supernode.  0 on success. */
int CholDenseSymb(int n, CholFactor **out);
/* 1 when the capacity already sufficed or the allocation failed, 0 after a fresh allocation. */
int CholAllocValues(CholFactor *cf, const char *tag);
void CholFree(CholFactor **cf);

/* ---- Values, numeric factorisation and solves ---- */
void CholZero(CholFactor *cf);
void CholSetColumn(CholFactor *cf, double v[], int i);
void CholAddColumn(CholFactor *cf, double a, double v[], int i);
void CholAddDiag(CholFactor *cf, int i, double x);
void CholAddDiagVector(CholFactor *cf, const double v[]);
void CholShift(CholFactor *cf, double x);
void CholMultiply(CholFactor *cf, const double x[], double y[]);
void CholView(CholFactor *cf);
/* 0 on success, 2 when a pivot fails, 1 on a structure error. */
int CholFactorize(CholFactor *cf, int *iwork, double *dwork, int mode);
void CholSolve(CholFactor *cf, const double b[], double x[]);
/* CholSolve with the caller's work array of n doubles instead of dwork, so
 * that several threads may solve with one factor. */
void CholSolveWith(CholFactor *cf, const double b[], double x[], double w[]);
/* Two right-hand sides in one pass over the factor, each with the
 * arithmetic of CholSolve; x1, x2 may not alias b1, b2. */
void CholSolve2(CholFactor *cf, const double b1[], const double b2[], double x1[], double x2[]);
void CholForwardSolve(CholFactor *cf, const double b[], double y[]);
void CholBackwardSolve(CholFactor *cf, const double b[], double y[]);
int CholLogDet(CholFactor *cf, double *s);
/* The explicit inverse A^{-1} into inv (n x n) after a successful factorisation;
 * 1 when its work space cannot be allocated. */
int CholInvert(CholFactor *cf, double inv[]);

#ifdef __cplusplus
}
#endif
#endif
