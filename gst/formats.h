// SPDX-License-Identifier: BSD-2-Clause
// What ac3krnenc takes and gives: its caps, the channel layouts it takes as
// GStreamer sees them, and the way from GStreamer's channel order to the
// encoder's.
//
// GStreamer interleaves positioned channels in the order of their position
// bits (front left, front right, front centre, LFE, rear left, rear right,
// ..., side left, side right), so 5.1 arrives as FL FR FC LFE RL RR. The
// encoder takes A/52 order: L C R Ls Rs LFE. The surrounds may be rear or
// side speakers; both become Ls Rs.
#ifndef AC3KRN_GST_FORMATS_H
#define AC3KRN_GST_FORMATS_H

#include <gst/audio/audio.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "channel_layouts.h"

namespace ac3krn_gst {

// The sink pad's caps: S16LE interleaved at the full AC-3 rates (48000,
// 44100, 32000 Hz) and, with reduced_rates, their halves and quarters too;
// one structure per layout and surround placement (channel-mask), mono
// without a mask, stereo first, the layouts the element mixes (2.1 to 7.1)
// last.
GstCaps *sink_caps(bool reduced_rates);
// The sink caps for what downstream takes (the source pad's allowed caps):
// every layout whose encoder layout's channel count downstream takes, at the
// rates it takes. The encoder may code an input in more channels than it
// has (2.1 as 3/2+LFE) or fewer (7.1), so downstream's channel count says
// nothing of the input's directly. Null or ANY: the whole sink caps.
GstCaps *sink_caps_for(const GstCaps *downstream, bool reduced_rates);
// The source pad's caps: framed AC-3 at the same rates, 1 to 6 channels.
GstCaps *src_caps();

// How the input's positions become the encoder's channels, or nothing when
// they are not one of the layouts.
std::optional<ac3host::LayoutMatch> match_layout(const GstAudioInfo &info);

// What in a raw audio format the element cannot take, with the converter
// that would mend it ("F32LE samples: ... audioconvert ..."); nothing when it
// takes the format. The half and quarter rates it takes with reduced_rates.
std::optional<std::string> why_refused(const GstAudioInfo &info, bool reduced_rates);

// Names of the input's positions, e.g. "FL FR FC LFE RL RR SL SR".
std::string describe_positions(const GstAudioInfo &info);

// The layouts for messages.
const char *supported_layouts_text();

}  // namespace ac3krn_gst

#endif
