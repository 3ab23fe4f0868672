#pragma once
#include <optional>
#include <string>

namespace plumora::download {

// The FFmpeg executable: the `ffmpeg` command on PATH, else `ffmpeg` or
// `bin/ffmpeg` in the working folder, else the copy shipped beside the
// program (<resource base>/ffmpeg/ffmpeg); `ffmpeg.exe` on Windows. Looked up afresh on every call;
// nothing when none is found. Never fails.
[[nodiscard]] std::optional<std::string> find_ffmpeg();

}  // namespace plumora::download
