// SPDX-License-Identifier: BSD-2-Clause
// Builds the WebAssembly module through the project's CMake with
// cmake/toolchains/wasm32-wasi.cmake (in ../build-wasm, or the directory in
// AC3KRN_WASM_BUILD) and embeds it into dist/ac3krn_wasm.js; copies the
// licence beside the package. npm runs it before `npm pack`.
import { execFileSync } from 'node:child_process';
import { copyFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(fileURLToPath(import.meta.url), '..', '..');
const root = resolve(web, '..');
const build = resolve(process.env.AC3KRN_WASM_BUILD ?? join(root, 'build-wasm'));
const run = (cmd, args) => execFileSync(cmd, args, { stdio: 'inherit' });

run('cmake', [
  '-S', root, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release',
  `-DCMAKE_TOOLCHAIN_FILE=${join(root, 'cmake', 'toolchains', 'wasm32-wasi.cmake')}`,
  '-DBUILD_TESTING=OFF', '-DAC3KRN_BUILD_TOOLS=OFF', '-DAC3KRN_BUILD_EXAMPLES=OFF',
]);
run('cmake', ['--build', build, '--target', 'ac3krn_wasm']);
run(process.execPath, [join(web, 'scripts', 'embed.mjs'), join(build, 'web', 'ac3krn.wasm')]);
copyFileSync(join(root, 'LICENSE'), join(web, 'LICENSE'));
