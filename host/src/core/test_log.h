// The test hooks' record file (--test-output): one JSON object per line,
// appended. Only written in test mode; a log without a file writes nothing.
// Safe from any thread.
#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

namespace mellora::host {

class TestLog {
 public:
  explicit TestLog(std::filesystem::path output) : output_(std::move(output)) {}

  void write(const nlohmann::json& record);

 private:
  const std::filesystem::path output_;
  std::mutex mutex_;
};

}  // namespace mellora::host
