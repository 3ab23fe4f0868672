#include "download/output_folders.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "download/files.h"
#include "download/settings.h"
#include "platform/os_error.h"
#include "platform/paths.h"

#include <fstream>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

struct SuggestedFolder {
  char const* label;
  platform::UserFolder which;
};
constexpr SuggestedFolder SUGGESTED_FOLDERS[] = {{"Downloads", platform::UserFolder::downloads},
                                                 {"Vídeos", platform::UserFolder::videos},
                                                 {"Imagens", platform::UserFolder::pictures},
                                                 {"Documentos", platform::UserFolder::documents},
                                                 {"Área de Trabalho", platform::UserFolder::desktop}};

void write_test_file(fs::path const& folder) {
  fs::path const file = folder / WRITE_TEST_FILE;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !(out << "ok") || !(out.flush())) {
      throw Failure(platform::os_error_text(platform::last_os_error(), file), "OSError");
    }
  }
  std::error_code ec;
  fs::remove(file, ec);  // a file already gone is fine
  if (ec) throw Failure(platform::os_error_text(ec, file), "OSError");
}

}  // namespace

Json default_folder_list() {
  Json folders = Json::array();
  folders.push_back({{"label", "Pasta do programa"}, {"path", utf8_of(resolved("downloads"))}});
  for (auto const& [label, which] : SUGGESTED_FOLDERS) {
    std::optional<fs::path> const folder = platform::user_folder(which);
    std::error_code ec;
    if (folder && fs::exists(*folder, ec)) folders.push_back({{"label", label}, {"path", utf8_of(resolved(*folder))}});
  }
  return folders;
}

bool names_no_folder(std::string_view text) { return text.find('\0') != std::string_view::npos; }

FolderCheck check_output_folder(std::string_view text) {
  std::string const trimmed = strip_spaces(text);
  if (trimmed.empty()) return {FolderProblem::missing};
  if (names_no_folder(trimmed)) return {FolderProblem::not_writable, {}, NUL_IN_PATH};
  try {
    fs::path const folder = platform::expand_home(trimmed);
    if (!folder.is_absolute()) return {FolderProblem::not_absolute};
    create_folder(folder);
    write_test_file(folder);
    return {FolderProblem::none, resolved(folder)};
  } catch (std::exception const& failure) {
    return {FolderProblem::not_writable, {}, failure.what()};
  }
}

fs::path chooser_start_folder(std::string const& initial) {
  if (names_no_folder(initial)) return platform::home_folder();
  fs::path const start = platform::expand_home(initial);
  std::error_code ec;
  return fs::is_directory(start, ec) ? start : platform::home_folder();
}

}  // namespace plumora::download
