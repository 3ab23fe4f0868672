#include "tests/support/ytdlp_zip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace plumora {

void make_ytdlp_zip(std::filesystem::path const& file) {
  std::string const command =
      "/usr/bin/python3 -c \"import os, sys, zipfile, yt_dlp, yt_dlp.version\n"
      "root = os.path.dirname(os.path.dirname(yt_dlp.__file__))\n"
      "open(sys.argv[1] + '.version', 'w').write(yt_dlp.version.__version__)\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as out:\n"
      "    out.write(os.path.join(root, 'yt_dlp', '__main__.py'), '__main__.py')\n"
      "    for folder, _, files in os.walk(os.path.join(root, 'yt_dlp')):\n"
      "        for name in files:\n"
      "            if name.endswith('.py'):\n"
      "                path = os.path.join(folder, name)\n"
      "                out.write(path, os.path.relpath(path, root))\n\" '" +
      file.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace plumora
