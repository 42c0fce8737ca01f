// SPDX-License-Identifier: BSD-2-Clause
// Encoder speed: whole frames through the public interface, each stage of
// the frame on its own (with the DSP forms this CPU runs, and with the C
// forms alone: the *C benchmarks), and the decode of the same stream by
// liba52 for scale.
//
// Every benchmark iteration is one sync frame (1536 samples per channel).
// Counters: x_realtime is seconds of audio per second of work (one frame is
// 32 ms at 48 kHz); ns_per_frame repeats the time per iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <a52dec/a52.h>
}

#include "ac3krn.h"
#include "api/handle.h"
#include "dsp/cpu.h"
#include "dsp/dsp.h"
#include "encoder/encoder.h"
#include "encoder/frame.h"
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

// The CPU flags of a benchmark: everything this CPU has, or the C forms.
uint32_t flags_for(bool c_forms) { return c_forms ? 0 : ac3_cpu_detect(); }

// An encoder whose DSP table is that of the flags.
struct Encoder {
  ac3_krn_handle *h;
  explicit Encoder(int32_t channels, uint32_t flags = ac3_cpu_detect()) {
    const uint32_t saved = ac3_cpu_mask();
    ac3_cpu_set_mask(flags);
    h = ac3_Krn_init_encoder(kRate, kbps_for(channels), channels);
    ac3_cpu_set_mask(saved);
    if (!h) throw std::runtime_error("open failed");
  }
  ~Encoder() { ac3_Krn_stop_encoder(&h); }
  ac3_encoder_state *s() const { return h->state; }
};

// One frame run through the frame loop's stages up to the search, with the
// raw exponents kept aside before the exponent stage merges them, so that
// each stage can be timed on real inputs.
struct FrameData {
  ac3_frame_work work;
  alignas(32) uint8_t raw_exp[kRows][kBins];
};

// Runs frame i of the material through the stages up to the search, as the
// frame loop does.
void prepare(ac3_encoder_state *s, int32_t channels, int64_t i, FrameData &d) {
  ac3_stage_analyse(s, &d.work, frame_samples(channels, i));
  std::memcpy(d.raw_exp, d.work.raw_exp_then_bap, sizeof d.raw_exp);
  ac3_stage_exponents(*s, &d.work);
  const int32_t overhead = ac3_stage_overhead(*s, d.work);
  if (ac3_stage_search(*s, &d.work, overhead, s->csnroffst) < 0)
    throw std::runtime_error("search failed");
  s->csnroffst = d.work.alloc.codes.csnroffst;
}

// ---------------------------------------------------------------- frames

template <bool CForms>
void BM_EncodeFrame(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Encoder enc(channels, flags_for(CForms));
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  material(channels);  // made before the clock runs (6 channels take 0.2 s)
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t n = ac3_Krn_encode_frame(enc.h, out, sizeof out, frame_samples(channels, i++));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_EncodeFrame<false>)->Name("BM_EncodeFrame")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
// The whole frame with the C forms alone.
BENCHMARK(BM_EncodeFrame<true>)->Name("BM_EncodeFrameC")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// ---------------------------------------------------------------- stages

// The transform alone: channels * 6 blocks of 512 normalised samples.
template <bool CForms>
void BM_Transform(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  const ac3_dsp dsp = [] {
    ac3_dsp d;
    ac3_dsp_init(&d, flags_for(CForms));
    return d;
  }();
  const std::vector<int16_t> &pcm = material(channels);
  std::vector<int16_t> blocks(static_cast<size_t>(36 * 512));
  for (size_t i = 0; i < blocks.size(); ++i)
    blocks[i] = static_cast<int16_t>(pcm[i * 3 % pcm.size()] * 4);
  int32_t coef[256];
  for (auto _ : state) {
    for (int32_t k = 0; k < 6 * channels; ++k) {
      dsp.analysis.mdct(blocks.data() + 512 * k, 0, coef);
      benchmark::DoNotOptimize(coef);
    }
  }
  set_counters(state);
}
BENCHMARK(BM_Transform<false>)->Name("BM_Transform")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_Transform<true>)->Name("BM_TransformC")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// The analysis of a frame: intake, window, normalisation, transform and raw
// exponents of every block.
template <bool CForms>
void BM_Analysis(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Encoder enc(channels, flags_for(CForms));
  ac3_encoder_state *s = enc.s();
  auto w = std::make_unique<ac3_frame_work>();
  material(channels);  // made before the clock runs
  int64_t i = 0;
  for (auto _ : state) {
    ac3_stage_analyse(s, w.get(), frame_samples(channels, i++));
    benchmark::DoNotOptimize(w->raw_exp_then_bap);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_Analysis<false>)->Name("BM_Analysis")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_Analysis<true>)->Name("BM_AnalysisC")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// Per-stage benchmarks cycle through kStageFrames prepared frames (of the
// first frames of the material). In the encoder a stage finds its inputs in
// the cache, just written by the stage before. Sixteen frames (64 KiB of
// intermediates each) stay near the core, where all kFrames would not, and
// are still too many for the branch predictors to learn their data.
constexpr int32_t kStageFrames = 16;
struct Prepared {
  Encoder enc;
  std::vector<FrameData> frames;
  Prepared(int32_t channels, uint32_t flags) : enc(channels, flags), frames(kStageFrames) {
    for (int32_t i = 0; i < kStageFrames; ++i) prepare(enc.s(), channels, i, frames[i]);
  }
};

template <bool CForms>
void BM_ExponentStage(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Prepared p(channels, flags_for(CForms));
  const ac3_encoder_state *s = p.enc.s();
  auto w = std::make_unique<ac3_frame_work>();
  int64_t i = 0;
  for (auto _ : state) {
    // The stage merges in place, so each run starts from a copy of the raw
    // rows. The copy (9 KiB) is timed with it, since pausing the clock costs
    // more.
    std::memcpy(w->raw_exp_then_bap, p.frames[i++ % kStageFrames].raw_exp,
                sizeof w->raw_exp_then_bap);
    ac3_stage_exponents(*s, w.get());
    benchmark::DoNotOptimize(w->coded_exp);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_ExponentStage<false>)->Name("BM_ExponentStage")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_ExponentStage<true>)->Name("BM_ExponentStageC")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// The SNR offset search with the overhead count of its frame. Each search
// starts from the offset the search before it left, as in a stream.
template <bool CForms>
void BM_Search(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Prepared p(channels, flags_for(CForms));
  const ac3_encoder_state *s = p.enc.s();
  int32_t csnroffst = s->csnroffst;
  int64_t i = 0;
  for (auto _ : state) {
    ac3_frame_work &w = p.frames[i++ % kStageFrames].work;
    const int32_t overhead = ac3_stage_overhead(*s, w);
    const int32_t r = ac3_stage_search(*s, &w, overhead, csnroffst);
    if (r == 0) csnroffst = w.alloc.codes.csnroffst;
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_Search<false>)->Name("BM_Search")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_Search<true>)->Name("BM_SearchC")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

// Writing the frame: syncinfo and bsi, the six audio blocks with mantissa
// quantisation, and the frame end with both CRCs.
template <bool CForms>
void BM_Bitstream(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  Prepared p(channels, flags_for(CForms));
  const ac3_encoder_state *s = p.enc.s();
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  int64_t i = 0;
  for (auto _ : state) {
    ac3_frame_work &w = p.frames[i++ % kStageFrames].work;
    ac3_stage_write(*s, &w, out);
    const int32_t n = ac3_stage_finish(*s, &w);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}
BENCHMARK(BM_Bitstream<false>)->Name("BM_Bitstream")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);
BENCHMARK(BM_Bitstream<true>)->Name("BM_BitstreamC")->ArgName("ch")->Arg(1)->Arg(2)->Arg(6);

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
