// Test helper: routes the default logger into memory for the life of the object, then puts the
// previous logger back. Header-only.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace nimbtest {

// Keeps the formatted lines; workers may log while the test reads.
class MemorySink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    text_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

class LogCapture {
 public:
  // pattern: how each line is written ("%l %v": level name, then the message); level: the lowest
  // level kept (trace keeps everything; info is a new logger's own default).
  explicit LogCapture(const std::string& pattern = "%l %v", spdlog::level::level_enum level = spdlog::level::trace)
      : sink_(std::make_shared<MemorySink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(level);
    logger->set_pattern(pattern);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far, each line ended by a line feed.
  std::string text() const { return sink_->text(); }

  // The lines logged so far, without their line ends.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }

  // Whether one line reads exactly `line`.
  bool has(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

 private:
  std::shared_ptr<MemorySink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace nimbtest
