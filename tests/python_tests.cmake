# The Python package: its pytest suite against the module in the build tree,
# and the package installed by cmake --install, imported from the prefix.
if(TARGET zolt_python)
  set(ZOLT_PYTHON_TEST_ENV "PYTHONPATH=${ZOLT_PYTHON_BUILD_DIR}")
  if(ZOLT_SANITIZE)
    # Python itself is not built with the sanitizers: preload their runtimes.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so OUTPUT_VARIABLE ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND ZOLT_PYTHON_TEST_ENV "LD_PRELOAD=${asan}:${ubsan}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  add_test(NAME python_pytest
    COMMAND ${ZOLT_PYTHON_EXECUTABLE} -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/python/tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(python_pytest PROPERTIES ENVIRONMENT "${ZOLT_PYTHON_TEST_ENV}" TIMEOUT 600)

  set(ZOLT_PYTHON_PREFIX ${CMAKE_BINARY_DIR}/install-test/python-prefix)
  list(REMOVE_AT ZOLT_PYTHON_TEST_ENV 0)
  add_test(NAME python_cmake_install
    COMMAND sh -c "rm -rf '${ZOLT_PYTHON_PREFIX}' && \
'${CMAKE_COMMAND}' --install '${CMAKE_BINARY_DIR}' --prefix '${ZOLT_PYTHON_PREFIX}' >/dev/null && \
cd / && PYTHONPATH='${ZOLT_PYTHON_PREFIX}/${ZOLT_PYTHON_INSTALL_DIR}' '${ZOLT_PYTHON_EXECUTABLE}' -c \
\"import zolt, math; r = zolt.solve_conic([1, 0, 0], [[0, 1, 1]], [1], {'q': [3]}, verbose=False); \
assert zolt.__file__.startswith('${ZOLT_PYTHON_PREFIX}'), zolt.__file__; \
assert r.status == 'optimal' and abs(r.pobj - 1 / math.sqrt(2)) < 1e-6; print('installed zolt solves')\"")
  set_tests_properties(python_cmake_install PROPERTIES TIMEOUT 300 PASS_REGULAR_EXPRESSION "installed zolt solves")
  if(ZOLT_PYTHON_TEST_ENV)
    set_tests_properties(python_cmake_install PROPERTIES ENVIRONMENT "${ZOLT_PYTHON_TEST_ENV}")
  endif()
endif()
