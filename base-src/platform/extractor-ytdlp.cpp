#include "platform/extractor.h"

#include "common/text.h"
#include "platform/child_process.h"
#include "platform/switch_gate.h"

#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace plumora::platform {

namespace fs = std::filesystem;
namespace py = pybind11;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUMORA_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLUMORA_LEAK_CHECKED 1
#endif

namespace {

// Runs first inside the interpreter, with UPDATED_FILE set: puts the newest
// usable yt-dlp first on the path and imports it. Versions are read from each
// copy's version.py without importing it.
constexpr char const* LOADER = R"PY(
import importlib
import os
import re
import site
import sys
import zipfile
import zipimport

_VERSION_LINE = re.compile(r"""^__version__\s*=\s*['"]([^'"]+)['"]""", re.M)


def _version_in(entry):
    try:
        if os.path.isfile(entry):
            with zipfile.ZipFile(entry) as archive:
                text = archive.read('yt_dlp/version.py').decode('utf-8')
        else:
            with open(os.path.join(entry, 'yt_dlp', 'version.py'), encoding='utf-8') as file:
                text = file.read()
    except (OSError, KeyError, ValueError, zipfile.BadZipFile):
        return None
    match = _VERSION_LINE.search(text)
    return match.group(1) if match else None


def _version_key(version):
    return tuple(int(part) for part in re.findall(r'\d+', version))


def _copies():
    user_site = os.path.abspath(site.getusersitepackages())
    # The system copy is the one Python's own path finds (PYTHONPATH first).
    system = next((entry for entry in sys.path if entry and os.path.isdir(os.path.join(entry, 'yt_dlp'))
                   and os.path.abspath(entry) != user_site), None)
    copies = []
    for source, entry in (('updated', UPDATED_FILE), ('user', user_site), ('system', system)):
        version = _version_in(entry) if entry else None
        if version:
            copies.append((source, entry, version))
    # Newest first; among equal versions the order above.
    return sorted(copies, key=lambda copy: _version_key(copy[2]), reverse=True)


def _forget(entry):
    for name in [name for name in sys.modules if name == 'yt_dlp' or name.startswith('yt_dlp.')]:
        del sys.modules[name]
    if entry in sys.path:
        sys.path.remove(entry)  # the first is the one _load put there
    sys.meta_path[:] = [finder for finder in sys.meta_path if not type(finder).__module__.startswith('yt_dlp')]
    _drop_cached(entry)


def _drop_cached(entry):
    # The finders of the entry and of its sub-folders; for a zip they share
    # one table of contents, which would outlive a replaced file.
    for path in [path for path in sys.path_importer_cache if path == entry or path.startswith(entry + os.sep)]:
        del sys.path_importer_cache[path]
    zipimport._zip_directory_cache.pop(entry, None)
    importlib.invalidate_caches()


def _load():
    failures = []
    for source, entry, version in _copies():
        _drop_cached(entry)
        sys.path.insert(0, entry)
        try:
            module = importlib.import_module('yt_dlp')
            importlib.import_module('yt_dlp.utils')
            importlib.import_module('yt_dlp.version')
            if not os.path.abspath(module.__file__).startswith(os.path.join(os.path.abspath(entry), '')):
                raise ImportError(f'yt_dlp came from {module.__file__}')
            return source, entry
        except Exception as error:
            failures.append(f'{entry}: {error}')
            _forget(entry)
    raise ImportError('no usable yt-dlp: ' + '; '.join(failures))


SOURCE, ENTRY = _load()


def unload():
    _forget(ENTRY)
)PY";

// Runs inside the interpreter after the loader. Every call gets its own
// YoutubeDL, closed by the `with`; the silent logger is what keeps yt-dlp's
// errors off the console ("quiet" alone still prints them).
constexpr char const* GLUE = R"PY(
import inspect
import json
import math
import os
import shutil
import subprocess
import threading
import traceback

import yt_dlp
import yt_dlp.utils
import yt_dlp.version


class SilentLogger:
    def debug(self, message):
        pass

    info = warning = error = debug


class _LiteralPaths(yt_dlp.YoutubeDL):
    # The service's templates hold absolute folders and names as literal
    # text; yt-dlp would otherwise expand ~ and $NAME in them, so a title
    # "Custo $HOME" would name a file after the home folder.
    @staticmethod
    def _outtmpl_expandpath(outtmpl):
        return outtmpl

    # Windows-safe names come from the fields, which yt-dlp cleans as it fills
    # them in; forcing that on the whole path would also rewrite the user's
    # folder (a folder "a:b" became "a#b"). On Windows the path is still
    # cleaned as the system needs.
    def get_output_path(self, dir_type='', filename=None):
        paths = self.params.get('paths', {})
        path = os.path.join(paths.get('home', '').strip(), paths.get(dir_type, '').strip() if dir_type else '',
                            filename or '')
        return yt_dlp.utils.sanitize_path(path)

    # A name over NAME_BYTES (a title in emoji or CJK, or one whose ':' and
    # '|' the sanitizer widened to three bytes each, after a template's byte
    # cut) would fail with "File name too long". Its text fields are then cut,
    # all to one length in bytes: the largest that lets the name fit.
    _field_bytes = None

    def _prepare_filename(self, info_dict, *, outtmpl=None, tmpl_type=None):
        def build(field_bytes):
            self._field_bytes = field_bytes
            try:
                return super(_LiteralPaths, self)._prepare_filename(info_dict, outtmpl=outtmpl, tmpl_type=tmpl_type)
            finally:
                self._field_bytes = None

        name = build(None)
        if not name or _name_bytes(name) <= NAME_BYTES:
            return name
        fitted, low, high = name, 1, NAME_BYTES
        while low <= high:
            middle = (low + high) // 2
            candidate = build(middle)
            if _name_bytes(candidate) <= NAME_BYTES:
                fitted, low = candidate, middle + 1
            else:
                high = middle - 1
        return fitted

    def evaluate_outtmpl(self, outtmpl, info_dict, *args, **kwargs):
        if self._field_bytes is None or args[:1] != (True,):
            return super().evaluate_outtmpl(outtmpl, info_dict, *args, **kwargs)
        return super().evaluate_outtmpl(outtmpl, info_dict, self._cut_field, *args[1:], **kwargs)

    # Every request of a call comes here (pages, manifests, media): a
    # cancelled call stops at its next request, its metadata steps included,
    # instead of running on to its end or to its next progress report.
    stopped = None

    def urlopen(self, req):
        if self.stopped is not None and self.stopped():
            raise yt_dlp.utils.DownloadCancelled()
        return super().urlopen(req)

    def _cut_field(self, key, value):
        # yt-dlp's own field sanitizer, then the cut at a character boundary.
        text = yt_dlp.utils.sanitize_filename(str(value), restricted=self.params.get('restrictfilenames'))
        if key == 'ext':
            return text
        return text.encode('utf-8')[:self._field_bytes].decode('utf-8', 'ignore').rstrip()


def _name_bytes(path):
    return len(os.path.basename(path).encode('utf-8', 'surrogateescape'))


# yt-dlp methods the subclass above replaces (or, for prepare_outtmpl, whose
# private `sanitize` argument its evaluate_outtmpl fills in), with the leading
# parameters it relies on: one that yt-dlp renames or reshapes would leave the
# override doing nothing.
_INTERNALS = {
    '_outtmpl_expandpath': ('outtmpl',),
    'get_output_path': ('self', 'dir_type', 'filename'),
    '_prepare_filename': ('self', 'info_dict', 'outtmpl', 'tmpl_type'),
    'prepare_outtmpl': ('self', 'outtmpl', 'info_dict', 'sanitize'),
    'urlopen': ('self', 'req'),
}


# What the download hooks lean on in yt_dlp.utils: the exception a hook
# raises to stop a download, and the process class whose __init__ is patched
# so that a cancel can end FFmpeg.
_UTILS = {
    'DownloadCancelled': lambda value: isinstance(value, type) and issubclass(value, Exception),
    'Popen': lambda value: isinstance(value, type) and issubclass(value, subprocess.Popen),
}


def missing_internals():
    missing = []
    for name, parameters in _INTERNALS.items():
        try:
            present = tuple(inspect.signature(getattr(yt_dlp.YoutubeDL, name)).parameters)
        except (AttributeError, TypeError, ValueError):
            present = ()
        if present[:len(parameters)] != parameters:
            missing.append(name)
    missing += [name for name, usable in _UTILS.items() if not usable(getattr(yt_dlp.utils, name, None))]
    return missing


def _js_runtimes():
    # Newer yt-dlp needs a JavaScript runtime for some sites and looks only for
    # deno unless told; Debian ships node.
    runtimes = getattr(getattr(yt_dlp, 'globals', None), 'supported_js_runtimes', None)
    node = shutil.which('node')
    if node and runtimes is not None and 'node' in runtimes.value:
        return {'node': {'path': node}}
    return None


JS_RUNTIMES = _js_runtimes()


def _silenced(options_json):
    options = dict(json.loads(options_json) or {})
    options.update(logger=SilentLogger(), quiet=True, no_warnings=True, noprogress=True, no_color=True)
    if JS_RUNTIMES and 'js_runtimes' not in options:
        options['js_runtimes'] = JS_RUNTIMES
    return options


def _finite(value):
    # JSON has no NaN or infinity; the service reads them as absent.
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {key: _finite(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite(item) for item in value]
    return value


def _as_json(value):
    try:
        text = json.dumps(value, ensure_ascii=False, allow_nan=False, default=str)
    except ValueError:
        text = json.dumps(_finite(value), ensure_ascii=False, default=str)
    # Lone surrogates (undecodable file names) become replacement marks.
    return text.encode('utf-8', 'replace')


def extract_info(url, options_json, stopped):
    with _LiteralPaths(_silenced(options_json)) as ydl:
        ydl.stopped = stopped
        info = ydl.extract_info(url, download=False)
        return _as_json(ydl.sanitize_info(info))


def _track_children():
    # Child processes (FFmpeg) each download started, by call number, so
    # that a cancelled download can end them. Popen is patched in place,
    # once, because the postprocessors hold their own reference to the class.
    popen = yt_dlp.utils.Popen
    if not hasattr(popen, '_plumora_children'):
        untracked_init = popen.__init__

        def tracked_init(self, *args, **kwargs):
            untracked_init(self, *args, **kwargs)
            children = popen._plumora_children.get(getattr(popen._plumora_call, 'number', None))
            if children is not None:
                children.append(self)

        popen._plumora_children = {}
        popen._plumora_call = threading.local()
        popen.__init__ = tracked_init
    return popen._plumora_children, popen._plumora_call


_children, _current_call = _track_children()


def _number_or(value, fallback=-1):
    try:
        return int(value) if value is not None else fallback
    except (TypeError, ValueError):
        return fallback


def _progress_hook(report):
    # yt-dlp's progress hook: bytes (fragments counted in), names, title.
    def hook(d):
        info = d.get('info_dict') or {}
        total = d.get('total_bytes') or d.get('total_bytes_estimate')
        if not report(str(d.get('status') or ''), str(d.get('filename') or ''), str(d.get('tmpfilename') or ''),
                      _number_or(d.get('downloaded_bytes'), 0), _number_or(total),
                      _number_or(d.get('fragment_index')), _number_or(d.get('fragment_count')),
                      str(info.get('title') or '')):
            raise yt_dlp.utils.DownloadCancelled()
    return hook


def _postprocessor_hook(report):
    # yt-dlp's postprocessor hook: which step starts or ends, on which file.
    def hook(d):
        info = d.get('info_dict') or {}
        if not report(str(d.get('postprocessor') or ''), str(d.get('status') or ''),
                      str(info.get('filepath') or info.get('_filename') or '')):
            raise yt_dlp.utils.DownloadCancelled()
    return hook


def download(url, options_json, report_progress, report_postprocess, stopped, number):
    options = _silenced(options_json)
    options.update(progress_hooks=[_progress_hook(report_progress)],
                   postprocessor_hooks=[_postprocessor_hook(report_postprocess)])
    _children[number] = []
    _current_call.number = number
    try:
        with _LiteralPaths(options) as ydl:
            ydl.stopped = stopped
            ydl.extract_info(url, download=True)
    finally:
        _current_call.number = None
        _children.pop(number, None)


def stop_children(number):
    for child in _children.get(number, ()):
        if child.poll() is None:
            child.kill()


def version():
    return str(getattr(yt_dlp.version, '__version__', '') or '')


def copy():
    location = ENTRY if os.path.isfile(ENTRY) else os.path.dirname(os.path.abspath(yt_dlp.__file__))
    return (version(), SOURCE, location, (JS_RUNTIMES or {}).get('node', {}).get('path', ''), missing_internals())


def describe(kind, error, trace):
    return (kind.__name__, str(error), ''.join(traceback.format_exception(kind, error, trace)))
)PY";

// Run by a child Python on a copy to be installed: it must import from that
// copy and make an instance. Prints the version on its last line.
constexpr char const* PROBE = R"PY(
import os
import sys

entry = sys.argv[1]
sys.path.insert(0, entry)
import yt_dlp
import yt_dlp.version

if not os.path.abspath(yt_dlp.__file__).startswith(os.path.join(os.path.abspath(entry), '')):
    raise ImportError(f'yt_dlp came from {yt_dlp.__file__}')
with yt_dlp.YoutubeDL({'quiet': True, 'no_warnings': True}):
    pass
print(yt_dlp.version.__version__)
)PY";

constexpr char const* GLUE_MODULE = "_plumora_ytdlp";

// Starts the interpreter once and leaves the GIL released, so that calls take
// it only for their own duration.
void start_interpreter() {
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
    Py_PreInitialize(&preconfig);
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.isolated = 0;
    config.use_environment = 1;
    config.user_site_directory = 1;  // a yt-dlp upgraded with pip --user is one of the copies
    config.install_signal_handlers = 0;
    // The interpreter the program was built against finds its own library,
    // whatever python3 comes first on PATH.
    PyConfig_SetBytesString(&config, &config.program_name, PLUMORA_PYTHON_EXECUTABLE);
    py::initialize_interpreter(&config, 0, nullptr, false);
    // pybind11's shared state is made here, under the GIL, not by racing
    // first calls on several threads.
    (void)py::detail::get_internals();
    PyEval_SaveThread();
  });
}

std::mutex updated_file_mutex;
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
  HeldGil() : state_(PyGILState_Ensure()) {}
  ~HeldGil() { PyGILState_Release(state_); }
  HeldGil(HeldGil const&) = delete;
  HeldGil& operator=(HeldGil const&) = delete;

 private:
  PyGILState_STATE state_;
};

SwitchGate gate;

// Runs `call` with the GIL held; a Python exception becomes an ExtractorFailure.
template <typename Call>
auto with_python(Call const& call) {
  start_interpreter();
  SwitchGate::Call const call_in_gate(gate);
  HeldGil const gil;
  try {
    return call(glue());
  } catch (py::error_already_set& error) {
    std::string type = "Exception";
    std::string message = error.what();
    std::string traceback;
    try {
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

// Ends the child processes of download `number` from any thread. Not through
// the gate: a switch waiting there for the calls in flight to end would hold
// this back until the very download it should stop had ended by itself. The
// glue found is the one the download runs on, or, once it has ended and a
// switch has dropped that glue, none or a new one without children of it.
void stop_download_children(long number) {
  start_interpreter();
  HeldGil const gil;
  try {
    py::dict modules = py::module_::import("sys").attr("modules");
    if (modules.contains(GLUE_MODULE)) modules[GLUE_MODULE].attr("stop_children")(number);
  } catch (py::error_already_set& error) {
    throw ExtractorFailure(error.what(), "Exception", "");
  }
}

ExtractorSource source_named(std::string const& name) {
  if (name == "updated") return ExtractorSource::updated;
  if (name == "user") return ExtractorSource::user;
  return ExtractorSource::system;
}

// The progress hook's report, handed on to `watch`; false stops the download.
py::cpp_function progress_reporter(DownloadWatch& watch) {
  return py::cpp_function([&watch](std::string status, std::string filename, std::string tmpfilename,
                                   std::int64_t downloaded, std::int64_t total, std::int64_t fragment_index,
                                   std::int64_t fragment_count, std::string title) {
    auto const known = [](std::int64_t value) { return value >= 0 ? std::optional(value) : std::nullopt; };
    DownloadReport const report{std::move(status), std::move(filename),   std::move(tmpfilename), downloaded,
                                known(total),      known(fragment_index), known(fragment_count),  std::move(title)};
    return watch.on_progress(report);
  });
}

// The postprocessor hook's report, handed on to `watch`.
py::cpp_function postprocess_reporter(DownloadWatch& watch) {
  return py::cpp_function(
      [&watch](std::string const& postprocessor, std::string const& status, std::string const& file) {
        return watch.on_postprocess(postprocessor, status, file);
      });
}

class YtdlpExtractor : public Extractor {
 public:
  Json extract_info(std::string const& url, Json const& options, std::function<bool()> const& stopped) override {
    std::string const text = with_python([&](py::module_ const& module) {
      py::object const asked = stopped ? py::object(py::cpp_function([&stopped] { return stopped(); })) : py::none();
      return module.attr("extract_info")(url, dump_json(options), asked).cast<std::string>();
    });
    auto parsed = parse_json(text);
    if (!parsed) throw Failure("yt-dlp returned metadata that cannot be read as JSON", "ValueError");
    return std::move(*parsed);
  }

  void download(std::string const& url, Json const& options, DownloadWatch& watch) override {
    long const number = ++calls_;
    watch.set_stopper([number] { stop_download_children(number); });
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
      auto const described = module.attr("copy")().cast<py::tuple>();
      return ExtractorCopy{described[0].cast<std::string>(), source_named(described[1].cast<std::string>()),
                           fs::path(described[2].cast<std::string>()), described[3].cast<std::string>(),
                           described[4].cast<std::vector<std::string>>()};
    });
  }

  void reload(std::function<void()> const& change) override {
    start_interpreter();
    gate.begin_switch();
    struct End {
      ~End() { gate.end_switch(); }
    } const end;
    as_import_failure([] {
      py::dict modules = py::module_::import("sys").attr("modules");
      if (!modules.contains(GLUE_MODULE)) return;
      modules[GLUE_MODULE].attr("unload")();
      modules.attr("pop")(GLUE_MODULE);
    });
    try {
      change();  // file work only: no Python runs meanwhile
    } catch (...) {
      as_import_failure([] { (void)glue(); });
      throw;
    }
    as_import_failure([] { (void)glue(); });
  }

 private:
  std::atomic<long> calls_{0};

  // Runs `step` with the GIL; a Python exception becomes an ExtractorFailure.
  template <typename Step>
  static void as_import_failure(Step const& step) {
    HeldGil const gil;
    try {
      step();
    } catch (py::error_already_set& error) {
      throw ExtractorFailure(error.what(), "ImportError", "");
    }
  }
};

}  // namespace

Extractor& ytdlp_extractor() {
  static YtdlpExtractor instance;
  return instance;
}

void set_updated_extractor_file(fs::path file) {
  std::lock_guard lock(updated_file_mutex);
  updated_file = std::move(file);
}

std::string_view extractor_program_name() { return "yt-dlp"; }

std::string probe_extractor_copy(fs::path const& file) {
  ProgramRun const run =
      run_program({PLUMORA_PYTHON_EXECUTABLE, "-I", "-c", PROBE, file.string()}, std::chrono::seconds(120));
  std::string const output = strip_spaces(run.output);
  if (run.exit_status != 0) {
    std::string const said = strip_spaces(run.errors + run.output);
    throw Failure(said.empty() ? "the test load did not finish" : said, "ImportError");
  }
  return output.substr(output.find_last_of('\n') + 1);
}

}  // namespace plumora::platform
