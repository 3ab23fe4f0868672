#pragma once
// Messages the service frame and its own endpoints show to the user.
#include <string_view>

namespace plumora::server {

inline constexpr std::string_view MSG_BAD_REQUEST = "Requisição inválida.";
inline constexpr std::string_view MSG_FORBIDDEN = "Acesso negado.";
inline constexpr std::string_view MSG_NO_SUCH_ENDPOINT = "Endpoint da API não encontrado.";
inline constexpr std::string_view MSG_METHOD_NOT_ALLOWED = "Método não permitido para este endpoint.";
inline constexpr std::string_view MSG_REQUEST_TOO_LARGE = "Requisição grande demais.";
inline constexpr std::string_view MSG_INTERNAL_ERROR = "Erro interno no Plumora.";
inline constexpr std::string_view MSG_NO_EXTENSION_FOLDER = "Pasta da extensão não encontrada.";
inline constexpr std::string_view MSG_FILE_MANAGER_FAILED = "Não consegui abrir o gerenciador de arquivos.";

}  // namespace plumora::server
