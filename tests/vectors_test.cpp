// SPDX-License-Identifier: BSD-2-Clause
// The encoder reproduces the reference streams byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ac3krn.h"
#include "cpu_levels.h"

namespace {
// A file that cannot be opened gives an empty vector, not an error; for an input, the frame count
// assertion in the test then sees zero frames.
std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// One line of the manifest. Both names are relative to the vectors directory, and failed is the
// number of frames for which the encoder must return a negative value.
struct Vector {
  std::string input;
  int rate, kbps, channels;
  std::string expected;
  int frames, failed;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the expected stream as
// the parameter, not the bytes of the struct.
void PrintTo(const Vector &v, std::ostream *os) { *os << v.expected; }

// Runs while the test parameters are generated, before any test body.
std::vector<Vector> manifest() {
  std::ifstream f(std::string(AC3KRN_TEST_DATA) + "/vectors/MANIFEST.txt");
  std::vector<Vector> out;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    Vector v;
    // Fields are separated by white space, so a file name in the manifest cannot contain a space.
    ss >> v.input >> v.rate >> v.kbps >> v.channels >> v.expected >> v.frames >> v.failed;
    out.push_back(v);
  }
  return out;
}

// Every vector at every CPU level: an encoder opened under a lowered mask
// runs the forms of that level.
class VectorTest : public ::testing::TestWithParam<std::tuple<Vector, cpu_levels::Level>> {};

TEST_P(VectorTest, EncodesToReferenceStream) {
  const Vector &v = std::get<0>(GetParam());
  const cpu_levels::Level &level = std::get<1>(GetParam());
  const std::string dir = std::string(AC3KRN_TEST_DATA) + "/vectors/";
  const std::vector<uint8_t> raw = read_file(dir + v.input);
  const std::vector<uint8_t> expected = read_file(dir + v.expected);
  // The last frame may be partial: it is encoded zero-padded.
  const size_t frame_samples = size_t(1536) * v.channels;
  // Rounds up to whole frames: 15000 bytes of stereo are 7500 samples, and (7500 + 3071) / 3072
  // gives 3. The check also guarantees that pcm, sized from v.frames, holds every sample the loop
  // below stores.
  ASSERT_EQ((raw.size() / 2 + frame_samples - 1) / frame_samples, size_t(v.frames));
  std::vector<int16_t> pcm(size_t(v.frames) * frame_samples, 0);
  for (size_t i = 0; i < raw.size() / 2; ++i)
    pcm[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));

  ac3_krn_handle *enc;
  {
    // The mask has to cover only the opening of the encoder; it is lifted before the first frame
    // is encoded.
    cpu_levels::ScopedMask mask(level.flags);
    enc = ac3_Krn_init_encoder(v.rate, v.kbps, v.channels);
  }
  ASSERT_NE(enc, nullptr);
  std::vector<uint8_t> stream;
  int failed = 0;
  uint8_t frame[AC3_KRN_MAX_FRAME_BYTES];
  for (int i = 0; i < v.frames; ++i) {
    const int32_t n =
        ac3_Krn_encode_frame(enc, frame, sizeof frame, pcm.data() + size_t(i) * 1536 * v.channels);
    // A refused frame adds no bytes, but the same encoder carries on with the next one, so the
    // later frames still have to match.
    if (n < 0) {
      ++failed;
      continue;
    }
    stream.insert(stream.end(), frame, frame + n);
  }
  // Closed before the checks, because a failing ASSERT returns from the test at once and would
  // leave the encoder open.
  ac3_Krn_stop_encoder(&enc);
  EXPECT_EQ(failed, v.failed);
  // Has to come before the comparison, which uses an index into stream to read expected as well.
  ASSERT_EQ(stream.size(), expected.size());
  size_t first_diff = 0;
  while (first_diff < stream.size() && stream[first_diff] == expected[first_diff]) ++first_diff;
  EXPECT_EQ(first_diff, stream.size()) << "first differing byte " << first_diff;
}

INSTANTIATE_TEST_SUITE_P(Streams, VectorTest,
                         ::testing::Combine(::testing::ValuesIn(manifest()),
                                            ::testing::ValuesIn(cpu_levels::all())),
                         [](const auto &info) {
                           const Vector &v = std::get<0>(info.param);
                           std::string n = v.expected.substr(0, v.expected.size() - 4) + "_" +
                                           std::get<1>(info.param).name;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so the dashes or dots of a file name are replaced.
                           for (char &c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
}  // namespace
