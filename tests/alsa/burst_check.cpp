// SPDX-License-Identifier: BSD-2-Clause
// Checks what a real-time test card played, for the tests with real
// clients (scripts/pipewire.sh):
//
//   burst_check --wav OUT.wav SECONDS
//       writes the test signal: a standard 5.1 WAV (FL FR FC LFE BL BR, a
//       WAVE_FORMAT_EXTENSIBLE file with that channel mask), 16-bit at
//       48 kHz, a tone of its own for each speaker at 0.3 of full scale,
//       then half a second of silence: a client that stops the card when
//       its stream ends (PipeWire drops what the device holds) cuts that.
//   burst_check RECORDING SECONDS [QUANTUM]
//       reads the card's recording (16-bit stereo) and checks it: every
//       burst well formed, the bursts back to back 1536 frames apart (no
//       gap inside the stream), each decoded by liba52 (a52check) to 3/2+LFE
//       with every speaker's tone in its own channel at its level, and the
//       tone lasting SECONDS to within a few samples. With QUANTUM (the
//       stream came through PipeWire at that graph quantum), the tone may
//       have silent gaps of whole quanta: cycles for which a client was
//       late, which PipeWire fills with silence before the device; they are
//       counted, and the tone without them must last SECONDS. Anything else
//       (a gap of another length, audio lost or played twice) fails.
//
// Prints one line with what it found; exits 0 when everything holds.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../host/iec61937_reader.h"

#ifndef A52CHECK_PATH
#error "A52CHECK_PATH must name a52check"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned kRate = 48000;
constexpr double kLevel = 0.3;
// The tone of each speaker in WAV order (FL FR FC LFE BL BR), and in the
// order a52check puts out 3/2+LFE (L C R Ls Rs LFE).
constexpr double kWavHz[6] = {500, 700, 900, 60, 1100, 1300};
constexpr double kA52Hz[6] = {500, 900, 700, 1100, 1300, 60};

Bytes read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

bool write_file(const std::string &path, const Bytes &b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(f);
}

void put(Bytes &b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int make_wav(const std::string &path, double seconds) {
  const uint32_t tone = static_cast<uint32_t>(std::lround(seconds * kRate));
  const uint32_t frames = tone + kRate / 2;
  const uint32_t data = frames * 12;
  Bytes b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put(b, 4 + 8 + 40 + 8 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(b, 40, 4);
  put(b, 0xFFFE, 2);  // WAVE_FORMAT_EXTENSIBLE
  put(b, 6, 2);
  put(b, kRate, 4);
  put(b, kRate * 12, 4);
  put(b, 12, 2);
  put(b, 16, 2);
  put(b, 22, 2);
  put(b, 16, 2);
  put(b, 0x3F, 4);  // FL FR FC LFE BL BR
  // KSDATAFORMAT_SUBTYPE_PCM
  const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  b.insert(b.end(), pcm, pcm + 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(b, data, 4);
  for (uint32_t i = 0; i < frames; ++i)
    for (double hz : kWavHz) {
      const double x = i < tone ? kLevel * std::sin(2 * M_PI * hz * i / kRate) : 0;
      put(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767 * x))), 2);
    }
  return write_file(path, b) ? 0 : 2;
}

double tone_power(const std::vector<float> &pcm, unsigned ch, double hz, size_t from, size_t to) {
  const double w = 2 * M_PI * hz / kRate;
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < to; ++i) {
    const double s = pcm[i * 6 + ch] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

int fail(const std::string &what) {
  std::printf("FAIL: %s\n", what.c_str());
  return 1;
}

int check(const std::string &path, double seconds, size_t quantum) {
  Bytes played = read_file(path);
  iectest::Stream heard = iectest::scan(played);
  // A client that stops the card cuts the burst it is playing: the end of
  // the recording may be a part of one.
  const size_t whole = heard.bursts.empty() ? 0 : heard.bursts.back().frame_offset + 1536;
  if (!heard.ok() && played.size() / 4 < whole + 1536 && played.size() / 4 > whole) {
    played.resize(whole * 4);
    heard = iectest::scan(played);
  }
  if (!heard.ok()) return fail(heard.error);
  if (heard.bursts.size() < 4)
    return fail("only " + std::to_string(heard.bursts.size()) + " bursts");
  const size_t first = heard.bursts.front().frame_offset;
  for (size_t i = 0; i < heard.bursts.size(); ++i)
    if (heard.bursts[i].frame_offset != first + 1536 * i)
      return fail("burst " + std::to_string(i) + " at frame " +
                  std::to_string(heard.bursts[i].frame_offset) + ", not " +
                  std::to_string(first + 1536 * i) + ": a gap in the stream");

  const std::string stream = path + ".ac3", decoded = path + ".f32";
  if (!write_file(stream, heard.frames())) return fail("cannot write " + stream);
  const std::string command = std::string("'") + A52CHECK_PATH + "' --pcm '" + decoded + "' '" +
                              stream + "' > '" + path + ".a52check'";
  if (std::system(command.c_str()) != 0) return fail("a52check refuses the stream");
  const Bytes raw = read_file(decoded);
  std::vector<float> pcm(raw.size() / 4);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 4);
  if (pcm.size() != heard.bursts.size() * 1536 * 6) return fail("not decoded as 3/2+LFE");
  const size_t frames = pcm.size() / 6;

  // Where the tone of the front left channel starts and ends, and the
  // silent gaps inside it: a sample above 1/6 of the peak comes at least
  // every few samples of a sine, so a longer stretch below is a gap.
  size_t start = frames, end = 0, last = 0, gaps = 0, gap_frames = 0;
  for (size_t i = 0; i < frames; ++i) {
    if (std::fabs(pcm[i * 6]) <= 0.05) continue;
    if (start == frames) start = i;
    if (start != i && i - last > 40) {
      // Only a client that was late for whole graph cycles may leave one.
      const size_t gap = i - last, cycles = (gap + quantum / 2) / std::max<size_t>(quantum, 1);
      if (quantum == 0 || cycles == 0 || gap > cycles * quantum + 16)
        return fail("a gap of " + std::to_string(gap) + " frames in the tone at frame " +
                    std::to_string(last));
      ++gaps;
      gap_frames += cycles * quantum;
    }
    last = i;
    end = i + 1;
  }
  if (start == frames) return fail("no tone");
  const long want = std::lround(seconds * kRate);
  const long got = static_cast<long>(end - start - gap_frames);
  // The first and last sample above 1/6 of the peak are within a few
  // samples of the ends of a sine that starts at 0.
  if (std::labs(got - want) > 16)
    return fail("the tone lasts " + std::to_string(got) + " frames, not " + std::to_string(want) +
                (gaps ? " (less " + std::to_string(gaps) + " late cycles)" : ""));
  const size_t from = start + 4096, to = end - 4096;
  for (unsigned ch = 0; ch < 6; ++ch) {
    double best = 0, best_power = -1;
    for (double hz : kA52Hz) {
      const double p = tone_power(pcm, ch, hz, from, to);
      if (p > best_power) best = hz, best_power = p;
    }
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double{pcm[i * 6 + ch]} * pcm[i * 6 + ch];
    const double db = 20 * std::log10(std::sqrt(sum / static_cast<double>(to - from)) /
                                      (kLevel / std::sqrt(2.0)));
    if (best != kA52Hz[ch] || std::fabs(db) > 1.0)
      return fail("decoded channel " + std::to_string(ch) + " carries " + std::to_string(best) +
                  " Hz at " + std::to_string(db) + " dB, not " + std::to_string(kA52Hz[ch]) +
                  " Hz at 0 dB");
  }
  std::printf(
      "ok: %zu bursts back to back, tone %ld frames, every channel in place, %zu late cycles\n",
      heard.bursts.size(), got, gaps);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "--wav") return make_wav(argv[2], std::atof(argv[3]));
  if (argc == 3 || argc == 4)
    return check(argv[1], std::atof(argv[2]), argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0);
  std::fprintf(
      stderr,
      "usage: burst_check --wav OUT.wav SECONDS | burst_check RECORDING SECONDS [QUANTUM]\n");
  return 2;
}
