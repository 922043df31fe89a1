# The benchmark's problem generators: small generated files read and solved by
# the command-line solver to their closed-form optima.
if(TARGET zolt_cli AND EXISTS /usr/bin/python3)
  add_test(NAME bench_generators
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/bench/check_generators.py --zolt $<TARGET_FILE:zolt_cli>)
  set_tests_properties(bench_generators PROPERTIES TIMEOUT 300)
endif()
