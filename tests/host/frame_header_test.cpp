// SPDX-License-Identifier: BSD-2-Clause
// The frame header as the hosts read it: the length that fscod and
// frmsizecod announce, the refusal of reserved codes, and the fields of bsi
// up to the LFE flag, checked against frames the encoder writes.
#include "frame_header.h"

#include <gtest/gtest.h>

#include <ac3krn.h>

#include <cstdint>
#include <vector>

#include "stream_params.h"

namespace {

std::vector<uint8_t> header(unsigned fscod, unsigned frmsizecod, unsigned bsid = 8) {
  std::vector<uint8_t> h = {0x0B,
                            0x77,
                            0,
                            0,
                            static_cast<uint8_t>(fscod << 6 | frmsizecod),
                            static_cast<uint8_t>(bsid << 3),
                            0x40,
                            0};
  return h;
}

TEST(FrameHeader, LengthFromSampleRateAndFrameSizeCodes) {
  struct Case {
    unsigned fscod, frmsizecod;
    size_t length;  // 0: refused
  };
  const Case cases[] = {
      {0, 0, 128},
      {0, 1, 128},
      {0, 37, 2560},
      {2, 0, 192},
      {2, 37, 3840},
      {1, 0, 138},
      {1, 1, 140},
      {1, 36, 2786},
      {1, 37, 2788},
      // Reserved frame size codes and the reserved sample rate code.
      {0, 38, 0},
      {1, 63, 0},
      {3, 0, 0},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> h = header(c.fscod, c.frmsizecod);
    EXPECT_EQ(ac3host::sync_frame_length(h.data(), h.size()), c.length)
        << "fscod " << c.fscod << " frmsizecod " << c.frmsizecod;
    const auto parsed = ac3host::parse_frame_header(h.data(), h.size());
    EXPECT_EQ(parsed.has_value(), c.length != 0);
    if (parsed) {
      EXPECT_EQ(parsed->length, c.length);
    }
  }
  std::vector<uint8_t> h = header(0, 0);
  h[1] = 0x78;
  EXPECT_EQ(ac3host::sync_frame_length(h.data(), h.size()), 0u);
  EXPECT_FALSE(ac3host::parse_frame_header(header(0, 0, 11).data(), 8));
  EXPECT_FALSE(ac3host::parse_frame_header(header(0, 0).data(), 7));
}

// Every supported rate and channel count, in frames the encoder wrote.
TEST(FrameHeader, ReadsWhatTheEncoderWrote) {
  struct Layout {
    unsigned channels, acmod;
    bool lfe;
  };
  const Layout layouts[] = {{1, 1, false}, {2, 2, false}, {3, 3, false},
                            {4, 6, false}, {5, 7, false}, {6, 7, true}};
  for (uint32_t rate : ac3host::supported_rates()) {
    for (const Layout &l : layouts) {
      const int kbps = ac3host::default_bit_rate(rate, l.channels);
      const auto frame = ac3host::encode_silence_frame(rate, kbps, l.channels);
      ASSERT_TRUE(frame) << rate << " Hz, " << l.channels << " channels";
      const auto h = ac3host::parse_frame_header(frame->data(), frame->size());
      ASSERT_TRUE(h);
      EXPECT_EQ(h->length, frame->size());
      EXPECT_EQ(h->sample_rate(), rate);
      EXPECT_EQ(h->kbps(), static_cast<unsigned>(kbps));
      EXPECT_EQ(h->bsid, ac3host::bsid_for(rate));
      EXPECT_EQ(h->acmod, l.acmod);
      EXPECT_EQ(h->lfe, l.lfe);
      EXPECT_TRUE(ac3host::frame_crcs_valid(frame->data(), frame->size()));
    }
  }
}

}  // namespace
