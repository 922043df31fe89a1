# The C example of docs/c-api.md: compiled as C against the library, run, and
# checked to be the one the document shows.
add_executable(example_lp_sdp ${PROJECT_SOURCE_DIR}/examples/lp_sdp.c)
target_link_libraries(example_lp_sdp PRIVATE zolt)
set_target_properties(example_lp_sdp PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON)
add_test(NAME c_api_example COMMAND example_lp_sdp)
set_tests_properties(c_api_example PROPERTIES PASS_REGULAR_EXPRESSION "outcome optimal")
add_test(NAME c_api_document_shows_the_example
  COMMAND ${CMAKE_COMMAND} -DDOC=${PROJECT_SOURCE_DIR}/docs/c-api.md -DSOURCE=${PROJECT_SOURCE_DIR}/examples/lp_sdp.c
          -P ${CMAKE_CURRENT_SOURCE_DIR}/support/doc_includes_file.cmake)
