// SPDX-License-Identifier: BSD-2-Clause
// The ac3krn plugin: one element, ac3krnenc.
#include <gst/gst.h>

#include "ac3krnenc.h"

#ifndef AC3KRN_GST_VERSION
#define AC3KRN_GST_VERSION "0"
#endif
// GST_PLUGIN_DEFINE names the package the plugin comes from.
#define PACKAGE "ac3krn"

static gboolean plugin_init(GstPlugin *plugin) {
  return gst_element_register(plugin, "ac3krnenc", GST_RANK_PRIMARY, GST_TYPE_AC3KRN_ENC);
}

// ac3krn is under the BSD-2-Clause licence, which GStreamer lists as "BSD".
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ac3krn, "AC-3 (ATSC A/52) encoder",
                  plugin_init, AC3KRN_GST_VERSION, "BSD", "ac3krn", "ac3krn")
