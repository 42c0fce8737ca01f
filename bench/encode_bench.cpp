// Encoder speed: whole frames through the public interface, each stage of
// the frame on its own (fast form and reference form side by side), and the
// decode of the same stream by liba52 for scale.
//
// Every benchmark iteration is one sync frame (1536 samples per channel).
// Counters: x_realtime is seconds of audio per second of work (one frame is
// 32 ms at 48 kHz); ns_per_frame repeats the time per iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

extern "C" {
#include <a52dec/a52.h>
}

#include "ac3krn.h"
#include "analysis/frame_driver.h"
#include "analysis/mdct.h"
#include "api/handle.h"
#include "api/setup.h"
#include "bitalloc/snr_search.h"
#include "bitstream/crc.h"
#include "bitstream/frame_syntax.h"
#include "exponents/exponents.h"
#include "music_signal.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr double kFrameSeconds = 1536.0 / kRate;
// Frames of material each benchmark cycles through: long enough that the
// encoder sees changing content, short enough to stay in the cache levels a
// real stream would use.
constexpr int32_t kFrames = 64;

struct Config {
  int32_t channels;
  int32_t kbps;
};

int32_t kbps_for(int32_t channels) { return channels == 1 ? 96 : channels == 2 ? 192 : 448; }

const std::vector<int16_t> &material(int32_t channels) {
  static std::vector<int16_t> cache[7];
  if (cache[channels].empty())
    cache[channels] = ac3bench::music_like(channels, 1536 * kFrames, kRate);
  return cache[channels];
}

const int16_t *frame_samples(int32_t channels, int64_t i) {
  return material(channels).data() + static_cast<size_t>((i % kFrames) * 1536 * channels);
}

void set_counters(benchmark::State &state) {
  state.counters["x_realtime"] = benchmark::Counter(
      kFrameSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ns_per_frame"] =
      benchmark::Counter(1e9 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Encoder {
  ac3_krn_handle *h;
  explicit Encoder(int32_t channels)
      : h(ac3_Krn_init_encoder(kRate, kbps_for(channels), channels)) {
    if (!h) throw std::runtime_error("open failed");
  }
  ~Encoder() { ac3_Krn_stop_encoder(&h); }
};

// The intermediate results of one frame, captured stage by stage so that
// each stage can be timed on real inputs.
struct FrameData {
  int32_t coef[36][256];
  uint8_t raw_exp[36][256];
  uint8_t coded_exp[36][256];
  uint8_t bap[36][256];
  uint8_t expstr[6][6];
  int8_t norm_shift[6][6];
  int32_t exp_bits;
};

// Runs frame i of the material through the stages up to the search, as the
// frame driver does, leaving every intermediate in d.
void prepare(ac3_encoder_state *s, int32_t channels, int64_t i, FrameData &d) {
  ac3_analyse_frame(s, frame_samples(channels, i), d.coef, d.raw_exp, d.norm_shift);
  d.exp_bits = 0;
  for (int32_t ch = 0; ch < channels; ++ch)
    d.exp_bits += ac3_exponent_stage(d.expstr, d.raw_exp, d.coded_exp, ch, ch == s->lfe_index,
                                     s->endmant[ch]);
  if (ac3_snr_search(s, d.coded_exp, d.bap, d.expstr, d.exp_bits) < 0)
    throw std::runtime_error("search failed");
}

// ---------------------------------------------------------------- frames

void BM_EncodeFrame(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Encoder enc(channels);
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t n = ac3_Krn_encode_frame(enc.h, out, sizeof out, frame_samples(channels, i++));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_EncodeFrame)->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// The whole frame built from the reference form of every stage.
void BM_EncodeFrameReference(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Encoder enc(channels);
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t n =
        ac3_encode_sync_frame_reference(enc.h, out, sizeof out, frame_samples(channels, i++));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_EncodeFrameReference)->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// ---------------------------------------------------------------- stages

// The transform alone: channels * 6 blocks of 512 normalised samples.
template <void (*Mdct)(const int16_t *, int32_t *)>
void BM_Transform(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  const std::vector<int16_t> &pcm = material(channels);
  std::vector<int16_t> blocks(static_cast<size_t>(36 * 512));
  for (size_t i = 0; i < blocks.size(); ++i)
    blocks[i] = static_cast<int16_t>(pcm[i * 3 % pcm.size()] * 4);
  int32_t coef[256];
  for (auto _ : state) {
    for (int32_t k = 0; k < 6 * channels; ++k) {
      Mdct(blocks.data() + 512 * k, coef);
      benchmark::DoNotOptimize(coef);
    }
  }
  set_counters(state);
}
BENCHMARK(BM_Transform<ac3_mdct_forward>)
    ->Name("BM_Transform")
    ->ArgName("ch")
    ->Arg(1)
    ->Arg(2)
    ->Arg(6);
BENCHMARK(BM_Transform<ac3_mdct_forward_reference>)
    ->Name("BM_TransformReference")
    ->ArgName("ch")
    ->Arg(1)
    ->Arg(2)
    ->Arg(6);

// The analysis of a frame: intake, window, normalisation, transform and raw
// exponents of every block.
template <bool Fast>
void BM_Analysis(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Encoder enc(channels);
  FrameData d;
  int64_t i = 0;
  for (auto _ : state) {
    if (Fast)
      ac3_analyse_frame(enc.h->state, frame_samples(channels, i++), d.coef, d.raw_exp,
                        d.norm_shift);
    else
      ac3_analyse_frame_reference(enc.h->state, frame_samples(channels, i++), d.coef, d.raw_exp,
                                  d.norm_shift);
    benchmark::DoNotOptimize(d.raw_exp);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_Analysis<true>)->Name("BM_Analysis")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_Analysis<false>)->Name("BM_AnalysisReference")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// Per-stage benchmarks cycle through kStageFrames prepared frames (of the
// first frames of the material). In the encoder a stage finds its inputs in
// the cache, just written by the stage before. Sixteen frames (64 KiB of
// intermediates each) stay near the core, where all kFrames would not, and
// are still too many for the branch predictors to learn their data.
constexpr int32_t kStageFrames = 16;
struct Prepared {
  Encoder enc;
  std::vector<FrameData> frames;
  explicit Prepared(int32_t channels) : enc(channels), frames(kStageFrames) {
    for (int32_t i = 0; i < kStageFrames; ++i) prepare(enc.h->state, channels, i, frames[i]);
  }
};

template <bool Fast>
void BM_ExponentStage(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Prepared p(channels);
  ac3_encoder_state *s = p.enc.h->state;
  FrameData d;
  int64_t i = 0;
  for (auto _ : state) {
    // The stage merges in place, so each run starts from a copy of the raw
    // rows; the copy (9 KiB) is timed with it, pausing the clock costs more.
    std::memcpy(d.raw_exp, p.frames[i++ % kStageFrames].raw_exp, sizeof d.raw_exp);
    int32_t bits = 0;
    for (int32_t ch = 0; ch < channels; ++ch)
      bits += Fast ? ac3_exponent_stage(d.expstr, d.raw_exp, d.coded_exp, ch, ch == s->lfe_index,
                                        s->endmant[ch])
                   : ac3_exponent_stage_reference(d.expstr, d.raw_exp, d.coded_exp, ch,
                                                  ch == s->lfe_index, s->endmant[ch]);
    benchmark::DoNotOptimize(bits);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_ExponentStage<true>)->Name("BM_ExponentStage")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_ExponentStage<false>)
    ->Name("BM_ExponentStageReference")
    ->ArgName("ch")
    ->Arg(1)
    ->Arg(2)
    ->Arg(6);

// The SNR offset search (owned by the bit allocation; measured here for the
// share of the frame it takes). Each search starts from the offset the
// previous frame left, as in a stream.
void BM_Search(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Prepared p(channels);
  ac3_encoder_state *s = p.enc.h->state;
  uint8_t bap[36][256];
  int64_t i = 0;
  for (auto _ : state) {
    const FrameData &d = p.frames[i++ % kStageFrames];
    const int32_t r = ac3_snr_search(s, d.coded_exp, bap, d.expstr, d.exp_bits);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_Search)->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// Writing the frame: syncinfo and bsi, the six audio blocks with mantissa
// quantisation, and the frame end with both CRCs.
template <bool Fast>
void BM_Bitstream(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Prepared p(channels);
  ac3_encoder_state *s = p.enc.h->state;
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  int64_t i = 0;
  for (auto _ : state) {
    const FrameData &d = p.frames[i++ % kStageFrames];
    ac3_emit_sync_and_bsi(s, out);
    for (int32_t b = 0; b < 6; ++b) {
      if (Fast)
        ac3_emit_audio_block(s, d.expstr[b], d.coded_exp + b * 6, d.bap + b * 6, d.coef + b * 6,
                             d.norm_shift[b], b);
      else
        ac3_emit_audio_block_reference(s, d.expstr[b], d.coded_exp + b * 6, d.bap + b * 6,
                                       d.coef + b * 6, d.norm_shift[b], b);
    }
    const int32_t n = ac3_finish_frame(s);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_Bitstream<true>)->Name("BM_Bitstream")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_Bitstream<false>)
    ->Name("BM_BitstreamReference")
    ->ArgName("ch")
    ->Arg(1)
    ->Arg(2)
    ->Arg(6);

// ---------------------------------------------------------------- liba52

// kFrames frames of our own stream for the material.
std::vector<std::vector<uint8_t>> encoded_stream(int32_t channels) {
  Encoder enc(channels);
  std::vector<std::vector<uint8_t>> frames;
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  for (int32_t i = 0; i < kFrames; ++i) {
    const int32_t n = ac3_Krn_encode_frame(enc.h, out, sizeof out, frame_samples(channels, i));
    if (n <= 0) throw std::runtime_error("encode failed");
    frames.emplace_back(out, out + n);
  }
  return frames;
}

// Decodes one frame to float samples in the stream's own channel layout.
void a52_decode(a52_state_t *st, std::vector<uint8_t> &frame) {
  int flags = 0, rate = 0, bitrate = 0;
  if (a52_syncinfo(frame.data(), &flags, &rate, &bitrate) != static_cast<int>(frame.size()))
    throw std::runtime_error("liba52 rejects the sync info");
  sample_t level = 1;
  if (a52_frame(st, frame.data(), &flags, &level, 0) != 0)
    throw std::runtime_error("liba52 rejects the frame");
  for (int b = 0; b < 6; ++b)
    if (a52_block(st) != 0) throw std::runtime_error("liba52 rejects a block");
}

void BM_A52Decode(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  std::vector<std::vector<uint8_t>> frames = encoded_stream(channels);
  a52_state_t *st = a52_init(0);
  int64_t i = 0;
  for (auto _ : state) a52_decode(st, frames[i++ % kFrames]);
  a52_free(st);
  set_counters(state);
}
BENCHMARK(BM_A52Decode)->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// Encode and liba52 decode of the same frames, interleaved in one loop so
// that both see the same machine state; encode_to_decode is our encode time
// over liba52's decode time (below 1: we encode faster than it decodes).
void BM_EncodeVsA52Decode(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  std::vector<std::vector<uint8_t>> frames = encoded_stream(channels);
  Encoder enc(channels);
  a52_state_t *st = a52_init(0);
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  using clock = std::chrono::steady_clock;
  clock::duration encode{}, decode{};
  int64_t i = 0;
  constexpr int32_t kBatch = 16;
  for (auto _ : state) {
    const auto t0 = clock::now();
    for (int32_t k = 0; k < kBatch; ++k) {
      const int32_t n =
          ac3_Krn_encode_frame(enc.h, out, sizeof out, frame_samples(channels, i + k));
      benchmark::DoNotOptimize(n);
    }
    const auto t1 = clock::now();
    for (int32_t k = 0; k < kBatch; ++k) a52_decode(st, frames[(i + k) % kFrames]);
    const auto t2 = clock::now();
    encode += t1 - t0;
    decode += t2 - t1;
    i += kBatch;
  }
  a52_free(st);
  const double frames_done = static_cast<double>(i);
  const double enc_s = std::chrono::duration<double>(encode).count();
  const double dec_s = std::chrono::duration<double>(decode).count();
  state.counters["encode_ns"] = 1e9 * enc_s / frames_done;
  state.counters["decode_ns"] = 1e9 * dec_s / frames_done;
  state.counters["encode_x_rt"] = kFrameSeconds * frames_done / enc_s;
  state.counters["decode_x_rt"] = kFrameSeconds * frames_done / dec_s;
  state.counters["encode_to_decode"] = enc_s / dec_s;
}
BENCHMARK(BM_EncodeVsA52Decode)->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

}  // namespace

BENCHMARK_MAIN();
