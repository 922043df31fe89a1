/* Set-up and take-down of the semidefinite cone: the work vectors, the
 * penalty matrices, the variable-to-block transpose, the nonzero estimate
 * and the set-up of every block; destruction of the whole cone. */
#include "sdpcone.h"

extern "C" {

// Sets every pointer to null without freeing, so it is for a fresh structure only. It must run
// before the first ZOLTDataTransposeSetup, which begins by freeing whatever the pointers hold.
int ZOLTDataTransposeInitialize(ZOLTDataTranspose *t) {
  t->m2 = 0;
  t->count = 0;
  t->blocks = 0;
  t->positions = 0;
  t->blockbacking = 0;
  t->positionbacking = 0;
  return 0;
}

// The entries of blocks and positions point into the two backing arrays, so freeing these five
// arrays releases everything. With m2 back at 0, KSDPConeSparsity treats every row as out of
// range.
int ZOLTDataTransposeTakeDown(ZOLTDataTranspose *t) {
  ZOLT_FREE(t->count);
  ZOLT_FREE(t->blocks);
  ZOLT_FREE(t->positions);
  ZOLT_FREE(t->blockbacking);
  ZOLT_FREE(t->positionbacking);
  t->m2 = 0;
  return 0;
}

// Lists, for each variable, the blocks that hold a matrix of it and that matrix's position in the
// block's list. If block 0 holds variables 1 and 3 and block 1 holds variable 3, then count[3] is
// 2, blocks[3] is {0, 1} and positions[3] is {1, 0}. Must be rebuilt whenever a block's list
// changes.
int ZOLTDataTransposeSetup(ZOLTDataTranspose *t, SDPBlock *blocks, int nblocks, int m2) {
  ZOLT_CHECK(ZOLTDataTransposeTakeDown(t));
  ZOLT_CALLOC(t->count, int, m2);
  ZOLT_CALLOC(t->blocks, int *, m2);
  ZOLT_CALLOC(t->positions, int *, m2);
  t->m2 = m2;

  for (int v = 0; v < m2; v++) t->count[v] = 0;
  for (int j = 0; j < nblocks; j++) ZOLT_CHECK(ZOLTBlockDataMarkVariables(&blocks[j].data, t->count));
  long total = 0;
  for (int v = 0; v < m2; v++) total += t->count[v];
  ZOLT_CALLOC(t->blockbacking, int, total);
  ZOLT_CALLOC(t->positionbacking, int, total);
  if (m2 > 0) {
    t->blocks[0] = t->blockbacking;
    t->positions[0] = t->positionbacking;
  }
  // Each row starts where the previous one ends: counts 0, 1, 0, 2 give offsets 0, 0, 1, 1.
  for (int v = 1; v < m2; v++) {
    t->blocks[v] = t->blocks[v - 1] + t->count[v - 1];
    t->positions[v] = t->positions[v - 1] + t->count[v - 1];
  }

  // The counts become fill cursors, restarted at zero; after the loop they equal the row lengths
  // again.
  for (int v = 0; v < m2; v++) t->count[v] = 0;
  for (int j = 0; j < nblocks; j++) {
    ZOLTBlockData *list = &blocks[j].data;
    for (int p = 0; p < list->count; p++) {
      int v = list->vars[p];
      t->blocks[v][t->count[v]] = j;
      t->positions[v][t->count[v]] = p;
      t->count[v]++;
    }
  }
  return 0;
}

int SDPConeSetup(SDPCone cone, ZOLTVec y0) {
  SDPConeValid(cone);
  int m = cone->nvars;
  if (y0.dim != m + 2) ZOLT_ERROR(ZOLT_ERR_INCONSISTENT, "CHECK DIMENSION\n");
  /* The threads' work areas follow the vectors and blocks made here. */
  ZOLT_CHECK(SDPConeRowWorkDestroy(cone));
  ZOLTVec *vecs[5] = {&cone->work, &cone->work2, &cone->ylast, &cone->xmaker_y, &cone->xmaker_dy};
  for (ZOLTVec *v : vecs) {
    ZOLT_CHECK(ZOLTVecDestroy(v));
    ZOLT_CHECK(ZOLTVecDuplicate(y0, v));
  }
  // The penalty matrices go in before the transpose is built, so that their entries in the block
  // lists are covered by it.
  for (int j = 0; j < cone->nblocks; j++) {
    int info = SDPConeSetRIdentity(cone, j, cone->blocks[j].n, 1.0);
    if (info) {
      ZOLT_PRINT_ERROR("Block Number: %d,\n", j);
      return info;
    }
  }
  ZOLT_CHECK(ZOLTDataTransposeSetup(&cone->transpose, cone->blocks, cone->nblocks, m + 2));
  // An event number of 0 means not yet registered, so a repeated set-up keeps the numbers it has.
  if (cone->vecmatvecevent == 0) ZOLTEventRegister(cone->events, "SDP VecMatVec", &cone->vecmatvecevent);
  if (cone->dotevent == 0) ZOLTEventRegister(cone->events, "SDP Dot", &cone->dotevent);
  if (cone->ssolveevent == 0) ZOLTEventRegister(cone->events, "SDP SSolve", &cone->ssolveevent);
  if (cone->outerproductevent == 0) ZOLTEventRegister(cone->events, "SDP X+vv'", &cone->outerproductevent);
  return 0;
}

// Weighted mean of the nonzeros per constraint matrix, with earlier list positions weighing more.
// For the list C, A1, A2, penalty with 10 and 4 nonzeros in A1 and A2, k falls to 3 at C, the
// weights are 2 and 1, and t = 24 / 6 = 4, while the total is 14.
int SDPConeBlockNNZ(SDPBlock *block, int m2) {
  ZOLTBlockData *list = &block->data;
  int k = list->count;
  long long t = 0;
  double total = 0.0;
  for (int p = 0; p < list->count; p++) {
    int v = list->vars[p];
    if (v == 0) {
      k--;
    } else if (v != m2 - 1) {
      int nnz = 0;
      ZOLT_CHECK(ZOLTDataMatCountNonzeros(list->mats[p], &nnz, block->n));
      t += (long long)nnz * (k - p);
      total += nnz;
    }
  }
  if (k > 1) t /= ((long long)k * (k + 1) / 2);
  // Keeps the estimate between 1 and the largest int, also for a block without constraint
  // matrices.
  if (t < 1) t = 1;
  if (t > 2147483647LL) t = 2147483647LL;
  block->nnz_estimate = (int)t;
  block->nnz_total = total;
  return 0;
}

// Runs after SDPConeSetup, whose work vector and penalty matrices it uses.
int SDPConeSetup2(SDPCone cone, ZOLTVec y0, ZOLTSchurMat M) {
  SDPConeValid(cone);
  double dim = 0.0;
  int nthreads = ZOLTSchurMatThreads(M);
  cone->rowcost = 0.0;
  for (int j = 0; j < cone->nblocks; j++) {
    SDPBlock *block = &cone->blocks[j];
    int info = SDPConeBlockNNZ(block, y0.dim);
    if (!info) info = ZOLTBlockSetup(block, j, cone->work, nthreads);
    if (info) {
      ZOLT_PRINT_ERROR("Block Number: %d,\n", j);
      return info;
    }
    // Summed as a double and cut to an integer once at the end, so two blocks contributing 1.5
    // each count as 3.
    dim += block->barrier_weight * block->n;
    cone->rowcost += block->rowcost;
  }
  cone->dimension = (int)dim;
  return 0;
}

// Releases what set-up made but leaves the blocks' data matrices, which SDPConeDestroy frees
// afterwards.
int ZOLTConeTakeDown(SDPCone cone) {
  SDPConeValid(cone);
  ZOLT_CHECK(SDPConeRowWorkDestroy(cone));
  for (int j = 0; j < cone->nblocks; j++) {
    int info = ZOLTBlockTakeDown(&cone->blocks[j]);
    if (info) {
      ZOLT_PRINT_ERROR("Block Number: %d,\n", j);
      return info;
    }
  }
  ZOLT_CHECK(ZOLTVecDestroy(&cone->work));
  ZOLT_CHECK(ZOLTVecDestroy(&cone->work2));
  ZOLT_CHECK(ZOLTVecDestroy(&cone->ylast));
  ZOLT_CHECK(ZOLTVecDestroy(&cone->xmaker_y));
  ZOLT_CHECK(ZOLTVecDestroy(&cone->xmaker_dy));
  ZOLT_CHECK(ZOLTDataTransposeTakeDown(&cone->transpose));
  return 0;
}

int SDPConeDestroy(SDPCone cone) {
  SDPConeValid(cone);
  ZOLT_CHECK(ZOLTConeTakeDown(cone));
  for (int j = 0; j < cone->nblocks; j++) {
    int info = ZOLTBlockDataDestroy(&cone->blocks[j].data);
    if (info) {
      ZOLT_PRINT_ERROR("Block Number: %d,\n", j);
      return info;
    }
  }
  // The block array goes only after the loop has destroyed each block's data through it.
  ZOLT_FREE(cone->blocks);
  cone->nblocks = 0;
  cone->key = 0;
  ZOLT_FREE(cone);
  return 0;
}

} /* extern "C" */
