// The two kinds of failure the plug-in tells apart, and the one place each is handled.
//
// A runtime failure (disk, network, a busy renderer, a broken module) stops at a boundary: a task
// body, a timer tick, a destructor that reports, the plug-in's load. `runGuarded` is that
// boundary: it runs a callable, catches whatever it throws, logs what was being done and why it
// failed, and answers whether the callable succeeded. Nothing escapes it, not even from logging.
//
// A broken contract is a programming error: a caller ignored a precondition, or code reached a
// state its own invariants rule out. `breakContract` throws `ContractViolation` when the caller
// cannot go on; `reportBrokenContract` logs it where the documented behaviour is to go on.
//
// Thread contract: every function here may be called from any thread.
#pragma once

#include <spdlog/common.h>

#include <exception>
#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace nimbfailure {

// Where a failure was met. The standard type where the library has it; clang 14, which builds the
// fuzz targets, lacks it with this standard library, and gets the same members from the builtins.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), std::uint_least32_t line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) noexcept {
    return SourceLocation{file, line, function};
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr const char* function_name() const noexcept { return function_; }
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
  const char* function_ = "";
};
#endif

// Logs "<doing>: <reason>" at the level, with the given source location; a null reason reads
// "unknown exception". Never throws.
void logFailure(spdlog::level::level_enum level, std::string_view doing, const char* reason,
                const nimbfailure::SourceLocation& where) noexcept;

template <typename Report>
void reportQuietly(Report& report, const char* reason) noexcept {
  try {
    report(reason);
  } catch (...) {
    // A failing report must not turn a handled failure into an escaping one.
  }
}

}  // namespace nimbfailure

// Runs `work`; true when it returned normally. When it throws, `report` is called with the
// exception's what() text (a std::exception) or nullptr (anything else) and false is returned.
// Use it where the log line's wording is fixed; otherwise use runGuarded.
template <typename Work, typename Report>
bool runGuardedWith(Work&& work, Report&& report) noexcept {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const std::exception& e) {
    nimbfailure::reportQuietly(report, e.what());
  } catch (...) {
    nimbfailure::reportQuietly(report, nullptr);
  }
  return false;
}

// Runs `work`; true when it returned normally. When it throws, logs "<doing>: <what()>" (or
// "<doing>: unknown exception") at `level` with the caller's source location and returns false.
template <typename Work>
bool runGuarded(std::string_view doing, Work&& work, spdlog::level::level_enum level = spdlog::level::err,
                const nimbfailure::SourceLocation& where = nimbfailure::SourceLocation::current()) noexcept {
  return runGuardedWith(std::forward<Work>(work),
                        [&](const char* reason) { nimbfailure::logFailure(level, doing, reason, where); });
}

// The same boundary where it has to be a catch block (a function-try-block): logs the exception
// being handled as runGuarded does. Call it only inside a catch block. Never throws.
void logCaughtFailure(std::string_view doing, spdlog::level::level_enum level = spdlog::level::err,
                      const nimbfailure::SourceLocation& where = nimbfailure::SourceLocation::current()) noexcept;

// Thrown when a caller breaks an interface's stated precondition.
class ContractViolation : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// States a broken precondition: throws ContractViolation with the text.
[[noreturn]] void breakContract(const std::string& text);

// States a broken invariant where the documented behaviour is to log it and go on: logs the text
// at error level with the caller's source location. Never throws.
void reportBrokenContract(std::string_view text,
                          const nimbfailure::SourceLocation& where = nimbfailure::SourceLocation::current()) noexcept;
