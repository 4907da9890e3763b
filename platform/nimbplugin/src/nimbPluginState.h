// The stand-in library's process-wide state, shared by its sources.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "nimbPluginRecorder.h"

namespace nimbstate {

struct State {
  std::mutex mutex;
  std::vector<nimbrecorder::Call> calls;
  std::vector<std::string> faults;
  std::set<void*> known;
  std::set<void*> live;
  std::map<void*, std::map<std::thread::id, nimbrecorder::NodeRecord>> openNodes;
  std::map<void*, std::vector<nimbrecorder::NodeRecord>> closedNodes;
  std::map<std::string, std::deque<int>> scripted;
  std::wstring renderVersion = L"2.7.0.0";
  std::string cid = "0123456789abcdef0123456789abcdef";
  std::wstring logDir = nimbrecorder::defaultLogDir();
  std::wstring metaData = L"{}";
  bool renderPathAccepted = true;
  bool fillWholeBuffers = false;
};

State& state();
std::string utf8(const wchar_t* w);
nimbrecorder::Call make(const char* name, void* session);
void record(nimbrecorder::Call call);
int nextCode(const std::string& function);
void resetSettings(State& st);

}  // namespace nimbstate
