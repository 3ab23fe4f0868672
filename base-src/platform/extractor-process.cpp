#include "platform/extractor-process.h"

#include "common/values.h"
#include "platform/child_process.h"
#include "platform/switch_gate.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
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

// yt-dlp's progress as records between STX and ETX, which never occur in the
// JSON its "j" conversion writes (control characters are escaped there): the
// download's progress dictionary and title; the postprocessor step, its
// status and file. Postprocessor records end no line, so records are looked
// for anywhere in a line.
constexpr char RECORD_START = '\x02';
constexpr char RECORD_END = '\x03';
constexpr char const* DOWNLOAD_RECORDS = "download:\x02[\"download\",%(progress)j,%(info.title|)j]\x03";
constexpr char const* POSTPROCESS_RECORDS =
    "postprocess:\x02[\"postprocess\",%(progress.postprocessor|)j,%(progress.status|)j,"
    "%(info.filepath,info._filename|)j]\x03";

// How often a run is asked whether it is to stop.
constexpr std::chrono::milliseconds STOP_CHECK{50};

// yt-dlp.exe writes in the ANSI code page unless told otherwise.
std::vector<std::string> const ENVIRONMENT{"PYTHONUTF8=1"};

std::optional<std::int64_t> number_in(Json const& object, std::string_view key) {
  Json const* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return as_whole(*value);
}

std::string text_of(Json const* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string text_in(Json const& object, std::string_view key) { return text_of(member(object, key)); }

DownloadReport report_of(Json const& progress, Json const& title) {
  std::optional<std::int64_t> total = number_in(progress, "total_bytes");
  if (total.value_or(0) == 0) total = number_in(progress, "total_bytes_estimate");
  return {text_in(progress, "status"),
          text_in(progress, "filename"),
          text_in(progress, "tmpfilename"),
          number_in(progress, "downloaded_bytes").value_or(0),
          total,
          number_in(progress, "fragment_index"),
          number_in(progress, "fragment_count"),
          text_of(&title)};
}

// Hands each record in `line` to `watch`; false when the watch stops the download.
bool hand_on_records(std::string_view line, DownloadWatch& watch) {
  for (size_t start = line.find(RECORD_START); start != std::string_view::npos;
       start = line.find(RECORD_START, start + 1)) {
    size_t const end = line.find(RECORD_END, start);
    if (end == std::string_view::npos) break;
    auto const record = parse_json(line.substr(start + 1, end - start - 1));
    if (!record || !record->is_array() || record->empty()) continue;
    Json const& kind = (*record)[0];
    bool go_on = true;
    if (kind == "download" && record->size() == 3) {
      go_on = watch.on_progress(report_of((*record)[1], (*record)[2]));
    } else if (kind == "postprocess" && record->size() == 4) {
      go_on = watch.on_postprocess(text_of(&(*record)[1]), text_of(&(*record)[2]), text_of(&(*record)[3]));
    }
    if (!go_on) return false;
  }
  return true;
}

class ProcessExtractor : public Extractor {
 public:
  explicit ProcessExtractor(std::function<ExtractorProgram()> find_program)
      : find_program_(std::move(find_program)), program_(find_program_()) {}

  Json extract_info(std::string const& url, Json const& options, std::function<bool()> const& stopped) override {
    std::string text;
    run(
        with(extractor_flags(options), {"--dump-single-json", "--", url}),
        [&](std::string_view line) {
          text.append(line);
          text += '\n';
        },
        stopped);
    auto parsed = parse_json(text);
    if (!parsed) throw Failure("yt-dlp returned metadata that cannot be read as JSON", "ValueError");
    return std::move(*parsed);
  }

  void download(std::string const& url, Json const& options, DownloadWatch& watch) override {
    // Not quiet: yt-dlp then writes the postprocessor records to its
    // standard output with the download's, not to its error output.
    Json shown = options;
    if (shown.is_object()) shown.erase("quiet");
    std::vector<std::string> const arguments =
        with(extractor_flags(shown), {"--newline", "--progress", "--progress-template", DOWNLOAD_RECORDS,
                                      "--progress-template", POSTPROCESS_RECORDS, "--", url});
    SwitchGate::Call const call(gate_);
    ChildProcess child(command_with(arguments), ENVIRONMENT);
    watch.set_stopper([&child] { child.end(); });
    struct StopperCleared {
      DownloadWatch& watch;
      ~StopperCleared() { watch.set_stopper({}); }
    } const cleared{watch};
    bool stopped = false;
    child.read_lines([&](std::string_view line) {
      if (!stopped && !hand_on_records(line, watch)) {
        stopped = true;
        child.end();
      }
    });
    if (stopped) throw ExtractorFailure("the download was stopped", "DownloadCancelled", child.error_output());
    raise_if_failed(child);
  }

  std::string version() override {
    SwitchGate::Call const call(gate_);
    return version_of_program();
  }

  ExtractorCopy loaded_copy() override {
    SwitchGate::Call const call(gate_);
    std::string const version = version_of_program();
    std::lock_guard lock(program_mutex_);
    return ExtractorCopy{version, program_.source, program_.path, "", {}};
  }

  void reload(std::function<void()> const& change) override {
    gate_.begin_switch();
    struct End {
      SwitchGate& gate;
      ~End() { gate.end_switch(); }
    } const end{gate_};
    struct FindAgain {
      ProcessExtractor& extractor;
      ~FindAgain() {
        ExtractorProgram found = extractor.find_program_();
        std::lock_guard lock(extractor.program_mutex_);
        extractor.program_ = std::move(found);
        extractor.version_.reset();
      }
    } const find_again{*this};
    change();  // no call runs meanwhile, so no file of the copy is in use
  }

 private:
  static std::vector<std::string> with(std::vector<std::string> flags, std::vector<std::string> const& more) {
    flags.insert(flags.end(), more.begin(), more.end());
    return flags;
  }

  std::vector<std::string> command_with(std::vector<std::string> const& arguments) {
    std::lock_guard lock(program_mutex_);
    std::vector<std::string> argv = program_.command;
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  // A failed run raises with yt-dlp's message, typed as the embedded one is.
  static void raise_if_failed(ChildProcess& child) {
    if (child.wait() == 0) return;
    std::string const errors = child.error_output();
    throw ExtractorFailure(error_message(errors), "DownloadError", errors);
  }

  // Runs the program with `arguments`, each output line to `on_line`. The
  // run is ended once `stopped` (asked every STOP_CHECK from a thread of its
  // own) answers true, and then raises.
  void run(std::vector<std::string> const& arguments, std::function<void(std::string_view)> const& on_line,
           std::function<bool()> const& stopped = {}) {
    SwitchGate::Call const call(gate_);
    ChildProcess child(command_with(arguments), ENVIRONMENT);
    std::optional<ChildWatch> watch;
    if (stopped) watch.emplace(child, STOP_CHECK, stopped);
    child.read_lines(on_line);
    bool const ended = watch && watch->ended();
    watch.reset();
    if (ended) throw ExtractorFailure("the call was stopped", "DownloadCancelled", child.error_output());
    raise_if_failed(child);
  }

  // Asked once per copy; the caller is in the gate.
  std::string version_of_program() {
    {
      std::lock_guard lock(program_mutex_);
      if (version_) return *version_;
    }
    std::string text;
    ChildProcess child(command_with({"--version"}), ENVIRONMENT);
    child.read_lines([&](std::string_view line) {
      if (text.empty()) text = line;
    });
    raise_if_failed(child);
    std::lock_guard lock(program_mutex_);
    version_ = text;
    return text;
  }

  std::function<ExtractorProgram()> const find_program_;
  SwitchGate gate_;
  std::mutex program_mutex_;  // guards program_ and version_
  ExtractorProgram program_;
  std::optional<std::string> version_;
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

std::unique_ptr<Extractor> process_extractor(std::function<ExtractorProgram()> find_program) {
  return std::make_unique<ProcessExtractor>(std::move(find_program));
}

}  // namespace plumora::platform
