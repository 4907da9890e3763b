// Test helpers on the renderer library's in-process recorder: an emptied record with one session
// open, as an object for one test body or as a fixture. Header-only.
#pragma once

#include <gtest/gtest.h>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"

namespace nimbtest {

// Empties the record (calls, nodes, scripted answers, settings) and opens a session on it.
inline NimbSession openRecordedSession() {
  nimbrecorder::reset();
  return CreateSession();
}

// A recorded session for the life of the object; converts to the session handle.
class RecorderSession {
 public:
  RecorderSession() : session_(openRecordedSession()) {}
  ~RecorderSession() { DestroySession(session_); }
  RecorderSession(const RecorderSession&) = delete;
  RecorderSession& operator=(const RecorderSession&) = delete;

  NimbSession get() const { return session_; }
  operator NimbSession() const { return session_; }

 private:
  NimbSession session_;
};

// A fixture whose tests work on `session`, opened on an empty record before each test and
// destroyed after it (the record is emptied again). A fixture that overrides SetUp or TearDown
// calls these first and last.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { session = openRecordedSession(); }
  void TearDown() override {
    DestroySession(session);
    nimbrecorder::reset();
  }

  NimbSession session = nullptr;
};

}  // namespace nimbtest
