// SPDX-License-Identifier: BSD-2-Clause
// checkasm checks every entry of the DSP table at every CPU level this CPU
// and build have against its C form, on adversarial inputs: full scale,
// shifts that overflow 16 bits, every row shape and the ends of every range.
// Then it checks the C forms that are not written step by step, and the
// variants other targets use, against the step-by-step forms. With --bench
// it also prints the time of each form. The checks of each area live in
// tests/checkasm/<area>.cpp.
//
//   checkasm [--bench] [--seed N] [--trials N]
//
// The exit status is 0 when every form matches its C form (and every C form
// its step-by-step form), 1 otherwise. A form that a level does not set (the
// same pointer as at the level below) is not checked again.
#include "checkasm/checkasm.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu_levels.h"

namespace checkasm {

namespace {
int g_failures = 0;
}  // namespace

bool fail(const std::string &what, const std::string &level, const std::string &detail) {
  std::printf("FAIL  %-26s %-5s %s\n", what.c_str(), level.c_str(), detail.c_str());
  ++g_failures;
  return false;
}

namespace {

struct Options {
  bool bench = false;
  uint64_t seed = 1;
  int32_t trials = 1;  // a factor on the number of inputs of every check
};

// Returns the time of one call of f in ns: the best of several runs of a
// batch that takes at least 2 ms.
double time_ns(const std::function<void()> &f) {
  using clock = std::chrono::steady_clock;
  int32_t batch = 1;
  for (;;) {
    const auto t0 = clock::now();
    for (int32_t i = 0; i < batch; ++i) f();
    if (clock::now() - t0 > std::chrono::milliseconds(2) || batch >= (1 << 24)) break;
    batch *= 2;
  }
  double best = 1e30;
  for (int run = 0; run < 7; ++run) {
    const auto t0 = clock::now();
    for (int32_t i = 0; i < batch; ++i) f();
    const std::chrono::duration<double, std::nano> d = clock::now() - t0;
    best = std::min(best, d.count() / batch);
  }
  return best;
}

// Checks every form a level sets against the C form, level by level.
void check_levels(const Registry &registry, const std::vector<cpu_levels::Level> &levels,
                  const std::vector<ac3_dsp> &tables, const Options &opt) {
  for (const Function &f : registry.functions()) {
    std::string checked;
    bool ok = true;
    for (size_t l = 1; l < levels.size(); ++l) {
      if (f.pointer(tables[l]) == f.pointer(tables[l - 1])) continue;
      Rng rng(opt.seed * 1000003u + l);
      ok = f.check(tables[0], tables[l], levels[l].name, rng, opt.trials) && ok;
      checked += " " + levels[l].name;
    }
    std::printf("%-4s  %-26s%s\n", ok ? "ok" : "FAIL", f.name.c_str(),
                checked.empty() ? " (C form only)" : checked.c_str());
    if (!opt.bench) continue;
    std::string line;
    for (size_t l = 0; l < levels.size(); ++l) {
      if (l > 0 && f.pointer(tables[l]) == f.pointer(tables[l - 1])) continue;
      char cell[64];
      std::snprintf(cell, sizeof cell, "  %s %.1f ns", levels[l].name.c_str(),
                    time_ns(f.bench(tables[l])));
      line += cell;
    }
    std::printf("      %-26s%s\n", "", line.c_str());
  }
}

// Checks the C form and the variants of every entry that has a step-by-step
// form against that form. The reference table is the C table with every
// step-by-step form; a variant's table is the C table with that variant.
void check_c_forms(const Registry &registry, const ac3_dsp &c_forms, const Options &opt) {
  ac3_dsp ref = c_forms;
  for (const Function &f : registry.functions())
    if (f.set_reference) f.set_reference(&ref);
  for (const Function &f : registry.functions()) {
    std::vector<std::pair<std::string, ac3_dsp>> forms;
    if (f.pointer(ref) != f.pointer(c_forms)) forms.push_back({"c", c_forms});
    for (const auto &[name, set] : f.variants) {
      ac3_dsp table = c_forms;
      set(&table);
      if (f.pointer(table) != f.pointer(c_forms)) forms.push_back({name, table});
    }
    if (forms.empty()) continue;
    std::string checked;
    bool ok = true;
    for (size_t i = 0; i < forms.size(); ++i) {
      Rng rng(opt.seed * 1000003u + 101 + i);
      ok = f.check(ref, forms[i].second, forms[i].first, rng, opt.trials) && ok;
      checked += " " + forms[i].first;
    }
    std::printf("%-4s  %-26s%s against the step-by-step form\n", ok ? "ok" : "FAIL", f.name.c_str(),
                checked.c_str());
    if (!opt.bench) continue;
    char cell[64];
    std::snprintf(cell, sizeof cell, "  step-by-step %.1f ns", time_ns(f.bench(ref)));
    std::string line = cell;
    for (const auto &[name, table] : forms) {
      std::snprintf(cell, sizeof cell, "  %s %.1f ns", name.c_str(), time_ns(f.bench(table)));
      line += cell;
    }
    std::printf("      %-26s%s\n", "", line.c_str());
  }
}

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bench") {
      o->bench = true;
    } else if (a == "--seed" && i + 1 < argc) {
      o->seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--trials" && i + 1 < argc) {
      o->trials = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--bench] [--seed N] [--trials N]\n", argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace checkasm

int main(int argc, char **argv) {
  using namespace checkasm;
  Options opt;
  if (!parse(argc, argv, &opt)) return 2;
  Registry registry;
  for (void (*area)(Registry &) :
       {register_analysis, register_exponents, register_bitalloc, register_mantissa, register_crc})
    area(registry);
  const std::vector<cpu_levels::Level> levels = cpu_levels::all();
  std::vector<ac3_dsp> tables;
  std::string names;
  for (const cpu_levels::Level &level : levels) {
    tables.push_back(cpu_levels::dsp(level.flags));
    names += " " + level.name;
  }
  std::printf("checkasm: levels%s, seed %llu\n", names.c_str(),
              static_cast<unsigned long long>(opt.seed));
  check_levels(registry, levels, tables, opt);
  check_c_forms(registry, tables[0], opt);
  if (g_failures) {
    std::printf("checkasm: %d form(s) differ from the C form\n", g_failures);
    return 1;
  }
  std::printf("checkasm: every form matches its C form\n");
  return 0;
}
