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

// The search for '=' starts at the second character: "Path=x" gives "PATH", and "=C:=C:\dir" gives
// "=C:".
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
    bool const replaced = std::any_of(changes.begin(), changes.end(),
                                      [&](std::wstring const& change) { return name_of(change) == name; });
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
  require_absolute(argv.at(0));
  // Every handle is made uninheritable; the child's three are passed by an
  // explicit list, so a child started meanwhile on another thread never holds
  // this one's pipes open (nor this one another's).
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, nullptr, 0)) raise_last_error("CreatePipe");
  if (!CreatePipe(&err_read, &err_write, nullptr, 0)) {
    CloseHandle(out_read), CloseHandle(out_write);
    raise_last_error("CreatePipe");
  }
  HANDLE const nothing =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE inherited[] = {nothing, out_write, err_write};
  // A listed handle must itself be inheritable; only listed children get it.
  for (HANDLE const handle : inherited) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  auto* const attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  bool const initialized = InitializeProcThreadAttributeList(attributes, 1, 0, &list_size);
  bool const listed = initialized && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                               inherited, sizeof inherited, nullptr, nullptr);

  std::wstring command = command_line(argv);
  std::wstring environment_entries = environment_block(environment);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing;
  startup.StartupInfo.hStdOutput = out_write;
  startup.StartupInfo.hStdError = err_write;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  // Started suspended, so that it is in its job before it can start others.
  // The program by its path, so that no search for it takes place.
  std::wstring const program = path_from_utf8(argv[0]).native();
  BOOL const started = listed && CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                                CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                                                    EXTENDED_STARTUPINFO_PRESENT,
                                                environment_entries.data(), nullptr, &startup.StartupInfo, &process);
  DWORD const error = GetLastError();
  if (initialized) DeleteProcThreadAttributeList(attributes);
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
  // The job is terminated first, so that wait() does not block on a running child and the reader
  // meets the end of its pipe. The handles are closed last, once nothing uses them.
  end();
  wait();
  if (state_->error_reader.joinable()) state_->error_reader.join();
  CloseHandle(state_->output);
  CloseHandle(state_->process);
  CloseHandle(state_->job);
}

size_t ChildProcess::read_output(char* buffer, size_t size) {
  // A failed read gives 0 whatever the error, which read_lines() takes as the end.
  DWORD n = 0;
  // A broken pipe is the end of the output.
  return ReadFile(state_->output, buffer, static_cast<DWORD>(size), &n, nullptr) ? n : 0;
}

// The exit of the child alone does not mean its error output has been read; joining the reader
// does. A second call finds nothing to join.
void ChildProcess::finish_output() {
  wait();
  if (state_->error_reader.joinable()) state_->error_reader.join();
}

void ChildProcess::end() {
  // The handle keeps the process object alive, so it is never another's.
  std::lock_guard guard(state_->lock);
  // A zero wait only asks whether the child still runs. One that has already finished is left
  // unmarked, so wait() still reports its own exit code.
  if (WaitForSingleObject(state_->process, 0) == WAIT_TIMEOUT) {
    state_->ended = true;
    TerminateJobObject(state_->job, 1);
  }
}

int ChildProcess::wait() {
  // Waits without the lock, or end() could not get in to terminate the child. `ended` is set
  // before the termination, so it is already true when this wait returns because of it.
  WaitForSingleObject(state_->process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(state_->process, &code);
  std::lock_guard guard(state_->lock);
  // Codes above the int range turn negative: 3221225477 becomes -1073741819.
  return state_->ended ? -1 : static_cast<int>(code);
}

std::string ChildProcess::error_output() const {
  std::lock_guard guard(state_->lock);
  return state_->errors;
}

}  // namespace plumora::platform
