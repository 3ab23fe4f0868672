# Runs inside the service's interpreter after loader.py, in the same module:
# SOURCE and ENTRY are the loader's, NAME_BYTES and JS_RUNTIME the service's.
# Every call gets its own YoutubeDL, closed by the `with`; the silent logger
# is what keeps yt-dlp's errors off the console ("quiet" alone still prints
# them).

import inspect
import json
import math
import os
import socket
import subprocess
import sys
import threading
import traceback
import weakref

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
    if not TLS_SHARED:
        missing.append('make_ssl_context')
    return missing


def _js_runtimes():
    # Newer yt-dlp needs a JavaScript runtime for some sites, and would look
    # for one on PATH; it is given the one the service found at its absolute
    # path, (name, path), if any.
    runtimes = getattr(getattr(yt_dlp, 'globals', None), 'supported_js_runtimes', None)
    if JS_RUNTIME and runtimes is not None and JS_RUNTIME[0] in runtimes.value:
        return {JS_RUNTIME[0]: {'path': JS_RUNTIME[1]}}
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


def _share_tls_contexts():
    # Each call's YoutubeDL makes a TLS context and loads the whole bundle of
    # authorities into it, under OpenSSL's locks: 64 analyses at once spent
    # most of their time there. One context is made for each TLS setting and
    # shared by every call; nothing changes a context once it is made.
    # Newer yt-dlp builds contexts in its networking package, older in
    # make_HTTPS_handler. False when neither is there.
    made = {}
    lock = threading.Lock()
    try:
        import yt_dlp.networking.common as networking
    except ImportError:
        networking = None
    make_context = getattr(networking, 'make_ssl_context', None)
    if make_context is not None:
        def shared_context(*args, **kwargs):
            key = repr((args, sorted(kwargs.items())))
            with lock:
                if key not in made:
                    made[key] = make_context(*args, **kwargs)
                return made[key]
        networking.make_ssl_context = shared_context
        return True

    ydl_module = sys.modules[yt_dlp.YoutubeDL.__module__]
    make_handler = getattr(ydl_module, 'make_HTTPS_handler', None)
    handler_class = getattr(yt_dlp.utils, 'YoutubeDLHTTPSHandler', None)
    if make_handler is None or handler_class is None:
        return False
    settings = ('nocheckcertificate', 'legacyserverconnect', 'client_certificate', 'client_certificate_key',
                'client_certificate_password')

    def shared_handler(params, **kwargs):
        key = repr([params.get(name) for name in settings] + ['no-certifi' in (params.get('compat_opts') or ())])
        with lock:
            context = made.get(key)
            if context is None:
                handler = make_handler(params, **kwargs)
                made[key] = handler._context
                return handler
        return handler_class(params, context=context, **kwargs)
    ydl_module.make_HTTPS_handler = shared_handler
    return True


TLS_SHARED = _share_tls_contexts()


def _track_instances(cls, keep):
    # The instances of `cls` each call made, by call number, each handed to
    # `keep` with that call's collection. The class is patched once, in
    # place, because other modules hold their own reference to it.
    if not hasattr(cls, '_plumora_made'):
        untracked_init = cls.__init__

        def tracked_init(self, *args, **kwargs):
            untracked_init(self, *args, **kwargs)
            made = cls._plumora_made.get(getattr(cls._plumora_call, 'number', None))
            if made is not None:
                keep(made, self)

        cls._plumora_made = {}
        cls._plumora_call = threading.local()
        cls.__init__ = tracked_init
    return cls._plumora_made, cls._plumora_call


# Sockets each call opened, so that a cancel can shut down one that a read
# waits on: a stop asked before each request does not reach a site that stops
# answering in the middle of one. TLS sockets are made through it too.
_sockets, _socket_call = _track_instances(socket.socket, lambda made, sock: made.add(sock))


class _stoppable:
    # A call stopped while it ran ends as stopped, not in the words of the
    # read that the stop cut. An analysis that still made something of what
    # it had (a direct link needs no reply) is stopped all the same; a
    # download that got to its end keeps its file.
    def __init__(self, stopped, finished_counts):
        self.stopped = stopped
        self.finished_counts = finished_counts

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        if self.stopped is None or (kind is not None and issubclass(kind, yt_dlp.utils.DownloadCancelled)):
            return False
        failed = kind is not None and issubclass(kind, Exception)
        if (failed or (kind is None and not self.finished_counts)) and self.stopped():
            raise yt_dlp.utils.DownloadCancelled() from error
        return False


def extract_info(url, options_json, stopped, number):
    with _numbered(number), _stoppable(stopped, finished_counts=False), _LiteralPaths(_silenced(options_json)) as ydl:
        ydl.stopped = stopped
        info = ydl.extract_info(url, download=False)
        return _as_json(ydl.sanitize_info(info))


# Child processes (FFmpeg) each download started, so that a cancelled
# download can end them; the postprocessors hold their own reference to Popen.
_children, _current_call = _track_instances(yt_dlp.utils.Popen, lambda made, child: made.append(child))


class _numbered:
    # The child processes and sockets the calling thread starts meanwhile
    # belong to call `number`.
    def __init__(self, number):
        self.number = number

    def __enter__(self):
        _children[self.number] = []
        _sockets[self.number] = weakref.WeakSet()
        _current_call.number = _socket_call.number = self.number

    def __exit__(self, *exception):
        _current_call.number = _socket_call.number = None
        _children.pop(self.number, None)
        _sockets.pop(self.number, None)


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
    options.update(progress_hooks=[_progress_hook(report_progress)])
    with _numbered(number), _stoppable(stopped, finished_counts=True), _LiteralPaths(options) as ydl:
        # Added once made, not as an option: yt-dlp gives each
        # postprocessor of its options the option's hooks twice.
        ydl.add_postprocessor_hook(_postprocessor_hook(report_postprocess))
        ydl.stopped = stopped
        ydl.extract_info(url, download=True)


def stop_call(number):
    # Ends the child processes of call `number` and shuts its sockets down:
    # a read waiting on one ends at once, and the call stops at its next
    # request. The shutdown is the plain socket's, leaving the TLS layer to
    # the reading thread.
    for child in _children.get(number, ()):
        if child.poll() is None:
            child.kill()
    for sock in list(_sockets.get(number, ())):
        try:
            socket.socket.shutdown(sock, socket.SHUT_RDWR)
        except OSError:
            pass


def version():
    return str(getattr(yt_dlp.version, '__version__', '') or '')


def copy():
    location = ENTRY if os.path.isfile(ENTRY) else os.path.dirname(os.path.abspath(yt_dlp.__file__))
    runtime = next(iter((JS_RUNTIMES or {}).values()), {})
    return (version(), SOURCE, location, runtime.get('path', ''), missing_internals())


def describe(kind, error, trace):
    return (kind.__name__, str(error), ''.join(traceback.format_exception(kind, error, trace)))
