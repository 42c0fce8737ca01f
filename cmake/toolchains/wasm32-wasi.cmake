# SPDX-License-Identifier: BSD-2-Clause
# WebAssembly with clang's wasm32-wasi target (clang 19, whose code for
# WebAssembly SIMD is faster than clang 14's; 14 works too) and Debian's
# wasi-libc and libc++ for it, for the module of the npm package in web/:
#
#   cmake -S . -B build-wasm -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-wasi.cmake
#
# (scripts/web.sh does this; the packages are in scripts/deps.sh). Such a
# build has the library, host/ and the module in web/; AC3KRN_WASM_SIMD
# (CMakeLists.txt) chooses WebAssembly SIMD.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ac3krn_wasm_target wasm32-wasi)
find_program(ac3krn_wasm_clang NAMES clang-19 clang-14 clang REQUIRED)
find_program(ac3krn_wasm_clangxx NAMES clang++-19 clang++-14 clang++ REQUIRED)
set(CMAKE_C_COMPILER ${ac3krn_wasm_clang})
set(CMAKE_CXX_COMPILER ${ac3krn_wasm_clangxx})
set(CMAKE_C_COMPILER_TARGET ${ac3krn_wasm_target})
set(CMAKE_CXX_COMPILER_TARGET ${ac3krn_wasm_target})
# clang finds Debian's wasi-libc and libc++ for the target by itself (in
# /usr/include/wasm32-wasi, /usr/lib/wasm32-wasi and LLVM's library
# directory).
# try_compile links a program; a reactor module has no main to need.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
