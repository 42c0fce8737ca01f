# The fast forms of the transform, analysis, exponent and bitstream stages
# against their reference forms.
ac3krn_unit_test(perf_equivalence_test perf_equivalence_test.cpp)
