// SPDX-License-Identifier: BSD-2-Clause
#include "input_format.h"

#include "flac_reader.h"
#include "sndfile_reader.h"

#include <cstring>

namespace ac3enc {

namespace {

// Recognises an input by the magic bytes at its start and hands it to the matching reader.
// open_reader peeks at the first bytes, detect_container turns them into a Container by comparing
// fixed offsets through this helper, and a switch then opens the PCM, FLAC or libsndfile path. The
// length test comes before the memcmp, so a head shorter than a signature simply fails to match
// and nothing is read past its end.
bool at(const unsigned char *head, size_t size, size_t offset, const void *bytes, size_t n) {
  return size >= offset + n && std::memcmp(head + offset, bytes, n) == 0;
}

// The GUIDs that begin a Sony Wave64 file: 'riff' and 'wave'.
constexpr unsigned char kW64Riff[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                        0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr unsigned char kW64Wave[16] = {0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11,
                                        0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

}  // namespace

// FORM is shared by AIFF and AIFF-C, so the form type at offset 8 decides between them. The Wave64
// test reaches furthest, 24 + 16 = 40 bytes, which is exactly kDetectBytes; a new signature that
// reaches further needs that constant raised.
Container detect_container(const unsigned char *head, size_t size) {
  for (const char *magic : {"RIFF", "RF64", "BW64"})
    if (at(head, size, 0, magic, 4)) return Container::Wav;
  if (at(head, size, 0, "fLaC", 4)) return Container::Flac;
  if (at(head, size, 0, "FORM", 4) && at(head, size, 8, "AIFF", 4)) return Container::Aiff;
  if (at(head, size, 0, "FORM", 4) && at(head, size, 8, "AIFC", 4)) return Container::Aifc;
  if (at(head, size, 0, kW64Riff, 16) && at(head, size, 24, kW64Wave, 16)) return Container::W64;
  if (at(head, size, 0, "caff", 4)) return Container::Caf;
  return Container::Unknown;
}

const char *container_name(Container c) {
  switch (c) {
    case Container::Wav:
      return "WAV";
    case Container::Flac:
      return "FLAC";
    case Container::Aiff:
      return "AIFF";
    case Container::Aifc:
      return "AIFF-C";
    case Container::W64:
      return "W64";
    case Container::Caf:
      return "CAF";
    default:
      return "unknown";
  }
}

std::unique_ptr<SampleReader> open_reader(ByteSource &src, const WavOptions &wav) {
  unsigned char head[kDetectBytes];
  // Peeking leaves src at its first byte, where the chosen reader expects to find the header.
  const size_t got = src.peek(head, sizeof head);
  if (got == 0) throw InputError("empty file");
  const Container c = detect_container(head, got);
  switch (c) {
    case Container::Wav:
      return std::make_unique<PcmReader>(PcmReader::open_wav(src, wav));
    case Container::Flac:
      return open_flac(src);
    case Container::Aiff:
    case Container::Aifc:
    case Container::W64:
    case Container::Caf:
      return open_sndfile(src, container_name(c));
    case Container::Unknown:
      break;
  }
  throw InputError("not a format ac3enc reads (starts with " + quote_tag(head, got) +
                   "; it reads WAV, RF64, BW64, W64, FLAC, AIFF, AIFF-C and CAF, or raw PCM "
                   "with --raw)");
}

}  // namespace ac3enc
