# Robustness: allocation failure on the open path (the fuzz targets live in
# fuzz/ and run through fuzz/run.sh).
ac3krn_unit_test(alloc_failure_test alloc_failure_test.cpp)
