// Child processes: their output line by line, the error output, the exit
// code, and ending one that still runs.
#include "platform/child_process.h"

#include "common/failure.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

namespace plumora::platform {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// cmd writes in the console's code page, so its lines stay ASCII here.
std::vector<std::string> shell(std::string const& script) { return {std::getenv("ComSpec"), "/c", script}; }
constexpr char const* TWO_LINES_AND_AN_ERROR = "echo primeira& echo segunda linha& echo falhou 1>&2& exit 3";
constexpr char const* SHOW_TWO_VARIABLES = "echo %PLUMORA_TEST_A%,%PLUMORA_TEST_B%";
constexpr char const* WAIT_LONG = "ping -n 30 127.0.0.1 >NUL";
#else
std::vector<std::string> shell(std::string const& script) { return {"/bin/sh", "-c", script}; }
constexpr char const* TWO_LINES_AND_AN_ERROR = "echo primeira; echo 'segunda linha'; echo falhou >&2; exit 3";
constexpr char const* SHOW_TWO_VARIABLES = "echo \"$PLUMORA_TEST_A,$PLUMORA_TEST_B\"";
constexpr char const* WAIT_LONG = "sleep 30";
#endif

TEST(ChildProcess, GivesEachLineThenTheErrorOutputAndExitCode) {
  ChildProcess child(shell(TWO_LINES_AND_AN_ERROR));
  std::vector<std::string> lines;
  child.read_lines([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"primeira", "segunda linha"}));
  EXPECT_EQ(child.wait(), 3);
  // Six letters are compared because what follows them differs: a line feed from sh, a space and
  // the line end from cmd.
  EXPECT_EQ(child.error_output().substr(0, 6), "falhou");
}

TEST(ChildProcess, TheGivenEntriesArePutOverThisProcesssEnvironment) {
#ifdef _WIN32
  _putenv_s("PLUMORA_TEST_A", "own");
  _putenv_s("PLUMORA_TEST_B", "kept");
#else
  setenv("PLUMORA_TEST_A", "own", 1);
  setenv("PLUMORA_TEST_B", "kept", 1);
#endif
  // A is set on both sides and B only in this process, so "given,kept" shows at once that an entry
  // wins over an inherited variable and that the others still reach the child.
  ChildProcess child(shell(SHOW_TWO_VARIABLES), {"PLUMORA_TEST_A=given"});
  std::vector<std::string> lines;
  child.read_lines([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, std::vector<std::string>{"given,kept"});
}

TEST(RunProgram, GivesOutputErrorsAndExitStatusApart) {
  ProgramRun const run = run_program(shell(TWO_LINES_AND_AN_ERROR), std::chrono::seconds(60));
  // The expected text has bare line feeds on Windows too, where cmd ends its lines with CR LF.
  EXPECT_EQ(run.output, "primeira\nsegunda linha\n");
  EXPECT_EQ(run.errors.substr(0, 6), "falhou");
  EXPECT_EQ(run.exit_status, 3);
}

TEST(RunProgram, EndsTheProgramAtItsTimeLimit) {
  auto const started = std::chrono::steady_clock::now();
  // A program ended at its limit has no exit code of its own, and -1 stands for that.
  EXPECT_EQ(run_program(shell(WAIT_LONG), std::chrono::seconds(1)).exit_status, -1);
  // The script would run for about 30 s, so a time under 10 s shows that the limit ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

using Clock = std::chrono::steady_clock;

// A pipe made inheritable, as another part of the process may hold one at
// any moment (say, a child being started on another thread).
class InheritablePipe {
 public:
  InheritablePipe() {
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    EXPECT_TRUE(CreatePipe(&read_, &write_, &inherited, 0));
#else
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);  // no close-on-exec
    read_ = ends[0], write_ = ends[1];
#endif
  }
  ~InheritablePipe() {
    close_write_end();
#ifdef _WIN32
    CloseHandle(read_);
#else
    close(read_);
#endif
  }
  void close_write_end() {
#ifdef _WIN32
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
#else
    if (write_ >= 0) close(write_);
    write_ = -1;
#endif
  }
  // Whether the reading end sees the pipe's end within `limit`, that is no
  // process holds the writing end any more.
  bool ends_within(std::chrono::milliseconds limit) {
#ifdef _WIN32
    for (auto const deadline = Clock::now() + limit; Clock::now() < deadline;) {
      DWORD available = 0;
      if (!PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
#else
    pollfd watched{read_, POLLIN, 0};
    return poll(&watched, 1, static_cast<int>(limit.count())) == 1 && (watched.revents & POLLHUP) != 0;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
#else
  int read_ = -1;
  int write_ = -1;
#endif
};

TEST(ChildProcess, InheritsNoHandleButItsOwn) {
  InheritablePipe pipe;
  ChildProcess const slow(shell(WAIT_LONG));
  pipe.close_write_end();
  EXPECT_TRUE(pipe.ends_within(std::chrono::seconds(2))) << "the child holds a pipe it was never given";
}

// How long `child` takes to give all its output, from now.
Clock::duration time_to_read(ChildProcess& child) {
  auto const started = Clock::now();
  child.read_lines([](std::string_view) {});
  return Clock::now() - started;
}

// A quick child, one that is cancelled and one that runs on, started
// together on three threads: neither of the first two waits for the others.
TEST(ChildProcess, ChildrenStartedTogetherNeverWaitOnEachOther) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::latch start(3);
    Clock::duration quick_took{}, cancelled_took{};
    std::thread quick([&] {
      start.arrive_and_wait();
      ChildProcess child(shell(TWO_LINES_AND_AN_ERROR));
      quick_took = time_to_read(child);
    });
    std::thread cancelled([&] {
      start.arrive_and_wait();
      ChildProcess child(shell(WAIT_LONG));
      std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        child.end();
      });
      cancelled_took = time_to_read(child) - std::chrono::milliseconds(500);
      canceller.join();
    });
    start.arrive_and_wait();
    ChildProcess running_on(shell(WAIT_LONG));
    quick.join();
    cancelled.join();
    running_on.end();
    EXPECT_LT(quick_took, std::chrono::seconds(2));
    EXPECT_LT(cancelled_took, std::chrono::seconds(2)) << "after its cancel";
  }
}

TEST(ChildProcess, AProgramThatCannotStartRaises) {
  EXPECT_THROW(ChildProcess({(fs::temp_directory_path() / "plumora-no-such-program").string()}), Failure);
}

// A program named without its folder is refused before anything is looked
// up. (Windows programs planted in the working folder and on PATH are tried
// against the service itself.)
TEST(ChildProcess, ABareProgramNameIsNeverSearchedFor) {
  std::string refusal;
  try {
    ChildProcess child({"plumora-planted"});
  } catch (Failure const& failure) {
    refusal = failure.what();
  }
  EXPECT_NE(refusal.find("is not an absolute path"), std::string::npos) << refusal;
}

#ifndef _WIN32
// Here with one planted in both: it never runs.
TEST(ChildProcess, AProgramPlantedInTheWorkingFolderAndOnPathNeverRuns) {
  TempDir planted;
  fs::path const marker = planted.path() / "ran";
  std::ofstream(planted.path() / "plumora-planted") << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  fs::permissions(planted.path() / "plumora-planted", fs::perms::owner_all);
  fs::path const working = fs::current_path();
  std::string const path = std::getenv("PATH");
  fs::current_path(planted.path());
  setenv("PATH", (planted.path().string() + ":" + path).c_str(), 1);
  EXPECT_THROW((void)run_program({"plumora-planted"}, std::chrono::seconds(10)), Failure);
  EXPECT_THROW((void)run_program({"./plumora-planted"}, std::chrono::seconds(10)), Failure);
  fs::current_path(working);
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(fs::exists(marker));
}
#endif

#ifndef _WIN32
TEST(ChildProcess, EndingFromAnotherThreadStopsTheReadAtOnce) {
  ChildProcess child(shell("echo a; sleep 30; echo b"));
  std::vector<std::string> lines;
  auto const started = std::chrono::steady_clock::now();
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.end();
  });
  child.read_lines([&](std::string_view line) { lines.emplace_back(line); });
  ender.join();
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  EXPECT_EQ(child.wait(), -1) << "an ended child has no exit code";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}
#endif

}  // namespace

}  // namespace plumora::platform
