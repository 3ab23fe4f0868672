#include "download/naming.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

namespace plumora::download {

namespace {

TEST(SafeName, FollowsTheNamingRules) {
  struct Case {
    std::string value;
    size_t limit;
    std::string expected;
  } const cases[] = {
      {"", 70, "midia"},
      {"<>:\"/\\|?* ._-\t\n", 70, "midia"},
      {"Meu:vídeo??", 70, "Meuvídeo"},
      {"duas\npalavras", 70, "duaspalavras"},
      {"duas\tpalavras", 70, "duaspalavras"},
      {"  ..palavra ", 70, "palavra"},
      {"a \u00a0\u00a0b", 70, "a b"},
      {"a\u2003\u3000b", 70, "a b"},
      {"abc def", 4, "abc"},
      {"ab.cd", 3, "ab."},
      {"ação çedilha", 4, "ação"},
      {"🎬🎬🎬", 2, "🎬🎬"},
      {"100% #tag [x] 'q'", 70, "100% #tag [x] 'q'"},
      {"Maiúsculas E minúsculas", 70, "Maiúsculas E minúsculas"},
      {"_-nome-_", 70, "nome"},
      {"..", 30, "midia"},
      {"../../etc", 70, "etc"},
      {"con", 30, "con_"},
      {"NUL.jpg", 70, "NUL_.jpg"},
      {"aux.tar.gz", 70, "aux_.tar.gz"},
      {"Prn ", 30, "Prn_"},
      {"com1", 30, "com1_"},
      {"LPT9.txt", 30, "LPT9_.txt"},
      {"com¹", 30, "com¹_"},
      {"nul .jpg", 70, "nul_ .jpg"},
      {"com10", 30, "com10"},
      {"console", 30, "console"},
      {"_con_", 30, "con_"},
      {"lpt", 30, "lpt"},
      {"a.nul", 30, "a.nul"},
  };
  for (auto const& c : cases) EXPECT_EQ(safe_name(c.value, c.limit), c.expected) << c.value;
  EXPECT_EQ(safe_name(std::string(150, 'x')), std::string(100, 'x')) << "the default limit is 100";
}

// After the cut in characters the name is cut again, at a character
// boundary, to the bytes its caller has room for.
TEST(SafeName, CutsToTheBytesItIsGivenAtACharacterBoundary) {
  struct Case {
    std::string value;
    size_t max_bytes;
    std::string expected;
  } const cases[] = {
      {repeated("🎬", 70), 200, repeated("🎬", 50)},
      {repeated("🎬", 70), 202, repeated("🎬", 50)},
      {repeated("🎬", 70), 280, repeated("🎬", 70)},
      {repeated("漢", 80), 200, repeated("漢", 66)},
      {repeated("ã", 70), 9, repeated("ã", 4)},
      {"abc 🎬", 7, "abc"},
      {"abc.🎬", 7, "abc."},
      {"plain", 5, "plain"},
  };
  for (auto const& c : cases) {
    std::string const name = safe_name(c.value, 70, c.max_bytes);
    EXPECT_EQ(name, c.expected) << c.value << " in " << c.max_bytes;
  }
}

TEST(GuessExtension, TakesTheLastSegmentsExtensionWhenItSuitsTheKind) {
  struct Case {
    char const* url;
    char const* media_type;
    char const* expected;
  } const cases[] = {
      {"https://i.pinimg.com/originals/ab/photo.JPEG?x=1", "image", ".jpeg"},
      {"https://cdn.example/v/clip.mkv", "video", ".mp4"},
      {"https://cdn.example/v/clip.mp4", "pending", ".jpg"},
      {"https://cdn.example/v/clip.webm#t=3", "video", ".webm"},
      {"https://cdn.example/v/clip.MOV", "video", ".mov"},
      {"https://cdn.example/a/.png", "image", ".jpg"},
      {"https://cdn.example/a/photo.", "image", ".jpg"},
      {"https://cdn.example/a/photo", "image", ".jpg"},
      {"https://cdn.example/a/photo", "video", ".mp4"},
      {"https://cdn.example/a/photo.webp/", "image", ".webp"},
      {"https://cdn.example/a/photo.avif;v=2", "image", ".avif"},
      {"https://cdn.example/a;v=1/photo.png;x", "image", ".png"},
      {"https://cdn.example/a;v=1/photo.webp", "image", ".webp"},
      {"https://cdn.example/a.png/photo", "image", ".jpg"},
      {"https://cdn.example.png", "image", ".jpg"},
      {"https://cdn.example/dir.v1/x.png?name=y.webp", "", ".png"},
      {"", "image", ".jpg"},
  };
  for (auto const& c : cases) EXPECT_EQ(guess_extension(c.url, c.media_type), c.expected) << c.url;
}

TEST(ExtensionFromContentType, AnswersByTypeAloneWithTheKindsDefaultOutsideTheTable) {
  struct Case {
    char const* content_type;
    char const* media_type;
    char const* expected;
  } const cases[] = {
      {"Image/WEBP; charset=binary", "video", ".webp"},
      {"image/jpeg", "image", ".jpg"},
      {" image/png ", "video", ".png"},
      {"image/avif", "image", ".avif"},
      {"video/mp4", "image", ".mp4"},
      {"video/quicktime", "video", ".mov"},
      {"video/webm", "pending", ".webm"},
      {"", "video", ".mp4"},
      {"", "image", ".jpg"},
      {"application/octet-stream", "video", ".mp4"},
      {"application/octet-stream", "pending", ".jpg"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(extension_from_content_type(c.content_type, c.media_type), c.expected) << c.content_type;
  }
}

}  // namespace

}  // namespace plumora::download
