/* Rate of ScaLAPACK's pdpotrf on a Pr x Pc process grid, and of LAPACK's
 * dpotrf on one process, for a dense symmetric positive definite matrix of
 * order m in blocks of nb.
 *
 *   mpirun -n 4 pdpotrf_rate m nprow npcol nb [repeats]
 *   pdpotrf_rate m 0 0 0 [repeats]          (dpotrf, one process)
 *
 * Prints one line: m, grid, nb, the best and the median time of the
 * repeats, and the GFlop/s of the best (m^3 / 3 flops). */
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
int Csys2blacs_handle(MPI_Comm comm);
void Cblacs_gridinit(int *context, const char *order, int nprow, int npcol);
void Cblacs_gridinfo(int context, int *nprow, int *npcol, int *myrow, int *mycol);
void Cblacs_gridexit(int context);
int numroc_(const int *n, const int *nb, const int *iproc, const int *isrcproc, const int *nprocs);
void descinit_(int *desc, const int *m, const int *n, const int *mb, const int *nb, const int *irsrc,
               const int *icsrc, const int *ictxt, const int *lld, int *info);
void pdpotrf_(const char *uplo, const int *n, double *a, const int *ia, const int *ja, const int *desca,
              int *info);
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info);
}

namespace {

/* A symmetric entry in [0, 1) from the global indices, plus m on the
 * diagonal: diagonally dominant, hence positive definite. */
double entry(long i, long j, int m) {
  if (i > j) std::swap(i, j);
  unsigned long h = (unsigned long)i * 2654435761UL ^ (unsigned long)j * 40503UL;
  h ^= h >> 13;
  h *= 0x9E3779B97F4A7C15UL;
  h ^= h >> 29;
  double v = (double)(h % 1000003UL) / 1000003.0;
  return i == j ? v + m : v;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  if (argc < 5) {
    if (rank == 0) std::fprintf(stderr, "usage: pdpotrf_rate m nprow npcol nb [repeats]\n");
    MPI_Finalize();
    return 4;
  }
  int m = std::atoi(argv[1]), nprow = std::atoi(argv[2]), npcol = std::atoi(argv[3]), nb = std::atoi(argv[4]);
  int repeats = argc > 5 ? std::atoi(argv[5]) : 3;
  bool serial = nprow == 0;
  if (m < 1 || repeats < 1 || (!serial && (nprow * npcol != ranks || nb < 1)) || (serial && ranks != 1)) {
    if (rank == 0) std::fprintf(stderr, "pdpotrf_rate: bad arguments (grid must use all %d ranks)\n", ranks);
    MPI_Finalize();
    return 4;
  }
  int ictxt = -1, myrow = 0, mycol = 0, mloc = m, nloc = m;
  if (!serial) {
    ictxt = Csys2blacs_handle(MPI_COMM_WORLD);
    Cblacs_gridinit(&ictxt, "Row", nprow, npcol);
    int pr = 0, pc = 0;
    Cblacs_gridinfo(ictxt, &pr, &pc, &myrow, &mycol);
    int zero = 0;
    mloc = numroc_(&m, &nb, &myrow, &zero, &nprow);
    nloc = numroc_(&m, &nb, &mycol, &zero, &npcol);
  }
  int lld = mloc > 1 ? mloc : 1;
  std::vector<double> A((size_t)lld * (nloc > 0 ? nloc : 1));
  std::vector<double> times;
  for (int rep = 0; rep < repeats; rep++) {
    for (int lj = 0; lj < nloc; lj++) {
      long gj = serial ? lj : ((long)(lj / nb) * npcol + mycol) * nb + lj % nb;
      for (int li = 0; li < mloc; li++) {
        long gi = serial ? li : ((long)(li / nb) * nprow + myrow) * nb + li % nb;
        A[(size_t)lj * lld + li] = entry(gi, gj, m);
      }
    }
    int info = 0;
    MPI_Barrier(MPI_COMM_WORLD);
    double t0 = MPI_Wtime();
    if (serial) {
      dpotrf_("U", &m, A.data(), &lld, &info);
    } else {
      int one = 1, zero = 0, desc[9];
      descinit_(desc, &m, &m, &nb, &nb, &zero, &zero, &ictxt, &lld, &info);
      if (!info) pdpotrf_("U", &m, A.data(), &one, &one, desc, &info);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    double t = MPI_Wtime() - t0;
    int bad = info != 0, anybad = 0;
    MPI_Allreduce(&bad, &anybad, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    if (anybad) {
      if (rank == 0) std::fprintf(stderr, "pdpotrf_rate: factorisation failed (info %d)\n", info);
      MPI_Finalize();
      return 5;
    }
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  if (rank == 0) {
    double flops = (double)m * m * m / 3.0;
    std::printf("m %d grid %s%dx%d nb %d best %.3f s median %.3f s %.1f GFlop/s\n", m, serial ? "dpotrf " : "",
                serial ? 1 : nprow, serial ? 1 : npcol, serial ? 0 : nb, times[0], times[times.size() / 2],
                flops / times[0] * 1e-9);
  }
  if (!serial) Cblacs_gridexit(ictxt);
  MPI_Finalize();
  return 0;
}
