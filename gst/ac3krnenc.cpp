// SPDX-License-Identifier: BSD-2-Clause
// ac3krnenc: the GstAudioEncoder around ac3host::FrameStream.
//
// The base class hands the element exactly 1536 samples per call (one AC-3
// frame), so every call completes one frame and finishes it with 1536
// samples; the base class stamps it from the input's timeline. At the end
// of the input (EOS, a new segment, new caps) it hands the rest and then
// NULL, and the stream closes: the last frame zero-padded and, where the
// padding does not cover the transform's 256-sample delay, one frame of
// silence that brings out the last samples. Both are finished with 1536
// samples too, so the output's timestamps run on without a gap and its
// duration is that of the frames.
//
// Each frame carries the timestamp of its first input sample, and its
// decoded audio lags that by the transform's 256 samples (the first frame
// decodes to 256 samples of silence before the input's first sample), as
// ac3enc's files do. The base class's lookahead cannot express this delay:
// it would move every timestamp 256 samples earlier, the first one to before
// the start of the stream, where a GstClockTime cannot go (the first frame of
// a stream starting at 0 came out without a timestamp).
#include "ac3krnenc.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "frame_stream.h"
#include "stream_choice.h"
#include "stream_params.h"

GST_DEBUG_CATEGORY_STATIC(ac3krnenc_debug);
#define GST_CAT_DEFAULT ac3krnenc_debug

namespace ac3krn_gst {

// The encoder for one negotiated format.
struct Session {
  explicit Session(ac3host::FrameStream s) : stream(std::move(s)) {}
  ac3host::FrameStream stream;
  unsigned input_channels = 0;
  // One frame of input in host order, for buffers that cannot be read in
  // place (unaligned, or a big-endian host).
  std::vector<int16_t> scratch;
  // A layout the encoder does not code as it is (2.1, 7.1, ...): its mix,
  // and one frame of the mixed channels.
  std::optional<ac3host::LayoutMatch> mix;
  std::vector<int16_t> mixed;
  uint64_t silenced_reported = 0;  // silenced frames the last summary counted
  bool warned = false;             // the first silenced frame has been reported
};

}  // namespace ac3krn_gst

using ac3krn_gst::Session;

// Samples per frame, as the base class counts them.
constexpr gint kFrameSamples = static_cast<gint>(ac3host::kFrameSamples);

struct _GstAc3KrnEnc {
  GstAudioEncoder parent;
  gint bitrate;             // kbit/s, 0 for the default of the format; under the object lock
  gboolean reduced_rates;   // the sink caps offer the half and quarter rates; under the lock
  gboolean running;         // between start and stop; under the object lock
  Session *session;         // streaming thread
  gboolean refusal_posted;  // a refused format has been explained on the bus
  gboolean had_samples;     // samples arrived since start
};

G_DEFINE_TYPE(GstAc3KrnEnc, gst_ac3krn_enc, GST_TYPE_AUDIO_ENCODER)

namespace {

enum { PROP_0, PROP_BITRATE, PROP_REDUCED_RATES };
constexpr gint kMaxBitrate = 640;  // the highest AC-3 bit rate

void close_session(GstAc3KrnEnc *self) {
  delete self->session;
  self->session = nullptr;
}

gint current_bitrate(GstAc3KrnEnc *self) {
  GST_OBJECT_LOCK(self);
  const gint kbps = self->bitrate;
  GST_OBJECT_UNLOCK(self);
  return kbps;
}

bool reduced_rates(GstAc3KrnEnc *self) {
  GST_OBJECT_LOCK(self);
  const bool reduced = self->reduced_rates;
  GST_OBJECT_UNLOCK(self);
  return reduced;
}

// Posts the count of silenced frames when it grew since the last count.
void report_silenced(GstAc3KrnEnc *self, Session &s) {
  const uint64_t n = s.stream.silenced();
  if (n == s.silenced_reported) return;
  s.silenced_reported = n;
  GST_ELEMENT_WARNING(self, STREAM, ENCODE,
                      ("%" PRIu64 " of %" PRIu64
                       " frames did not fit %d kbit/s and were replaced by silence; a higher "
                       "bitrate avoids this",
                       n, s.stream.frames(), s.stream.config().kbps),
                      (nullptr));
}

GstFlowReturn finish_frame(GstAc3KrnEnc *self, Session &s, const ac3host::EncodedFrame &f) {
  if (f.silenced && !s.warned) {
    s.warned = true;
    GST_ELEMENT_WARNING(
        self, STREAM, ENCODE,
        ("Frame %" PRIu64 " did not fit %d kbit/s and was replaced by silence; a higher bitrate "
         "avoids this",
         f.index, s.stream.config().kbps),
        ("further frames that do not fit are counted, and the count is posted at "
         "the end of the stream"));
  }
  GstAudioEncoder *base = GST_AUDIO_ENCODER(self);
  GstBuffer *out = gst_audio_encoder_allocate_output_buffer(base, f.bytes.size());
  if (!out) {
    // Finishing the frame without a buffer would drop it as if it were done.
    GST_ELEMENT_ERROR(
        self, RESOURCE, FAILED, ("out of memory"),
        ("no output buffer of %zu bytes for frame %" PRIu64, f.bytes.size(), f.index));
    return GST_FLOW_ERROR;
  }
  gst_buffer_fill(out, 0, f.bytes.data(), f.bytes.size());
  return gst_audio_encoder_finish_frame(base, out, kFrameSamples);
}

// Pushes host-order samples, finishing every frame they complete.
GstFlowReturn push_samples(GstAc3KrnEnc *self, Session &s, const int16_t *pcm, size_t count) {
  const unsigned ch = s.stream.channels();
  for (size_t done = 0; done < count;) {
    done += s.stream.push(pcm + done * ch, count - done);
    if (std::optional<ac3host::EncodedFrame> f = s.stream.take()) {
      const GstFlowReturn ret = finish_frame(self, s, *f);
      if (ret != GST_FLOW_OK) return ret;
    }
  }
  return GST_FLOW_OK;
}

// End of input: the closing frames, then the count of silenced frames.
GstFlowReturn drain(GstAc3KrnEnc *self, Session &s) {
  GstFlowReturn ret = GST_FLOW_OK;
  while (ret == GST_FLOW_OK && s.stream.finish())
    if (std::optional<ac3host::EncodedFrame> f = s.stream.take()) ret = finish_frame(self, s, *f);
  report_silenced(self, s);
  return ret;
}

GstFlowReturn handle_frame(GstAudioEncoder *base, GstBuffer *buffer) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(base);
  if (!self->session) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("no format was negotiated"));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  Session &s = *self->session;
  if (!buffer) return drain(self, s);

  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(self, RESOURCE, READ, (nullptr), ("could not map an input buffer"));
    return GST_FLOW_ERROR;
  }
  const unsigned ch = s.input_channels;
  const size_t bytes_per_frame = 2 * ch;
  const size_t count = map.size / bytes_per_frame;
  if (count) self->had_samples = TRUE;
  GstFlowReturn ret = GST_FLOW_OK;
  const bool in_place = std::endian::native == std::endian::little &&
                        reinterpret_cast<uintptr_t>(map.data) % alignof(int16_t) == 0;
  if (in_place && !s.mix) {
    ret = push_samples(self, s, reinterpret_cast<const int16_t *>(map.data), count);
  } else {
    // A frame's worth at a time: little-endian bytes into host-order
    // samples where they cannot be read in place, then the mix.
    for (size_t done = 0; done < count && ret == GST_FLOW_OK;) {
      const size_t n = std::min(count - done, ac3host::kFrameSamples);
      const uint8_t *b = map.data + done * bytes_per_frame;
      const int16_t *pcm = reinterpret_cast<const int16_t *>(b);
      if (!in_place) {
        for (size_t i = 0; i < n * ch; ++i)
          s.scratch[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
        pcm = s.scratch.data();
      }
      if (s.mix) {
        ac3host::remix(*s.mix, pcm, n, s.mixed.data());
        pcm = s.mixed.data();
      }
      ret = push_samples(self, s, pcm, n);
      done += n;
    }
  }
  gst_buffer_unmap(buffer, &map);
  return ret;
}

// Caps the sink pad refuses are explained on the bus when a caps event
// brings them, where negotiation fails; an accept-caps query on its own
// gets a plain answer, as playsink asks it to learn whether it must put
// converters in front. The probe runs before the pad checks the event.
GstPadProbeReturn check_caps_event(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(data);
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS || self->refusal_posted) return GST_PAD_PROBE_OK;
  GstCaps *caps = nullptr;
  gst_event_parse_caps(event, &caps);
  if (gst_pad_query_accept_caps(pad, caps)) return GST_PAD_PROBE_OK;
  self->refusal_posted = TRUE;
  GstAudioInfo audio;
  std::optional<std::string> why;
  if (gst_audio_info_from_caps(&audio, caps))
    why = ac3krn_gst::why_refused(audio, reduced_rates(self));
  if (why) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("ac3krnenc cannot take %s", why->c_str()),
                      ("refused caps: %" GST_PTR_FORMAT, caps));
  } else {
    gchar *text = gst_caps_to_string(caps);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                      ("ac3krnenc cannot take %s; it takes raw S16LE audio: put a decoder, "
                       "audioconvert and audioresample in front of it",
                       text),
                      (nullptr));
    g_free(text);
  }
  return GST_PAD_PROBE_OK;
}

// The end of the stream: an input without a single sample gives no frame.
gboolean sink_event(GstAudioEncoder *base, GstEvent *event) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(base);
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !self->had_samples)
    GST_ELEMENT_WARNING(self, STREAM, ENCODE,
                        ("The input ended without a sample: no AC-3 frame was written"), (nullptr));
  return GST_AUDIO_ENCODER_CLASS(gst_ac3krn_enc_parent_class)->sink_event(base, event);
}

// The input caps: those whose stream downstream takes, at the rates the
// reduced-rates property lets in (the pad template holds every rate);
// accept-caps asks this too. The base class's default would give
// downstream's channel count to the input, which is not the count of a
// mixed layout.
GstCaps *getcaps(GstAudioEncoder *base, GstCaps *filter) {
  GstCaps *allowed = gst_pad_get_allowed_caps(GST_AUDIO_ENCODER_SRC_PAD(base));
  GstCaps *caps = ac3krn_gst::sink_caps_for(allowed, reduced_rates(GST_AC3KRN_ENC(base)));
  if (allowed) gst_caps_unref(allowed);
  if (filter) {
    GstCaps *both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

gboolean set_format(GstAudioEncoder *base, GstAudioInfo *info) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(base);
  // The base class has drained the previous format's stream already.
  close_session(self);

  // The pad's caps admit nothing else; this holds if a caller skips them.
  if (const std::optional<std::string> why = ac3krn_gst::why_refused(*info, reduced_rates(self))) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("ac3krnenc cannot take %s", why->c_str()),
                      (nullptr));
    return FALSE;
  }
  const uint32_t rate = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(info));
  const ac3host::LayoutMatch layout = *ac3krn_gst::match_layout(*info);
  const unsigned channels = layout.coded->channels;

  ac3host::StreamError why;
  std::optional<ac3host::FrameStream> stream =
      ac3host::open_stream({rate, channels, current_bitrate(self), layout.source}, &why);
  if (!stream) {
    if (why.kind == ac3host::StreamError::kBitRate)
      GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", why.message.c_str()),
                        ("set the bitrate property to one of them, or to 0 for the default"));
    else
      GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", why.message.c_str()), (nullptr));
    return FALSE;
  }
  const int kbps = stream->config().kbps;
  Session *s = new (std::nothrow) Session(std::move(*stream));
  if (s) {
    try {
      s->input_channels = layout.input_channels;
      s->scratch.assign(ac3host::kFrameSamples * layout.input_channels, 0);
      if (!layout.direct) {
        s->mix = layout;
        s->mixed.assign(ac3host::kFrameSamples * channels, 0);
      }
    } catch (const std::bad_alloc &) {
      delete s;
      s = nullptr;
    }
  }
  if (!s) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("out of memory"), (nullptr));
    return FALSE;
  }
  self->session = s;
  GST_INFO_OBJECT(self, "%u Hz, %s coded as %s, %d kbit/s", rate, layout.input, layout.coded->name,
                  kbps);
  if (!ac3host::full_rate(rate)) {
    const std::string warning = ac3host::reduced_rate_warning(rate);
    GST_ELEMENT_WARNING(self, STREAM, FORMAT, ("%s", warning.c_str()),
                        ("reduced-rates=true lets the sink pad take %u Hz; without it the pad "
                         "takes the full rates only, and audioresample in front brings the "
                         "input to one",
                         rate));
  }

  GstCaps *caps =
      gst_caps_new_simple("audio/x-ac3", "framed", G_TYPE_BOOLEAN, TRUE, "alignment", G_TYPE_STRING,
                          "frame", "rate", G_TYPE_INT, static_cast<gint>(rate), "channels",
                          G_TYPE_INT, static_cast<gint>(channels), nullptr);
  const gboolean ok = gst_audio_encoder_set_output_format(base, caps);
  gst_caps_unref(caps);
  if (!ok) {
    close_session(self);
    return FALSE;
  }

  gst_audio_encoder_set_frame_samples_min(base, kFrameSamples);
  gst_audio_encoder_set_frame_samples_max(base, kFrameSamples);
  gst_audio_encoder_set_frame_max(base, 1);
  // A frame leaves once its last sample has arrived.
  const GstClockTime frame_time = gst_util_uint64_scale_int(GST_SECOND, kFrameSamples, rate);
  gst_audio_encoder_set_latency(base, frame_time, frame_time);

  GstTagList *tags =
      gst_tag_list_new(GST_TAG_BITRATE, static_cast<guint>(kbps) * 1000u, GST_TAG_NOMINAL_BITRATE,
                       static_cast<guint>(kbps) * 1000u, nullptr);
  gst_audio_encoder_merge_tags(base, tags, GST_TAG_MERGE_REPLACE);
  gst_tag_list_unref(tags);
  return TRUE;
}

// A flush (a seek) drops what was held: a fresh stream in the same format.
void flush(GstAudioEncoder *base) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(base);
  if (!self->session) return;
  if (self->session->stream.restart()) {
    self->session->silenced_reported = 0;
    self->session->warned = false;
  } else {
    close_session(self);
  }
}

gboolean start(GstAudioEncoder *base) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(base);
  self->refusal_posted = FALSE;
  self->had_samples = FALSE;
  GST_OBJECT_LOCK(self);
  const gint kbps = self->bitrate;
  self->running = kbps <= kMaxBitrate;
  GST_OBJECT_UNLOCK(self);
  // The property takes any integer from 0 up, so that a value given in
  // bit/s (bitrate=384000) stops the pipeline with this error instead of
  // a GLib warning and a stream at the default bit rate.
  if (kbps > kMaxBitrate) {
    const std::string hint = kbps % 1000 == 0 && kbps / 1000 <= kMaxBitrate
                                 ? " (bitrate=" + std::to_string(kbps / 1000) + " for " +
                                       std::to_string(kbps) + " bit/s)"
                                 : "";
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS,
                      ("bitrate %d is out of range: it is in kbit/s, from 0 (the default) to %d%s",
                       kbps, kMaxBitrate, hint.c_str()),
                      (nullptr));
    return FALSE;
  }
  return TRUE;
}

gboolean stop(GstAudioEncoder *base) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(base);
  close_session(self);
  GST_OBJECT_LOCK(self);
  self->running = FALSE;
  GST_OBJECT_UNLOCK(self);
  return TRUE;
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(object);
  switch (id) {
    case PROP_REDUCED_RATES: {
      // The caps are negotiated already while the element runs.
      GST_OBJECT_LOCK(self);
      const gboolean running = self->running;
      if (!running) self->reduced_rates = g_value_get_boolean(value);
      const gboolean reduced = self->reduced_rates;
      GST_OBJECT_UNLOCK(self);
      if (running)
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("reduced-rates can be changed only while ac3krnenc is stopped (in "
                             "the NULL or READY state); it stays %s",
                             reduced ? "true" : "false"),
                            (nullptr));
      break;
    }
    case PROP_BITRATE: {
      // While the element runs, its stream keeps the bit rate it opened
      // with, and a new one is refused.
      GST_OBJECT_LOCK(self);
      const gboolean running = self->running;
      if (!running) self->bitrate = g_value_get_int(value);
      const gint kbps = self->bitrate;
      GST_OBJECT_UNLOCK(self);
      if (running)
        GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                            ("bitrate can be changed only while ac3krnenc is stopped (in the NULL "
                             "or READY state); it stays %d",
                             kbps),
                            ("refused bitrate %d", g_value_get_int(value)));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  GstAc3KrnEnc *self = GST_AC3KRN_ENC(object);
  switch (id) {
    case PROP_BITRATE:
      g_value_set_int(value, current_bitrate(self));
      break;
    case PROP_REDUCED_RATES:
      g_value_set_boolean(value, reduced_rates(self));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void finalize(GObject *object) {
  close_session(GST_AC3KRN_ENC(object));
  G_OBJECT_CLASS(gst_ac3krn_enc_parent_class)->finalize(object);
}

}  // namespace

// The bitrate property's description, with the default bit rates of the
// host rule. It lives as long as the class (G_PARAM_STATIC_STRINGS).
static const char *bitrate_blurb() {
  static const std::string text =
      std::string(
          "Bit rate in kbit/s, at most 640 (a higher value stops the element with an "
          "error); 0 for the default of the channel count and sample rate (") +
      ac3host::default_bit_rates_text() +
      " at 48, 44.1 and 32 kHz, half and a quarter of that at the lower rates)";
  return text.c_str();
}

static void gst_ac3krn_enc_class_init(GstAc3KrnEncClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
  GstAudioEncoderClass *encoder_class = GST_AUDIO_ENCODER_CLASS(klass);

  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_BITRATE,
      g_param_spec_int("bitrate", "Bit rate", bitrate_blurb(), 0, G_MAXINT, 0,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_READY)));
  g_object_class_install_property(
      object_class, PROP_REDUCED_RATES,
      g_param_spec_boolean(
          "reduced-rates", "Reduced rates",
          "Take input at the half and quarter rates too (24000, 22050, 16000, 12000, 11025 and "
          "8000 Hz) and encode it as it is, into a reduced-rate stream (bsid 9 or 10) with a "
          "warning; such streams are not part of A/52 proper, and AV receivers, S/PDIF "
          "passthrough and mkvmerge reject them. Without it only 48000, 44100 and 32000 Hz are "
          "offered, and audioresample converts the rest",
          FALSE,
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                   GST_PARAM_MUTABLE_READY)));

  GstCaps *sink_caps = ac3krn_gst::sink_caps(true);
  gst_element_class_add_pad_template(
      element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sink_caps));
  gst_caps_unref(sink_caps);
  GstCaps *src_caps = ac3krn_gst::src_caps();
  gst_element_class_add_pad_template(
      element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, src_caps));
  gst_caps_unref(src_caps);
  gst_element_class_set_static_metadata(
      element_class, "AC-3 audio encoder", "Codec/Encoder/Audio",
      "Encodes 16-bit PCM into AC-3 (ATSC A/52) with the fixed-point ac3krn encoder",
      "ac3krn developers");

  encoder_class->start = start;
  encoder_class->stop = stop;
  encoder_class->sink_event = sink_event;
  encoder_class->set_format = set_format;
  encoder_class->getcaps = getcaps;
  encoder_class->handle_frame = handle_frame;
  encoder_class->flush = flush;

  GST_DEBUG_CATEGORY_INIT(ac3krnenc_debug, "ac3krnenc", 0, "ac3krn AC-3 encoder");
}

static void gst_ac3krn_enc_init(GstAc3KrnEnc *self) {
  self->bitrate = 0;
  self->reduced_rates = FALSE;
  self->session = nullptr;
  self->running = FALSE;
  self->refusal_posted = FALSE;
  self->had_samples = FALSE;
  gst_pad_add_probe(GST_AUDIO_ENCODER_SINK_PAD(self), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                    check_caps_event, self, nullptr);
}
