#pragma once
// Fixed values of the download engine.
#include <cstdint>
#include <string_view>

namespace plumora::engine {

// safe_name's answer when nothing of the text is left.
inline constexpr std::string_view FALLBACK_NAME = "midia";

inline constexpr std::string_view WRITE_TEST_FILE = ".plm_write_test.tmp";

// Python's text for a path holding a NUL, which the system would take as the
// path's end: "a\0b" would create "a".
inline constexpr std::string_view NUL_IN_PATH = "embedded null byte";

// Names of partial files and scratch folders (partial_files.h).
inline constexpr std::string_view PARTIAL_PREFIX = ".plumora-";
inline constexpr std::string_view PARTIAL_SUFFIX = ".part";
inline constexpr std::string_view SCRATCH_SUFFIX = ".scratch";

// A downloaded video smaller than this cannot be a playable one (decimal, not KiB).
inline constexpr std::uintmax_t MIN_VIDEO_BYTES = 100000;

// Messages shown to the user.
inline constexpr std::string_view MSG_NO_RESULT = "O download terminou, mas o arquivo final não foi encontrado.";
inline constexpr std::string_view MSG_FOLDER_NOT_ABSOLUTE = "Escolha uma pasta real no computador antes de baixar.";
inline constexpr std::string_view MSG_FOLDER_NOT_WRITABLE = "A pasta escolhida não está disponível para gravação.";

}  // namespace plumora::engine
