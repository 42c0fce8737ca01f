// SPDX-License-Identifier: BSD-2-Clause
// Encodes the samples the page posts, reporting progress as it goes, and
// posts back the AC-3 stream as a Blob.
import { createEncoder } from '../src/index.js';

const STEP_FRAMES = 8; // AC-3 frames per encode() call

self.onmessage = async ({ data }) => {
  const { samples, sampleRate, bitRate, channels } = data;
  let encoder = null;
  try {
    encoder = await createEncoder({ sampleRate, bitRate, channels });
    const parts = [];
    const step = STEP_FRAMES * 1536 * channels;
    const start = performance.now();
    let reported = start;
    for (let at = 0; at < samples.length; at += step) {
      parts.push(...encoder.encode(samples.subarray(at, at + step)));
      const now = performance.now();
      if (now - reported > 50) {
        reported = now;
        self.postMessage({ type: 'progress', done: Math.min(at + step, samples.length), total: samples.length, ms: now - start });
      }
    }
    parts.push(...encoder.flush());
    const ms = performance.now() - start;
    self.postMessage({
      type: 'done', blob: new Blob(parts, { type: 'audio/ac3' }), total: samples.length, ms,
      frames: encoder.frames, silenced: encoder.silencedFrames,
    });
  } catch (e) {
    self.postMessage({ type: 'error', message: e.message });
  } finally {
    encoder?.close();
  }
};
