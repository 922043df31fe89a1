/* The semidefinite cone object: creation and registration, the checks on
 * block, variable, order and format, and the public routines that describe
 * the blocks. */
#include "sdpcone.h"
#include "zolt_solver.h"

extern "C" {

// Registration comes before the blocks are built. When nblocks is negative or registration fails,
// the caller gets a null handle back; a failure after registration leaves the handle set, because
// the solver already knows the cone.
int ZOLTCreateSDPCone(ZOLT zolt, int nblocks, SDPCone *sdpcone) {
  if (!sdpcone) ZOLT_ERROR(1, "No handle given for the SDP cone\n");
  *sdpcone = 0;
  if (nblocks < 0) ZOLT_ERROR(1, "Number of SDP blocks must not be negative: %d\n", nblocks);
  SDPCone cone = 0;
  ZOLT_CALLOC(cone, struct SDPCone_C, 1);
  *sdpcone = cone;
  // SDPConeValid compares this key, so it must be in place before any routine that checks the
  // handle can accept the cone.
  cone->key = SDPCONEKEY;
  ZOLTDataTransposeInitialize(&cone->transpose);

  /* Built on first use and only read afterwards (a function-local static). */
  static ZOLTConeOps sdpconeops = [] {
    ZOLTConeOps t;
    SDPConeOperationsInitialize(&t);
    return t;
  }();
  int info = ZOLTAddCone(zolt, &sdpconeops, (void *)cone);
  if (info) {
    /* Not registered, so no solver will release it. */
    cone->key = 0;
    ZOLT_FREE(cone);
    *sdpcone = 0;
    ZOLT_TRACE();
    return info;
  }

  int m = 0;
  ZOLT_CHECK(ZOLTGetNumberOfVariables(zolt, &m));
  cone->nvars = m;
  // The count stays 0 until every block is initialized. If the loop below returns early,
  // SDPConeCheckJ refuses every index instead of letting a half-built block through.
  cone->nblocks = 0;
  cone->blocks = 0;
  if (nblocks >= 1) ZOLT_CALLOC(cone->blocks, SDPBlock, nblocks);
  for (int j = 0; j < nblocks; j++) {
    info = ZOLTBlockInitialize(&cone->blocks[j]);
    if (info) {
      ZOLT_PRINT_ERROR("Block Number: %d,\n", j);
      return info;
    }
  }
  cone->nblocks = nblocks;
  cone->dimension = 0;
  cone->solver = zolt;
  cone->events = ZOLTGetEventLog(zolt);
  return 0;
}

/* ---- checks ---- */

int SDPConeCheckI(SDPCone cone, int vari) {
  SDPConeValid(cone);
  if (vari < 0 || vari > cone->nvars)
    ZOLT_ERROR(1, "Bad Data Matrix: variable: %d (Max: %d)\n", vari, cone->nvars + 1);
  return 0;
}

// Blocks count from 0, so with 2 blocks only 0 and 1 pass. Run it before indexing cone->blocks.
int SDPConeCheckJ(SDPCone cone, int blockj) {
  SDPConeValid(cone);
  if (blockj < 0 || blockj >= cone->nblocks)
    ZOLT_ERROR(ZOLT_ERR_NO_ARRAY, "Bad Data Matrix: Block: %d (Max: %d)\n", blockj, cone->nblocks - 1);
  return 0;
}

// More than a check: size 0 means not set yet, and the first positive n becomes the block's size.
// On a fresh block n = 5 sets 5, a later 5 passes and a later 4 is a dimension error. Passing 0
// leaves an unset block unset.
int SDPConeCheckN(SDPCone cone, int blockj, int n) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  SDPBlock *block = &cone->blocks[blockj];
  if (block->n == 0 && n > 0) ZOLT_CHECK(SDPConeSetBlockSize(cone, blockj, n));
  if (n != block->n)
    ZOLT_ERROR(ZOLT_ERR_DIMENSION, "Check Dimension of Data Matrix: Block: %d, %d -- expecting %d\n", blockj, n, block->n);
  return 0;
}

// mm must be m itself, not the m + 2 of the solver's vectors.
int SDPConeCheckM(SDPCone cone, int mm) {
  SDPConeValid(cone);
  if (mm != cone->nvars) ZOLT_ERROR(ZOLT_ERR_FORMAT, "Check dimension of array. This problem has %d variables\n", cone->nvars);
  return 0;
}

int SDPConeValidStorageFormat(SDPCone cone, char format) {
  if (format != 'P' && format != 'U')
    ZOLT_ERROR(ZOLT_ERR_FORMAT, "Check format of Block: %c is not supported! Use P or U. \n", format);
  return 0;
}

// 'N' marks a block whose format is still open; the first caller settles it, and later ones must
// match.
int SDPConeCheckStorageFormat(SDPCone cone, int blockj, char format) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  ZOLT_CHECK(SDPConeValidStorageFormat(cone, format));
  SDPBlock *block = &cone->blocks[blockj];
  if (block->format == 'N') block->format = format;
  if (block->format != format)
    ZOLT_ERROR(ZOLT_ERR_FORMAT, "Check format of Data Matrix: Block: %d, %c -- expecting %c\n", blockj, format, block->format);
  return 0;
}

/* ---- block description ---- */

int SDPConeSetBlockSize(SDPCone cone, int blockj, int n) {
  ZOLTLogMessage(0, 10, "Set block size:  Block: %d, size: %d.\n", blockj, n);
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  SDPBlock *block = &cone->blocks[blockj];
  if (n < 0) ZOLT_ERROR(ZOLT_ERR_DIMENSION, "Block %d: size %d is negative\n", blockj, n);
  // Repeating the same size must return before the sum is touched. Blocks of 3 and 4 give
  // dimension 7, and setting 3 again keeps it at 7.
  if (n == block->n) return 0;
  if (block->n != 0) ZOLT_ERROR(ZOLT_ERR_SIZE_SET, "Block %d Size previously set to %d \n", blockj, block->n);
  block->n = n;
  cone->dimension += n;
  return 0;
}

int SDPConeGetBlockSize(SDPCone cone, int blockj, int *n) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  *n = cone->blocks[blockj].n;
  return 0;
}

int SDPConeGetNumberOfBlocks(SDPCone cone, int *nblocks) {
  SDPConeValid(cone);
  *nblocks = cone->nblocks;
  return 0;
}

int SDPConeSetSparsity(SDPCone cone, int blockj, int nnzmats) {
  ZOLTLogMessage(0, 10, "Set block nonzeros:  Block: %d, Nonzero Matrices: %d.\n", blockj, nnzmats);
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  // With 10 variables a request for 50 is cut to 10, so 12 places are asked for.
  if (nnzmats > cone->nvars) nnzmats = cone->nvars;
  /* Two more places for C and the penalty matrix. */
  ZOLT_CHECK(ZOLTBlockDataAllocate(&cone->blocks[blockj].data, nnzmats + 2));
  return 0;
}

// Replaces whatever format the block has, while SDPConeCheckStorageFormat only fills in an open
// one.
int SDPConeSetStorageFormat(SDPCone cone, int blockj, char format) {
  ZOLT_CHECK(SDPConeValidStorageFormat(cone, format));
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  cone->blocks[blockj].format = format;
  return 0;
}

int SDPConeUsePackedFormat(SDPCone cone, int blockj) {
  ZOLT_CHECK(SDPConeSetStorageFormat(cone, blockj, 'P'));
  return 0;
}

// An open block is reported as 'P' but keeps its 'N', so its first matrix can still choose 'U'.
int SDPConeGetStorageFormat(SDPCone cone, int blockj, char *format) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  char c = cone->blocks[blockj].format;
  *format = (c == 'N') ? 'P' : c;
  return 0;
}

/* Releases a matrix the cone rejected: once handed to the cone, a matrix
 * belongs to it whether it is accepted or not. */
static void release_rejected(ZOLTDataMatOps *ops, void *data) {
  ZOLTDataMat tmp;
  ZOLTDataMatInitialize(&tmp);
  ZOLTDataMatSetData(&tmp, ops, data);
  ZOLTDataMatDestroy(&tmp);
}

int SDPConeAddDataMatrix(SDPCone cone, int blockj, int vari, int n, char format, ZOLTDataMatOps *ops,
                         void *data) {
  // The checks are chained through info, not ZOLT_CHECK, because an early return would skip the
  // release of data. The block index is tested before the two checks that look into the block.
  int info = SDPConeCheckI(cone, vari);
  if (!info) info = SDPConeCheckJ(cone, blockj);
  if (!info) info = SDPConeCheckN(cone, blockj, n);
  if (!info) info = SDPConeCheckStorageFormat(cone, blockj, format);
  if (info) {
    release_rejected(ops, data);
    ZOLT_TRACE();
    return info;
  }
  ZOLT_CHECK(ZOLTBlockAddDataMatrix(&cone->blocks[blockj].data, vari, ops, data));
  return 0;
}

// SDPConeCheckI limits vari to 0 to m, so the penalty matrix cannot be removed here.
int SDPConeRemoveDataMatrix(SDPCone cone, int blockj, int vari) {
  ZOLT_CHECK(SDPConeCheckI(cone, vari));
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  ZOLT_CHECK(ZOLTBlockRemoveDataMatrix(&cone->blocks[blockj].data, vari));
  return 0;
}

int SDPConeSetRMatrix(SDPCone cone, int blockj, int n, char format, ZOLTDataMatOps *ops, void *data) {
  int info = SDPConeCheckJ(cone, blockj);
  if (!info) info = SDPConeCheckN(cone, blockj, n);
  if (!info) info = SDPConeCheckStorageFormat(cone, blockj, format);
  if (info) {
    release_rejected(ops, data);
    ZOLT_TRACE();
    return info;
  }
  // The penalty matrix sits just past the A_i: variable 4 when m is 3.
  int rvar = cone->nvars + 1;
  ZOLTBlockData *list = &cone->blocks[blockj].data;
  // The old penalty matrix goes only after the new one has passed every check, so a refused matrix
  // leaves it in place.
  info = ZOLTBlockRemoveDataMatrix(list, rvar);
  if (info) {
    release_rejected(ops, data);
    ZOLT_TRACE();
    return info;
  }
  ZOLT_CHECK(ZOLTBlockSetDataMatrix(list, rvar, ops, data));
  return 0;
}

// The caller must already have checked blockj, as SDPConeSetXArray does. Initializing after the
// destroy leaves a fresh handle ready for a new X.
int SDPConeClearVMatrix(SDPCone cone, int blockj, int n) {
  SDPConeValid(cone);
  SDPBlock *block = &cone->blocks[blockj];
  ZOLT_CHECK(ZOLTVMatDestroy(&block->X));
  ZOLT_CHECK(ZOLTVMatInitialize(&block->X));
  return 0;
}

// Arguments are checked before the old X is dropped, so a call refused by these checks keeps it.
// Like adding a matrix, this can fix the size of an unset block.
int SDPConeSetXArray(SDPCone cone, int blockj, int n, double xx[], int nn) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  ZOLT_CHECK(SDPConeCheckN(cone, blockj, n));
  if (n > 0 && !xx) ZOLT_ERROR(1, "Block %d: no X array given\n", blockj);
  ZOLT_CHECK(SDPConeClearVMatrix(cone, blockj, n));
  ZOLTLogMessage(0, 10, "Set block X array:  Block: %d, size: %d.\n", blockj, n);
  char format = 'P';
  // The array is read in the block's own format, packed if none is settled.
  ZOLT_CHECK(SDPConeGetStorageFormat(cone, blockj, &format));
  ZOLT_CHECK(ZOLTMakeVMatWithArray(format, xx, nn, n, &cone->blocks[blockj].X));
  return 0;
}

int SDPConeGetXArray(SDPCone cone, int blockj, double **xx, int *nn) {
  ZOLT_CHECK(SDPConeCheckJ(cone, blockj));
  SDPBlock *block = &cone->blocks[blockj];
  int isset = 0;
  ZOLT_CHECK(ZOLTVMatIsSet(block->X, &isset));
  // Tested before the outputs are written, so xx and nn stay untouched when there is no X.
  if (!isset) ZOLT_ERROR(ZOLT_ERR_ARGUMENT, "No X Array available, Call ZOLTSetup() or SDPConeSetXArray.\n");
  ZOLT_CHECK(ZOLTVMatGetArray(block->X, xx, nn));
  return 0;
}

} /* extern "C" */
