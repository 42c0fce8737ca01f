// SPDX-License-Identifier: BSD-2-Clause
// Encodes raw PCM (as dll_encode does) at every CPU level this CPU and the
// Windows build have, the C forms, SSE2, PCLMUL and AVX2, and compares each
// stream with the expected one: the SIMD forms under the Windows x64
// calling convention (its callee-saved xmm6 to xmm15, its stack alignment)
// must give the same bytes as on Linux.
//
//   levels_encode INPUT RATE KBPS CHANNELS EXPECTED
#include <ac3krn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "cpu_levels.h"

namespace {

std::vector<uint8_t> read_file(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: levels_encode INPUT RATE KBPS CHANNELS EXPECTED\n");
    return 2;
  }
  const std::vector<uint8_t> raw = read_file(argv[1]), expected = read_file(argv[5]);
  const int channels = std::atoi(argv[4]);
  const size_t frame_bytes = size_t{AC3_KRN_SAMPLES_PER_FRAME} * static_cast<size_t>(channels) * 2;
  if (raw.empty() || expected.empty() || channels < 1 || channels > 6) {
    std::fprintf(stderr, "levels_encode: cannot read the files\n");
    return 1;
  }
  int status = 0;
  for (const cpu_levels::Level &level : cpu_levels::all()) {
    ac3_krn_handle *enc;
    {
      cpu_levels::ScopedMask mask(level.flags);
      enc = ac3_Krn_init_encoder(std::atoi(argv[2]), std::atoi(argv[3]), channels);
    }
    if (!enc) return 1;
    std::vector<uint8_t> stream;
    std::vector<int16_t> pcm(frame_bytes / 2);
    uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
    for (size_t at = 0; at < raw.size(); at += frame_bytes) {
      for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = at + 2 * i + 1 < raw.size()
                     ? static_cast<int16_t>(raw[at + 2 * i] | raw[at + 2 * i + 1] << 8)
                     : 0;
      const int32_t n = ac3_Krn_encode_frame(enc, frame, sizeof frame, pcm.data());
      if (n > 0) stream.insert(stream.end(), frame, frame + n);
    }
    ac3_Krn_stop_encoder(&enc);
    const bool same = stream == expected;
    std::printf("%s %s\n", level.name.c_str(), same ? "same" : "differs");
    if (!same) status = 1;
  }
  return status;
}
