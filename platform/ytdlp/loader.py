# Runs first inside the service's interpreter, in the module it made, with
# UPDATED_FILE set: puts the newest usable yt-dlp first on the path and
# imports it. Versions are read from each copy's version.py without importing
# it.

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
