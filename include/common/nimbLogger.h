// Set-up and shutdown of the plug-in's log.
#pragma once

#include <cstddef>
#include <string>

constexpr const char* kLoggerName = "nimbplugin";
constexpr const char* kLogPattern = "[%C-%m-%d %H:%M:%S.%e] [%L] [%P] [%t] <%s:%##%!> %v";
constexpr std::size_t kLogMaxFileSize = 52428800;  // 50 MiB
constexpr std::size_t kLogMaxFiles = 3;

// Makes "nimbplugin", a size-rotating file log on the given path (UTF-8), the default logger,
// flushing at warn and every 3 s, with levels from AC_LOG_LEVEL. A file that cannot be opened
// leaves a discarding "nimbplugin" logger in its place; the plug-in goes on without a log.
// Returns whether the file log was set up. maxFileSize is for tests of rotation.
bool createDefaultLogger(const std::string& path, std::size_t maxFileSize = kLogMaxFileSize);
bool setupLogger(const std::string& path);
// Flushes and drops every logger and stops the flusher; later log lines go nowhere.
void shutdownLogger();
