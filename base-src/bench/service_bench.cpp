// Figures of the running plumora-service: start-up to /api/health, status
// throughput with 16 keep-alive clients, status latency while 64 requests
// are held up and while 1,020 slow clients trickle their heads in, the task
// list while 64 downloads run as tasks, add
// latency against Python's json.dump of the same rows, idle memory, and large
// collections (start-up, add, listing, memory, concurrent adds, bodies of
// empty objects) beside a Python reference. Run in a network namespace of its
// own (bench/run.sh).
#include "collection/item.h"
#include "common/json.h"
#include "tests/support/fixture_server.h"
#include "tests/support/service_process.h"
#include "tests/support/trickling_heads.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

// A program of its own: the names it exercises, unqualified.
using namespace plumora;
namespace fs = std::filesystem;

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * values.size()))];
}

bool health_answers() {
  int const sock = connect_to_service();
  bool ok = false;
  if (sock >= 0) {
    std::string const request = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nConnection: close\r\n\r\n";
    ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[512];
    ssize_t const n = ::recv(sock, buffer, sizeof buffer, 0);
    ok = n > 12 && std::string_view(buffer, 12) == "HTTP/1.1 200";
  }
  ::close(sock);
  return ok;
}

void stop_service(pid_t pid);
double start_service(fs::path const& home, pid_t& pid);
long resident_kb(pid_t pid);

// Time from spawning the program to its first 200 on /api/health.
void startup(fs::path const& scratch) {
  std::vector<double> times;
  for (int run = 0; run < 20; ++run) {
    TempDir home;
    pid_t pid = -1;
    times.push_back(start_service(home.path(), pid));
    stop_service(pid);
  }
  (void)scratch;
  std::printf("| Start-up to first /api/health 200 (20 starts) | median %.1f ms, max %.1f ms | < 100 ms |\n",
              percentile(times, 50), percentile(times, 100));
}

struct LoadResult {
  double rps;
  double p50;
  double p99;
  double max;
};

LoadResult status_load(int clients, std::chrono::seconds duration) {
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", 8765);
      client.set_keep_alive(true);
      auto& mine = latencies[static_cast<size_t>(c)];
      mine.reserve(1 << 20);
      while (!go) std::this_thread::yield();
      while (!stop) {
        auto const start = Clock::now();
        auto const res = client.Get("/api/bridge/state");
        if (!res || res->status != 200) std::abort();
        mine.push_back(ms(Clock::now() - start));
      }
    });
  }
  auto const start = Clock::now();
  go = true;
  std::this_thread::sleep_for(duration);
  stop = true;
  for (auto& thread : threads) thread.join();
  double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto const& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  return {static_cast<double>(all.size()) / seconds, percentile(all, 50), percentile(all, 99), percentile(all, 100)};
}

// 64 POST requests whose bodies trickle in, a byte at a time, so that 64
// request threads are busy for as long as the measurement runs.
class HeldRequests {
 public:
  explicit HeldRequests(int count) {
    for (int i = 0; i < count; ++i) {
      int const sock = connect_to_service();
      if (sock < 0) std::abort();
      std::string const head =
          "POST /api/add HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nContent-Type: application/json\r\n"
          "Content-Length: 100000\r\n\r\n[";
      ::send(sock, head.data(), head.size(), MSG_NOSIGNAL);
      sockets_.push_back(sock);
    }
    trickler_ = std::thread([this] {
      while (!stop_) {
        for (int sock : sockets_) ::send(sock, " ", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~HeldRequests() {
    stop_ = true;
    trickler_.join();
    for (int sock : sockets_) ::close(sock);
  }

 private:
  std::vector<int> sockets_;
  std::atomic<bool> stop_{false};
  std::thread trickler_;
};

void status_endpoints(fs::path const& scratch) {
  TempDir home;
  ServiceProcess service(home.path());
  (void)status_load(16, std::chrono::seconds(1));  // warm-up
  LoadResult const idle = status_load(16, std::chrono::seconds(5));
  std::printf(
      "| GET /api/bridge/state, 16 keep-alive clients, 5 s | %.0f requests/s, p50 %.2f ms, p99 %.2f ms, "
      "max %.2f ms | >= 20,000 requests/s, p99 < 5 ms |\n",
      idle.rps, idle.p50, idle.p99, idle.max);
  {
    HeldRequests held(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> fresh;
    for (int i = 0; i < 200; ++i) {
      for (auto const* path : {"/api/health", "/api/bridge/state"}) {
        httplib::Client client("127.0.0.1", 8765);
        auto const start = Clock::now();
        auto const res = client.Get(path);
        if (!res || res->status != 200) std::abort();
        fresh.push_back(ms(Clock::now() - start));
      }
    }
    LoadResult const busy = status_load(16, std::chrono::seconds(3));
    std::printf(
        "| Status endpoints with 64 requests held up: new connection each (400 requests) | p50 %.2f ms, "
        "p99 %.2f ms, max %.2f ms | within 50 ms |\n",
        percentile(fresh, 50), percentile(fresh, 99), percentile(fresh, 100));
    std::printf(
        "| ... and 16 keep-alive clients at the same time, 3 s | %.0f requests/s, p99 %.2f ms, max %.2f ms | "
        "within 50 ms |\n",
        busy.rps, busy.p99, busy.max);
  }
  (void)scratch;
}

// 1,020 clients that send a header byte every 3 s and connect again as soon
// as the service ends them, against a service started under the usual soft
// limit of 1,024 open files; /api/health on a new connection every 20 ms for
// 15 s, each given 2 s.
void slow_clients(fs::path const&) {
  constexpr int SLOW = 1020;
  TempDir home;
  std::optional<ServiceProcess> service;
  if (!with_open_file_limit(1024, 2 * SLOW + 200, [&] { service.emplace(home.path()); })) {
    std::printf("| Status endpoints with %d slow clients | not measured: the hard limit of open files is too low | |\n",
                SLOW);
    return;
  }
  TricklingHeads const slow(SLOW, std::chrono::milliseconds(3000), true);
  std::vector<double> answered;
  int probes = 0;
  auto const until = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < until) {
    httplib::Client client("127.0.0.1", 8765);
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    auto const start = Clock::now();
    auto const res = client.Get("/api/health");
    ++probes;
    if (res && res->status == 200) answered.push_back(ms(Clock::now() - start));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (answered.empty()) {
    std::printf(
        "| Status endpoints with %d slow clients (a header byte every 3 s), 15 s | 0 of %d answered within 2 s | "
        "answerable |\n",
        SLOW, probes);
    return;
  }
  std::printf(
      "| Status endpoints with %d slow clients (a header byte every 3 s, reconnecting), 15 s | %zu of %d "
      "answered, p50 %.2f ms, p99 %.2f ms, max %.2f ms; %ld slow heads cut at their deadline | answerable |\n",
      SLOW, answered.size(), probes, percentile(answered, 50), percentile(answered, 99), percentile(answered, 100),
      slow.reconnections());
}

Json captured_row(int i) {
  return {{"platform", i % 3 == 0 ? "pinterest" : "instagram"},
          {"post_id", "post" + std::to_string(i / 4)},
          {"post_url", "https://www.instagram.com/p/post" + std::to_string(i / 4) + "/"},
          {"source_page_url", "https://www.instagram.com/perfil.exemplo/"},
          {"media_url", "https://scontent.cdninstagram.com/v/t51.2885-15/" + std::to_string(i) + "_n.jpg?stp=dst-jpg"},
          {"download_url", "https://scontent.cdninstagram.com/v/t51.2885-15/" + std::to_string(i) + "_n.jpg"},
          {"thumbnail", "https://scontent.cdninstagram.com/v/t51.2885-15/" + std::to_string(i) + "_s.jpg"},
          {"media_type", i % 5 == 0 ? "video" : "image"},
          {"width", 1080},
          {"height", 1350},
          {"quality", "Melhor disponível"},
          {"slide_index", i % 4 + 1},
          {"title", "Publicação de exemplo com acentuação nº " + std::to_string(i)},
          {"author", "perfil.exemplo"},
          {"captured_at", 1700000000 + i}};
}

// A fresh `home` whose data file holds `size` captured rows; answers the file.
// GET /api/tasks on one keep-alive connection, as the page polls it, while
// 64 batch downloads run as tasks: each body trickles from a fixture server
// (a thread per download there too) for far longer than the measurement.
void task_list(fs::path const&) {
  constexpr int TASKS = 64;
  constexpr int CALLS = 2000;
  FixtureServer fixture;
  // httplib's default pool has a thread per core: the other downloads would
  // wait for their bodies, and never run as the figure needs.
  fixture.server.new_task_queue = [] { return new httplib::ThreadPool(TASKS + 8); };
  fixture.server.Get("/slow.jpg", [](httplib::Request const&, httplib::Response& res) {
    res.set_content_provider(size_t{64} << 20, "image/jpeg", [](size_t, size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      static std::string const piece(16 * 1024, 'x');
      return sink.write(piece.data(), piece.size());
    });
  });
  fixture.start();
  TempDir home;
  TempDir out;
  Json rows = Json::array();
  for (int i = 0; i < TASKS; ++i) {
    Json row = captured_row(i);
    row["post_id"] = "tarefa" + std::to_string(i);
    row["media_url"] = row["download_url"] = fixture.url("/slow.jpg");
    row["media_type"] = "image";
    rows.push_back(row);
  }
  write_file(home.path() / ".velkaro" / "plumora" / "captured_items.json", rows.dump());
  std::optional<ServiceProcess> service(std::in_place, home.path());
  std::vector<std::thread> downloads;
  for (int i = 0; i < TASKS; ++i) {
    Json const body = {{"keys", {collection::item_key(rows[i])}},
                       {"output_dir", out.path().string()},
                       {"task_id", "tarefa-" + std::to_string(i)}};
    downloads.emplace_back([body] {
      httplib::Client client("127.0.0.1", 8765);
      client.set_read_timeout(std::chrono::seconds(600));
      (void)post_json(client, "/api/download", body.dump());
    });
  }
  httplib::Client client("127.0.0.1", 8765);
  client.set_keep_alive(true);
  // Running with bytes arriving, every one of them.
  auto const moving = [&client] {
    int count = 0;
    Json const listed = json_of(client.Get("/api/tasks"));
    for (Json const& task : listed.value("tasks", Json::array())) {
      count += !task["ended"].get<bool>() && task["bytes_done"].get<std::int64_t>() > 0;
    }
    return count;
  };
  auto const limit = Clock::now() + std::chrono::seconds(30);
  int going = 0;
  while ((going = moving()) < TASKS && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (going < TASKS) {
    std::printf("| GET /api/tasks with %d downloads running | not measured: only %d got going within 30 s | |\n", TASKS,
                going);
  } else {
    std::vector<double> times;
    for (int i = 0; i < CALLS; ++i) {
      auto const start = Clock::now();
      auto const res = client.Get("/api/tasks");
      times.push_back(ms(Clock::now() - start));
      if (!res || res->status != 200) std::abort();
    }
    std::printf(
        "| GET /api/tasks with %d batch downloads running as tasks (%d of them still running after), one "
        "keep-alive connection, %d requests | p50 %.2f ms, p99 %.2f ms, max %.2f ms | p99 < 5 ms |\n",
        TASKS, moving(), CALLS, percentile(times, 50), percentile(times, 99), percentile(times, 100));
  }
  service.reset();  // the downloads' requests end with it
  for (auto& download : downloads) download.join();
  fixture.stop();
}

fs::path write_collection(fs::path const& home, int size) {
  fs::remove_all(home);
  Json rows = Json::array();
  for (int i = 0; i < size; ++i) rows.push_back(captured_row(i));
  fs::path const data_file = home / ".velkaro" / "plumora" / "captured_items.json";
  write_file(data_file, rows.dump(2));
  return data_file;
}

double python_dump_ms(fs::path const& rows_file, bool durable) {
  std::string const script =
      "import json, os, sys, time\n"
      "rows = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "best = None\n"
      "for _ in range(5):\n"
      "    t = time.perf_counter()\n"
      "    with open(sys.argv[1] + '.py', 'w', encoding='utf-8') as f:\n"
      "        json.dump(rows, f, indent=2, ensure_ascii=False)\n" +
      std::string(durable ? "        f.flush(); os.fsync(f.fileno())\n" : "") +
      "    d = (time.perf_counter() - t) * 1000\n"
      "    best = d if best is None else min(best, d)\n"
      "print(best)\n";
  fs::path const script_file = rows_file.parent_path() / "dump.py";
  write_file(script_file, script);
  std::string const command = "/usr/bin/python3 '" + script_file.string() + "' '" + rows_file.string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  char buffer[64] = {};
  if (out == nullptr || std::fgets(buffer, sizeof buffer, out) == nullptr) std::abort();
  ::pclose(out);
  return std::atof(buffer);
}

void add_latency(fs::path const& scratch) {
  for (int const size : {1000, 10000, 50000}) {
    TempDir home_base;
    fs::path const home = scratch / ("add-" + std::to_string(size));
    fs::path const data_file = write_collection(home, size);
    std::vector<double> times;
    {
      ServiceProcess service(home);
      httplib::Client client = service.client();
      for (int run = 0; run < 7; ++run) {
        Json items = Json::array();
        for (int i = 0; i < 10; ++i) items.push_back(captured_row(size + 10 * run + i));
        std::string const body = Json{{"items", items}}.dump();
        auto const start = Clock::now();
        auto const res = post_json(client, "/api/add", body);
        times.push_back(ms(Clock::now() - start));
        if (!res || Json::parse(res->body)["added"] != 10) std::abort();
      }
    }
    // The same rows the last save wrote, rewritten by Python in the same run.
    double const python = python_dump_ms(data_file, false);
    double const python_durable = python_dump_ms(data_file, true);
    double const ours = percentile(times, 50);
    std::printf(
        "| POST /api/add of 10 new rows into %d rows, durable save included | median %.2f ms (max %.2f) | "
        "Python json.dump %.2f ms (%.1fx), with fsync %.2f ms (%.1fx) | >= 3x faster |\n",
        size, ours, percentile(times, 100), python, python / ours, python_durable, python_durable / ours);
    fs::remove_all(home);
  }
}

long resident_kb(pid_t pid) {
  std::string const status = read_file("/proc/" + std::to_string(pid) + "/status");
  return std::atol(status.c_str() + status.find("VmRSS:") + 6);
}

// Spawns plumora-service for `home` and waits for its first /api/health 200;
// answers the time that took.
double start_service(fs::path const& home, pid_t& pid) {
  std::string const home_var = "HOME=" + home.string();
  char path_var[] = "PATH=/nonexistent";
  char* envp[] = {const_cast<char*>(home_var.c_str()), path_var, nullptr};
  std::string const program = (build_dir() / "plumora-service").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  auto const start = Clock::now();
  posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp);
  while (!health_answers()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return ms(Clock::now() - start);
}

void stop_service(pid_t pid) {
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Reference {
  double start_ms;
  Json figures;
};

// The Python reference of bench/collection_reference.py on a copy of the data file.
Reference python_reference(fs::path const& data_file, Json const& batches) {
  fs::path const copy = fs::path(data_file).concat(".reference");
  fs::copy_file(data_file, copy, fs::copy_options::overwrite_existing);
  fs::path const batches_file = fs::path(data_file).concat(".batches");
  write_file(batches_file, batches.dump());
  std::string const command =
      "/usr/bin/python3 '" PLUMORA_COLLECTION_REFERENCE "' '" + copy.string() + "' '" + batches_file.string() + "'";
  auto const start = Clock::now();
  FILE* out = ::popen(command.c_str(), "r");
  char line[4096] = {};
  if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr) std::abort();
  double const start_ms = ms(Clock::now() - start);
  if (std::fgets(line, sizeof line, out) == nullptr) std::abort();
  ::pclose(out);
  fs::remove(copy);
  fs::remove(batches_file);
  return {start_ms, Json::parse(line)};
}

// Start-up, one add, a listing and memory at growing collection sizes, each
// beside the Python reference doing the same in the same run.
void large_collections(fs::path const& scratch) {
  long idle_kb = 0;
  {
    TempDir home;
    pid_t pid = -1;
    (void)start_service(home.path(), pid);
    idle_kb = resident_kb(pid);
    stop_service(pid);
  }
  for (int const size : {1000, 10000, 50000, 200000}) {
    fs::path const home = scratch / ("large-" + std::to_string(size));
    fs::path const data_file = write_collection(home, size);
    Json batches = Json::array();
    for (int run = 0; run < 7; ++run) {
      Json batch = Json::array();
      for (int i = 0; i < 10; ++i) batch.push_back(captured_row(size + 10 * run + i));
      batches.push_back(std::move(batch));
    }
    Reference const python = python_reference(data_file, batches);

    std::vector<double> starts;
    for (int run = 0; run < 3; ++run) {
      pid_t pid = -1;
      starts.push_back(start_service(home, pid));
      stop_service(pid);
    }
    pid_t pid = -1;
    (void)start_service(home, pid);
    double const loaded_bytes_per_row = (resident_kb(pid) - idle_kb) * 1024.0 / size;
    httplib::Client client("127.0.0.1", 8765);
    client.set_read_timeout(std::chrono::seconds(120));
    std::vector<double> adds;
    for (Json const& batch : batches) {
      auto const start = Clock::now();
      auto const res = post_json(client, "/api/add", Json{{"items", batch}}.dump());
      adds.push_back(ms(Clock::now() - start));
      if (!res || Json::parse(res->body)["added"] != 10) std::abort();
    }
    std::vector<double> lists;
    for (int run = 0; run < 3; ++run) {
      auto const start = Clock::now();
      auto const res = client.Get("/api/items");
      lists.push_back(ms(Clock::now() - start));
      if (!res || res->status != 200) std::abort();
    }
    long const after_kb = resident_kb(pid);
    stop_service(pid);
    Json const& py = python.figures;
    std::printf("| %d rows: start-up to first answer | median %.0f ms | Python %.0f ms (%.1fx) |\n", size,
                percentile(starts, 50), python.start_ms, python.start_ms / percentile(starts, 50));
    std::printf(
        "| %d rows: POST /api/add of 10 rows, durable save included | median %.2f ms | Python %.2f ms (%.1fx) |\n",
        size, percentile(adds, 50), py["add_ms"].get<double>(), py["add_ms"].get<double>() / percentile(adds, 50));
    std::printf("| %d rows: GET /api/items | median %.1f ms | Python %.1f ms (%.1fx) |\n", size, percentile(lists, 50),
                py["list_ms"].get<double>(), py["list_ms"].get<double>() / percentile(lists, 50));
    std::printf(
        "| %d rows: memory | %.0f bytes per row loaded, %.1f MiB after the adds and listings | Python %.0f bytes "
        "per row, %.1f MiB |\n",
        size, loaded_bytes_per_row, after_kb / 1024.0, py["bytes_per_row"].get<double>(),
        py["rss_after_kb"].get<double>() / 1024.0);
    std::fflush(stdout);
    fs::remove_all(home);
  }
}

// 8 clients adding 10 rows at a time into 50,000 rows: saves are shared.
void concurrent_adds(fs::path const& scratch) {
  fs::path const home = scratch / "concurrent";
  (void)write_collection(home, 50000);
  pid_t pid = -1;
  (void)start_service(home, pid);
  constexpr int CLIENTS = 8;
  constexpr int ADDS = 25;
  std::vector<std::vector<double>> latencies(CLIENTS);
  std::vector<std::thread> threads;
  auto const start = Clock::now();
  for (int c = 0; c < CLIENTS; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", 8765);
      client.set_read_timeout(std::chrono::seconds(120));
      for (int a = 0; a < ADDS; ++a) {
        Json batch = Json::array();
        for (int i = 0; i < 10; ++i) batch.push_back(captured_row(100000 + (c * ADDS + a) * 10 + i));
        std::string const body = Json{{"items", batch}}.dump();
        auto const sent = Clock::now();
        auto const res = post_json(client, "/api/add", body);
        latencies[static_cast<size_t>(c)].push_back(ms(Clock::now() - sent));
        if (!res || res->status != 200) std::abort();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop_service(pid);
  std::vector<double> all;
  for (auto const& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  std::printf(
      "| 8 clients adding 10 rows at a time into 50,000 rows (200 adds) | %.0f adds/s, p50 %.1f ms, p99 %.1f ms | "
      "— |\n",
      CLIENTS * ADDS / seconds, percentile(all, 50), percentile(all, 99));
  fs::remove_all(home);
}

// Bodies of empty objects up to the 64 MiB limit: parse time grows linearly.
void empty_object_bodies(fs::path const& scratch) {
  for (size_t const mib : {1, 4, 16, 64}) {
    std::string body = "[";
    while (body.size() + 3 < mib << 20) body += "{},";
    body += "{}]";
    auto const start = Clock::now();
    bool const parsed = parse_json(body).has_value();
    double const ours = ms(Clock::now() - start);
    if (!parsed) std::abort();
    fs::path const file = scratch / "body.json";
    write_file(file, body);
    std::string const command =
        "/usr/bin/python3 -c 'import json, sys, time; t = time.perf_counter(); json.loads(open(sys.argv[1]).read()); "
        "print((time.perf_counter() - t) * 1000)' '" +
        file.string() + "'";
    FILE* out = ::popen(command.c_str(), "r");
    char line[64] = {};
    if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr) std::abort();
    ::pclose(out);
    std::printf(
        "| parse of a %zu MiB body of empty objects | %.0f ms (%.1f ns per byte) | Python json.loads %.0f ms |\n", mib,
        ours, ours * 1e6 / static_cast<double>(body.size()), std::atof(line));
    fs::remove(file);
  }
}

void idle_memory(fs::path const&) {
  TempDir home;
  ServiceProcess service(home.path());
  httplib::Client client = service.client();
  for (auto const* path : {"/api/health", "/api/bridge/state", "/api/items", "/"}) (void)client.Get(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the browser timer
  long const kb = resident_kb(service.pid());
  std::printf("| Idle resident memory after start (VmRSS) | %.1f MB | < 20 MB |\n", kb / 1024.0);
}

}  // namespace

// Arguments: the scratch folder, then the names of the sections to run (all
// when none is named).
int main(int argc, char** argv) {
  fs::path const scratch = argc > 1 ? fs::path(argv[1]) : build_dir() / "bench-scratch";
  fs::create_directories(scratch);
  std::vector<std::string> const wanted(argv + std::min(argc, 2), argv + argc);
  std::pair<char const*, void (*)(fs::path const&)> const sections[] = {
      {"startup", startup},
      {"status", status_endpoints},
      {"slow-clients", slow_clients},
      {"tasks", task_list},
      {"add", add_latency},
      {"idle-memory", idle_memory},
      {"large-collections", large_collections},
      {"concurrent-adds", concurrent_adds},
      {"empty-object-bodies", empty_object_bodies},
  };
  std::printf("| Figure | Measured | Target |\n|---|---|---|\n");
  std::fflush(stdout);
  for (auto const& [name, section] : sections) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
    section(scratch);
    std::fflush(stdout);
  }
  fs::remove_all(scratch);
  return 0;
}
