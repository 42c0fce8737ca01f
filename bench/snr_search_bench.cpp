// SPDX-License-Identifier: BSD-2-Clause
// Times the SNR offset search of one frame: the encoder's search (priced by
// levels) against the search by full trials, on music-like material at
// 48 kHz, 2 channels at 192 kbit/s and 3/2 with LFE at 448 kbit/s.
//
// The searches see the coded exponents that the frame loop's stages make of
// a run of consecutive frames. Each starts from the coarse offset the
// previous frame left, as in a stream. After the run a summary gives the
// time per search of both and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "api/handle.h"
#include "bitalloc/snr_search.h"
#include "encoder/encoder.h"
#include "encoder/frame.h"
#include "music_signal.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kFrames = 32;

struct FrameInput {
  uint8_t coded_exp[36][256];
  int32_t overhead_bits;
  int32_t csnroffst;  // the offset the search starts from
};

// An encoder with the search inputs of kFrames consecutive frames.
struct Material {
  ac3_krn_handle *h = nullptr;
  std::vector<FrameInput> frames;

  Material(int32_t channels, int32_t kbps) : frames(kFrames) {
    h = ac3_Krn_init_encoder(kRate, kbps, channels);
    if (!h) throw std::runtime_error("open failed");
    ac3_encoder_state *s = h->state;
    const std::vector<int16_t> pcm = ac3bench::music_like(channels, 1536 * kFrames, kRate);
    auto w = std::make_unique<ac3_frame_work>();
    for (int32_t i = 0; i < kFrames; ++i) {
      FrameInput &f = frames[static_cast<size_t>(i)];
      ac3_stage_analyse(s, w.get(), pcm.data() + static_cast<size_t>(i) * 1536 * channels);
      ac3_stage_exponents(*s, w.get());
      f.overhead_bits = ac3_stage_overhead(*s, *w);
      f.csnroffst = s->csnroffst;
      std::memcpy(f.coded_exp, w->coded_exp, sizeof f.coded_exp);
      if (ac3_stage_search(*s, w.get(), f.overhead_bits, s->csnroffst) < 0)
        throw std::runtime_error("a frame of the material does not fit");
      s->csnroffst = w->alloc.codes.csnroffst;
    }
  }
  ~Material() { ac3_Krn_stop_encoder(&h); }
};

// The encoder's search (priced by levels) when by_trials is false, else the
// search by full trials.
void run_search(benchmark::State &state, bool by_trials, int32_t channels, int32_t kbps) {
  Material m(channels, kbps);
  const ac3_encoder_state *s = m.h->state;
  static uint8_t bap[36][256];
  ac3_search_result out;
  size_t i = 0;
  for (auto _ : state) {
    const FrameInput &f = m.frames[i++ % kFrames];
    const int32_t r = by_trials ? ac3_snr_search_by_trials(s->stream, f.coded_exp, f.overhead_bits,
                                                           f.csnroffst, bap, &out)
                                : ac3_snr_search(s->stream, s->dsp.bitalloc, f.coded_exp,
                                                 f.overhead_bits, f.csnroffst, bap, &out);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}

struct Config {
  const char *name;
  int32_t channels;
  int32_t kbps;
};
constexpr Config kConfigs[] = {{"2ch_192k", 2, 192}, {"6ch_448k", 6, 448}};

// The console report, then per configuration the time of both searches and
// how many times faster the encoder's search is.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        ns_[r.benchmark_name()] = r.GetAdjustedRealTime() * to_ns(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nSNR offset search per frame:\n");
    for (const Config &c : kConfigs) {
      const auto fast = ns_.find(std::string("snr_search/levels/") + c.name);
      const auto ref = ns_.find(std::string("snr_search/trials/") + c.name);
      if (fast == ns_.end() || ref == ns_.end()) continue;
      std::printf("  %-9s by levels %10.0f ns  by trials %10.0f ns  trials / levels %6.1f\n",
                  c.name, fast->second, ref->second, ref->second / fast->second);
    }
  }

 private:
  static double to_ns(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1.0;
    }
  }
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
  for (const Config &c : kConfigs) {
    benchmark::RegisterBenchmark(
        (std::string("snr_search/levels/") + c.name).c_str(),
        [c](benchmark::State &st) { run_search(st, false, c.channels, c.kbps); })
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(
        (std::string("snr_search/trials/") + c.name).c_str(),
        [c](benchmark::State &st) { run_search(st, true, c.channels, c.kbps); })
        ->Unit(benchmark::kNanosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
