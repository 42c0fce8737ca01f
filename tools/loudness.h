// SPDX-License-Identifier: BSD-2-Clause
// Integrated loudness of a programme by ITU-R BS.1770 (K-weighting, the
// absolute gate at -70 LUFS and the relative gate 10 LU below), measured
// with libebur128, and the dialogue level it gives.
#ifndef AC3ENC_LOUDNESS_H
#define AC3ENC_LOUDNESS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace ac3enc {

struct LoudnessState;  // libebur128's state, in loudness.cpp

class LoudnessMeter {
 public:
  // For PCM of `channels` channels whose encoder channel i (A/52 order:
  // C / L R / L C R / L R Ls Rs / L C R Ls Rs / L C R Ls Rs LFE) is input
  // channel source[i]; the LFE is left out, as BS.1770 does. Throws
  // std::bad_alloc.
  LoudnessMeter(uint32_t sample_rate, unsigned channels, const std::array<uint8_t, 6> &source);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter &) = delete;
  LoudnessMeter &operator=(const LoudnessMeter &) = delete;

  // Interleaved sample frames in input channel order.
  void add(const int16_t *pcm, size_t frames);
  // LUFS; minus infinity when everything was below the gates (silence).
  double integrated() const;

 private:
  LoudnessState *state_ = nullptr;
};

// The dialnorm (1 .. 31) nearest to a loudness: a programme at -24 LUFS has
// its dialogue level at -24 dBFS. Louder than -1 gives 1, quieter than -31
// (or silence) 31.
unsigned dialnorm_for(double lufs);

}  // namespace ac3enc

#endif
