// SPDX-License-Identifier: BSD-2-Clause
// The package in Node: the reference vectors byte for byte, whole and in odd
// chunks; the end of a stream against ac3enc's; errors; many encoders at
// once; the stream form. AC3KRN_PACKAGE names an unpacked `npm pack` to test
// (default: this directory); AC3ENC names a native ac3enc to compare the
// closing frames with.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const pkg = resolve(process.env.AC3KRN_PACKAGE ?? join(here, '..'));
const { createEncoder, createEncoderStream, defaultBitRate } = await import(
  pathToFileURL(join(pkg, JSON.parse(readFileSync(join(pkg, 'package.json'))).exports['.'].default)).href
);
const vectors = join(here, '..', '..', 'tests', 'data', 'vectors');

function pcm(bytes) {
  return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
}

const manifest = readFileSync(join(vectors, 'MANIFEST.txt'), 'utf8')
  .split('\n')
  .filter((l) => l && !l.startsWith('#'))
  .map((l) => {
    const [input, rate, kbps, channels, output, frames, unfit] = l.split(' ');
    return {
      input: pcm(readFileSync(join(vectors, input))),
      expected: readFileSync(join(vectors, output)),
      name: input,
      options: { sampleRate: +rate, bitRate: +kbps, channels: +channels },
      frames: +frames,
      unfit: +unfit,
    };
  });

// Splits samples into chunks whose sizes cycle through `sizes` (samples, so
// that chunks also split sample frames).
function* chunks(samples, sizes) {
  for (let at = 0, i = 0; at < samples.length; at += sizes[i++ % sizes.length])
    yield samples.subarray(at, at + sizes[i % sizes.length]);
}

async function silenceFrame(options) {
  const enc = await createEncoder(options);
  const [frame] = enc.encode(new Int16Array(1536 * options.channels));
  enc.close();
  return Buffer.from(frame);
}

// A vector holds the library's frames, without those that did not fit; the
// stream has a frame of silence in their place. Checks that the frames are
// the vector's with silence between, and returns how many were silence.
function matchVector(frames, v, silence) {
  let at = 0;
  let silenced = 0;
  for (const f of frames) {
    const want = v.expected.subarray(at, at + f.length);
    if (Buffer.compare(want, f) === 0) at += f.length;
    else {
      assert.deepEqual(Buffer.from(f), silence, `${v.name}: a frame is neither the vector's nor silence`);
      silenced++;
    }
  }
  assert.equal(at, v.expected.length, `${v.name}: ${at} of ${v.expected.length} bytes`);
  return silenced;
}

test('reference vectors come out byte for byte, whole and in chunks of odd sizes', async () => {
  for (const v of manifest) {
    const silence = await silenceFrame(v.options);
    const odd = [1, 1535, 7, 3 * 1536 * v.options.channels + 1, 4099, 2];
    for (const split of [null, odd]) {
      const enc = await createEncoder(v.options);
      const frames = [];
      for (const c of split ? chunks(v.input, split) : [v.input]) frames.push(...enc.encode(c));
      // A vector whose input ends within a frame holds that frame zero-padded.
      if (v.input.length % (1536 * v.options.channels) !== 0) frames.push(...enc.flush());
      assert.equal(frames.length, v.frames, v.name);
      assert.equal(matchVector(frames, v, silence), v.unfit, v.name);
      assert.equal(enc.silencedFrames, v.unfit, v.name);
      assert.equal(enc.frames, v.frames, v.name);
      enc.close();
    }
  }
});

test('flush closes the stream as ac3enc does', async (t) => {
  const ac3enc = process.env.AC3ENC;
  const dir = mkdtempSync(join(tmpdir(), 'ac3krn-web-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const noise = manifest.find((v) => v.name === 'noise_48000_2ch.s16le').input;
  // Sample frames of stereo input, and the frames the stream has: the last
  // one zero-padded, and one more while fewer than 256 samples of padding
  // follow the input. An odd sample count leaves half a sample frame, which
  // is completed with silence.
  const cases = [
    { samples: 0, frames: 0 },
    { samples: 2 * 1, frames: 1 },
    { samples: 2 * 3072, frames: 3 },
    { samples: 2 * (3072 - 255), frames: 3 },
    { samples: 2 * (3072 - 256), frames: 2 },
    { samples: 2 * (3072 - 256) - 1, frames: 2 },
    { samples: 2 * (3072 - 255) + 1, frames: 3 },
  ];
  for (const c of cases) {
    const input = noise.subarray(0, c.samples);
    const enc = await createEncoder({ sampleRate: 48000, channels: 2 });
    const frames = [...enc.encode(input), ...enc.flush()];
    assert.equal(frames.length, c.frames, `${c.samples} samples`);
    assert.deepEqual(enc.flush(), [], 'a second flush has nothing to close');
    enc.close();
    if (!ac3enc || c.samples === 0) continue; // ac3enc refuses an empty input
    const raw = join(dir, 'in.raw');
    writeFileSync(raw, input);
    execFileSync(ac3enc, ['-q', '--raw', '--rate', '48000', '--channels', '2', raw, join(dir, 'out.ac3')]);
    assert.deepEqual(Buffer.concat(frames), readFileSync(join(dir, 'out.ac3')), `${c.samples} samples`);
  }
});

test('samples after a flush start a new run of the same stream', async () => {
  const v = manifest.find((x) => x.name === 'chirp_48000_2ch.s16le');
  const enc = await createEncoder(v.options);
  const first = [...enc.encode(v.input.subarray(0, 1536 * 2 * 10)), ...enc.flush()];
  assert.equal(first.length, 11);
  assert.equal(enc.encode(v.input.subarray(0, 1536 * 2)).length, 1);
  assert.equal(enc.frames, 12);
  enc.close();
});

test('errors carry the messages of the C hosts', async () => {
  const rejects = [
    [{ sampleRate: 96000, channels: 2 }, /^96000 Hz is not an AC-3 sample rate \(48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025 or 8000 Hz\)$/],
    [{ sampleRate: 24000, bitRate: 640, channels: 2 }, /^640 kbit\/s is not a bit rate for 24000 Hz \(valid: 16 20 24 .* 320\)$/],
    [{ sampleRate: 48000, bitRate: 32, channels: 6 }, /^6 channels do not fit 32 kbit\/s, not even silence; the lowest bit rate for 6 channels at 48000 Hz is 96 kbit\/s/],
    [{ sampleRate: 48000, channels: 7 }, /^the encoder refused 48000 Hz, 448 kbit\/s, 7 channels$/],
    [{ sampleRate: 48000, channels: 0 }, /^the encoder refused 48000 Hz, 96 kbit\/s, 0 channels$/],
    [{ sampleRate: 48000, bitRate: 192.5, channels: 2 }, TypeError],
    [{ sampleRate: '48000', channels: 2 }, TypeError],
    [{ sampleRate: 48000 }, TypeError],
  ];
  for (const [options, error] of rejects) {
    const want = error instanceof RegExp ? { name: 'Error', message: error } : error;
    await assert.rejects(createEncoder(options), want, JSON.stringify(options));
  }

  const enc = await createEncoder({ sampleRate: 48000, channels: 2 });
  assert.throws(() => enc.encode(new Float32Array(4)), TypeError);
  assert.throws(() => enc.encode([0, 0]), TypeError);
  enc.close();
  enc.close();
  assert.throws(() => enc.encode(new Int16Array(2)), /^Error: the encoder is closed$/);
  assert.throws(() => enc.flush(), /the encoder is closed/);
});

test('defaults are those of ac3enc', async () => {
  const table = [
    [48000, 1, 96], [48000, 2, 192], [44100, 3, 256], [32000, 4, 320], [48000, 5, 384],
    [48000, 6, 448], [24000, 2, 96], [22050, 6, 224], [8000, 2, 48], [11025, 1, 24],
  ];
  for (const [rate, channels, kbps] of table) {
    assert.equal(await defaultBitRate(rate, channels), kbps, `${rate} Hz, ${channels} ch`);
    const enc = await createEncoder({ sampleRate: rate, channels });
    assert.equal(enc.bitRate, kbps);
    enc.close();
  }
});

test('many encoders at once keep their streams apart', async () => {
  const copies = 8;
  const jobs = manifest.flatMap((v) => Array.from({ length: copies }, () => v));
  const encoders = await Promise.all(jobs.map((v) => createEncoder(v.options)));
  const frames = jobs.map(() => []);
  // Round robin, a different chunk size for each encoder.
  const iters = jobs.map((v, i) => chunks(v.input, [997 + 131 * i]));
  for (let busy = true; busy; ) {
    busy = false;
    iters.forEach((it, i) => {
      const c = it.next();
      if (c.done) return;
      busy = true;
      frames[i].push(...encoders[i].encode(c.value));
    });
  }
  for (let i = 0; i < jobs.length; i++) {
    const v = jobs[i];
    if (v.input.length % (1536 * v.options.channels) !== 0) frames[i].push(...encoders[i].flush());
    assert.equal(encoders[i].silencedFrames, v.unfit);
    if (v.unfit === 0) assert.deepEqual(Buffer.concat(frames[i]), v.expected, v.name);
    else assert.equal(frames[i].length, v.frames, v.name);
    encoders[i].close();
  }
});

test('the stream form gives the frames of encode and flush', async () => {
  const v = manifest.find((x) => x.name === 'noise_48000_6ch.s16le');
  const input = v.input.subarray(0, 1536 * 6 * 5 + 600);
  const enc = await createEncoder(v.options);
  const want = Buffer.concat([...enc.encode(input), ...enc.flush()]);
  enc.close();
  const source = ReadableStream.from
    ? ReadableStream.from(chunks(input, [5000, 1]))
    : new ReadableStream({
        start(c) {
          for (const x of chunks(input, [5000, 1])) c.enqueue(x);
          c.close();
        },
      });
  const got = [];
  for await (const f of source.pipeThrough(createEncoderStream(v.options))) got.push(f);
  assert.deepEqual(Buffer.concat(got), want);
  assert.equal(got.length, 6);

  const bad = new ReadableStream({ start: (c) => c.close() }).pipeThrough(
    createEncoderStream({ sampleRate: 48000, bitRate: 100, channels: 2 }),
  );
  await assert.rejects(bad.getReader().read(), /100 kbit\/s is not a bit rate for 48000 Hz/);
});

test("the README's lines encode a buffer", async (t) => {
  const readme = readFileSync(join(pkg, 'README.md'), 'utf8');
  const code = readme.match(/```js\n([^`]*)```/)[1];
  assert.equal(code.trim().split('\n').length, 3);
  const v = manifest.find((x) => x.name === 'sine_48000_2ch.s16le');
  const dir = mkdtempSync(join(tmpdir(), 'ac3krn-readme-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const file = join(dir, 'readme.mjs');
  const index = pathToFileURL(join(pkg, 'src', 'index.js')).href;
  const lines = code.replace("'ac3krn'", `'${index}'`).trim().split('\n');
  const imports = lines.filter((l) => l.startsWith('import '));
  const body = lines.filter((l) => !l.startsWith('import '));
  writeFileSync(file, `${imports.join('\n')}\nexport default async function (samples) {\n${body.join('\n')}\nreturn ac3;\n}\n`);
  const run = (await import(pathToFileURL(file).href)).default;
  const ac3 = Buffer.from(await (await run(v.input)).arrayBuffer());
  // The vector's 40 frames and the one that brings out the delayed samples.
  assert.deepEqual(ac3.subarray(0, v.expected.length), v.expected);
  assert.equal(ac3.length, v.expected.length * 41 / 40);
});
