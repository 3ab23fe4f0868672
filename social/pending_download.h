#pragma once
// TEMPORARY: stands in for download/naming.h until the download helpers land.
#include <optional>
#include <string>

[[nodiscard]] std::optional<std::string> find_ffmpeg();
