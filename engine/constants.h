#pragma once
// Fixed values of the download engine.
#include <string_view>

namespace plumora::engine {

// safe_name's answer when nothing of the text is left.
inline constexpr std::string_view FALLBACK_NAME = "midia";

inline constexpr std::string_view WRITE_TEST_FILE = ".plm_write_test.tmp";

// Messages shown to the user.
inline constexpr std::string_view MSG_FOLDER_NOT_ABSOLUTE = "Escolha uma pasta real no computador antes de baixar.";
inline constexpr std::string_view MSG_FOLDER_NOT_WRITABLE = "A pasta escolhida não está disponível para gravação.";

}  // namespace plumora::engine
