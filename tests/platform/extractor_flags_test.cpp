// The options of the in-process extractor as yt-dlp's command-line flags,
// its templates as the command line takes them, and the JavaScript runtime
// it is given.
#include "platform/extractor-process.h"
#include "platform/output_template.h"
#include "platform/paths.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace plumora::platform {

namespace fs = std::filesystem;

namespace {

std::string repeated_text(std::string const& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ExtractorFlags, EachOptionBecomesItsFlag) {
  Json const options = {
      {"quiet", true},
      {"noplaylist", true},
      {"continuedl", false},
      {"extract_flat", false},
      {"outtmpl", "/pasta/%(title)s.%(ext)s"},
      {"retries", 10},
      {"playlistend", 1001},
      {"postprocessors",
       Json::array({{{"key", "FFmpegExtractAudio"}, {"preferredcodec", "mp3"}, {"preferredquality", "0"}}})},
  };
  std::vector<std::string> const expected = {"--quiet",
                                             "--no-playlist",
                                             "--no-continue",
                                             "--output",
                                             "/pasta/%(title)s.%(ext)s",
                                             "--retries",
                                             "10",
                                             "--playlist-end",
                                             "1001",
                                             "--extract-audio",
                                             "--audio-format",
                                             "mp3",
                                             "--audio-quality",
                                             "0"};
  EXPECT_EQ(extractor_flags(options), expected);
  EXPECT_EQ(extractor_flags({{"extract_flat", "in_playlist"}}), std::vector<std::string>{"--flat-playlist"});
}

TEST(ExtractorFlags, AnOptionWithoutAFlagIsRefusedNotDropped) {
  for (Json const& options :
       {Json{{"progress_hooks", "x"}}, Json{{"quiet", "yes"}}, Json{{"retries", Json::array()}},
        Json{{"extract_flat", true}}, Json{{"postprocessors", Json::array({{{"key", "FFmpegMetadata"}}})}}}) {
    EXPECT_THROW((void)extractor_flags(options), ExtractorFailure) << options.dump();
  }
}

// What yt-dlp's command line would expand before filling the template in
// gets an empty field after it; fields and the doubled '%' stay as they are.
TEST(CommandLineTemplate, BreaksWhatTheCommandLineWouldExpand) {
  struct Case {
    char const* given;
    char const* passed;
  } const cases[] = {
      {"/pasta/%(title)s.%(ext)s", "/pasta/%(title)s.%(ext)s"},
      {"/R$ 10/$HOME/${HOME}/a.%(ext)s",
       "/R$%(plumora_literal|)s 10/$%(plumora_literal|)sHOME/$%(plumora_literal|)s{HOME}/a.%(ext)s"},
      {"~/~a", "%(plumora_literal|)s~/~a"},
      {"C:\\%%USERPROFILE%%\\100%% [a].%(ext)s", "C:\\%%USERPROFILE%%\\100%% [a].%(ext)s"},
  };
  for (auto const& c : cases) EXPECT_EQ(command_line_template(c.given), c.passed) << c.given;
}

// The name a marked template gave, cut as the in-process extractor cuts it.
TEST(FittedTemplate, CutsEveryTextFieldToTheLargestLengthThatFits) {
  std::string const tmpl = "/p/%(title).90B [%(id)s].%(ext)s";
  EXPECT_EQ(marked_template(tmpl), "/p/\x1e%(title).90B\x1e [\x1e%(id)s\x1e].%(ext)s");
  auto const marked = [](std::string const& title, std::string const& id) {
    return "/p/\x1e" + title + "\x1e [\x1e" + id + "\x1e].mp4";
  };
  EXPECT_EQ(fitted_template(tmpl, marked("curto", "id")), std::nullopt) << "a name that fits is kept";
  std::string const long_id(300, 'x');
  EXPECT_EQ(fitted_template(tmpl, marked("50%", long_id)), "/p/50%% [" + std::string(190, 'x') + "].%(ext)s")
      << "literal text, escaped";
  EXPECT_EQ(fitted_template(tmpl, marked("t", repeated_text("漢", 300))),
            "/p/t [" + repeated_text("漢", 64) + "].%(ext)s")
      << "at a character boundary";
  EXPECT_EQ(fitted_template(tmpl, marked("a" + std::string(100, ' ') + "b", long_id)),
            "/p/a [" + std::string(101, 'x') + "].%(ext)s")
      << "without the white space the cut leaves at the end";
  EXPECT_EQ(fitted_template(tmpl, "/p/no marks.mp4"), std::nullopt) << "not the marked template's name";
}

void set_path_variable(std::string const& value) {
#ifdef _WIN32
  _putenv_s("PATH", value.c_str());
#else
  setenv("PATH", value.c_str(), 1);
#endif
}

// A runtime is a program started with yt-dlp's rights: one planted in a
// folder of PATH is never taken.
TEST(JavaScriptRuntime, IsNeverFoundThroughPath) {
  TempDir planted;
  for (char const* name : {"deno", "node"}) {
    fs::path const program = planted.path() / program_file_name(name);
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  char const* const own_path = std::getenv("PATH");
  std::string const saved = own_path != nullptr ? own_path : "";
  set_path_variable(planted.path().string());
  std::optional<JavaScriptRuntime> const runtime = javascript_runtime();
  set_path_variable(saved);
  if (runtime) {
    EXPECT_TRUE(runtime->path.is_absolute());
    EXPECT_NE(runtime->path.parent_path(), planted.path());
  }
}

#ifdef _WIN32
// The installer puts deno.exe beside the program.
TEST(JavaScriptRuntime, IsTheDenoBesideTheProgram) {
  fs::path const deno = program_file().parent_path() / "deno.exe";
  ASSERT_FALSE(fs::exists(deno));
  EXPECT_FALSE(javascript_runtime().has_value()) << "none is there";
  std::ofstream(deno) << "MZ";
  std::optional<JavaScriptRuntime> const runtime = javascript_runtime();
  fs::remove(deno);
  ASSERT_TRUE(runtime.has_value());
  EXPECT_EQ(runtime->name, "deno");
  EXPECT_EQ(runtime->path, deno);
}
#endif

}  // namespace

}  // namespace plumora::platform
