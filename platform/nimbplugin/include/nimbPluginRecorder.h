// Test and host controls of the NimbPlugin stand-in: settable answers and the record of calls.
// Kept apart from the library's C interface; the plug-in never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nimbrecorder {

// One library call as the recorder saw it. Texts are UTF-8; numbers in ints/floats in argument order.
struct Call {
  std::string name;
  void* session = nullptr;
  std::thread::id thread;
  std::vector<std::string> texts;
  std::vector<std::int64_t> ints;
  std::vector<float> floats;
};

// A mesh added inside a node.
struct MeshRecord {
  std::string materialId;
  int vertexCount = 0;
  int indexCount = 0;  // MaxAddTriangles: 3 per triangle
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<float> uvs;
  std::vector<int> indices;
};

// A node closed by MaxEndNode; read from a mesh file, also a duplicate made by MaxDuplicateNode.
struct NodeRecord {
  std::string name;
  std::vector<float> matrix;  // 16 floats, column-major: the node's placement
  bool flag = false;
  std::thread::id thread;
  std::vector<MeshRecord> meshes;
  // A duplicate read from a mesh file: the node whose meshes it shows (its meshes are a copy of
  // them, placed by its own matrix). Empty for a node of its own.
  std::string source;
};

// Every call since the last reset, in the order they happened (all sessions and session-less calls).
std::vector<Call> calls();
// Calls on one session only.
std::vector<Call> calls(void* session);
// Names of the calls, in order; handy for sequence checks.
std::vector<std::string> callNames(void* session);
// Nodes closed on a session, in the order they were closed.
std::vector<NodeRecord> nodes(void* session);
// Calls made on a session after DestroySession, or on a handle never created, and node misuse
// (MaxEndNode without an open node, MaxBeginNode while one is open on that thread).
std::vector<std::string> faults();
// Sessions created and not destroyed.
int liveSessions();
// Nodes and duplicates the library holds for every session, open ones included (the record's
// copies too): what DestroySession must free.
std::size_t heldNodes();

// Clears the record and every setting below back to its default, ends the counting mode, turns
// recording on (a process that never calls reset() or useRenderer() records nothing: the host
// keeps only what its sessions must send or save), drops any renderer connection and puts the
// library offline: the three connection calls then answer their scripted codes
// (0 when none is left), and the queries answer the settable values below. A process that never
// calls reset() is live: it talks to nimb-render as the plug-in does in the host.
void reset();

// Counting mode, for benchmarks: every call is counted with the bytes of the texts and arrays
// handed to it, and nothing is copied, recorded, delivered or checked (queries still answer;
// files saved meanwhile hold nothing). Switching it on or off zeroes the counts.
struct Counts {
  std::uint64_t calls = 0;
  std::uint64_t bytes = 0;
};
void setCountingMode(bool on);
Counts counts();

// Live mode against a renderer on 127.0.0.1:port; turns recording on. The port replaces the one the plug-in passes to
// NimbInitMeshSyncClient, and StartLinkNimbRender starts nimb-render on it when none answers.
// Scripted codes still take precedence. SetNimbRenderPath accepts a folder holding nimb-render.
void useRenderer(int port);
// The nimb-render executable StartLinkNimbRender starts (default: beside this library, or the
// folder SetNimbRenderPath accepted); extra command-line arguments for it; how long to wait
// for it to answer (default 15000 ms).
void setRenderExecutable(const std::string& path);
void setRenderStartArguments(std::vector<std::string> arguments);
void setRenderStartTimeoutMs(int milliseconds);
// Process id of the renderer the library started last, -1 when it started none.
int startedRendererPid();
// True while the mesh-sync client is connected.
bool meshSyncConnected();
// Sends one request line to the renderer on the live port over a connection of its own and
// returns the reply line; empty when the renderer did not answer in time.
std::optional<std::string> rendererRequest(const std::string& jsonLine, int timeoutMs = 5000);

// Reads a mesh file written by SaveToFile: its nodes and duplicates in the order the file holds
// them, each duplicate with a copy of its source's meshes, so that every record carries what it
// shows. Empty when it is not such a file, is cut short, names a record twice, holds a duplicate
// whose source is not a node of the file, or would grow beyond 1 GiB once its duplicates are
// filled in.
std::optional<std::vector<NodeRecord>> readMeshFile(const std::string& path);
// The positions of one of the node's meshes moved by the node's matrix, as the renderer places
// them (x, y, z per vertex).
std::vector<float> placedPositions(const NodeRecord& node, const MeshRecord& mesh);

// Answers. Scripted codes are used in order, then the default (0).
void scriptCodes(const std::string& function, std::deque<int> codes);
// The next call of the function (StartLinkNimbRender, NimbGetRenderVersion or NimbSendRaw)
// throws a std::runtime_error instead of answering or sending, as a failing vendor library may.
void scriptThrow(const std::string& function);
void setRenderVersion(const std::wstring& version);  // default "2.7.0.0"
void setCid(const std::string& cid);                 // default 32 hexadecimal digits
void setLogDir(const std::wstring& folder);          // default: the per-user log folder
void setMetaData(const std::wstring& json);          // default "{}"
// Version and metadata are these values unless a linked renderer answers them.
void setRenderPathAccepted(bool accepted);  // default true (offline)
// Off by default: texts are truncated to capacity - 1 and terminated. On: a text at least as
// long as the capacity fills the caller's buffer with no terminator, so tests can check that
// the caller's reads stay inside its buffer.
void setFillWholeBuffers(bool fill);

// The folder NimbGetLogDir answers by default: $XDG_STATE_HOME/NimbRender/logs, else
// ~/.local/state/NimbRender/logs.
std::wstring defaultLogDir();

}  // namespace nimbrecorder
