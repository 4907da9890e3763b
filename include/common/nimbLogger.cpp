#include "nimbLogger.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>

namespace {

void installDiscardingLogger() {
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<spdlog::sinks::null_sink_mt>());
  spdlog::drop(kLoggerName);
  spdlog::set_default_logger(logger);
}

}  // namespace

bool createDefaultLogger(const std::string& path, std::size_t maxFileSize) {
  std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> sink;
  try {
    sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, maxFileSize, kLogMaxFiles, false);
  } catch (const spdlog::spdlog_ex&) {
    // A plug-in must not fail to load because its log cannot be written.
    installDiscardingLogger();
    return false;
  }
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, sink);
  logger->set_pattern(kLogPattern, spdlog::pattern_time_type::local);
  spdlog::drop(kLoggerName);
  spdlog::set_default_logger(logger);
  logger->flush_on(spdlog::level::warn);
  spdlog::flush_every(std::chrono::seconds(3));
  if (const char* levels = std::getenv("AC_LOG_LEVEL"); levels != nullptr && *levels != '\0') {
    spdlog::cfg::helpers::load_levels(levels);
  }
  return true;
}

bool setupLogger(const std::string& path) { return createDefaultLogger(path); }

void shutdownLogger() {
  spdlog::shutdown();
  // shutdown leaves no default logger; log lines from exit-time teardown must still be safe.
  installDiscardingLogger();
}
