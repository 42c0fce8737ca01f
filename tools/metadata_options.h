// SPDX-License-Identifier: BSD-2-Clause
// The options that set the programme metadata of the stream: --dialnorm,
// --bsmod, --copyright, --original and --copy, --dsurmod.
#ifndef AC3ENC_METADATA_OPTIONS_H
#define AC3ENC_METADATA_OPTIONS_H

#include "bsi_rewrite.h"

#include <optional>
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

// Applies option `name` (long name without dashes; `shown` as the user wrote
// it) when it is a metadata option: returns false when it is not one.
// Throws std::invalid_argument with a one-line message for a bad value.
bool apply_metadata_option(MetadataOptions &m, const std::string &name, const std::string &shown,
                           const std::optional<std::string> &value);
bool metadata_option_takes_value(const std::string &name);

// Why the options do not fit a stream of `channels` channels; empty when
// they do.
std::string metadata_mismatch(const MetadataOptions &m, unsigned channels);

// The lines of --help for these options.
const char *metadata_help_text();

}  // namespace ac3enc

#endif
