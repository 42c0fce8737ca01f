// SPDX-License-Identifier: BSD-2-Clause
// Builds a benchmark WAV file from decoded recordings:
//
//   make_real_wav OUT.wav SECONDS SOURCE...
//
// Each SOURCE gives one output channel, in WAV order (FL FR for stereo,
// FL FR FC LFE BL BR for six channels), as FILE:OFFSET:CHANNEL[:lfe]:
// FILE holds raw 48 kHz 16-bit little-endian stereo samples, OFFSET is the
// start in seconds, CHANNEL is 0 (left), 1 (right) or m (their mean), and
// lfe low-passes the channel at about 120 Hz (four one-pole stages). The
// output is SECONDS long and 16-bit at 48 kHz.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRate = 48000;

void put_u32(std::FILE *f, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void put_u16(std::FILE *f, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

// Reads a raw stereo file whole; returns false when it cannot.
bool read_raw(const std::string &path, std::vector<int16_t> &out) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t b[4];
  while (std::fread(b, 1, 4, f) == 4) {
    out.push_back(static_cast<int16_t>(b[0] | b[1] << 8));
    out.push_back(static_cast<int16_t>(b[2] | b[3] << 8));
  }
  std::fclose(f);
  return true;
}

// Makes one output channel from a source description.
bool make_channel(const std::string &desc, int64_t frames, std::vector<double> &out) {
  std::vector<std::string> part;
  size_t start = 0;
  for (size_t p; (p = desc.find(':', start)) != std::string::npos; start = p + 1)
    part.push_back(desc.substr(start, p - start));
  part.push_back(desc.substr(start));
  if (part.size() < 3 || part.size() > 4 || (part.size() == 4 && part[3] != "lfe")) return false;
  std::vector<int16_t> pcm;
  if (!read_raw(part[0], pcm)) {
    std::perror(part[0].c_str());
    return false;
  }
  const int64_t first = static_cast<int64_t>(std::atof(part[1].c_str()) * kRate);
  if (first < 0 || first + frames > static_cast<int64_t>(pcm.size() / 2)) {
    std::fprintf(stderr, "make_real_wav: %s is too short for %s\n", part[0].c_str(), desc.c_str());
    return false;
  }
  out.resize(static_cast<size_t>(frames));
  for (int64_t i = 0; i < frames; ++i) {
    const int16_t *s = pcm.data() + 2 * (first + i);
    out[i] = part[2] == "0" ? s[0] : part[2] == "1" ? s[1] : 0.5 * (s[0] + s[1]);
  }
  if (part.size() == 4) {
    const double a = 1.0 - std::exp(-2.0 * M_PI * 120.0 / kRate);
    double y[4] = {0, 0, 0, 0};
    for (double &v : out) {
      double x = v;
      for (double &st : y) x = st += a * (x - st);
      v = 2.0 * x;  // the low band of music lies below full scale
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_real_wav OUT.wav SECONDS FILE:OFFSET:CHANNEL[:lfe]...\n");
    return 2;
  }
  const int64_t frames = static_cast<int64_t>(std::atof(argv[2]) * kRate);
  const int32_t channels = argc - 3;
  if (frames <= 0 || channels > 6) {
    std::fprintf(stderr, "make_real_wav: bad arguments\n");
    return 2;
  }
  std::vector<std::vector<double>> ch(static_cast<size_t>(channels));
  for (int32_t c = 0; c < channels; ++c)
    if (!make_channel(argv[3 + c], frames, ch[c])) return 1;
  std::FILE *f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const uint32_t data_bytes = static_cast<uint32_t>(frames * channels * 2);
  std::fwrite("RIFF", 1, 4, f);
  put_u32(f, 36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);
  put_u16(f, 1);
  put_u16(f, static_cast<uint16_t>(channels));
  put_u32(f, kRate);
  put_u32(f, kRate * channels * 2);
  put_u16(f, static_cast<uint16_t>(channels * 2));
  put_u16(f, 16);
  std::fwrite("data", 1, 4, f);
  put_u32(f, data_bytes);
  for (int64_t i = 0; i < frames; ++i)
    for (int32_t c = 0; c < channels; ++c) {
      const double v = std::lround(ch[c][i]);
      put_u16(f, static_cast<uint16_t>(static_cast<int16_t>(v > 32767    ? 32767
                                                            : v < -32768 ? -32768
                                                                         : v)));
    }
  return std::fclose(f) == 0 ? 0 : 1;
}
