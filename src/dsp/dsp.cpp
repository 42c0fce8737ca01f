// SPDX-License-Identifier: BSD-2-Clause
#include "dsp/dsp.h"

void ac3_dsp_init(ac3_dsp *dsp, uint32_t cpu_flags) {
  ac3_analysis_dsp_init(&dsp->analysis, cpu_flags);
  ac3_exponent_dsp_init(&dsp->exponents, cpu_flags);
  ac3_bitalloc_dsp_init(&dsp->bitalloc, cpu_flags);
  ac3_mantissa_dsp_init(&dsp->mantissa, cpu_flags);
  ac3_crc_dsp_init(&dsp->crc, cpu_flags);
}
