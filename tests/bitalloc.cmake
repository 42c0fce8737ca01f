# Bit allocation: the parametric allocation and its tables, the SNR offset
# search, and the fast search against the reference search.
ac3krn_unit_test(bit_alloc_test bit_alloc_test.cpp)
ac3krn_unit_test(snr_search_test snr_search_test.cpp)
ac3krn_unit_test(snr_equivalence_test snr_equivalence_test.cpp)
