// SPDX-License-Identifier: BSD-2-Clause
#include "cli_options.h"

#include "batch.h"
#include "metadata_options.h"
#include "platform.h"
#include "stream_params.h"

#include <charconv>
#include <optional>

namespace ac3enc {

namespace {

// The value of a numeric option, which must be a whole positive number.
uint64_t number(const std::string &option, const std::string &text, uint64_t max) {
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v == 0 || v > max)
    throw UsageError("option " + option + " needs a positive whole number up to " +
                     std::to_string(max) + ", not '" + text + "'");
  return v;
}

// Takes options with a value: their long name and short letter.
struct ValueOption {
  const char *name;
  char letter;
};
constexpr ValueOption kValueOptions[] = {{"bitrate", 'b'}, {"output-dir", 'o'}, {"jobs", 'j'},
                                         {"rate", 0},      {"raw-rate", 0},     {"channels", 0}};

bool takes_value(const std::string &name) {
  for (const ValueOption &o : kValueOptions)
    if (name == o.name) return true;
  return metadata_option_takes_value(name);
}

std::string long_name(char letter) {
  switch (letter) {
    case 'b':
      return "bitrate";
    case 'o':
      return "output-dir";
    case 'j':
      return "jobs";
    case 'q':
      return "quiet";
    case 'v':
      return "verbose";
    case 'h':
      return "help";
    case 'V':
      return "version";
    case 'n':
      return "no-clobber";
    default:
      throw UsageError(std::string("unknown option '-") + letter + "' (see ac3enc --help)");
  }
}

bool apply_metadata(CliOptions &o, const std::string &name, const std::string &shown,
                    const std::optional<std::string> &value) {
  try {
    return apply_metadata_option(o.job.metadata, name, shown, value);
  } catch (const std::invalid_argument &e) {
    throw UsageError(e.what());
  }
}

// Which of the options that depend on each other were given.
struct Given {
  bool raw_rate = false, channels = false;
};

void apply(CliOptions &o, const std::string &name, const std::string &shown,
           const std::optional<std::string> &value, Given &given) {
  if (name == "bitrate") {
    o.job.kbps = static_cast<int>(number(shown, *value, 640));
    if (!ac3host::bit_rate_valid_anywhere(o.job.kbps))
      throw UsageError(*value +
                       " kbit/s is not an AC-3 bit rate (at 48000, 44100 and "
                       "32000 Hz: " +
                       ac3host::bit_rates_text(48000) +
                       "; half or a quarter of these at lower rates)");
  } else if (name == "output-dir") {
    if (value->empty()) throw UsageError("option " + shown + " needs a directory");
    o.output_dir = *value;
  } else if (name == "jobs") {
    o.jobs = static_cast<unsigned>(number(shown, *value, 1024));
  } else if (name == "rate") {
    o.job.input.rate = static_cast<uint32_t>(number(shown, *value, 1000000));
    if (!ac3host::rate_supported(*o.job.input.rate))
      throw UsageError(*value + " Hz is not an AC-3 sample rate (" +
                       ac3host::supported_rates_text() + ")");
  } else if (name == "raw-rate") {
    o.job.input.raw_rate = static_cast<uint32_t>(number(shown, *value, 1000000));
    given.raw_rate = true;
  } else if (name == "channels") {
    o.job.input.raw_channels = static_cast<unsigned>(number(shown, *value, 64));
    given.channels = true;
  } else if (name == "ignore-length") {
    o.job.input.ignore_length = true;
  } else if (name == "spdif") {
    o.job.spdif = true;
  } else if (name == "raw") {
    o.job.input.raw = true;
  } else if (name == "quiet") {
    o.job.quiet = true;
  } else if (name == "verbose") {
    o.job.verbose = true;
  } else if (name == "help") {
    o.help = true;
  } else if (name == "version") {
    o.version = true;
  } else if (name == "strict") {
    o.job.strict = true;
  } else if (name == "no-clobber") {
    o.job.no_clobber = true;
  } else if (!apply_metadata(o, name, shown, value)) {
    throw UsageError("unknown option '" + shown + "' (see ac3enc --help)");
  }
}

}  // namespace

CliOptions parse_command_line(int argc, char **argv) {
  CliOptions o;
  std::vector<std::string> positional;
  Given given;
  bool options_done = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    auto next_value = [&](const std::string &shown) {
      if (i + 1 >= argc) throw UsageError("option " + shown + " needs a value");
      return std::string(argv[++i]);
    };
    if (arg.rfind("--", 0) == 0) {
      std::string name = arg.substr(2);
      std::optional<std::string> value;
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      const std::string shown = "--" + name;
      if (takes_value(name) && !value)
        value = next_value(shown);
      else if (!takes_value(name) && value)
        throw UsageError("option " + shown + " takes no value");
      apply(o, name, shown, value, given);
      continue;
    }
    // Short options: flags may be grouped (-qv); a value may follow
    // directly (-b192) or as the next argument.
    for (size_t k = 1; k < arg.size(); ++k) {
      const std::string name = long_name(arg[k]);
      const std::string shown = std::string("-") + arg[k];
      if (takes_value(name)) {
        std::string value = k + 1 < arg.size() ? arg.substr(k + 1) : next_value(shown);
        apply(o, name, shown, value, given);
        break;
      }
      apply(o, name, shown, std::nullopt, given);
    }
  }
  if (o.help || o.version) return o;

  // Raw input is at the --raw-rate, or without one at the --rate (so that
  // --raw --rate R --channels N reads and encodes at R).
  InputOptions &in = o.job.input;
  if (in.raw && !given.raw_rate) in.raw_rate = in.rate.value_or(0);
  if (in.raw && (in.raw_rate == 0 || !given.channels))
    throw UsageError("--raw needs --channels and the input's rate (--raw-rate or --rate)");
  if (!in.raw && (given.raw_rate || given.channels))
    throw UsageError(
        "--raw-rate and --channels are for --raw input only (an audio file gives both)");

  if (o.job.spdif && o.job.metadata.dialnorm_auto)
    throw UsageError(
        "--dialnorm auto rewrites the finished AC-3 frames, which --spdif does not write; "
        "give --dialnorm N");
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
      const std::string name = output_name(in);
      if (name.empty()) throw UsageError(in + ": has no file name to name its output after");
      o.output = in.substr(0, platform::file_name_start(in)) + name;
    }
    if (o.output == "-" && o.job.metadata.dialnorm_auto)
      throw UsageError(
          "--dialnorm auto measures the whole input and then rewrites every frame, which "
          "standard output cannot take; give an OUTPUT file");
  }
  return o;
}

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
             "Options:\n"
             "  -b, --bitrate KBPS    bit rate in kbit/s; default by channel count at\n"
             "                        48/44.1/32 kHz: 1 ch 96, 2 ch 192, 3 ch 256,\n"
             "                        4 ch 320, 5 ch 384, 6 ch 448 (half of that at\n"
             "                        24/22.05/16 kHz, a quarter at 12/11.025/8 kHz)\n"
             "      --rate HZ         encode at this AC-3 sample rate, resampling the\n"
             "                        input if it is at another\n"
             "      --strict          fail (and write nothing) rather than replace a frame\n"
             "                        that does not fit the bit rate by silence\n"
             "  -o, --output-dir DIR  encode each INPUT to DIR/NAME.ac3 (DIR is created)\n"
             "  -j, --jobs N          with -o, encode N files at a time\n"
             "                        (default: the number of processor cores)\n"
             "      --ignore-length   WAV: read the audio to the end of the input,\n"
             "                        whatever the header says its size is\n"
             "      --raw             INPUT is raw signed 16-bit little-endian PCM,\n"
             "                        interleaved in WAV channel order\n"
             "      --raw-rate HZ     sample rate of --raw input (default: --rate)\n"
             "      --channels N      channel count of --raw input\n"
             "      --spdif           write the stream as IEC 61937 bursts for S/PDIF\n"
             "                        and HDMI: 16-bit stereo PCM, a WAV file when\n"
             "                        OUTPUT ends in .wav, raw little-endian otherwise\n"
             "                        (48000, 44100 and 32000 Hz only)\n"
             "  -n, --no-clobber      refuse to replace an existing OUTPUT file\n"
             "  -q, --quiet           no progress line and no summary\n"
             "  -v, --verbose         also show the input format and the stream\n"
             "                        parameters (acmod, LFE, bsid, frame size)\n"
             "  -h, --help            show this help and exit\n"
             "  -V, --version         show the version and exit\n"
             "\n") +
         metadata_help_text() +
         "\n"
         "Input, recognised by its content: WAV (RIFF, RF64, BW64; integer PCM of\n"
         "8 to 32 bits, float of 32 or 64 bits), W64, FLAC, AIFF, AIFF-C and CAF.\n"
         "All but CAF also stream from a pipe. Samples that are not 16-bit are\n"
         "rounded and clipped to 16 bits.\n"
         "\n"
         "Sample rates: input at an AC-3 rate is encoded at that rate:\n  " +
         ac3host::supported_rates_text() +
         ".\n"
         "Any other from 8000 to 384000 Hz is resampled (libsoxr) to 44100 Hz if\n"
         "it is a multiple of 11025 Hz (88200, 176400, ...), else to 48000 Hz\n"
         "(96000, 192000, ...); --rate chooses another.\n"
         "Bit rates in kbit/s at 48000, 44100 and 32000 Hz:\n  " +
         ac3host::bit_rates_text(48000) +
         "\n"
         "at 24000, 22050 and 16000 Hz each of these halved, at 12000, 11025 and\n"
         "8000 Hz each quartered. Below 32000 Hz the stream is a reduced-rate one\n"
         "(bsid 9, 10) that software decoders play but receivers may reject.\n"
         "\n"
         "Channel layouts (by the channel mask or layout of the file, or by the\n"
         "channel count):\n"
         "  1 mono (FC)   2 stereo (FL FR)   3 3/0 (FL FR FC)   4 2/2 (FL FR BL BR)\n"
         "  5 3/2 (FL FR FC BL BR)   6 3/2+LFE (FL FR FC LFE BL BR)\n"
         "  side surrounds (SL SR) are taken in place of BL BR.\n"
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
         "Exit status: 0 success, 1 the encoding failed, 2 bad usage.\n";
}

}  // namespace ac3enc
