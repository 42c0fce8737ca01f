// SPDX-License-Identifier: BSD-2-Clause
// FLAC input through libFLAC, the format's reference decoder. The stream is
// decoded as it is read, so a pipe works as well as a file. The decoder
// checks every frame's CRC and, at the end, the MD5 signature of the whole
// audio; a damaged frame is an error, as it is for `flac -d`.
//
// The channels are in FLAC's order for the count (1 to 6 as in WAV, 7 as
// FL FR FC LFE BC SL SR, 8 as FL FR FC LFE BL BR SL SR) unless a
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK tag (which `flac` writes for other
// layouts) says otherwise. Samples of 4 to 32 bits come out in the WAV
// container of the next size (8, 16, 24 or 32 bits), exactly.
#ifndef AC3ENC_FLAC_READER_H
#define AC3ENC_FLAC_READER_H

#include "byte_source.h"
#include "sample_reader.h"

#include <memory>

namespace ac3enc {

// Opens a FLAC stream (src at its "fLaC" marker) and reads its metadata.
// Throws InputError.
std::unique_ptr<SampleReader> open_flac(ByteSource &src);

}  // namespace ac3enc

#endif
