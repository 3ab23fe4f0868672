#pragma once
// TEMPORARY: the shared test double of the extractor replaces this once it
// lands; same shape, so tests switch by include alone.
#include "common/failure.h"
#include "platform/extractor.h"

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class FakeExtractor : public Extractor {
 public:
  struct Call {
    std::string operation;  // "extract_info" or "download"
    std::string url;
    Json options;
  };

  Json info = Json::object();
  std::optional<Failure> failure;
  std::function<void(std::string const& url, Json const& options)> on_download;

  Json extract_info(std::string const& url, Json const& options) override {
    record("extract_info", url, options);
    if (failure) throw *failure;
    return info;
  }

  void download(std::string const& url, Json const& options) override {
    record("download", url, options);
    if (on_download) on_download(url, options);
    if (failure) throw *failure;
  }

  std::string version() override { return "2023.03.04"; }

  [[nodiscard]] std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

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
