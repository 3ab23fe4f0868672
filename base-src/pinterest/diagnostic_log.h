#pragma once
// The Pinterest diagnostic log: one block per failed analysis, appended.
#include <filesystem>
#include <string>
#include <string_view>

namespace plumora::pinterest {

// Appends one block (time, link, stage, message, details, separator) to
// `file` in a single write, so that concurrent blocks stay whole. Never fails.
void write_pinterest_diagnostic(std::filesystem::path const& file, std::string_view url, std::string_view stage,
                                std::string_view message, std::string_view details = {});

// The last `characters` characters of the log, line breaks read as "\n";
// empty when there is no log. Raises a Failure when it cannot be read or is
// not UTF-8.
[[nodiscard]] std::string pinterest_diagnostic_tail(std::filesystem::path const& file, size_t characters);

}  // namespace plumora::pinterest
