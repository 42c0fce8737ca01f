# Stream proof: the frame syntax and mantissa unit tests, the liba52 checker
# a52check, and the end-to-end tests that decode what the encoder writes.
ac3krn_unit_test(frame_syntax_test frame_syntax_test.cpp)
ac3krn_unit_test(mantissa_test mantissa_test.cpp)

find_path(AC3KRN_A52_INCLUDE_DIR a52dec/a52.h)
find_library(AC3KRN_A52_LIBRARY a52)
mark_as_advanced(AC3KRN_A52_INCLUDE_DIR AC3KRN_A52_LIBRARY)
if(NOT AC3KRN_A52_INCLUDE_DIR OR NOT AC3KRN_A52_LIBRARY)
  message(STATUS "liba52 not found: a52check and the decode tests are not built")
  return()
endif()

add_executable(a52check decoder/a52check.c)
target_include_directories(a52check PRIVATE ${AC3KRN_A52_INCLUDE_DIR})
target_link_libraries(a52check PRIVATE ${AC3KRN_A52_LIBRARY} m)

ac3krn_unit_test(stream_decode_test decoder/stream_decode_test.cpp)
target_compile_definitions(stream_decode_test PRIVATE A52CHECK_PATH="$<TARGET_FILE:a52check>")
add_dependencies(stream_decode_test a52check)
