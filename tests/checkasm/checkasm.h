// SPDX-License-Identifier: BSD-2-Clause
// What the checks of every area share: the description of one entry of the
// DSP table, and the registry that each area's file fills.
//
// An area's file (tests/checkasm/<area>.cpp) registers each entry of its
// area with a check and a bench:
//
//   r.add<&ac3_dsp::analysis, &ac3_analysis_dsp::window>("analysis.window",
//                                                        check_window, bench_window)
//       .reference(ac3_window_reference)
//       .variant("lanes", ac3_window_lanes);
//
// A check runs a form against the C form on many inputs. main runs it for
// every CPU level that sets a form of its own, then for the C form and each
// variant against the step-by-step form.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "adversarial.h"
#include "dsp/dsp.h"

namespace checkasm {

using adversarial::Rng;

// Reports a mismatch of `what` at `level` and counts it. Returns false, so
// that a check can stop with `return fail(...)`.
bool fail(const std::string &what, const std::string &level, const std::string &detail);

// Checks the forms of table d against those of table c, with trials as a
// factor on the number of inputs. Returns false at the first mismatch.
using Check = std::function<bool(const ac3_dsp &c, const ac3_dsp &d, const std::string &level,
                                 Rng &rng, int32_t trials)>;
// Returns one call of the form of table d, on inputs it owns, for timing.
using Bench = std::function<std::function<void()>(const ac3_dsp &d)>;
// Puts one form into a table.
using Setter = std::function<void(ac3_dsp *)>;

// One entry of the DSP table.
struct Function {
  std::string name;
  std::function<const void *(const ac3_dsp &)> pointer;
  Check check;
  Bench bench;
  Setter set_reference;  // empty when the entry has no step-by-step form
  // The C forms that other targets hold, checked against the step-by-step
  // form wherever the C table holds another one.
  std::vector<std::pair<std::string, Setter>> variants;
};

// Adds the step-by-step form and the variants of the entry Area.Field.
template <auto Area, auto Field>
class Entry {
 public:
  using Form = std::remove_cvref_t<decltype((std::declval<ac3_dsp &>().*Area).*Field)>;

  explicit Entry(Function &f) : f_(f) {}
  Entry &reference(Form form) {
    f_.set_reference = [form](ac3_dsp *d) { (d->*Area).*Field = form; };
    return *this;
  }
  Entry &variant(std::string name, Form form) {
    f_.variants.emplace_back(std::move(name), [form](ac3_dsp *d) { (d->*Area).*Field = form; });
    return *this;
  }

 private:
  Function &f_;
};

class Registry {
 public:
  // Registers the entry Area.Field (for example &ac3_dsp::mantissa and
  // &ac3_mantissa_dsp::quantise_block) under name.
  template <auto Area, auto Field>
  Entry<Area, Field> add(std::string name, Check check, Bench bench) {
    functions_.push_back(
        {std::move(name),
         [](const ac3_dsp &d) { return reinterpret_cast<const void *>((d.*Area).*Field); },
         std::move(check),
         std::move(bench),
         {},
         {}});
    return Entry<Area, Field>(functions_.back());
  }
  const std::deque<Function> &functions() const { return functions_; }

 private:
  std::deque<Function> functions_;  // a deque keeps the entries in place
};

// The areas, each in its file.
void register_analysis(Registry &r);
void register_exponents(Registry &r);
void register_bitalloc(Registry &r);
void register_mantissa(Registry &r);
void register_crc(Registry &r);

}  // namespace checkasm
