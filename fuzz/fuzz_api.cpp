// SPDX-License-Identifier: BSD-2-Clause
// The exported interface with arbitrary arguments: any open parameters
// (mostly unsupported ones), then encode calls with arbitrary out_size and
// null pointers mixed in, and stop calls on null slots and stopped handles.
// An open must succeed exactly for the supported parameters; every encode
// result must be one the header documents, and a refused call must leave
// the buffer untouched.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ac3krn.h"
#include "fuzz_support.h"

using namespace ac3fuzz;

namespace {
// Mostly values near the supported ones, sometimes anything.
int32_t pick(Input &in, const int32_t *near, size_t count) {
  const uint8_t how = in.byte();
  if (how < 96) return near[in.byte() % count];
  if (how < 160) return near[in.byte() % count] + static_cast<int8_t>(in.byte());
  return static_cast<int32_t>(in.u32());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  static const int32_t kKbpsNear[] = {8, 16, 32, 96, 192, 320, 448, 640, 641, 0, -1};
  static const int32_t kChannelsNear[] = {0, 1, 2, 3, 4, 5, 6, 7, -1};
  const int32_t rate = pick(in, kRates, 9);
  const int32_t kbps = pick(in, kKbpsNear, sizeof kKbpsNear / sizeof kKbpsNear[0]);
  const int32_t channels = pick(in, kChannelsNear, sizeof kChannelsNear / sizeof kChannelsNear[0]);

  ac3_krn_handle *h = ac3_Krn_init_encoder(rate, kbps, channels);
  if (!supported(rate, kbps, channels)) {
    if (h) fail("open accepted unsupported parameters");
    if (ac3_Krn_stop_encoder(&h) != 1) fail("stop of a null handle");
    return 0;
  }
  if (!h) fail("open refused supported parameters");
  const int32_t len = frame_bytes(rate, kbps);
  std::vector<int16_t> pcm(static_cast<size_t>(1536) * channels);

  for (int32_t call = 0, calls = 1 + in.byte() % 8; call < calls; ++call) {
    const int32_t out_size = static_cast<int32_t>(in.u32());
    const uint8_t flags = in.byte();
    for (size_t i = 0; i < pcm.size(); i += 64) pcm[i] = in.s16();
    // A positive out_size is taken as the buffer's true size (up to a cap);
    // 0 or less vouches for a whole frame.
    const size_t cap = out_size > 0 ? std::min<size_t>(static_cast<size_t>(out_size), 8192)
                                    : AC3_KRN_MAX_FRAME_BYTES;
    const int32_t passed = out_size > 0 ? static_cast<int32_t>(cap) : out_size;
    std::vector<uint8_t> out(cap, 0x5A);
    uint8_t *out_ptr = (flags & 1) ? nullptr : out.data();
    const int16_t *samples = (flags & 2) ? nullptr : pcm.data();
    const int32_t r = ac3_Krn_encode_frame(h, out_ptr, passed, samples);
    const bool untouched = std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5A; });
    if (!samples) {
      if (r != 0 || !untouched) fail("null samples");
    } else if (!out_ptr || (passed > 0 && passed < len)) {
      if (r != -1 || !untouched) fail("refused buffer");
    } else if (r == len) {
      check_frame(out.data(), r);
      if (std::any_of(out.begin() + len, out.end(), [](uint8_t b) { return b != 0x5A; }))
        fail("write past the frame");
    } else if (r != -1 || !untouched) {
      fail("encode result");
    }
    if (flags & 4) ac3_Krn_encode_frame(nullptr, out.data(), passed, pcm.data());
  }
  if (ac3_Krn_stop_encoder(nullptr) != -1) fail("stop(NULL)");
  if (ac3_Krn_stop_encoder(&h) != 0 || h) fail("stop");
  if (ac3_Krn_stop_encoder(&h) != 1) fail("second stop");
  return 0;
}
