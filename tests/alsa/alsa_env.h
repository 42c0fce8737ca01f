// SPDX-License-Identifier: BSD-2-Clause
// The set-up of the ALSA plugin tests: a configuration of their own (given
// to alsa-lib through ALSA_CONFIG_PATH, which replaces the system's, so no
// sound card is involved) that loads the plugin and the test card from the
// build tree, and small wrappers around snd_pcm_*.
#ifndef AC3KRN_TEST_ALSA_ENV_H
#define AC3KRN_TEST_ALSA_ENV_H

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../cli/run_tool.h"

#ifndef AC3KRN_PLUGIN_PATH
#error "AC3KRN_PLUGIN_PATH must name libasound_module_pcm_ac3krn.so"
#endif
#ifndef AC3KRN_ALSA_CONF_DIR
#error "AC3KRN_ALSA_CONF_DIR must name the folder of the shipped configuration files"
#endif
#ifndef AC3KRN_TESTCARD_PATH
#error "AC3KRN_TESTCARD_PATH must name the test card plugin"
#endif

namespace alsatest {

using Bytes = std::vector<uint8_t>;
// One AC-3 frame covers 1536 sample frames, and its burst fills the same time as 16-bit stereo:
// 1536 * 4 = 6144 bytes, the unit in which the tests count bursts.
inline constexpr snd_pcm_uframes_t kBurst = 1536;

// A function-local static in an inline function, so every source file that includes this header
// shares one string. It is empty until Environment::SetUp assigns it through the reference.
inline std::string &dir() {
  static std::string d;
  return d;
}
// What alsa-lib and the plugin reported through the error handler.
inline std::string &errors() {
  // Messages pile up here until the next Pcm::open clears them, so a failed setup() can still be
  // examined together with what its open reported.
  static std::string e;
  return e;
}

// The source files alsa-lib named with those messages, one a line.
inline std::string &error_files() {
  static std::string f;
  return f;
}

inline void on_alsa_error(const char *file, int, const char *, int, const char *fmt, ...) {
  error_files() += file ? file : "";
  error_files() += '\n';
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  errors() += buf;
  errors() += '\n';
}

// Where the file slave of PCM `name` writes.
inline std::string out_file(const std::string &name) { return dir() + "/" + name + ".iec"; }

// Yields an alsa-lib compound to splice in after a slave key. The sink discards the audio, so the
// raw bursts in the file are the only output.
inline std::string file_slave(const std::string &name) {
  return "{ type file; slave.pcm \"sink\"; file \"" + out_file(name) + "\"; format raw }";
}

// A file that cannot be opened reads as empty, which lets a test check that a slave received
// nothing without first asking whether its file exists.
inline Bytes read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const std::string &path, const Bytes &b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The configuration every test of a process shares.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir() = clitest::make_scratch_dir("ac3krn-alsa");
    ASSERT_FALSE(dir().empty());
    const std::string card = "{ type ac3krn_testcard }";
    std::string c;
    c += "pcm_type.ac3krn { lib \"" AC3KRN_PLUGIN_PATH "\" }\n";
    c += "pcm_type.ac3krn_testcard { lib \"" AC3KRN_TESTCARD_PATH "\" }\n";
    c += "pcm.sink { type null }\n";
    c += "pcm.six { type ac3krn; slave.pcm " + file_slave("six") + " }\n";
    c += "pcm.two { type ac3krn; channels 2; bitrate 192; slave.pcm " + file_slave("two") + " }\n";
    c += "pcm.one { type ac3krn; channels 1; slave.pcm " + file_slave("one") + " }\n";
    c += "pcm.low { type ac3krn; channels 2; bitrate 40; slave.pcm " + file_slave("low") + " }\n";
    // The README's plug PCM for standard 5.1 WAV files (FL FR FC LFE BL BR).
    c += "pcm.wav51 { type plug; slave.pcm \"six\"; ttable { 0.0 1 1.1 1 2.4 1 3.5 1 4.2 1 5.3 1 } "
         "}\n";
    c += "pcm.named_file { type file; slave.pcm \"sink\"; file \"" + out_file("by_name") +
         "\"; format raw }\n";
    c += "pcm.by_name { type ac3krn; slave \"named_file\" }\n";
    c += "pcm.rates { type ac3krn; channels 2; slave.pcm " + file_slave("rates_any") +
         "; slave.pcm_44100 " + file_slave("rates_44100") + " }\n";
    c += "pcm.card { type ac3krn; slave.pcm " + card + " }\n";
    c += "pcm.card_7_1 { type ac3krn; layout \"7.1\"; slave.pcm " + card + " }\n";
    c += "pcm.card_nopause { type ac3krn; slave.pcm { type ac3krn_testcard; pause false } }\n";
    c += "pcm.card48 { type ac3krn; slave.pcm { type ac3krn_testcard; rate 48000 } }\n";
    c += "pcm.bad_key { type ac3krn; colour red; slave.pcm \"sink\" }\n";
    c += "pcm.bad_slave_key { type ac3krn; slave.speed 2; slave.pcm \"sink\" }\n";
    c += "pcm.bad_bitrate { type ac3krn; bitrate 100; slave.pcm \"sink\" }\n";
    c += "pcm.bad_channels { type ac3krn; channels 8; slave.pcm \"sink\" }\n";
    c += "pcm.bad_buffer { type ac3krn; buffer_bursts 2; slave.pcm \"sink\" }\n";
    c += "pcm.bad_layout { type ac3krn; layout \"5.1\"; slave.pcm \"sink\" }\n";
    c += "pcm.layout_channels { type ac3krn; layout \"2.1\"; channels 6; slave.pcm \"sink\" }\n";
    // Layouts the plugin mixes into one AC-3 codes.
    for (const char *l : {"2.1", "3/1", "7.1"}) {
      std::string name = std::string("layout_") + l;
      for (char &ch : name)
        if (ch == '.' || ch == '/') ch = '_';
      c += "pcm." + name + " { type ac3krn; layout \"" + l + "\"; slave.pcm " + file_slave(name) +
           " }\n";
    }
    c += "pcm.layout_stereo { type ac3krn; layout stereo; slave.pcm " +
         file_slave("layout_stereo") + " }\n";
    c += "pcm.no_fit { type ac3krn; bitrate 32; slave.pcm \"sink\" }\n";
    c += "pcm.no_slave { type ac3krn; slave.pcm \"nowhere\" }\n";
    c += "pcm.no_card { type ac3krn; slave.pcm \"nowhere:CARD=9,DEV=0\" }\n";
    c += "pcm.no_slave_44100 { type ac3krn; slave.pcm \"sink\"; slave.pcm_44100 \"nowhere\" }\n";
    c += "pcm.default_slave { type ac3krn }\n";
    c += "pcm.loop { type ac3krn; slave.pcm \"loop\" }\n";
    // The shipped definitions, on stand-ins for the card's outputs whose
    // file names tell the card, device and channel-status bytes they got.
    c += "defaults.pcm.iec958.card 0\ndefaults.pcm.iec958.device 0\n";
    c += "defaults.namehint.basic on\n";
    for (const char *out : {"iec958", "hdmi"}) {
      c += std::string("pcm.") + out + " { @args [ CARD DEV AES0 AES1 AES2 AES3 ]\n";
      c += "  @args.CARD { type string; default none }\n";
      c += "  @args.DEV { type integer; default 0 }\n";
      for (const char *aes : {"AES0", "AES1", "AES2", "AES3"})
        c += std::string("  @args.") + aes + " { type integer }\n";
      c += "  type file; slave.pcm \"sink\"; format raw\n";
      c += "  file { @func concat strings [ \"" + dir() + "/" + out +
           "-\" $CARD \"-\" $DEV \"-\" $AES0 \"-\" $AES1 \"-\" $AES2 \"-\" $AES3 "
           "\".iec\" ] } }\n";
    }
    c += "<" AC3KRN_ALSA_CONF_DIR "/50-ac3krn.conf>\n";
    c += "<" AC3KRN_ALSA_CONF_DIR "/99-ac3krn-a52.conf>\n";
    const std::string path = dir() + "/asoundrc";
    write_file(path, Bytes(c.begin(), c.end()));
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    snd_lib_error_set_handler(on_alsa_error);
  }
  void TearDown() override {
    snd_lib_error_set_handler(nullptr);
    std::filesystem::remove_all(dir());
  }
};

// A playback PCM, closed when it goes.
struct Pcm {
  snd_pcm_t *pcm = nullptr;
  Pcm() = default;
  // The destructor closes the handle, so a copy would close it a second time.
  Pcm(const Pcm &) = delete;
  Pcm &operator=(const Pcm &) = delete;
  ~Pcm() { close(); }

  int open(const std::string &name, int mode = 0) {
    errors().clear();
    error_files().clear();
    return snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, mode);
  }
  void close() {
    if (pcm) snd_pcm_close(pcm);
    pcm = nullptr;
  }
  // 16-bit interleaved at `rate`; the period and buffer sizes asked for.
  int setup(unsigned channels, unsigned rate, snd_pcm_uframes_t period = kBurst,
            snd_pcm_uframes_t buffer = 4 * kBurst,
            snd_pcm_access_t access = SND_PCM_ACCESS_RW_INTERLEAVED) {
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    int err;
    if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0 ||
        (err = snd_pcm_hw_params_set_access(pcm, hw, access)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0 ||
        (err = snd_pcm_hw_params_set_period_size(pcm, hw, period, 0)) < 0 ||
        (err = snd_pcm_hw_params_set_buffer_size(pcm, hw, buffer)) < 0)
      return err;
    return snd_pcm_hw_params(pcm, hw);
  }
  snd_pcm_uframes_t buffer_size() {
    snd_pcm_uframes_t b = 0, p = 0;
    snd_pcm_get_params(pcm, &b, &p);
    return b;
  }
  // Writes everything in chunks of `chunk` frames, blocking.
  void write_all(const std::vector<int16_t> &pcm16, unsigned channels, size_t chunk) {
    const size_t frames = pcm16.size() / channels;
    for (size_t done = 0; done < frames;) {
      const size_t n = std::min(chunk, frames - done);
      const snd_pcm_sframes_t w = snd_pcm_writei(pcm, pcm16.data() + done * channels, n);
      ASSERT_GT(w, 0) << snd_strerror(static_cast<int>(w));
      done += static_cast<size_t>(w);
    }
  }
};

// The test card's clock and recording, reached in the card's library as
// alsa-lib loaded it.
struct Card {
  void (*play)(unsigned long frames) = nullptr;
  const unsigned char *(*recording_)(size_t *) = nullptr;
  void (*clear)() = nullptr;

  Card() {
    // RTLD_NOLOAD finds the library only if it is already loaded, so the pointers reach the very
    // instance the PCM uses. Before a card PCM has been opened they stay null; construct a Card
    // after the open.
    void *lib = dlopen(AC3KRN_TESTCARD_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return;
    play = reinterpret_cast<void (*)(unsigned long)>(dlsym(lib, "ac3krn_testcard_play"));
    recording_ = reinterpret_cast<const unsigned char *(*)(size_t *)>(
        dlsym(lib, "ac3krn_testcard_recording"));
    clear = reinterpret_cast<void (*)()>(dlsym(lib, "ac3krn_testcard_clear"));
    // Gives back just the reference taken above; the pointers hold for as long as alsa-lib keeps
    // the library loaded.
    dlclose(lib);
  }
  bool ok() const { return play && recording_ && clear; }
  Bytes recording() const {
    size_t n = 0;
    const unsigned char *p = recording_(&n);
    // A copy, so later play() or clear() calls do not change what the test holds.
    return Bytes(p, p + n);
  }
};

// A sine of its own for each channel, `level` of full scale.
inline std::vector<int16_t> tones(size_t frames, const std::vector<double> &hz, unsigned rate,
                                  double level = 0.3) {
  // Interleaved, one channel per entry of hz, each starting at phase 0. The default level peaks at
  // about 9830.
  std::vector<int16_t> s(frames * hz.size());
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < hz.size(); ++c)
      s[i * hz.size() + c] = static_cast<int16_t>(
          std::lround(32767 * level * std::sin(2 * M_PI * hz[c] * static_cast<double>(i) / rate)));
  return s;
}

inline Bytes le_bytes(const std::vector<int16_t> &s) {
  Bytes b(2 * s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    b[2 * i] = static_cast<uint8_t>(s[i]);
    b[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s[i]) >> 8);
  }
  return b;
}

#ifdef AC3ENC_PATH
// What ac3enc --spdif makes of raw audio whose channels are already in
// ac3enc's order: the bursts the plugin must send for the same audio.
inline Bytes ac3enc_spdif(const std::vector<int16_t> &pcm, unsigned channels, unsigned rate,
                          int kbps) {
  const std::string in = dir() + "/enc.raw", out = dir() + "/enc.iec";
  write_file(in, le_bytes(pcm));
  clitest::RunResult r =
      clitest::run({AC3ENC_PATH, "-q", "--spdif", "--raw", "--rate", std::to_string(rate),
                    "--channels", std::to_string(channels), "-b", std::to_string(kbps), in, out});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(out);
}
#endif

}  // namespace alsatest

#endif
