#pragma once
// yt-dlp's zip application, as its releases ship it, made from the yt_dlp
// package Python finds (Debian's, or a newer one first on PYTHONPATH).
#include <filesystem>

namespace plumora {

// Writes the zip application to `file`, and its version to `file`.version.
void make_ytdlp_zip(std::filesystem::path const& file);

}  // namespace plumora
