// SPDX-License-Identifier: BSD-2-Clause
// ac3krn for JavaScript: the encoder compiled to WebAssembly (the library and
// the host's frame stream, src/module.cpp), embedded in dist/ac3krn_wasm.js.
// One module instance per JavaScript realm holds every encoder of it.
import { wasmBytes } from '../dist/ac3krn_wasm.js';

let instance = null;

// The module's imports are the C library's ways to report a fatal error
// (WASI's fd_write and the like), which end in a trap anyway: each is
// refused (ENOSYS).
async function load() {
  const module = await WebAssembly.compile(wasmBytes());
  const imports = {};
  for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module))
    if (kind === 'function') (imports[name] ??= {})[field] = () => 52;
  const i = await WebAssembly.instantiate(module, imports);
  i.exports._initialize();
  return i.exports;
}

function exports() {
  instance ??= load();
  return instance;
}

// Frees the module memory of an encoder that was dropped without close().
const unclosed =
  typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry(({ wasm, handle }) => wasm.ac3w_close(handle))
    : null;

function whole(name, value) {
  if (!Number.isInteger(value)) throw new TypeError(`${name} must be a whole number, not ${value}`);
  return value;
}

function message(wasm) {
  const mem = new Uint8Array(wasm.memory.buffer);
  const at = wasm.ac3w_error();
  let end = at;
  while (mem[end] !== 0) end++;
  return new TextDecoder().decode(mem.subarray(at, end));
}

/** The default bit rate in kbit/s for a sample rate and channel count, as ac3enc picks it. */
export async function defaultBitRate(sampleRate, channels) {
  const wasm = await exports();
  return wasm.ac3w_default_bit_rate(whole('sampleRate', sampleRate), whole('channels', channels));
}

export class Encoder {
  #wasm;
  #handle;
  #token = {};
  #carry = new Int16Array(0);

  /** Use createEncoder(). */
  constructor(wasm, handle, sampleRate, bitRate, channels) {
    this.#wasm = wasm;
    this.#handle = handle;
    this.sampleRate = sampleRate;
    this.bitRate = bitRate;
    this.channels = channels;
    unclosed?.register(this, { wasm, handle }, this.#token);
  }

  /** Frames encoded so far. */
  get frames() {
    return this.#handle ? this.#wasm.ac3w_frames(this.#handle) : this.#frames;
  }

  /** Of those, frames that did not fit the bit rate and were replaced by silence. */
  get silencedFrames() {
    return this.#handle ? this.#wasm.ac3w_silenced(this.#handle) : this.#silenced;
  }

  #frames = 0;
  #silenced = 0;

  #open() {
    if (!this.#handle) throw new Error('the encoder is closed');
    return this.#wasm;
  }

  // The frames the last push or finish completed, copied out of the module.
  #collect(count, out) {
    const wasm = this.#wasm;
    const sizes = new Uint32Array(wasm.memory.buffer, wasm.ac3w_sizes(this.#handle), count);
    let at = wasm.ac3w_output(this.#handle);
    const mem = new Uint8Array(wasm.memory.buffer);
    for (let i = 0; i < count; i++) {
      out.push(mem.slice(at, at + sizes[i]));
      at += sizes[i];
    }
  }

  // Encodes whole sample frames of interleaved samples.
  #push(samples, out) {
    const wasm = this.#wasm;
    const ch = this.channels;
    const capacity = wasm.ac3w_input_frames();
    for (let at = 0; at < samples.length; ) {
      const n = Math.min(capacity, (samples.length - at) / ch);
      const input = new Int16Array(wasm.memory.buffer, wasm.ac3w_input(this.#handle), n * ch);
      input.set(samples.subarray(at, at + n * ch));
      this.#collect(wasm.ac3w_push(this.#handle, n), out);
      at += n * ch;
    }
  }

  /**
   * Takes interleaved samples in A/52 channel order, in chunks of any size
   * (a sample frame may span two chunks), and returns the frames they
   * complete.
   */
  encode(samples) {
    this.#open();
    if (!(samples instanceof Int16Array))
      throw new TypeError('encode() takes an Int16Array of interleaved samples');
    if (this.#carry.length > 0) {
      const joined = new Int16Array(this.#carry.length + samples.length);
      joined.set(this.#carry);
      joined.set(samples, this.#carry.length);
      samples = joined;
    }
    const complete = samples.length - (samples.length % this.channels);
    this.#carry = samples.slice(complete);
    const out = [];
    this.#push(samples.subarray(0, complete), out);
    return out;
  }

  /**
   * Ends the input as ac3enc does: a trailing partial sample frame completed
   * with silence, the last frame zero-padded, and one more frame where the
   * padding does not bring out the last 256 samples. Returns those frames.
   * Samples encoded after flush() start a new run, as after a gap.
   */
  flush() {
    const wasm = this.#open();
    const out = [];
    if (this.#carry.length > 0) {
      const last = new Int16Array(this.channels);
      last.set(this.#carry);
      this.#carry = new Int16Array(0);
      this.#push(last, out);
    }
    this.#collect(wasm.ac3w_finish(this.#handle), out);
    return out;
  }

  /** Frees the encoder; calling it again does nothing. */
  close() {
    if (!this.#handle) return;
    this.#frames = this.#wasm.ac3w_frames(this.#handle);
    this.#silenced = this.#wasm.ac3w_silenced(this.#handle);
    unclosed?.unregister(this.#token);
    this.#wasm.ac3w_close(this.#handle);
    this.#handle = 0;
  }
}

/**
 * A new encoder. sampleRate in Hz, bitRate in kbit/s (default: ac3enc's for
 * the rate and channel count), channels 1 to 6. Rejects with ac3enc's
 * message when the encoder cannot take them.
 */
export async function createEncoder({ sampleRate, bitRate, channels } = {}) {
  const wasm = await exports();
  whole('sampleRate', sampleRate);
  whole('channels', channels);
  if (bitRate === undefined) bitRate = wasm.ac3w_default_bit_rate(sampleRate, channels);
  whole('bitRate', bitRate);
  const handle = wasm.ac3w_open(sampleRate, bitRate, channels);
  if (!handle) throw new Error(message(wasm));
  return new Encoder(wasm, handle, sampleRate, bitRate, channels);
}

/**
 * The encoder as a TransformStream from Int16Array chunks of interleaved
 * samples to frames (Uint8Array); the stream's end flushes and closes it.
 */
export function createEncoderStream(options) {
  let encoder = null;
  return new TransformStream({
    async start() {
      encoder = await createEncoder(options);
    },
    transform(chunk, controller) {
      try {
        for (const frame of encoder.encode(chunk)) controller.enqueue(frame);
      } catch (e) {
        encoder.close();
        throw e;
      }
    },
    flush(controller) {
      try {
        for (const frame of encoder.flush()) controller.enqueue(frame);
      } finally {
        encoder.close();
      }
    },
  });
}
