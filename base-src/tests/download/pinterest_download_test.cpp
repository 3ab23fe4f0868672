// download_pinterest_media against the extractor double.
#include "download/pinterest_download.h"
#include "tasks/progress.h"

#include "common/failure.h"
#include "download/ffmpeg.h"
#include "tests/support/fake_extractor.h"
#include "tests/support/service_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace plumora::download {

namespace fs = std::filesystem;

namespace {

void write_bytes(fs::path const& file, size_t size) { std::ofstream(file, std::ios::binary) << std::string(size, 'v'); }

// What a real run of the template leaves: %(ext)s filled in, %% read as %.
std::string file_of_template(std::string const& output_template, std::string const& ext) {
  std::string name;
  for (size_t i = 0; i < output_template.size(); ++i) {
    if (output_template.compare(i, 8, "%(ext)s") == 0) {
      name += ext;
      i += 7;
    } else if (output_template.compare(i, 2, "%%") == 0) {
      name += '%';
      ++i;
    } else {
      name += output_template[i];
    }
  }
  return name;
}

class PinterestDownloadTest : public testing::Test {
 protected:
  // The extractor writes the merged file of `size` bytes under the template's name.
  void extractor_writes(size_t size) {
    extractor.on_download = [size](std::string const&, Json const& options) {
      write_bytes(file_of_template(options["outtmpl"], "mp4"), size);
    };
  }
  Json video_item() const {
    return {{"platform", "pinterest"},
            {"post_id", "987"},
            {"post_url", " https://www.pinterest.com/pin/987/ "},
            {"media_type", "video"},
            {"title", "Receita"}};
  }
  fs::path videos() const { return root.path() / "pinterest" / "videos"; }

  TempDir root;
  FakeExtractor extractor;
  tasks::Progress progress;
};

TEST_F(PinterestDownloadTest, VideoRunsTheExtractorWithTheFixedSettings) {
  extractor_writes(100000);
  fs::path const file = download_pinterest_media(video_item(), root.path(), extractor, progress);
  EXPECT_EQ(file, fs::canonical(videos() / "Receita [987].mp4"));

  auto call = extractor.only_call();
  EXPECT_EQ(call.operation, "download");
  EXPECT_EQ(call.url, "https://www.pinterest.com/pin/987/");
  // The run goes into a hidden folder of its own, gone afterwards.
  fs::path const run_template = call.options["outtmpl"].get<std::string>();
  EXPECT_EQ(run_template.filename(), "Receita [987].%(ext)s");
  EXPECT_EQ(run_template.parent_path().parent_path(), fs::canonical(videos()));
  EXPECT_EQ(run_template.parent_path().filename().string().rfind(".plumora-", 0), 0u) << run_template;
  EXPECT_FALSE(fs::exists(run_template.parent_path()));
  call.options.erase("outtmpl");
  Json expected = {{"quiet", true},
                   {"no_warnings", true},
                   {"retries", 10},
                   {"fragment_retries", 10},
                   {"concurrent_fragment_downloads", 4},
                   {"continuedl", true},
                   {"nopart", false},
                   {"windowsfilenames", true},
                   {"format", "bestvideo*+bestaudio/best"},
                   {"merge_output_format", "mp4"}};
  if (auto ffmpeg = find_ffmpeg()) expected["ffmpeg_location"] = *ffmpeg;
  EXPECT_EQ(call.options, expected);
}

TEST_F(PinterestDownloadTest, OtherKindsGoToImagensWithTheSingleFileFormatAndNoMinimum) {
  for (char const* kind : {"image", "pending"}) {
    Json item = video_item();
    item["media_type"] = kind;
    item["post_id"] = kind;
    extractor_writes(10);
    fs::path const file = download_pinterest_media(item, root.path(), extractor, progress);
    EXPECT_EQ(file.parent_path(), fs::canonical(root.path() / "pinterest" / "imagens")) << kind;
    Json const options = extractor.calls().back().options;
    EXPECT_EQ(options["format"], "best");
    EXPECT_FALSE(options.contains("merge_output_format"));
  }
}

TEST_F(PinterestDownloadTest, NamesComeFromSafeNamesWithTheirDefaultsAndStayLiteral) {
  struct Case {
    Json title;
    Json post_id;
    std::string file_name;
  } const cases[] = {
      {nullptr, nullptr, "Pinterest [pin].mp4"},
      {"", "", "Pinterest [pin].mp4"},
      {"???", "1", "midia [1].mp4"},
      {"100% real %(id)s", "2", "100% real %(id)s [2].mp4"},
  };
  for (auto const& c : cases) {
    Json item = video_item();
    item.erase("title");
    item.erase("post_id");
    if (!c.title.is_null()) item["title"] = c.title;
    if (!c.post_id.is_null()) item["post_id"] = c.post_id;
    extractor_writes(200000);
    EXPECT_EQ(download_pinterest_media(item, root.path(), extractor, progress).filename(), c.file_name);
  }
}

TEST_F(PinterestDownloadTest, AMissingPinAddressFailsBeforeAnyFolderIsMade) {
  for (Json const& post_url : {Json(nullptr), Json(""), Json(" \t ")}) {
    Json item = video_item();
    item["post_url"] = post_url;
    try {
      (void)download_pinterest_media(item, root.path() / "out", extractor, progress);
      ADD_FAILURE() << "did not fail";
    } catch (Failure const& failure) {
      EXPECT_STREQ(failure.what(), "URL original do Pin não encontrada.");
    }
  }
  EXPECT_FALSE(fs::exists(root.path() / "out"));
  EXPECT_TRUE(extractor.calls().empty());
}

TEST_F(PinterestDownloadTest, TheExtractorsFailureTextPassesUnchanged) {
  extractor.failure =
      platform::ExtractorFailure("ERROR: [Pinterest] 987: Unable to download JSON metadata", "DownloadError", "");
  try {
    (void)download_pinterest_media(video_item(), root.path(), extractor, progress);
    ADD_FAILURE() << "did not fail";
  } catch (Failure const& failure) {
    EXPECT_STREQ(failure.what(), "ERROR: [Pinterest] 987: Unable to download JSON metadata");
  }
}

TEST_F(PinterestDownloadTest, WithoutANewFileTheNewestOldOneIsTakenButNeverALeftover) {
  fs::create_directories(videos());
  write_bytes(videos() / "older.mp4", 200000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_bytes(videos() / "newer.mp4", 200000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_bytes(videos() / "stale.Part", 200000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fs::create_directories(videos() / "sub.mp4");
  extractor.on_download = [&](std::string const&, Json const&) { write_bytes(videos() / "fresh.YTDL", 200000); };
  EXPECT_EQ(download_pinterest_media(video_item(), root.path(), extractor, progress).filename(), "newer.mp4");
}

TEST_F(PinterestDownloadTest, ANewFileWinsOverNewerOldOnes) {
  fs::create_directories(videos());
  extractor.on_download = [&](std::string const&, Json const& options) {
    write_bytes(file_of_template(options["outtmpl"], "mp4"), 200000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_bytes(videos() / "other.mp4", 200000);  // the same name is taken by the snapshot below
  };
  write_bytes(videos() / "other.mp4", 1);
  EXPECT_EQ(download_pinterest_media(video_item(), root.path(), extractor, progress).filename(), "Receita [987].mp4");
}

TEST_F(PinterestDownloadTest, TheExtractorNeverRunsIntoAnEarlierFileAndItsNewFileReplacesIt) {
  // Resuming a complete file fails in newer yt-dlp ("HTTP Error 416").
  fs::create_directories(videos());
  write_bytes(videos() / "Receita [987].mp4", 100000);
  write_bytes(videos() / "other.mp4", 200000);
  extractor.on_download = [&](std::string const&, Json const& options) {
    fs::path const file = file_of_template(options["outtmpl"], "mp4");
    EXPECT_TRUE(fs::is_empty(file.parent_path()));
    write_bytes(file, 150000);
    write_bytes(file.string() + ".part", 10);
  };
  fs::path const file = download_pinterest_media(video_item(), root.path(), extractor, progress);
  EXPECT_EQ(file, fs::canonical(videos() / "Receita [987].mp4"));
  EXPECT_EQ(fs::file_size(file), 150000u);
  std::vector<std::string> left;
  for (auto const& entry : fs::directory_iterator(videos())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Receita [987].mp4", "other.mp4"})) << "no leftovers, no run folder";
}

// A run killed in the middle leaves its scratch folder; the next Pin download
// into that folder sweeps it, and leaves the user's own hidden folders alone.
TEST_F(PinterestDownloadTest, AKilledRunsScratchFolderIsSweptAndTheUsersFoldersStay) {
  write_file(videos() / ".plumora-0123456789abcdef-3.scratch" / "Receita [987].mp4.part", "partial");
  write_file(videos() / ".plumora-fotos" / "keep.jpg", "the user's");
  extractor_writes(150000);
  (void)download_pinterest_media(video_item(), root.path(), extractor, progress);
  std::vector<std::string> left;
  for (auto const& entry : fs::directory_iterator(videos())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".plumora-fotos", "Receita [987].mp4"}));
  EXPECT_TRUE(fs::exists(videos() / ".plumora-fotos" / "keep.jpg"));
}

TEST_F(PinterestDownloadTest, OnlyLeftoversMeanNoFinalFile) {
  extractor.on_download = [&](std::string const&, Json const&) {
    write_bytes(videos() / "x.mp4.part", 200000);
    write_bytes(videos() / "x.mp4.ytdl", 10);
  };
  try {
    (void)download_pinterest_media(video_item(), root.path(), extractor, progress);
    ADD_FAILURE() << "did not fail";
  } catch (Failure const& failure) {
    EXPECT_STREQ(failure.what(), "O download terminou, mas o arquivo final não foi encontrado.");
  }
}

TEST_F(PinterestDownloadTest, AVideoUnder100000BytesIsRefusedAndStays) {
  extractor_writes(99999);
  try {
    (void)download_pinterest_media(video_item(), root.path(), extractor, progress);
    ADD_FAILURE() << "did not fail";
  } catch (Failure const& failure) {
    EXPECT_STREQ(failure.what(), "O arquivo obtido não é um vídeo final válido.");
  }
  EXPECT_EQ(fs::file_size(videos() / "Receita [987].mp4"), 99999u);
}

TEST_F(PinterestDownloadTest, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
  std::ofstream(root.path() / "pinterest") << "a file in the way";
  try {
    (void)download_pinterest_media(video_item(), root.path(), extractor, progress);
    ADD_FAILURE() << "did not fail";
  } catch (Failure const& failure) {
    EXPECT_NE(std::string(failure.what()).find("Not a directory"), std::string::npos) << failure.what();
  }
}

}  // namespace

}  // namespace plumora::download
