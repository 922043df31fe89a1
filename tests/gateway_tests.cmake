# The Octave extensions, exercised inside Octave from the build folder, which
# holds them beside their .m files as the installed folder does.
find_program(OCTAVE_EXECUTABLE octave-cli NAMES octave-cli octave)

# The help of zolt (matlab/zolt.m) against the shared settings table.
if(TARGET test_matlab_help)
  target_compile_definitions(test_matlab_help PRIVATE ZOLT_MATLAB_HELP="${PROJECT_SOURCE_DIR}/matlab/zolt.m")
endif()

if(TARGET zolt_mex AND OCTAVE_EXECUTABLE)
  # What the scripts read: the test data and the command line (whose reader
  # zolt_sdpa shares, message for message).
  set(ZOLT_OCTAVE_ENV "ZOLT_TEST_DIR=${CMAKE_CURRENT_SOURCE_DIR}" "ZOLT_EXAMPLES_DIR=${PROJECT_SOURCE_DIR}/examples")
  if(TARGET zolt_cli)
    list(APPEND ZOLT_OCTAVE_ENV "ZOLT_CLI=$<TARGET_FILE:zolt_cli>")
  endif()
  if(ZOLT_SANITIZE)
    # Octave itself is not built with the sanitizers: preload their runtimes.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so OUTPUT_VARIABLE ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND ZOLT_OCTAVE_ENV "LD_PRELOAD=${asan}:${ubsan}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  foreach(script test_gateway_solve test_gateway_errors test_gateway_outcomes test_helpers test_sedumi)
    add_test(NAME octave_${script}
      COMMAND ${OCTAVE_EXECUTABLE} --no-gui --norc --quiet --eval
              "addpath('${ZOLT_MEX_DIR}'); addpath('${CMAKE_CURRENT_SOURCE_DIR}/octave'); ${script}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(octave_${script} PROPERTIES TIMEOUT 300 FAIL_REGULAR_EXPRESSION "FAILED"
      ENVIRONMENT "${ZOLT_OCTAVE_ENV}")
  endforeach()

  # cmake --install puts the extensions and the .m files into
  # share/zolt/matlab: from there `help zolt` shows the help and a problem
  # read by zolt_sdpa solves.
  set(ZOLT_MATLAB_PREFIX ${CMAKE_BINARY_DIR}/install-matlab)
  add_test(NAME octave_installed_folder
    COMMAND sh -c "rm -rf '${ZOLT_MATLAB_PREFIX}' && \
'${CMAKE_COMMAND}' --install '${CMAKE_BINARY_DIR}' --prefix '${ZOLT_MATLAB_PREFIX}' >/dev/null && \
'${OCTAVE_EXECUTABLE}' --no-gui --norc --quiet --eval \"\
addpath('${ZOLT_MATLAB_PREFIX}/share/zolt/matlab'); \
h = evalc('help zolt'); \
if isempty(strfind(h, 'OPTIONS FIELDS')) || isempty(strfind(which('zolt'), 'share/zolt/matlab')), disp('FAILED help'), end; \
[b, AC] = zolt_sdpa('${PROJECT_SOURCE_DIR}/examples/theta_c5.dat-s'); \
[st, y] = zolt(b, AC, struct('print', 0)); \
if abs(st.obj + sqrt(5)) > 1e-6, disp('FAILED solve'), else, disp('ok'), end\"")
  set_tests_properties(octave_installed_folder PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
    FAIL_REGULAR_EXPRESSION "FAILED" PASS_REGULAR_EXPRESSION "ok" ENVIRONMENT "${ZOLT_OCTAVE_ENV}")
endif()
