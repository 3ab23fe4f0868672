#pragma once
// Fixed values of the Pinterest analysis.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plumora::pinterest {

// Page probe: the request.
inline constexpr std::string_view PAGE_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/151.0.0.0 "
    "Safari/537.36";
inline constexpr std::string_view PAGE_ACCEPT =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8";
inline constexpr std::string_view PAGE_ACCEPT_LANGUAGE = "pt-BR,pt;q=0.9,en-US;q=0.8,en;q=0.7";
inline constexpr std::chrono::seconds PAGE_TIMEOUT{35};

// Page probe: reading the page.
inline constexpr std::string_view IMAGE_CDN_DOMAIN = "pinimg.com";
inline constexpr std::string_view ORIGINALS_PATH = "/originals/";
inline constexpr std::string_view SITE_ASSET_HOST = "//s.pinimg.com/";
inline constexpr size_t MAX_SECOND_PASS_CHARACTERS = 2'000'000;
inline constexpr std::string_view DEFAULT_TITLE = "Pinterest";
inline constexpr std::string_view DEFAULT_POST_ID = "pin";
inline constexpr std::string_view BEST_AVAILABLE = "Melhor disponível";
inline constexpr std::string_view BEST_IMAGE_AVAILABLE = "Melhor imagem disponível";
inline constexpr std::string_view PAGE_WITHOUT_MEDIA =
    "A página do Pin abriu, mas não encontrei imagem ou vídeo principal nos metadados.";
inline constexpr std::string_view PAGE_NOT_A_PIN =
    "Este endereço do Pinterest não é de um Pin (perfil, pasta ou busca): informe o link de um Pin.";
inline constexpr std::string_view SOURCE_PAGE = "pinterest-html";

// Extractor stage.
inline constexpr int EXTRACTOR_SOCKET_TIMEOUT = 30;
inline constexpr int EXTRACTOR_RETRIES = 5;
inline constexpr std::string_view SOURCE_EXTRACTOR = "yt-dlp";
inline constexpr std::string_view MSG_INVALID_METADATA = "O Pinterest não retornou metadados válidos.";

// Links.
inline constexpr std::string_view PINTEREST_MAIN_PREFIX = "https://www.pinterest.com/";
inline constexpr std::string_view PINTEREST_REGIONAL_PREFIX = "https://br.pinterest.com/";
inline constexpr std::string_view PINTEREST_HOST_WORD = "pinterest.";
inline constexpr std::string_view PINTEREST_SHORT_LINK_DOMAIN = "pin.it";

// Single-link analysis.
inline constexpr std::string_view MSG_MISSING_LINK = "Informe um link do Pinterest.";
inline constexpr std::string_view MSG_NOT_PINTEREST = "Este analisador profundo é destinado ao Pinterest.";
inline constexpr std::string_view MSG_FALLBACK_FOUND =
    "A análise direta falhou, mas encontrei este Pin na captura do navegador.";
inline constexpr std::string_view MSG_NO_STRATEGY_WORKED = "Não consegui obter a mídia pelas estratégias disponíveis.";
inline constexpr std::string_view FALLBACK_SOURCE = "captura-do-navegador";
inline constexpr std::string_view UNKNOWN_VERSION = "desconhecida";
inline constexpr size_t MAX_TRACE_ENTRIES = 8;
inline constexpr size_t DIAGNOSTIC_SEPARATOR_LENGTH = 76;
inline constexpr size_t DIAGNOSTIC_TAIL_CHARACTERS = 12'000;

// Re-analysis of captured Pins.
inline constexpr std::int64_t RECENT_CAPTURE_SECONDS = 180;
inline constexpr size_t CLASSIFICATION_WORKERS = 3;

}  // namespace plumora::pinterest
