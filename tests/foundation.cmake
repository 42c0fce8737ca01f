# Entry points, set-up, bit writer, CRC and frame completion, and encoders
# on several threads.
ac3krn_unit_test(setup_test setup_test.cpp)
ac3krn_unit_test(entry_test entry_test.cpp)
ac3krn_unit_test(bit_writer_test bit_writer_test.cpp)
ac3krn_unit_test(crc_test crc_test.cpp)

# The threaded tests carry the label "concurrency", so that a
# ThreadSanitizer build can run just them (ctest -L concurrency).
add_executable(concurrency_test concurrency_test.cpp)
target_link_libraries(concurrency_test PRIVATE ac3krn_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(concurrency_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS concurrency)
