#include "pinterest/diagnostic_log.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "pinterest/constants.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/time_text.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace plumora::pinterest {

namespace {

// Text written with the system's line break, as a file opened as text writes it.
std::string with_line_breaks(std::string_view text) {
  std::string_view const line_break = platform::text_line_break();
  if (line_break == "\n") return std::string(text);
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += line_break;
    } else {
      out += c;
    }
  }
  return out;
}

// Universal line breaks: CR LF and a lone CR read as LF.
std::string universal_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

void write_pinterest_diagnostic(std::filesystem::path const& file, std::string_view url, std::string_view stage,
                                std::string_view message, std::string_view details) {
  std::string block = "[" + platform::local_timestamp() + "]\n";
  block += "URL: " + std::string(url) + "\n";
  block += "ETAPA: " + std::string(stage) + "\n";
  block += "MENSAGEM: " + std::string(message) + "\n";
  block += "DETALHES:\n";
  block += std::string(details) + "\n";
  block += std::string(DIAGNOSTIC_SEPARATOR_LENGTH, '-') + "\n";
  (void)platform::append_in_one_write(file, with_line_breaks(block));
}

std::string pinterest_diagnostic_tail(std::filesystem::path const& file, size_t characters) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> const in(platform::open_file(file, "rb"), &std::fclose);
  if (!in) {
    if (errno == ENOENT) return {};
    throw Failure(platform::os_error_text(platform::last_os_error(), file), "OSError");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    size_t const got = std::fread(buffer, 1, sizeof buffer, in.get());
    bytes.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(in.get())) throw Failure(platform::os_error_text(platform::last_os_error(), file), "OSError");
  if (!is_valid_utf8(bytes)) throw Failure("'utf-8' codec can't decode " + utf8_of(file), "UnicodeDecodeError");
  std::string const text = universal_line_breaks(bytes);
  // Back from the end over `characters` code points.
  size_t start = text.size();
  for (size_t seen = 0; start > 0 && seen < characters; ++seen) (void)code_point_before(text, start, start);
  return text.substr(start);
}

}  // namespace plumora::pinterest
