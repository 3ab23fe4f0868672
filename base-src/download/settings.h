#pragma once
// Fixed values of the captured-media download.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Messages shown to the user.
inline constexpr std::string_view MSG_NO_URL_DOWNLOADED = "Nenhuma URL de mídia pôde ser baixada";
inline constexpr std::string_view MSG_NOTHING_SELECTED = "Nenhuma mídia selecionada";
inline constexpr std::string_view MSG_NO_POST_URL = "URL original do Pin não encontrada.";
inline constexpr std::string_view MSG_NO_RESULT = "O download terminou, mas o arquivo final não foi encontrado.";
inline constexpr std::string_view MSG_NOT_FINAL_VIDEO = "O arquivo obtido não é um vídeo final válido.";
inline constexpr std::string_view MSG_ITEM_NOT_FOUND = "Mídia não encontrada.";
inline constexpr std::string_view MSG_NOT_PINTEREST = "Item não é do Pinterest.";
inline constexpr std::string_view MSG_VIDEO_FAILED = "Falha ao baixar o vídeo.";
inline constexpr std::string_view MSG_NO_FOLDER_CHOOSER = "Não foi possível abrir o seletor de pastas.";
inline constexpr std::string_view MSG_NO_FOLDER = "Nenhuma pasta de destino foi informada.";
inline constexpr std::string_view MSG_FOLDER_NOT_ABSOLUTE = "Escolha uma pasta real no computador antes de baixar.";
inline constexpr std::string_view MSG_FOLDER_NOT_WRITABLE = "A pasta escolhida não está disponível para gravação.";
inline constexpr std::string_view MSG_PATH_NOT_WRITTEN = "Este caminho não foi gravado pelo Plumora.";
inline constexpr std::string_view MSG_PATH_GONE = "Este caminho não existe mais.";
inline constexpr std::string_view MSG_PATH_NOT_OPENED = "Não foi possível abrir este caminho.";

}  // namespace plumora::download
