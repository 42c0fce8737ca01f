-- SPDX-License-Identifier: BSD-2-Clause
-- WirePlumber: room for whole AC-3 frames on ALSA nodes of ac3krn devices.
--
-- The plugin encodes frames of 1536 samples and gives the card nothing
-- until a frame is complete. PipeWire keeps only a quantum plus the node's
-- headroom queued in a device, so the headroom must hold a whole frame
-- (2048: one frame and a margin for late wake-ups). PipeWire does this by
-- itself only for devices named a52... or dca..., or for PCMs that report
-- "batch", which an ALSA I/O plugin cannot.
--
-- This applies to the nodes WirePlumber's ALSA monitor creates (a card
-- profile whose device string is ac3krn:... or ac3krn_hdmi:...). For a
-- definition of your own, add its name below, in a copy of this file in
-- /etc/wireplumber/main.lua.d/ or ~/.config/wireplumber/main.lua.d/. A node
-- made by hand in PipeWire's configuration takes the property in its own
-- definition (see ac3krn-sink.conf).
table.insert(alsa_monitor.rules, {
  matches = {
    { { "api.alsa.path", "matches", "ac3krn:*" } },
    { { "api.alsa.path", "matches", "ac3krn_hdmi:*" } },
  },
  apply_properties = {
    ["api.alsa.headroom"] = 2048,
  },
})
