#pragma once
// Messages the extractor's install, update and rollback show to the user.
#include <string_view>

namespace plumora::extractor {

inline constexpr std::string_view MSG_NOT_LOADED = "O extrator não pôde ser carregado.";
inline constexpr std::string_view MSG_NO_EARLIER_VERSION = "Não há versão anterior do extrator para voltar.";
inline constexpr std::string_view MSG_ROLL_BACK_FAILED = "Não foi possível voltar à versão anterior do extrator.";
inline constexpr std::string_view MSG_BAD_SIGNATURE = "A assinatura da atualização do extrator não confere.";
inline constexpr std::string_view MSG_NOT_SIGNED_BY_YTDLP =
    "A atualização do extrator não foi assinada pela chave oficial do yt-dlp.";
inline constexpr std::string_view MSG_BAD_CHECKSUM =
    "O arquivo da atualização do extrator não confere com a soma de verificação.";
inline constexpr std::string_view MSG_UPDATE_NOT_FETCHED = "Não foi possível baixar a atualização do extrator.";
inline constexpr std::string_view MSG_NEW_VERSION_NOT_LOADED = "A nova versão do extrator não carregou.";
inline constexpr std::string_view MSG_UPDATE_NOT_INSTALLED = "Não foi possível instalar a atualização do extrator.";
inline constexpr std::string_view MSG_UPDATE_FAILED = "Não foi possível atualizar o extrator.";
inline constexpr std::string_view MSG_VERIFIER_UNAVAILABLE =
    "Não foi possível verificar a assinatura da atualização: o verificador não está disponível.";
inline constexpr std::string_view MSG_NOT_INSTALLED =
    "O extrator de mídia ainda não está instalado. Conecte-se à internet e tente de novo.";

// The stage a task shows while the extractor's release is fetched and checked.
inline constexpr char const* STAGE_INSTALLING = "instalando o extrator";
// What the update's task is listed as.
inline constexpr std::string_view UPDATE_TASK_LABEL = "yt-dlp";

}  // namespace plumora::extractor
