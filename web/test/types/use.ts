// SPDX-License-Identifier: BSD-2-Clause
// A use of the whole interface, which must type-check against
// src/index.d.ts under --strict (test/types.test.mjs); the lines marked
// with @ts-expect-error must not.
import { createEncoder, createEncoderStream, defaultBitRate, Encoder, type EncoderOptions } from 'ac3krn';

export async function use(samples: Int16Array, source: ReadableStream<Int16Array>): Promise<Blob> {
  const options: EncoderOptions = { sampleRate: 48000, channels: 2 };
  const enc: Encoder = await createEncoder({ ...options, bitRate: await defaultBitRate(48000, 2) });
  const frames: Uint8Array<ArrayBuffer>[] = [...enc.encode(samples), ...enc.flush()];
  const counts: number = enc.frames + enc.silencedFrames + enc.sampleRate + enc.bitRate + enc.channels;
  enc.close();
  const streamed: Uint8Array<ArrayBuffer>[] = [];
  const reader = source.pipeThrough(createEncoderStream(options)).getReader();
  for (let r = await reader.read(); !r.done; r = await reader.read()) streamed.push(r.value);
  // @ts-expect-error the samples are 16-bit integers
  enc.encode(new Float32Array(4));
  // @ts-expect-error the channel count is required
  await createEncoder({ sampleRate: 48000 });
  // @ts-expect-error encoders come from createEncoder
  new Encoder();
  return new Blob([...frames, ...streamed, String(counts)]);
}
