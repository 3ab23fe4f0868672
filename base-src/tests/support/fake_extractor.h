#pragma once
// A stand-in for the media extractor in unit tests: a test sets what it
// answers and reads back what it was asked.
#include "platform/extractor.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plumora {

class FakeExtractor : public platform::Extractor {
 public:
  struct Call {
    std::string operation;  // "extract_info" or "download"
    std::string url;
    Json options;
  };

  // What extract_info answers.
  Json info = Json::object();
  // Raised by extract_info and download instead, when set.
  std::optional<platform::ExtractorFailure> failure;
  // Run by download (before `failure` is raised), e.g. to write the files a
  // real download would leave.
  std::function<void(std::string const& url, Json const& options)> on_download;
  std::string version_text = "2023.03.04";

  Json extract_info(std::string const& url, Json const& options, std::function<bool()> const& = {}) override {
    record("extract_info", url, options);
    if (failure) throw *failure;
    return info;
  }

  void download(std::string const& url, Json const& options, platform::DownloadWatch&) override {
    record("download", url, options);
    if (on_download) on_download(url, options);
    if (failure) throw *failure;
  }

  std::string version() override { return version_text; }

  platform::ExtractorCopy loaded_copy() override {
    return {version_text, platform::ExtractorSource::system, "/usr/lib/python3/dist-packages/yt_dlp"};
  }

  void reload(std::function<void()> const& change) override { change(); }

  // The calls so far, in order.
  [[nodiscard]] std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // The only call so far; fails the test's expectation loudly otherwise.
  [[nodiscard]] Call only_call() const {
    auto const all = calls();
    if (all.size() != 1) throw std::logic_error("expected one extractor call, got " + std::to_string(all.size()));
    return all.front();
  }

 private:
  void record(char const* operation, std::string const& url, Json const& options) {
    std::lock_guard lock(mutex_);
    calls_.push_back({operation, url, options});
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace plumora
