# cmake --install, then a separate project finds the package and solves an LP.
set(ZOLT_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/install-test/prefix)
set(ZOLT_CONSUMER_FLAGS "")
if(ZOLT_SANITIZE)
  set(ZOLT_CONSUMER_FLAGS "-fsanitize=address,undefined")
endif()
set(ZOLT_CONSUMER_BUILD ${CMAKE_BINARY_DIR}/install-test/consumer)
add_test(NAME install_and_find_package
  COMMAND sh -c "rm -rf '${ZOLT_INSTALL_PREFIX}' '${ZOLT_CONSUMER_BUILD}' && \
'${CMAKE_COMMAND}' --install '${CMAKE_BINARY_DIR}' --prefix '${ZOLT_INSTALL_PREFIX}' >/dev/null && \
test -x '${ZOLT_INSTALL_PREFIX}/bin/zolt' && \
'${CMAKE_COMMAND}' -S '${CMAKE_CURRENT_SOURCE_DIR}/install_consumer' -B '${ZOLT_CONSUMER_BUILD}' \
  -DCMAKE_PREFIX_PATH='${ZOLT_INSTALL_PREFIX}' -DCMAKE_C_FLAGS='${ZOLT_CONSUMER_FLAGS}' \
  -DCMAKE_EXE_LINKER_FLAGS='${ZOLT_CONSUMER_FLAGS}' >/dev/null && \
'${CMAKE_COMMAND}' --build '${ZOLT_CONSUMER_BUILD}' >/dev/null && '${ZOLT_CONSUMER_BUILD}/consumer'")
set_tests_properties(install_and_find_package PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

# The shared library exports the public interface and nothing else.
add_test(NAME shared_library_exports_only_the_public_interface
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:zolt_shared> -DHEADERS=${PROJECT_SOURCE_DIR}/include
          -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)

# A second configure with BUILD_SHARED_LIBS: the library alone, installed,
# and the C project linked against the shared package.
set(ZOLT_SHARED_TEST ${CMAKE_BINARY_DIR}/shared-test)
add_test(NAME install_shared_library_and_find_package
  COMMAND sh -c "rm -rf '${ZOLT_SHARED_TEST}' && \
'${CMAKE_COMMAND}' -S '${PROJECT_SOURCE_DIR}' -B '${ZOLT_SHARED_TEST}/build' -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=ON -DZOLT_BUILD_TESTS=OFF -DZOLT_BUILD_FRONTENDS=OFF -DZOLT_MPI=OFF >/dev/null && \
'${CMAKE_COMMAND}' --build '${ZOLT_SHARED_TEST}/build' -j4 >/dev/null && \
'${CMAKE_COMMAND}' --install '${ZOLT_SHARED_TEST}/build' --prefix '${ZOLT_SHARED_TEST}/prefix' >/dev/null && \
test -f '${ZOLT_SHARED_TEST}/prefix/lib/libzolt.so' && ! test -f '${ZOLT_SHARED_TEST}/prefix/lib/libzolt.a' && \
'${CMAKE_COMMAND}' -S '${CMAKE_CURRENT_SOURCE_DIR}/install_consumer' -B '${ZOLT_SHARED_TEST}/consumer' \
  -DCMAKE_PREFIX_PATH='${ZOLT_SHARED_TEST}/prefix' >/dev/null && \
'${CMAKE_COMMAND}' --build '${ZOLT_SHARED_TEST}/consumer' >/dev/null && '${ZOLT_SHARED_TEST}/consumer/consumer'")
set_tests_properties(install_shared_library_and_find_package PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
