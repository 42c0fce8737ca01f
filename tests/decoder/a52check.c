/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * a52check: checks and decodes an AC-3 stream with liba52.
 *
 *     a52check [--pcm OUT.f32] STREAM.ac3
 *
 * For every sync frame: the syncword and the frame length (a52_syncinfo),
 * both CRC words (crc1 over the first 5/8 of the frame after the syncword,
 * crc2 over the rest, and the whole frame after the syncword) with a bitwise
 * CRC-16 of its own, and a full decode by liba52 in the stream's own channel
 * configuration (no downmix, level 1, bias 0, no dynamic range compression).
 *
 * With --pcm, the decoded samples are written as interleaved 32-bit float
 * little-endian values in the encoder's input channel order: the
 * full-bandwidth channels in A/52 order (L, C, R, Ls, Rs as the acmod has
 * them), then the LFE. A frame that does not decode is written as silence so
 * that the file stays aligned with the stream.
 *
 * The programme metadata of the bit stream information is read field by
 * field in the order and widths of A/52 (liba52 skips over it), and the end
 * of that walk must be the bit at which liba52's own parse of the frame
 * stopped; a frame where the two disagree counts as not decoded.
 *
 * Prints one line "frames N crc-ok N decoded N channels C rate R dialnorm D
 * bsmod B dsurmod S copyright C origbs O". A metadata value is that of every
 * frame, or -1 when the frames differ in it; dsurmod is -1 also outside 2/0,
 * which has no such field. Exits 0 only when the file is a whole number of
 * frames and every frame passed every check; 1 otherwise, 2 for a usage or
 * I/O error.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <a52dec/a52.h>

/* CRC-16 with generator x^16 + x^15 + x^2 + 1, MSB first, zero start, one
 * bit at a time. A region that ends in (or starts with) its own correct CRC
 * word leaves the remainder 0. */
static unsigned crc16_bitwise(const uint8_t *data, long length) {
  unsigned crc = 0;
  for (long i = 0; i < length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const unsigned in = (data[i] >> bit) & 1u;
      const unsigned feedback = ((crc >> 15) & 1u) ^ in;
      crc = (crc << 1) & 0xFFFFu;
      if (feedback) crc ^= 0x8005u;
    }
  }
  return crc;
}

/* Full-bandwidth channels by liba52's channel configuration: the acmod, or
 * 10, liba52's value for a 2/0 programme marked matrix-surround encoded. */
static const int kFullChannels[11] = {2, 1, 2, 3, 3, 4, 4, 5, 1, 1, 2};

/* Reads n bits MSB first at *pos of a frame. */
static unsigned get_bits(const uint8_t *frame, long *pos, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; ++i, ++*pos) v = v << 1 | ((frame[*pos / 8] >> (7 - *pos % 8)) & 1u);
  return v;
}

enum { kDialnorm, kBsmod, kDsurmod, kCopyright, kOrigbs, kMetaFields };
static const char *const kMetaNames[kMetaFields] = {"dialnorm", "bsmod", "dsurmod", "copyright",
                                                    "origbs"};

/* Walks syncinfo and bsi and stores the metadata fields (dsurmod -1 where
 * the mode has none). Returns the bit position where bsi ends. */
static long read_bsi(const uint8_t *frame, int meta[kMetaFields]) {
  long pos = 40;            /* syncword, crc1, fscod, frmsizecod */
  get_bits(frame, &pos, 5); /* bsid */
  meta[kBsmod] = (int)get_bits(frame, &pos, 3);
  const unsigned acmod = get_bits(frame, &pos, 3);
  if ((acmod & 1) && acmod != 1) pos += 2; /* cmixlev */
  if (acmod & 4) pos += 2;                 /* surmixlev */
  meta[kDsurmod] = acmod == 2 ? (int)get_bits(frame, &pos, 2) : -1;
  pos += 1; /* lfeon */
  for (int programme = 0; programme < (acmod == 0 ? 2 : 1); ++programme) {
    const int dialnorm = (int)get_bits(frame, &pos, 5);
    if (programme == 0) meta[kDialnorm] = dialnorm;
    if (get_bits(frame, &pos, 1)) pos += 8; /* compre: compr */
    if (get_bits(frame, &pos, 1)) pos += 8; /* langcode: langcod */
    if (get_bits(frame, &pos, 1)) pos += 7; /* audprodie: mixlevel, roomtyp */
  }
  meta[kCopyright] = (int)get_bits(frame, &pos, 1);
  meta[kOrigbs] = (int)get_bits(frame, &pos, 1);
  if (get_bits(frame, &pos, 1)) pos += 14; /* timecod1e: timecod1 */
  if (get_bits(frame, &pos, 1)) pos += 14; /* timecod2e: timecod2 */
  if (get_bits(frame, &pos, 1)) {          /* addbsie */
    const long addbsil = get_bits(frame, &pos, 6);
    pos += 8 * (addbsil + 1);
  }
  return pos;
}

static int read_file(const char *path, uint8_t **data, long *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return -1;
  long cap = 1 << 16, len = 0;
  uint8_t *buf = malloc((size_t)cap);
  size_t got;
  while (buf && (got = fread(buf + len, 1, (size_t)(cap - len), f)) > 0) {
    len += (long)got;
    if (len == cap) {
      uint8_t *grown = realloc(buf, (size_t)cap * 2);
      if (!grown) {
        free(buf);
        buf = NULL;
        break;
      }
      buf = grown;
      cap *= 2;
    }
  }
  const int failed = ferror(f) || !buf;
  fclose(f);
  if (failed) {
    free(buf);
    return -1;
  }
  *data = buf;
  *size = len;
  return 0;
}

/* Appends count floats as little-endian 32-bit words. */
static int write_f32le(FILE *out, const float *v, int count) {
  uint8_t bytes[4 * 6 * 256];
  for (int i = 0; i < count; ++i) {
    uint32_t w;
    memcpy(&w, &v[i], 4);
    bytes[4 * i] = (uint8_t)w;
    bytes[4 * i + 1] = (uint8_t)(w >> 8);
    bytes[4 * i + 2] = (uint8_t)(w >> 16);
    bytes[4 * i + 3] = (uint8_t)(w >> 24);
  }
  return fwrite(bytes, 4, (size_t)count, out) == (size_t)count ? 0 : -1;
}

static int usage(void) {
  fprintf(stderr, "usage: a52check [--pcm OUT.f32] STREAM.ac3\n");
  return 2;
}

int main(int argc, char **argv) {
  const char *pcm_path = NULL;
  const char *stream_path = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--pcm") == 0 && i + 1 < argc && !pcm_path) {
      pcm_path = argv[++i];
    } else if (argv[i][0] != '-' && !stream_path) {
      stream_path = argv[i];
    } else {
      return usage();
    }
  }
  if (!stream_path) return usage();

  uint8_t *data = NULL;
  long size = 0;
  if (read_file(stream_path, &data, &size) != 0) {
    fprintf(stderr, "a52check: cannot read %s\n", stream_path);
    return 2;
  }
  FILE *pcm = NULL;
  if (pcm_path && !(pcm = fopen(pcm_path, "wb"))) {
    fprintf(stderr, "a52check: cannot write %s\n", pcm_path);
    free(data);
    return 2;
  }
  a52_state_t *state = a52_init(0);
  if (!state) {
    fprintf(stderr, "a52check: a52_init failed\n");
    free(data);
    if (pcm) fclose(pcm);
    return 2;
  }

  long frames = 0, crc_ok = 0, decoded = 0;
  int channels = 0, rate = 0, stream_flags = -1;
  int meta[kMetaFields], stream_meta[kMetaFields], have_meta = 0;
  int broken = 0; /* the stream is not a whole sequence of consistent frames */
  int io_error = 0;
  long pos = 0;
  while (pos < size) {
    const long left = size - pos;
    uint8_t *frame = data + pos;
    if (left < 7 || frame[0] != 0x0B || frame[1] != 0x77) {
      fprintf(stderr, "a52check: no syncword at byte %ld\n", pos);
      broken = 1;
      break;
    }
    int flags = 0, sample_rate = 0, bit_rate = 0;
    const int length = a52_syncinfo(frame, &flags, &sample_rate, &bit_rate);
    if (length == 0) {
      fprintf(stderr, "a52check: invalid sync information at byte %ld\n", pos);
      broken = 1;
      break;
    }
    if (length > left) {
      fprintf(stderr, "a52check: frame %ld at byte %ld is cut short (%ld of %d bytes)\n", frames,
              pos, left, length);
      broken = 1;
      break;
    }
    ++frames;
    const int config = flags & (A52_CHANNEL_MASK | A52_LFE);
    if (stream_flags < 0) {
      stream_flags = config;
      channels = kFullChannels[config & A52_CHANNEL_MASK] + ((config & A52_LFE) ? 1 : 0);
      rate = sample_rate;
    } else if (config != stream_flags || sample_rate != rate) {
      fprintf(stderr, "a52check: frame %ld changes the channel configuration or rate\n",
              frames - 1);
      broken = 1;
    }

    /* crc1 covers the first 5/8 of the frame after the syncword, crc2 the
     * rest; together they make the whole frame after the syncword check. */
    const long words = length / 2;
    const long split = 2 * ((words >> 1) + (words >> 3));
    const unsigned c1 = crc16_bitwise(frame + 2, split - 2);
    const unsigned c2 = crc16_bitwise(frame + split, length - split);
    const unsigned whole = crc16_bitwise(frame + 2, length - 2);
    if (c1 == 0 && c2 == 0 && whole == 0) {
      ++crc_ok;
    } else {
      fprintf(stderr, "a52check: frame %ld: crc1 %s, crc2 %s\n", frames - 1, c1 == 0 ? "ok" : "bad",
              c2 == 0 ? "ok" : "bad");
    }

    float out[6 * 256];
    int ok = 1;
    int want = config;
    sample_t level = 1;
    if (a52_frame(state, frame, &want, &level, 0) != 0) {
      fprintf(stderr, "a52check: frame %ld: a52_frame failed\n", frames - 1);
      ok = 0;
    } else if ((want & (A52_CHANNEL_MASK | A52_LFE)) != config || level != 1) {
      fprintf(stderr, "a52check: frame %ld: decoder changed the output configuration\n",
              frames - 1);
      ok = 0;
    } else {
      /* liba52 has just parsed bsi; where its bit reader stands now is where
       * bsi ends for it. */
      const long bsi_end = read_bsi(frame, meta);
      const long a52_end = ((const uint8_t *)state->buffer_start - frame) * 8 - state->bits_left;
      if (bsi_end != a52_end) {
        fprintf(stderr, "a52check: frame %ld: bsi ends at bit %ld, for liba52 at bit %ld\n",
                frames - 1, bsi_end, a52_end);
        ok = 0;
      }
      for (int i = 0; i < kMetaFields; ++i) {
        if (!have_meta) stream_meta[i] = meta[i];
        if (meta[i] != stream_meta[i]) stream_meta[i] = -1;
      }
      have_meta = 1;
    }
    if (ok) a52_dynrng(state, NULL, NULL);
    const int full = kFullChannels[config & A52_CHANNEL_MASK];
    const int lfe = (config & A52_LFE) ? 1 : 0;
    for (int blk = 0; blk < 6; ++blk) {
      if (ok && a52_block(state) != 0) {
        fprintf(stderr, "a52check: frame %ld: block %d failed\n", frames - 1, blk);
        ok = 0;
      }
      if (!pcm) continue;
      const sample_t *s = a52_samples(state);
      /* liba52 keeps the LFE in its first 256 samples, then the
       * full-bandwidth channels. */
      for (int i = 0; i < 256; ++i) {
        for (int ch = 0; ch < full; ++ch)
          out[i * channels + ch] = ok ? (float)s[(lfe + ch) * 256 + i] : 0.0f;
        if (lfe) out[i * channels + full] = ok ? (float)s[i] : 0.0f;
      }
      if (full + lfe == channels && write_f32le(pcm, out, 256 * channels) != 0) io_error = 1;
    }
    if (ok) ++decoded;
    pos += length;
  }

  a52_free(state);
  free(data);
  if (pcm && fclose(pcm) != 0) io_error = 1;
  printf("frames %ld crc-ok %ld decoded %ld channels %d rate %d", frames, crc_ok, decoded, channels,
         rate);
  for (int i = 0; i < kMetaFields; ++i)
    printf(" %s %d", kMetaNames[i], have_meta ? stream_meta[i] : -1);
  printf("\n");
  if (io_error) {
    fprintf(stderr, "a52check: cannot write %s\n", pcm_path);
    return 2;
  }
  return frames > 0 && !broken && crc_ok == frames && decoded == frames ? 0 : 1;
}
