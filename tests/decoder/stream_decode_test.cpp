// SPDX-License-Identifier: BSD-2-Clause
// End to end through an independent decoder: streams written by the encoder
// go through a52check (liba52 plus its own CRC check), and the decoded audio
// is compared with the input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ac3krn.h"
#include "api/handle.h"
#include "encoder/encoder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDelay = 256;  // samples between the input and the decoded output
// Allowed drop below a measured SNR.
constexpr double kSnrMargin = 0.2;
// Measured SNR of the reference tone (1 kHz, -6 dBFS, 48 kHz, 192 kbit/s, stereo).
constexpr double kToneSnrDb = 50.88;

// ---------------------------------------------------------------- a52check

struct CheckResult {
  int exit_code = -1;
  long frames = -1, crc_ok = -1, decoded = -1;
  int channels = -1, rate = -1;
};

std::string temp_path(const std::string &name) {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string base = std::string(info->test_suite_name()) + "_" + info->name();
  for (char &c : base)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return ::testing::TempDir() + "/" + base + "_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs a52check on stream_path (and asks for the PCM when pcm_path is not
// empty) and parses its summary line.
CheckResult run_a52check(const std::string &stream_path, const std::string &pcm_path = "") {
  std::string cmd = std::string("'") + A52CHECK_PATH + "'";
  if (!pcm_path.empty()) cmd += " --pcm '" + pcm_path + "'";
  cmd += " '" + stream_path + "' 2>/dev/null";
  CheckResult r;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char line[256] = {0};
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  const int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (std::sscanf(line, "frames %ld crc-ok %ld decoded %ld channels %d rate %d", &r.frames,
                  &r.crc_ok, &r.decoded, &r.channels, &r.rate) != 5)
    r.frames = -1;
  return r;
}

std::vector<float> read_f32le(const std::string &path) {
  const std::vector<uint8_t> raw = read_file(path);
  std::vector<float> out(raw.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t w = uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8 |
                       uint32_t(raw[4 * i + 2]) << 16 | uint32_t(raw[4 * i + 3]) << 24;
    std::memcpy(&out[i], &w, 4);
  }
  return out;
}

// ------------------------------------------------------------ test signals

struct Rng {
  uint32_t s;
  // Uniform in [-1, 1).
  double next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<int32_t>(s) / 2147483648.0;
  }
};

// Windowed-sinc low-pass (Blackman window), cutoff as a fraction of the
// sample rate, unit gain at DC.
std::vector<double> lowpass_kernel(double cutoff, int taps) {
  std::vector<double> h(static_cast<size_t>(taps));
  const int m = taps - 1;
  double sum = 0;
  for (int i = 0; i < taps; ++i) {
    const double x = i - m / 2.0;
    const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * x) / (kPi * x);
    const double w = 0.42 - 0.5 * std::cos(2 * kPi * i / m) + 0.08 * std::cos(4 * kPi * i / m);
    h[size_t(i)] = sinc * w;
    sum += h[size_t(i)];
  }
  for (double &v : h) v /= sum;
  return h;
}

std::vector<double> convolve_same(const std::vector<double> &x, const std::vector<double> &h) {
  std::vector<double> y(x.size(), 0.0);
  const long half = long(h.size()) / 2;
  for (long n = 0; n < long(x.size()); ++n) {
    double acc = 0;
    for (long k = 0; k < long(h.size()); ++k) {
      const long i = n + half - k;
      if (i >= 0 && i < long(x.size())) acc += h[size_t(k)] * x[size_t(i)];
    }
    y[size_t(n)] = acc;
  }
  return y;
}

// Frequency (as a fraction of the sample rate) of the steady pilot tone that
// each channel carries, by which the decoded level is measured.
double pilot_frequency(int channels, int ch) {
  return channels == 6 && ch == 5 ? 0.006 : 0.0207 + 0.0031 * ch;
}

// One full-bandwidth channel of music-like material, in [-1, 1]: the pilot
// tone, a voice of eight harmonics whose note changes every half second, a
// resonant noise band, and a decaying noise burst at a channel-specific beat.
// Everything is kept below 0.4 of the sample rate, inside the coded
// bandwidth.
std::vector<double> music_channel(int rate, long n, int channels, int ch) {
  static const double kNotes[6] = {1.0, 1.25, 1.5, 1.125, 1.333, 0.75};
  Rng rng{0x9E3779B9u * uint32_t(ch + 1)};
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  const double f0 = 110.0 * std::pow(2.0, ch * 5 / 12.0);
  const double pilot = pilot_frequency(channels, ch);
  double phase[8] = {0};
  for (double &p : phase) p = kPi * rng.next();
  // Band-pass resonator for the noise band.
  const double fc = rate * (0.04 + 0.06 * ch), q = 1.5;
  const double w0 = 2 * kPi * fc / rate, alpha = std::sin(w0) / (2 * q);
  const double a0 = 1 + alpha, b0 = alpha / a0, a1 = -2 * std::cos(w0) / a0, a2 = (1 - alpha) / a0;
  double y1 = 0, y2 = 0, u1 = 0, u2 = 0;
  const double beat = 0.23 + 0.07 * ch;
  for (long i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double f = f0 * kNotes[long(t * 2) % 6];
    double v = 0.5 * std::sin(2 * kPi * pilot * double(i));
    for (int k = 1; k <= 8; ++k) {
      phase[k - 1] += 2 * kPi * f * k / rate;
      if (f * k < 0.4 * rate) v += 0.25 / k * std::sin(phase[k - 1]);
    }
    const double u = rng.next();
    const double band = b0 * u - b0 * u2 - a1 * y1 - a2 * y2;
    u2 = u1;
    u1 = u;
    y2 = y1;
    y1 = band;
    v += 0.3 * band;
    const double since = std::fmod(t, beat);
    v += 0.5 * std::exp(-since / 0.01) * rng.next();
    x[size_t(i)] = v;
  }
  return convolve_same(x, lowpass_kernel(0.4, 63));
}

// The LFE channel: the pilot and a second low tone, and a smooth kick every
// half second, all within the seven coded bins (below 7/512 of the sample
// rate).
std::vector<double> lfe_channel(int rate, long n) {
  std::vector<double> x(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    double v = 0.3 * std::sin(2 * kPi * pilot_frequency(6, 5) * double(i)) +
               0.2 * std::sin(2 * kPi * 0.0035 * double(i) + 1.0);
    const double since = std::fmod(t, 0.5);
    if (since < 0.12) {
      const double env = 0.5 - 0.5 * std::cos(2 * kPi * since / 0.12);
      v += 0.4 * env * std::sin(2 * kPi * 0.0025 * double(i));
    }
    x[size_t(i)] = v;
  }
  return x;
}

// Interleaved 16-bit PCM from per-channel signals in [-1, 1] times gain,
// clipped to the 16-bit range.
std::vector<int16_t> to_pcm(const std::vector<std::vector<double>> &chans, double gain) {
  const size_t c = chans.size(), n = chans[0].size();
  std::vector<int16_t> pcm(c * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t ch = 0; ch < c; ++ch) {
      const double v = std::round(chans[ch][i] * gain * 32768.0);
      pcm[i * c + ch] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
  return pcm;
}

std::vector<int16_t> music_pcm(int rate, int channels, long n, double gain) {
  std::vector<std::vector<double>> chans;
  for (int ch = 0; ch < channels; ++ch)
    chans.push_back(channels == 6 && ch == 5 ? lfe_channel(rate, n)
                                             : music_channel(rate, n, channels, ch));
  return to_pcm(chans, gain);
}

// ------------------------------------------------------------ encode, decode

struct Encoded {
  std::vector<uint8_t> stream;
  std::vector<int> frame_index;  // input frame of each frame in the stream
  int frames_refused = 0;
};

// Encodes pcm (a whole number of frames) with the internal library and checks
// after every frame that the audio data ended exactly where the SNR search's
// count of spare bits says: frame_words * 16 - spare - 18 (auxdatae, crcrsv
// and crc2 follow the zero fill).
Encoded encode(int rate, int kbps, int channels, const std::vector<int16_t> &pcm) {
  Encoded e;
  ac3_krn_handle *h = ac3_Krn_init_encoder(rate, kbps, channels);
  EXPECT_NE(h, nullptr);
  if (!h) return e;
  const size_t per_frame = size_t(1536) * size_t(channels);
  uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
  for (size_t i = 0; (i + 1) * per_frame <= pcm.size(); ++i) {
    const int32_t n = ac3_Krn_encode_frame(h, frame, sizeof frame, pcm.data() + i * per_frame);
    if (n < 0) {
      ++e.frames_refused;
      continue;
    }
    const ac3_encoder_state *s = h->state;
    EXPECT_EQ(n, 2 * s->stream.frame_words);
    EXPECT_GE(s->last_spare_bits, 0);
    EXPECT_EQ(s->last_data_bits, s->stream.frame_words * 16 - s->last_spare_bits - 18)
        << "frame " << i;
    e.stream.insert(e.stream.end(), frame, frame + n);
    e.frame_index.push_back(int(i));
  }
  ac3_Krn_stop_encoder(&h);
  return e;
}

struct Decoded {
  CheckResult check;
  std::vector<float> pcm;  // interleaved, encoder channel order
};

Decoded decode(const std::vector<uint8_t> &stream) {
  const std::string ac3 = temp_path("stream.ac3"), f32 = temp_path("decoded.f32");
  write_file(ac3, stream);
  Decoded d;
  d.check = run_a52check(ac3, f32);
  d.pcm = read_f32le(f32);
  std::remove(ac3.c_str());
  std::remove(f32.c_str());
  return d;
}

// Per channel, the decoded output against the input 256 samples earlier: the
// level of a tone at `tone` (a fraction of the sample rate) in the output
// relative to the input, in dB, and the signal-to-noise ratio in dB.
struct ChannelMeasure {
  double level_db, snr_db;
};

// Stream frame p decodes input frame i = frame_index[p]: output sample j of
// the frame is input sample 1536 i + j - 256. Its first block overlaps the
// previous frame of the stream, so the first 256 samples count only when that
// frame is input frame i - 1 (at the start they are the encoder's silence).
std::vector<ChannelMeasure> compare(const std::vector<int16_t> &in, const std::vector<float> &out,
                                    const std::vector<int> &frame_index, int channels,
                                    const std::vector<double> &tone) {
  std::vector<ChannelMeasure> m;
  const size_t c = size_t(channels);
  for (size_t ch = 0; ch < c; ++ch) {
    double sig = 0, err = 0, xr = 0, xi = 0, yr = 0, yi = 0;
    for (size_t p = 0; p < frame_index.size(); ++p) {
      const long i = frame_index[p];
      const long first = p > 0 && frame_index[p - 1] == i - 1 ? 0 : kDelay;
      for (long j = first; j < 1536; ++j) {
        const long t = 1536 * i + j - kDelay;
        const double x = in[size_t(t) * c + ch] / 32768.0;
        const double y = out[(p * 1536 + size_t(j)) * c + ch];
        sig += x * x;
        err += (x - y) * (x - y);
        const double w = 2 * kPi * tone[ch] * double(t);
        xr += x * std::cos(w);
        xi += x * std::sin(w);
        yr += y * std::cos(w);
        yi += y * std::sin(w);
      }
    }
    m.push_back(
        {10 * std::log10((yr * yr + yi * yi) / (xr * xr + xi * xi)), 10 * std::log10(sig / err)});
  }
  return m;
}

// ------------------------------------------------------------ the matrix

constexpr double kNoFit = -1000;  // even silence does not fit the frame

struct MatrixCase {
  int rate, kbps, channels;
  double snr_db;        // measured SNR of the worst channel; kNoFit: cannot carry the channels
  double level_tol_db;  // allowed level difference of every channel
  int refused;          // frames of the music that do not fit, at most
};

std::string case_name(int rate, int kbps, int channels) {
  return std::to_string(rate) + "Hz_" + std::to_string(kbps) + "k_" + std::to_string(channels) +
         "ch";
}

std::vector<double> pilots(int channels) {
  std::vector<double> f;
  for (int ch = 0; ch < channels; ++ch) f.push_back(pilot_frequency(channels, ch));
  return f;
}

constexpr int kMatrixFrames = 24;

// Every sample rate at its lowest, middle (the 10th of 19) and highest bit
// rate, with 1, 2 and 6 channels and one of 3, 4 and 5 channels per rate
// family (3 at the first rate of a family, 4 at the second, 5 at the third).
//
// snr_db is the measured SNR of the worst channel over 24 frames of the
// music; the test allows kSnrMargin below it. The level of each channel's
// pilot tone must stay within 0.1 dB of the input, wider only where the
// allocation quantises the pilot itself so coarsely that its level moves (the
// measured deviation plus 0.05 dB, rounded up to a tenth).
//
// kNoFit: the lowest bit rates cannot carry that many channels. Silence
// reuses block 0's exponents in all six blocks, so block 0 sends them as D15,
// 4 + 7 * 74 = 522 bits per full-bandwidth channel (no strategy pattern costs
// less); with the side information this exceeds a frame of 1024 bits
// (48000 Hz family) or 1104 bits (44100 Hz family) from two channels on, and
// one of 1536 bits (32000 Hz family) from five channels on.
//
// refused: 32000 Hz at 32 kbit/s with two channels carries silence, but 7 of
// the 24 frames of the music need more exponent bits than the frame holds
// and are refused; the comparison skips them and the samples right after.
// clang-format off
const MatrixCase kMatrix[] = {
    {48000, 32, 1, 10.07, 0.3, 0},
    {48000, 32, 2, kNoFit, 0, 0},
    {48000, 32, 3, kNoFit, 0, 0},
    {48000, 32, 6, kNoFit, 0, 0},
    {48000, 160, 1, 27.28, 0.1, 0},
    {48000, 160, 2, 19.46, 0.1, 0},
    {48000, 160, 3, 14.75, 0.1, 0},
    {48000, 160, 6, 9.38, 0.3, 0},
    {48000, 640, 1, 54.33, 0.1, 0},
    {48000, 640, 2, 46.44, 0.1, 0},
    {48000, 640, 3, 31.76, 0.1, 0},
    {48000, 640, 6, 21.13, 0.1, 0},
    {44100, 32, 1, 10.47, 0.1, 0},
    {44100, 32, 2, kNoFit, 0, 0},
    {44100, 32, 4, kNoFit, 0, 0},
    {44100, 32, 6, kNoFit, 0, 0},
    {44100, 160, 1, 34.51, 0.1, 0},
    {44100, 160, 2, 21.52, 0.1, 0},
    {44100, 160, 4, 11.74, 0.2, 0},
    {44100, 160, 6, 9.67, 0.3, 0},
    {44100, 640, 1, 54.55, 0.1, 0},
    {44100, 640, 2, 50.15, 0.1, 0},
    {44100, 640, 4, 32.81, 0.1, 0},
    {44100, 640, 6, 26.71, 0.1, 0},
    {32000, 32, 1, 16.38, 0.1, 0},
    {32000, 32, 2, 3.85, 1.5, 7},
    {32000, 32, 5, kNoFit, 0, 0},
    {32000, 32, 6, kNoFit, 0, 0},
    {32000, 160, 1, 45.30, 0.1, 0},
    {32000, 160, 2, 27.03, 0.1, 0},
    {32000, 160, 5, 11.15, 0.1, 0},
    {32000, 160, 6, 10.98, 0.2, 0},
    {32000, 640, 1, 54.31, 0.1, 0},
    {32000, 640, 2, 53.43, 0.1, 0},
    {32000, 640, 5, 33.92, 0.1, 0},
    {32000, 640, 6, 33.75, 0.1, 0},
    {24000, 16, 1, 10.01, 0.2, 0},
    {24000, 16, 2, kNoFit, 0, 0},
    {24000, 16, 3, kNoFit, 0, 0},
    {24000, 16, 6, kNoFit, 0, 0},
    {24000, 80, 1, 34.07, 0.1, 0},
    {24000, 80, 2, 20.00, 0.1, 0},
    {24000, 80, 3, 13.60, 0.1, 0},
    {24000, 80, 6, 8.37, 0.4, 0},
    {24000, 320, 1, 54.41, 0.1, 0},
    {24000, 320, 2, 51.29, 0.1, 0},
    {24000, 320, 3, 39.20, 0.1, 0},
    {24000, 320, 6, 23.46, 0.1, 0},
    {22050, 16, 1, 10.54, 0.1, 0},
    {22050, 16, 2, kNoFit, 0, 0},
    {22050, 16, 4, kNoFit, 0, 0},
    {22050, 16, 6, kNoFit, 0, 0},
    {22050, 80, 1, 35.29, 0.1, 0},
    {22050, 80, 2, 21.37, 0.1, 0},
    {22050, 80, 4, 11.43, 0.1, 0},
    {22050, 80, 6, 8.92, 0.3, 0},
    {22050, 320, 1, 54.33, 0.1, 0},
    {22050, 320, 2, 52.53, 0.1, 0},
    {22050, 320, 4, 31.84, 0.1, 0},
    {22050, 320, 6, 25.35, 0.1, 0},
    {16000, 16, 1, 15.62, 0.1, 0},
    {16000, 16, 2, 5.17, 0.6, 0},
    {16000, 16, 5, kNoFit, 0, 0},
    {16000, 16, 6, kNoFit, 0, 0},
    {16000, 80, 1, 45.16, 0.1, 0},
    {16000, 80, 2, 26.19, 0.1, 0},
    {16000, 80, 5, 11.37, 0.1, 0},
    {16000, 80, 6, 11.18, 0.2, 0},
    {16000, 320, 1, 54.28, 0.1, 0},
    {16000, 320, 2, 53.09, 0.1, 0},
    {16000, 320, 5, 32.84, 0.1, 0},
    {16000, 320, 6, 32.59, 0.1, 0},
    {12000, 8, 1, 8.94, 0.1, 0},
    {12000, 8, 2, kNoFit, 0, 0},
    {12000, 8, 3, kNoFit, 0, 0},
    {12000, 8, 6, kNoFit, 0, 0},
    {12000, 40, 1, 32.37, 0.1, 0},
    {12000, 40, 2, 19.09, 0.1, 0},
    {12000, 40, 3, 13.60, 0.1, 0},
    {12000, 40, 6, 7.82, 0.4, 0},
    {12000, 160, 1, 53.65, 0.1, 0},
    {12000, 160, 2, 50.79, 0.1, 0},
    {12000, 160, 3, 37.27, 0.1, 0},
    {12000, 160, 6, 23.12, 0.1, 0},
    {11025, 8, 1, 10.07, 0.1, 0},
    {11025, 8, 2, kNoFit, 0, 0},
    {11025, 8, 4, kNoFit, 0, 0},
    {11025, 8, 6, kNoFit, 0, 0},
    {11025, 40, 1, 33.97, 0.1, 0},
    {11025, 40, 2, 20.45, 0.1, 0},
    {11025, 40, 4, 11.24, 0.1, 0},
    {11025, 40, 6, 8.49, 0.1, 0},
    {11025, 160, 1, 53.86, 0.1, 0},
    {11025, 160, 2, 51.79, 0.1, 0},
    {11025, 160, 4, 30.32, 0.1, 0},
    {11025, 160, 6, 25.08, 0.1, 0},
    {8000, 8, 1, 14.14, 0.1, 0},
    {8000, 8, 2, 5.14, 0.3, 0},
    {8000, 8, 5, kNoFit, 0, 0},
    {8000, 8, 6, kNoFit, 0, 0},
    {8000, 40, 1, 43.13, 0.1, 0},
    {8000, 40, 2, 24.55, 0.1, 0},
    {8000, 40, 5, 11.00, 0.1, 0},
    {8000, 40, 6, 10.86, 0.3, 0},
    {8000, 160, 1, 53.83, 0.1, 0},
    {8000, 160, 2, 52.94, 0.1, 0},
    {8000, 160, 5, 31.50, 0.1, 0},
    {8000, 160, 6, 31.26, 0.1, 0},
};
// clang-format on

class Matrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(Matrix, EveryFrameDecodesAndMatchesTheInput) {
  const MatrixCase &c = GetParam();
  if (c.snr_db == kNoFit) {
    // The side information alone overflows the frame: not even silence fits.
    const Encoded e =
        encode(c.rate, c.kbps, c.channels, std::vector<int16_t>(size_t(2 * 1536 * c.channels), 0));
    EXPECT_TRUE(e.stream.empty());
    EXPECT_EQ(e.frames_refused, 2);
    return;
  }
  const std::vector<int16_t> pcm = music_pcm(c.rate, c.channels, long(kMatrixFrames) * 1536, 0.3);
  const Encoded e = encode(c.rate, c.kbps, c.channels, pcm);
  EXPECT_LE(e.frames_refused, c.refused);
  const long written = long(e.frame_index.size());

  const Decoded d = decode(e.stream);
  EXPECT_EQ(d.check.exit_code, 0);
  EXPECT_EQ(d.check.frames, written);
  EXPECT_EQ(d.check.crc_ok, written);
  EXPECT_EQ(d.check.decoded, written);
  EXPECT_EQ(d.check.channels, c.channels);
  EXPECT_EQ(d.check.rate, c.rate);
  ASSERT_EQ(d.pcm.size(), size_t(written) * 1536 * size_t(c.channels));

  const std::vector<ChannelMeasure> m =
      compare(pcm, d.pcm, e.frame_index, c.channels, pilots(c.channels));
  double worst = 1e9;
  std::string report;
  for (int ch = 0; ch < c.channels; ++ch) {
    EXPECT_NEAR(m[size_t(ch)].level_db, 0.0, c.level_tol_db) << "channel " << ch;
    worst = std::min(worst, m[size_t(ch)].snr_db);
    char buf[64];
    std::snprintf(buf, sizeof buf, " %.2f/%+.3f", m[size_t(ch)].snr_db, m[size_t(ch)].level_db);
    report += buf;
  }
  std::printf("measured %s refused %d worst %.2f dB; per channel snr/level:%s\n",
              case_name(c.rate, c.kbps, c.channels).c_str(), e.frames_refused, worst,
              report.c_str());
  EXPECT_GE(worst, c.snr_db - kSnrMargin);
}

INSTANTIATE_TEST_SUITE_P(Configurations, Matrix, ::testing::ValuesIn(kMatrix),
                         [](const auto &info) {
                           return case_name(info.param.rate, info.param.kbps, info.param.channels);
                         });

// ------------------------------------------------------------ loud input

// In-band level of the decoded output relative to the input, in dB, per
// channel: both are low-passed inside the coded bandwidth (223 of 256 bins
// for a full-bandwidth channel, 7 for the LFE) before their power is
// compared, so that what the encoder never codes does not count.
std::vector<double> inband_level_db(const std::vector<int16_t> &in, const std::vector<float> &out,
                                    int channels) {
  const size_t c = size_t(channels), n = in.size() / c - kDelay;
  const std::vector<double> full = lowpass_kernel(0.425, 511);
  const std::vector<double> lfe = lowpass_kernel(0.0105, 2047);
  std::vector<double> levels;
  for (size_t ch = 0; ch < c; ++ch) {
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
      x[i] = in[i * c + ch] / 32768.0;
      y[i] = out[(i + kDelay) * c + ch];
    }
    const std::vector<double> &h = channels == 6 && ch == 5 ? lfe : full;
    x = convolve_same(x, h);
    y = convolve_same(y, h);
    double px = 0, py = 0;
    for (size_t i = 0; i < n; ++i) {
      px += x[i] * x[i];
      py += y[i] * y[i];
    }
    levels.push_back(10 * std::log10(py / px));
  }
  return levels;
}

enum class Loud { kWhiteNoise, kSquare, kAlternating, kClippedMusic };

struct LoudCase {
  const char *name;
  Loud kind;
};

const LoudCase kLoudSignals[] = {
    {"WhiteNoise", Loud::kWhiteNoise},
    {"Square", Loud::kSquare},
    {"Alternating", Loud::kAlternating},
    {"ClippedMusic", Loud::kClippedMusic},
};

struct LoudConfig {
  int rate, kbps, channels;
};

// Rates with room for the noise: at lower ones the level of white noise is
// dominated by its coding noise, which says nothing about the signal path.
const LoudConfig kLoudConfigs[] = {{48000, 640, 2}, {32000, 640, 6}, {8000, 160, 1}};

// Full scale in every channel: uniform white noise over the whole 16-bit
// range; a square wave between -32768 and 32767 (period 48 samples, 480 in
// the LFE, a different phase per channel); alternating -32768 / 32767; and
// the music at 12 dB over full scale, clipped.
std::vector<int16_t> loud_pcm(Loud kind, int rate, int channels, long n) {
  if (kind == Loud::kClippedMusic) return music_pcm(rate, channels, n, 4.0);
  std::vector<int16_t> pcm(size_t(n) * size_t(channels));
  Rng rng{12345};
  for (long i = 0; i < n; ++i)
    for (int ch = 0; ch < channels; ++ch) {
      const long half_period = channels == 6 && ch == 5 ? 240 : 24;
      int16_t v = 0;
      if (kind == Loud::kWhiteNoise)
        v = int16_t(std::floor(rng.next() * 32768.0));
      else if (kind == Loud::kSquare)
        v = ((i + 5 * ch) / half_period) % 2 ? int16_t(-32768) : int16_t(32767);
      else
        v = (i + ch) % 2 ? int16_t(-32768) : int16_t(32767);
      pcm[size_t(i) * size_t(channels) + size_t(ch)] = v;
    }
  return pcm;
}

class LoudInput : public ::testing::TestWithParam<LoudCase> {};

TEST_P(LoudInput, EveryFrameDecodesAtTheInputLevel) {
  constexpr int kFrames = 16;
  for (const LoudConfig &c : kLoudConfigs) {
    SCOPED_TRACE(case_name(c.rate, c.kbps, c.channels));
    const std::vector<int16_t> pcm = loud_pcm(GetParam().kind, c.rate, c.channels, kFrames * 1536L);
    const Encoded e = encode(c.rate, c.kbps, c.channels, pcm);
    ASSERT_EQ(e.frames_refused, 0);
    const Decoded d = decode(e.stream);
    EXPECT_EQ(d.check.exit_code, 0);
    EXPECT_EQ(d.check.crc_ok, kFrames);
    EXPECT_EQ(d.check.decoded, kFrames);
    ASSERT_EQ(d.pcm.size(), pcm.size());
    if (GetParam().kind == Loud::kAlternating) {
      // All of it lies at half the sample rate, above the coded bandwidth:
      // what comes out must be close to silence, not wrapped garbage.
      double power = 0;
      for (float v : d.pcm) power += double(v) * v;
      const double db = 10 * std::log10(power / double(d.pcm.size()) + 1e-30);
      std::printf("measured %s %s output %.2f dBFS\n", GetParam().name,
                  case_name(c.rate, c.kbps, c.channels).c_str(), db);
      EXPECT_LT(db, -40.0);
      continue;
    }
    const std::vector<double> level = inband_level_db(pcm, d.pcm, c.channels);
    std::string report;
    for (int ch = 0; ch < c.channels; ++ch) {
      EXPECT_NEAR(level[size_t(ch)], 0.0, 0.1) << "channel " << ch;
      char buf[32];
      std::snprintf(buf, sizeof buf, " %+.3f", level[size_t(ch)]);
      report += buf;
    }
    std::printf("measured %s %s in-band level dB:%s\n", GetParam().name,
                case_name(c.rate, c.kbps, c.channels).c_str(), report.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, LoudInput, ::testing::ValuesIn(kLoudSignals),
                         [](const auto &info) { return std::string(info.param.name); });

// ------------------------------------------------------------ reference tone

// A 1 kHz tone at -6 dBFS in both channels, 48 kHz at 192 kbit/s.
TEST(ReferenceTone, OneKilohertzAtMinus6dBFS) {
  constexpr int kFrames = 32;
  std::vector<int16_t> pcm(size_t(kFrames) * 1536 * 2);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const int16_t v = int16_t(std::lround(16384 * std::sin(2 * kPi * 1000.0 / 48000 * double(i))));
    pcm[2 * i] = pcm[2 * i + 1] = v;
  }
  const Encoded e = encode(48000, 192, 2, pcm);
  ASSERT_EQ(e.frames_refused, 0);
  const Decoded d = decode(e.stream);
  ASSERT_EQ(d.check.exit_code, 0);
  const std::vector<ChannelMeasure> m =
      compare(pcm, d.pcm, e.frame_index, 2, {1000.0 / 48000, 1000.0 / 48000});
  for (const ChannelMeasure &ch : m) {
    std::printf("measured reference tone snr %.2f dB level %+.3f dB\n", ch.snr_db, ch.level_db);
    EXPECT_NEAR(ch.level_db, 0.0, 0.1);
    EXPECT_GE(ch.snr_db, kToneSnrDb - kSnrMargin);
  }
}

// ------------------------------------------------------------ vectors

struct VectorStream {
  std::string file;
  int rate, channels, frames;  // frames written: the manifest's frames less those without fit
};

std::vector<VectorStream> vector_streams() {
  std::ifstream f(std::string(AC3KRN_TEST_DATA) + "/vectors/MANIFEST.txt");
  std::vector<VectorStream> out;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string input, expected;
    int rate, kbps, channels, frames, failed;
    ss >> input >> rate >> kbps >> channels >> expected >> frames >> failed;
    out.push_back({expected, rate, channels, frames - failed});
  }
  return out;
}

class ReferenceStream : public ::testing::TestWithParam<VectorStream> {};

TEST_P(ReferenceStream, EveryFramePassesTheChecker) {
  const VectorStream &v = GetParam();
  const CheckResult r = run_a52check(std::string(AC3KRN_TEST_DATA) + "/vectors/" + v.file);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.frames, v.frames);
  EXPECT_EQ(r.crc_ok, v.frames);
  EXPECT_EQ(r.decoded, v.frames);
  EXPECT_EQ(r.channels, v.channels);
  EXPECT_EQ(r.rate, v.rate);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceStream, ::testing::ValuesIn(vector_streams()),
                         [](const auto &info) {
                           std::string n = info.param.file.substr(0, info.param.file.size() - 4);
                           for (char &c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// ------------------------------------------------------------ the checker

// Bitwise CRC-16 (x^16 + x^15 + x^2 + 1), zero start: 0 over a region that
// holds its own check word.
uint16_t crc16(const uint8_t *p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) {
      const uint32_t fb = ((crc >> 15) ^ (p[i] >> b)) & 1u;
      crc = (crc << 1) & 0xFFFF;
      if (fb) crc ^= 0x8005;
    }
  return uint16_t(crc);
}

// Recomputes crc1 and crc2 of a frame after an edit, so that only the decoder
// can object to it. crc1 stands in front of the data it protects; the value
// that makes its region check is found by trying all of them.
void reseal(uint8_t *frame, size_t length) {
  const size_t words = length / 2, split = 2 * ((words >> 1) + (words >> 3));
  for (uint32_t v = 0; v < 65536; ++v) {
    frame[2] = uint8_t(v >> 8);
    frame[3] = uint8_t(v);
    if (crc16(frame + 2, split - 2) == 0) break;
  }
  const uint16_t c2 = crc16(frame + split, length - split - 2);
  frame[length - 2] = uint8_t(c2 >> 8);
  frame[length - 1] = uint8_t(c2);
}

struct Damage {
  const char *name;
  void (*apply)(std::vector<uint8_t> &stream, size_t frame_bytes);
  long frames, crc_ok, decoded;
};

// The stream: 40 frames of 768 bytes (48 kHz, 192 kbit/s, two channels); the
// first 5/8 of a frame are its first 480 bytes.
const Damage kDamage[] = {
    {"BitFlipUnderCrc1", [](std::vector<uint8_t> &s, size_t fb) { s[3 * fb + 450] ^= 0x10; }, 40,
     39, 40},
    {"BitFlipUnderCrc2", [](std::vector<uint8_t> &s, size_t fb) { s[7 * fb + 600] ^= 0x01; }, 40,
     39, 40},
    {"Crc2WordChanged", [](std::vector<uint8_t> &s, size_t fb) { s[40 * fb - 1] ^= 0x80; }, 40, 39,
     40},
    {"LastFrameCutShort", [](std::vector<uint8_t> &s, size_t) { s.pop_back(); }, 39, 39, 39},
    {"BytesAfterTheLastFrame", [](std::vector<uint8_t> &s, size_t) { s.resize(s.size() + 10, 0); },
     40, 40, 40},
    // The first exponent group of channel 0 in block 0 (bits 99 .. 105 of a
    // frame of this layout) set to 127, which no group code may be; the CRCs
    // are made to match, so only the decoder sees it.
    {"InvalidExponentGroup",
     [](std::vector<uint8_t> &s, size_t fb) {
       uint8_t *f = s.data() + 5 * fb;
       for (int bit = 99; bit < 106; ++bit) f[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
       reseal(f, fb);
     },
     40, 40, 39},
};

class Checker : public ::testing::TestWithParam<Damage> {};

TEST_P(Checker, RejectsADamagedStream) {
  const std::string dir = std::string(AC3KRN_TEST_DATA) + "/vectors/";
  std::vector<uint8_t> stream = read_file(dir + "sine_48000_192k_2ch.ac3");
  ASSERT_EQ(stream.size(), 40u * 768);
  GetParam().apply(stream, 768);
  const std::string path = temp_path("damaged.ac3");
  write_file(path, stream);
  const CheckResult r = run_a52check(path);
  std::remove(path.c_str());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.frames, GetParam().frames);
  EXPECT_EQ(r.crc_ok, GetParam().crc_ok);
  EXPECT_EQ(r.decoded, GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Damage, Checker, ::testing::ValuesIn(kDamage),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CheckerUse, EmptyFileFailsAndBadUsageIsAnError) {
  const std::string empty = temp_path("empty.ac3");
  write_file(empty, {});
  const CheckResult r = run_a52check(empty);
  std::remove(empty.c_str());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.frames, 0);
  EXPECT_EQ(run_a52check(temp_path("missing.ac3")).exit_code, 2);
  const std::string cmd = std::string("'") + A52CHECK_PATH + "' >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
