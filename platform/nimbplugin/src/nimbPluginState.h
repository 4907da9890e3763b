// The stand-in library's process-wide state, shared by its sources.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nimbExportContent.h"
#include "nimbPluginRecorder.h"

namespace nimbstate {

// A material as the session's material calls built it (for the material file).
struct MaterialData {
  int type = 0;
  // name -> (kind "string" | "float" | "int", value), in the order first set
  std::vector<std::pair<std::string, std::pair<std::string, nlohmann::json>>> properties;
};

// What one session has built. Everything but the node and material records is only kept for
// live-sync sessions, which deliver it to the renderer at their next send.
struct SessionData {
  std::string wireId;  // "S<n>", the session's name on the wire
  bool live = false;   // created while the sync mode was 1
  // An export session's nodes and duplicates, for SaveToFile (null for live-sync sessions). Shared
  // so that a save goes on writing it without the process-wide lock, also past DestroySession.
  std::shared_ptr<ExportContent> content;
  // Operations built since the last send, each already in its wire form: a node is written out
  // by the thread that closes it, so a send only joins texts.
  std::vector<std::string> pendingOps;
  // Nodes and meshes closed on the session (GetNodeStatics), counted even when not recorded.
  unsigned closedNodeCount = 0;
  unsigned closedMeshCount = 0;
  // Entity properties being set: (kind, id) -> properties; a send turns them into operations.
  std::map<std::pair<int, std::string>, nlohmann::json> entities;
  nlohmann::json pendingScenes = nlohmann::json::array();
  std::vector<std::string> materialOrder;
  std::map<std::string, MaterialData> materials;
};

struct State {
  std::mutex mutex;
  std::vector<nimbrecorder::Call> calls;
  std::vector<std::string> faults;
  std::set<void*> known;
  std::set<void*> live;
  std::set<void*> retained;  // handles still live at a reset, kept taken
  std::map<void*, std::map<std::thread::id, nimbrecorder::NodeRecord>> openNodes;
  // Nodes closed on each session, kept for the record (tests) only.
  std::map<void*, std::vector<nimbrecorder::NodeRecord>> closedNodes;
  std::map<void*, SessionData> sessions;
  int syncMode = 1;
  int nextSessionNumber = 1;
  std::map<std::string, std::deque<int>> scripted;
  std::set<std::string> throwNext;
  std::wstring renderVersion = L"2.7.0.0";
  std::string cid = "0123456789abcdef0123456789abcdef";
  std::wstring logDir = nimbrecorder::defaultLogDir();
  std::wstring metaData = L"{}";
  std::optional<bool> renderPathAccepted;  // unset: a folder holding nimb-render is accepted
  bool fillWholeBuffers = false;
};

State& state();
// Whether calls and nodes are recorded: after nimbrecorder::reset() or useRenderer(), i.e. in
// tests. A process that never asks (the host) keeps no record, only what its sessions must send
// or save.
bool recording();
// The counting mode of benchmarks: calls and bytes handed over are counted, nothing else done.
bool counting();
void countCall();
void countBytes(std::uint64_t bytes);
std::string utf8(const wchar_t* w);
std::wstring wide(const std::string& utf8Text);
nimbrecorder::Call make(const char* name, void* session);
void record(nimbrecorder::Call call);
// The next scripted code of the function, if any was scripted.
std::optional<int> scriptedCode(const std::string& function);
void resetSettings(State& st);
// Throws when a test scripted a throw for the function's next call.
void throwIfScripted(const std::string& function);

}  // namespace nimbstate

// The link to the renderer process (live mode) and the delivery of session deltas.
namespace nimblink {

// False after nimbrecorder::reset() until nimbrecorder::useRenderer(): the library then answers
// only from its settable values, as the in-process recorder of earlier tests expects.
bool liveMode();
// Connection calls in live mode; codes as the plug-in reads them.
int startLink(const std::wstring& documentPath);
int initMeshSyncClient(const std::string& host, int port, int timeoutMs, const std::string& tag);
int processedSyncConnect();
bool setRenderPath(const std::wstring& folder);
void setDccPluginInfo(const std::string& info);
// Queries of the linked renderer; empty when not linked or the renderer did not answer.
std::optional<std::string> rendererVersion();
std::optional<std::string> rendererMetaData();
// Hands a batch of operations to the renderer when it is linked. `ops` are operations in their
// wire form (one JSON text each). What the renderer does not take within the time the connection
// was given goes on at the library's next calls.
void deliver(const std::string& wireId, const std::string& channel, std::vector<std::string> ops);
// Drops the connection and returns every setting to its default (offline when !live).
void resetLink(bool live);

// Test controls behind nimbPluginRecorder.h.
void useRenderer(int port);
void setExecutable(const std::string& path);
void setStartArguments(std::vector<std::string> args);
void setStartTimeoutMs(int ms);
int startedPid();
bool meshClientConnected();
int port();

}  // namespace nimblink
