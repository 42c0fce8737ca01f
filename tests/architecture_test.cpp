// SPDX-License-Identifier: BSD-2-Clause
// The shape of the library's sources, read from the tree: which module may
// include which, that no include cycle exists between files or between
// modules, that each area fills its own entries of the DSP table, and that
// SIMD code stays in the files of its instruction set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Source {
  std::string path;                   // relative to src/, e.g. "bitalloc/snr_search.cpp"
  std::string module;                 // "bitalloc"; "" for files directly in src/
  std::vector<std::string> includes;  // the quoted includes, as written
  std::string text;
};

std::vector<Source> library_sources() {
  const fs::path root = fs::path(AC3KRN_SOURCE_DIR) / "src";
  std::vector<Source> out;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".inc")) continue;
    Source s;
    s.path = fs::relative(entry.path(), root).generic_string();
    // The table generators are programs of their own, not library code.
    if (s.path.find("/gen/") != std::string::npos) continue;
    const size_t slash = s.path.find('/');
    s.module = slash == std::string::npos ? "" : s.path.substr(0, slash);
    std::ifstream f(entry.path());
    std::stringstream text;
    text << f.rdbuf();
    s.text = text.str();
    std::istringstream lines(s.text);
    for (std::string line; std::getline(lines, line);) {
      const size_t hash = line.find_first_not_of(" \t");
      if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
      const size_t open = line.find('"', hash);
      const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
      if (close != std::string::npos) s.includes.push_back(line.substr(open + 1, close - open - 1));
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string module_of(const std::string &include) {
  const size_t slash = include.find('/');
  return slash == std::string::npos ? "" : include.substr(0, slash);
}

// A cycle in graph, as "a -> b -> a", or "" when there is none.
std::string find_cycle(const std::map<std::string, std::set<std::string>> &graph) {
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::string cycle;
  std::function<bool(const std::string &)> visit = [&](const std::string &n) {
    state[n] = 1;
    path.push_back(n);
    if (graph.count(n)) {
      for (const std::string &m : graph.at(n)) {
        if (state[m] == 1) {
          for (auto it = std::find(path.begin(), path.end(), m); it != path.end(); ++it)
            cycle += *it + " -> ";
          cycle += m;
          return true;
        }
        if (state[m] == 0 && visit(m)) return true;
      }
    }
    path.pop_back();
    state[n] = 2;
    return false;
  };
  for (const auto &[n, _] : graph)
    if (state[n] == 0 && visit(n)) return cycle;
  return "";
}

TEST(Architecture, EveryIncludeResolvesInsideTheTree) {
  std::set<std::string> files;
  for (const Source &s : library_sources()) files.insert(s.path);
  for (const Source &s : library_sources())
    for (const std::string &inc : s.includes)
      EXPECT_TRUE(files.count(inc) || inc == "ac3krn.h") << s.path << " includes " << inc;
}

// Only the interface knows the handle, the descriptor, the side record and
// the log hook; the stages know neither the interface nor the encoder core
// that calls them.
TEST(Architecture, LayersIncludeOnlyDownwards) {
  // Each module with the modules it may include (besides itself).
  const std::map<std::string, std::set<std::string>> allowed = {
      {"", {}},
      {"common", {""}},
      {"analysis", {"", "common"}},
      {"exponents", {"", "common"}},
      {"bitalloc", {"", "common"}},
      {"bitstream", {"", "common", "bitalloc", "exponents"}},
      // The x86 forms and their inits see the areas; no other module sees
      // them, since each area calls its x86 init through its own header.
      {"x86", {"", "common", "analysis", "exponents", "bitalloc", "bitstream"}},
      // The WebAssembly forms and their init see the areas, and share the
      // transform's coefficient pairs with the x86 ones (x86/mdct_x86.h,
      // plain C++).
      {"wasm", {"", "common", "analysis", "exponents", "bitalloc", "bitstream", "x86"}},
      {"dsp", {"", "common", "analysis", "exponents", "bitalloc", "bitstream"}},
      {"encoder", {"", "common", "analysis", "exponents", "bitalloc", "bitstream", "dsp"}},
      {"api", {"", "common", "encoder"}},
  };
  for (const Source &s : library_sources()) {
    ASSERT_TRUE(allowed.count(s.module)) << "module of " << s.path << " has no place in the layers";
    for (const std::string &inc : s.includes) {
      const std::string m = module_of(inc);
      if (inc == "ac3krn.h" || m == s.module) continue;
      EXPECT_TRUE(allowed.at(s.module).count(m)) << s.path << " includes " << inc;
    }
  }
}

TEST(Architecture, NoIncludeCycle) {
  std::map<std::string, std::set<std::string>> files, modules;
  for (const Source &s : library_sources()) {
    files[s.path];
    for (const std::string &inc : s.includes) {
      if (inc == "ac3krn.h") continue;
      files[s.path].insert(inc);
      if (module_of(inc) != s.module) modules[s.module].insert(module_of(inc));
    }
  }
  EXPECT_EQ(find_cycle(files), "");
  EXPECT_EQ(find_cycle(modules), "");
}

// Every entry of the DSP table is set by its area's own init, to its C form
// (ac3_<entry>_c), or by the area's x86 or WebAssembly init in
// src/x86/<area>_init.cpp or src/wasm/<area>_init.cpp, to a form named
// after the entry and the instruction set. So adding an entry
// or a form touches only the area's files and the files of the instruction
// set.
TEST(Architecture, EachAreaFillsItsOwnEntries) {
  const std::regex assignment(R"(dsp->([\w.]+)\s*=\s*(\w+);)");
  const std::map<std::string, std::string> area_init = {
      {"analysis/analysis.cpp", "analysis"},  {"exponents/exponents.cpp", "exponents"},
      {"bitalloc/bit_alloc.cpp", "bitalloc"}, {"bitstream/mantissa.cpp", "mantissa"},
      {"bitstream/crc.cpp", "crc"},
  };
  std::set<std::string> areas_seen, x86_inits_seen;
  int assignments = 0;
  for (const Source &s : library_sources()) {
    for (std::sregex_iterator it(s.text.begin(), s.text.end(), assignment), end; it != end; ++it) {
      ++assignments;
      const std::string target = (*it)[1], form = (*it)[2];
      const std::string entry = target.substr(target.find_last_of('.') + 1);
      const std::string where = s.path + ": " + target + " = " + form;
      const std::string name = fs::path(s.path).stem().string();
      if (s.module == "x86" || s.module == "wasm") {
        const bool isa_init = name.size() > 5 && name.substr(name.size() - 5) == "_init";
        EXPECT_TRUE(isa_init) << where;
        x86_inits_seen.insert(name.substr(0, name.size() - 5));
        if (s.module == "x86")
          EXPECT_TRUE(form == "ac3_" + entry + "_sse2" || form == "ac3_" + entry + "_pclmul" ||
                      form == "ac3_" + entry + "_avx2")
              << where;
        else
          EXPECT_EQ(form, "ac3_" + entry + "_simd128") << where;
      } else {
        EXPECT_TRUE(area_init.count(s.path)) << where;
        if (area_init.count(s.path)) areas_seen.insert(area_init.at(s.path));
        EXPECT_EQ(form, "ac3_" + entry + "_c") << where;
      }
    }
  }
  EXPECT_GT(assignments, 0);
  EXPECT_EQ(areas_seen.size(), area_init.size());
  for (const std::string &area : x86_inits_seen) EXPECT_TRUE(areas_seen.count(area)) << area;
}

bool contains_any(const std::string &text, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// Intrinsics and CPU detection live in the files of their instruction set:
// src/x86/*_sse2.* holds SSE2 code only, src/x86/*_avx2.cpp the AVX2 forms,
// and dsp/cpu_x86.cpp asks the CPU; WebAssembly SIMD lives in src/wasm/.
TEST(Architecture, SimdCodeStaysInItsFiles) {
  for (const Source &s : library_sources()) {
    if (s.module != "wasm") {
      EXPECT_FALSE(contains_any(s.text, {"wasm_simd128.h", "v128_t", "wasm_i16x8"}))
          << s.path << " has WebAssembly SIMD code";
    }
    if (s.module != "x86" && s.path != "dsp/cpu_x86.cpp") {
      EXPECT_FALSE(contains_any(
          s.text, {"_mm_", "_mm256_", "__m128", "__m256", "mmintrin.h", "<cpuid.h>", "target(\""}))
          << s.path << " has x86 code";
      continue;
    }
    const std::string name = fs::path(s.path).stem().string();
    const bool sse2_file = name.size() > 5 && name.substr(name.size() - 5) == "_sse2";
    if (sse2_file || name == "sse2") {
      EXPECT_FALSE(contains_any(s.text, {"_mm256_", "__m256", "AC3_TARGET_AVX2", "<immintrin.h>"}))
          << s.path << " has AVX2 code";
    }
  }
}

}  // namespace
