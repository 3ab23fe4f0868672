#include "bench/pinterest_page.h"

#include <random>

namespace plumora::bench {

namespace {

class PageWriter {
 public:
  std::string text;

  std::string word(size_t letters) {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz";
    std::string w;
    for (size_t i = 0; i < letters; ++i) w += ALPHABET[random_() % 26];
    return w;
  }

  std::string sentence(size_t words) {
    std::string s;
    for (size_t i = 0; i < words; ++i) {
      if (i > 0) s += ' ';
      s += i % 7 == 3 ? "café" : word(2 + random_() % 8);
    }
    return s;
  }

  std::string image(std::string_view size, size_t pin, int width, int height) {
    return R"({"url": "https://i.pinimg.com/)" + std::string(size) + "/" + word(2) + "/" + word(2) + "/" +
           std::to_string(pin) + R"(.jpg", "width": )" + std::to_string(width) + R"(, "height": )" +
           std::to_string(height) + "}";
  }

  std::string pin(size_t id) {
    std::string p = R"({"id": ")" + std::to_string(900000 + id) + R"(", "type": "pin", "title": ")" + sentence(6) +
                    R"(", "description": ")" + sentence(20 + random_() % 30) + R"(", "images": {"236x": )" +
                    image("236x", id, 236, 354) + R"(, "474x": )" + image("474x", id, 474, 711) + R"(, "736x": )" +
                    image("736x", id, 736, 1104) + R"(, "orig": )" + image("originals", id, 1200, 1800) + "}";
    if (id % 4 == 0) {
      p +=
          R"(, "videos": {"video_list": {"V_720P": {"url": "https://v1.pinimg.com/videos/mc/720p/)" + word(6) +
          R"(.mp4", "width": 720, "height": 1280, "duration": 15000}, "V_HLSV4": {"url": "https://v1.pinimg.com/videos/mc/hls/)" +
          word(6) + R"(.m3u8"}}})";
    }
    p += R"(, "pinner": {"username": ")" + word(8) + R"(", "image_medium_url": "https://i.pinimg.com/75x75_RS/)" +
         word(4) + R"(.jpg", "follower_count": )" + std::to_string(random_() % 100000) + R"(}, "rich": {"tags": [")" +
         word(5) + R"(", ")" + word(6) + R"("], "score": 0.)" + std::to_string(random_() % 1000) +
         R"(, "flags": [true, false, null]}})";
    return p;
  }

  std::string pins(size_t first, size_t count) {
    std::string s = "{";
    for (size_t i = first; i < first + count; ++i) {
      if (i > first) s += ", ";
      s += '"' + std::to_string(900000 + i) + "\": " + pin(i);
    }
    return s + "}";
  }

 private:
  std::mt19937 random_{20240611};
};

}  // namespace

std::string benchmark_pin_page() {
  PageWriter w;
  std::string& t = w.text;
  t += "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">\n<title>Pinterest</title>\n";
  for (int i = 0; i < 12; ++i)
    t += "<link rel=\"preload\" href=\"https://s.pinimg.com/webapp/" + w.word(12) + ".js\">\n";
  t += "<meta name=\"description\" content=\"" + w.sentence(40) + "\">\n";
  t += "<meta property=\"og:site_name\" content=\"Pinterest\">\n";
  t += "<meta property=\"og:title\" content=\"Bolo de cenoura &amp; chocolate caf&eacute;\">\n";
  t += "<meta property=\"og:description\" content=\"" + w.sentence(30) + "\">\n";
  t += "<meta property=\"og:image\" content=\"https://i.pinimg.com/736x/ab/cd/ef/main.jpg\">\n";
  t += "<meta property=\"og:image:width\" content=\"736\">\n<meta property=\"og:image:height\" content=\"1104\">\n";
  t += "<meta name=\"twitter:card\" content=\"summary_large_image\">\n";
  for (int i = 0; i < 20; ++i) t += "<meta name=\"app:" + w.word(6) + "\" content=\"" + w.sentence(4) + "\">\n";
  // Inline script code: tags, comparisons and string literals.
  t += "<script nonce=\"" + w.word(16) + "\">";
  while (t.size() < 250'000) {
    t += "function " + w.word(8) + "(a,b){if(a>b){return \"" + w.sentence(5) +
         "\"}for(var i=0;i<a.length;i++){b+=a[i]}return b}\n";
  }
  t += "</script>\n";
  // The page state: read by both passes, as on Pinterest's pages.
  t += "<script id=\"__PWS_DATA__\" type=\"application/json\">{\"props\": {\"initialReduxState\": {\"pins\": " +
       w.pins(0, 900) + "}, \"context\": {\"locale\": \"pt-BR\", \"root\": \"https://br.pinterest.com/\"}}}</script>\n";
  t += "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"ImageObject\", "
       "\"contentUrl\": \"https://i.pinimg.com/736x/ab/cd/ef/main.jpg\", \"name\": \"" +
       w.sentence(8) + "\"}</script>\n";
  t += "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"BreadcrumbList\", "
       "\"itemListElement\": [{\"@type\": \"ListItem\", \"position\": 1, \"name\": \"" +
       w.sentence(2) + "\"}]}</script>\n";
  t += "<script data-relay-response=\"true\" type=\"application/json\">{\"response\": {\"data\": {\"v3GetPinQuery\": "
       "{\"data\": " +
       w.pins(5000, 250) + "}}}}</script>\n";
  t += "</head><body><div id=\"__PWS_ROOT__\">\n";
  while (t.size() < 2'000'000) {
    t += "<div class=\"pin\" data-test-id=\"pin\"><a href=\"/pin/" + std::to_string(w.word(3).size() * 1000) +
         "/\"><img alt=\"" + w.sentence(6) + "\" src=\"https://i.pinimg.com/236x/" + w.word(2) + "/" + w.word(10) +
         ".jpg\" loading=\"lazy\"></a></div>\n";
  }
  t += "</div></body></html>\n";
  return t;
}

std::vector<HostilePage> hostile_pin_pages() {
  auto const repeated = [](std::string_view piece, size_t size = 2'000'000) {
    std::string page;
    while (page.size() < size) page += piece;
    return page;
  };
  std::string const deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  return {
      {"meta tags without content", repeated("<meta a>")},
      {"meta tags", repeated("<meta property=\"og:x\" content=\"y\">")},
      {"small scripts naming pin", repeated("<script>{\"pin\":1}</script>")},
      {"small JSON scripts", repeated("<script type=\"application/json\">{\"pin\":1}</script>")},
      // Python's re backtracks through the rest of the page from every
      // opening here (50 kB already takes minutes), so this one stays small.
      {"unclosed JSON scripts, 5 kB", repeated("<script type=\"application/json\">{\"pin\":1", 5'000)},
      {"JSON nested a million deep", "<script type=\"application/json\">" + deep + "</script>"},
      {"character references", repeated("<meta property=\"og:title\" content=\"&amp;&#x41;&notin\">")},
  };
}

}  // namespace plumora::bench
