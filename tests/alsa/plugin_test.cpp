// SPDX-License-Identifier: BSD-2-Clause
// The ac3krn ALSA plugin through alsa-lib itself, with no sound hardware:
// aplay and snd_pcm_* calls write into it, its bursts go to a file slave on
// a null PCM or to the test card (a card whose clock the test drives). The
// bursts are read back by the tests' own reader, compared with ac3enc
// --spdif on the same audio and decoded by liba52.
#include <gtest/gtest.h>

#include <poll.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../cli/run_tool.h"
#include "../cli/wav_builder.h"
#include "../host/iec61937_reader.h"
#include "alsa_env.h"

#ifndef AC3ENC_PATH
#error "AC3ENC_PATH must name the ac3enc binary"
#endif
#ifndef A52CHECK_PATH
#define A52CHECK_PATH ""
#endif
#ifndef APLAY_PATH
#define APLAY_PATH ""
#endif
#ifndef AC3KRN_TEST_PRELOAD
#define AC3KRN_TEST_PRELOAD ""
#endif

namespace {

using namespace alsatest;
using clitest::RunResult;

// Tones by speaker.
constexpr double kL = 500, kR = 700, kC = 900, kLs = 1100, kRs = 1300, kLfe = 60;

// The speakers of each channel count: in ALSA's order, and in A/52 order
// (the order in which a52check puts the decoded channels out).
struct Speakers {
  std::vector<double> alsa, a52;
  std::vector<unsigned> wav_from_alsa;  // WAV channel i is ALSA channel [i]
};
Speakers speakers(unsigned channels) {
  switch (channels) {
    case 1:
      return {{kC}, {kC}, {0}};
    case 2:
      return {{kL, kR}, {kL, kR}, {0, 1}};
    default:
      return {{kL, kR, kLs, kRs, kC, kLfe}, {kL, kC, kR, kLs, kRs, kLfe}, {0, 1, 4, 5, 2, 3}};
  }
}

// ac3enc --spdif on audio given in ALSA's channel order.
Bytes ac3enc_spdif_alsa(const std::vector<int16_t> &alsa, unsigned channels, unsigned rate,
                        int kbps) {
  const std::vector<unsigned> from = speakers(channels).wav_from_alsa;
  std::vector<int16_t> wav(alsa.size());
  for (size_t f = 0; f < alsa.size() / channels; ++f)
    for (unsigned c = 0; c < channels; ++c) wav[f * channels + c] = alsa[f * channels + from[c]];
  return ac3enc_spdif(wav, channels, rate, kbps);
}

struct Decoded {
  int status = -1;
  unsigned frames = 0, channels = 0, rate = 0;
  std::vector<float> pcm;
  float at(size_t i, unsigned ch) const { return pcm[i * channels + ch]; }
  size_t length() const { return channels ? pcm.size() / channels : 0; }
};

bool have_decoder() { return std::string(A52CHECK_PATH) != ""; }

Decoded decode(const Bytes &frames) {
  Decoded d;
  const std::string stream = dir() + "/dec.ac3", pcm = dir() + "/dec.f32",
                    text = dir() + "/dec.txt";
  write_file(stream, frames);
  RunResult r = clitest::run({A52CHECK_PATH, "--pcm", pcm, stream}, {"/dev/null", text});
  d.status = r.status;
  const Bytes t = read_file(text);
  unsigned crc = 0, decoded = 0;
  std::sscanf(std::string(t.begin(), t.end()).c_str(),
              "frames %u crc-ok %u decoded %u channels %u rate %u", &d.frames, &crc, &decoded,
              &d.channels, &d.rate);
  const Bytes raw = read_file(pcm);
  d.pcm.resize(raw.size() / 4);
  for (size_t i = 0; i < d.pcm.size(); ++i) {
    const uint32_t u = raw[4 * i] | raw[4 * i + 1] << 8 | raw[4 * i + 2] << 16 |
                       static_cast<uint32_t>(raw[4 * i + 3]) << 24;
    std::memcpy(&d.pcm[i], &u, 4);
  }
  return d;
}

// Power of one frequency in a decoded channel over [from, to) (Goertzel).
double tone_power(const Decoded &d, unsigned ch, double hz, size_t from, size_t to) {
  const double w = 2 * M_PI * hz / d.rate;
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; ++i) {
    const double s = d.at(i, ch) + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

// Every decoded channel carries its speaker's tone, at the level it went in
// (within 1 dB), over [from, to).
void expect_speakers(const Decoded &d, unsigned channels, double level, size_t from, size_t to) {
  const std::vector<double> want = speakers(channels).a52;
  ASSERT_EQ(d.channels, channels);
  ASSERT_LE(to, d.length());
  for (unsigned ch = 0; ch < channels; ++ch) {
    double best = 0, best_power = -1;
    for (double hz : {kL, kR, kC, kLs, kRs, kLfe}) {
      const double p = tone_power(d, ch, hz, from, to);
      if (p > best_power) best = hz, best_power = p;
    }
    EXPECT_EQ(best, want[ch]) << "decoded channel " << ch;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double{d.at(i, ch)} * d.at(i, ch);
    const double rms = std::sqrt(sum / static_cast<double>(to - from));
    const double db = 20 * std::log10(rms / (level / std::sqrt(2.0)));
    EXPECT_NEAR(db, 0.0, 1.0) << "decoded channel " << ch << " level";
  }
}

RunResult aplay(std::vector<std::string> args) {
  args.insert(args.begin(), APLAY_PATH);
  // In a sanitizer build the plugin needs the sanitizer's runtime, which
  // aplay does not load; it comes first by preloading. Leaks of aplay and
  // alsa-lib are not ours to report (the in-process tests check the
  // plugin's).
  const std::string preload = AC3KRN_TEST_PRELOAD;
  if (!preload.empty()) {
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  RunResult r = clitest::run(args, {"/dev/null", dir() + "/aplay.out"});
  if (!preload.empty()) unsetenv("LD_PRELOAD");
  return r;
}

#define REQUIRE_APLAY()                                                   \
  do {                                                                    \
    if (std::string(APLAY_PATH).empty()) GTEST_SKIP() << "aplay missing"; \
  } while (0)

// --- Through aplay -------------------------------------------------------------

TEST(AlsaPlugin, AplayPlaysIntoAFileSlave) {
  REQUIRE_APLAY();
  struct Case {
    const char *pcm;
    unsigned channels, rate;
    int kbps;
  } cases[] = {
      {"six", 6, 48000, 448}, {"two", 2, 48000, 192},     {"six", 6, 44100, 448},
      {"two", 2, 32000, 192}, {"by_name", 6, 48000, 448},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pcm) + " at " + std::to_string(c.rate));
    const size_t frames = 30 * kBurst;
    const double level = 0.3;
    const std::vector<int16_t> audio = tones(frames, speakers(c.channels).alsa, c.rate, level);
    const std::string in = dir() + "/aplay.raw";
    write_file(in, le_bytes(audio));
    RunResult r = aplay({"-q", "-D", c.pcm, "-t", "raw", "-f", "S16_LE", "-c",
                         std::to_string(c.channels), "-r", std::to_string(c.rate), in});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes bursts = read_file(out_file(c.pcm));
    const iectest::Stream read = iectest::unwrap(bursts);
    ASSERT_TRUE(read.ok()) << read.error;

    // aplay ends a raw file with a period of silence of its own; ac3enc gets
    // the same.
    std::vector<int16_t> same = audio;
    const Bytes plain = ac3enc_spdif_alsa(audio, c.channels, c.rate, c.kbps);
    ASSERT_GE(bursts.size(), plain.size());
    same.resize(audio.size() + (bursts.size() - plain.size()) / 6144 * kBurst * c.channels, 0);
    EXPECT_TRUE(bursts == ac3enc_spdif_alsa(same, c.channels, c.rate, c.kbps))
        << "not the bursts of ac3enc --spdif";

    if (!have_decoder()) continue;
    const Decoded d = decode(read.frames());
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.rate, c.rate);
    expect_speakers(d, c.channels, level, 4096, frames - 2048);
  }
}

// A standard 5.1 WAV (FL FR FC LFE BL BR) plays into the plugin as the
// README says: through aplay with the file's channel map, which reorders
// it into the plugin's ALSA order, or through a plug PCM whose table does.
TEST(AlsaPlugin, AStandardWavPlaysAsTheReadmeSays) {
  REQUIRE_APLAY();
  const size_t frames = 20 * kBurst;
  const Speakers sp = speakers(6);
  const std::vector<int16_t> alsa = tones(frames, sp.alsa, 48000);
  std::vector<int16_t> wav(alsa.size());
  for (size_t f = 0; f < frames; ++f)
    for (unsigned c = 0; c < 6; ++c) wav[f * 6 + c] = alsa[f * 6 + sp.wav_from_alsa[c]];
  Bytes file;
  auto put = [&file](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const Bytes samples = le_bytes(wav);
  for (char ch : std::string("RIFF")) file.push_back(static_cast<uint8_t>(ch));
  put(static_cast<uint32_t>(36 + samples.size()), 4);
  for (char ch : std::string("WAVEfmt ")) file.push_back(static_cast<uint8_t>(ch));
  for (uint32_t v : {16u, 1u | 6u << 16, 48000u, 48000u * 12, 12u | 16u << 16}) put(v, 4);
  for (char ch : std::string("data")) file.push_back(static_cast<uint8_t>(ch));
  put(static_cast<uint32_t>(samples.size()), 4);
  file.insert(file.end(), samples.begin(), samples.end());
  const std::string in = dir() + "/movie.wav";
  write_file(in, file);

  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-q", "-D", "six", "-m", "FL,FR,FC,LFE,RL,RR", in},
        std::vector<std::string>{"-q", "-D", "wav51", in}}) {
    SCOPED_TRACE(args[2]);
    std::remove(out_file("six").c_str());
    RunResult r = aplay(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes bursts = read_file(out_file("six"));
    const Bytes plain = ac3enc_spdif_alsa(alsa, 6, 48000, 448);
    ASSERT_GE(bursts.size(), plain.size());
    std::vector<int16_t> same = alsa;
    same.resize(alsa.size() + (bursts.size() - plain.size()) / 6144 * kBurst * 6, 0);
    EXPECT_TRUE(bursts == ac3enc_spdif_alsa(same, 6, 48000, 448))
        << "the channels are not in place";
  }
}

TEST(AlsaPlugin, AplayRefusesWhatItCannotEncode) {
  REQUIRE_APLAY();
  const std::string in = dir() + "/aplay.raw";
  write_file(in, Bytes(8 * 2 * 4 * kBurst, 0));
  RunResult r =
      aplay({"-q", "-D", "six", "-t", "raw", "-f", "S16_LE", "-c", "8", "-r", "48000", in});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Channels count non available"), std::string::npos) << r.err;
  // 96 kHz is not offered: aplay falls back to the nearest rate it is.
  r = aplay({"-D", "six", "-t", "raw", "-f", "S16_LE", "-c", "6", "-r", "96000", in});
  EXPECT_NE(r.err.find("got = 48000Hz"), std::string::npos) << r.err;
}

// --- Through snd_pcm_* ------------------------------------------------------------

TEST(AlsaPlugin, RefusesRatesChannelsAndFormatsItCannotEncode) {
  Pcm p;
  ASSERT_EQ(p.open("six"), 0) << errors();
  snd_pcm_hw_params_t *hw;
  snd_pcm_hw_params_alloca(&hw);
  ASSERT_GE(snd_pcm_hw_params_any(p.pcm, hw), 0);
  for (unsigned rate : {96000u, 24000u, 8000u})
    EXPECT_LT(snd_pcm_hw_params_test_rate(p.pcm, hw, rate, 0), 0) << rate;
  for (unsigned rate : {48000u, 44100u, 32000u})
    EXPECT_EQ(snd_pcm_hw_params_test_rate(p.pcm, hw, rate, 0), 0) << rate;
  EXPECT_LT(snd_pcm_hw_params_test_channels(p.pcm, hw, 8), 0);
  EXPECT_LT(snd_pcm_hw_params_test_channels(p.pcm, hw, 2), 0);  // this PCM is for 6
  EXPECT_LT(snd_pcm_hw_params_test_format(p.pcm, hw, SND_PCM_FORMAT_S32_LE), 0);
  EXPECT_LT(snd_pcm_hw_params_test_format(p.pcm, hw, SND_PCM_FORMAT_FLOAT_LE), 0);
  EXPECT_LT(p.setup(6, 96000), 0);
}

TEST(AlsaPlugin, SameBurstsAsAc3encForAnyWrites) {
  Bytes burst_vector = read_file(std::string(AC3KRN_TEST_DATA) + "/vectors/burst_48000_2ch.s16le");
  std::vector<int16_t> burst_audio(burst_vector.size() / 2);
  for (size_t i = 0; i < burst_audio.size(); ++i)
    burst_audio[i] = static_cast<int16_t>(burst_vector[2 * i] | burst_vector[2 * i + 1] << 8);
  struct Case {
    const char *name, *pcm;
    unsigned channels, rate;
    int kbps;
    size_t frames, chunk;
    snd_pcm_access_t access;
    std::vector<int16_t> audio;
  } cases[] = {
      // The last frame padded by 836 samples, more than the encoder's delay.
      {"6 ch, partial frame",
       "six",
       6,
       48000,
       448,
       5 * kBurst + 700,
       1000,
       SND_PCM_ACCESS_RW_INTERLEAVED,
       {}},
      // Padded by 136 only: a frame of silence follows.
      {"6 ch, mmap",
       "six",
       6,
       48000,
       448,
       5 * kBurst + 1400,
       1000,
       SND_PCM_ACCESS_MMAP_INTERLEAVED,
       {}},
      {"2 ch at 44.1 kHz, odd writes",
       "two",
       2,
       44100,
       192,
       7 * kBurst,
       777,
       SND_PCM_ACCESS_RW_INTERLEAVED,
       {}},
      {"1 ch at 32 kHz",
       "one",
       1,
       32000,
       96,
       6 * kBurst + 1,
       1536,
       SND_PCM_ACCESS_MMAP_INTERLEAVED,
       {}},
      // 14 of these 40 frames do not fit 40 kbit/s: bursts of silence.
      {"frames that do not fit", "low", 2, 48000, 40, 40 * kBurst, 1536,
       SND_PCM_ACCESS_RW_INTERLEAVED, burst_audio},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.audio.empty()) c.audio = tones(c.frames, speakers(c.channels).alsa, c.rate);
    Pcm p;
    ASSERT_EQ(p.open(c.pcm), 0) << errors();
    ASSERT_EQ(p.setup(c.channels, c.rate, kBurst, 4 * kBurst, c.access), 0) << errors();
    if (c.access == SND_PCM_ACCESS_RW_INTERLEAVED) {
      p.write_all(c.audio, c.channels, c.chunk);
    } else {
      // As sound servers write: map, copy, commit, in pieces of any size.
      const size_t frames = c.audio.size() / c.channels;
      for (size_t done = 0; done < frames;) {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(p.pcm);
        ASSERT_GE(avail, 0);
        if (avail == 0) {
          ASSERT_GE(snd_pcm_wait(p.pcm, 1000), 0);
          continue;
        }
        const snd_pcm_channel_area_t *areas;
        snd_pcm_uframes_t offset,
            n = std::min<size_t>({c.chunk, frames - done, static_cast<size_t>(avail)});
        ASSERT_EQ(snd_pcm_mmap_begin(p.pcm, &areas, &offset, &n), 0);
        auto *dst = static_cast<int16_t *>(areas[0].addr) + offset * c.channels;
        std::copy_n(c.audio.data() + done * c.channels, n * c.channels, dst);
        ASSERT_EQ(snd_pcm_mmap_commit(p.pcm, offset, n), static_cast<snd_pcm_sframes_t>(n));
        done += n;
        if (snd_pcm_state(p.pcm) == SND_PCM_STATE_PREPARED && snd_pcm_avail_update(p.pcm) == 0) {
          ASSERT_EQ(snd_pcm_start(p.pcm), 0);
        }
      }
    }
    ASSERT_EQ(snd_pcm_drain(p.pcm), 0);
    p.close();
    const Bytes bursts = read_file(out_file(c.pcm));
    ASSERT_TRUE(iectest::unwrap(bursts).ok());
    EXPECT_TRUE(bursts == ac3enc_spdif_alsa(c.audio, c.channels, c.rate, c.kbps))
        << "not the bursts of ac3enc --spdif (" << bursts.size() / 6144 << " bursts)";
  }
}

// A layout the plugin mixes gives the bursts ac3enc --spdif makes of the
// same audio as a WAV file with that layout's channel mask: each
// application channel, in the ALSA order the channel map reports, is the
// speaker it names.
TEST(AlsaPlugin, MixedLayoutsGiveTheBurstsOfAc3encForTheSameSpeakers) {
  struct Case {
    const char *pcm;
    uint32_t mask;                        // the WAV file's
    std::vector<unsigned> wav_from_alsa;  // WAV channel i is ALSA channel [i]
  } cases[] = {
      {"layout_2_1", 0xB, {0, 1, 2}},                   // FL FR LFE
      {"layout_3_1", 0x107, {0, 1, 2, 3}},              // FL FR FC BC
      {"layout_7_1", 0x63F, {0, 1, 4, 5, 2, 3, 6, 7}},  // FL FR RL RR FC LFE SL SR
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pcm);
    const auto channels = static_cast<unsigned>(c.wav_from_alsa.size());
    std::vector<double> hz;
    for (unsigned i = 0; i < channels; ++i) hz.push_back(300 + 200 * i);
    const std::vector<int16_t> alsa = tones(6 * kBurst + 500, hz, 48000);
    Pcm p;
    ASSERT_EQ(p.open(c.pcm), 0) << errors();
    ASSERT_EQ(p.setup(channels, 48000), 0) << errors();
    p.write_all(alsa, channels, 1000);
    ASSERT_EQ(snd_pcm_drain(p.pcm), 0);
    p.close();

    std::vector<int16_t> wav(alsa.size());
    for (size_t f = 0; f < alsa.size() / channels; ++f)
      for (unsigned i = 0; i < channels; ++i)
        wav[f * channels + i] = alsa[f * channels + c.wav_from_alsa[i]];
    const std::string in = dir() + "/layout.wav", out = dir() + "/layout.iec";
    write_file(in, wavtest::pcm16_wav(wav, static_cast<uint16_t>(channels), 48000, c.mask));
    const RunResult r = clitest::run({AC3ENC_PATH, "-q", "--spdif", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(out_file(c.pcm)) == read_file(out))
        << "not the bursts of ac3enc --spdif for the WAV";
  }
}

TEST(AlsaPlugin, EachRateGoesToItsSlave) {
  for (unsigned rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    std::filesystem::remove(out_file("rates_any"));
    std::filesystem::remove(out_file("rates_44100"));
    Pcm p;
    ASSERT_EQ(p.open("rates"), 0) << errors();
    ASSERT_EQ(p.setup(2, rate), 0) << errors();
    p.write_all(tones(4 * kBurst, {kL, kR}, rate), 2, kBurst);
    ASSERT_EQ(snd_pcm_drain(p.pcm), 0);
    p.close();
    const std::string used = rate == 44100 ? "rates_44100" : "rates_any";
    const std::string other = rate == 44100 ? "rates_any" : "rates_44100";
    EXPECT_EQ(read_file(out_file(used)).size(), 5 * 6144u);
    EXPECT_TRUE(read_file(out_file(other)).empty());
  }
}

TEST(AlsaPlugin, PeriodsAndBuffersAreWholeBursts) {
  // A period is one burst; the buffer three to four (by default).
  struct Case {
    unsigned rate;
    bool by_time;
    unsigned period_asked, buffer_asked;  // frames, or microseconds by_time
    snd_pcm_uframes_t buffer;
  } cases[] = {
      {48000, false, 1000, 100000, 6144},
      {48000, false, 3000, 4000, 4608},
      {44100, false, 1, 1, 4608},
      // As aplay asks: a buffer time, a quarter of it as the period time.
      {44100, true, 125000, 500000, 6144},
      {44100, true, 10000, 60000, 4608},
      {32000, true, 50000, 100000, 4608},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + ": " + std::to_string(c.period_asked) + " / " +
                 std::to_string(c.buffer_asked));
    Pcm p;
    ASSERT_EQ(p.open("six"), 0) << errors();
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    ASSERT_GE(snd_pcm_hw_params_any(p.pcm, hw), 0);
    ASSERT_EQ(snd_pcm_hw_params_set_rate(p.pcm, hw, c.rate, 0), 0);
    if (c.by_time) {
      unsigned buffer = c.buffer_asked, period = c.period_asked;
      ASSERT_EQ(snd_pcm_hw_params_set_buffer_time_near(p.pcm, hw, &buffer, nullptr), 0);
      ASSERT_EQ(snd_pcm_hw_params_set_period_time_near(p.pcm, hw, &period, nullptr), 0);
    } else {
      snd_pcm_uframes_t period = c.period_asked, buffer = c.buffer_asked;
      ASSERT_EQ(snd_pcm_hw_params_set_period_size_near(p.pcm, hw, &period, nullptr), 0);
      ASSERT_EQ(snd_pcm_hw_params_set_buffer_size_near(p.pcm, hw, &buffer), 0);
    }
    ASSERT_EQ(snd_pcm_hw_params(p.pcm, hw), 0) << errors();
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(p.pcm, &buffer, &period);
    EXPECT_EQ(period, kBurst);
    EXPECT_EQ(buffer, c.buffer);
  }
  // Asked for nothing: a period of one burst, a buffer of four.
  Pcm p;
  ASSERT_EQ(p.open("two"), 0);
  snd_pcm_hw_params_t *hw;
  snd_pcm_hw_params_alloca(&hw);
  ASSERT_GE(snd_pcm_hw_params_any(p.pcm, hw), 0);
  ASSERT_EQ(snd_pcm_hw_params(p.pcm, hw), 0) << errors();
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_get_params(p.pcm, &buffer, &period);
  EXPECT_EQ(period, kBurst);
  EXPECT_EQ(buffer, 4 * kBurst);
}

TEST(AlsaPlugin, ReportsAlsaChannelOrder) {
  struct Case {
    const char *pcm;
    std::vector<unsigned> positions;
  } cases[] = {
      {"six",
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_FC, SND_CHMAP_LFE}},
      {"two", {SND_CHMAP_FL, SND_CHMAP_FR}},
      {"one", {SND_CHMAP_MONO}},
      {"layout_stereo", {SND_CHMAP_FL, SND_CHMAP_FR}},
      {"layout_2_1", {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_LFE}},
      {"layout_3_1", {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_RC}},
      {"layout_7_1",
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_FC, SND_CHMAP_LFE,
        SND_CHMAP_SL, SND_CHMAP_SR}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pcm);
    Pcm p;
    ASSERT_EQ(p.open(c.pcm), 0);
    snd_pcm_chmap_query_t **maps = snd_pcm_query_chmaps(p.pcm);
    ASSERT_NE(maps, nullptr);
    ASSERT_NE(maps[0], nullptr);
    EXPECT_EQ(maps[1], nullptr);
    EXPECT_EQ(maps[0]->type, SND_CHMAP_TYPE_FIXED);
    EXPECT_EQ(std::vector<unsigned>(maps[0]->map.pos, maps[0]->map.pos + maps[0]->map.channels),
              c.positions);
    snd_pcm_free_chmaps(maps);
    snd_pcm_chmap_t *map = snd_pcm_get_chmap(p.pcm);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::vector<unsigned>(map->pos, map->pos + map->channels), c.positions);
    std::free(map);
  }
}

TEST(AlsaPlugin, ErrorsAtOpenAndSetupAreClear) {
  struct Case {
    const char *pcm, *message;
    size_t lines = 1;  // of the plugin's
  } cases[] = {
      {"bad_key", "unknown setting colour"},
      {"bad_slave_key", "unknown setting slave.speed"},
      {"bad_bitrate", "bitrate must be one of 32 40"},
      {"bad_channels", "channels must be 1 to 6"},
      {"bad_buffer", "buffer_bursts must be 3 to 64"},
      {"bad_layout", "layout must be one of mono stereo 3/0 2/2 3/2 3/2+LFE 2.1 3.1 4.1 2/1 3/1"},
      {"layout_channels", "channels 6 disagrees with layout 2.1 (3 channels)"},
      {"no_fit", "6 channels do not fit 32 kbit/s, not even silence; the lowest bit rate for"},
      {"no_slave", "cannot open the slave PCM 'nowhere'"},
      // A card that is not there is named as such.
      {"no_card",
       "there is no sound card 9 ('aplay -l' lists the cards): cannot open "
       "'nowhere:CARD=9,DEV=0'"},
      // The inner PCM refuses, the outer one says why it failed.
      {"loop", "cannot itself be an ac3krn PCM", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pcm);
    Pcm p;
    EXPECT_LT(p.open(c.pcm), 0);
    EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
    // The plugin's lines, without the path of the tree it was built in.
    size_t lines = 0;
    for (size_t at = 0; (at = errors().find("ac3krn: ", at)) != std::string::npos; ++at)
      lines += at == 0 || errors()[at - 1] == '\n';
    EXPECT_EQ(lines, c.lines) << errors();
    EXPECT_EQ(error_files().find(AC3KRN_SOURCE_DIR), std::string::npos) << error_files();
  }
  // A slave that cannot take the rate, or that is not there at that rate,
  // fails the set-up, not the program; the PCM can be set up again.
  struct Later {
    const char *pcm, *message;
  } later[] = {
      {"card48", "refuses 16-bit stereo at 44100 Hz"},
      {"no_slave_44100", "cannot open the slave PCM 'nowhere'"},
  };
  for (const Later &c : later) {
    SCOPED_TRACE(c.pcm);
    Pcm p;
    ASSERT_EQ(p.open(c.pcm), 0) << errors();
    EXPECT_EQ(p.setup(6, 48000), 0) << errors();
    EXPECT_LT(p.setup(6, 44100), 0);
    EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
    EXPECT_LT(snd_pcm_prepare(p.pcm), 0);
    int16_t silence[6] = {};
    EXPECT_LT(snd_pcm_writei(p.pcm, silence, 1), 0);
    snd_pcm_poll_descriptors_count(p.pcm);
    EXPECT_EQ(p.setup(6, 48000), 0) << errors();
    EXPECT_EQ(snd_pcm_writei(p.pcm, silence, 1), 1);
  }
}

TEST(AlsaPlugin, DefinitionsSendTheChannelStatusOfTheRate) {
  // AES0 0x06 (not audio), AES1 0x82, AES2 0, AES3 the rate's code.
  struct Case {
    const char *pcm;
    unsigned rate;
    const char *output;
  } cases[] = {
      {"ac3krn:CARD=7,DEV=1", 48000, "iec958-7-1-6-130-0-2"},
      {"ac3krn:CARD=7,DEV=1", 44100, "iec958-7-1-6-130-0-0"},
      {"ac3krn:CARD=7,DEV=1", 32000, "iec958-7-1-6-130-0-3"},
      {"ac3krn_hdmi:CARD=7,DEV=2", 44100, "hdmi-7-2-6-130-0-0"},
      // As PulseAudio and PipeWire open it: a52:CARD.
      {"a52:7", 48000, "iec958-7-0-6-130-0-2"},
      // A definition without a slave: the default card's S/PDIF output.
      {"default_slave", 44100, "iec958-none-0-6-130-0-0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pcm) + " at " + std::to_string(c.rate));
    const std::string out = dir() + "/" + c.output + ".iec";
    std::filesystem::remove(out);
    Pcm p;
    ASSERT_EQ(p.open(c.pcm), 0) << errors();
    ASSERT_EQ(p.setup(6, c.rate), 0) << errors();
    p.write_all(tones(kBurst, speakers(6).alsa, c.rate), 6, kBurst);
    ASSERT_EQ(snd_pcm_drain(p.pcm), 0);
    p.close();
    const Bytes bursts = read_file(out);
    EXPECT_EQ(bursts.size(), 2 * 6144u);
    EXPECT_TRUE(iectest::unwrap(bursts).ok());
  }
}

// --- On the test card ----------------------------------------------------------

class CardTest : public ::testing::Test {
 protected:
  // Opens `pcm` (non-blocking, so that the test's clock goes on) for 6
  // channels at 48 kHz with one-burst periods and a four-burst buffer.
  void open(const char *pcm = "card") {
    ASSERT_EQ(p_.open(pcm, SND_PCM_NONBLOCK), 0) << errors();
    ASSERT_EQ(p_.setup(6, 48000), 0) << errors();
    card_ = Card();  // the card's library is loaded now
    ASSERT_TRUE(card_.ok());
    card_.clear();
  }
  // Writes what the PCM takes now of `audio` from frame `at`; returns the
  // new position.
  size_t write_some(const std::vector<int16_t> &audio, size_t at, size_t most = ~size_t{0}) {
    const size_t left = std::min(audio.size() / 6 - at, most);
    if (left == 0) return at;
    const snd_pcm_sframes_t n = snd_pcm_writei(p_.pcm, audio.data() + at * 6, left);
    if (n == -EAGAIN) return at;
    EXPECT_GT(n, 0) << snd_strerror(static_cast<int>(n));
    return n > 0 ? at + static_cast<size_t>(n) : at;
  }
  snd_pcm_sframes_t delay() {
    snd_pcm_sframes_t d = -1;
    const int err = snd_pcm_delay(p_.pcm, &d);
    return err < 0 ? err : d;
  }
  // Plays `audio` from `at` to the end, a burst of time at a time.
  size_t play_through(const std::vector<int16_t> &audio, size_t at) {
    while (at < audio.size() / 6) {
      at = write_some(audio, at);
      card_.play(kBurst);
    }
    return at;
  }

  Pcm p_;
  Card card_;
};

TEST_F(CardTest, DelayCountsHeldSamplesAndTheTransformDelay) {
  open();
  const std::vector<int16_t> audio = tones(8 * kBurst, speakers(6).alsa, 48000);
  size_t at = write_some(audio, 0, 1000);
  EXPECT_EQ(delay(), 1000 + 256);  // all held, not yet a frame
  EXPECT_EQ(snd_pcm_avail(p_.pcm), 4 * 1536 - 1000);
  at = write_some(audio, at, 536);
  EXPECT_EQ(delay(), 1536 + 256);              // one burst in the card
  at = write_some(audio, at, 3 * 1536 + 100);  // fills the buffer
  EXPECT_EQ(at, 4 * kBurst);
  EXPECT_EQ(snd_pcm_state(p_.pcm), SND_PCM_STATE_RUNNING);  // since the first write
  EXPECT_EQ(delay(), 4 * 1536 + 256);
  EXPECT_EQ(snd_pcm_avail(p_.pcm), 0);
  card_.play(1000);
  EXPECT_EQ(delay(), 4 * 1536 - 1000 + 256);
  EXPECT_EQ(snd_pcm_avail(p_.pcm), 1000);
  at = write_some(audio, at, 300);  // held again
  EXPECT_EQ(delay(), 4 * 1536 - 700 + 256);
  card_.play(4 * 1536 - 1000);  // the card has played everything it has
  EXPECT_EQ(delay(), 300 + 256);
  card_.play(1);  // and runs dry
  EXPECT_EQ(delay(), -EPIPE);
  EXPECT_EQ(snd_pcm_avail(p_.pcm), -EPIPE);
}

TEST_F(CardTest, PollWakesOnlyWithAPeriodOfRoom) {
  open();
  auto writable = [this] {
    struct pollfd fds[4];
    const int n = snd_pcm_poll_descriptors(p_.pcm, fds, 4);
    EXPECT_GT(n, 0);
    poll(fds, static_cast<nfds_t>(n), 0);
    unsigned short revents = 0;
    EXPECT_EQ(snd_pcm_poll_descriptors_revents(p_.pcm, fds, static_cast<unsigned>(n), &revents), 0);
    return (revents & POLLOUT) != 0;
  };
  const std::vector<int16_t> audio = tones(12 * kBurst, speakers(6).alsa, 48000);
  size_t at = write_some(audio, 0);
  EXPECT_EQ(at, 4 * kBurst);
  EXPECT_FALSE(writable());  // full
  card_.play(1000);
  EXPECT_FALSE(writable());  // 1000 free, less than a period
  card_.play(600);
  EXPECT_TRUE(writable());
  at = write_some(audio, at, 700);  // 900 free, 700 of them held
  EXPECT_FALSE(writable());
  card_.play(kBurst);
  EXPECT_TRUE(writable());
  card_.play(8 * kBurst);  // runs dry: the application wakes to find out
  EXPECT_TRUE(writable());
  EXPECT_EQ(snd_pcm_avail(p_.pcm), -EPIPE);
}

TEST_F(CardTest, UnderrunEndsBetweenBurstsAndLosesNothing) {
  open();
  // Ten frames, a pause of the application longer than the buffer, ten more
  // that end with a partial frame.
  const std::vector<int16_t> a = tones(10 * kBurst + 500, speakers(6).alsa, 48000);
  const std::vector<int16_t> b = tones(10 * kBurst + 900, speakers(6).alsa, 48000);
  play_through(a, 0);
  card_.play(12 * kBurst);  // the application is late: the card runs dry
  EXPECT_EQ(snd_pcm_writei(p_.pcm, b.data(), kBurst), -EPIPE);
  ASSERT_EQ(snd_pcm_prepare(p_.pcm), 0);
  play_through(b, 0);
  ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);

  // Whole bursts and silence between them, nothing cut.
  const iectest::Stream heard = iectest::scan(card_.recording());
  ASSERT_TRUE(heard.ok()) << heard.error;
  EXPECT_GT(heard.zero_frames, 6 * kBurst);
  // Every frame of both parts, each ended as a stream of its own: its last
  // frame zero-padded (by 1036 and 636 samples, more than the encoder's
  // delay, so no frame of silence follows).
  ASSERT_EQ(heard.bursts.size(), 11u + 11u);
  const iectest::Stream before = iectest::unwrap(ac3enc_spdif_alsa(a, 6, 48000, 448));
  ASSERT_EQ(before.bursts.size(), 11u);
  for (size_t i = 0; i < 11; ++i)
    EXPECT_TRUE(heard.bursts[i].frame == before.bursts[i].frame) << "frame " << i;
  if (!have_decoder()) return;
  Bytes frames;
  for (size_t i = 11; i < heard.bursts.size(); ++i)
    frames.insert(frames.end(), heard.bursts[i].frame.begin(), heard.bursts[i].frame.end());
  const Decoded d = decode(frames);
  ASSERT_EQ(d.status, 0);
  expect_speakers(d, 6, 0.3, 4096, 10 * kBurst);
}

TEST_F(CardTest, PauseHoldsTheStream) {
  for (const char *pcm : {"card", "card_nopause"}) {
    SCOPED_TRACE(pcm);
    p_.close();
    open(pcm);
    const std::vector<int16_t> audio = tones(12 * kBurst, speakers(6).alsa, 48000);
    size_t at = 0;
    while (at < 6 * kBurst) {
      at = write_some(audio, at, 6 * kBurst - at);
      card_.play(kBurst);
    }
    const snd_pcm_sframes_t before = delay();
    ASSERT_EQ(snd_pcm_pause(p_.pcm, 1), 0);
    EXPECT_EQ(snd_pcm_state(p_.pcm), SND_PCM_STATE_PAUSED);
    card_.play(5 * kBurst);  // time passes, nothing plays
    if (std::string(pcm) == "card") {
      EXPECT_EQ(delay(), before);
    }
    ASSERT_EQ(snd_pcm_pause(p_.pcm, 0), 0);
    EXPECT_EQ(snd_pcm_state(p_.pcm), SND_PCM_STATE_RUNNING);
    play_through(audio, at);
    ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);

    const iectest::Stream heard = iectest::scan(card_.recording());
    ASSERT_TRUE(heard.ok()) << heard.error;
    EXPECT_GE(heard.zero_frames, 5 * kBurst);
    const iectest::Stream all = iectest::unwrap(ac3enc_spdif_alsa(audio, 6, 48000, 448));
    if (std::string(pcm) == "card") {
      // A card that pauses holds every burst.
      ASSERT_EQ(heard.bursts.size(), all.bursts.size());
      for (size_t i = 0; i < all.bursts.size(); ++i)
        EXPECT_TRUE(heard.bursts[i].frame == all.bursts[i].frame) << "frame " << i;
    } else {
      // One that cannot is stopped: what it held is lost, the rest plays on.
      ASSERT_LT(heard.bursts.size(), all.bursts.size());
      EXPECT_TRUE(heard.bursts.back().frame == all.bursts.back().frame);
    }
  }
}

TEST_F(CardTest, RewindKeepsWhatWasWrittenAndForwardPlaysSilence) {
  // As sound servers do: take back part of what was written and write it
  // again (the plugin has encoded it already: the first version plays), and
  // skip ahead without writing (silence plays).
  open();
  const std::vector<int16_t> first = tones(3 * kBurst + 500, speakers(6).alsa, 48000);
  const std::vector<int16_t> again = tones(1000, {250, 250, 250, 250, 250, 250}, 48000);
  const std::vector<int16_t> rest = tones(4 * kBurst, speakers(6).alsa, 48000);
  EXPECT_EQ(write_some(first, 0), first.size() / 6);
  ASSERT_GE(snd_pcm_rewindable(p_.pcm), 1000);
  ASSERT_EQ(snd_pcm_rewind(p_.pcm, 1000), 1000);
  EXPECT_EQ(snd_pcm_avail(p_.pcm), 4 * 1536 - (3 * 1536 + 500) + 1000);
  ASSERT_EQ(snd_pcm_writei(p_.pcm, again.data(), 1000), 1000);
  ASSERT_EQ(snd_pcm_forward(p_.pcm, 300), 300);
  EXPECT_EQ(snd_pcm_avail(p_.pcm), 4 * 1536 - (3 * 1536 + 800));
  play_through(rest, 0);
  ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);

  std::vector<int16_t> heard_audio = first;
  heard_audio.resize(heard_audio.size() + 300 * 6, 0);
  heard_audio.insert(heard_audio.end(), rest.begin(), rest.end());
  const iectest::Stream heard = iectest::scan(card_.recording());
  ASSERT_TRUE(heard.ok()) << heard.error;
  EXPECT_TRUE(heard.frames() ==
              iectest::unwrap(ac3enc_spdif_alsa(heard_audio, 6, 48000, 448)).frames())
      << "not the frames of ac3enc for what should be heard";
}

TEST_F(CardTest, PreparedTwiceOrDroppedStartsAfresh) {
  open();
  const std::vector<int16_t> audio = tones(3 * kBurst, speakers(6).alsa, 48000);
  write_some(audio, 0, kBurst + 700);  // a burst queued, 700 samples held
  ASSERT_EQ(snd_pcm_drop(p_.pcm), 0);
  ASSERT_EQ(snd_pcm_prepare(p_.pcm), 0);
  EXPECT_EQ(delay(), 256);  // nothing held, nothing queued
  EXPECT_EQ(snd_pcm_avail(p_.pcm), 4 * 1536);
  play_through(audio, 0);
  ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);
  const iectest::Stream heard = iectest::scan(card_.recording());
  ASSERT_TRUE(heard.ok()) << heard.error;
  EXPECT_EQ(heard.bursts.size(), 4u);  // three frames and the one that ends them
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new alsatest::Environment);
  return RUN_ALL_TESTS();
}
