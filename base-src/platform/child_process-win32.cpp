#include "platform/child_process.h"

#include "common/failure.h"
#include "common/path_text.h"
#include "platform/command_line-win32.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <thread>

namespace plumora::platform {

namespace {

[[noreturn]] void raise_last_error(std::string const& what) {
  throw Failure("[WinError " + std::to_string(GetLastError()) + "] " + what, "OSError");
}

std::wstring name_of(std::wstring_view entry) {
  // Names are compared without case, as Windows does; "=C:" entries keep
  // their leading '='.
  std::wstring name(entry.substr(0, entry.find(L'=', 1)));
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

// This process's environment block without the names `added` sets, then
// `added`; each entry ends in a NUL, the block in one more.
std::wstring environment_block(std::vector<std::string> const& added) {
  std::vector<std::wstring> changes;
  for (std::string const& change : added) changes.push_back(path_from_utf8(change).native());
  std::wstring block;
  wchar_t* const own = GetEnvironmentStringsW();
  for (wchar_t const* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    std::wstring const name = name_of(entry);
    bool const replaced =
        std::any_of(changes.begin(), changes.end(), [&](std::wstring const& change) { return name_of(change) == name; });
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(own);
  for (std::wstring const& change : changes) block.append(change).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace

struct ChildProcess::State {
  HANDLE job = nullptr;  // holds the child and what it starts (FFmpeg under yt-dlp)
  HANDLE process = nullptr;
  HANDLE output = nullptr;
  std::thread error_reader;
  mutable std::mutex lock;  // guards errors and ended
  std::string errors;
  bool ended = false;
};

ChildProcess::ChildProcess(std::vector<std::string> const& argv, std::vector<std::string> const& environment)
    : state_(std::make_unique<State>()) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherited, 0)) raise_last_error("CreatePipe");
  if (!CreatePipe(&err_read, &err_write, &inherited, 0)) {
    CloseHandle(out_read), CloseHandle(out_write);
    raise_last_error("CreatePipe");
  }
  // Only the child's ends are inherited.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE const nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     OPEN_EXISTING, 0, nullptr);

  std::wstring command = command_line(argv);
  std::wstring environment_entries = environment_block(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  // Started suspended, so that it is in its job before it can start others.
  BOOL const started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                      environment_entries.data(), nullptr, &startup, &process);
  DWORD const error = GetLastError();
  CloseHandle(out_write), CloseHandle(err_write), CloseHandle(nothing);
  if (!started) {
    CloseHandle(out_read), CloseHandle(err_read);
    SetLastError(error);
    raise_last_error("CreateProcessW: '" + argv[0] + "'");
  }
  state_->job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(state_->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  AssignProcessToJobObject(state_->job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  state_->process = process.hProcess;
  state_->output = out_read;
  state_->error_reader = std::thread([state = state_.get(), handle = err_read] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      std::lock_guard guard(state->lock);
      state->errors.append(buffer, n);
    }
    CloseHandle(handle);
  });
}

ChildProcess::~ChildProcess() {
  end();
  wait();
  if (state_->error_reader.joinable()) state_->error_reader.join();
  CloseHandle(state_->output);
  CloseHandle(state_->process);
  CloseHandle(state_->job);
}

size_t ChildProcess::read_output(char* buffer, size_t size) {
  DWORD n = 0;
  // A broken pipe is the end of the output.
  return ReadFile(state_->output, buffer, static_cast<DWORD>(size), &n, nullptr) ? n : 0;
}

void ChildProcess::finish_output() {
  wait();
  if (state_->error_reader.joinable()) state_->error_reader.join();
}

void ChildProcess::end() {
  // The handle keeps the process object alive, so it is never another's.
  std::lock_guard guard(state_->lock);
  if (WaitForSingleObject(state_->process, 0) == WAIT_TIMEOUT) {
    state_->ended = true;
    TerminateJobObject(state_->job, 1);
  }
}

int ChildProcess::wait() {
  WaitForSingleObject(state_->process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(state_->process, &code);
  std::lock_guard guard(state_->lock);
  return state_->ended ? -1 : static_cast<int>(code);
}

std::string ChildProcess::error_output() const {
  std::lock_guard guard(state_->lock);
  return state_->errors;
}

}  // namespace plumora::platform
