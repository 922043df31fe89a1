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
