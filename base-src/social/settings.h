#pragma once
// Fixed values of link analysis and link download.
#include <array>
#include <cstdint>
#include <string_view>

namespace plumora::social {

// Extractor settings of an analysis.
inline constexpr int ANALYSIS_SOCKET_TIMEOUT = 30;
inline constexpr int ANALYSIS_RETRIES = 5;

// Extensions of a format that names no codec but is a video file.
inline constexpr std::array<std::string_view, 5> VIDEO_CONTAINERS{"mp4", "webm", "mkv", "mov", "m4v"};

// At most this many heights are offered, the highest ones.
inline constexpr size_t MAX_LISTED_HEIGHTS = 12;

// Extractor settings of a download.
inline constexpr int DOWNLOAD_SOCKET_TIMEOUT = 30;
inline constexpr int DOWNLOAD_RETRIES = 10;
inline constexpr int DOWNLOAD_FRAGMENT_RETRIES = 10;
inline constexpr int DOWNLOAD_CONCURRENT_FRAGMENTS = 8;
inline constexpr std::string_view OUTPUT_NAME_TEMPLATE = "%(title).90B [%(id)s].%(ext)s";
inline constexpr std::string_view MERGE_CONTAINER = "mp4";
inline constexpr std::string_view DEFAULT_QUALITY = "1080";
// Height limits of YouTube when none was given.
inline constexpr std::string_view YOUTUBE_SPEED_HEIGHT = "1080";
inline constexpr std::string_view YOUTUBE_QUALITY_HEIGHT = "2160";

// What a finished download may be, by its last extension (any case).
inline constexpr std::array<std::string_view, 7> MEDIA_EXTENSIONS{".m4a", ".mkv",  ".mov", ".mp3",
                                                                  ".mp4", ".opus", ".webm"};
// Anything smaller cannot be a playable video (decimal, not KiB).
inline constexpr std::uintmax_t MIN_VIDEO_BYTES = 100000;

// Kind folders below the platform folder.
inline constexpr std::string_view AUDIO_FOLDER = "audios";
inline constexpr std::string_view VIDEO_FOLDER = "videos";

// Texts of the summary when the metadata has none.
inline constexpr std::string_view DEFAULT_TITLE = "Mídia";
inline constexpr std::string_view DEFAULT_POST_ID = "media";
inline constexpr std::string_view BEST_AVAILABLE = "Melhor disponível";

// Messages.
inline constexpr std::string_view MSG_NO_LINK = "Informe um link.";
inline constexpr std::string_view MSG_UNKNOWN_PLATFORM_LIST =
    "Plataforma não reconhecida. Use YouTube, Facebook, Instagram, TikTok ou Pinterest.";
inline constexpr std::string_view MSG_UNKNOWN_PLATFORM = "Plataforma não reconhecida.";
inline constexpr std::string_view MSG_BAD_LINK = "Link inválido.";
inline constexpr std::string_view MSG_ANALYSIS_FAILED = "Não consegui analisar este link.";
inline constexpr std::string_view MSG_DOWNLOAD_FAILED = "Não consegui concluir o download.";
inline constexpr std::string_view MSG_NO_METADATA = "A plataforma não retornou metadados válidos.";
inline constexpr std::string_view MSG_NO_FFMPEG =
    "FFmpeg não foi localizado. Recrie o instalador executando GERAR_INSTALADOR_WINDOWS.bat.";
inline constexpr std::string_view MSG_NO_RESULT = "O download terminou, mas o arquivo final não foi encontrado.";
inline constexpr std::string_view MSG_TOO_SMALL = "O arquivo final é pequeno demais para ser um vídeo válido.";

}  // namespace plumora::social
