// The renderer sync library stand-in: buffer rules, scripted answers, per-thread nodes on one
// session, and the record of calls on destroyed sessions.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <cwchar>
#include <thread>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"

namespace {

// The recorder is reset both before and after each test, so scripted codes, faults, calls and
// modes do not leak between tests.
class NimbPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { nimbrecorder::reset(); }
  void TearDown() override { nimbrecorder::reset(); }
};

// The buffer calls write at most capacity characters, the terminator included.
TEST_F(NimbPluginTest, BufferCallsTruncateAndTerminateWithinTheCapacity) {
  // Each row gives the text the recorder holds, the capacity passed, and the text expected in the
  // buffer.
  struct Row {
    std::wstring value;
    int capacity;
    std::wstring expected;
  };
  // A capacity of 32 holds 31 characters plus the terminator: 31 characters fit exactly, while 32
  // and 40 are cut to 31.
  const Row rows[] = {
      {L"2.7.1.3", 32, L"2.7.1.3"},
      {std::wstring(31, L'7'), 32, std::wstring(31, L'7')},
      {std::wstring(32, L'8'), 32, std::wstring(31, L'8')},
      {std::wstring(40, L'9'), 32, std::wstring(31, L'9')},
  };
  for (const auto& row : rows) {
    nimbrecorder::setRenderVersion(row.value);
    wchar_t buffer[64];
    // Pre-filling with '#' shows which slots the call wrote; buffer[capacity] still being '#'
    // proves nothing was written past the capacity.
    std::wmemset(buffer, L'#', 64);
    NimbGetRenderVersion(buffer, row.capacity);
    EXPECT_EQ(std::wstring(buffer), row.expected) << row.value.size();
    EXPECT_EQ(buffer[row.capacity], L'#');
  }

  // A 33-character id into capacity 33 keeps 32 characters plus the terminator and leaves cid[33]
  // untouched.
  nimbrecorder::setCid(std::string(33, 'c'));
  char cid[40];
  std::memset(cid, '#', sizeof cid);
  NimbGetCid(cid, 33);
  EXPECT_EQ(std::string(cid), std::string(32, 'c'));
  EXPECT_EQ(cid[33], '#');

  // The folder mixes non-ASCII characters with 2000 'd's; at capacity 1024 the first 1023 wide
  // characters are kept, and the vector's two spare slots let dir[1024] be checked.
  std::wstring folder = L"/logs/\u6750\U0001F600/" + std::wstring(2000, L'd');
  nimbrecorder::setLogDir(folder);
  std::vector<wchar_t> dir(1026, L'#');
  NimbGetLogDir(dir.data(), 1024);
  EXPECT_EQ(std::wstring(dir.data()), folder.substr(0, 1023));
  EXPECT_EQ(dir[1024], L'#');
}

TEST_F(NimbPluginTest, FillWholeBufferHookLeavesNoTerminator) {
  // With the fill hook, a text exactly as long as the capacity fills all 32 slots with no
  // terminator, so the result is read with an explicit length of 32.
  nimbrecorder::setFillWholeBuffers(true);
  nimbrecorder::setRenderVersion(std::wstring(32, L'8'));
  wchar_t buffer[33];
  buffer[32] = L'#';
  NimbGetRenderVersion(buffer, 32);
  EXPECT_EQ(std::wstring(buffer, 32), std::wstring(32, L'8'));
  EXPECT_EQ(buffer[32], L'#');
  // A shorter text is still terminated.
  nimbrecorder::setRenderVersion(L"2.7");
  NimbGetRenderVersion(buffer, 32);
  EXPECT_EQ(std::wstring(buffer), L"2.7");
}

// With no directory set, the answer is the recorder's default and contains the expected folder
// name.
TEST_F(NimbPluginTest, LogDirDefaultsToAPerUserFolder) {
  wchar_t dir[1025] = {};
  NimbGetLogDir(dir, 1024);
  EXPECT_EQ(std::wstring(dir), nimbrecorder::defaultLogDir());
  EXPECT_NE(std::wstring(dir).find(L"NimbRender"), std::wstring::npos);
}

// The text is exactly 3000 characters (6 + 2992 + 2); every call returns that length, but copies
// only when the capacity leaves room for the terminator, that is at 3001 or more.
TEST_F(NimbPluginTest, MetadataAnswersItsLengthAndIsCopiedOnlyWhenItFits) {
  const std::wstring json = L"{\"k\":\"" + std::wstring(2992, L'v') + L"\"}";
  ASSERT_EQ(json.size(), 3000u);
  nimbrecorder::setMetaData(json);
  NimbSession s = CreateSession();

  std::vector<wchar_t> small(1025, L'#');
  EXPECT_EQ(NimbGetMetaData(s, small.data(), 1025), 3000);
  EXPECT_EQ(small[0], L'#');  // too small: nothing copied, the caller asks again

  std::vector<wchar_t> exact(3000, L'#');
  EXPECT_EQ(NimbGetMetaData(s, exact.data(), 3000), 3000);  // no room for the terminator
  EXPECT_EQ(exact[0], L'#');

  std::vector<wchar_t> retry(3001, L'#');
  EXPECT_EQ(NimbGetMetaData(s, retry.data(), 3001), 3000);
  EXPECT_EQ(std::wstring(retry.data()), json);
  DestroySession(s);
  EXPECT_TRUE(nimbrecorder::faults().empty());
}

TEST_F(NimbPluginTest, ScriptedCodesAreUsedInOrderThenZero) {
  // Scripted codes are consumed one per call of the named function; after they run out, and for
  // any function never scripted, the answer is 0.
  nimbrecorder::scriptCodes("NimbProcessedSyncConnect", {10, 10, 0, 3});
  nimbrecorder::scriptCodes("StartLinkNimbRender", {5});
  NimbSession s = CreateSession();
  std::vector<int> codes;
  for (int i = 0; i < 6; ++i) codes.push_back(NimbProcessedSyncConnect(s));
  EXPECT_EQ(codes, (std::vector<int>{10, 10, 0, 3, 0, 0}));
  EXPECT_EQ(StartLinkNimbRender(L"/doc.3dm"), 5);
  EXPECT_EQ(StartLinkNimbRender(L"/doc.3dm"), 0);
  // Never scripted, so it answers 0.
  EXPECT_EQ(NimbInitMeshSyncClient("127.0.0.1", 1234, 0, "rhino"), 0);
  DestroySession(s);
}

// A barrier of two keeps the threads in lockstep, so both nodes are open on the one session at the
// same time and each thread's adds go to its own open node.
TEST_F(NimbPluginTest, ThreadsInterleavingNodesOnOneSessionEachGetTheirOwnNode) {
  NimbSession s = CreateSession();
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float uvs[6] = {0, 0, 1, 0, 0, 1};
  const int indices[3] = {0, 1, 2};
  std::barrier step(2);
  std::thread::id ids[2];
  auto worker = [&](int n) {
    ids[n] = std::this_thread::get_id();
    std::wstring name = L"node" + std::to_wstring(n);
    std::wstring material = L"mat" + std::to_wstring(n);
    step.arrive_and_wait();
    MaxBeginNode(s, name.c_str(), matrix, n == 0);
    step.arrive_and_wait();  // both nodes are open now
    MaxAddIndexTriangles(s, material.c_str(), 3, positions, normals, uvs, 3, indices, 0);
    step.arrive_and_wait();
    MaxAddTriangles(s, material.c_str(), 1, positions, normals, uvs, 0);
    step.arrive_and_wait();
    // Thread 1 ends its node first, and nodes are recorded in the order they end, so "node1" comes
    // before "node0".
    if (n == 1) MaxEndNode(s);
    step.arrive_and_wait();
    if (n == 0) MaxEndNode(s);
  };
  std::thread a(worker, 0);
  std::thread b(worker, 1);
  a.join();
  b.join();

  auto nodes = nimbrecorder::nodes(s);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].name, "node1");
  EXPECT_EQ(nodes[1].name, "node0");
  for (const auto& node : nodes) {
    int n = node.name == "node0" ? 0 : 1;
    EXPECT_EQ(node.thread, ids[n]);
    // The flag is MaxBeginNode's last argument, true only for thread 0.
    EXPECT_EQ(node.flag, n == 0);
    // Each node holds the indexed mesh and then the single unindexed triangle of 9 positions.
    ASSERT_EQ(node.meshes.size(), 2u);
    for (const auto& mesh : node.meshes) EXPECT_EQ(mesh.materialId, "mat" + std::to_string(n));
    EXPECT_EQ(node.meshes[0].indices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(node.meshes[1].positions.size(), 9u);
  }
  unsigned instances = 0, meshes = 0;
  GetNodeStatics(s, &instances, &meshes);
  EXPECT_EQ(instances, 2u);
  // Two nodes with two meshes each give 2 instances and 4 meshes.
  EXPECT_EQ(meshes, 4u);
  EXPECT_TRUE(nimbrecorder::faults().empty());
  // Every call carries the thread that made it.
  int fromFirst = 0;
  for (const auto& call : nimbrecorder::calls(s)) {
    if (call.name != "CreateSession") fromFirst += call.thread == ids[0] ? 1 : 0;
  }
  // Thread 0 made four calls: begin, the two adds and end.
  EXPECT_EQ(fromFirst, 4);
  DestroySession(s);
}

TEST_F(NimbPluginTest, MisuseIsFlagged) {
  NimbSession s = CreateSession();
  EXPECT_EQ(nimbrecorder::liveSessions(), 1);
  // A call on a live session records no fault.
  NimbSendRaw(s);
  EXPECT_TRUE(nimbrecorder::faults().empty());
  DestroySession(s);
  EXPECT_EQ(nimbrecorder::liveSessions(), 0);
  EXPECT_TRUE(nimbrecorder::faults().empty());

  // The same handle after DestroySession is recorded as a fault that names the function.
  NimbSendRaw(s);
  auto faults = nimbrecorder::faults();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("NimbSendRaw"), std::string::npos);

  NimbSession other = CreateSession();
  MaxEndNode(other);  // nothing open
  const float matrix[16] = {};
  MaxBeginNode(other, L"a", matrix, false);
  MaxBeginNode(other, L"b", matrix, false);  // one open node per thread
  // One fault from the call on the destroyed session, then two more: ending with no node open, and
  // beginning a second node while one is still open on this thread.
  EXPECT_EQ(nimbrecorder::faults().size(), 3u);
  // Calls that fault are still recorded by name, in order.
  EXPECT_EQ(nimbrecorder::callNames(other), (std::vector<std::string>{"MaxEndNode", "MaxBeginNode", "MaxBeginNode"}));
  DestroySession(other);
}

// The counting mode sees every call and the bytes handed over, and keeps nothing; the
// statistics of closed nodes still count in normal use without a record of the calls.
TEST_F(NimbPluginTest, CountingModeCountsCallsAndBytesAndRecordsNothing) {
  NimbSession session = CreateSession();
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int indices[3] = {0, 1, 2};
  // One node takes three calls: begin, one indexed add and end.
  auto pushOneNode = [&] {
    MaxBeginNode(session, L"n", matrix, false);
    MaxAddIndexTriangles(session, L"m", 3, positions, positions, nullptr, 3, indices, 0);
    MaxEndNode(session);
  };
  // Taken before counting starts, to show that counting mode adds nothing to the call record.
  const std::size_t before = nimbrecorder::calls().size();
  nimbrecorder::setCountingMode(true);
  pushOneNode();
  const nimbrecorder::Counts counts = nimbrecorder::counts();
  EXPECT_EQ(counts.calls, 3u);
  // The name "n", the matrix, the material "m", positions and normals, indices.
  EXPECT_EQ(counts.bytes, sizeof(wchar_t) + 16 * sizeof(float) + sizeof(wchar_t) + 18 * sizeof(float) + 3 * sizeof(int));
  EXPECT_EQ(nimbrecorder::calls().size(), before);
  EXPECT_TRUE(nimbrecorder::nodes(session).empty());

  nimbrecorder::setCountingMode(false);
  // Switching counting mode off clears the counts.
  EXPECT_EQ(nimbrecorder::counts().calls, 0u);
  pushOneNode();
  ASSERT_EQ(nimbrecorder::nodes(session).size(), 1u);
  EXPECT_EQ(nimbrecorder::nodes(session)[0].meshes[0].indices, std::vector<int>({0, 1, 2}));
  unsigned instances = 0, meshes = 0;
  GetNodeStatics(session, &instances, &meshes);
  // Back in normal mode, the closed node counts in the statistics.
  EXPECT_EQ(instances, 1u);
  EXPECT_EQ(meshes, 1u);
  EXPECT_TRUE(nimbrecorder::faults().empty());
  DestroySession(session);
}

}  // namespace
