// Link analysis: the in-process extractor against a yt-dlp process per link,
// and the cost of summarising a large metadata record.
#include "platform/extractor.h"
#include "social/analysis.h"
#include "tasks/progress.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
using namespace plumora::platform;
using namespace plumora::social;

namespace fs = std::filesystem;

namespace {

Json record_of_formats(int count) {
  Json formats = Json::array();
  for (int i = 0; i < count; ++i) {
    if (i % 5 == 0) {
      formats.push_back({{"url", "https://cdn.example/a" + std::to_string(i)},
                         {"vcodec", "none"},
                         {"acodec", "opus"},
                         {"tbr", 48 + i}});
    } else {
      formats.push_back({{"url", "https://cdn.example/v" + std::to_string(i)},
                         {"vcodec", "avc1.640028"},
                         {"acodec", "none"},
                         {"height", 144 * (1 + i % 15)},
                         {"width", 256 * (1 + i % 15)},
                         {"tbr", 100.5 + i},
                         {"filesize", 1000000 + i}});
    }
  }
  return {{"id", "bench"}, {"title", "Bench"}, {"uploader", "Plumora"}, {"duration", 60.0}, {"formats", formats}};
}

void BM_SummarizeFiveHundredFormats(benchmark::State& state) {
  Json const info = record_of_formats(500);
  for (auto _ : state) benchmark::DoNotOptimize(summarize_formats(info));
}
BENCHMARK(BM_SummarizeFiveHundredFormats)->Unit(benchmark::kMicrosecond);

// A direct MP4 link on a local server, for both ways of analysing it.
struct LocalLink {
  fs::path folder = fs::temp_directory_path() / ("plumora-bench-" + std::to_string(::getpid()));
  httplib::Server server;
  std::thread thread;
  std::string url;

  LocalLink() {
    fs::create_directories(folder);
    std::string const command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi"
        " -i sine=frequency=440 -t 3 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest '" +
        (folder / "clip.mp4").string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed");
    server.set_mount_point("/", folder.string());
    int const port = server.bind_to_any_port("127.0.0.1");
    // Bound means listening: early connections wait in the backlog.
    thread = std::thread([this] { server.listen_after_bind(); });
    url = "http://127.0.0.1:" + std::to_string(port) + "/clip.mp4";
  }
  ~LocalLink() {
    server.stop();
    thread.join();
    fs::remove_all(folder);
  }
};

LocalLink& local_link() {
  static LocalLink link;
  return link;
}

// The interpreter starts once per service; the warm-up keeps that start out
// of the figures, as a running service has paid it already.
void BM_AnalyzeInProcess(benchmark::State& state) {
  std::string const url = local_link().url;
  tasks::Progress progress;
  (void)probe_social_media(ytdlp_extractor(), url, progress);
  for (auto _ : state) {
    benchmark::DoNotOptimize(summarize_formats(probe_social_media(ytdlp_extractor(), url, progress)));
  }
}
BENCHMARK(BM_AnalyzeInProcess)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AnalyzeYtDlpProcess(benchmark::State& state) {
  std::string const command = "yt-dlp -J --no-warnings '" + local_link().url + "' > /dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("yt-dlp -J failed");
  }
}
BENCHMARK(BM_AnalyzeYtDlpProcess)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // Outside proxies must not see the local link.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
