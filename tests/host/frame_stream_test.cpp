// SPDX-License-Identifier: BSD-2-Clause
// The PCM-to-frames stream that every tool shares: chunking, channel order,
// the closing frames, silence for frames that do not fit, and its errors.
#include "frame_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ac3krn.h"

namespace {

using ac3host::EncodedFrame;
using ac3host::FrameStream;
using ac3host::OpenError;
using ac3host::StreamConfig;
using Bytes = std::vector<uint8_t>;
constexpr size_t kFrame = AC3_KRN_SAMPLES_PER_FRAME;

Bytes read_file(const std::string &name) {
  std::ifstream f(std::string(AC3KRN_TEST_DATA) + "/vectors/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::vector<int16_t> read_pcm(const std::string &name) {
  const Bytes raw = read_file(name);
  std::vector<int16_t> pcm(raw.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  return pcm;
}

// Loud, frame-to-frame different audio.
std::vector<int16_t> loud(size_t frames, unsigned channels) {
  std::vector<int16_t> pcm(frames * channels);
  uint32_t x = 12345;
  for (int16_t &v : pcm) v = static_cast<int16_t>((x = x * 1103515245u + 12345u) >> 16);
  return pcm;
}

struct Output {
  std::vector<Bytes> frames;
  std::vector<bool> silenced;
  Bytes joined() const {
    Bytes all;
    for (const Bytes &f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
  }
};

void take_into(FrameStream &s, Output &out) {
  if (std::optional<EncodedFrame> f = s.take()) {
    EXPECT_EQ(f->index, out.frames.size());
    out.frames.emplace_back(f->bytes.begin(), f->bytes.end());
    out.silenced.push_back(f->silenced);
  }
}

// Pushes `pcm` in chunks of the given sizes (cycled), then finishes.
Output stream_all(FrameStream &s, const std::vector<int16_t> &pcm,
                  const std::vector<size_t> &chunks) {
  Output out;
  const unsigned ch = s.channels();
  size_t at = 0, k = 0;
  while (at < pcm.size() / ch) {
    const size_t want = std::min(chunks[k++ % chunks.size()], pcm.size() / ch - at);
    for (size_t done = 0; done < want; take_into(s, out))
      done += s.push(pcm.data() + (at + done) * ch, want - done);
    at += want;
  }
  while (s.finish()) take_into(s, out);
  return out;
}

// The straightforward form: whole frames through the API, the last one
// zero-padded, failed frames as the given silence, then one frame of zeros
// when the padding is under 256 samples.
Output direct(const std::vector<int16_t> &pcm, uint32_t rate, int kbps, unsigned ch,
              const Bytes &silence) {
  Output out;
  ac3_krn_handle *h =
      ac3_Krn_init_encoder(static_cast<int32_t>(rate), kbps, static_cast<int32_t>(ch));
  const size_t samples = pcm.size() / ch;
  size_t frames = (samples + kFrame - 1) / kFrame;
  if (samples > 0 && frames * kFrame - samples < 256) ++frames;
  std::vector<int16_t> padded(pcm);
  padded.resize(frames * kFrame * ch, 0);
  uint8_t buf[AC3_KRN_MAX_FRAME_BYTES];
  for (size_t i = 0; i < frames; ++i) {
    const int32_t n = ac3_Krn_encode_frame(h, buf, sizeof buf, padded.data() + i * kFrame * ch);
    out.frames.push_back(n > 0 ? Bytes(buf, buf + n) : silence);
    out.silenced.push_back(n <= 0);
  }
  ac3_Krn_stop_encoder(&h);
  return out;
}

FrameStream open_stream(uint32_t rate, int kbps, unsigned ch) {
  StreamConfig c;
  c.sample_rate = rate;
  c.kbps = kbps;
  c.channels = ch;
  OpenError e;
  std::optional<FrameStream> s = FrameStream::open(c, &e);
  EXPECT_TRUE(s) << ac3host::describe(e, c);
  return std::move(*s);
}

TEST(FrameStream, ChunksOfAnySizeGiveTheReferenceStreamAndTheFlushFrame) {
  // 40 whole frames: no padding, so a flush frame follows.
  const std::vector<int16_t> pcm = read_pcm("noise_48000_6ch.s16le");
  const Bytes reference = read_file("noise_48000_448k_6ch.ac3");
  for (const std::vector<size_t> &chunks :
       {std::vector<size_t>{kFrame}, {1}, {7, 1000, 3000}, {kFrame + 1, kFrame - 1}, {100000}}) {
    FrameStream s = open_stream(48000, 448, 6);
    const Output out = stream_all(s, pcm, chunks);
    ASSERT_EQ(out.frames.size(), 41u);
    Bytes first40 = out.joined();
    first40.resize(first40.size() - out.frames.back().size());
    EXPECT_EQ(first40, reference) << "chunk " << chunks[0];
    EXPECT_EQ(out.joined(), direct(pcm, 48000, 448, 6, {}).joined());
    EXPECT_EQ(s.samples(), 40 * kFrame);
  }
}

TEST(FrameStream, ReordersFromTheInputChannelOrder) {
  // Input in WAV order (L R C LFE Ls Rs) gives the stream of A/52 order.
  const std::vector<int16_t> a52 = read_pcm("chirp_48000_6ch.s16le");
  const unsigned wav_of_a52[6] = {0, 2, 1, 4, 5, 3};  // A/52 channel i is WAV channel ..
  std::vector<int16_t> wav(a52.size());
  for (size_t f = 0; f < a52.size() / 6; ++f)
    for (unsigned i = 0; i < 6; ++i) wav[f * 6 + wav_of_a52[i]] = a52[f * 6 + i];
  StreamConfig c;
  c.sample_rate = 48000;
  c.kbps = 448;
  c.channels = 6;
  for (unsigned i = 0; i < 6; ++i) c.source[i] = static_cast<uint8_t>(wav_of_a52[i]);
  std::optional<FrameStream> s = FrameStream::open(c);
  ASSERT_TRUE(s);
  Bytes out = stream_all(*s, wav, {999}).joined();
  const Bytes reference = read_file("chirp_48000_448k_6ch.ac3");
  out.resize(reference.size());
  EXPECT_EQ(out, reference);
}

TEST(FrameStream, ClosingFramesFollowThePadding) {
  // k frames and r samples: the partial frame is zero-padded (not left with
  // the audio of the frame before), and a flush frame follows exactly when
  // the padding is shorter than the transform's 256 samples.
  struct Case {
    size_t samples, frames;
  } cases[] = {{0, 0},
               {1, 1},
               {kFrame, 2},
               {kFrame + 1, 2},
               {kFrame + 1280, 2},
               {kFrame + 1281, 3},
               {2 * kFrame - 1, 3},
               {3 * kFrame, 4}};
  for (const Case &c : cases) {
    const std::vector<int16_t> pcm = loud(c.samples, 2);
    FrameStream s = open_stream(48000, 192, 2);
    const Output out = stream_all(s, pcm, {500});
    EXPECT_EQ(out.frames.size(), c.frames) << c.samples << " samples";
    EXPECT_EQ(out.joined(), direct(pcm, 48000, 192, 2, {}).joined()) << c.samples << " samples";
    EXPECT_EQ(s.frames(), c.frames);
  }
}

TEST(FrameStream, FramesThatDoNotFitBecomeSilenceInPlace) {
  // The burst vector at 40 kbit/s has 14 frames the encoder cannot fit.
  const std::vector<int16_t> pcm = read_pcm("burst_48000_2ch.s16le");
  FrameStream s = open_stream(48000, 40, 2);
  const Bytes silence(s.silence_frame().begin(), s.silence_frame().end());
  const Output out = stream_all(s, pcm, {4096});
  const Output want = direct(pcm, 48000, 40, 2, silence);
  EXPECT_EQ(out.joined(), want.joined());
  EXPECT_EQ(out.silenced, want.silenced);
  EXPECT_EQ(s.silenced(), 14u);
  // The first silenced frames are named by index.
  std::vector<uint64_t> first;
  for (size_t i = 0; i < want.silenced.size() && first.size() < FrameStream::kSilencedKept; ++i)
    if (want.silenced[i]) first.push_back(i);
  EXPECT_EQ(std::vector<uint64_t>(s.first_silenced().begin(), s.first_silenced().end()), first);
}

TEST(FrameStream, NothingIsTakenWhileAFrameWaits) {
  FrameStream s = open_stream(48000, 192, 2);
  const std::vector<int16_t> pcm = loud(2 * kFrame, 2);
  EXPECT_EQ(s.push(pcm.data(), 2 * kFrame), kFrame);
  EXPECT_TRUE(s.frame_waiting());
  EXPECT_EQ(s.push(pcm.data() + 2 * kFrame, kFrame), 0u);
  ASSERT_TRUE(s.take());
  EXPECT_FALSE(s.take());
  EXPECT_EQ(s.push(pcm.data() + 2 * kFrame, kFrame), kFrame);
  // finish() hands out a waiting frame before any closing frame.
  EXPECT_TRUE(s.finish());
  ASSERT_TRUE(s.take());
  EXPECT_EQ(s.frames(), 2u);
  EXPECT_TRUE(s.finish());  // the flush frame: two whole frames, no padding
  ASSERT_TRUE(s.take());
  EXPECT_FALSE(s.finish());
}

TEST(FrameStream, InputAfterFinishStartsANewRun) {
  // Each run of 100 samples closes with one padded frame and no flush frame
  // (1436 samples of padding); the frame count goes on across runs.
  FrameStream s = open_stream(48000, 192, 2);
  const std::vector<int16_t> pcm = loud(100, 2);
  for (uint64_t run = 0; run < 2; ++run) {
    EXPECT_EQ(s.push(pcm.data(), 100), 100u);
    EXPECT_EQ(s.pending(), 100u);
    ASSERT_TRUE(s.finish());
    std::optional<EncodedFrame> f = s.take();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->index, run);
    EXPECT_FALSE(s.finish());
  }
  EXPECT_EQ(s.frames(), 2u);
}

TEST(FrameStream, RestartStartsAsIfTheStreamBeganThere) {
  // Before the restart: one whole frame, taken, then half of the next.
  const std::vector<int16_t> before = loud(kFrame + kFrame / 2, 2);
  for (const size_t samples : {size_t{0}, size_t{700}, 2 * kFrame + 300}) {
    SCOPED_TRACE(std::to_string(samples) + " samples after the restart");
    const std::vector<int16_t> after = loud(samples, 2);
    FrameStream s = open_stream(48000, 192, 2);
    EXPECT_EQ(s.push(before.data(), kFrame), kFrame);
    ASSERT_TRUE(s.take());
    EXPECT_EQ(s.push(before.data() + kFrame * 2, kFrame / 2), kFrame / 2);
    ASSERT_TRUE(s.restart());
    EXPECT_EQ(s.pending(), 0u);
    EXPECT_FALSE(s.frame_waiting());
    EXPECT_EQ(s.frames(), 0u);
    EXPECT_EQ(s.samples(), 0u);
    // From there on: the stream of `after` alone from a fresh encoder,
    // numbered from 0, closing frames included.
    const Output out = stream_all(s, after, {700});
    EXPECT_EQ(out.joined(), direct(after, 48000, 192, 2, {}).joined());
    EXPECT_EQ(s.frames(), out.frames.size());
  }
}

TEST(FrameStream, AMovedStreamCarriesItsStateAndReplacesTheOld) {
  // A host that starts afresh (the element after a seek) assigns a new
  // stream over one in use: what follows must close as a stream of its own,
  // the flush frame included. A stream moved mid-way goes on where it was.
  struct Case {
    size_t samples, frames;
  } cases[] = {{kFrame + 1300, 3}, {2 * kFrame, 3}, {700, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples");
    const std::vector<int16_t> pcm = loud(c.samples, 2);
    FrameStream s = open_stream(48000, 192, 2);
    const std::vector<int16_t> before = loud(3000, 2);
    for (size_t done = 0; done < 3000; s.take())
      done += s.push(before.data() + done * 2, 3000 - done);
    s = open_stream(48000, 192, 2);
    EXPECT_EQ(s.samples(), 0u);
    EXPECT_EQ(s.pending(), 0u);
    Output out = stream_all(s, pcm, {1000});
    EXPECT_EQ(out.frames.size(), c.frames);
    EXPECT_EQ(out.joined(), direct(pcm, 48000, 192, 2, {}).joined());

    FrameStream a = open_stream(48000, 192, 2);
    Output moved;
    const size_t half = c.samples / 2;
    for (size_t done = 0; done < half; take_into(a, moved))
      done += a.push(pcm.data() + done * 2, half - done);
    FrameStream b(std::move(a));
    EXPECT_EQ(b.samples(), half);
    for (size_t done = half; done < c.samples; take_into(b, moved))
      done += b.push(pcm.data() + done * 2, c.samples - done);
    while (b.finish()) take_into(b, moved);
    EXPECT_EQ(moved.joined(), out.joined());
  }
}

TEST(FrameStream, RefusesWhatCannotBeEncoded) {
  struct Case {
    uint32_t rate;
    int kbps;
    unsigned channels;
    OpenError error;
  } cases[] = {
      {96000, 448, 6, OpenError::kRefused}, {48000, 448, 7, OpenError::kRefused},
      {48000, 100, 2, OpenError::kRefused}, {48000, 448, 0, OpenError::kRefused},
      {48000, 32, 6, OpenError::kNoFit},
  };
  for (const Case &c : cases) {
    StreamConfig config;
    config.sample_rate = c.rate;
    config.kbps = c.kbps;
    config.channels = c.channels;
    OpenError e = OpenError::kNone;
    EXPECT_FALSE(FrameStream::open(config, &e));
    EXPECT_EQ(e, c.error) << c.rate << " " << c.kbps << " " << c.channels;
  }
  StreamConfig c;
  c.kbps = 192;
  c.source = {0, 2};
  OpenError e = OpenError::kNone;
  EXPECT_FALSE(FrameStream::open(c, &e));
  EXPECT_EQ(e, OpenError::kBadSource);
  StreamConfig six;
  six.kbps = 32;
  six.channels = 6;
  EXPECT_NE(ac3host::describe(OpenError::kNoFit, six).find("lowest bit rate"), std::string::npos);
}

}  // namespace
