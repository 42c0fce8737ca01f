// SPDX-License-Identifier: BSD-2-Clause
// What the tests of ac3enc's readers share: reading a reader out to 16
// bits, a source that behaves as a pipe does, little-endian floats, and the
// message of an input error.
#ifndef AC3ENC_TEST_READER_SUPPORT_H
#define AC3ENC_TEST_READER_SUPPORT_H

#include "byte_source.h"
#include "channel_map.h"
#include "pcm_convert.h"
#include "sample_reader.h"
#include "wav_builder.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace readertest {

using wavtest::Bytes;

// The message of the ac3enc::InputError or ac3enc::LayoutError that f throws, or "" when it
// throws none.
template <typename F>
inline std::string error_of(F &&f) {
  try {
    f();
  } catch (const ac3enc::InputError &e) {
    return e.what();
  } catch (const ac3enc::LayoutError &e) {
    return e.what();
  }
  return "";
}

// Reads everything a reader gives, in blocks of `block` sample frames,
// converted to 16 bits.
inline std::vector<int16_t> read_all(ac3enc::SampleReader &r, size_t block = 1000) {
  const ac3enc::PcmFormat &f = r.format();
  std::vector<int16_t> all;
  std::vector<unsigned char> buf(block * f.block_align);
  for (;;) {
    const size_t n = r.read(buf.data(), block);
    std::vector<int16_t> s(n * f.channels);
    ac3enc::convert_to_s16(buf.data(), s.size(), f.type, f.bits, s.data());
    all.insert(all.end(), s.begin(), s.end());
    if (n < block) return all;
  }
}

// Memory read as a pipe is: no size, no seeking.
class PipeLike final : public ac3enc::ByteSource {
 public:
  explicit PipeLike(const Bytes &b) : b_(b) {}

 protected:
  size_t read_some(void *buf, size_t n) override {
    const size_t k = std::min(n, b_.size() - at_);
    std::memcpy(buf, b_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  const Bytes &b_;
  size_t at_ = 0;
};

inline Bytes le_float(std::initializer_list<float> v) {
  Bytes b;
  for (float f : v) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    wavtest::put(b, u, 4);
  }
  return b;
}

inline Bytes le_double(std::initializer_list<double> v) {
  Bytes b;
  for (double d : v) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    wavtest::put(b, u, 8);
  }
  return b;
}

}  // namespace readertest

#endif
