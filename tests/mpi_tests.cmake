# The distributed Schur matrix (zolt_mpi), when it is built: GoogleTest
# programs run under mpirun with 1 to 4 ranks.  Each rank prints only its
# failures except rank 0; a test fails on every rank when it failed on one.
if(TARGET zolt_mpi AND TARGET zolt_test_support AND MPIEXEC_EXECUTABLE)
  add_library(zolt_mpi_test_support STATIC mpi/mpi_support.cpp mpi/mpi_main.cpp)
  target_include_directories(zolt_mpi_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/mpi)
  target_link_libraries(zolt_mpi_test_support PUBLIC zolt_mpi zolt_test_support GTest::gtest MPI::MPI_CXX)

  # Open MPI refuses root without these, and more ranks than cores without
  # --oversubscribe; one BLAS thread per rank keeps the ranks off each other.
  set(ZOLT_MPIEXEC_FLAGS)
  if(MPI_C_LIBRARY_VERSION_STRING MATCHES "Open MPI")
    set(ZOLT_MPIEXEC_FLAGS --oversubscribe)
    set(ZOLT_MPIEXEC_BIND_FLAGS --bind-to none)
  endif()
  set(ZOLT_MPI_TEST_ENV "OMPI_ALLOW_RUN_AS_ROOT=1;OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1;OPENBLAS_NUM_THREADS=1;OMP_NUM_THREADS=1")
  if(ZOLT_SANITIZE)
    # Leak checking stays on; Open MPI's own blocks are suppressed, which
    # needs whole stacks (its plug-ins have no frame pointers).
    list(APPEND ZOLT_MPI_TEST_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0"
         "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/mpi/lsan_mpi.supp:print_suppressions=0")
  endif()

  # zolt_add_mpi_test(program timeout ranks...): one CTest test per rank count;
  # the time limit also ends a run whose ranks hang.
  function(zolt_add_mpi_test name timeout)
    if(NOT TARGET ${name})
      add_executable(${name} mpi/${name}.cpp)
      target_include_directories(${name} PRIVATE ${ZOLT_INTERNAL_INCLUDES})
      target_link_libraries(${name} PRIVATE zolt_mpi_test_support)
      target_compile_definitions(${name} PRIVATE ZOLT_SDPLIB_DIR="${CMAKE_CURRENT_SOURCE_DIR}/sdplib")
    endif()
    foreach(np ${ARGN})
      math(EXPR cores "2 * ${np}")  # two threads per rank (mpi_support.cpp)
      add_test(NAME ${name}_np${np}
        COMMAND ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} ${np} ${ZOLT_MPIEXEC_FLAGS} ${MPIEXEC_PREFLAGS}
                $<TARGET_FILE:${name}> ${MPIEXEC_POSTFLAGS})
      set_tests_properties(${name}_np${np} PROPERTIES ENVIRONMENT "${ZOLT_MPI_TEST_ENV}" PROCESSORS ${cores}
                           TIMEOUT ${timeout})
    endforeach()
  endfunction()

  zolt_add_mpi_test(test_mpi_schur 300 1 2 3 4)
  # Four ranks give the first two-dimensional grid (2 x 2).
  zolt_add_mpi_test(test_mpi_sdplib 600 2 3 4)
  # About 200 solves, each with one allocation failing: under the sanitizers
  # and a busy machine they take minutes; a hang still ends at the limit.
  zolt_add_mpi_test(test_mpi_faults 600 2 3 4)

  # The command line: zolt-mpi against zolt on SDPLIB problems, two threads
  # per rank (unbound, so that they are not pinned to one core).
  if(TARGET zolt_mpi_cli AND TARGET zolt_cli)
    foreach(np 2 3)
      math(EXPR cores "2 * ${np}")
      add_test(NAME zolt_mpi_cli_np${np}
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/mpi/test_cli_mpi.py ${MPIEXEC_EXECUTABLE} ${np}
                $<TARGET_FILE:zolt_cli> $<TARGET_FILE:zolt_mpi_cli> ${CMAKE_CURRENT_SOURCE_DIR}/sdplib
                ${ZOLT_MPIEXEC_FLAGS} ${ZOLT_MPIEXEC_BIND_FLAGS} ${MPIEXEC_PREFLAGS})
      set_tests_properties(zolt_mpi_cli_np${np} PROPERTIES ENVIRONMENT "${ZOLT_MPI_TEST_ENV}" PROCESSORS ${cores}
                           TIMEOUT 600)
    endforeach()
  endif()
endif()
