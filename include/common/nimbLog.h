// Log sites. Every line goes to the default logger with its source location; after the
// logger is shut down a line goes nowhere (the default logger is then a discarding one, and
// a missing default logger is treated the same way).
#pragma once

#include <spdlog/spdlog.h>

#include "nimbFormatters.h"

#define NIMB_LOG_AT(level, ...)                                                                          \
  do {                                                                                                   \
    if (auto* nimbLogger_ = ::spdlog::default_logger_raw(); nimbLogger_ != nullptr) {                   \
      nimbLogger_->log(::spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, __VA_ARGS__); \
    }                                                                                                    \
  } while (false)

#define NIMB_LOG_TRACE(...) NIMB_LOG_AT(::spdlog::level::trace, __VA_ARGS__)
#define NIMB_LOG_DEBUG(...) NIMB_LOG_AT(::spdlog::level::debug, __VA_ARGS__)
#define NIMB_LOG_INFO(...) NIMB_LOG_AT(::spdlog::level::info, __VA_ARGS__)
#define NIMB_LOG_WARN(...) NIMB_LOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define NIMB_LOG_ERROR(...) NIMB_LOG_AT(::spdlog::level::err, __VA_ARGS__)
#define NIMB_LOG_CRITICAL(...) NIMB_LOG_AT(::spdlog::level::critical, __VA_ARGS__)

// Lines without a source location (the push engine's timing lines).
#define NIMB_LOG_INFO_NOLOC(...)                                                              \
  do {                                                                                        \
    if (auto* nimbLogger_ = ::spdlog::default_logger_raw(); nimbLogger_ != nullptr) {        \
      nimbLogger_->log(::spdlog::source_loc{}, ::spdlog::level::info, __VA_ARGS__);          \
    }                                                                                         \
  } while (false)
