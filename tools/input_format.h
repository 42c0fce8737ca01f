// SPDX-License-Identifier: BSD-2-Clause
// Recognises the container of an input by its first bytes, whatever the
// file is called, and opens the reader for it.
#ifndef AC3ENC_INPUT_FORMAT_H
#define AC3ENC_INPUT_FORMAT_H

#include "byte_source.h"
#include "sample_reader.h"
#include "wav_reader.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ac3enc {

enum class Container { Unknown, Wav, Flac, Aiff, Aifc, W64, Caf };

// Bytes detect_container() looks at.
inline constexpr size_t kDetectBytes = 40;

// The container that the first `size` bytes of an input begin.
Container detect_container(const unsigned char *head, size_t size);
const char *container_name(Container c);  // "WAV", "FLAC", "AIFF", "AIFF-C", "W64", "CAF"

// Opens the reader for whatever src holds (src at its first byte). Throws
// InputError, naming the formats ac3enc reads when it is none of them.
std::unique_ptr<SampleReader> open_reader(ByteSource &src, const WavOptions &wav = {});

}  // namespace ac3enc

#endif
