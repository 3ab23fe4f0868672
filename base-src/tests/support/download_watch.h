#pragma once
// A DownloadWatch for tests of the extractor itself: it records what the
// download reports and can stop it at a chosen moment.
#include "platform/extractor.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plumora {

class RecordingWatch : public platform::DownloadWatch {
 public:
  using DownloadReport = platform::DownloadReport;

  struct Step {
    std::string postprocessor;
    std::string status;
    std::string file;
  };

  // Asked with each report; false stops the download.
  std::function<bool(DownloadReport const&)> go_on = [](DownloadReport const&) { return true; };
  // Run on each postprocessor step, with the stopper the download gave.
  std::function<void(Step const&, std::function<void()> const& stopper)> on_step;

  bool on_progress(DownloadReport const& report) override {
    std::lock_guard lock(mutex_);
    reports_.push_back(report);
    return go_on(report);
  }
  bool on_postprocess(std::string_view postprocessor, std::string_view status, std::string_view file) override {
    Step const step{std::string(postprocessor), std::string(status), std::string(file)};
    std::function<void()> stopper;
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(step);
      stopper = stopper_;
    }
    if (on_step) on_step(step, stopper);
    return true;
  }
  void set_stopper(std::function<void()> stop) override {
    std::lock_guard lock(mutex_);
    ++stoppers_given_;
    stopper_ = std::move(stop);
  }
  bool stopped() override { return false; }

  [[nodiscard]] std::vector<DownloadReport> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  [[nodiscard]] std::vector<Step> steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  // Whether a stopper is held now (the download gives one and takes it back).
  [[nodiscard]] bool holds_stopper() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(stopper_);
  }
  [[nodiscard]] int stoppers_given() const {
    std::lock_guard lock(mutex_);
    return stoppers_given_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DownloadReport> reports_;
  std::vector<Step> steps_;
  std::function<void()> stopper_;
  int stoppers_given_ = 0;
};

}  // namespace plumora
