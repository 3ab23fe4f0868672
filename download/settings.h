#pragma once
// Fixed values of the captured-media download.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace plumora::download {

// safe_name's answer when nothing of the text is left.
inline constexpr char const* FALLBACK_NAME = "midia";

// Browser identification of every request of a batch download.
inline constexpr char const* BATCH_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/150 Safari/537.36";
inline constexpr char const* BATCH_ACCEPT = "*/*";
// Referer of an item without a post address.
inline constexpr char const* INSTAGRAM_HOME = "https://www.instagram.com/";
inline constexpr char const* PINTEREST_HOME = "https://www.pinterest.com/";

// For connecting and for each wait for data; a transfer as a whole has no limit.
inline constexpr std::chrono::seconds BATCH_TIMEOUT{120};
inline constexpr std::size_t BODY_PIECE_BYTES = 524288;

// Name limits of safe_name, in characters.
inline constexpr std::size_t PLATFORM_NAME_LIMIT = 30;
inline constexpr std::size_t TITLE_NAME_LIMIT = 70;
inline constexpr std::size_t POST_ID_NAME_LIMIT = 40;
// The longest file name the usual file systems take, in bytes; 70 emoji
// would be 280. Titles are cut further to keep whole names within it.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;
// Room for the longest extension a download may get (".jpeg", ".webm", ".avif").
inline constexpr std::size_t MAX_EXTENSION_BYTES = 5;

// A downloaded Pinterest video smaller than this is no final video.
inline constexpr std::uintmax_t MIN_VIDEO_BYTES = 100000;
inline constexpr int EXTRACTOR_RETRIES = 10;
inline constexpr int EXTRACTOR_FRAGMENT_RETRIES = 10;
inline constexpr int EXTRACTOR_CONCURRENT_FRAGMENTS = 4;

inline constexpr char const* FOLDER_CHOOSER_TITLE = "Escolha onde salvar os arquivos";
inline constexpr char const* WRITE_TEST_FILE = ".plm_write_test.tmp";

}  // namespace plumora::download
