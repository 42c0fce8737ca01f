// SPDX-License-Identifier: BSD-2-Clause
// ac3krnenc: a GstAudioEncoder that turns 16-bit PCM into AC-3 sync frames,
// one output buffer per frame of 1536 samples.
#ifndef AC3KRN_GST_AC3KRNENC_H
#define AC3KRN_GST_AC3KRNENC_H

#include <gst/audio/gstaudioencoder.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_AC3KRN_ENC (gst_ac3krn_enc_get_type())
G_DECLARE_FINAL_TYPE(GstAc3KrnEnc, gst_ac3krn_enc, GST, AC3KRN_ENC, GstAudioEncoder)

G_END_DECLS

#endif
