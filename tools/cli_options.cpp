// SPDX-License-Identifier: BSD-2-Clause
#include "cli_options.h"

#include "batch.h"
#include "metadata_options.h"
#include "option_table.h"
#include "platform.h"
#include "stream_params.h"

#include <charconv>
#include <optional>

namespace ac3enc {

namespace {

// The value of a numeric option, which must be a whole positive number.
uint64_t number(const std::string &option, const std::string &text, uint64_t max) {
  // from_chars leaves v at 0 when it fails, and it takes neither a leading space nor a plus sign;
  // with an unsigned type it refuses a minus sign as well.
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end test makes the whole text count: "192k" stops at the k and is refused, where the bare
  // conversion would have given 192. Empty text and numbers beyond 64 bits fail through ec.
  // Callers rely on max to make their narrowing casts lossless.
  if (ec != std::errc() || end != text.data() + text.size() || v == 0 || v > max)
    throw UsageError("option " + option + " needs a positive whole number up to " +
                     std::to_string(max) + ", not '" + text + "'");
  return v;
}

// What the parser fills: the options, and which of those that depend on
// each other were given.
struct Parse {
  // The handlers write straight into the object parse_command_line() returns, so a Parse must not
  // outlive it.
  CliOptions &o;
  // Options may come in any order, so a handler cannot tell whether --raw is still to follow.
  // These flags let the check wait until the whole line has been read.
  bool raw_rate_given = false, channels_given = false;
};

// The options of ac3enc but the metadata ones (metadata_options.cpp), in the
// order of --help.
constexpr Option<Parse> kOptions[] = {
    {"bitrate", 'b', "KBPS",
     "bit rate in kbit/s; the default depends on the\n"
     "channel count (see Bit rates below)",
     [](Parse &p, const std::string &shown, const std::string &value) {
       // Two checks in turn: number() bounds the value so that the cast to int holds, then the
       // table of rates is asked. 200 passes the first and fails the second. Whether the bit rate
       // suits the sample rate cannot be decided here, as the input is not open yet; Job::run()
       // passes both to open_stream().
       p.o.job.kbps = static_cast<int>(number(shown, value, 640));
       if (!ac3host::bit_rate_valid_anywhere(p.o.job.kbps))
         throw UsageError(
             value + " kbit/s is not an AC-3 bit rate (at 48000, 44100 and 32000 Hz: " +
             ac3host::bit_rates_text(48000) + "; half or a quarter of these at lower rates)");
     }},
    {"rate", 0, "HZ",
     "encode at this AC-3 sample rate, resampling the\n"
     "input if it is at another; the only way to a\n"
     "reduced-rate stream (see Sample rates below)",
     [](Parse &p, const std::string &shown, const std::string &value) {
       // Kept apart from raw_rate: this is the rate to encode at, and it stays unset unless the
       // option is given. The value is stored before it is checked, which does no harm because the
       // exception abandons the whole parse.
       p.o.job.input.rate = static_cast<uint32_t>(number(shown, value, 1000000));
       if (!ac3host::rate_supported(*p.o.job.input.rate))
         throw UsageError(value + " Hz is not an AC-3 sample rate (" +
                          ac3host::supported_rates_text() + ")");
     }},
    {"strict", 0, nullptr,
     "fail (and write nothing) rather than replace a frame\n"
     "that does not fit the bit rate by silence",
     [](Parse &p, const std::string &, const std::string &) { p.o.job.strict = true; }},
    {"output-dir", 'o', "DIR", "encode each INPUT to DIR/NAME.ac3 (DIR is created)",
     [](Parse &p, const std::string &shown, const std::string &value) {
       // An empty output_dir is how the rest of the program recognises single mode, so
       // "--output-dir=" has to stop here or it would pass for no -o at all.
       if (value.empty()) throw UsageError("option " + shown + " needs a directory");
       p.o.output_dir = value;
     }},
    {"jobs", 'j', "N",
     "with -o, encode N files at a time\n"
     "(default: the number of processor cores)",
     [](Parse &p, const std::string &shown, const std::string &value) {
       // number() refuses 0, so "-j 0" is an error and 0 keeps its meaning of one job per core.
       p.o.jobs = static_cast<unsigned>(number(shown, value, 1024));
     }},
    {"ignore-length", 0, nullptr,
     "WAV: read the audio to the end of the input,\n"
     "whatever the header says its size is",
     [](Parse &p, const std::string &, const std::string &) {
       p.o.job.input.ignore_length = true;
     }},
    {"raw", 0, nullptr,
     "INPUT is raw signed 16-bit little-endian PCM,\n"
     "interleaved in WAV channel order",
     [](Parse &p, const std::string &, const std::string &) { p.o.job.input.raw = true; }},
    {"raw-rate", 0, "HZ",
     "sample rate of --raw input (default: --rate),\n"
     "resampled like a file's rate",
     [](Parse &p, const std::string &shown, const std::string &value) {
       p.o.job.input.raw_rate = static_cast<uint32_t>(number(shown, value, 1000000));
       // Keeps the --rate fallback after the loop from overwriting this value.
       p.raw_rate_given = true;
     }},
    {"channels", 0, "N", "channel count of --raw input",
     [](Parse &p, const std::string &shown, const std::string &value) {
       // The limit of 64 only bounds the number; whether a layout exists for that many channels is
       // not decided by the parser.
       p.o.job.input.raw_channels = static_cast<unsigned>(number(shown, value, 64));
       p.channels_given = true;
     }},
    {"spdif", 0, nullptr,
     "write the stream as IEC 61937 bursts for S/PDIF\n"
     "and HDMI: 16-bit stereo PCM, a WAV file when\n"
     "OUTPUT ends in .wav, raw little-endian otherwise\n"
     "(48000, 44100 and 32000 Hz only)",
     [](Parse &p, const std::string &, const std::string &) { p.o.job.spdif = true; }},
    {"no-clobber", 'n', nullptr, "refuse to replace an existing OUTPUT file",
     [](Parse &p, const std::string &, const std::string &) { p.o.job.no_clobber = true; }},
    {"force", 'f', nullptr,
     "replace an existing OUTPUT even when it is an audio\n"
     "file that ac3enc reads (WAV, FLAC, ...)",
     [](Parse &p, const std::string &, const std::string &) { p.o.job.force = true; }},
    {"quiet", 'q', nullptr, "no progress line and no summary",
     [](Parse &p, const std::string &, const std::string &) { p.o.job.quiet = true; }},
    {"verbose", 'v', nullptr,
     "also show the input format and the stream\n"
     "parameters (acmod, LFE, bsid, frame size)",
     [](Parse &p, const std::string &, const std::string &) { p.o.job.verbose = true; }},
    {"help", 'h', nullptr, "show this help and exit",
     [](Parse &p, const std::string &, const std::string &) { p.o.help = true; }},
    {"version", 'V', nullptr, "show the version and exit",
     [](Parse &p, const std::string &, const std::string &) { p.o.version = true; }},
};

// Whether a long name is an option that takes a value; unknown names are
// refused by apply().
bool takes_value(const std::string &name) {
  // The value field is the placeholder shown in --help ("KBPS"), and a null one marks a flag. This
  // one pointer therefore decides both the help text and whether the parser consumes an argument.
  // The tables are searched in the same order as in apply(), so both functions settle on the same
  // entry.
  if (const Option<Parse> *o = find_option<Parse>(kOptions, name)) return o->value;
  if (const Option<MetadataOptions> *o = find_option(metadata_options(), name)) return o->value;
  return false;
}

// Turns a short letter into its long name, so that everything after it works on long names alone.
// Only kOptions is searched: a letter given to a metadata option would not be found. Entries with
// letter 0 cannot match, since an argument holds no NUL character.
std::string long_name(char letter) {
  for (const Option<Parse> &o : kOptions)
    if (o.letter == letter) return o.name;
  throw UsageError(std::string("unknown option '-") + letter + "' (see ac3enc --help)");
}

// Runs the handler of one option. The name is the long name used for the lookup, while shown is
// the form the user typed ("-b" or "--bitrate") and goes into messages. A flag has no value and
// its handler gets an empty string, which the flags of kOptions ignore.
void apply(Parse &p, const std::string &name, const std::string &shown,
           const std::optional<std::string> &value) {
  if (const Option<Parse> *o = find_option<Parse>(kOptions, name)) {
    o->apply(p, shown, value.value_or(""));
  } else if (const Option<MetadataOptions> *m = find_option(metadata_options(), name)) {
    // The metadata handlers report a bad value as std::invalid_argument. It is turned into a
    // UsageError here so that callers have one type to catch for a bad command line. Handlers in
    // kOptions throw UsageError themselves and need no such step.
    try {
      m->apply(p.o.job.metadata, shown, value.value_or(""));
    } catch (const std::invalid_argument &e) {
      throw UsageError(e.what());
    }
  } else {
    throw UsageError("unknown option '" + shown + "' (see ac3enc --help)");
  }
}

}  // namespace

// Works in two passes: the loop applies each option as it comes and collects the other arguments,
// then the combinations are checked. Rules that involve more than one option belong after the
// loop, because only there is the order on the command line of no account.
CliOptions parse_command_line(int argc, char **argv) {
  CliOptions o;
  Parse parse{o};
  std::vector<std::string> positional;
  bool options_done = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" stands for standard input or output and is no option. Once "--" has been seen
    // everything is positional, so "-- -odd.wav" names a file that starts with a dash. An empty
    // argument counts as positional too.
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Advances the loop's own index, so the outer loop does not see the value again as an
    // argument. Whatever comes next is taken, even if it starts with a dash: "--bitrate --quiet"
    // makes "--quiet" the value, which number() then refuses.
    auto next_value = [&](const std::string &shown) {
      if (i + 1 >= argc) throw UsageError("option " + shown + " needs a value");
      return std::string(argv[++i]);
    };
    // rfind with position 0 can only match at the start, so this is a prefix test.
    if (arg.rfind("--", 0) == 0) {
      std::string name = arg.substr(2);
      // Optional rather than an empty string, because "--name=" gives an empty value while
      // "--name" gives none and may fetch the next argument.
      std::optional<std::string> value;
      // Splits at the first '=', so a value may itself contain one: "--output-dir=a=b" names the
      // directory "a=b". The value has to be copied out before the name is cut short.
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      const std::string shown = "--" + name;
      if (takes_value(name) && !value)
        value = next_value(shown);
      else if (!takes_value(name) && value)
        throw UsageError("option " + shown + " takes no value");
      apply(parse, name, shown, value);
      continue;
    }
    // Short options: flags may be grouped (-qv); a value may follow
    // directly (-b192) or as the next argument.
    for (size_t k = 1; k < arg.size(); ++k) {
      // Walks the letters of a group. In "-qvb192" q and v are applied as flags, then b takes the
      // rest, "192", and ends the group.
      const std::string name = long_name(arg[k]);
      const std::string shown = std::string("-") + arg[k];
      if (takes_value(name)) {
        // All that follows the letter is the value, with no '=' removed: "-b=192" passes "=192",
        // which number() refuses. With nothing left in the group, the next argument is used.
        std::string value = k + 1 < arg.size() ? arg.substr(k + 1) : next_value(shown);
        apply(parse, name, shown, value);
        // The remaining letters were the value and must not be read as options.
        break;
      }
      apply(parse, name, shown, std::nullopt);
    }
  }
  // Comes before the checks below so that "ac3enc --help" works without an INPUT. The loop has
  // already run to its end, so a bad option elsewhere on the line is still reported.
  if (o.help || o.version) return o;

  // Raw input is at the --raw-rate, or without one at the --rate (so that
  // --raw --rate R --channels N reads and encodes at R).
  InputOptions &in = o.job.input;
  // With "--raw --rate 48000 --channels 2" both rates become 48000 and nothing is resampled. With
  // "--raw-rate 96000 --rate 48000" the two stay apart and the input is converted.
  if (in.raw && !parse.raw_rate_given) in.raw_rate = in.rate.value_or(0);
  // A rate of 0 means here that neither option was given, as number() lets no 0 through.
  if (in.raw && (in.raw_rate == 0 || !parse.channels_given))
    throw UsageError("--raw needs --channels and the input's rate (--raw-rate or --rate)");
  if (!in.raw && (parse.raw_rate_given || parse.channels_given))
    throw UsageError(
        "--raw-rate and --channels are for --raw input only (an audio file gives both)");

  if (o.job.spdif && o.job.metadata.dialnorm_auto)
    throw UsageError(
        "--dialnorm auto rewrites the finished AC-3 frames, which --spdif does not write; "
        "give --dialnorm N");
  // Batch mode: every positional argument is an input, and o.output stays empty. Two arguments
  // thus mean two inputs here, but INPUT and OUTPUT in the single mode below.
  if (!o.output_dir.empty()) {
    if (positional.empty()) throw UsageError("no INPUT files for -o " + o.output_dir);
    if (o.job.spdif) throw UsageError("--spdif writes one OUTPUT; it does not go with -o");
    for (const std::string &p : positional)
      if (p == "-")
        throw UsageError("standard input ('-') cannot be encoded with -o; give a file name");
    o.inputs = positional;
  } else {
    if (positional.empty() || positional.size() > 2)
      throw UsageError(positional.empty()
                           ? "missing INPUT (usage: ac3enc [options] INPUT [OUTPUT])"
                           : "too many arguments: one INPUT and one OUTPUT, or -o DIR for "
                             "several inputs");
    o.inputs = {positional[0]};
    // Has to come before a name is derived: the default NAME.ac3 would put S/PDIF bursts, which
    // are PCM data, under the name of a bare AC-3 stream.
    if (o.job.spdif && positional.size() < 2)
      throw UsageError(
          "--spdif needs an OUTPUT: a name ending in .wav for a WAV file, any "
          "other (or '-') for raw samples");
    if (positional.size() == 2) {
      o.output = positional[1];
    } else {
      // As flac and lame do: NAME.ac3 beside the input.
      const std::string &in = positional[0];
      if (in == "-")
        throw UsageError("standard input needs an OUTPUT: a file, or '-' for standard output");
      // Keeps the directory of the input and replaces only the file name: "dir/music.flac" gives
      // "dir/" and "music.ac3".
      const std::string name = output_name(in);
      // Without this check the output would be just the directory part of the input.
      if (name.empty()) throw UsageError(in + ": has no file name to name its output after");
      o.output = in.substr(0, platform::file_name_start(in)) + name;
    }
    // Tested once o.output is final. Only "-" can be recognised by name; a named pipe or device is
    // found out by Job::encode() when it has opened the output.
    if (o.output == "-" && o.job.metadata.dialnorm_auto)
      throw UsageError(
          "--dialnorm auto measures the whole input and then rewrites every frame, which "
          "standard output cannot take; give an OUTPUT file");
  }
  return o;
}

// Names come without their dashes, first those of kOptions and then the metadata ones, the same
// order in which help_text() lists them.
std::vector<std::string> option_names() {
  std::vector<std::string> names;
  for (const Option<Parse> &o : kOptions) names.push_back(o.name);
  for (const Option<MetadataOptions> &o : metadata_options()) names.push_back(o.name);
  return names;
}

// Appends the help of one option: its names at the left, its text in a column of its own. Both
// forms of the start, "  -b, --" and "      --", are eight characters wide, so long names line up
// whether or not there is a letter.
void append_option_help(std::string &text, const char *name, char letter, const char *value,
                        const char *help) {
  // "  -o, --output-dir DIR" has 22 characters, the longest head that still shares a line with its
  // text, and gets two spaces of padding. One of 23 would leave a single space and goes on its own
  // line instead.
  constexpr size_t kColumn = 24;
  std::string head = letter ? std::string("  -") + letter + ", --" : "      --";
  head += name;
  if (value) head.append(" ").append(value);
  // A head too long for the column stands on a line of its own.
  if (head.size() + 1 < kColumn)
    head.append(kColumn - head.size(), ' ');
  else
    head.append("\n").append(kColumn, ' ');
  text += head;
  // Copies the help line by line, indenting each one after the first to the column; the first
  // already stands there because of the head. The text must not end in a newline, or the help
  // would gain a line of nothing but spaces.
  for (const char *line = help;;) {
    const char *end = line;
    while (*end && *end != '\n') ++end;
    text.append(line, end).append("\n");
    // Tested before stepping on, since end + 1 is only inside the string when end is at a newline.
    if (!*end) break;
    line = end + 1;
    text.append(kColumn, ' ');
  }
}

// The option lists, the sample rates and the bit rates are generated from the tables the program
// works with, so a new option shows up by itself. The remaining prose, channel layouts included,
// is plain text that has to be kept in step by hand.
std::string help_text() {
  return std::string(
             "Usage: ac3enc [options] INPUT [OUTPUT]\n"
             "       ac3enc [options] -o DIR INPUT...\n"
             "\n"
             "Encodes a WAV, FLAC, AIFF, W64 or CAF file (or raw PCM) into an AC-3\n"
             "(ATSC A/52) stream. INPUT '-' reads standard input and OUTPUT '-' writes\n"
             "standard output; without OUTPUT the stream goes to NAME.ac3 beside INPUT.\n"
             "OUTPUT is written under a temporary name and appears only once complete.\n"
             "\n"
             "Options:\n") +
         options_help<Parse>(kOptions) + "\n" + "Metadata (written into every frame):\n" +
         options_help(metadata_options()) +
         "\n"
         "Input, recognised by its content: WAV (RIFF, RF64, BW64; integer PCM of\n"
         "8 to 32 bits, float of 32 or 64 bits), W64, FLAC, AIFF, AIFF-C and CAF.\n"
         "All but CAF also stream from a pipe. Samples that are not 16-bit are\n"
         "rounded and clipped to 16 bits.\n"
         "\n"
         "Sample rates: input at 48000, 44100 or 32000 Hz is encoded at that rate.\n"
         "Any other from 8000 to 384000 Hz is resampled (libsoxr) to 44100 Hz if\n"
         "it is a multiple of 11025 Hz (22050, 11025, 88200, ...), else to 48000 Hz\n"
         "(24000, 16000, 12000, 8000, 96000, ...). So are the half and quarter\n"
         "rates, 24000 to 8000 Hz: their reduced-rate streams (bsid 9, 10) are not\n"
         "part of A/52 proper; AV receivers and S/PDIF passthrough reject them,\n"
         "mkvmerge does not recognise them, and DVD and Blu-ray require 48000 Hz.\n"
         "--rate HZ encodes at any of the nine AC-3 rates,\n  " +
         ac3host::supported_rates_text() +
         ",\n"
         "resampling where the input is at another; --rate 22050 (and the other\n"
         "reduced rates) gives a reduced-rate stream, with a warning.\n"
         "Bit rates in kbit/s at 48000, 44100 and 32000 Hz:\n  " +
         ac3host::bit_rates_text(48000) +
         "\n"
         "at 24000, 22050 and 16000 Hz each of these halved, at 12000, 11025 and\n"
         "8000 Hz each quartered.\n"
         "The default at 48000, 44100 and 32000 Hz:\n  " +
         ac3host::default_bit_rates_text() +
         ";\n"
         "halved and quartered at the lower rates.\n"
         "\n"
         "Channel layouts (by the channel mask or layout of the file, or by the\n"
         "channel count):\n"
         "  1 mono (FC)   2 stereo (FL FR)   3 3/0 (FL FR FC)   4 2/2 (FL FR BL BR)\n"
         "  5 3/2 (FL FR FC BL BR)   6 3/2+LFE (FL FR FC LFE BL BR)\n"
         "  side surrounds (SL SR) are taken in place of BL BR; one channel of any\n"
         "  speaker is mono.\n"
         "  Coded as 3/2+LFE with silent channels where the input has none:\n"
         "  3 2.1 (FL FR LFE), 4 3.1 (FL FR FC LFE), 5 4.1 (FL FR LFE BL BR).\n"
         "  The back centre in both surrounds at 0.707 (-3 dB): 3 2/1 (FL FR BC)\n"
         "  as 2/2, 4 3/1 (FL FR FC BC) as 3/2.\n"
         "  Folded down to 3/2+LFE: 8 7.1 (FL FR FC LFE BL BR SL SR), Ls = 0.707 BL +\n"
         "  0.707 SL, Rs likewise; 7 6.1 (FL FR FC LFE BC SL SR), Ls = SL + 0.707 BC,\n"
         "  Rs likewise (also with BL BR for SL SR); without LFE (7.0, 6.0) to 3/2.\n"
         "\n"
         "Examples:\n"
         "  ac3enc music.flac music.ac3\n"
         "  ac3enc -b 384 surround.wav surround.ac3\n"
         "  some-decoder | ac3enc - - > out.ac3\n"
         "  ac3enc --raw --rate 48000 --channels 2 audio.pcm audio.ac3\n"
         "  ac3enc --spdif movie.wav movie-spdif.wav\n"
         "  ac3enc -j 4 -o encoded/ *.wav\n"
         "\n"
         "Exit status: 0 success, 1 the encoding failed, 2 bad usage; a closed output\n"
         "pipe ends the run quietly by SIGPIPE.\n";
}

}  // namespace ac3enc
