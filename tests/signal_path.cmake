# Signal-path tests: the transform and its tables, the per-block analysis
# (window, normalisation, raw exponents, interleave, history), the exponent
# stage, and the absence of heap use while frames are encoded.
ac3krn_unit_test(transform_test transform_test.cpp)

# The window generator is built and run by the analysis test, which compares
# its output with the committed table.
add_executable(mdct_window_gen ${PROJECT_SOURCE_DIR}/src/analysis/gen/mdct_window_gen.cpp)
ac3krn_unit_test(analysis_test analysis_test.cpp)
add_dependencies(analysis_test mdct_window_gen)
target_compile_definitions(analysis_test PRIVATE
  AC3KRN_WINDOW_GEN="$<TARGET_FILE:mdct_window_gen>"
  AC3KRN_WINDOW_TABLE="${PROJECT_SOURCE_DIR}/src/analysis/mdct_window_table.inc")

ac3krn_unit_test(exponents_test exponents_test.cpp)

# Counts heap use while frames are encoded. The sanitizer runtimes own
# malloc, so there only the library hook and operator new are counted.
ac3krn_unit_test(no_alloc_test no_alloc_test.cpp)
if(AC3KRN_SANITIZE)
  target_compile_definitions(no_alloc_test PRIVATE AC3KRN_NO_MALLOC_INTERPOSE=1)
endif()
