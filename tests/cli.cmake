# ac3enc, the command-line encoder: its input layer on its own, and the
# built binary run as a user runs it, on WAV files the tests write.
if(NOT TARGET ac3enc)
  return()
endif()

ac3krn_unit_test(ac3enc_reader_test cli/wav_reader_test.cpp)
target_link_libraries(ac3enc_reader_test PRIVATE ac3enc_io)

ac3krn_unit_test(ac3enc_cli_test cli/cli_test.cpp)
target_link_libraries(ac3enc_cli_test PRIVATE util)
target_compile_definitions(ac3enc_cli_test PRIVATE
  AC3ENC_PATH="$<TARGET_FILE:ac3enc>"
  AC3ENC_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
add_dependencies(ac3enc_cli_test ac3enc)

# The decoding checks use a52check (tests/stream.cmake), built when liba52
# is there; without it they are skipped.
find_path(AC3KRN_A52_INCLUDE_DIR a52dec/a52.h)
find_library(AC3KRN_A52_LIBRARY a52)
if(AC3KRN_A52_INCLUDE_DIR AND AC3KRN_A52_LIBRARY)
  target_compile_definitions(ac3enc_cli_test PRIVATE A52CHECK_PATH="$<TARGET_FILE:a52check>")
  add_dependencies(ac3enc_cli_test a52check)
endif()
