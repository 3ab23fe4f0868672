#include "history/history.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "common/text.h"
#include "common/values.h"
#include "platform/files.h"
#include "platform/os_error.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace plumora::history {

namespace fs = std::filesystem;

namespace {

std::string read_whole(fs::path const& file) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> const in(platform::open_file(file, "rb"), &std::fclose);
  if (!in) {
    std::error_code const ec(errno, std::generic_category());
    if (ec == std::errc::no_such_file_or_directory) return {};
    throw Failure(platform::os_error_text(ec, file), "OSError");
  }
  std::string text;
  char buffer[1 << 16];
  while (size_t const got = std::fread(buffer, 1, sizeof buffer, in.get())) text.append(buffer, got);
  if (std::ferror(in.get())) throw Failure("não consegui ler " + utf8_of(file), "OSError");
  return text;
}

std::string joined(std::vector<std::string> const& lines) {
  std::string text;
  for (std::string const& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

bool matches(Json const& entry, std::string const& query) {
  for (char const* key : {"title", "path", "site", "source"}) {
    Json const* value = member(entry, key);
    if (value != nullptr && value->is_string() &&
        lower(value->get_ref<std::string const&>()).find(query) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string utc_time_text() {
  using namespace std::chrono;
  auto const now = floor<seconds>(system_clock::now());
  auto const day = floor<days>(now);
  year_month_day const date{day};
  hh_mm_ss const time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

void History::load(fs::path file) {
  std::string const text = read_whole(file);
  std::vector<std::string> lines;
  bool rewrite = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t const end = text.find('\n', start);
    if (end == std::string::npos) {
      rewrite = true;  // torn by a crash in the middle of an append
      break;
    }
    if (end > start) lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  if (lines.size() > MAX_ENTRIES) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(MAX_ENTRIES));
    rewrite = true;
  }
  if (rewrite) platform::replace_file_durably(file, joined(lines));
  std::lock_guard const lock(lock_);
  file_ = std::move(file);
  lines_ = std::move(lines);
}

bool History::add(Record const& record) {
  Json entry = {{"time", utc_time_text()}, {"kind", record.kind},       {"source", record.source},
                {"title", record.title},   {"site", record.site},       {"path", nullptr},
                {"size", nullptr},         {"outcome", record.outcome}, {"reason", record.reason},
                {"retry", record.retry}};
  if (record.file) {
    entry["path"] = utf8_of(*record.file);
    std::error_code ec;
    if (auto const size = fs::file_size(*record.file, ec); !ec) entry["size"] = size;
  }
  std::string line = dump_json(entry);
  std::lock_guard const lock(lock_);
  if (file_.empty() || !platform::append_durably(file_, line + '\n')) return false;
  lines_.push_back(std::move(line));
  return true;
}

Page History::page(size_t offset, size_t limit, std::string_view query) const {
  std::string const wanted = lower(strip_spaces(query));
  Page page;
  std::lock_guard const lock(lock_);
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    // Without a query only the lines shown are parsed.
    bool const shown = page.total >= offset && page.entries.size() < limit;
    if (wanted.empty() && !shown) {
      ++page.total;
      continue;
    }
    std::optional<Json> entry = parse_json(*line);
    if (!entry || !entry->is_object() || (!wanted.empty() && !matches(*entry, wanted))) continue;
    if (shown) page.entries.push_back(std::move(*entry));
    ++page.total;
  }
  return page;
}

void History::clear() {
  std::lock_guard const lock(lock_);
  if (!file_.empty()) platform::replace_file_durably(file_, "");
  lines_.clear();
}

bool History::names(fs::path const& path) const {
  std::error_code ec;
  fs::path wanted = fs::weakly_canonical(path, ec);
  if (ec) return false;
  if (!wanted.has_filename()) wanted = wanted.parent_path();
  // Only lines holding the folder's text can name it or a file in it.
  std::string const folder_text = dump_json(utf8_of(wanted.parent_path()));
  std::string const needle = folder_text.substr(1, folder_text.size() - 2);
  std::vector<std::string> candidates;
  {
    std::lock_guard const lock(lock_);
    for (std::string const& line : lines_) {
      if (line.find(needle) != std::string::npos) candidates.push_back(line);
    }
  }
  for (std::string const& line : candidates) {
    std::optional<Json> const entry = parse_json(line);
    if (!entry || !entry->is_object()) continue;
    Json const* saved = member(*entry, "path");
    if (saved == nullptr || !saved->is_string()) continue;
    fs::path const file = path_from_utf8(saved->get<std::string>());
    if ((file == wanted || file.parent_path() == wanted) && fs::is_regular_file(file, ec)) return true;
  }
  return false;
}

std::size_t History::size() const {
  std::lock_guard const lock(lock_);
  return lines_.size();
}

}  // namespace plumora::history
