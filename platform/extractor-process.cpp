#include "platform/extractor-process.h"

#include "common/path_text.h"
#include "common/values.h"
#include "platform/child_process.h"
#include "platform/output_template.h"
#include "platform/switch_gate.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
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
    {"playlistend", "--playlist-end"},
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

// The metadata of one download, in a file of its own for yt-dlp's
// --load-info-json; removed with the object.
class InfoFile {
 public:
  explicit InfoFile(std::string_view json) {
    static std::atomic<unsigned> made{0};
    path_ = std::filesystem::temp_directory_path() /
            ("plumora-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++made) + ".info.json");
    std::ofstream out(path_, std::ios::binary);
    out << json;
    if (!out.flush()) throw ExtractorFailure("the metadata could not be written to " + utf8_of(path_), "OSError", "");
  }
  ~InfoFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  InfoFile(InfoFile const&) = delete;
  InfoFile& operator=(InfoFile const&) = delete;
  [[nodiscard]] std::filesystem::path const& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
    std::vector<std::string> source = {"--", url};
    std::optional<InfoFile> info;
    Json const* output_template = member(options, "outtmpl");
    if (output_template != nullptr && output_template->is_string() &&
        has_text_fields(output_template->get<std::string>())) {
      // The name is known only once the metadata is: a first run gives both,
      // and the download runs on that metadata under a name cut as the
      // in-process extractor cuts it.
      std::string const tmpl = output_template->get<std::string>();
      Json marked = options;
      marked["outtmpl"] = marked_template(tmpl);
      std::vector<std::string> names;
      std::string metadata;
      run(
          with(extractor_flags(marked), {"--dump-single-json", "--print", "filename", "--", url}),
          [&](std::string_view line) {
            if (line.starts_with('{')) {
              metadata = line;
            } else {
              names.emplace_back(line);
            }
          },
          [&watch] { return watch.stopped(); });
      if (!metadata.empty()) {
        info.emplace(metadata);
        source = {"--load-info-json", utf8_of(info->path())};
      }
      if (names.size() == 1) {
        if (std::optional<std::string> fitted = fitted_template(tmpl, names.front())) shown["outtmpl"] = *fitted;
      }
    }
    std::vector<std::string> const arguments =
        with(extractor_flags(shown), {"--newline", "--progress", "--progress-template", DOWNLOAD_RECORDS,
                                      "--progress-template", POSTPROCESS_RECORDS});
    SwitchGate::Call const call(gate_);
    ChildProcess child(run_command(with(arguments, source)), ENVIRONMENT);
    watch.set_stopper([&child] { child.end(); });
    struct StopperCleared {
      DownloadWatch& watch;
      ~StopperCleared() { watch.set_stopper({}); }
    } const cleared{watch};
    // Stopped by a report answered false, or by the watch before the first
    // report (while yt-dlp still fetches metadata) or between two.
    bool stopped = false;
    std::optional<ChildWatch> asked;
    asked.emplace(child, STOP_CHECK, [&watch] { return watch.stopped(); });
    child.read_lines([&](std::string_view line) {
      if (!stopped && !hand_on_records(line, watch)) {
        stopped = true;
        child.end();
      }
    });
    stopped = stopped || asked->ended();
    asked.reset();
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
    std::optional<JavaScriptRuntime> const runtime = given_runtime();
    std::lock_guard lock(program_mutex_);
    return ExtractorCopy{version, program_.source, program_.path, runtime ? utf8_of(runtime->path) : "", {}};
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
        extractor.knows_runtimes_.reset();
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
    if (program_.command.empty()) throw NoExtractorCopy("no yt-dlp is installed: " + utf8_of(program_.path));
    std::vector<std::string> argv = program_.command;
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }

  // The command of a run: the runtime flag first where the copy knows it.
  // The caller is in the gate.
  std::vector<std::string> run_command(std::vector<std::string> const& arguments) {
    std::optional<JavaScriptRuntime> const runtime = given_runtime();
    if (!runtime) return command_with(arguments);
    return command_with(with({"--js-runtimes", runtime->name + ":" + utf8_of(runtime->path)}, arguments));
  }

  // The runtime the copy is given, if its help names the option (read once
  // per copy). The caller is in the gate.
  std::optional<JavaScriptRuntime> given_runtime() {
    std::optional<JavaScriptRuntime> runtime;
    std::optional<bool> knows;
    {
      std::lock_guard lock(program_mutex_);
      runtime = program_.js_runtime;
      knows = knows_runtimes_;
    }
    if (!runtime) return std::nullopt;
    if (!knows) {
      bool named = false;
      ChildProcess child(command_with({"--help"}), ENVIRONMENT);
      child.read_lines(
          [&](std::string_view line) { named = named || line.find("--js-runtimes") != std::string_view::npos; });
      (void)child.wait();
      knows = named;
      std::lock_guard lock(program_mutex_);
      knows_runtimes_ = named;
    }
    return *knows ? runtime : std::nullopt;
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
    ChildProcess child(run_command(arguments), ENVIRONMENT);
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
  std::mutex program_mutex_;  // guards program_, version_ and knows_runtimes_
  ExtractorProgram program_;
  std::optional<std::string> version_;
  std::optional<bool> knows_runtimes_;  // whether the copy's help names --js-runtimes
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
    // --flat-playlist is "in_playlist"; flattening the link itself has no flag.
    if (option == "extract_flat") {
      if (value == "in_playlist") {
        flags.emplace_back("--flat-playlist");
      } else if (value != false) {
        no_flag(option);
      }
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
      flags.push_back(option == "outtmpl" ? command_line_template(as_text(value)) : as_text(value));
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
