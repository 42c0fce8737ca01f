// SPDX-License-Identifier: BSD-2-Clause
// Types of ac3krn's JavaScript interface (src/index.js). The frames are
// Uint8Array<ArrayBuffer> (TypeScript 5.7 and later), which a Blob takes.

export interface EncoderOptions {
  /** 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025 or 8000 Hz. */
  sampleRate: number;
  /** Bit rate in kbit/s; the default is ac3enc's for the rate and channel count. */
  bitRate?: number;
  /**
   * 1 to 6: C / L R / L C R / L R Ls Rs / L C R Ls Rs / L C R Ls Rs LFE,
   * the order in which the samples are interleaved.
   */
  channels: number;
}

export declare class Encoder {
  private constructor();
  readonly sampleRate: number;
  readonly bitRate: number;
  readonly channels: number;
  /** Frames encoded so far. */
  readonly frames: number;
  /** Of those, frames that did not fit the bit rate and were replaced by silence. */
  readonly silencedFrames: number;
  /**
   * Encodes interleaved 16-bit samples in chunks of any size (a sample frame
   * may span two chunks) and returns the AC-3 frames they complete.
   */
  encode(samples: Int16Array): Uint8Array<ArrayBuffer>[];
  /**
   * Ends the input as ac3enc does: the last frame zero-padded, and one more
   * frame where that padding does not bring out the last 256 samples.
   */
  flush(): Uint8Array<ArrayBuffer>[];
  /** Frees the encoder's memory; calling it again does nothing. */
  close(): void;
}

/** A new encoder; rejects with ac3enc's message for parameters it cannot take. */
export declare function createEncoder(options: EncoderOptions): Promise<Encoder>;

/** The encoder as a stream from chunks of interleaved samples to AC-3 frames. */
export declare function createEncoderStream(
  options: EncoderOptions,
): TransformStream<Int16Array, Uint8Array<ArrayBuffer>>;

/** ac3enc's default bit rate in kbit/s for a sample rate and channel count. */
export declare function defaultBitRate(sampleRate: number, channels: number): Promise<number>;
