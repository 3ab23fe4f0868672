#include "platform/extractor-process.h"

#include "common/values.h"
#include "platform/child_process.h"

#include <string_view>
#include <utility>

namespace plumora::platform {

namespace {

// Options that are a flag when true, and the flag for false where one exists.
struct Switch {
  std::string_view option;
  std::string_view when_true;
  std::string_view when_false;
};
constexpr Switch SWITCHES[] = {
    {"quiet", "--quiet", ""},
    {"no_warnings", "--no-warnings", ""},
    {"skip_download", "--skip-download", ""},
    {"noplaylist", "--no-playlist", "--yes-playlist"},
    {"nopart", "--no-part", "--part"},
    {"continuedl", "--continue", "--no-continue"},
    {"overwrites", "--force-overwrites", "--no-overwrites"},
    {"windowsfilenames", "--windows-filenames", ""},
    {"extract_flat", "--flat-playlist", ""},
};

// Options with a value, as the flag before it.
constexpr std::pair<std::string_view, std::string_view> VALUED[] = {
    {"outtmpl", "--output"},
    {"format", "--format"},
    {"merge_output_format", "--merge-output-format"},
    {"ffmpeg_location", "--ffmpeg-location"},
    {"socket_timeout", "--socket-timeout"},
    {"retries", "--retries"},
    {"fragment_retries", "--fragment-retries"},
    {"concurrent_fragment_downloads", "--concurrent-fragments"},
    {"proxy", "--proxy"},
};

[[noreturn]] void no_flag(std::string const& option) {
  throw ExtractorFailure("yt-dlp has no command-line form of the option '" + option + "'", "ValueError", "");
}

void add_postprocessors(Json const& list, std::vector<std::string>& flags) {
  if (!list.is_array()) no_flag("postprocessors");
  for (Json const& step : list) {
    if (!step.is_object() || step.value("key", "") != "FFmpegExtractAudio") no_flag("postprocessors");
    flags.push_back("--extract-audio");
    if (step.contains("preferredcodec")) flags.insert(flags.end(), {"--audio-format", as_text(step["preferredcodec"])});
    if (step.contains("preferredquality")) {
      flags.insert(flags.end(), {"--audio-quality", as_text(step["preferredquality"])});
    }
  }
}

// The message of yt-dlp's last "ERROR: " line, else the whole error output.
std::string error_message(std::string const& errors) {
  size_t const at = errors.rfind("ERROR: ");
  std::string message = at == std::string::npos ? errors : errors.substr(at + 7);
  message = message.substr(0, message.find('\n'));
  while (!message.empty() && (message.back() == '\r' || message.back() == ' ')) message.pop_back();
  return message.empty() ? "yt-dlp ended without a message" : message;
}

class ProcessExtractor : public Extractor {
 public:
  explicit ProcessExtractor(std::vector<std::string> command) : command_(std::move(command)) {}

  Json extract_info(std::string const& url, Json const& options) override {
    std::string text;
    run(with(extractor_flags(options), {"--dump-single-json", "--", url}), [&](std::string_view line) {
      text.append(line);
      text += '\n';
    });
    auto parsed = parse_json(text);
    if (!parsed) throw Failure("yt-dlp returned metadata that cannot be read as JSON", "ValueError");
    return std::move(*parsed);
  }

  void download(std::string const& url, Json const& options) override {
    run(with(extractor_flags(options), {"--", url}), [](std::string_view) {});
  }

  std::string version() override {
    std::string text;
    run({"--version"}, [&](std::string_view line) {
      if (text.empty()) text = line;
    });
    return text;
  }

 private:
  static std::vector<std::string> with(std::vector<std::string> flags, std::vector<std::string> const& more) {
    flags.insert(flags.end(), more.begin(), more.end());
    return flags;
  }

  // Runs the command with `arguments`, each output line to `on_line`; a
  // failed run raises with yt-dlp's message, typed as the embedded one is.
  void run(std::vector<std::string> const& arguments, std::function<void(std::string_view)> const& on_line) {
    std::vector<std::string> argv = command_;
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess child(argv);
    child.read_lines(on_line);
    if (int const code = child.wait(); code != 0) {
      std::string const errors = child.error_output();
      throw ExtractorFailure(error_message(errors), "DownloadError", errors);
    }
  }

  std::vector<std::string> command_;
};

}  // namespace

std::vector<std::string> extractor_flags(Json const& options) {
  std::vector<std::string> flags;
  if (!options.is_object()) return flags;
  for (auto const& [option, value] : options.items()) {
    if (option == "postprocessors") {
      add_postprocessors(value, flags);
      continue;
    }
    bool known = false;
    for (Switch const& candidate : SWITCHES) {
      if (option != candidate.option) continue;
      if (!value.is_boolean()) no_flag(option);
      std::string_view const flag = value.get<bool>() ? candidate.when_true : candidate.when_false;
      if (!flag.empty()) flags.emplace_back(flag);
      known = true;
    }
    for (auto const& [name, flag] : VALUED) {
      if (option != name) continue;
      if (!value.is_string() && !value.is_number()) no_flag(option);
      flags.emplace_back(flag);
      flags.push_back(as_text(value));
      known = true;
    }
    if (!known) no_flag(option);
  }
  return flags;
}

std::unique_ptr<Extractor> process_extractor(std::vector<std::string> command) {
  return std::make_unique<ProcessExtractor>(std::move(command));
}

}  // namespace plumora::platform
