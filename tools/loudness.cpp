// SPDX-License-Identifier: BSD-2-Clause
#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace ac3enc {

namespace {

// Loudness roles of the encoder channels by channel count.
constexpr int kRoles[7][6] = {
    {},
    {EBUR128_CENTER},
    {EBUR128_LEFT, EBUR128_RIGHT},
    {EBUR128_LEFT, EBUR128_CENTER, EBUR128_RIGHT},
    {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND},
    {EBUR128_LEFT, EBUR128_CENTER, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND},
    {EBUR128_LEFT, EBUR128_CENTER, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND,
     EBUR128_UNUSED},
};

}  // namespace

struct LoudnessState {
  ebur128_state *meter;
};

LoudnessMeter::LoudnessMeter(uint32_t rate, unsigned channels,
                             const std::array<uint8_t, 6> &source) {
  // Keeps the count within the rows of kRoles that hold roles, 1 to 6.
  channels = std::clamp(channels, 1u, 6u);
  ebur128_state *meter = ebur128_init(channels, rate, EBUR128_MODE_I);
  if (!meter) throw std::bad_alloc();
  // Roles are listed in encoder order but the meter sees input order, so each role is set on the
  // input channel that source[i] names. That lets add() pass the PCM on without reordering it.
  for (unsigned i = 0; i < channels; ++i)
    ebur128_set_channel(meter, source[i], kRoles[channels][i]);
  // The destructor doesn't run when a constructor throws, so a failed allocation must come back as
  // null here to let the meter be destroyed first.
  state_ = new (std::nothrow) LoudnessState{meter};
  if (!state_) {
    ebur128_destroy(&meter);
    throw std::bad_alloc();
  }
}

LoudnessMeter::~LoudnessMeter() {
  ebur128_destroy(&state_->meter);
  delete state_;
}

void LoudnessMeter::add(const int16_t *pcm, size_t frames) {
  if (frames > 0 && ebur128_add_frames_short(state_->meter, pcm, frames) == EBUR128_ERROR_NOMEM)
    throw std::bad_alloc();
}

double LoudnessMeter::integrated() const {
  double lufs = -HUGE_VAL;
  // A failed measurement is reported like silence, as minus infinity.
  if (ebur128_loudness_global(state_->meter, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
  return lufs;
}

}  // namespace ac3enc
