// SPDX-License-Identifier: BSD-2-Clause
// Writes the demo WAV that ships as samples/demo.wav: 2.4 seconds of 48 kHz
// stereo 16-bit audio, a four-chord progression (C, Am, F, G) over a bass
// line with kick drum, hi-hat and snare. Everything is computed here from
// fixed parameters and a fixed noise seed.
//
//     gen_demo_wav samples/demo.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kBeat = 0.3;  // seconds; two beats a chord
constexpr int kChords = 4;
constexpr double kPi = 3.14159265358979323846;

double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct Noise {
  uint32_t s = 0x2545F491u;
  double next()  // uniform in [-1, 1)
  {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<double>(s) / 2147483648.0 - 1.0;
  }
};

// A plucked-string-like tone: a few harmonics under a decaying envelope.
double voice(double hz, double t, double length) {
  if (t < 0 || t >= length) return 0;
  const double attack = std::fmin(t / 0.01, 1.0);
  const double release = std::fmin((length - t) / 0.03, 1.0);
  const double env = attack * release * (0.45 + 0.55 * std::exp(-t * 4.0));
  double v = 0;
  const double amp[4] = {1.0, 0.45, 0.22, 0.1};
  for (int h = 0; h < 4; ++h)
    v += amp[h] * std::sin(2 * kPi * hz * (h + 1) * t) * std::exp(-t * 1.5 * h);
  return env * v;
}

void put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put_id(std::vector<uint8_t> &b, const char *id) { b.insert(b.end(), id, id + 4); }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_demo_wav OUTPUT.wav\n");
    return 2;
  }
  // Chord tones and bass roots as MIDI notes.
  const int chords[kChords][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  const int bass[kChords] = {36, 33, 29, 31};
  const double pan[3] = {0.3, 0.5, 0.7};  // share in the right channel

  const double chord_len = 2 * kBeat;
  const int frames = static_cast<int>(kChords * chord_len * kRate);
  Noise noise;
  std::vector<int16_t> pcm(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const int c = static_cast<int>(t / chord_len);
    const double tc = t - c * chord_len;
    double l = 0, r = 0;
    for (int k = 0; k < 3; ++k) {
      // Strummed: each string a little later than the one before.
      double v = 0.16 * voice(midi_hz(chords[c][k]), tc - 0.012 * k, chord_len);
      l += v * (1 - pan[k]);
      r += v * pan[k];
    }
    const double tb = std::fmod(t, kBeat);
    const int beat = static_cast<int>(t / kBeat);
    double b = 0.22 * voice(midi_hz(bass[c] + (beat % 2 ? 12 : 0)), tb, kBeat);
    // Kick: a falling sine on every beat.
    double kick = 0.5 * std::sin(2 * kPi * (50 * tb + 60 * (1 - std::exp(-tb * 30)) / 30)) *
                  std::exp(-tb * 18);
    // Hi-hat on every half beat, snare on the off beats.
    const double th = std::fmod(t, kBeat / 2);
    const double n = noise.next();
    double hat = 0.08 * n * std::exp(-th * 90);
    double snare = beat % 2 ? 0.18 * n * std::exp(-tb * 25) : 0.0;
    l += b + kick + 0.6 * hat + snare;
    r += b + kick + 1.0 * hat + snare;
    pcm[2 * static_cast<size_t>(i)] = static_cast<int16_t>(std::lrint(std::tanh(l) * 30000));
    pcm[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(std::lrint(std::tanh(r) * 30000));
  }

  const char software[] = "gen_demo_wav";  // 13 bytes with its NUL: odd, so padded
  std::vector<uint8_t> out;
  const uint32_t data_bytes = static_cast<uint32_t>(pcm.size() * 2);
  const uint32_t info_bytes = 4 + 8 + sizeof software + 1;
  put_id(out, "RIFF");
  put32(out, 4 + (8 + 16) + (8 + info_bytes) + (8 + data_bytes));
  put_id(out, "WAVE");
  put_id(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // integer PCM
  put16(out, 2);
  put32(out, kRate);
  put32(out, kRate * 4);
  put16(out, 4);
  put16(out, 16);
  put_id(out, "LIST");
  put32(out, info_bytes);
  put_id(out, "INFO");
  put_id(out, "ISFT");
  put32(out, sizeof software);
  out.insert(out.end(), software, software + sizeof software);
  out.push_back(0);
  put_id(out, "data");
  put32(out, data_bytes);
  for (int16_t s : pcm) put16(out, static_cast<uint16_t>(s));

  FILE *f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
