# The command-line solver and its SDPA reader: the reader's test program
# links the reader library and runs the built executable; a short fuzz run
# of the reader when the fuzz target was built (clang found).
if(TARGET test_sdpareader AND TARGET zolt_frontend AND TARGET zolt_cli)
  target_link_libraries(test_sdpareader PRIVATE zolt_frontend)
  target_compile_definitions(test_sdpareader PRIVATE ZOLT_CLI="$<TARGET_FILE:zolt_cli>" ZOLT_VERSION="${PROJECT_VERSION}")
  add_dependencies(test_sdpareader zolt_cli)
endif()

# The shared settings table, against the library's getters and against the
# command line's documentation.
if(TARGET test_settings)
  target_compile_definitions(test_settings PRIVATE ZOLT_CLI_DOC="${PROJECT_SOURCE_DIR}/docs/cli.md")
endif()

if(TARGET fuzz_sdpareader)
  set(ZOLT_FUZZ_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/fuzz_sdpareader_corpus)
  set(ZOLT_FUZZ_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/fuzz_sdpareader_seeds)
  file(MAKE_DIRECTORY ${ZOLT_FUZZ_CORPUS} ${ZOLT_FUZZ_SEEDS})
  file(WRITE ${ZOLT_FUZZ_SEEDS}/small.dat-s
       "\"small problem\n2 =mdim\n2 =nblocks\n{2, -2}\n1.0 0.5\n0 1 1 1 -1\n0 1 1 2 0.5\n1 1 1 1 1.0\n2 1 2 1 1.0\n1 2 1 1 1\n2 2 2 2 1e0\n")
  file(WRITE ${ZOLT_FUZZ_SEEDS}/truncated.dat-s "3\n2\n3 -1\n1 2\n")
  file(WRITE ${ZOLT_FUZZ_SEEDS}/bad_index.dat-s "1\n1\n2\n1\n1 1 3 1 1.0\n")
  file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/sdplib/truss1.dat-s DESTINATION ${ZOLT_FUZZ_SEEDS})
  add_test(NAME fuzz_sdpareader_short
    COMMAND ${CMAKE_BINARY_DIR}/tools/fuzz_sdpareader -max_total_time=20 -max_len=4096 -rss_limit_mb=2048
            -timeout=10 ${ZOLT_FUZZ_CORPUS} ${ZOLT_FUZZ_SEEDS})
  set_tests_properties(fuzz_sdpareader_short PROPERTIES TIMEOUT 120)
endif()

# The whole path of a file (read, build, set up, a few iterations, X and the
# outcome) under the sanitizers; the target caps the problem size.
if(TARGET fuzz_solve)
  set(ZOLT_FUZZ_SOLVE_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/fuzz_solve_corpus)
  set(ZOLT_FUZZ_SOLVE_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/fuzz_solve_seeds)
  file(MAKE_DIRECTORY ${ZOLT_FUZZ_SOLVE_CORPUS} ${ZOLT_FUZZ_SOLVE_SEEDS})
  file(WRITE ${ZOLT_FUZZ_SOLVE_SEEDS}/penalty.dat-s "2\n1\n3\n1 1\n0 1 1 1 -1\n0 1 2 2 -1\n0 1 3 3 -1\n1 1 1 2 1\n2 1 1 3 1\n")
  file(WRITE ${ZOLT_FUZZ_SOLVE_SEEDS}/unbounded.dat-s "1\n1\n-1\n1\n1 1 1 1 -1\n")
  file(WRITE ${ZOLT_FUZZ_SOLVE_SEEDS}/beyond_box.dat-s "1\n1\n-1\n1\n0 1 1 1 1e8\n1 1 1 1 1\n")
  file(WRITE ${ZOLT_FUZZ_SOLVE_SEEDS}/infeasible.dat-s "1\n1\n-2\n1\n0 1 1 1 1\n1 1 1 1 1\n1 1 2 2 -1\n")
  file(WRITE ${ZOLT_FUZZ_SOLVE_SEEDS}/mixed.dat-s
       "2\n2\n2 -2\n1 1\n0 1 1 2 -1\n1 1 1 1 1\n2 1 2 2 1\n0 2 1 1 1\n0 2 2 2 2\n1 2 1 1 1\n2 2 2 2 1\n")
  file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/sdplib/truss1.dat-s ${CMAKE_CURRENT_SOURCE_DIR}/../examples/theta_c5.dat-s
       DESTINATION ${ZOLT_FUZZ_SOLVE_SEEDS})
  add_test(NAME fuzz_solve_short
    COMMAND ${CMAKE_BINARY_DIR}/tools/fuzz_solve -max_total_time=20 -max_len=4096 -rss_limit_mb=2048
            -timeout=10 -close_fd_mask=1 ${ZOLT_FUZZ_SOLVE_CORPUS} ${ZOLT_FUZZ_SOLVE_SEEDS})
  set_tests_properties(fuzz_solve_short PROPERTIES TIMEOUT 120)
endif()

# The table of certified outcomes through the command line, each result
# checked against measures recomputed from the file by an independent script.
find_program(ZOLT_PYTHON /usr/bin/python3)
if(TARGET zolt_cli AND ZOLT_PYTHON)
  add_test(NAME outcome_table_cli
    COMMAND ${ZOLT_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/test_outcomes.py $<TARGET_FILE:zolt_cli>
            ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/outcome_table)
  set_tests_properties(outcome_table_cli PROPERTIES TIMEOUT 600 FAIL_REGULAR_EXPRESSION "FAILED")
endif()

# The summary shows the six DIMACS measures beside the objectives: on one line
# and then one labelled line each, with the same values.
if(TARGET zolt_cli)
  add_test(NAME cli_summary_labels_the_dimacs_measures
    COMMAND sh -c "'$<TARGET_FILE:zolt_cli>' '${PROJECT_SOURCE_DIR}/examples/theta_c5.dat-s' --print 0 | awk '\
/^relative gap: / { gap = NR } \
/^DIMACS errors: / { line = NR; for (k = 1; k <= 6; k++) v[k] = $(k + 2) } \
/^DIMACS [1-6], / { k = $2 + 0; n++; split($0, p, \": \"); if (p[2] != v[k] || NR != line + k) bad = 1; names = names \" \" k } \
END { if (!gap || line != gap + 1 || n != 6 || bad) { print \"FAILED\" names; exit 1 } print \"ok\" }'")
  set_tests_properties(cli_summary_labels_the_dimacs_measures PROPERTIES PASS_REGULAR_EXPRESSION "^ok")
endif()
