# The Octave extension, exercised inside Octave.
find_program(OCTAVE_EXECUTABLE octave-cli NAMES octave-cli octave)
if(TARGET zolt_mex AND OCTAVE_EXECUTABLE)
  foreach(script test_gateway_solve test_gateway_errors test_gateway_outcomes)
    add_test(NAME octave_${script}
      COMMAND ${OCTAVE_EXECUTABLE} --no-gui --norc --quiet --eval
              "addpath('${ZOLT_MEX_DIR}'); addpath('${CMAKE_CURRENT_SOURCE_DIR}/octave'); ${script}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(octave_${script} PROPERTIES TIMEOUT 300 FAIL_REGULAR_EXPRESSION "FAILED")
    if(ZOLT_SANITIZE)
      # Octave itself is not built with the sanitizers: preload their runtimes.
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so OUTPUT_VARIABLE ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
      set_tests_properties(octave_${script} PROPERTIES ENVIRONMENT
        "LD_PRELOAD=${asan}:${ubsan};ASAN_OPTIONS=detect_leaks=0")
    endif()
  endforeach()
endif()
