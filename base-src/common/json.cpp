#include "common/json.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace plumora {

namespace {

// Builds the document from nlohmann's SAX events. Its own DOM builder is
// quadratic twice over: with a callback (which the depth bound needs) it
// rescans the parent at every container's end, and an ordered object looks
// up each new member name by a linear search. This one is linear: the depth
// is counted here, and a large object indexes its member names.
class Builder {
 public:
  explicit Builder(int max_depth) : max_depth_(static_cast<size_t>(max_depth)) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, Json::string_t const&) { return place(value); }
  bool string(Json::string_t& value) { return place(std::move(value)); }
  bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }
  bool start_object(size_t) { return open(Json::object()); }
  bool start_array(size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(size_t, std::string const&, nlohmann::detail::exception const&) { return false; }

  bool key(Json::string_t& name) {
    Open& top = open_.back();
    auto& members = top.value->get_ref<Json::object_t&>();
    auto& list = static_cast<Json::object_t::Container&>(members);
    size_t at = list.size();
    if (top.names) {
      if (auto const found = top.names->find(name); found != top.names->end()) at = found->second;
    } else {
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].first == name) {
          at = i;
          break;
        }
      }
    }
    if (at == list.size()) {
      list.emplace_back(std::move(name), nullptr);
      if (top.names) {
        top.names->emplace(list.back().first, at);
      } else if (list.size() > INDEXED_OBJECT_SIZE) {
        top.names = std::make_unique<std::unordered_map<std::string, size_t>>();
        for (size_t i = 0; i < list.size(); ++i) top.names->emplace(list[i].first, i);
      }
    }
    // The last of duplicate names gives the value, the first the place.
    member_ = &list[at].second;
    return true;
  }

  [[nodiscard]] bool too_deep() const { return too_deep_; }
  [[nodiscard]] Json take() { return std::move(root_); }

 private:
  // Objects up to this many members find names by a scan, cheaper than a map.
  static constexpr size_t INDEXED_OBJECT_SIZE = 16;

  struct Open {
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, size_t>> names;
  };

  Json* put(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* const parent = open_.back().value;
    if (parent->is_array()) {
      auto& elements = parent->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool place(Json&& value) {
    (void)put(std::move(value));
    return true;
  }
  bool open(Json&& empty) {
    if (open_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back({put(std::move(empty)), nullptr});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  size_t max_depth_;
  bool too_deep_ = false;
  Json root_;
  Json* member_ = nullptr;
  std::vector<Open> open_;
};

}  // namespace

std::optional<Json> parse_json(std::string_view text, int max_depth) {
  Builder builder(max_depth);
  if (!Json::sax_parse(text.begin(), text.end(), &builder) || builder.too_deep()) return std::nullopt;
  return builder.take();
}

std::string dump_json(Json const& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::vector<std::string_view>> json_array_elements(std::string_view text, int max_depth) {
  size_t at = 0;
  auto const skip_space = [&] {
    while (at < text.size() && is_json_space(text[at])) ++at;
  };
  skip_space();
  if (at == text.size() || text[at] != '[') return std::nullopt;
  ++at;
  std::vector<std::string_view> elements;
  skip_space();
  if (at < text.size() && text[at] == ']') {
    ++at;
  } else {
    while (true) {
      size_t const start = at;
      int depth = 1;
      bool in_text = false;
      for (; at < text.size(); ++at) {
        char const c = text[at];
        if (in_text) {
          if (c == '\\')
            ++at;
          else if (c == '"')
            in_text = false;
        } else if (c == '"') {
          in_text = true;
        } else if (c == '[' || c == '{') {
          if (++depth > max_depth) return std::nullopt;
        } else if (c == ']' || c == '}') {
          if (--depth > 0) continue;
          if (c == '}') return std::nullopt;  // closes the array: only ']' may
          break;
        } else if (c == ',' && depth == 1) {
          break;
        }
      }
      if (at >= text.size()) return std::nullopt;
      std::string_view element = text.substr(start, at - start);
      while (!element.empty() && is_json_space(element.front())) element.remove_prefix(1);
      while (!element.empty() && is_json_space(element.back())) element.remove_suffix(1);
      elements.push_back(element);
      if (text[at++] == ']') break;
    }
  }
  skip_space();
  if (at != text.size()) return std::nullopt;
  return elements;
}

}  // namespace plumora
