// SPDX-License-Identifier: BSD-2-Clause
// The GStreamer element ac3krnenc in the pipelines users build: byte for
// byte against ac3enc, through Matroska and a52dec and back, its timestamps,
// its negotiation with and without converters in front, and its errors.
// The pipelines run inside this program, so that a sanitizer build checks
// the element's code too.
#include "run_tool.h"
#include "wav_builder.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef AC3ENC_PATH
#error "AC3ENC_PATH must name the ac3enc binary"
#endif

namespace fs = std::filesystem;
using namespace wavtest;

namespace {

constexpr size_t kFrame = 1536;

// What a pipeline did: EOS, or the first error; the warnings on the way.
struct Outcome {
  bool eos = false;
  std::string error;   // "<element>: <message>"
  std::string detail;  // the error's debug text
  std::vector<std::string> warnings;
};

// The buffers that reached the sink named "out".
struct Captured {
  std::vector<GstClockTime> pts, duration;
  std::vector<Bytes> buffers;
  std::string caps;
  GstAudioInfo info;  // for raw audio caps
  bool raw = false;
};

void on_handoff(GstElement *, GstBuffer *buffer, GstPad *pad, gpointer data) {
  Captured &c = *static_cast<Captured *>(data);
  if (c.buffers.empty()) {
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (caps) {
      gchar *s = gst_caps_to_string(caps);
      c.caps = s;
      g_free(s);
      c.raw = gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw") &&
              gst_audio_info_from_caps(&c.info, caps);
      gst_caps_unref(caps);
    }
  }
  c.pts.push_back(GST_BUFFER_PTS(buffer));
  c.duration.push_back(GST_BUFFER_DURATION(buffer));
  Bytes b(gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, b.data(), b.size());
  c.buffers.push_back(std::move(b));
}

std::string from(GstMessage *m) {
  return GST_MESSAGE_SRC(m) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(m)) : "?";
}

// Runs a pipeline to its end and frees it.
Outcome run(GstElement *pipeline) {
  Outcome o;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus *bus = gst_element_get_bus(pipeline);
  for (;;) {
    GstMessage *m = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
    if (!m) {
      o.error = "timeout";
      break;
    }
    const GstMessageType type = GST_MESSAGE_TYPE(m);
    if (type == GST_MESSAGE_EOS) {
      o.eos = true;
    } else {
      GError *e = nullptr;
      gchar *debug = nullptr;
      if (type == GST_MESSAGE_ERROR)
        gst_message_parse_error(m, &e, &debug);
      else
        gst_message_parse_warning(m, &e, &debug);
      const std::string text = from(m) + ": " + (e ? e->message : "");
      if (type == GST_MESSAGE_ERROR) {
        o.error = text;
        o.detail = debug ? debug : "";
      } else {
        o.warnings.push_back(text);
      }
      if (e) g_error_free(e);
      g_free(debug);
    }
    gst_message_unref(m);
    if (type != GST_MESSAGE_WARNING) break;
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return o;
}

// Runs a gst-launch style description to its end.
Outcome run(const std::string &description, Captured *out = nullptr) {
  GError *err = nullptr;
  GstElement *pipeline = gst_parse_launch(description.c_str(), &err);
  if (err) {
    Outcome o;
    o.error = std::string("parse: ") + err->message;
    g_error_free(err);
    if (pipeline) gst_object_unref(pipeline);
    return o;
  }
  if (out) {
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    EXPECT_NE(sink, nullptr) << description;
    if (sink) {
      g_object_set(sink, "signal-handoffs", TRUE, nullptr);
      g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), out);
      gst_object_unref(sink);
    }
  }
  return run(pipeline);
}

bool contains(const std::string &s, const std::string &part) {
  return s.find(part) != std::string::npos;
}

Bytes joined(const Captured &c) {
  Bytes all;
  for (const Bytes &b : c.buffers) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Frames of a stream of `samples` samples: whole frames, the last one
// zero-padded, and one more when the padding is under the 256-sample delay.
size_t frames_for(size_t samples) {
  const size_t frames = (samples + kFrame - 1) / kFrame;
  return frames + (frames * kFrame - samples < 256 ? 1 : 0);
}

Bytes float_wav(const std::vector<int16_t> &s, uint16_t channels, uint32_t rate) {
  Fmt f;
  f.tag = 3;
  f.bits = 32;
  f.channels = channels;
  f.rate = rate;
  return wav({fmt_chunk(f), chunk("data", samples(s, 3, 32))});
}

class GstElementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The element from the build tree, and a registry of our own: nothing
    // from the user's environment or cache.
    for (const char *name : {"GST_PLUGIN_PATH_1_0", "GST_REGISTRY_1_0"}) unsetenv(name);
    setenv("GST_REGISTRY", AC3KRN_GST_REGISTRY, 1);
#ifndef AC3KRN_GST_LOAD_DIRECTLY
    setenv("GST_PLUGIN_PATH", AC3KRN_GST_PLUGIN_DIR, 1);
    gst_init(nullptr, nullptr);
#else
    // A sanitizer build's plugin loads only into an instrumented process,
    // not into gst-plugin-scanner, which scans the registry; so it is loaded
    // here, after the scan of the installed plugins.
    unsetenv("GST_PLUGIN_PATH");
    gst_init(nullptr, nullptr);
    GError *error = nullptr;
    GstPlugin *plugin = gst_plugin_load_file(AC3KRN_GST_PLUGIN_DIR "/libgstac3krn.so", &error);
    ASSERT_NE(plugin, nullptr) << error->message;
    gst_object_unref(plugin);
#endif
  }

  void SetUp() override {
    GstElementFactory *f = gst_element_factory_find("ac3krnenc");
    ASSERT_NE(f, nullptr) << "ac3krnenc not found in " AC3KRN_GST_PLUGIN_DIR;
    gst_object_unref(f);
    // The elements around it come from gstreamer1.0-plugins-base, -good and
    // -ugly (scripts/test.sh installs them).
    std::string missing;
    for (const char *name : {"wavparse", "audioconvert", "audioresample", "audiotestsrc",
                             "ac3parse", "matroskamux", "matroskademux", "a52dec"}) {
      if (GstElementFactory *e = gst_element_factory_find(name))
        gst_object_unref(e);
      else
        missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) GTEST_SKIP() << "GStreamer elements not installed: " << missing;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name)
      if (c == '/') c = '_';
    dir_ = fs::path(AC3KRN_GST_WORK) / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string path(const std::string &name) const { return (dir_ / name).string(); }
  std::string file(const std::string &name, const Bytes &b) const {
    write_file(path(name), b);
    return path(name);
  }
  // ac3enc's output for a file (at `rate` when given).
  Bytes ac3enc(const std::string &in, int kbps = 0, int rate = 0) const {
    std::vector<std::string> argv = {AC3ENC_PATH, "-q"};
    if (kbps) argv.insert(argv.end(), {"-b", std::to_string(kbps)});
    if (rate) argv.insert(argv.end(), {"--rate", std::to_string(rate)});
    const std::string out = in + ".ac3enc.ac3";
    argv.insert(argv.end(), {in, out});
    const clitest::RunResult r = clitest::run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(out);
  }

  fs::path dir_;
};

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

TEST_F(GstElementTest, GivesAc3encBytesForTheSameFile) {
  struct Case {
    const char *name;
    uint16_t channels;
    uint32_t rate;
    std::optional<uint32_t> mask;  // WAVE_FORMAT_EXTENSIBLE with this mask
    size_t samples;
    int kbps;  // 0: the default
  } cases[] = {
      // Padding of 1376 samples: no closing frame of silence.
      {"stereo", 2, 48000, std::nullopt, 100000, 0},
      // 5.1 with rear surrounds; padding of 136 samples: the closing frame.
      {"5.1", 6, 48000, 0x3F, 3 * kFrame + 1400, 0},
      // 5.1 with side surrounds, at 44.1 kHz.
      {"5.1 side", 6, 44100, 0x60F, 77777, 0},
      {"mono", 1, 32000, std::nullopt, 20000, 0},
      {"3/0", 3, 24000, 0x7, 9000, 0},
      {"2/2", 4, 48000, 0x33, 9000, 0},
      {"stereo at 320 kbit/s", 2, 48000, std::nullopt, 5 * kFrame, 320},
      // Layouts the element mixes pass audioconvert unchanged.
      {"2.1", 3, 48000, 0xB, 9000, 0},
      {"3/1", 4, 44100, 0x107, 9000, 0},
      {"7.1", 8, 48000, 0x63F, 9000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stem = c.name;
    for (char &ch : stem)
      if (ch == '/' || ch == ' ') ch = '_';
    const std::string in = file(
        stem + ".wav", pcm16_wav(music(c.samples, c.channels, c.rate), c.channels, c.rate, c.mask));
    const std::string out = in + ".gst.ac3";
    const std::string bitrate = c.kbps ? " bitrate=" + std::to_string(c.kbps) : "";
    // A reduced rate when both are asked for it, each with its warning.
    const bool reduced = c.rate < 32000;
    const Outcome o = run(
        "filesrc location=" + quoted(in) + " ! wavparse ! audioconvert ! ac3krnenc name=enc" +
        bitrate + (reduced ? " reduced-rates=true" : "") + " ! filesink location=" + quoted(out));
    ASSERT_TRUE(o.eos) << o.error << " " << o.detail;
    if (reduced) {
      ASSERT_EQ(o.warnings.size(), 1u);
      EXPECT_TRUE(contains(o.warnings[0], "reduced-rate stream (bsid 9)")) << o.warnings[0];
    } else {
      EXPECT_TRUE(o.warnings.empty()) << o.warnings.front();
    }
    const Bytes want = ac3enc(in, c.kbps, reduced ? c.rate : 0);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(read_file(out), want);
  }
}

// Replaces each buffer by a copy whose samples start at an odd address.
GstPadProbeReturn misalign(GstPad *, GstPadProbeInfo *info, gpointer) {
  GstBuffer *in = GST_PAD_PROBE_INFO_BUFFER(info);
  const gsize size = gst_buffer_get_size(in);
  auto *block = static_cast<guint8 *>(g_malloc(size + 1));
  gst_buffer_extract(in, 0, block + 1, size);
  GstBuffer *out = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), block, size + 1, 1,
                                               size, block, g_free);
  gst_buffer_copy_into(out, in, GST_BUFFER_COPY_METADATA, 0, static_cast<gsize>(-1));
  gst_buffer_unref(in);
  GST_PAD_PROBE_INFO_DATA(info) = out;
  return GST_PAD_PROBE_OK;
}

// Frames that lie inside one such buffer reach the encoder at an odd address
// (the base class hands out part of the buffer); frames across two it copies.
// Both ways must give ac3enc's bytes.
TEST_F(GstElementTest, ReadsSamplesAtAnyAddress) {
  const std::string in = file("in.wav", pcm16_wav(music(20000, 6, 48000), 6, 48000, 0x3F));
  const std::string out = path("out.ac3");
  GstElement *pipeline =
      gst_parse_launch(("filesrc location=" + quoted(in) +
                        " ! wavparse ! ac3krnenc name=enc ! filesink location=" + quoted(out))
                           .c_str(),
                       nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstElement *enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
  GstPad *pad = gst_element_get_static_pad(enc, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, misalign, nullptr, nullptr);
  gst_object_unref(pad);
  gst_object_unref(enc);
  const Outcome o = run(pipeline);
  ASSERT_TRUE(o.eos) << o.error;
  EXPECT_EQ(read_file(out), ac3enc(in));
}

TEST_F(GstElementTest, AfterASeekEncodesAsIfTheFileStartedThere) {
  // The frames held before the seek are dropped and the stream starts anew:
  // what follows is ac3enc's stream of the file from the seek on, with its
  // closing frame where the tail's padding is under 256 samples.
  const uint32_t rate = 48000;
  const size_t at = 12000;  // 0.25 s
  for (size_t n : {size_t{40000}, at + 10 * kFrame + 1400}) {
    SCOPED_TRACE(std::to_string(n) + " samples");
    const std::vector<int16_t> pcm = music(n, 2, rate);
    const std::string in = file("in.wav", pcm16_wav(pcm, 2, rate));
    const std::string tail =
        file("tail.wav", pcm16_wav(std::vector<int16_t>(pcm.begin() + at * 2, pcm.end()), 2, rate));
    GstElement *pipeline = gst_parse_launch(
        ("filesrc location=" + quoted(in) + " ! wavparse ! ac3krnenc ! fakesink name=out").c_str(),
        nullptr);
    ASSERT_NE(pipeline, nullptr);
    Captured out;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(sink, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), &out);
    gst_object_unref(sink);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND),
              GST_STATE_CHANGE_SUCCESS);
    const GstClockTime seek_time = gst_util_uint64_scale(at, GST_SECOND, rate);
    ASSERT_TRUE(gst_element_seek_simple(
        pipeline, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), seek_time));
    const Outcome o = run(pipeline);
    ASSERT_TRUE(o.eos) << o.error;

    Bytes after;
    size_t frames = 0;
    for (size_t k = 0; k < out.buffers.size(); ++k) {
      if (out.pts[k] < seek_time) continue;  // from the preroll before the seek
      if (frames == 0) {
        EXPECT_EQ(out.pts[k], seek_time);
      }
      after.insert(after.end(), out.buffers[k].begin(), out.buffers[k].end());
      ++frames;
    }
    EXPECT_EQ(frames, frames_for(n - at));
    EXPECT_EQ(after, ac3enc(tail));
  }
}

TEST_F(GstElementTest, FramesThatDoNotFitBecomeSilenceWithOneWarningAndACount) {
  // The burst vector at 40 kbit/s: 14 of its 40 frames do not fit. The
  // stream gets a 41st, the closing frame.
  std::ifstream raw(AC3KRN_GST_VECTORS "/burst_48000_2ch.s16le", std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 40 * kFrame * 4);
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  const std::string in = file("burst.wav", pcm16_wav(pcm, 2, 48000));
  Captured out;
  const Outcome o = run("filesrc location=" + quoted(in) +
                            " ! wavparse ! ac3krnenc name=enc bitrate=40 ! fakesink name=out",
                        &out);
  ASSERT_TRUE(o.eos) << o.error;
  EXPECT_EQ(joined(out), ac3enc(in, 40));
  EXPECT_EQ(out.buffers.size(), 41u);
  ASSERT_EQ(o.warnings.size(), 2u);
  EXPECT_TRUE(contains(o.warnings[0], "enc: Frame ")) << o.warnings[0];
  EXPECT_TRUE(contains(o.warnings[0], "did not fit 40 kbit/s and was replaced by silence"))
      << o.warnings[0];
  EXPECT_TRUE(contains(o.warnings[1], "enc: 14 of 41 frames did not fit 40 kbit/s"))
      << o.warnings[1];
}

// Power of one frequency in a channel of interleaved audio (Goertzel).
double tone_power(const std::vector<float> &pcm, unsigned channels, unsigned ch, double hz,
                  double rate, size_t begin, size_t end) {
  const double w = 2 * M_PI * hz / rate;
  double s1 = 0, s2 = 0;
  for (size_t i = begin; i < end; ++i) {
    const double s = pcm[i * channels + ch] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST_F(GstElementTest, RoundTripThroughMatroskaKeepsLengthChannelsAndLevel) {
  // 5.1, each speaker its own tone; 47500 samples leave 116 of padding, so
  // the closing frame carries the last samples out.
  struct Speaker {
    GstAudioChannelPosition position;
    double hz;
  };
  const Speaker speakers[6] = {// WAV order FL FR FC LFE BL BR
                               {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, 500},
                               {GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, 700},
                               {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, 900},
                               {GST_AUDIO_CHANNEL_POSITION_LFE1, 60},
                               {GST_AUDIO_CHANNEL_POSITION_REAR_LEFT, 1100},
                               {GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT, 1300}};
  const uint32_t rate = 48000;
  const size_t n = 47500;
  const double amplitude = 0.25;
  std::vector<int16_t> pcm(n * 6);
  for (size_t i = 0; i < n; ++i)
    for (unsigned c = 0; c < 6; ++c)
      pcm[i * 6 + c] = static_cast<int16_t>(
          std::lround(32768 * amplitude * std::sin(2 * M_PI * speakers[c].hz * i / rate)));
  const std::string in = file("tones.wav", pcm16_wav(pcm, 6, rate, 0x3F));
  const std::string mka = path("tones.mka");
  Outcome o = run("filesrc location=" + quoted(in) +
                  " ! wavparse ! audioconvert ! ac3krnenc ! ac3parse ! matroskamux ! filesink "
                  "location=" +
                  quoted(mka));
  ASSERT_TRUE(o.eos) << o.error;

  Captured out;
  o = run("filesrc location=" + quoted(mka) +
              " ! matroskademux ! ac3parse ! a52dec ! audio/x-raw,format=F32LE,channels=6 ! "
              "fakesink name=out",
          &out);
  ASSERT_TRUE(o.eos) << o.error;
  ASSERT_TRUE(out.raw) << out.caps;
  std::vector<float> dec;
  for (const Bytes &b : out.buffers) {
    // F32LE, whatever the host's byte order.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
      const uint32_t u =
          b[i] | uint32_t{b[i + 1]} << 8 | uint32_t{b[i + 2]} << 16 | uint32_t{b[i + 3]} << 24;
      float f;
      std::memcpy(&f, &u, 4);
      dec.push_back(f);
    }
  }
  // The input's length, delayed by 256 samples and padded to whole frames.
  const size_t length = dec.size() / 6;
  ASSERT_EQ(length, frames_for(n) * kFrame);
  EXPECT_EQ(length, 256 + n + 1396);

  for (unsigned c = 0; c < 6; ++c) {
    // The decoded channel that carries this speaker.
    int ch = -1;
    for (int j = 0; j < 6; ++j)
      if (out.info.position[j] == speakers[c].position) ch = j;
    ASSERT_GE(ch, 0) << out.caps;
    SCOPED_TRACE(speakers[c].hz);
    // Its own tone, and no other speaker's.
    const double own = tone_power(dec, 6, ch, speakers[c].hz, rate, 256, 256 + n);
    for (const Speaker &other : speakers) {
      if (other.hz != speakers[c].hz) {
        EXPECT_LT(tone_power(dec, 6, ch, other.hz, rate, 256, 256 + n), own * 1e-3) << other.hz;
      }
    }
    // Sample for sample the input 256 samples later, to the last sample, at
    // its level.
    double signal = 0, error = 0, tail_error = 0, tail_signal = 0;
    for (size_t i = 0; i < n; ++i) {
      const double want = pcm[i * 6 + c] / 32768.0;
      const double got = dec[(256 + i) * 6 + static_cast<size_t>(ch)];
      signal += want * want;
      error += (got - want) * (got - want);
      if (i >= n - 512) tail_signal += want * want, tail_error += (got - want) * (got - want);
    }
    EXPECT_GT(10 * std::log10(signal / error), 30.0);
    EXPECT_GT(10 * std::log10(tail_signal / tail_error), 20.0);
    EXPECT_NEAR(std::sqrt(signal / n), amplitude / std::sqrt(2.0), 0.01);
  }
}

TEST_F(GstElementTest, TimestampsRunWithoutGapsFromTheFirstSample) {
  struct Case {
    int rate, channels, buffers, samples_per_buffer;
    GstClockTime offset;  // the first sample's timestamp
  } cases[] = {
      {48000, 2, 6, 1024, 0},               // 4 whole frames: the closing frame follows
      {44100, 2, 4, 1477, GST_SECOND},      // 236 samples of padding: the closing frame
      {32000, 1, 4, 793, 0},                // 1436 samples of padding: none
      {8000, 6, 3, 2000, 3 * GST_MSECOND},  // the quarter rate, 5.1
  };
  for (const Case &c : cases) {
    const size_t n = static_cast<size_t>(c.buffers) * c.samples_per_buffer;
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(n) + " samples");
    Captured out;
    const Outcome o = run("audiotestsrc wave=pink-noise num-buffers=" + std::to_string(c.buffers) +
                              " samplesperbuffer=" + std::to_string(c.samples_per_buffer) +
                              " timestamp-offset=" + std::to_string(c.offset) +
                              " ! audio/x-raw,format=S16LE,rate=" + std::to_string(c.rate) +
                              ",channels=" + std::to_string(c.channels) +
                              " ! ac3krnenc reduced-rates=true ! fakesink name=out",
                          &out);
    ASSERT_TRUE(o.eos) << o.error;
    EXPECT_TRUE(contains(out.caps, "audio/x-ac3")) << out.caps;
    EXPECT_TRUE(contains(out.caps, "framed=(boolean)true")) << out.caps;
    EXPECT_TRUE(contains(out.caps, "alignment=(string)frame")) << out.caps;
    EXPECT_TRUE(contains(out.caps, "rate=(int)" + std::to_string(c.rate))) << out.caps;
    EXPECT_TRUE(contains(out.caps, "channels=(int)" + std::to_string(c.channels))) << out.caps;

    const size_t frames = frames_for(n);
    ASSERT_EQ(out.buffers.size(), frames);
    EXPECT_EQ(out.pts.front(), c.offset);
    for (size_t k = 0; k < frames; ++k) {
      ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(out.pts[k])) << k;
      ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(out.duration[k])) << k;
      // Each frame starts where the previous one ended, at its first sample.
      EXPECT_EQ(out.pts[k], c.offset + gst_util_uint64_scale(k * kFrame, GST_SECOND,
                                                             static_cast<guint64>(c.rate)))
          << k;
      if (k + 1 < frames) {
        EXPECT_EQ(out.pts[k] + out.duration[k], out.pts[k + 1]) << k;
      }
      EXPECT_EQ(out.buffers[k].size(), out.buffers[0].size()) << k;
    }
    EXPECT_EQ(out.pts.back() + out.duration.back(),
              c.offset +
                  gst_util_uint64_scale(frames * kFrame, GST_SECOND, static_cast<guint64>(c.rate)));
  }
}

TEST_F(GstElementTest, RefusesWhatItCannotTakeAndConvertersMendIt) {
  const std::vector<int16_t> eight = music(4000, 8, 48000);
  const std::vector<int16_t> stereo = music(4000, 2, 96000);
  struct Case {
    const char *name;
    Bytes wav;
    const char *why;        // in the error without converters
    const char *converted;  // in the encoder's output caps with them
    size_t samples;         // at the rate of the output
  } cases[] = {
      {"8 channels with FLC FRC", pcm16_wav(eight, 8, 48000, 0xFF),
       "ac3krnenc cannot take 8 channels (FL FR FC LFE RL RR FLC FRC)", "channels=(int)2", 4000},
      {"96 kHz", pcm16_wav(stereo, 2, 96000), "ac3krnenc cannot take 96000 Hz", "rate=(int)48000",
       2000},
      // A reduced rate without reduced-rates.
      {"22.05 kHz", pcm16_wav(music(4000, 2, 22050), 2, 22050),
       "ac3krnenc cannot take 22050 Hz, a reduced rate, which it takes only with "
       "reduced-rates=true: put audioresample in front of it",
       "rate=(int)44100", 8000},
      {"float", float_wav(music(4000, 2, 48000), 2, 48000), "ac3krnenc cannot take F32LE samples",
       "channels=(int)2", 4000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = file(std::string(c.name) + ".wav", c.wav);
    Outcome o =
        run("filesrc location=" + quoted(in) + " ! wavparse ! ac3krnenc name=enc ! fakesink");
    EXPECT_FALSE(o.eos);
    EXPECT_TRUE(contains(o.error, "enc: " + std::string(c.why))) << o.error;
    EXPECT_TRUE(contains(o.error, "put audio")) << o.error;

    Captured out;
    o = run("filesrc location=" + quoted(in) +
                " ! wavparse ! audioconvert ! audioresample ! ac3krnenc ! fakesink name=out",
            &out);
    EXPECT_TRUE(o.eos) << o.error;
    EXPECT_TRUE(o.warnings.empty()) << o.warnings.front();
    EXPECT_TRUE(contains(out.caps, c.converted)) << out.caps;
    EXPECT_EQ(out.buffers.size(), frames_for(c.samples));
  }
}

TEST_F(GstElementTest, BitRatesTheEncoderRefusesAreElementErrors) {
  struct Case {
    int rate, channels, kbps;
    const char *message;
  } cases[] = {
      {24000, 2, 640, "640 kbit/s is not an AC-3 bit rate at 24000 Hz (valid: 16 20 24"},
      {48000, 6, 32, "6 channels do not fit 32 kbit/s, not even silence; the lowest bit rate"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o =
        run("audiotestsrc num-buffers=4 ! audio/x-raw,format=S16LE,rate=" + std::to_string(c.rate) +
            ",channels=" + std::to_string(c.channels) +
            " ! ac3krnenc name=enc reduced-rates=true bitrate=" + std::to_string(c.kbps) +
            " ! fakesink");
    EXPECT_FALSE(o.eos);
    EXPECT_TRUE(contains(o.error, std::string("enc: ") + c.message)) << o.error;
  }
}

// --- Layouts, latency, tags, messages, failures and the rank -----------------

// Every error and warning of a run; it ends at EOS, or once `settle` has
// passed without a message after the first error.
struct Messages {
  bool eos = false;
  std::vector<std::string> errors, warnings;
};

void await_end(GstBus *bus, Messages &m, GstClockTime settle = GST_SECOND / 2) {
  for (;;) {
    GstMessage *msg = gst_bus_timed_pop_filtered(
        bus, m.errors.empty() ? 120 * GST_SECOND : settle,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
    if (!msg) {
      if (m.errors.empty()) m.errors.push_back("timeout");
      return;
    }
    const GstMessageType type = GST_MESSAGE_TYPE(msg);
    if (type == GST_MESSAGE_EOS) {
      m.eos = true;
      gst_message_unref(msg);
      return;
    }
    GError *e = nullptr;
    if (type == GST_MESSAGE_ERROR)
      gst_message_parse_error(msg, &e, nullptr);
    else
      gst_message_parse_warning(msg, &e, nullptr);
    (type == GST_MESSAGE_ERROR ? m.errors : m.warnings)
        .push_back(from(msg) + ": " + (e ? e->message : ""));
    if (e) g_error_free(e);
    gst_message_unref(msg);
  }
}

// Runs a pipeline (freed after) to its end.
Messages collect(GstElement *pipeline) {
  Messages m;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus *bus = gst_element_get_bus(pipeline);
  await_end(bus, m);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return m;
}

GstElement *launch(const std::string &description) {
  GError *err = nullptr;
  GstElement *pipeline = gst_parse_launch(description.c_str(), &err);
  EXPECT_EQ(err, nullptr) << err->message;
  if (err) g_error_free(err);
  return pipeline;
}

size_t count_from(const std::vector<std::string> &messages, const std::string &element) {
  return static_cast<size_t>(std::count_if(
      messages.begin(), messages.end(), [&](auto &s) { return s.rfind(element + ": ", 0) == 0; }));
}

TEST_F(GstElementTest, EveryLayoutGoesInWithoutConvertersAsAc3encCodesIt) {
  // The WAV masks as wavparse hands them over, in GStreamer's order: each
  // speaker must reach its own A/52 channel, and the layouts the encoder
  // mixes must give ac3enc's mix to the bit. Mono may come as one FC or FL.
  struct Case {
    const char *name;
    uint16_t channels;
    uint32_t mask;
  } cases[] = {
      {"mono as FC", 1, 0x4},
      {"3/0", 3, 0x7},
      {"2/2 rear", 4, 0x33},
      {"2/2 side", 4, 0x603},
      {"3/2 rear", 5, 0x37},
      {"3/2 side", 5, 0x607},
      {"3/2+LFE side", 6, 0x60F},
      {"mono as FL", 1, 0x1},
      {"2.1", 3, 0xB},
      {"3.1", 4, 0xF},
      {"4.1 side", 5, 0x60B},
      {"2/1", 3, 0x103},
      {"3/1", 4, 0x107},
      {"7.1", 8, 0x63F},
      {"6.1", 7, 0x70F},
      {"6.0 rear", 6, 0x137},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stem = c.name;
    for (char &ch : stem)
      if (ch == '/' || ch == ' ' || ch == '+') ch = '_';
    const std::string in = file(
        stem + ".wav", pcm16_wav(music(5 * kFrame + 300, c.channels), c.channels, 48000, c.mask));
    const std::string out = in + ".gst.ac3";
    const Outcome o = run("filesrc location=" + quoted(in) +
                          " ! wavparse ! ac3krnenc ! filesink location=" + quoted(out));
    ASSERT_TRUE(o.eos) << o.error << " " << o.detail;
    const Bytes want = ac3enc(in);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(read_file(out), want);
  }
}

TEST_F(GstElementTest, LatencyIsOneFrameOnTopOfUpstreams) {
  for (int rate : {48000, 44100, 8000}) {
    SCOPED_TRACE(rate);
    GstElement *pipeline =
        launch("audiotestsrc ! audio/x-raw,format=S16LE,channels=2,rate=" + std::to_string(rate) +
               " ! ac3krnenc name=enc reduced-rates=true ! fakesink");
    ASSERT_NE(pipeline, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND),
              GST_STATE_CHANGE_SUCCESS);
    GstElement *enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
    GstPad *sink = gst_element_get_static_pad(enc, "sink");
    GstPad *src = gst_element_get_static_pad(enc, "src");
    GstQuery *up = gst_query_new_latency(), *own = gst_query_new_latency();
    ASSERT_TRUE(gst_pad_peer_query(sink, up));
    ASSERT_TRUE(gst_pad_query(src, own));
    GstClockTime up_min, up_max, min, max;
    gst_query_parse_latency(up, nullptr, &up_min, &up_max);
    gst_query_parse_latency(own, nullptr, &min, &max);
    const GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, kFrame, rate);
    EXPECT_EQ(min, up_min + frame);
    if (GST_CLOCK_TIME_IS_VALID(up_max)) {
      EXPECT_EQ(max, up_max + frame);
    } else {
      EXPECT_FALSE(GST_CLOCK_TIME_IS_VALID(max));
    }
    gst_query_unref(up);
    gst_query_unref(own);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(enc);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
}

GstPadProbeReturn record_bitrates(GstPad *, GstPadProbeInfo *info, gpointer data) {
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
    GstTagList *tags = nullptr;
    gst_event_parse_tag(event, &tags);
    auto *seen = static_cast<std::pair<guint, guint> *>(data);
    gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &seen->first);
    gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &seen->second);
  }
  return GST_PAD_PROBE_OK;
}

TEST_F(GstElementTest, BitRateTagsAreInBitsPerSecond) {
  struct Case {
    int channels, rate, bitrate;  // bitrate 0: the default
    guint bits;
  } cases[] = {{2, 48000, 0, 192000}, {6, 44100, 640, 640000}, {1, 24000, 0, 48000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    GstElement *pipeline = launch(
        "audiotestsrc num-buffers=2 samplesperbuffer=1536 ! audio/x-raw,format=S16LE,channels=" +
        std::to_string(c.channels) + ",rate=" + std::to_string(c.rate) +
        " ! ac3krnenc reduced-rates=true bitrate=" + std::to_string(c.bitrate) +
        " ! fakesink name=out");
    ASSERT_NE(pipeline, nullptr);
    std::pair<guint, guint> seen{0, 0};
    GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad *pad = gst_element_get_static_pad(out, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, record_bitrates, &seen, nullptr);
    gst_object_unref(pad);
    gst_object_unref(out);
    const Messages m = collect(pipeline);
    ASSERT_TRUE(m.eos);
    EXPECT_EQ(seen.first, c.bits);
    EXPECT_EQ(seen.second, c.bits);
  }
}

TEST_F(GstElementTest, ARefusedFormatIsExplainedOnce) {
  // FL FR FC LFE RL RR FLC FRC: no layout the element takes.
  const std::string in = file("8.wav", pcm16_wav(music(4000, 8, 48000), 8, 48000, 0xFF));
  const Messages m = collect(
      launch("filesrc location=" + quoted(in) + " ! wavparse ! ac3krnenc name=enc ! fakesink"));
  EXPECT_FALSE(m.eos);
  EXPECT_EQ(count_from(m.errors, "enc"), 1u) << testing::PrintToString(m.errors);
}

TEST_F(GstElementTest, SilencedFramesAreReportedAgainAfterASeek) {
  // The burst vector at 40 kbit/s: its frame 0 does not fit, and 14 of its
  // 41 frames in all. Frame 0 is reported in the preroll; after a seek back
  // to the start the stream is new, and so are its warning and its count.
  std::ifstream raw(AC3KRN_GST_VECTORS "/burst_48000_2ch.s16le", std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(bytes.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  const std::string in = file("burst.wav", pcm16_wav(pcm, 2, 48000));
  GstElement *pipeline = launch("filesrc location=" + quoted(in) +
                                " ! wavparse ! ac3krnenc name=enc bitrate=40 ! fakesink");
  ASSERT_NE(pipeline, nullptr);
  GstBus *bus = gst_element_get_bus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND),
            GST_STATE_CHANGE_SUCCESS);
  std::vector<std::string> preroll;
  while (GstMessage *msg = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING)) {
    preroll.push_back(from(msg));
    gst_message_unref(msg);
  }
  EXPECT_EQ(preroll, std::vector<std::string>{"enc"});
  ASSERT_TRUE(gst_element_seek_simple(
      pipeline, GST_FORMAT_TIME,
      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  Messages m;
  await_end(bus, m);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  ASSERT_TRUE(m.eos);
  ASSERT_EQ(m.warnings.size(), 2u) << testing::PrintToString(m.warnings);
  EXPECT_TRUE(contains(m.warnings[0], "enc: Frame 0 did not fit 40 kbit/s")) << m.warnings[0];
  EXPECT_TRUE(contains(m.warnings[1], "enc: 14 of 41 frames did not fit")) << m.warnings[1];
}

// An allocator that has no memory to give.
struct EmptyAllocator {
  GstAllocator parent;
};
struct EmptyAllocatorClass {
  GstAllocatorClass parent_class;
};
G_DEFINE_TYPE(EmptyAllocator, empty_allocator, GST_TYPE_ALLOCATOR)
GstMemory *no_memory(GstAllocator *, gsize, GstAllocationParams *) { return nullptr; }
void empty_allocator_class_init(EmptyAllocatorClass *klass) {
  GST_ALLOCATOR_CLASS(klass)->alloc = no_memory;
}
void empty_allocator_init(EmptyAllocator *a) { GST_ALLOCATOR_CAST(a)->mem_type = "empty"; }

TEST_F(GstElementTest, AnOutputBufferItCannotGetStopsTheStream) {
  // Input made beforehand, then no memory anywhere: the frame is not dropped
  // as if it had gone out, the element fails with an error, and the source
  // stops on the flow it returns.
  GstElement *pipeline = launch(
      "appsrc name=src format=time caps=audio/x-raw,format=S16LE,layout=interleaved,channels=2,"
      "channel-mask=(bitmask)0x3,"
      "rate=48000 ! ac3krnenc name=enc ! fakesink");
  ASSERT_NE(pipeline, nullptr);
  GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  const std::vector<int16_t> pcm = music(4 * kFrame, 2);
  for (size_t k = 0; k < 4; ++k) {
    GstBuffer *b = gst_buffer_new_allocate(nullptr, kFrame * 4, nullptr);
    gst_buffer_fill(b, 0, pcm.data() + k * kFrame * 2, kFrame * 4);
    GST_BUFFER_PTS(b) = gst_util_uint64_scale_int(GST_SECOND, static_cast<int>(k * kFrame), 48000);
    GstFlowReturn ret = GST_FLOW_ERROR;
    g_signal_emit_by_name(src, "push-buffer", b, &ret);
    gst_buffer_unref(b);
    ASSERT_EQ(ret, GST_FLOW_OK);
  }
  GstFlowReturn ret = GST_FLOW_ERROR;
  g_signal_emit_by_name(src, "end-of-stream", &ret);
  gst_object_unref(src);
  gst_allocator_set_default(GST_ALLOCATOR(g_object_new(empty_allocator_get_type(), nullptr)));
  const Messages m = collect(pipeline);
  gst_allocator_set_default(gst_allocator_find(GST_ALLOCATOR_SYSMEM));
  EXPECT_FALSE(m.eos);
  ASSERT_FALSE(m.errors.empty());
  EXPECT_EQ(m.errors.front(), "enc: out of memory");
  EXPECT_EQ(count_from(m.errors, "src"), 1u) << testing::PrintToString(m.errors);
}

TEST_F(GstElementTest, EncodebinFindsItByItsRank) {
  // encodebin picks encoders by rank alone: an AC-3 profile must reach
  // ac3krnenc.
  const std::string out = path("encodebin.ac3");
  const Messages m = collect(
      launch("audiotestsrc num-buffers=8 samplesperbuffer=1536 ! "
             "audio/x-raw,format=S16LE,channels=2,rate=48000 ! encodebin profile=audio/x-ac3 ! "
             "filesink location=" +
             quoted(out)));
  ASSERT_TRUE(m.eos) << testing::PrintToString(m.errors);
  const Bytes ac3 = read_file(out);
  ASSERT_GE(ac3.size(), 2u);
  EXPECT_EQ(ac3[0], 0x0B);
  EXPECT_EQ(ac3[1], 0x77);
}

}  // namespace
