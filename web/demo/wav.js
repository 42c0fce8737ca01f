// SPDX-License-Identifier: BSD-2-Clause
// WAV files read as ac3enc reads them: the fmt chunk (plain or extensible,
// with its channel mask), the data chunk as it is (a trailing partial sample
// frame completed with silence), and the channels put from WAV order (the
// order of the speaker bits) into A/52 order.

const FL = 0x1, FR = 0x2, FC = 0x4, LFE = 0x8, BL = 0x10, BR = 0x20, SL = 0x200, SR = 0x400;
const SPEAKERS = ['FL', 'FR', 'FC', 'LFE', 'BL', 'BR', 'FLC', 'FRC', 'BC', 'SL', 'SR', 'TC',
  'TFL', 'TFC', 'TFR', 'TBL', 'TBC', 'TBR'];

// Encoder layouts, their speakers in encoder order; side speakers may
// stand in for the back ones.
const LAYOUTS = [
  { name: 'mono', order: 'C', speakers: [FC] },
  { name: 'stereo', order: 'L R', speakers: [FL, FR] },
  { name: '3/0', order: 'L C R', speakers: [FL, FC, FR] },
  { name: '2/2', order: 'L R Ls Rs', speakers: [FL, FR, BL, BR] },
  { name: '3/2', order: 'L C R Ls Rs', speakers: [FL, FC, FR, BL, BR] },
  { name: '3/2+LFE', order: 'L C R Ls Rs LFE', speakers: [FL, FC, FR, BL, BR, LFE] },
];
// The layout of a file without a mask.
const DEFAULT_MASK = [0, FC, FL | FR, FL | FR | FC, FL | FR | BL | BR, FL | FR | FC | BL | BR,
  FL | FR | FC | LFE | BL | BR];

export function describeMask(mask) {
  const names = [];
  for (let bit = 0; bit < 32; bit++)
    if (mask & (1 << bit)) names.push(SPEAKERS[bit] ?? `bit${bit}`);
  return names.join(' ') || 'no speakers';
}

function bits(mask) {
  const out = [];
  for (let bit = 0; bit < 32; bit++) if (mask & (1 << bit)) out.push((1 << bit) >>> 0);
  return out;
}

/**
 * The encoder's layout for a file of `channels` channels with a channel
 * mask (null: the usual one for the count): { name, order, source }, where
 * encoder channel i takes file channel source[i]. Throws for layouts the
 * page does not take (ac3enc folds 6.1 and 7.1 down; this page does not).
 */
export function channelMap(channels, mask) {
  if (mask == null) {
    if (channels < 1 || channels > 6)
      throw new Error(`${channels} channels: this page encodes 1 to 6 (ac3enc folds 6.1 and 7.1 down to 5.1)`);
    mask = DEFAULT_MASK[channels];
  }
  const order = bits(mask);
  if (order.length !== channels)
    throw new Error(`channel mask 0x${mask.toString(16).toUpperCase()} (${describeMask(mask)}) names ` +
      `${order.length} speakers for ${channels} channels`);
  for (const l of LAYOUTS) {
    if (l.speakers.length !== channels) continue;
    const want = l.speakers.reduce((a, b) => a | b, 0);
    const sides = want & (BL | BR) ? (want & ~(BL | BR)) | SL | SR : want;
    if (mask !== want && mask !== sides) continue;
    const source = l.speakers.map((s) => {
      if (mask === sides && s === BL) s = SL;
      if (mask === sides && s === BR) s = SR;
      return order.indexOf(s);
    });
    return { name: l.name, order: l.order, input: describeMask(mask), source };
  }
  throw new Error(`unsupported channel layout ${describeMask(mask)} (${channels} channels)`);
}

function tag(view, at) {
  return String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + at, 4));
}

/**
 * The header of a WAV file and its data: { rate, channels, bits, float,
 * mask, data } (data: the bytes of the data chunk that are there). Throws
 * for what is not a WAV file.
 */
export function parseWav(buffer) {
  const v = new DataView(buffer);
  if (v.byteLength < 12 || tag(v, 0) !== 'RIFF' || tag(v, 8) !== 'WAVE') throw new Error('not a WAV file');
  let fmt = null;
  for (let at = 12; at + 8 <= v.byteLength; ) {
    const id = tag(v, at);
    const size = v.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'fmt ') {
      if (size < 16) throw new Error(`fmt chunk of ${size} bytes is too short (at least 16)`);
      let format = v.getUint16(body, true);
      fmt = {
        channels: v.getUint16(body + 2, true),
        rate: v.getUint32(body + 4, true),
        align: v.getUint16(body + 12, true),
        bits: v.getUint16(body + 14, true),
        mask: null,
      };
      if (format === 0xfffe && size >= 40) {
        const mask = v.getUint32(body + 20, true);
        if (mask !== 0) fmt.mask = mask;
        format = v.getUint16(body + 24, true);
      }
      fmt.float = format === 3;
      fmt.pcm = format === 1 || format === 3;
    } else if (id === 'data') {
      if (!fmt) throw new Error('the data chunk comes before the fmt chunk');
      const end = Math.min(body + size, v.byteLength);
      return { ...fmt, data: new Uint8Array(buffer, body, end - body) };
    }
    at = body + size + (size & 1);
  }
  throw new Error(fmt ? 'no data chunk' : 'no fmt chunk');
}

/**
 * 16-bit samples of a WAV file's data, in A/52 order: the samples are not
 * changed, only reordered; a trailing partial sample frame is completed
 * with silence.
 */
export function encoderSamples(wav, map) {
  const ch = wav.channels;
  const frames = Math.ceil(wav.data.length / (2 * ch));
  const bytes = new Uint8Array(frames * 2 * ch);
  bytes.set(wav.data);
  const view = new DataView(bytes.buffer);
  const out = new Int16Array(frames * ch);
  for (let f = 0, o = 0; f < frames; f++)
    for (let i = 0; i < ch; i++, o++) out[o] = view.getInt16(2 * (f * ch + map.source[i]), true);
  return out;
}
