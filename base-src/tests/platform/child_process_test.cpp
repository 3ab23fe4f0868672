// Child processes: their output line by line, the error output, the exit
// code, and ending one that still runs.
#include "platform/child_process.h"

#include "common/failure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace plumora::platform {

namespace {

#ifdef _WIN32
// cmd writes in the console's code page, so its lines stay ASCII here.
std::vector<std::string> shell(std::string const& script) { return {"cmd.exe", "/c", script}; }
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
  ChildProcess child(shell(SHOW_TWO_VARIABLES), {"PLUMORA_TEST_A=given"});
  std::vector<std::string> lines;
  child.read_lines([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, std::vector<std::string>{"given,kept"});
}

TEST(RunProgram, GivesOutputErrorsAndExitStatusApart) {
  ProgramRun const run = run_program(shell(TWO_LINES_AND_AN_ERROR), std::chrono::seconds(60));
  EXPECT_EQ(run.output, "primeira\nsegunda linha\n");
  EXPECT_EQ(run.errors.substr(0, 6), "falhou");
  EXPECT_EQ(run.exit_status, 3);
}

TEST(RunProgram, EndsTheProgramAtItsTimeLimit) {
  auto const started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_program(shell(WAIT_LONG), std::chrono::seconds(1)).exit_status, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ChildProcess, AProgramThatCannotStartRaises) {
  EXPECT_THROW(ChildProcess({"plumora-no-such-program"}), Failure);
}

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
