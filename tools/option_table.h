// SPDX-License-Identifier: BSD-2-Clause
// The command-line options of ac3enc as tables: each entry names an option,
// says whether it takes a value, holds its --help text and applies it. The
// parser and --help read the tables of cli_options.cpp and
// metadata_options.cpp, and a test compares their names with the man page.
#ifndef AC3ENC_OPTION_TABLE_H
#define AC3ENC_OPTION_TABLE_H

#include <span>
#include <string>

namespace ac3enc {

template <class Target>
struct Option {
  const char *name;   // the long name without dashes: "bitrate"
  char letter;        // the short form, or 0
  const char *value;  // what the value is called in --help ("KBPS"), or nullptr for a flag
  const char *help;   // the help, one line per '\n'
  // Sets the option in `target`; `shown` is the option as the user wrote it,
  // `value` empty for a flag. Throws with a one-line message for a bad value.
  void (*apply)(Target &target, const std::string &shown, const std::string &value);
};

// Appends the --help lines of one option: "  -b, --bitrate KBPS    bit rate
// ...", the later lines of its help indented to the same column.
void append_option_help(std::string &text, const char *name, char letter, const char *value,
                        const char *help);

template <class Target>
std::string options_help(std::span<const Option<Target>> options) {
  std::string text;
  for (const Option<Target> &o : options)
    append_option_help(text, o.name, o.letter, o.value, o.help);
  return text;
}

// The option called `name` in `options`, or nullptr.
template <class Target>
const Option<Target> *find_option(std::span<const Option<Target>> options,
                                  const std::string &name) {
  for (const Option<Target> &o : options)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace ac3enc

#endif
