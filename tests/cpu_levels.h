// SPDX-License-Identifier: BSD-2-Clause
// The CPU levels a test runs at: the C forms, then every level of x86 forms
// this CPU and build have. The DSP table of an encoder is filled when it
// opens, so a ScopedCpuMask around the open chooses the level.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/cpu.h"
#include "dsp/dsp.h"

namespace cpu_levels {

struct Level {
  std::string name;
  uint32_t flags;
};

inline void PrintTo(const Level &level, std::ostream *os) { *os << level.name; }

// "c" first, then "sse2", "pclmul" (SSE2 and PCLMUL) and "avx2" (all of
// them) where this CPU and build have them.
inline std::vector<Level> all() {
  std::vector<Level> levels{{"c", 0}};
  const uint32_t have = ac3_cpu_detect();
  uint32_t flags = 0;
  if (have & AC3_CPU_FLAG_SSE2) levels.push_back({"sse2", flags |= AC3_CPU_FLAG_SSE2});
  if (have & AC3_CPU_FLAG_PCLMUL) levels.push_back({"pclmul", flags |= AC3_CPU_FLAG_PCLMUL});
  if (have & AC3_CPU_FLAG_AVX2) levels.push_back({"avx2", flags |= AC3_CPU_FLAG_AVX2});
  return levels;
}

// Lowers the CPU mask for the encoders opened while it lives.
class ScopedMask {
 public:
  explicit ScopedMask(uint32_t mask) : saved_(ac3_cpu_mask()) { ac3_cpu_set_mask(mask); }
  ~ScopedMask() { ac3_cpu_set_mask(saved_); }
  ScopedMask(const ScopedMask &) = delete;
  ScopedMask &operator=(const ScopedMask &) = delete;

 private:
  uint32_t saved_;
};

// The DSP table of a level.
inline ac3_dsp dsp(uint32_t flags) {
  ac3_dsp d;
  ac3_dsp_init(&d, flags);
  return d;
}

}  // namespace cpu_levels
