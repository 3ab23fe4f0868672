// Lists and the history: flat listing of a long feed through the in-process
// extractor, and the start-up and paging costs of a full history file.
#include "history/history.h"
#include "platform/extractor.h"
#include "social/analysis.h"
#include "tasks/progress.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
using namespace plumora::social;

namespace fs = std::filesystem;

namespace {

// A local RSS feed of any length, each entry an enclosure.
struct LocalFeed {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  LocalFeed() {
    server.Get(R"(/feed-(\d+)\.xml)", [this](httplib::Request const& req, httplib::Response& res) {
      int const count = std::stoi(req.matches[1]);
      std::string body = R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>Feed</title>)";
      for (int i = 0; i < count; ++i) {
        body += "<item><title>Episódio " + std::to_string(i) +
                "</title><enclosure url=\"http://127.0.0.1:" + std::to_string(port) + "/ep-" + std::to_string(i) +
                ".mp3\" type=\"audio/mpeg\" length=\"1\"/></item>";
      }
      res.set_content(body + "</channel></rss>", "application/rss+xml");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~LocalFeed() {
    server.stop();
    thread.join();
  }
  std::string url(int count) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/feed-" + std::to_string(count) + ".xml";
  }
};

LocalFeed& local_feed() {
  static LocalFeed feed;
  return feed;
}

// Analysis of a feed of range(0) entries as the endpoint does it; the
// interpreter's start is paid before the figures, as a running service has.
void BM_FlatListing(benchmark::State& state) {
  std::string const url = local_feed().url(static_cast<int>(state.range(0)));
  tasks::Progress progress;
  (void)probe_social_media(platform::ytdlp_extractor(), url, progress);
  for (auto _ : state) {
    Json const list = list_summary(probe_social_media(platform::ytdlp_extractor(), url, progress));
    if (list["entries"].size() != static_cast<size_t>(state.range(0))) state.SkipWithError("entries missing");
  }
}
BENCHMARK(BM_FlatListing)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A history file of `count` entries shaped like real ones.
fs::path history_file(size_t count) {
  fs::path const file = fs::temp_directory_path() / ("plumora-bench-history-" + std::to_string(::getpid()) + ".jsonl");
  std::ofstream out(file, std::ios::binary);
  for (size_t i = 0; i < count; ++i) {
    Json const entry = {
        {"time", "2027-01-03T21:30:00Z"},
        {"kind", "list_entry"},
        {"source", "https://www.youtube.com/watch?v=" + std::to_string(100000000 + i)},
        {"title", "Um título de vídeo bem comprido, como costumam ser, número " + std::to_string(i)},
        {"site", "youtube"},
        {"path",
         "/home/voce/Downloads/Plumora/youtube/Minha playlist/Um título de vídeo [" + std::to_string(i) + "].mp4"},
        {"size", 123456789},
        {"outcome", i % 10 == 0 ? "failed" : "done"},
        {"reason", i % 10 == 0 ? "O site recusou o acesso à mídia (HTTP 403)." : ""},
        {"retry",
         {{"path", "/api/social/download-list"},
          {"body",
           {{"quality", "1080"},
            {"audio_only", false},
            {"speed_mode", true},
            {"output_dir", "/home/voce/Downloads/Plumora"},
            {"url", "https://www.youtube.com/playlist?list=PL0123456789"},
            {"site", "youtube"},
            {"title", "Minha playlist"},
            {"entries", {{{"id", std::to_string(i)}, {"title", "Um título"}, {"link", "https://y/"}}}}}}}}};
    out << entry.dump() << '\n';
  }
  return file;
}

void BM_HistoryStart(benchmark::State& state) {
  fs::path const file = history_file(history::MAX_ENTRIES);
  for (auto _ : state) {
    history::History history;
    history.load(file);
    benchmark::DoNotOptimize(history.size());
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  fs::remove(file);
}
BENCHMARK(BM_HistoryStart)->Unit(benchmark::kMillisecond);

// A page of 100 at range(0) from the newest; range(1) searches.
void BM_HistoryPage(benchmark::State& state) {
  fs::path const file = history_file(history::MAX_ENTRIES);
  history::History history;
  history.load(file);
  std::string const query = state.range(1) != 0 ? "número 1999" : "";
  for (auto _ : state) benchmark::DoNotOptimize(history.page(static_cast<size_t>(state.range(0)), 100, query));
  fs::remove(file);
}
BENCHMARK(BM_HistoryPage)->Args({0, 0})->Args({19900, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Outside proxies must not see the local feed.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
