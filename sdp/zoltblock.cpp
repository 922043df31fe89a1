/* One semidefinite block: its initial state, its set-up (work vectors,
 * Lanczos object, factored data, the storage of S, S2 and DS) and its
 * take-down. */
#include "sdpcone.h"

extern "C" {

// Only empty values are set here. ZOLTBlockSetup reads n, format and nnz_total, so their real
// values must be in place before it runs.
int ZOLTBlockInitialize(SDPBlock *block) {
  block->n = 0;
  block->format = 'N';
  block->barrier_weight = 1.0;
  block->objective_weight = 0.0;
  block->nnz_estimate = 10000000;
  block->nnz_total = 0.0;
  block->rowcost = 0.0;
  block->evec.dim = 0;
  block->evec.val = 0;
  block->svec.dim = 0;
  block->svec.val = 0;
  block->evec_index.indx = 0;
  ZOLT_CHECK(ZOLTDualMatInitialize(&block->S));
  ZOLT_CHECK(ZOLTDualMatInitialize(&block->S2));
  ZOLT_CHECK(ZOLTDSMatInitialize(&block->DS));
  ZOLT_CHECK(ZOLTVMatInitialize(&block->X));
  ZOLT_CHECK(ZOLTLanczosInitialize(&block->lanczos));
  ZOLT_CHECK(ZOLTBlockDataInitialize(&block->data));
  return 0;
}

int ZOLTBlockSetup(SDPBlock *block, int blockj, ZOLTVec work, int nthreads) {
  int n = block->n, isset = 0, trank = 0;
  // An X that is already set is kept; otherwise one of order n is made in the block's format.
  ZOLT_CHECK(ZOLTVMatIsSet(block->X, &isset));
  if (!isset) ZOLT_CHECK(ZOLTMakeVMat(block->format, n, &block->X));
  ZOLT_CHECK(ZOLTIndexCreate(n, &block->evec_index));
  ZOLT_CHECK(SDPConeVecCreate(n, &block->evec));
  ZOLT_CHECK(SDPConeVecDuplicate(block->evec, &block->svec));

  // The limit must be chosen before ZOLTFastLanczosSetup, which caps it at n and sizes its work
  // areas from the result. Later calls override earlier ones: n = 300 keeps 20, n = 301 gets 40
  // and n = 1001 ends at 50, while n = 12 runs at most 12.
  ZOLT_CHECK(ZOLTLanczosSetMaxIterations(&block->lanczos, 20));
  if (n > 300) ZOLT_CHECK(ZOLTLanczosSetMaxIterations(&block->lanczos, 40));
  if (n > 1000) ZOLT_CHECK(ZOLTLanczosSetMaxIterations(&block->lanczos, 50));
  ZOLT_CHECK(ZOLTFastLanczosSetup(&block->lanczos, block->evec));
  ZOLTLogMessage(0, 19, "SDP Block %d using Fast Lanczos\n", blockj);

  // X and evec are passed in here, so both have to be created first.
  ZOLT_CHECK(ZOLTBlockFactorData(&block->data, block->X, block->evec, ZOLTBlockFactorThreads(&block->data, n, nthreads)));
  ZOLT_CHECK(ZOLTBlockBuildTerms(&block->data, n));
  // trank feeds both the row cost and ZOLTCreateS: rank 6, nnz_total 200 and n 50 give a cost of
  // 1500.
  ZOLT_CHECK(ZOLTBlockDataRank(&block->data, &trank, n));
  /* Each eigenvector of a row's matrix takes a solve with S and a pass over
   * the block's matrices. */
  block->rowcost = (double)trank * (block->nnz_total + n);
  ZOLT_CHECK(ZOLTCreateS(&block->data, block->format, trank, work.dim, block->X, &block->S, &block->S2, &block->DS));
  return 0;
}

int ZOLTBlockTakeDown(SDPBlock *block) {
  ZOLT_CHECK(SDPConeVecDestroy(&block->evec));
  ZOLT_CHECK(SDPConeVecDestroy(&block->svec));
  ZOLT_CHECK(ZOLTIndexDestroy(&block->evec_index));
  // This also returns the Lanczos record to its initial state, so ZOLTLanczosStepSize reports an
  // error until the next set-up.
  ZOLT_CHECK(ZOLTLanczosDestroy(&block->lanczos));
  ZOLT_CHECK(ZOLTDualMatDestroy(&block->S2));
  ZOLT_CHECK(ZOLTDualMatDestroy(&block->S));
  ZOLT_CHECK(ZOLTDSMatDestroy(&block->DS));
  ZOLT_CHECK(ZOLTVMatDestroy(&block->X));
  return 0;
}

} /* extern "C" */
