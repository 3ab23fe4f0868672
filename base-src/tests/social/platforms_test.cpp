#include "social/platforms.h"

#include "common/failure.h"

#include <gtest/gtest.h>

namespace plumora::social {

namespace {

struct DetectCase {
  char const* url;
  char const* platform;
};

class DetectPlatform : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectPlatform, AnswersTheFirstMatchingRow) {
  EXPECT_EQ(detect_platform(GetParam().url), GetParam().platform) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, DetectPlatform,
    testing::Values(
        // Every table row by its bare domain.
        DetectCase{"https://youtube.com/watch?v=a", "youtube"}, DetectCase{"https://youtu.be/a", "youtube"},
        DetectCase{"https://facebook.com/watch?v=1", "facebook"}, DetectCase{"https://fb.watch/abc/", "facebook"},
        DetectCase{"https://instagram.com/p/x/", "instagram"}, DetectCase{"https://tiktok.com/@a", "tiktok"},
        DetectCase{"https://vm.tiktok.com/ZM1/", "tiktok"}, DetectCase{"https://vt.tiktok.com/ZS1/", "tiktok"},
        DetectCase{"https://pinterest.com/pin/1/", "pinterest"}, DetectCase{"https://pin.it/abc", "pinterest"},
        // Capitals, ports, one or two "www." and subdomains.
        DetectCase{"HTTPS://WWW.YOUTUBE.COM/watch", "youtube"},
        DetectCase{"https://www.instagram.com:443/reel/x/", "instagram"},
        DetectCase{"https://m.youtube.com:8080/watch", "youtube"},
        DetectCase{"https://www.www.tiktok.com/@a", "tiktok"},
        DetectCase{"https://br.pinterest.com/pin/1/", "pinterest"},
        DetectCase{"https://web.facebook.com/x", "facebook"}, DetectCase{"http://tiktok.com", "tiktok"},
        DetectCase{"ftp://youtu.be/a", "youtube"},
        // The link may open with "//"; white space around it goes.
        DetectCase{"//www.instagram.com/p/x/", "instagram"}, DetectCase{" \t https://youtu.be/a \n", "youtube"},
        // Look-alike domains: the same letters with no dot before them.
        DetectCase{"https://notyoutube.com/watch", "unknown"}, DetectCase{"https://mypin.it/a", "unknown"},
        DetectCase{"https://youtube.com.example.net/a", "unknown"},
        // No "//": no authority at all.
        DetectCase{"youtube.com/watch?v=a", "unknown"}, DetectCase{"www.tiktok.com/@a/video/1", "unknown"},
        DetectCase{"youtube.com:443/watch", "unknown"}, DetectCase{"https:youtube.com/a", "unknown"},
        // User information stays in the compared text.
        DetectCase{"https://user@youtube.com/a", "unknown"}, DetectCase{"https://user@m.youtube.com/a", "youtube"},
        DetectCase{"https://youtube.com:secret@example.com/a", "youtube"},
        // Nothing to match.
        DetectCase{"", "unknown"}, DetectCase{"   ", "unknown"}, DetectCase{"https://www./a", "unknown"},
        DetectCase{"https://example.com/?u=https://youtube.com/", "unknown"},
        // Brackets outside the authority, and valid address literals.
        DetectCase{"https://youtube.com/watch?v=[a", "youtube"}, DetectCase{"https://[::1]:8765/a", "unknown"},
        DetectCase{"https://[fe80::1%25eth0]/a", "unknown"}, DetectCase{"https://[v1.x]/a", "unknown"}));

// Links whose authority no URL parser can split: both operations raise.
class UnsplittableLink : public testing::TestWithParam<char const*> {};

TEST_P(UnsplittableLink, RaisesFromBothOperations) {
  EXPECT_THROW((void)detect_platform(GetParam()), Failure) << GetParam();
  EXPECT_THROW((void)normalize_social_url(GetParam()), Failure) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Authorities, UnsplittableLink,
                         testing::Values("https://[youtube.com/watch", "https://youtube.com]/watch",
                                         "https://[youtube.com]/watch", "https://[127.0.0.1]/a", "https://[::1]x/a",
                                         "https://a[::1]/a", "https://[vz.x]/a", "https://[v1.]/a",
                                         "https://a[b]@youtube.com/a", "https://www.youtube.com\u2100evil.com/a"));

TEST(UnsplittableLink, NamesTheGrammarFault) {
  try {
    (void)detect_platform("https://[youtube.com/watch");
    FAIL() << "no failure";
  } catch (Failure const& failure) {
    EXPECT_STREQ(failure.what(), "Invalid IPv6 URL");
    EXPECT_EQ(failure.type(), "ValueError");
  }
}

struct NormalizeCase {
  char const* url;
  char const* normalised;
};

class NormalizeSocialUrl : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeSocialUrl, AppliesThePlatformsRule) {
  EXPECT_EQ(normalize_social_url(GetParam().url), GetParam().normalised) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Links, NormalizeSocialUrl,
    testing::Values(
        // Pinterest: regional host rewritten only as "https://<host>/", then query and fragment cut.
        NormalizeCase{"https://br.pinterest.com/pin/123/?utm=1#x", "https://www.pinterest.com/pin/123/"},
        NormalizeCase{"http://br.pinterest.com/pin/123/?utm=1#x", "http://br.pinterest.com/pin/123/"},
        NormalizeCase{"https://BR.pinterest.com/pin/1/?a", "https://BR.pinterest.com/pin/1/"},
        NormalizeCase{"https://br.pinterest.com", "https://br.pinterest.com"},
        NormalizeCase{"https://br.pinterest.com/pin/1/?next=https://br.pinterest.com/",
                      "https://www.pinterest.com/pin/1/"},
        NormalizeCase{"https://www.pinterest.com/pin/1/#x?y", "https://www.pinterest.com/pin/1/"},
        NormalizeCase{"https://pin.it/abc?x=1", "https://pin.it/abc"},
        // TikTok, Facebook, Instagram: the fragment goes, the query stays.
        NormalizeCase{"https://www.tiktok.com/@a/video/1?lang=pt#top", "https://www.tiktok.com/@a/video/1?lang=pt"},
        NormalizeCase{"https://www.facebook.com/watch?v=1#t", "https://www.facebook.com/watch?v=1"},
        NormalizeCase{"https://www.instagram.com/p/x/#c?utm=1", "https://www.instagram.com/p/x/"},
        // YouTube and unknown links: only trimmed.
        NormalizeCase{"https://www.youtube.com/watch?v=1#t=10", "https://www.youtube.com/watch?v=1#t=10"},
        NormalizeCase{"  https://youtu.be/x?t=1#a \u00a0", "https://youtu.be/x?t=1#a"},
        NormalizeCase{"example.com/a?b#c", "example.com/a?b#c"},
        NormalizeCase{"pinterest.com/pin/1/?a", "pinterest.com/pin/1/?a"},
        // Blank links give the empty text.
        NormalizeCase{"", ""}, NormalizeCase{" \t\n ", ""}));

TEST(NormalizeSocialUrl, RegionalPinterestLinkStaysAPinterestLink) {
  std::string const normalised = normalize_social_url("https://br.pinterest.com/pin/9/?invite=1");
  EXPECT_EQ(detect_platform(normalised), "pinterest");
}

}  // namespace

}  // namespace plumora::social
