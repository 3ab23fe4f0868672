# Run by a child Python on a copy to be installed: it must import from that
# copy and make an instance. Prints the version on its last line.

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
