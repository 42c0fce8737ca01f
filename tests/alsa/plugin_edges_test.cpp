// SPDX-License-Identifier: BSD-2-Clause
// The ac3krn ALSA plugin at its edges: the channel order of 3, 4 and 5
// channels, a new rate on the same PCM, and on the test card the lead-in
// after an underrun, writes during an emulated pause, rewinds and forwards,
// a slave with no room beyond the plugin's buffer and a drain that
// underruns. What plays is read back from the bursts, decoded by liba52 or
// compared with ac3enc --spdif.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../cli/run_tool.h"
#include "../host/iec61937_reader.h"
#include "alsa_env.h"

#ifndef AC3ENC_PATH
#error "AC3ENC_PATH must name the ac3enc binary"
#endif
#ifndef A52CHECK_PATH
#define A52CHECK_PATH ""
#endif

namespace {

using namespace alsatest;
using clitest::RunResult;

// Tones by speaker.
constexpr double kL = 500, kR = 700, kC = 900, kLs = 1100, kRs = 1300, kLfe = 60;
const std::vector<double> kSix = {kL, kR, kLs, kRs, kC, kLfe};  // ALSA's 5.1 order

// The definitions these tests add to the shared configuration.
class EdgesEnvironment : public Environment {
 public:
  void SetUp() override {
    Environment::SetUp();
    std::string c;
    const std::pair<const char *, int> counts[] = {{"three", 3}, {"four", 4}, {"five", 5}};
    for (const auto &[name, channels] : counts)
      c += std::string("pcm.") + name + " { type ac3krn; channels " + std::to_string(channels) +
           "; slave.pcm " + file_slave(name) + " }\n";
    for (const auto &[name, channels] : counts)
      c += std::string("pcm.card_") + name + " { type ac3krn; channels " +
           std::to_string(channels) + "; slave.pcm { type ac3krn_testcard } }\n";
    // A card that holds no more than the plugin's buffer of four bursts.
    c += "pcm.card_tight { type ac3krn; slave.pcm { type ac3krn_testcard; buffer 6144 } }\n";
    std::FILE *f = std::fopen((dir() + "/asoundrc").c_str(), "a");
    ASSERT_NE(f, nullptr);
    std::fputs(c.c_str(), f);
    std::fclose(f);
  }
};

// A PCM on the test card: its channel count, a tone per channel in ALSA's
// order, and for each channel of ac3enc's order (WAV's order for the count:
// FL FR FC LFE BL BR as present) the ALSA channel it is.
struct CardLayout {
  const char *pcm;
  unsigned channels;
  std::vector<double> tones;
  std::vector<unsigned> wav_from_alsa;
  int kbps;  // the plugin's default bit rate for the count
};
const CardLayout kSixOnCard = {"card", 6, kSix, {0, 1, 4, 5, 2, 3}, 448};
const CardLayout kCardLayouts[] = {
    kSixOnCard,
    {"card_three", 3, {kL, kR, kC}, {0, 1, 2}, 256},
    {"card_four", 4, {kL, kR, kLs, kRs}, {0, 1, 2, 3}, 320},
    {"card_five", 5, {kL, kR, kLs, kRs, kC}, {0, 1, 4, 2, 3}, 384},
};

// The frames that audio in ALSA's order becomes through ac3enc.
Bytes frames_of(const std::vector<int16_t> &alsa, const CardLayout &l) {
  std::vector<int16_t> wav(alsa.size());
  for (size_t f = 0; f < alsa.size() / l.channels; ++f)
    for (unsigned c = 0; c < l.channels; ++c)
      wav[f * l.channels + c] = alsa[f * l.channels + l.wav_from_alsa[c]];
  return iectest::unwrap(ac3enc_spdif(wav, l.channels, 48000, l.kbps)).frames();
}

// The dominant tone of each channel that liba52 decodes from `frames`.
std::vector<double> decoded_tones(const Bytes &frames, unsigned channels) {
  const std::string stream = dir() + "/dec.ac3", pcm = dir() + "/dec.f32",
                    text = dir() + "/dec.txt";
  write_file(stream, frames);
  RunResult r = clitest::run({A52CHECK_PATH, "--pcm", pcm, stream}, {"/dev/null", text});
  EXPECT_EQ(r.status, 0);
  const Bytes raw = read_file(pcm);
  std::vector<float> d(raw.size() / 4);
  std::memcpy(d.data(), raw.data(), d.size() * 4);
  const size_t length = d.size() / channels;
  std::vector<double> found;
  for (unsigned ch = 0; ch < channels; ++ch) {
    double best = 0, best_power = -1;
    for (double hz : {kL, kR, kC, kLs, kRs, kLfe}) {
      const double w = 2 * M_PI * hz / 48000;
      double s1 = 0, s2 = 0;
      for (size_t i = 2048; i + 2048 < length; ++i) {
        const double s = d[i * channels + ch] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
      }
      const double p = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
      if (p > best_power) best = hz, best_power = p;
    }
    found.push_back(best);
  }
  return found;
}

TEST(AlsaPluginEdges, ThreeFourAndFiveChannelsInAlsaOrder) {
  // Each PCM reports ALSA's positions for its count, and each speaker's
  // tone comes out of liba52 on that speaker's A/52 channel.
  struct Case {
    const char *pcm;
    std::vector<unsigned> positions;
    std::vector<double> alsa, a52;
  } cases[] = {
      {"three", {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC}, {kL, kR, kC}, {kL, kC, kR}},
      {"four",
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR},
       {kL, kR, kLs, kRs},
       {kL, kR, kLs, kRs}},
      {"five",
       {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_FC},
       {kL, kR, kLs, kRs, kC},
       {kL, kC, kR, kLs, kRs}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pcm);
    const auto channels = static_cast<unsigned>(c.positions.size());
    Pcm p;
    ASSERT_EQ(p.open(c.pcm), 0) << errors();
    snd_pcm_chmap_query_t **maps = snd_pcm_query_chmaps(p.pcm);
    ASSERT_NE(maps, nullptr);
    ASSERT_NE(maps[0], nullptr);
    EXPECT_EQ(std::vector<unsigned>(maps[0]->map.pos, maps[0]->map.pos + maps[0]->map.channels),
              c.positions);
    snd_pcm_free_chmaps(maps);
    snd_pcm_chmap_t *map = snd_pcm_get_chmap(p.pcm);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::vector<unsigned>(map->pos, map->pos + map->channels), c.positions);
    std::free(map);

    ASSERT_EQ(p.setup(channels, 48000), 0) << errors();
    p.write_all(tones(10 * kBurst, c.alsa, 48000), channels, 1000);
    ASSERT_EQ(snd_pcm_drain(p.pcm), 0);
    p.close();
    const iectest::Stream read = iectest::unwrap(read_file(out_file(c.pcm)));
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.bursts.size(), 11u);
    if (std::string(A52CHECK_PATH).empty()) continue;
    EXPECT_EQ(decoded_tones(read.frames(), channels), c.a52);
  }
}

TEST(AlsaPluginEdges, ANewRateOnTheSamePcmEncodesAtThatRate) {
  // Set up at 48 kHz, played, then set up again at 44.1 kHz on the same
  // handle: the second stream is encoded at 44.1 kHz from its start.
  Pcm p;
  ASSERT_EQ(p.open("two"), 0) << errors();
  Bytes want;
  for (unsigned rate : {48000u, 44100u}) {
    SCOPED_TRACE(rate);
    const std::vector<int16_t> audio = tones(3 * kBurst + 100, {kL, kR}, rate);
    ASSERT_EQ(p.setup(2, rate), 0) << errors();
    p.write_all(audio, 2, 1000);
    ASSERT_EQ(snd_pcm_drain(p.pcm), 0);
    const Bytes bursts = ac3enc_spdif(audio, 2, rate, 192);
    want.insert(want.end(), bursts.begin(), bursts.end());
  }
  p.close();
  const Bytes got = read_file(out_file("two"));
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "not the bursts of ac3enc at each rate";
}

// --- On the test card ------------------------------------------------------------

class CardEdges : public ::testing::Test {
 protected:
  // Opens the PCM of `l` (non-blocking, so that the test's clock goes on)
  // at 48 kHz with one-burst periods and a four-burst buffer.
  void open(const CardLayout &l, const char *pcm = nullptr) {
    p_.close();
    channels_ = l.channels;
    ASSERT_EQ(p_.open(pcm ? pcm : l.pcm, SND_PCM_NONBLOCK), 0) << errors();
    ASSERT_EQ(p_.setup(channels_, 48000), 0) << errors();
    card_ = Card();  // the card's library is loaded now
    ASSERT_TRUE(card_.ok());
    card_.clear();
  }
  size_t frames(const std::vector<int16_t> &audio) const { return audio.size() / channels_; }
  // Writes what the PCM takes now of `audio` from frame `at`, at most
  // `most`; returns the new position. An error ends the audio there.
  size_t write_some(const std::vector<int16_t> &audio, size_t at, size_t most = ~size_t{0}) {
    const size_t left = std::min(frames(audio) - at, most);
    if (left == 0) return at;
    const snd_pcm_sframes_t n = snd_pcm_writei(p_.pcm, audio.data() + at * channels_, left);
    if (n == -EAGAIN) return at;
    EXPECT_GT(n, 0) << snd_strerror(static_cast<int>(n));
    return n > 0 ? at + static_cast<size_t>(n) : frames(audio);
  }
  // Plays `audio` from `at` up to `end`, a burst of time at a time.
  size_t play_through(const std::vector<int16_t> &audio, size_t at, size_t end = ~size_t{0}) {
    end = std::min(end, frames(audio));
    while (at < end) {
      at = write_some(audio, at, end - at);
      card_.play(kBurst);
    }
    return at;
  }
  snd_pcm_sframes_t avail() { return snd_pcm_avail(p_.pcm); }
  // The frames of the bursts the card played.
  Bytes heard() {
    const iectest::Stream s = iectest::scan(card_.recording());
    EXPECT_TRUE(s.ok()) << s.error;
    return s.frames();
  }

  Pcm p_;
  Card card_;
  unsigned channels_ = 6;
};

TEST_F(CardEdges, TheLeadInAfterAnUnderrunIsNotTheApplicationsToPlay) {
  // An underrun with 500 samples held: they go out first after prepare, as
  // a closing frame of their own. While the card plays that lead-in none of
  // the application's new samples play, so its avail does not grow.
  for (const CardLayout &l : kCardLayouts) {
    SCOPED_TRACE(l.pcm);
    ASSERT_NO_FATAL_FAILURE(open(l));
    const std::vector<int16_t> a = tones(3 * kBurst + 500, l.tones, 48000);
    const std::vector<int16_t> b = tones(6 * kBurst, l.tones, 48000);
    ASSERT_EQ(write_some(a, 0), frames(a));
    card_.play(6 * kBurst);  // the card runs dry
    EXPECT_EQ(snd_pcm_writei(p_.pcm, b.data(), kBurst), -EPIPE);
    ASSERT_EQ(snd_pcm_prepare(p_.pcm), 0);
    EXPECT_EQ(avail(), static_cast<snd_pcm_sframes_t>(p_.buffer_size()));
    size_t at = write_some(b, 0, 2 * kBurst);
    ASSERT_EQ(at, 2 * kBurst);
    const snd_pcm_sframes_t written = avail();
    EXPECT_EQ(written, static_cast<snd_pcm_sframes_t>(p_.buffer_size() - 2 * kBurst));
    card_.play(kBurst);  // the lead-in
    EXPECT_EQ(avail(), written);
    card_.play(kBurst);  // the first burst of b
    EXPECT_EQ(avail(), written + static_cast<snd_pcm_sframes_t>(kBurst));
    play_through(b, at);
    ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);
    Bytes want = frames_of(a, l);
    const Bytes rest = frames_of(b, l);
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_TRUE(heard() == want) << "not every frame of both streams, in order";
  }
}

TEST_F(CardEdges, AudioWrittenDuringAnEmulatedPauseWaitsForTheResume) {
  // A card that cannot pause is stopped; what the application writes while
  // paused goes nowhere until it resumes, then plays from there on.
  ASSERT_NO_FATAL_FAILURE(open(kSixOnCard, "card_nopause"));
  const std::vector<int16_t> audio = tones(12 * kBurst, kSix, 48000);
  size_t at = play_through(audio, 0, 6 * kBurst);
  ASSERT_EQ(snd_pcm_pause(p_.pcm, 1), 0);
  const size_t before = card_.recording().size();
  card_.play(2 * kBurst);
  at = write_some(audio, at, kBurst + 200);
  EXPECT_EQ(at, 7 * kBurst + 200);
  card_.play(3 * kBurst);
  const Bytes during = card_.recording();
  EXPECT_EQ(during.size() - before, 5 * kBurst * 4);
  EXPECT_TRUE(std::all_of(during.begin() + static_cast<long>(before), during.end(), [](uint8_t v) {
    return v == 0;
  })) << "the card played while paused";
  ASSERT_EQ(snd_pcm_pause(p_.pcm, 0), 0);
  play_through(audio, at);
  ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);
  // What the card held at the pause is lost; from frame 6 on, all plays.
  const Bytes all = frames_of(audio, kSixOnCard);
  const Bytes got = heard();
  const size_t frame = all.size() / 13;
  ASSERT_GE(got.size(), 7 * frame);
  EXPECT_TRUE(Bytes(got.end() - 7 * static_cast<long>(frame), got.end()) ==
              Bytes(all.begin() + 6 * static_cast<long>(frame), all.end()))
      << "not frames 6 to 12 after the resume";
}

TEST_F(CardEdges, RewindsAndForwards) {
  // Rewound frames are already encoded: written again they are skipped.
  // A forward shorter than the rewind only skips less; one beyond it
  // leaves silence. avail never exceeds the buffer, even when the card has
  // played past a rewound position.
  struct Case {
    const char *name;
    snd_pcm_uframes_t played, rewind, forward;
  } cases[] = {
      {"rewind 1000, forward 400", 0, 1000, 400},
      {"rewind 1000, forward 1300", 0, 1000, 1300},
      {"rewind all after 1000 played", 1000, 0, 0},
  };
  for (const CardLayout &l : kCardLayouts) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(l.pcm) + ", " + c.name);
      ASSERT_NO_FATAL_FAILURE(open(l));
      const std::vector<int16_t> first = tones(4 * kBurst, l.tones, 48000);
      const std::vector<int16_t> again =
          tones(4 * kBurst, std::vector<double>(l.channels, 250), 48000);
      const std::vector<int16_t> rest = tones(4 * kBurst, l.tones, 48000);
      const snd_pcm_sframes_t buffer = static_cast<snd_pcm_sframes_t>(p_.buffer_size());
      ASSERT_EQ(write_some(first, 0), 4 * kBurst);
      card_.play(c.played);
      const snd_pcm_uframes_t back =
          c.rewind ? c.rewind : static_cast<snd_pcm_uframes_t>(snd_pcm_rewindable(p_.pcm));
      ASSERT_EQ(snd_pcm_rewind(p_.pcm, back), static_cast<snd_pcm_sframes_t>(back));
      EXPECT_LE(avail(), buffer);
      if (c.forward) {
        ASSERT_EQ(snd_pcm_forward(p_.pcm, c.forward), static_cast<snd_pcm_sframes_t>(c.forward));
      }
      card_.play(kBurst);
      EXPECT_GE(avail(), 0);
      EXPECT_LE(avail(), buffer);
      // Written again: the rewound frames that were not forwarded over.
      const size_t skipped = back - std::min<size_t>(back, c.forward);
      for (size_t at = 0; at < skipped; card_.play(kBurst))
        at = write_some(again, at, skipped - at);
      play_through(rest, 0);
      ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);

      std::vector<int16_t> audio = first;
      audio.resize(audio.size() + (c.forward > back ? c.forward - back : 0) * l.channels, 0);
      audio.insert(audio.end(), rest.begin(), rest.end());
      EXPECT_TRUE(heard() == frames_of(audio, l)) << "not the frames of what should be heard";
    }
  }
}

TEST_F(CardEdges, ASlaveWithNoRoomBeyondTheBuffer) {
  // The card holds exactly the plugin's four bursts. Played with an
  // underrun in the middle and ended with a partial frame, every frame
  // plays.
  ASSERT_NO_FATAL_FAILURE(open(kSixOnCard, "card_tight"));
  const std::vector<int16_t> a = tones(8 * kBurst + 700, kSix, 48000);
  const std::vector<int16_t> b = tones(8 * kBurst + 1400, kSix, 48000);
  play_through(a, 0);
  card_.play(8 * kBurst);
  EXPECT_EQ(snd_pcm_writei(p_.pcm, b.data(), kBurst), -EPIPE);
  ASSERT_EQ(snd_pcm_prepare(p_.pcm), 0);
  play_through(b, 0);
  ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);
  Bytes want = frames_of(a, kSixOnCard);
  const Bytes rest = frames_of(b, kSixOnCard);
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_TRUE(heard() == want) << "not every frame of both streams, in order";
}

TEST_F(CardEdges, ADrainThatUnderrunsPlaysToTheEnd) {
  // The card runs dry while 700 samples are still held: the drain starts it
  // again for the last frame.
  for (const CardLayout &l : kCardLayouts) {
    SCOPED_TRACE(l.pcm);
    ASSERT_NO_FATAL_FAILURE(open(l));
    const std::vector<int16_t> audio = tones(3 * kBurst + 700, l.tones, 48000);
    ASSERT_EQ(write_some(audio, 0), frames(audio));
    card_.play(3 * kBurst + 1);
    ASSERT_EQ(snd_pcm_drain(p_.pcm), 0);
    EXPECT_TRUE(heard() == frames_of(audio, l)) << "not every frame, in order";
  }
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new EdgesEnvironment);
  return RUN_ALL_TESTS();
}
