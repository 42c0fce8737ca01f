// SPDX-License-Identifier: BSD-2-Clause
// The TypeScript declarations of the package (AC3KRN_PACKAGE, or this
// directory) type-check a use of the whole interface under --strict, and
// refuse its wrong uses. Needs typescript (a devDependency).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const pkg = resolve(process.env.AC3KRN_PACKAGE ?? join(here, '..'));

test('the declarations type-check a use of the interface', (t) => {
  const tsc = createRequire(import.meta.url).resolve('typescript/bin/tsc');
  const dir = mkdtempSync(join(tmpdir(), 'ac3krn-types-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const config = {
    compilerOptions: {
      strict: true, noEmit: true, target: 'es2022', module: 'nodenext', moduleResolution: 'nodenext',
      lib: ['es2022', 'dom'], types: [], baseUrl: '.', paths: { ac3krn: [join(pkg, 'src', 'index.d.ts')] },
    },
    files: [join(here, 'types', 'use.ts')],
  };
  writeFileSync(join(dir, 'tsconfig.json'), JSON.stringify(config));
  try {
    execFileSync(process.execPath, [tsc, '-p', join(dir, 'tsconfig.json')], { encoding: 'utf8' });
  } catch (e) {
    assert.fail(`tsc: ${e.stdout}${e.stderr}`);
  }
});
