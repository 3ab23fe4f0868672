#include "collection/item.h"

#include "common/failure.h"

#include <openssl/sha.h>

#include <gtest/gtest.h>

namespace plumora::collection {

namespace {

Json parsed(std::string_view text) { return *parse_json(text); }

std::string sha1_16(std::string const& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<unsigned char const*>(text.data()), text.size(), digest);
  char hex[41];
  for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 16);
}

TEST(ItemKey, JoinsPlatformPostSlideAndDigest) {
  Json const row =
      parsed(R"({"platform":"pinterest","post_id":"123","slide_index":2,"media_url":"https://i.pinimg.com/a.jpg"})");
  EXPECT_EQ(item_key(row), "pinterest:123:2:" + sha1_16("https://i.pinimg.com/a.jpg"));
  // A known digest, so that a wrong hash or byte order shows.
  EXPECT_EQ(sha1_16("abc"), "a9993e364706816a");
}

TEST(ItemKey, StoredRowWithoutIdentifiersUsesTheKeyDefaults) {
  EXPECT_EQ(item_key(Json::object()), "social::1:da39a3ee5e6b4b0d");
  EXPECT_EQ(item_key(parsed(R"({"platform":"","post_id":0,"slide_index":0,"media_url":null})")),
            "social::1:da39a3ee5e6b4b0d");
}

TEST(ItemKey, FallsBackToIdAndTakesValuesAsText) {
  EXPECT_EQ(item_key(parsed(R"({"platform":"x","id":77,"slide_index":"3","media_url":"m"})")),
            "x:77:3:" + sha1_16("m"));
  EXPECT_EQ(item_key(parsed(R"({"platform":"x","post_id":1.5,"slide_index":2.0,"media_url":"m"})")),
            "x:1.5:2.0:" + sha1_16("m"));
  EXPECT_EQ(item_key(parsed(R"({"media_url":"Publicação"})")), "social::1:" + sha1_16("Publicação"));
}

TEST(FormItem, OnlyMediaUrlGivesEveryDefaultInTableOrder) {
  Json const row = form_item(parsed(R"({"media_url":"https://cdn/x.jpg"})"), 1700000000);
  EXPECT_EQ(dump_json(row),
            R"({"platform":"instagram","post_id":"sem_id","post_url":"","source_page_url":"",)"
            R"("media_url":"https://cdn/x.jpg","download_url":"https://cdn/x.jpg","thumbnail":"https://cdn/x.jpg",)"
            R"("media_type":"image","width":0,"height":0,"quality":"Melhor disponível","slide_index":1,)"
            R"("title":"Publicação","author":"","captured_at":1700000000})");
}

TEST(FormItem, ConvertsEveryMember) {
  Json const row = form_item(parsed(R"({
      "platform":"PINTEREST","post_id":0,"id":987,"post_url":"https://p/1","source_page_url":"https://p/",
      "media_url":"  https://cdn/v.mp4 \n","download_url":"https://dl","thumbnail":"https://th",
      "media_type":"video","width":12.7,"height":"-5","quality":"720p","slide_index":" 2 ",
      "title":"Título","author":"Ana","captured_at":1,"key":"k","extra":true})"),
                             42);
  EXPECT_EQ(row["platform"], "pinterest");
  EXPECT_EQ(row["post_id"], "987");
  EXPECT_EQ(row["media_url"], "https://cdn/v.mp4");
  EXPECT_EQ(row["download_url"], "https://dl");
  EXPECT_EQ(row["thumbnail"], "https://th");
  EXPECT_EQ(row["media_type"], "video");
  EXPECT_EQ(row["width"], 12);
  EXPECT_EQ(row["height"], -5);
  EXPECT_EQ(row["slide_index"], 2);
  EXPECT_EQ(row["title"], "Título");
  EXPECT_EQ(row["captured_at"], 42);
  EXPECT_FALSE(row.contains("key"));
  EXPECT_FALSE(row.contains("extra"));
  EXPECT_FALSE(row.contains("id"));
  EXPECT_EQ(row.size(), 15u);
}

TEST(FormItem, MediaTypeIsComparedExactly) {
  struct Case {
    char const* json;
    char const* kind;
  };
  Case const cases[] = {{R"("video")", "video"}, {R"("pending")", "pending"},
                        {R"("Video")", "image"}, {R"("gif")", "image"},
                        {"7", "image"},          {"true", "image"}};
  for (auto const& c : cases) {
    Json incoming = parsed(R"({"media_url":"http://m"})");
    incoming["media_type"] = parsed(c.json);
    EXPECT_EQ(form_item(incoming, 0)["media_type"], c.kind) << c.json;
  }
}

TEST(FormItem, ZeroSlideAndAbsentValuesTakeDefaults) {
  Json const row = form_item(parsed(R"({"media_url":"http://m","slide_index":0,"title":null,"platform":false})"), 0);
  EXPECT_EQ(row["slide_index"], 1);
  EXPECT_EQ(row["title"], "Publicação");
  EXPECT_EQ(row["platform"], "instagram");
}

TEST(FormItem, RaisesOnWholeNumbersThatDoNotConvert) {
  for (auto const* bad :
       {R"({"media_url":"http://m","width":"abc"})", R"({"media_url":"http://m","height":"1.5"})",
        R"({"media_url":"http://m","slide_index":[1]})", R"({"media_url":"http://m","width":{"a":1}})"}) {
    EXPECT_THROW((void)form_item(parsed(bad), 0), Failure) << bad;
  }
}

TEST(FormItem, RowsDifferingOnlyInDescriptiveMembersShareAKey) {
  Json const a = form_item(parsed(R"({"platform":"instagram","post_id":"p","media_url":"https://m","title":"a",
      "post_url":"u1","source_page_url":"s1","download_url":"d1","thumbnail":"t1","media_type":"video",
      "width":1,"height":2,"quality":"q","author":"x"})"),
                           1);
  Json const b = form_item(parsed(R"({"platform":"instagram","post_id":"p","media_url":"https://m","title":"b"})"), 2);
  EXPECT_EQ(item_key(a), item_key(b));
  Json const other_post = form_item(parsed(R"({"post_id":"q","media_url":"https://m"})"), 1);
  Json const other_slide = form_item(parsed(R"({"post_id":"p","slide_index":2,"media_url":"https://m"})"), 1);
  EXPECT_NE(item_key(a), item_key(other_post));
  EXPECT_NE(item_key(a), item_key(other_slide));
}

}  // namespace

}  // namespace plumora::collection
