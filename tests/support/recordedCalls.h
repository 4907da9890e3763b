// Test helper: the one text form of a call recorded by the renderer library's in-process
// recorder, so that a test compares a whole call sequence with a list of lines. Header-only.
//
// A call reads: its name, then its texts in single quotes, its integers, and its floats in the
// shortest form that reads back to the same float, with an "f":
//   "NimbSetEntityFloatArrayProperty '' 'transform' 0 3 200f 100f 0.5f"
// The recorder keeps each kind of argument in the order of the call's parameters; nothing of the
// call is left out.
#pragma once

#include <charconv>
#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"

namespace nimbtest {

inline std::string describe(const nimbrecorder::Call& c) {
  std::string out = c.name;
  for (const auto& t : c.texts) out += " '" + t + "'";
  for (auto i : c.ints) out += " " + std::to_string(i);
  for (float f : c.floats) {
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
    out += " " + std::string(buffer, end) + "f";
  }
  return out;
}

inline std::vector<std::string> describeAll(const std::vector<nimbrecorder::Call>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(describe(c));
  return out;
}

// Every call made on one session, in order.
inline std::vector<std::string> describeAll(NimbSession session) { return describeAll(nimbrecorder::calls(session)); }

}  // namespace nimbtest
