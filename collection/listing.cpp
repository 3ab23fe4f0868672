#include "collection/listing.h"

#include "common/json.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace plumora::collection {

namespace {

// A listing is a run of pieces, each the first `head` bytes of a shared text
// followed by a text of its own: the rows' texts are never copied whole.
class Listing final : public api::JsonStream {
 public:
  Listing(std::vector<ItemMap::Row> rows, std::string prefix, std::string suffix) {
    std::vector<ItemMap::Row const*> const ordered = in_listing_order(rows);
    pieces_.reserve(ordered.size() + 2);
    pieces_.push_back({nullptr, 0, std::move(prefix) + "["});
    for (ItemMap::Row const* row : ordered) {
      pieces_.push_back(listed(*row));
      if (row != ordered.back()) pieces_.back().tail += ',';
    }
    pieces_.push_back({nullptr, 0, "]" + std::move(suffix)});
    starts_.reserve(pieces_.size());
    for (Piece const& piece : pieces_) {
      starts_.push_back(size_);
      size_ += piece.head + piece.tail.size();
    }
  }

  [[nodiscard]] size_t size() const override { return size_; }

  void write(size_t offset, size_t budget, std::string& out) const override {
    size_t const end = out.size() + std::min(budget, size_ - offset);
    size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
    for (size_t at = offset - starts_[i]; out.size() < end; ++i, at = 0) {
      Piece const& piece = pieces_[i];
      if (at < piece.head) {
        size_t const taken = std::min(piece.head - at, end - out.size());
        out.append(*piece.text, at, taken);
        at += taken;
      }
      if (at >= piece.head) out.append(piece.tail, at - piece.head, end - out.size());
    }
  }

 private:
  struct Piece {
    std::shared_ptr<std::string const> text;
    size_t head;
    std::string tail;
  };

  static std::vector<ItemMap::Row const*> in_listing_order(std::vector<ItemMap::Row> const& rows) {
    struct Place {
      double captured_at;
      std::size_t post_first;  // position of the post's first listed row at this time
      double slide;
      ItemMap::Row const* row;
    };
    std::map<std::pair<double, std::string_view>, std::size_t> first_of_post;
    std::vector<Place> placed;
    placed.reserve(rows.size());
    for (ItemMap::Row const& row : rows) {
      auto const post = first_of_post.try_emplace({row.captured_at, row.post}, placed.size());
      placed.push_back({row.captured_at, post.first->second, row.slide_index, &row});
    }
    std::stable_sort(placed.begin(), placed.end(), [](Place const& a, Place const& b) {
      if (a.captured_at != b.captured_at) return a.captured_at > b.captured_at;
      if (a.post_first != b.post_first) return a.post_first < b.post_first;
      return a.slide < b.slide;
    });
    std::vector<ItemMap::Row const*> ordered;
    ordered.reserve(placed.size());
    for (Place const& place : placed) ordered.push_back(place.row);
    return ordered;
  }

  // The row's text with its `key` put in before the closing brace.
  static Piece listed(ItemMap::Row const& row) {
    if (row.names_key) {
      // A stored `key` member is overwritten in its place.
      Json copy = ItemMap::value(row);
      copy["key"] = row.key;
      auto text = std::make_shared<std::string const>(dump_json(copy));
      size_t const head = text->size();
      return {std::move(text), head, ""};
    }
    std::string const& text = *row.text;
    size_t end = text.size() - 1;  // the closing brace
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    std::string tail = text == "{}" ? "\"key\": " : ", \"key\": ";
    tail += dump_json(Json(row.key));
    tail += '}';
    return {row.text, end, std::move(tail)};
  }

  std::vector<Piece> pieces_;
  std::vector<size_t> starts_;
  size_t size_ = 0;
};

}  // namespace

std::shared_ptr<api::JsonStream const> listing(std::vector<ItemMap::Row> rows, std::string prefix, std::string suffix) {
  return std::make_shared<Listing const>(std::move(rows), std::move(prefix), std::move(suffix));
}

}  // namespace plumora::collection
