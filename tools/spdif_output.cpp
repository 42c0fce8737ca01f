// SPDX-License-Identifier: BSD-2-Clause
#include "spdif_output.h"

#include <cctype>
#include <limits>

namespace ac3enc {

namespace {

// Wraps AC-3 frames in S/PDIF bursts and writes them to an Output, behind a 44-byte WAV header if
// asked. The constructor writes that header with streamed sizes, write_frame() passes each frame
// through the burst queue and totals the bytes, and finish() overwrites the header using that
// total, so it has to come after the last frame.
constexpr size_t kWavHeaderBytes = 44;
constexpr uint32_t kStreamed = 0xFFFFFFFF;

void put(uint8_t *&p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

// RIFF/WAVE with one PCM fmt chunk (16-bit stereo) and the data chunk.
std::array<uint8_t, kWavHeaderBytes> wav_header(uint32_t rate, uint64_t data_bytes, bool known) {
  // The RIFF size also covers the 36 header bytes after its own field, so the sum must stay within
  // 32 bits: up to 4294967259 data bytes.
  const bool fits = known && data_bytes <= std::numeric_limits<uint32_t>::max() - 36;
  const uint32_t data = fits ? static_cast<uint32_t>(data_bytes) : kStreamed;
  const uint32_t riff = fits ? data + 36 : kStreamed;
  std::array<uint8_t, kWavHeaderBytes> h{};
  uint8_t *p = h.data();
  auto id = [&p](const char *s) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(s[i]);
  };
  id("RIFF");
  put(p, riff, 4);
  id("WAVE");
  id("fmt ");
  put(p, 16, 4);
  put(p, 1, 2);  // integer PCM
  put(p, 2, 2);  // channels
  put(p, rate, 4);
  put(p, rate * 4, 4);  // bytes per second
  put(p, 4, 2);         // block align
  put(p, 16, 2);        // bits per sample
  id("data");
  put(p, data, 4);
  return h;
}

}  // namespace

bool SpdifOutput::wants_wav(const std::string &path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // The inner cast matters because std::tolower() is undefined for negative char values.
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".wav";
}

SpdifOutput::SpdifOutput(Output &out, uint32_t rate, bool wav) : out_(out), rate_(rate), wav_(wav) {
  if (wav_) {
    const auto h = wav_header(rate_, 0, false);
    out_.write(h.data(), h.size());
  }
}

void SpdifOutput::write_frame(std::span<const uint8_t> frame) {
  const ac3host::BurstError e = burst_.put(frame);
  if (e != ac3host::BurstError::kNone)
    throw OutputError(std::string("cannot send this stream over S/PDIF: ") + describe(e));
  const std::span<const uint8_t> bytes = burst_.unwritten();
  out_.write(bytes.data(), bytes.size());
  // Marked as written only once the write has returned; the span keeps its size for the total
  // below.
  burst_.written(burst_.unwritten_frames());
  data_bytes_ += bytes.size();
}

void SpdifOutput::finish() {
  if (!wav_ || !out_.rewritable()) return;
  const auto h = wav_header(rate_, data_bytes_, true);
  out_.write_at(0, h.data(), h.size());
}

}  // namespace ac3enc
