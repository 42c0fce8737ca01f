// SPDX-License-Identifier: BSD-2-Clause
// Encoder speed on real recordings, side by side with liba52's decode of
// the same frames: 2 channels at 192 kbit/s and 6 at 448, from the WAV
// files that bench/real_music.sh makes, and the synthetic material of the
// other benchmarks (bench/music_signal.h) measured the same way.
//
//   AC3KRN_REAL_MUSIC=DIR real_music_bench [benchmark flags]
//
// DIR holds stereo.wav and 6ch.wav (16-bit, 48 kHz; six channels in WAV
// order FL FR FC LFE BL BR); it defaults to real-music beside the binary's
// build directory (BUILD_DIR/real-music, where real_music.sh writes them).
// Every frame of a file is encoded in turn, the stream wrapping round at
// its end; the synthetic material cycles through 64 frames as in
// encode_bench. encode_to_decode is our encode time over liba52's decode
// time, both counted in the thread's CPU time, so that time the thread
// spends descheduled on a busy machine counts for neither.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <a52dec/a52.h>
}

#include "ac3krn.h"
#include "music_signal.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kFrameLen = AC3_KRN_SAMPLES_PER_FRAME;
constexpr double kFrameSeconds = static_cast<double>(kFrameLen) / kRate;

std::string material_dir(const char *argv0) {
  if (const char *d = std::getenv("AC3KRN_REAL_MUSIC")) return d;
  // argv0 is BUILD_DIR/bench/real_music_bench.
  std::string p = argv0;
  for (int up = 0; up < 2; ++up) {
    const size_t slash = p.find_last_of('/');
    p = slash == std::string::npos ? "." : p.substr(0, slash);
  }
  return p + "/real-music";
}
std::string g_dir;

uint32_t le(const uint8_t *b, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

// The whole frames of a 16-bit 48 kHz WAV file, in A/52 channel order.
std::vector<int16_t> read_wav(const std::string &path, int32_t channels) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error(path + ": cannot open (run bench/real_music.sh)");
  std::vector<uint8_t> file;
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    file.insert(file.end(), buf, buf + n);
  std::fclose(f);
  if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF")
    throw std::runtime_error(path + ": not a WAV file");
  size_t pos = 12, data = 0, data_len = 0;
  bool fmt_ok = false;
  while (pos + 8 <= file.size()) {
    const std::string id(file.begin() + pos, file.begin() + pos + 4);
    const size_t len = le(&file[pos + 4], 4);
    if (id == "fmt " && pos + 8 + 16 <= file.size()) {
      const uint8_t *p = &file[pos + 8];
      fmt_ok = le(p, 2) == 1 && static_cast<int32_t>(le(p + 2, 2)) == channels &&
               le(p + 4, 4) == kRate && le(p + 14, 2) == 16;
    } else if (id == "data") {
      data = pos + 8;
      data_len = std::min(len, file.size() - data);
      break;
    }
    pos += 8 + len + (len & 1);
  }
  if (!fmt_ok || !data)
    throw std::runtime_error(path + ": not 16-bit 48 kHz with " + std::to_string(channels) +
                             " channels");
  // WAV order FL FR FC LFE BL BR to A/52 order L C R Ls Rs LFE.
  static const int32_t kFromWav6[6] = {0, 2, 1, 4, 5, 3};
  const size_t frames = data_len / 2 / channels / kFrameLen;
  if (frames < 16) throw std::runtime_error(path + ": shorter than 16 frames");
  std::vector<int16_t> pcm(frames * kFrameLen * channels);
  for (size_t i = 0; i < frames * kFrameLen; ++i)
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t w = channels == 6 ? kFromWav6[c] : c;
      pcm[i * channels + c] = static_cast<int16_t>(le(&file[data + 2 * (i * channels + w)], 2));
    }
  return pcm;
}

struct Material {
  int32_t channels;
  int32_t kbps;
  std::vector<int16_t> pcm;
  std::vector<std::vector<uint8_t>> stream;  // our encoding of every frame
  size_t frames() const { return pcm.size() / kFrameLen / channels; }
  const int16_t *frame(int64_t i) const {
    return pcm.data() +
           static_cast<size_t>(i % static_cast<int64_t>(frames())) * kFrameLen * channels;
  }
};

// The real recording of a channel count, or with Synthetic the benchmarks'
// music-like material.
template <bool Synthetic>
const Material &material(int32_t channels) {
  static Material cache[7];
  Material &m = cache[channels];
  if (m.pcm.empty()) {
    m.channels = channels;
    m.kbps = channels == 2 ? 192 : 448;
    m.pcm = Synthetic ? ac3bench::music_like(channels, int64_t{kFrameLen} * 64, kRate)
                      : read_wav(g_dir + (channels == 2 ? "/stereo.wav" : "/6ch.wav"), channels);
    ac3_krn_handle *h = ac3_Krn_init_encoder(kRate, m.kbps, channels);
    if (!h) throw std::runtime_error("open failed");
    uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
    for (size_t i = 0; i < m.frames(); ++i) {
      const int32_t n = ac3_Krn_encode_frame(h, out, sizeof out, m.frame(i));
      if (n <= 0) throw std::runtime_error("encode failed");
      m.stream.emplace_back(out, out + n);
    }
    ac3_Krn_stop_encoder(&h);
  }
  return m;
}

// The material of a benchmark, or null after a skip with the reason.
template <bool Synthetic>
const Material *material_or_skip(benchmark::State &state) {
  try {
    return &material<Synthetic>(static_cast<int32_t>(state.range(0)));
  } catch (const std::exception &e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

// Decodes one frame to float samples in the stream's own channel layout.
void a52_decode(a52_state_t *st, const std::vector<uint8_t> &frame) {
  uint8_t *data = const_cast<uint8_t *>(frame.data());
  int flags = 0, rate = 0, bitrate = 0;
  if (a52_syncinfo(data, &flags, &rate, &bitrate) != static_cast<int>(frame.size()))
    throw std::runtime_error("liba52 rejects the sync info");
  sample_t level = 1;
  if (a52_frame(st, data, &flags, &level, 0) != 0)
    throw std::runtime_error("liba52 rejects the frame");
  for (int b = 0; b < 6; ++b)
    if (a52_block(st) != 0) throw std::runtime_error("liba52 rejects a block");
}

// The CPU time of the calling thread in seconds.
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Encode and liba52 decode of the same frames, batches of 16 in turn in one
// loop, so that both see the same machine state.
template <bool Synthetic>
void BM_EncodeVsA52Decode(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  const Material *mp = material_or_skip<Synthetic>(state);
  if (!mp) return;
  const Material &m = *mp;
  ac3_krn_handle *h = ac3_Krn_init_encoder(kRate, m.kbps, channels);
  a52_state_t *st = a52_init(0);
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  double enc_s = 0, dec_s = 0;
  int64_t i = 0;
  const int64_t n = static_cast<int64_t>(m.frames());
  constexpr int32_t kBatch = 16;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    for (int32_t k = 0; k < kBatch; ++k) {
      const int32_t len = ac3_Krn_encode_frame(h, out, sizeof out, m.frame(i + k));
      benchmark::DoNotOptimize(len);
    }
    const double t1 = thread_seconds();
    for (int32_t k = 0; k < kBatch; ++k) a52_decode(st, m.stream[(i + k) % n]);
    const double t2 = thread_seconds();
    enc_s += t1 - t0;
    dec_s += t2 - t1;
    i += kBatch;
  }
  a52_free(st);
  ac3_Krn_stop_encoder(&h);
  const double frames_done = static_cast<double>(i);
  state.counters["encode_ns"] = 1e9 * enc_s / frames_done;
  state.counters["decode_ns"] = 1e9 * dec_s / frames_done;
  state.counters["encode_x_rt"] = kFrameSeconds * frames_done / enc_s;
  state.counters["encode_to_decode"] = enc_s / dec_s;
}
BENCHMARK(BM_EncodeVsA52Decode<false>)
    ->Name("BM_RealEncodeVsA52Decode")
    ->ArgName("ch")
    ->Arg(2)
    ->Arg(6);
BENCHMARK(BM_EncodeVsA52Decode<true>)
    ->Name("BM_SyntheticEncodeVsA52Decode")
    ->ArgName("ch")
    ->Arg(2)
    ->Arg(6);

// The encoder alone, frame after frame of the file (for profilers).
void BM_RealEncodeFrame(benchmark::State &state) {
  const int32_t channels = static_cast<int32_t>(state.range(0));
  const Material *mp = material_or_skip<false>(state);
  if (!mp) return;
  const Material &m = *mp;
  ac3_krn_handle *h = ac3_Krn_init_encoder(kRate, m.kbps, channels);
  uint8_t out[AC3_KRN_MAX_FRAME_BYTES];
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t len = ac3_Krn_encode_frame(h, out, sizeof out, m.frame(i++));
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
  }
  ac3_Krn_stop_encoder(&h);
  state.counters["ns_per_frame"] =
      benchmark::Counter(1e9 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RealEncodeFrame)->ArgName("ch")->Arg(2)->Arg(6);

}  // namespace

int main(int argc, char **argv) {
  g_dir = material_dir(argv[0]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
