/* The solver's interface to the distributed Schur matrix (include/zolt_mpi.h):
 * built into zolt_mpi with the kind itself (vecmat/pdufullschur.cpp). */
#include "zolt_mpi.h"

#include "pdufullschur.h"
#include "zoltimpl.h"

extern "C" int ZOLTUseDistributedSchur(ZOLT zolt, MPI_Comm comm) {
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (!initialized || finalized) ZOLT_ERROR(1, "ZOLTUseDistributedSchur: MPI is not initialised\n");
  if (comm == MPI_COMM_NULL) ZOLT_ERROR(1, "ZOLTUseDistributedSchur: no communicator\n");
  /* Only while the storage choice still stands in the Newton matrix. */
  int status = 0;
  if (!zolt || zolt->keyid != ZOLTKEY) {
    ZOLT_PRINT_ERROR("ZOLTERROR: Invalid ZOLT object\n");
    status = 101;
  } else if (zolt->setupcalled || !zolt->M.ops || zolt->M.ops->setup != ZOLTCreateSchurMatrix) {
    ZOLT_PRINT_ERROR("ZOLTUseDistributedSchur: call it once, before ZOLTSetUp\n");
    status = 1;
  }
  ZOLTSchurMatOps *ops = nullptr;
  void *data = nullptr;
  int code = PDenseSchurCreate(comm, status, &ops, &data);
  if (code) return code;
  ZOLT_CHECK(ZOLTSetSchurMatOps(zolt, ops, data));
  return 0;
}

extern "C" int ZOLTDistributedAgree(ZOLT zolt, int info) {
  if (!zolt || zolt->keyid != ZOLTKEY) return info;
  return PDenseSchurAgree(zolt->M, info);
}

extern "C" int ZOLTGetDistributedRanks(ZOLT zolt, int *ranks, int *rank) {
  ZOLT_VALID(zolt);
  ZOLT_CHECK(PDenseSchurRanks(zolt->M, ranks, rank));
  return 0;
}
