/*
 * Holds the shared recorder state and the helpers the plugin calls depend on. These are one heap
 * State behind a single mutex, per-thread counting slots, the recording and counting flags, text
 * conversion, and scripted return codes and throws. The nimbrecorder functions are the test side:
 * they read the recorded calls, nodes and faults, set what the getters answer, and reset
 * everything between tests. reset also turns recording on and counting off.
 */
#include "nimbPluginRecorder.h"

#include <cwchar>

#include "utf8Text.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

#include "NimbPlugin.h"
#include "nimbPluginState.h"
#include "nimbWire.h"

namespace nimbstate {

State& state() {
  // The State is never deleted, so it stays valid during static destruction.
  static State* s = new State();  // outlives every static that may still call the library
  return *s;
}

namespace {

// The counts of counting mode, kept in slots of their own cache line that threads share out
// among themselves: every call of every push worker counts, and one pair of counters for all,
// next to the flags each call reads, had the workers' cores taking the line from each other.
struct alignas(64) CountSlot {
  std::atomic<std::uint64_t> calls{0};
  std::atomic<std::uint64_t> bytes{0};
};
constexpr std::size_t kCountSlots = 16;
CountSlot countSlots[kCountSlots];
std::atomic<std::size_t> nextCountSlot{0};

CountSlot& countSlot() {
  // Each thread takes a slot once, round robin, the first time it counts. The 17th thread shares
  // slot 0 with the first, and the atomics keep shared counts correct.
  thread_local CountSlot& slot = countSlots[nextCountSlot.fetch_add(1, std::memory_order_relaxed) % kCountSlots];
  return slot;
}

// Aligning recordingOn starts a fresh cache line for the two flags, apart from the counting slots.
alignas(64) std::atomic<bool> recordingOn{false};
std::atomic<bool> countingOn{false};

}  // namespace

// Relaxed loads order nothing else; each call reads only the flag itself.
bool recording() { return recordingOn.load(std::memory_order_relaxed); }
bool counting() { return countingOn.load(std::memory_order_relaxed); }
void countCall() { countSlot().calls.fetch_add(1, std::memory_order_relaxed); }
void countBytes(std::uint64_t bytes) { countSlot().bytes.fetch_add(bytes, std::memory_order_relaxed); }

std::string utf8(const wchar_t* w) { return w ? nimbutf::encode(w, std::wcslen(w)) : std::string(); }

void record(nimbrecorder::Call call) {
  State& st = state();
  std::lock_guard lock(st.mutex);
  // Calls without a session are never checked. A flagged call is still stored.
  if (call.session != nullptr && st.live.count(call.session) == 0) {
    st.faults.push_back(call.name + " on a session that is not live");
  }
  st.calls.push_back(std::move(call));
}

nimbrecorder::Call make(const char* name, void* session) {
  nimbrecorder::Call c;
  c.name = name;
  c.session = session;
  c.thread = std::this_thread::get_id();
  return c;
}

// Decodes UTF-8 one code point per wchar_t. A bad lead byte or a missing continuation byte gives
// U+FFFD and advances one byte. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
std::wstring wide(const std::string& text) {
  std::wstring out;
  std::size_t i = 0;
  auto cont = [&](std::size_t k) { return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80; };
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
      n = 4;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += n;
  }
  return out;
}

std::optional<int> scriptedCode(const std::string& function) {
  State& st = state();
  std::lock_guard lock(st.mutex);
  auto it = st.scripted.find(function);
  // Codes are consumed front first; once they run out, the caller falls back. For example, after
  // scriptCodes("X", {5, 0}) the answers are 5, then 0, then none.
  if (it == st.scripted.end() || it->second.empty()) return std::nullopt;
  int code = it->second.front();
  it->second.pop_front();
  return code;
}

void throwIfScripted(const std::string& function) {
  {
    std::lock_guard lock(state().mutex);
    // Erasing disarms the throw, so it fires for one call only. The exception is thrown after the
    // lock is released.
    if (state().throwNext.erase(function) == 0) return;
  }
  throw std::runtime_error(function + " failed");
}

// These are the values a reset restores for the getters and hooks.
void resetSettings(State& st) {
  st.throwNext.clear();
  st.renderVersion = L"2.7.0.0";
  st.cid = "0123456789abcdef0123456789abcdef";
  st.logDir = nimbrecorder::defaultLogDir();
  st.metaData = L"{}";
  st.renderPathAccepted = true;
  st.fillWholeBuffers = false;
  st.scripted.clear();
}

}  // namespace nimbstate

namespace nimbrecorder {

using nimbstate::state;

std::vector<Call> calls() {
  std::lock_guard lock(state().mutex);
  return state().calls;
}

std::vector<Call> calls(void* session) {
  std::vector<Call> out;
  std::lock_guard lock(state().mutex);
  for (auto& c : state().calls) {
    if (c.session == session) out.push_back(c);
  }
  return out;
}

std::vector<std::string> callNames(void* session) {
  std::vector<std::string> out;
  for (auto& c : calls(session)) out.push_back(c.name);
  return out;
}

std::vector<NodeRecord> nodes(void* session) {
  std::lock_guard lock(state().mutex);
  auto it = state().closedNodes.find(session);
  return it == state().closedNodes.end() ? std::vector<NodeRecord>{} : it->second;
}

std::vector<std::string> faults() {
  std::lock_guard lock(state().mutex);
  return state().faults;
}

int liveSessions() {
  std::lock_guard lock(state().mutex);
  return static_cast<int>(state().live.size());
}

// Sums the closed nodes, the open nodes (one per thread per session) and the nodes held by export
// content. All three drop when their session is destroyed.
std::size_t heldNodes() {
  std::lock_guard lock(state().mutex);
  std::size_t n = 0;
  for (const auto& [session, nodes] : state().closedNodes) n += nodes.size();
  for (const auto& [session, open] : state().openNodes) n += open.size();
  for (const auto& [session, data] : state().sessions) n += data.content ? data.content->size() : 0;
  return n;
}

void reset() {
  // The link is reset before the state lock is taken.
  nimblink::resetLink(false);
  nimbstate::recordingOn = true;
  nimbstate::countingOn = false;
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.sessions.clear();
  st.syncMode = 1;
  st.calls.clear();
  st.faults.clear();
  st.openNodes.clear();
  st.closedNodes.clear();
  // Handles outlive DestroySession so that a stale one is never reused within a test. A reset
  // frees the destroyed ones (each made by CreateSession as a new char); one still live may go on
  // being used by its caller, so its address stays taken for the life of the process.
  for (void* handle : st.known) {
    // Live handles move to retained and are never freed.
    if (st.live.count(handle) != 0) {
      st.retained.insert(handle);
    } else {
      delete static_cast<char*>(handle);
    }
  }
  st.known.clear();
  st.live.clear();
  nimbstate::resetSettings(st);
}

void setCountingMode(bool on) {
  // The counts restart from zero each time the mode is set, whether it is turned on or off.
  for (auto& slot : nimbstate::countSlots) {
    slot.calls = 0;
    slot.bytes = 0;
  }
  nimbstate::countingOn = on;
}

Counts counts() {
  Counts total{0, 0};
  // The total adds each slot as it is read, so while threads are still counting it is only
  // approximate.
  for (const auto& slot : nimbstate::countSlots) {
    total.calls += slot.calls.load();
    total.bytes += slot.bytes.load();
  }
  return total;
}

void scriptCodes(const std::string& function, std::deque<int> codes) {
  std::lock_guard lock(state().mutex);
  state().scripted[function] = std::move(codes);
}

void scriptThrow(const std::string& function) {
  std::lock_guard lock(state().mutex);
  state().throwNext.insert(function);
}

void setRenderVersion(const std::wstring& version) {
  std::lock_guard lock(state().mutex);
  state().renderVersion = version;
}

void setCid(const std::string& cid) {
  std::lock_guard lock(state().mutex);
  state().cid = cid;
}

void setLogDir(const std::wstring& folder) {
  std::lock_guard lock(state().mutex);
  state().logDir = folder;
}

void setMetaData(const std::wstring& json) {
  std::lock_guard lock(state().mutex);
  state().metaData = json;
}

void useRenderer(int port) {
  nimblink::useRenderer(port);
  nimbstate::recordingOn = true;
  std::lock_guard lock(state().mutex);
  // Clearing the fixed answer lets SetNimbRenderPath ask the renderer.
  state().renderPathAccepted.reset();
}

void setRenderExecutable(const std::string& path) { nimblink::setExecutable(path); }
void setRenderStartArguments(std::vector<std::string> arguments) { nimblink::setStartArguments(std::move(arguments)); }
void setRenderStartTimeoutMs(int milliseconds) { nimblink::setStartTimeoutMs(milliseconds); }
int startedRendererPid() { return nimblink::startedPid(); }
bool meshSyncConnected() { return nimblink::meshClientConnected(); }

// Opens one loopback connection per request. A failed connect or send gives nullopt; otherwise the
// result is whatever readLine returns.
std::optional<std::string> rendererRequest(const std::string& jsonLine, int timeoutMs) {
  nimbwire::Socket s = nimbwire::connectLoopback(nimblink::port(), timeoutMs);
  if (!s.valid() || !s.sendLine(jsonLine, timeoutMs)) return std::nullopt;
  return s.readLine(timeoutMs);
}

void setRenderPathAccepted(bool accepted) {
  std::lock_guard lock(state().mutex);
  state().renderPathAccepted = accepted;
}

void setFillWholeBuffers(bool fill) {
  std::lock_guard lock(state().mutex);
  state().fillWholeBuffers = fill;
}

std::wstring defaultLogDir() {
  std::filesystem::path base;
  // Empty variables count as unset. For example, with only HOME set, the folder is
  // $HOME/.local/state/NimbRender/logs.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return (base / "NimbRender" / "logs").wstring();
}

}  // namespace nimbrecorder
