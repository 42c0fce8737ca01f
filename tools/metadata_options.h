// SPDX-License-Identifier: BSD-2-Clause
// The options that set the programme metadata of the stream: --dialnorm,
// --bsmod, --copyright, --original and --copy, --dsurmod.
#ifndef AC3ENC_METADATA_OPTIONS_H
#define AC3ENC_METADATA_OPTIONS_H

#include "bsi_rewrite.h"
#include "option_table.h"

#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace ac3enc {

struct MetadataOptions {
  ac3host::BsiMetadata bsi;    // the defaults: what the encoder writes anyway
  bool dialnorm_auto = false;  // measure the loudness and set dialnorm from it
  bool dsurmod_given = false;  // --dsurmod: only for 2/0
  // --bsmod by a name that holds for one channel count only: 7 is voice
  // over in 1/0 and karaoke in every other mode.
  std::optional<bool> bsmod_mono;
};

// Why the options do not fit a stream of `channels` channels; empty when
// they do.
std::string metadata_mismatch(const MetadataOptions &m, unsigned channels);

// These options, for the parser and --help. Their apply() throws
// std::invalid_argument with a one-line message for a bad value.
std::span<const Option<MetadataOptions>> metadata_options();

}  // namespace ac3enc

#endif
