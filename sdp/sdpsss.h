/* Storage choice for the slack matrices S, S2 and the step matrix DS of a
 * semidefinite block, made once at set-up from the sparsity of the block's
 * data, and the constructors of the block's X.  ZOLTCreateS, ZOLTMakeVMat and
 * ZOLTMakeVMatWithArray are declared with the cone's records in sdpcone.h;
 * this header adds the pieces of the choice that can be used on their own. */
#ifndef SDPSSS_H
#define SDPSSS_H

#include "sdpcone.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of DS. */
#define ZOLT_DS_DIAGONAL 1
#define ZOLT_DS_SPARSE 2
#define ZOLT_DS_DENSE 3 /* dense, laid over X's array */

/* Kinds of the pair S, S2. */
#define ZOLT_S_DIAGONAL 1
#define ZOLT_S_SPARSE 2
#define ZOLT_S_DENSE_FULL 3   /* full LAPACK storage behind a packed-array interface */
#define ZOLT_S_DENSE_PACKED 4 /* packed LAPACK storage */

/* The DS kind for a block of order n whose constraint data (all variables but
 * C) have dsnnz stored positions in the strictly lower triangle, for storage
 * format 'P' or 'U'.  Any other format gives 0. */
int ZOLTChooseDSStorage(char format, int n, int dsnnz);
/* The S kind for a block of order n whose data (C included) have snnz stored
 * positions in the strictly lower triangle; 0 for a format other than 'P', 'U'. */
int ZOLTChooseSStorage(char format, int n, int snnz);

/* Counts the strictly lower positions (i, j), j < i, where some data matrix
 * of a variable 1 ... m+1 (dsnnz) or of any variable 0 ... m+1 (snnz) has a
 * stored nonzero.  marks: n ints, mask: m2 = m+2 ints, both scratch. */
int ZOLTBlockCountNonzeros(ZOLTBlockData *list, int m2, int marks[], int mask[], int n, int *dsnnz, int *snnz);
/* Pattern of DS: for each row i, ascending, the columns j <= i where a matrix
 * of a variable other than C has a nonzero.  counts[n] receives the per-row
 * numbers, cols the columns (room for n(n+1)/2), *total their sum. */
int ZOLTBlockDSPattern(ZOLTBlockData *list, int m2, int marks[], int mask[], int n, int counts[], int cols[],
                       int *total);
/* Pattern of S: for each row i, ascending, the columns j > i where a matrix
 * of any variable has a nonzero; outputs as for ZOLTBlockDSPattern. */
int ZOLTBlockSPattern(ZOLTBlockData *list, int m2, int marks[], int mask[], int n, int counts[], int cols[],
                      int *total);

#ifdef __cplusplus
}
#endif
#endif
