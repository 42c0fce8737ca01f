// SPDX-License-Identifier: BSD-2-Clause
// AIFF, AIFF-C, W64 and CAF input through libsndfile, which knows these
// containers and their sample encodings (integer PCM of 8 to 32 bits, float,
// mu-law, A-law, IMA ADPCM, ALAC in CAF, ...).
//
// A file (or memory) is read through the input's ByteSource, seeking where
// libsndfile asks. A pipe is handed to libsndfile as a stream, which it
// parses only up to the audio: AIFF, AIFF-C and W64 stream from a pipe; CAF
// does not (libsndfile reads past its audio chunk there) and is refused
// from one.
//
// Integer samples come out as 32-bit integers with the source's bits at the
// top, float samples as 64-bit floats: either way exactly.
#ifndef AC3ENC_SNDFILE_READER_H
#define AC3ENC_SNDFILE_READER_H

#include "byte_source.h"
#include "sample_reader.h"

#include <memory>
#include <string>

namespace ac3enc {

// Opens src, whose container `container` ("AIFF", "AIFF-C", "W64" or "CAF")
// is already known from its first bytes. Throws InputError.
std::unique_ptr<SampleReader> open_sndfile(ByteSource &src, const std::string &container);

}  // namespace ac3enc

#endif
