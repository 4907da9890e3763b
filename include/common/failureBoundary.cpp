/*
 * Writes failures through spdlog's default logger, when one exists, at the caller's source
 * location, and swallows whatever logging throws. breakContract is the exception: throwing is its
 * whole job.
 */
#include "failureBoundary.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace {

spdlog::source_loc toSpdlog(const nimbfailure::SourceLocation& where) {
  // spdlog's source_loc takes the line as an int, while the location gives an unsigned count.
  return spdlog::source_loc{where.file_name(), static_cast<int>(where.line()), where.function_name()};
}

}  // namespace

void nimbfailure::logFailure(spdlog::level::level_enum level, std::string_view doing, const char* reason,
                             const nimbfailure::SourceLocation& where) noexcept {
  try {
    if (auto* logger = spdlog::default_logger_raw(); logger != nullptr) {
      logger->log(toSpdlog(where), level, "{}: {}", doing, reason != nullptr ? reason : "unknown exception");
    }
  } catch (...) {
    // Logging is the last resort of a boundary; it has nowhere left to report to.
  }
}

void logCaughtFailure(std::string_view doing, spdlog::level::level_enum level,
                      const nimbfailure::SourceLocation& where) noexcept {
  try {
    // Rethrowing the exception being handled lets the catch clauses below recover its what() text;
    // with no exception active, a bare throw calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    nimbfailure::logFailure(level, doing, e.what(), where);
  } catch (...) {
    nimbfailure::logFailure(level, doing, nullptr, where);
  }
}

void breakContract(const std::string& text) { throw ContractViolation(text); }

void reportBrokenContract(std::string_view text, const nimbfailure::SourceLocation& where) noexcept {
  try {
    if (auto* logger = spdlog::default_logger_raw(); logger != nullptr) {
      logger->log(toSpdlog(where), spdlog::level::err, "{}", text);
    }
  } catch (...) {
  }
}
