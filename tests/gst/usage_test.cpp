// SPDX-License-Identifier: BSD-2-Clause
// ac3krnenc as players and live pipelines use it: playbin asking whether it
// must put converters in front, sources that leave the channel count free,
// mono tagged with any position, the bitrate property out of range or set
// while running, an input without samples, and the reduced rates, offered
// only with the reduced-rates property.
#include "wav_builder.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace wavtest;

namespace {

// An AC-3 frame codes 1536 samples per channel. The tests build input lengths and expected decoded
// sizes from it.
constexpr size_t kFrame = 1536;

// What a pipeline did: EOS or its first error, the warnings on the way, and
// what reached the sink named "out".
struct Outcome {
  // When a run ends by timeout or error this stays false, so the tests assert it first and print
  // error as the reason.
  bool eos = false;
  std::string error;  // "<element>: <message>"
  std::vector<std::string> warnings;
  std::string caps;  // the sink's caps
  size_t buffers = 0;
  Bytes bytes;
};

// Runs on the sink's streaming thread and writes through data into the Outcome that run() holds.
// run() therefore stops the pipeline before it returns that object.
void on_handoff(GstElement *, GstBuffer *buffer, GstPad *pad, gpointer data) {
  Outcome &r = *static_cast<Outcome *>(data);
  // A caps event precedes the first buffer, so the pad has its caps by now. Later caps are not
  // looked at, and without a buffer the string stays empty.
  if (r.buffers++ == 0) {
    if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
      gchar *s = gst_caps_to_string(caps);
      r.caps = s;
      g_free(s);
      gst_caps_unref(caps);
    }
  }
  // The old size is the write offset, so the buffers end up joined in order as one byte stream.
  const size_t at = r.bytes.size();
  r.bytes.resize(at + gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, r.bytes.data() + at, gst_buffer_get_size(buffer));
}

// Takes only error and warning messages, since whatever is not an error is parsed as a warning.
// The message still belongs to the caller.
std::string text_of(GstMessage *m) {
  GError *e = nullptr;
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
    gst_message_parse_error(m, &e, nullptr);
  else
    gst_message_parse_warning(m, &e, nullptr);
  // The text is copied into the string before the GError that owns it is freed.
  std::string s = std::string(GST_MESSAGE_SRC(m) ? GST_OBJECT_NAME(GST_MESSAGE_SRC(m)) : "?") +
                  ": " + (e ? e->message : "");
  if (e) g_error_free(e);
  return s;
}

GstElement *parse(const std::string &description) {
  GError *err = nullptr;
  GstElement *pipeline = gst_parse_launch(description.c_str(), &err);
  // The streamed part is evaluated only when the check fails, so err->message is not read while
  // err is null. The failure is not fatal: gst_parse_launch can return a pipeline along with an
  // error, and that pipeline is still handed back.
  EXPECT_EQ(err, nullptr) << description << ": " << err->message;
  if (err) g_error_free(err);
  return pipeline;
}

// Runs a pipeline to its end and frees it.
Outcome run(const std::string &description) {
  Outcome r;
  GstElement *pipeline = parse(description);
  if (!pipeline) return r;
  // The named sink is optional. A pipeline ending in a filesink reports only eos, error and
  // warnings, and leaves caps, buffers and bytes at their defaults.
  if (GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out")) {
    // fakesink emits its handoff signal only with this property on, and both steps must come
    // before the state change or the first buffers would be missed.
    g_object_set(sink, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), &r);
    gst_object_unref(sink);
  }
  // The result is not checked here, because an element that fails posts an error. The bus queues
  // messages, so one posted before the loop starts is still found.
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus *bus = gst_element_get_bus(pipeline);
  // Warnings are collected and waiting goes on; EOS or an error ends the loop. The 60 seconds
  // apply to each wait, not to the whole run, so a warning starts them afresh.
  for (;;) {
    GstMessage *m = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
    if (!m) {
      r.error = "timeout";
      break;
    }
    // The type is kept in a local because the message is released before the loop decides whether
    // to stop.
    const GstMessageType type = GST_MESSAGE_TYPE(m);
    if (type == GST_MESSAGE_EOS)
      r.eos = true;
    else if (type == GST_MESSAGE_ERROR)
      r.error = text_of(m);
    else
      r.warnings.push_back(text_of(m));
    gst_message_unref(m);
    if (type != GST_MESSAGE_WARNING) break;
  }
  // Going to NULL stops the streaming threads, so on_handoff can no longer touch r once it is
  // returned. An element must also be in NULL before its last reference goes.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return r;
}

bool contains(const std::string &s, const std::string &part) {
  return s.find(part) != std::string::npos;
}

// In a launch description the quotes keep a path with spaces together as one property value.
// Nothing is escaped, so the text must not hold quotes itself.
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

class GstUsageTest : public ::testing::Test {
 protected:
  // The environment must be complete before gst_init, which reads the registry and scans the
  // plugin path.
  static void SetUpTestSuite() {
    // GStreamer prefers the variables with the _1_0 suffix, so one left in the caller's
    // environment would override the values set below.
    for (const char *name : {"GST_PLUGIN_PATH_1_0", "GST_REGISTRY_1_0"}) unsetenv(name);
    // A registry file of its own keeps the tests from reading or rewriting the user's plugin
    // cache.
    setenv("GST_REGISTRY", AC3KRN_GST_REGISTRY, 1);
#ifndef AC3KRN_GST_LOAD_DIRECTLY
    setenv("GST_PLUGIN_PATH", AC3KRN_GST_PLUGIN_DIR, 1);
    gst_init(nullptr, nullptr);
#else
    // A sanitizer build's plugin loads only into this instrumented process.
    unsetenv("GST_PLUGIN_PATH");
    gst_init(nullptr, nullptr);
    GError *error = nullptr;
    GstPlugin *plugin = gst_plugin_load_file(AC3KRN_GST_PLUGIN_DIR "/libgstac3krn.so", &error);
    ASSERT_NE(plugin, nullptr) << error->message;
    // This drops only the reference returned by the load; the registry holds its own, so the
    // plugin stays available.
    gst_object_unref(plugin);
#endif
  }

  // Collects the names of all missing elements before skipping, so that one run tells everything
  // there is to install. A skip in SetUp also keeps the test body from running.
  void SetUp() override {
    std::string missing;
    for (const char *name : {"ac3krnenc", "wavparse", "audioconvert", "audiotestsrc", "ac3parse",
                             "a52dec", "vorbisenc", "vorbisdec", "oggmux", "oggdemux", "playbin"}) {
      if (GstElementFactory *e = gst_element_factory_find(name))
        gst_object_unref(e);
      else
        missing += std::string(missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty()) GTEST_SKIP() << "GStreamer elements not installed: " << missing;
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test has a directory named after it, and it is emptied first, so a file left by an
    // earlier run cannot be taken for a fresh result.
    dir_ = fs::path(AC3KRN_GST_WORK) / (std::string("usage.") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  // Set by SetUp after the skip check and not removed afterwards, so the files of a test can be
  // looked at when it is done.
  fs::path dir_;
};

TEST_F(GstUsageTest, AcceptCapsIsAnAnswerAndNeverAnError) {
  // playsink asks this of its audio sink before it decides on converters.
  struct Case {
    const char *caps;
    bool accepted;
  } cases[] = {
      {"audio/"
       "x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2,channel-mask=(bitmask)0x3",
       true},
      {"audio/"
       "x-raw,format=S16LE,layout=interleaved,rate=44100,channels=1,channel-mask=(bitmask)0x1",
       true},
      {"audio/"
       "x-raw,format=F32LE,layout=interleaved,rate=44100,channels=2,channel-mask=(bitmask)0x3",
       false},
      {"audio/"
       "x-raw,format=S16LE,layout=interleaved,rate=96000,channels=2,channel-mask=(bitmask)0x3",
       false},
      // A reduced rate, without reduced-rates.
      {"audio/"
       "x-raw,format=S16LE,layout=interleaved,rate=22050,channels=2,channel-mask=(bitmask)0x3",
       false},
      {"audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=8,"
       "channel-mask=(bitmask)0x63f",
       false},
      {"audio/x-vorbis,rate=44100,channels=2", false},
  };
  GstElement *pipeline = parse("ac3krnenc name=enc ! fakesink");
  ASSERT_NE(pipeline, nullptr);
  ASSERT_EQ(gst_element_set_state(pipeline, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
  GstElement *enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
  GstPad *sink = gst_element_get_static_pad(enc, "sink");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caps);
    GstCaps *caps = gst_caps_from_string(c.caps);
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(static_cast<bool>(gst_pad_query_accept_caps(sink, caps)), c.accepted);
    gst_caps_unref(caps);
  }
  // The pop does not wait, so null means that no query has posted anything. It has to come before
  // the change to NULL, when a pipeline flushes its bus by default.
  GstBus *bus = gst_element_get_bus(pipeline);
  GstMessage *m = gst_bus_pop_filtered(
      bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
  EXPECT_EQ(m, nullptr) << (m ? text_of(m) : "");
  if (m) gst_message_unref(m);
  gst_object_unref(bus);
  gst_object_unref(sink);
  gst_object_unref(enc);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

TEST_F(GstUsageTest, PlaybinPutsConvertersInFrontOfItForAVorbisFile) {
  // Vorbis decodes to F32 samples, which the element does not take.
  const std::string ogg = path("tone.ogg");
  const Outcome made =
      run("audiotestsrc num-buffers=40 samplesperbuffer=1024 ! "
          "audio/x-raw,rate=44100,channels=2 ! audioconvert ! vorbisenc ! oggmux ! "
          "filesink location=" +
          quoted(ogg));
  ASSERT_TRUE(made.eos) << made.error;
  const std::string ac3 = path("tone.ac3");
  gchar *uri = gst_filename_to_uri(ogg.c_str(), nullptr);
  // The quoted audio-sink value is a launch description of its own, which becomes a bin with the
  // encoder's free sink pad as its input. That lets playbin treat encoder and file writer as a
  // single audio sink.
  const Outcome played = run(std::string("playbin uri=") + quoted(uri) +
                             " audio-sink=\"ac3krnenc name=enc ! filesink location=" + ac3 + "\"");
  g_free(uri);
  ASSERT_TRUE(played.eos) << played.error;
  EXPECT_TRUE(played.warnings.empty()) << played.warnings.front();

  // The encoded file is decoded again, so rate, channels and length are judged from the stream
  // itself and not from what the encoder announced.
  const Outcome decoded = run("filesrc location=" + quoted(ac3) +
                              " ! ac3parse ! a52dec ! audioconvert ! audio/x-raw,format=S16LE ! "
                              "fakesink name=out");
  ASSERT_TRUE(decoded.eos) << decoded.error;
  EXPECT_TRUE(contains(decoded.caps, "rate=(int)44100")) << decoded.caps;
  EXPECT_TRUE(contains(decoded.caps, "channels=(int)2")) << decoded.caps;
  // 40960 samples: 27 frames, the last zero-padded, decoded whole.
  EXPECT_EQ(decoded.bytes.size(), 27 * kFrame * 2 * 2);
  // The S16LE bytes are read as native int16_t, which fits a little-endian host. Both channels are
  // interleaved here: 27 * 1536 * 2 = 82944 values.
  const auto *pcm = reinterpret_cast<const int16_t *>(decoded.bytes.data());
  const int16_t peak = *std::max_element(pcm, pcm + decoded.bytes.size() / 2);
  // Full scale at 0.8 is about 26200, so 4000 is a loose bound that tells a tone from silence
  // without depending on the exact level.
  EXPECT_GT(peak, 4000);  // audiotestsrc's sine is at 0.8 of full scale
}

TEST_F(GstUsageTest, KeepsTheSourcesChannelCountAndTakesStereoWhenItIsFree) {
  struct Case {
    const char *pipeline;
    const char *channels;  // in the encoder's output caps
  } cases[] = {
      {"audiotestsrc num-buffers=4 ! audioconvert", "channels=(int)2"},
      {"audiotestsrc num-buffers=4", "channels=(int)2"},
      {"audiotestsrc num-buffers=4 ! audio/x-raw,channels=1 ! audioconvert", "channels=(int)1"},
      {"audiotestsrc num-buffers=4 ! audio/x-raw,format=F32LE,channels=4 ! audioconvert",
       "channels=(int)4"},
      {"audiotestsrc num-buffers=4 ! audio/x-raw,format=F32LE,channels=6 ! audioconvert",
       "channels=(int)6"},
      // 7.1 is folded down to 3/2+LFE; a count no layout has becomes stereo,
      // or what a capsfilter asks.
      {"audiotestsrc num-buffers=4 ! audio/x-raw,channels=8 ! audioconvert", "channels=(int)6"},
      {"audiotestsrc num-buffers=4 ! audio/x-raw,channels=8,channel-mask=(bitmask)0xff ! "
       "audioconvert",
       "channels=(int)2"},
      {"audiotestsrc num-buffers=4 ! audio/x-raw,channels=8 ! audioconvert ! "
       "audio/x-raw,channels=6",
       "channels=(int)6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pipeline);
    // The fakesink follows the encoder directly, so the caps recorded are those of the coded
    // stream and not of the raw input.
    const Outcome r = run(std::string(c.pipeline) + " ! ac3krnenc ! fakesink name=out");
    ASSERT_TRUE(r.eos) << r.error;
    EXPECT_TRUE(contains(r.caps, c.channels)) << r.caps;
  }
  // 2.1 goes through audioconvert as it is and is coded as 3/2+LFE, unless
  // downstream asks for a stream of other channels: the input caps follow
  // the channels of the stream, not the count itself.
  const std::string two_one =
      "audiotestsrc num-buffers=4 ! audio/x-raw,channels=3,channel-mask=(bitmask)0xb ! "
      "audioconvert ! ac3krnenc";
  // Mask 0xb has bits 0, 1 and 3 set: front left, front right and LFE. An empty downstream string
  // leaves the choice to the encoder; the others put a caps filter on its output, and that has to
  // steer what audioconvert delivers at its input.
  for (const auto &[downstream, channels] :
       {std::pair{"", "channels=(int)6"}, std::pair{" ! audio/x-ac3,channels=2", "channels=(int)2"},
        std::pair{" ! audio/x-ac3,channels=4", "channels=(int)4"}}) {
    SCOPED_TRACE(downstream);
    const Outcome r = run(two_one + downstream + " ! fakesink name=out");
    ASSERT_TRUE(r.eos) << r.error;
    EXPECT_TRUE(contains(r.caps, channels)) << r.caps;
  }
}

TEST_F(GstUsageTest, MonoTaggedWithAnyPositionIsMono) {
  // wavparse hands a mono WAV's mask on as the channel's position.
  const std::vector<int16_t> pcm = music(3 * kFrame + 100, 1);
  const std::string plain = path("plain.wav");
  write_file(plain, pcm16_wav(pcm, 1, 48000));
  // The file written without a mask gives the reference stream that every tagged variant must
  // match byte for byte.
  const Outcome want =
      run("filesrc location=" + quoted(plain) + " ! wavparse ! ac3krnenc ! fakesink name=out");
  ASSERT_TRUE(want.eos) << want.error;
  ASSERT_FALSE(want.bytes.empty());
  // Each mask has a single bit, as fits one channel: front left, front right, front center and
  // back center.
  for (uint32_t mask : {0x1u, 0x2u, 0x4u, 0x100u}) {
    SCOPED_TRACE(mask);
    const std::string in = path("mono_" + std::to_string(mask) + ".wav");
    write_file(in, pcm16_wav(pcm, 1, 48000, mask));
    // With audioconvert in between, a position could lead to a remix that changes the level; equal
    // bytes show that the samples arrive unchanged.
    for (const char *convert : {"", " ! audioconvert"}) {
      const Outcome r = run("filesrc location=" + quoted(in) + " ! wavparse" + convert +
                            " ! ac3krnenc ! fakesink name=out");
      ASSERT_TRUE(r.eos) << convert << ": " << r.error;
      EXPECT_EQ(r.bytes, want.bytes) << convert;
    }
  }
}

TEST_F(GstUsageTest, ABitrateOutOfRangeStopsThePipelineNamingRangeAndUnit) {
  // The hint in brackets appears for 384000, which makes sense as bit/s (384000 / 1000 = 384), but
  // not for 641, the first value above the limit.
  struct Case {
    int bitrate;
    const char *message;
  } cases[] = {
      {384000,
       "enc: bitrate 384000 is out of range: it is in kbit/s, from 0 (the default) to 640 "
       "(bitrate=384 for 384000 bit/s)"},
      {641, "enc: bitrate 641 is out of range: it is in kbit/s, from 0 (the default) to 640"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bitrate);
    // The out-of-range value is still accepted while the description is parsed; the refusal comes
    // with the state change below.
    GstElement *pipeline = parse("audiotestsrc num-buffers=4 ! ac3krnenc name=enc bitrate=" +
                                 std::to_string(c.bitrate) + " ! fakesink");
    ASSERT_NE(pipeline, nullptr);
    // gst-launch-1.0 exits with an error when the pipeline cannot pause.
    EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    GstBus *bus = gst_element_get_bus(pipeline);
    // The pop does not wait, so the error must already be on the bus when the failed state change
    // returns.
    GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(text_of(m), c.message);
    gst_message_unref(m);
    gst_object_unref(bus);
    // Stopped again, the element takes the corrected value.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstElement *enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
    g_object_set(enc, "bitrate", 384, nullptr);
    gint kbps = 0;
    g_object_get(enc, "bitrate", &kbps, nullptr);
    EXPECT_EQ(kbps, 384);
    gst_object_unref(enc);
    gst_object_unref(pipeline);
  }
}

TEST_F(GstUsageTest, ReducedRatesOnlyWithTheProperty) {
  // The sink pad's caps query and accept-caps follow the property.
  GstElement *enc = gst_element_factory_make("ac3krnenc", nullptr);
  ASSERT_NE(enc, nullptr);
  GstPad *sink = gst_element_get_static_pad(enc, "sink");
  GstCaps *at22k = gst_caps_from_string(
      "audio/x-raw,format=S16LE,layout=interleaved,rate=22050,channels=2,"
      "channel-mask=(bitmask)0x3");
  // The second false shows that turning the property off withdraws the reduced rates again, not
  // only that turning it on adds them.
  for (bool reduced : {false, true, false}) {
    SCOPED_TRACE(reduced ? "reduced-rates=true" : "reduced-rates=false");
    g_object_set(enc, "reduced-rates", static_cast<gboolean>(reduced), nullptr);
    // The caps are queried anew in each round, since an earlier answer would not reflect the
    // property just set.
    GstCaps *offered = gst_pad_query_caps(sink, nullptr);
    EXPECT_EQ(static_cast<bool>(gst_caps_can_intersect(offered, at22k)), reduced);
    for (const char *rate : {"48000", "44100", "32000"}) {
      GstCaps *full = gst_caps_from_string(
          (std::string("audio/x-raw,format=S16LE,channels=2,rate=") + rate).c_str());
      EXPECT_TRUE(gst_caps_can_intersect(offered, full)) << rate;
      gst_caps_unref(full);
    }
    gst_caps_unref(offered);
    EXPECT_EQ(static_cast<bool>(gst_pad_query_accept_caps(sink, at22k)), reduced);
  }
  gst_caps_unref(at22k);
  gst_object_unref(sink);
  gst_object_unref(enc);

  // audioresample brings a 22.05 kHz source to 44.1 kHz, and other rates to
  // 48 or 44.1 kHz; a full rate passes as it is. With the property the
  // source's reduced rate passes, and the stream is named on the bus as a
  // reduced-rate one. (GstElementTest.RefusesWhatItCannotTakeAndConvertersMendIt
  // refuses a 22.05 kHz WAV without converters.)
  struct Case {
    const char *name;
    int rate;
    const char *property;
    int out;
    unsigned fscod, bsid;
  } cases[] = {
      {"22.05 kHz, by default", 22050, "", 44100, 1, 8},
      {"16 kHz, by default", 16000, "", 44100, 1, 8},
      {"32 kHz, by default", 32000, "", 32000, 2, 8},
      {"96 kHz, by default", 96000, "", 48000, 0, 8},
      {"22.05 kHz, reduced-rates=true", 22050, " reduced-rates=true", 22050, 1, 9},
      {"8 kHz, reduced-rates=true", 8000, " reduced-rates=true", 8000, 2, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source =
        "audiotestsrc num-buffers=20 ! audio/x-raw,rate=" + std::to_string(c.rate) +
        ",channels=2 ! audioconvert ! ";
    const Outcome r =
        run(source + "audioresample ! ac3krnenc name=enc" + c.property + " ! fakesink name=out");
    ASSERT_TRUE(r.eos) << r.error;
    EXPECT_TRUE(contains(r.caps, "rate=(int)" + std::to_string(c.out))) << r.caps;
    // Fatal, because the header bytes at index 4 and 5 are read next.
    ASSERT_GT(r.bytes.size(), 6u);
    // Two bytes of sync word and two of CRC come first. fscod is the top two bits of byte 4 and
    // bsid the top five of byte 5, so a byte 5 of 0x48 gives 0x48 >> 3 = 9.
    EXPECT_EQ(r.bytes[4] >> 6, c.fscod);
    EXPECT_EQ(r.bytes[5] >> 3, c.bsid);
    if (c.bsid == 8) {
      EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    } else {
      ASSERT_EQ(r.warnings.size(), 1u);
      EXPECT_TRUE(contains(r.warnings[0], "enc: " + std::to_string(c.rate) +
                                              " Hz gives a reduced-rate stream (bsid " +
                                              std::to_string(c.bsid) + ")"))
          << r.warnings[0];
      EXPECT_TRUE(contains(r.warnings[0], "not part of A/52 proper")) << r.warnings[0];
    }
  }
}

TEST_F(GstUsageTest, SettingsChangeOnlyWhileStopped) {
  // The live source has no end, so this pipeline would not reach EOS and is driven by hand instead
  // of through run().
  GstElement *pipeline = parse("audiotestsrc is-live=true ! ac3krnenc name=enc ! fakesink");
  ASSERT_NE(pipeline, nullptr);
  GstElement *enc = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
  // The start value of -1 is no valid bitrate, so a read that wrote nothing cannot pass for a
  // setting.
  auto bitrate = [&] {
    gint kbps = -1;
    g_object_get(enc, "bitrate", &kbps, nullptr);
    return kbps;
  };
  g_object_set(enc, "bitrate", 256, nullptr);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // The change to PLAYING may complete asynchronously. Waiting for it makes sure that the settings
  // below really meet a running element.
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND),
            GST_STATE_CHANGE_SUCCESS);
  g_object_set(enc, "bitrate", 128, nullptr);
  EXPECT_EQ(bitrate(), 256);
  GstBus *bus = gst_element_get_bus(pipeline);
  GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(contains(text_of(m), "enc: bitrate can be changed only while ac3krnenc is stopped"))
      << text_of(m);
  gst_message_unref(m);
  g_object_set(enc, "reduced-rates", TRUE, nullptr);
  // Preset to the opposite of what is expected, so the check passes only if the read wrote FALSE.
  gboolean reduced = TRUE;
  g_object_get(enc, "reduced-rates", &reduced, nullptr);
  EXPECT_FALSE(reduced);
  // The earlier pop removed the bitrate warning, so this one has to come from reduced-rates.
  m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(contains(text_of(m),
                       "enc: reduced-rates can be changed only while ac3krnenc is "
                       "stopped"))
      << text_of(m);
  gst_message_unref(m);
  gst_object_unref(bus);

  // READY already counts as stopped; the settings are accepted without going down to NULL.
  gst_element_set_state(pipeline, GST_STATE_READY);
  g_object_set(enc, "bitrate", 128, nullptr);
  EXPECT_EQ(bitrate(), 128);
  g_object_set(enc, "reduced-rates", TRUE, nullptr);
  g_object_get(enc, "reduced-rates", &reduced, nullptr);
  EXPECT_TRUE(reduced);
  gst_object_unref(enc);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

TEST_F(GstUsageTest, AnInputWithoutSamplesIsAWarning) {
  const std::string empty = path("empty.wav");
  write_file(empty, pcm16_wav({}, 2, 48000));
  // The list needs elements of one type, hence the explicit std::string around the literal. One
  // source is a WAV file without sample data, the other ends without sending a buffer.
  for (const std::string &source : {"filesrc location=" + quoted(empty) + " ! wavparse",
                                    std::string("audiotestsrc num-buffers=0")}) {
    SCOPED_TRACE(source);
    const Outcome r = run(source + " ! ac3krnenc name=enc ! fakesink name=out");
    EXPECT_TRUE(r.eos) << r.error;
    EXPECT_EQ(r.buffers, 0u);
    // Exactly one warning is allowed, and the check is fatal because the next line reads the first
    // entry.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "enc: The input ended without a sample: no AC-3 frame was written");
  }
}

}  // namespace
