#pragma once
// yt-dlp's output templates for its command line, where the child-process
// extractor cannot replace yt-dlp's own methods as the in-process glue does.
#include <optional>
#include <string>
#include <string_view>

namespace plumora::platform {

// Marks each field of a marked template (see below) on both sides; yt-dlp's
// sanitizer removes control characters from field values.
inline constexpr char FIELD_MARK = '\x1e';

// `output_template` with its literal text kept literal through what yt-dlp's
// command line does to a template before filling it in: it expands a leading
// "~" and every "$NAME" (and, on Windows, "%NAME%", which the template's
// doubled '%' already keeps). An empty field goes after the '$' and before
// the '~', so that neither is followed by a name any more.
[[nodiscard]] std::string command_line_template(std::string_view output_template);

// Whether `output_template` has text fields (every field but the extension),
// whose cut the marked and fitted templates below take care of.
[[nodiscard]] bool has_text_fields(std::string_view output_template);

// `output_template` with each text field between two FIELD_MARKs, for a run
// that prints the name it gives.
[[nodiscard]] std::string marked_template(std::string_view output_template);

// What the in-process extractor names a file whose name is over
// EXTRACTOR_NAME_BYTES, given `marked_name`, the name the marked template
// gave: the template with its text fields as literal text, each cut to one
// length in bytes (at a character boundary, trailing white space removed),
// the largest that lets the name fit. None when the name fits as it is, when
// no length does, or when `marked_name` is not the marked template's.
[[nodiscard]] std::optional<std::string> fitted_template(std::string_view output_template,
                                                         std::string_view marked_name);

}  // namespace plumora::platform
