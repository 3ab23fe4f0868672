#include "platform/extractor.h"

#include "common/text.h"
#include "platform/child_process.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/switch_gate.h"

#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace plumora::platform {

namespace fs = std::filesystem;
namespace py = pybind11;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Compilers announce AddressSanitizer in two ways, by __has_feature or by the __SANITIZE_ADDRESS__
// macro. Both tests define the same value, so a compiler that passes both sees an identical
// redefinition, which the language allows.
#define PLUMORA_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLUMORA_LEAK_CHECKED 1
#endif

namespace {

// LOADER, GLUE and PROBE: the Python files of ytdlp/, run inside the
// interpreter (the first two, in that order, in one module) and, for PROBE, by
// a child Python.
#include "ytdlp_glue.inc"

// The glue's key in sys.modules and the sign that a copy is loaded: glue() builds when it is
// absent, reload() removes it, and stop_download_children() does nothing without it.
constexpr char const* GLUE_MODULE = "_plumora_ytdlp";

// Starts the interpreter once and leaves the GIL released, so that calls take
// it only for their own duration.
void start_interpreter() {
  // Threads that arrive during the start wait for it to finish. If the start throws, the flag
  // stays unset and the next call tries again.
  static std::once_flag started;
  std::call_once(started, [] {
    PyPreConfig preconfig;
    PyPreConfig_InitPythonConfig(&preconfig);
    // File names are UTF-8 whatever the locale: under the C locale Python
    // would refuse a folder such as "Vídeos".
    preconfig.utf8_mode = 1;
#ifdef PLUMORA_LEAK_CHECKED
    // Objects in Python's own arenas are invisible to the leak checker; with
    // plain malloc it sees what the live interpreter still holds.
    preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
#endif
    // Has to come before the string is set in PyConfig below: that call preinitializes Python with
    // default settings if nothing has done so yet, and utf8_mode would then come too late.
    Py_PreInitialize(&preconfig);
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    // Must be cleared, because Python forces the next two settings back to 0 while it is on. The
    // environment is read so that PYTHONPATH reaches sys.path, where the loader looks for the
    // system copy.
    config.isolated = 0;
    config.use_environment = 1;
    config.user_site_directory = 1;  // a yt-dlp upgraded with pip --user is one of the copies
    // Python would otherwise install its own handlers, the one for SIGINT among them, in a process
    // whose signals belong to the program.
    config.install_signal_handlers = 0;
    // The interpreter the program was built against finds its own library,
    // whatever python3 comes first on PATH.
    PyConfig_SetBytesString(&config, &config.program_name, PLUMORA_PYTHON_EXECUTABLE);
    // There are no arguments to pass on, and the final false keeps pybind11 from putting a program
    // folder on sys.path, where a module lying there could be imported by mistake.
    py::initialize_interpreter(&config, 0, nullptr, false);
    // pybind11's shared state is made here, under the GIL, not by racing
    // first calls on several threads.
    (void)py::detail::get_internals();
    // Initialization leaves this thread holding the GIL. Without the release, HeldGil on the other
    // threads would wait for a thread that may never run Python again. The returned state is not
    // needed, as PyGILState_Ensure finds the thread's own.
    PyEval_SaveThread();
  });
}

// Guards updated_file, which may be set on one thread while another builds the glue.
std::mutex updated_file_mutex;
// Empty means there is no updated copy; the loader then sees None and considers the user and
// system copies only. It is read when the glue is built, so a new value changes nothing for a copy
// already loaded.
fs::path updated_file;

// The glue module, created on first use; the caller holds the GIL. Made again
// after a switch has dropped it.
py::module_ glue() {
  py::dict modules = py::module_::import("sys").attr("modules");
  if (modules.contains(GLUE_MODULE)) return modules[GLUE_MODULE].cast<py::module_>();
  // Two first calls may both build it; the later one simply wins.
  py::module_ module = py::module_::import("types").attr("ModuleType")(GLUE_MODULE);
  {
    std::lock_guard lock(updated_file_mutex);
    module.attr("UPDATED_FILE") = updated_file.empty() ? py::none() : py::cast(updated_file.string());
  }
  module.attr("NAME_BYTES") = EXTRACTOR_NAME_BYTES;
  std::optional<JavaScriptRuntime> const runtime = javascript_runtime();
  module.attr("JS_RUNTIME") = runtime ? py::object(py::make_tuple(runtime->name, runtime->path.string())) : py::none();
  py::exec(LOADER, module.attr("__dict__"));
  py::exec(GLUE, module.attr("__dict__"));
  modules[GLUE_MODULE] = module;
  return module;
}

// Holds the GIL for one call. CPython's own per-thread states are used rather
// than pybind11's gil_scoped_acquire, whose thread-state teardown crashes when
// many request threads come and go at once.
class HeldGil {
 public:
  // Ensure may be nested, so this also works on a thread that already holds the GIL.
  HeldGil() : state_(PyGILState_Ensure()) {}
  // Release has to run on the thread that called Ensure and in reverse order of nesting, which a
  // local object on the stack gives by itself.
  ~HeldGil() { PyGILState_Release(state_); }
  HeldGil(HeldGil const&) = delete;
  HeldGil& operator=(HeldGil const&) = delete;

 private:
  // What Ensure found, so that Release can put the thread back as it was: still holding the GIL if
  // it held it before, without it otherwise.
  PyGILState_STATE state_;
};

// Lets calls run side by side but keeps them apart from a reload: with_python enters it as a call,
// reload() as a switch. A call thus keeps one copy of yt-dlp from start to end.
SwitchGate gate;

// Runs `call` with the GIL held; a Python exception becomes an ExtractorFailure.
template <typename Call>
auto with_python(Call const& call) {
  start_interpreter();
  // Entered before the GIL is taken. A thread that waited at the gate with the GIL in hand would
  // keep the calls in flight from finishing, and the switch it waits for would never come to its
  // end.
  SwitchGate::Call const call_in_gate(gate);
  HeldGil const gil;
  try {
    // Inside the try, so that a failed load of yt-dlp is reported like a failed call. The result
    // must be a plain C++ value, because the GIL is gone by the time the caller uses it.
    return call(glue());
  } catch (py::error_already_set& error) {
    // These stand when describe cannot be reached. If loading was what failed, glue() below tries
    // to load once more, and when that fails too the caller gets the type "Exception" with
    // pybind11's text.
    std::string type = "Exception";
    std::string message = error.what();
    std::string traceback;
    try {
      // Gives the class name, message and formatted traceback. A hook that stops a download, for
      // example, arrives as type "DownloadCancelled", the same name the child-process extractor
      // uses.
      auto const described = glue().attr("describe")(error.type(), error.value(), error.trace()).cast<py::tuple>();
      type = described[0].cast<std::string>();
      message = described[1].cast<std::string>();
      traceback = described[2].cast<std::string>();
    } catch (py::error_already_set&) {
      // The plain text of pybind11 is kept.
    }
    throw ExtractorFailure(message, type, traceback);
  }
}

// Ends the child processes of call `number` and shuts its sockets down, from
// any thread. Not through the gate: a switch waiting there for the calls in
// flight to end would hold this back until the very call it should stop had
// ended by itself. The glue found is the one the call runs on, or, once it has
// ended and a switch has dropped that glue, none or a new one without
// anything of it.
void stop_call(long number) {
  start_interpreter();
  HeldGil const gil;
  try {
    py::dict modules = py::module_::import("sys").attr("modules");
    if (modules.contains(GLUE_MODULE)) modules[GLUE_MODULE].attr("stop_call")(number);
  } catch (py::error_already_set& error) {
    throw ExtractorFailure(error.what(), "Exception", "");
  }
}

// What happens beside the calls in flight, on a thread of its own. A
// metadata call whose `stopped` turns true has its sockets shut down, so that
// a read waiting on a site that stopped answering ends within STOP_POLL rather
// than at its socket time-out (a call's own stop is asked only before each
// request). Once no call has run for IDLE_AFTER, the memory the last burst of
// calls took goes back to the system: Python's cycles are collected and the
// heap's free pages returned.
class CallWatch {
 public:
  static constexpr std::chrono::milliseconds STOP_POLL{100};
  static constexpr std::chrono::seconds IDLE_AFTER{2};

  // `stopped`, when given, must live until end(); it is asked from the
  // watch's thread.
  void begin(long number, std::function<bool()> const* stopped) {
    std::lock_guard lock(lock_);
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    calls_.emplace(number, stopped);
    ran_ = true;
    changed_.notify_all();
  }

  void end(long number) {
    std::lock_guard lock(lock_);
    calls_.erase(number);
    changed_.notify_all();
  }

 private:
  void run(std::stop_token const& stop) {
    std::unique_lock lock(lock_);
    while (!stop.stop_requested()) {
      if (!calls_.empty()) {
        std::vector<long> stopping;
        for (auto const& [number, stopped] : calls_) {
          if (stopped != nullptr && *stopped && (*stopped)()) stopping.push_back(number);
        }
        lock.unlock();
        for (long const number : stopping) {
          try {
            stop_call(number);
          } catch (std::exception const&) {
            // The call ends by itself at its time-out.
          }
        }
        lock.lock();
        changed_.wait_for(lock, stop, STOP_POLL, [] { return false; });
      } else if (ran_) {
        if (changed_.wait_for(lock, stop, IDLE_AFTER, [this] { return !calls_.empty(); })) continue;
        ran_ = false;
        lock.unlock();
        return_memory();
        lock.lock();
      } else {
        changed_.wait(lock, stop, [this] { return !calls_.empty(); });
      }
    }
  }

  static void return_memory() {
    {
      HeldGil const gil;
      try {
        py::module_::import("gc").attr("collect")();
      } catch (py::error_already_set const&) {
        // Nothing collected; the free pages still go back.
      }
    }
    return_free_memory();
  }

  std::mutex lock_;
  std::condition_variable_any changed_;
  std::map<long, std::function<bool()> const*> calls_;
  bool ran_ = false;  // calls ran since memory was last returned
  std::jthread thread_;
};

CallWatch& call_watch() {
  static CallWatch watch;
  return watch;
}

// A call in flight, known to the watch for its duration.
class WatchedCall {
 public:
  WatchedCall(long number, std::function<bool()> const* stopped) : number_(number) {
    call_watch().begin(number, stopped);
  }
  ~WatchedCall() { call_watch().end(number_); }
  WatchedCall(WatchedCall const&) = delete;
  WatchedCall& operator=(WatchedCall const&) = delete;

 private:
  long number_;
};

ExtractorSource source_named(std::string const& name) {
  // The names are those the loader's _copies() gives its candidates; what is neither "updated" nor
  // "user" counts as the system copy.
  if (name == "updated") return ExtractorSource::updated;
  if (name == "user") return ExtractorSource::user;
  return ExtractorSource::system;
}

// The progress hook's report, handed on to `watch`; false stops the download.
py::cpp_function progress_reporter(DownloadWatch& watch) {
  // The parameters match the positional arguments of report(...) in _progress_hook, so both lists
  // must change together. The watch is held by reference and has to outlive the Python download.
  return py::cpp_function([&watch](std::string status, std::string filename, std::string tmpfilename,
                                   std::int64_t downloaded, std::int64_t total, std::int64_t fragment_index,
                                   std::int64_t fragment_count, std::string title) {
    // _number_or in the glue sends -1 for a missing number, which becomes an empty optional here:
    // a total of -1 is unknown, while a fragment index of 0 stays 0. The downloaded bytes need no
    // such step, as their fallback is 0.
    auto const known = [](std::int64_t value) { return value >= 0 ? std::optional(value) : std::nullopt; };
    DownloadReport const report{std::move(status), std::move(filename),   std::move(tmpfilename), downloaded,
                                known(total),      known(fragment_index), known(fragment_count),  std::move(title)};
    // Runs with the GIL held, so a slow watch holds up the other Python calls too.
    return watch.on_progress(report);
  });
}

// The postprocessor hook's report, handed on to `watch`.
py::cpp_function postprocess_reporter(DownloadWatch& watch) {
  return py::cpp_function(
      [&watch](std::string const& postprocessor, std::string const& status, std::string const& file) {
        // False makes the hook raise DownloadCancelled, as with the progress report, so a download
        // can also be stopped between its postprocessing steps.
        return watch.on_postprocess(postprocessor, status, file);
      });
}

class YtdlpExtractor : public Extractor {
 public:
  Json extract_info(std::string const& url, Json const& options, std::function<bool()> const& stopped) override {
    long const number = ++calls_;
    WatchedCall const watched(number, &stopped);
    std::string const text = with_python([&](py::module_ const& module) {
      py::object const asked = stopped ? py::object(py::cpp_function([&stopped] { return stopped(); })) : py::none();
      return module.attr("extract_info")(url, dump_json(options), asked, number).cast<std::string>();
    });
    auto parsed = parse_json(text);
    if (!parsed) throw Failure("yt-dlp returned metadata that cannot be read as JSON", "ValueError");
    return std::move(*parsed);
  }

  void download(std::string const& url, Json const& options, DownloadWatch& watch) override {
    long const number = ++calls_;
    WatchedCall const watched(number, nullptr);
    // The stopper runs on the cancel itself, so the download needs no polling.
    watch.set_stopper([number] { stop_call(number); });
    struct StopperCleared {
      DownloadWatch& watch;
      ~StopperCleared() { watch.set_stopper({}); }
    } const cleared{watch};
    with_python([&](py::module_ const& module) {
      module.attr("download")(url, dump_json(options), progress_reporter(watch), postprocess_reporter(watch),
                              py::cpp_function([&watch] { return watch.stopped(); }), number);
    });
  }

  std::string version() override {
    return with_python([](py::module_ const& module) { return module.attr("version")().cast<std::string>(); });
  }

  ExtractorCopy loaded_copy() override {
    return with_python([](py::module_ const& module) {
      // Five items in the order copy() returns them: version, source name, location, the path of
      // node or an empty string, and the yt-dlp internals found missing. The indexes below depend
      // on that order.
      auto const described = module.attr("copy")().cast<py::tuple>();
      return ExtractorCopy{described[0].cast<std::string>(), source_named(described[1].cast<std::string>()),
                           fs::path(described[2].cast<std::string>()), described[3].cast<std::string>(),
                           described[4].cast<std::vector<std::string>>()};
    });
  }

  void reload(std::function<void()> const& change) override {
    // Before the gate is closed, because the steps below take the GIL directly and, unlike
    // with_python, do not start Python themselves.
    start_interpreter();
    gate.begin_switch();
    // Opens the gate again on every way out. Without it, one failed reload would leave later calls
    // waiting for good.
    struct End {
      ~End() { gate.end_switch(); }
    } const end;
    // Goes round with_python on purpose: that would enter the gate as a call, in the middle of
    // this thread's own switch.
    as_import_failure([] {
      py::dict modules = py::module_::import("sys").attr("modules");
      // Leaves this step only. Nothing is loaded before the first call or after a failed load, and
      // the change and the new load below still take place.
      if (!modules.contains(GLUE_MODULE)) return;
      // Must run while the glue is still registered, since it needs that glue's ENTRY. It clears
      // yt_dlp out of sys.modules, sys.path and the import caches; a cached table of contents
      // would otherwise be used on the replaced zip.
      modules[GLUE_MODULE].attr("unload")();
      modules.attr("pop")(GLUE_MODULE);
    });
    try {
      change();  // file work only: no Python runs meanwhile
    } catch (...) {
      // A failed change still leaves a loaded copy for the calls that follow, and then its own
      // error goes on to the caller. If this load fails as well, the ImportError is raised in its
      // place.
      as_import_failure([] { (void)glue(); });
      throw;
    }
    // Loads at once rather than at the next call, so that a copy that cannot be imported is
    // reported to whoever asked for the reload.
    as_import_failure([] { (void)glue(); });
  }

 private:
  // The last number given out; the first download gets 1. It is atomic because downloads may start
  // on several threads, and two that shared a number would end each other's child processes.
  std::atomic<long> calls_{0};

  // Runs `step` with the GIL; a Python exception becomes an ExtractorFailure.
  template <typename Step>
  static void as_import_failure(Step const& step) {
    // Held for this one step, so that reload() does its file work between two steps without the
    // GIL.
    HeldGil const gil;
    try {
      step();
    } catch (py::error_already_set& error) {
      throw ExtractorFailure(error.what(), "ImportError", "");
    }
  }
};

}  // namespace

// Making the instance does not start Python; that waits for the first method that needs it.
Extractor& ytdlp_extractor() {
  static YtdlpExtractor instance;
  return instance;
}

// Only notes the path. The copy in use changes when the glue is next built, so a program that has
// already made calls needs a reload() as well.
void set_updated_extractor_file(fs::path file) {
  std::lock_guard lock(updated_file_mutex);
  updated_file = std::move(file);
}

std::string_view extractor_program_name() { return "yt-dlp"; }

std::optional<JavaScriptRuntime> javascript_runtime() {
  JavaScriptRuntime const known[] = {
      {"deno", "/usr/local/bin/deno"}, {"deno", "/usr/bin/deno"}, {"node", "/usr/bin/node"}};
  for (JavaScriptRuntime const& runtime : known) {
    if (is_program_file(runtime.path)) return runtime;
  }
  return std::nullopt;
}

std::string probe_extractor_copy(fs::path const& file) {
  // A child process keeps the modules of a copy on trial out of this interpreter. With -I it
  // ignores PYTHON variables, the user's site folder and the current folder, so no yt_dlp comes
  // from there. The path arrives as sys.argv[1], the entry PROBE puts first.
  ProgramRun const run =
      run_program({PLUMORA_PYTHON_EXECUTABLE, "-I", "-c", PROBE, file.string()}, std::chrono::seconds(120));
  std::string const output = strip_spaces(run.output);
  if (run.exit_status != 0) {
    // The error output comes first, as Python writes its traceback there. The fixed text is for a
    // child that failed without a word.
    std::string const said = strip_spaces(run.errors + run.output);
    throw Failure(said.empty() ? "the test load did not finish" : said, "ImportError");
  }
  // Takes the last line, as the import may print before the version does. For "note\n1.2.3" the
  // break is at 4, so the text from 5 on is "1.2.3"; with no break, npos + 1 wraps to 0 and the
  // whole output is returned.
  return output.substr(output.find_last_of('\n') + 1);
}

}  // namespace plumora::platform
