// The update check: what the request carries, which replies are kept, the transfer limit, the
// addresses requests may go to, the reply rules, the once-only prompt and the download address
// handed to the shell.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

#include "loopbackHttpServer.h"
#include "mfcHost.h"
#include "nimbPluginRecorder.h"
#include "nimbReporter.h"
#include "nimbTexts.h"
#include "statlibRecord.h"
#include "updateCheck.h"
#include "win32HostBoxes.h"
#include "win32HostShell.h"

using nimbtest::LoopbackHttpServer;

namespace {

// A valid reply offering 1.2.0.0. The request tests expect it to be stored verbatim, and the parse
// and prompt tests read it back from updateReplyText.
constexpr const char* kUpgradeReply =
    R"({"code":0,"data":{"canUpgrade":true,"address":"https://www.example.com/get?v=1.2","latestVersion":"1.2.0.0"}})";

using nimbtest::TestCertificates;
using nimbtest::TlsIdentity;

// Points the update request at `address`, trusting the test authority (or `authority`).
void pointServiceAt(const std::wstring& address, const std::string& authority = TestCertificates::authority()) {
  // Both profile settings are written every time, so the authority file always matches the address
  // that was just set.
  mfchost::setProfileString(L"Update", L"ServiceAddress", address);
  // Each byte of the path becomes one wide character.
  mfchost::setProfileString(L"Update", L"CertificateAuthorityFile", std::wstring(authority.begin(), authority.end()));
}

// An https server on the loopback with the certificate the test authority signed for it.
LoopbackHttpServer::Reply upgradeReply() { return {200, kUpgradeReply, ""}; }

// Clears the stored reply and the recorder before each test. After each test it also drops the
// profile, so one test's service address cannot point the next test's request anywhere.
class UpdateRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    updateReplyText.clear();
    nimbrecorder::reset();
  }
  void TearDown() override {
    mfchost::clearProfile();
    updateReplyText.clear();
  }
};

TEST_F(UpdateRequestTest, DefaultAddressIsTheServicePathOverHttps) {
  mfchost::clearProfile();  // test runs start from settings that point the service elsewhere
  EXPECT_EQ(updateRequestUrl(), "https://api.nimbrender.com/fusion-api/upgrade/pluginUpdateAvailable");
  EXPECT_EQ(updateCertificateAuthority(), "") << "the system's authorities unless a setting names others";
  // The address ends in a slash, and the expected URL has a single slash before "fusion-api". For
  // example, "…:8443/" joined with the service path gives "…:8443/fusion-api/…".
  pointServiceAt(L"https://updates.example.com:8443/", "/etc/nimb/authority.pem");
  EXPECT_EQ(updateRequestUrl(), "https://updates.example.com:8443/fusion-api/upgrade/pluginUpdateAvailable");
  EXPECT_EQ(updateCertificateAuthority(), "/etc/nimb/authority.pem");
}

TEST_F(UpdateRequestTest, PostsTheSortedCompactJsonBodyAndKeepsTheReply) {
  // A fixed cid makes the whole JSON body predictable to the byte.
  nimbrecorder::setCid("0123456789abcdef0123456789abcdef");
  LoopbackHttpServer server(upgradeReply(), TlsIdentity::loopback());
  pointServiceAt(server.address());

  requestUpdateInfo();

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& r = requests[0];
  // rfind(…, 0) == 0 checks that the raw request starts with this request line.
  EXPECT_EQ(r.rfind("POST /fusion-api/upgrade/pluginUpdateAvailable HTTP/1.1\r\n", 0), 0u) << r;
  EXPECT_NE(r.find("\r\ncontent-type: application/json\r\n"), std::string::npos) << r;
  // Keys appear in sorted order (cid, pluginType, version), compact, with no spaces.
  EXPECT_EQ(LoopbackHttpServer::bodyOf(r),
            R"({"cid":"0123456789abcdef0123456789abcdef","pluginType":"10","version":"1.1.2.0005"})");
  // The reply body is stored exactly as received.
  EXPECT_EQ(updateReplyText, kUpgradeReply);
}

TEST_F(UpdateRequestTest, LaterPairsOverwriteEarlierOnesWithTheSameKey) {
  LoopbackHttpServer server({200, "{}", ""}, TlsIdentity::loopback());
  std::string seen;
  // In each pair the second element becomes the key and the first the value. "b" is given twice,
  // by "1" and then "3", and the later value 3 wins. Keys are sorted to a, b, c.
  postJsonAsync(
      server.url("/x"),
      [&](const HttpResponse& response) {
        seen = response.text;
        return response.text;
      },
      {{"1", "b"}, {"2", "a"}, {"3", "b"}, {"\xE4\xBD\xA0", "c"}}, TestCertificates::authority());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(LoopbackHttpServer::bodyOf(requests[0]), "{\"a\":\"2\",\"b\":\"3\",\"c\":\"\xE4\xBD\xA0\"}");
  EXPECT_EQ(seen, "{}") << "the callback has run when the call returns";
}

struct StoreCase {
  const char* name;
  int status;
  std::string body;
  bool stored;
};

class UpdateReplyStoreTest : public UpdateRequestTest, public testing::WithParamInterface<StoreCase> {};

TEST_P(UpdateReplyStoreTest, BodyIsKeptWheneverTheTransferCompleted) {
  const StoreCase& c = GetParam();
  // "before" is a sentinel: it survives only when the transfer's body is not kept.
  updateReplyText = "before";
  LoopbackHttpServer server({c.status, c.body, ""}, TlsIdentity::loopback());
  pointServiceAt(server.address());
  requestUpdateInfo();
  EXPECT_EQ(updateReplyText, c.stored ? c.body : std::string("before"));
}

// Status does not matter, so the 500 body is kept as well. The size cap is inclusive: a body of
// exactly kMaxUpdateReplySize bytes is kept, one byte more is not.
INSTANTIATE_TEST_SUITE_P(Replies, UpdateReplyStoreTest,
                         testing::Values(StoreCase{"Upgrade", 200, kUpgradeReply, true},
                                         StoreCase{"NotJson", 200, "<html>gateway</html>", true},
                                         StoreCase{"ServerError", 500, R"({"code":500,"msg":"down"})", true},
                                         // Larger than the cap: ended like a broken transfer, nothing kept.
                                         StoreCase{"Oversized", 200, std::string(kMaxUpdateReplySize + 1, ' '), false},
                                         StoreCase{"AtTheCap", 200, std::string(kMaxUpdateReplySize, ' '), true}),
                         [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateRequestTest, RefusedConnectionStoresNothing) {
  // A port that was bound and then released, so the connection is refused and the reply stays
  // empty from SetUp.
  pointServiceAt(L"https://127.0.0.1:" + std::to_wstring(LoopbackHttpServer::closedPort()));
  requestUpdateInfo();
  EXPECT_TRUE(updateReplyText.empty());
}

// The silent server reads the whole request but never answers, so only the transfer's time limit
// can end the exchange.
TEST_F(UpdateRequestTest, ServerThatNeverAnswersIsGivenUpOnAtTheTransferLimit) {
  auto server = LoopbackHttpServer::silent(TlsIdentity::loopback());
  std::string error;
  postJsonAsync(
      server->url("/x"),
      [&](const HttpResponse& response) {
        // Records the transport error text, or "no error" when a response arrived.
        error = response.transportError ? response.errorMessage : "no error";
        return std::string();
      },
      {}, TestCertificates::authority());
  EXPECT_EQ(server->requests().size(), 1u) << "the request went out whole";
  // The transfer's own limit ended it, not a broken connection.
  EXPECT_EQ(error, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));

  // The same silent server, reached through requestUpdateInfo: a second request arrives, times out
  // the same way and stores nothing.
  pointServiceAt(server->address());
  requestUpdateInfo();
  EXPECT_EQ(server->requests().size(), 2u);
  EXPECT_TRUE(updateReplyText.empty());
}

TEST_F(UpdateRequestTest, HttpsIsRealTlsWithVerification) {
  // A plain-text server behind an https address: the handshake fails, nothing is kept.
  LoopbackHttpServer server(upgradeReply());
  // The address says https, but the port belongs to a server that speaks plain HTTP.
  pointServiceAt(L"https://127.0.0.1:" + std::to_wstring(server.port()));
  requestUpdateInfo();
  EXPECT_TRUE(updateReplyText.empty());
}

struct TrustCase {
  const char* name;
  // The identity and authority are given as functions, so each test case builds its own.
  TlsIdentity (*identity)();
  std::string (*authority)();
};

class UpdateTrustTest : public UpdateRequestTest, public testing::WithParamInterface<TrustCase> {};

// The server's certificate must chain to a trusted authority and name the host asked for;
// otherwise the connection ends before a byte of the request is sent.
TEST_P(UpdateTrustTest, UntrustedServerGetsNoRequest) {
  LoopbackHttpServer server(upgradeReply(), GetParam().identity());
  pointServiceAt(server.address(), GetParam().authority());
  requestUpdateInfo();
  EXPECT_TRUE(updateReplyText.empty());
  // Confirms that the client did connect, so an empty request list shows the TLS handshake stopped
  // it rather than that nothing arrived yet.
  ASSERT_TRUE(server.waitForConnections(1));
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Certificates, UpdateTrustTest,
                         testing::Values(
                             // The setting left empty: the system's authorities do not know the test authority.
                             TrustCase{"SystemAuthorities", TlsIdentity::loopback, [] { return std::string(); }},
                             TrustCase{"OtherAuthority", TlsIdentity::loopback, TestCertificates::stranger},
                             // Signed by the trusted authority, but for another host name.
                             TrustCase{"OtherHostName", TlsIdentity::otherHost, TestCertificates::authority}),
                         [](const testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateRequestTest, OnlyHttpsAddressesAreAsked) {
  LoopbackHttpServer plain(upgradeReply());
  const std::wstring port = std::to_wstring(plain.port());
  // Plain http (including an upper-case scheme), ftp, file, no scheme and an empty address are
  // each refused. The plain server therefore must see no request at all.
  const std::vector<std::wstring> refused{L"http://127.0.0.1:" + port, L"http://localhost:" + port,
                                          L"HTTP://127.0.0.1:" + port, L"http://example.com:" + port,
                                          L"ftp://127.0.0.1:" + port,  L"file:///etc",
                                          L"127.0.0.1:" + port,        L""};
  for (const std::wstring& address : refused) {
    pointServiceAt(address);
    requestUpdateInfo();
    EXPECT_TRUE(updateReplyText.empty());
  }
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UpdateRequestTest, RedirectAwayFromHttpsIsNotFollowed) {
  LoopbackHttpServer target(upgradeReply());
  // The https server answers 302, pointing at a plain-http target.
  LoopbackHttpServer redirecting({302, "", "Location: " + target.url("/elsewhere") + "\r\n"}, TlsIdentity::loopback());
  pointServiceAt(redirecting.address());
  requestUpdateInfo();
  // Only the first request goes out. The redirect is not followed, and the 302 body is not kept.
  EXPECT_EQ(redirecting.requests().size(), 1u);
  EXPECT_TRUE(target.requests().empty());
  EXPECT_TRUE(updateReplyText.empty());
}

// ---- the reply rules ----

struct ParseCase {
  const char* name;
  const char* reply;
  bool valid;
  bool canUpgrade;
};

class UpdateParseTest : public testing::TestWithParam<ParseCase> {
 protected:
  void TearDown() override { updateReplyText.clear(); }
};

TEST_P(UpdateParseTest, ReplyRules) {
  updateReplyText = GetParam().reply;
  UpdateInfo info = parseUpdateInfo();
  EXPECT_EQ(info.valid, GetParam().valid);
  EXPECT_EQ(info.canUpgrade, GetParam().canUpgrade);
  // The address and version are compared only when the reply offers an update.
  if (info.valid && info.canUpgrade) {
    EXPECT_EQ(info.latestVersion, "1.2.0.0");
    EXPECT_EQ(info.address, "https://www.example.com/get?v=1.2");
  }
}

// The types must match exactly: code is the number 0, canUpgrade is a boolean, latestVersion is a
// string and an address is present. Unknown members are ignored, and any non-object or truncated
// text is invalid.
INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateParseTest,
    testing::Values(
        ParseCase{"Upgrade", kUpgradeReply, true, true},
        ParseCase{"NoUpgrade", R"({"code":0,"data":{"canUpgrade":false,"address":"","latestVersion":"1.1.2.0005"}})",
                  true, false},
        ParseCase{
            "OtherMembersIgnored",
            R"({"x":1,"code":0,"data":{"y":[],"canUpgrade":true,"address":"https://www.example.com/get?v=1.2","latestVersion":"1.2.0.0"}})",
            true, true},
        ParseCase{"CodeOne", R"({"code":1,"data":{"canUpgrade":true,"address":"https://a.b","latestVersion":"2"}})",
                  false, false},
        ParseCase{"CodeAsText",
                  R"({"code":"0","data":{"canUpgrade":true,"address":"https://a.b","latestVersion":"2"}})", false,
                  false},
        ParseCase{"CanUpgradeAsText",
                  R"({"code":0,"data":{"canUpgrade":"true","address":"https://a.b","latestVersion":"2"}})", false,
                  false},
        ParseCase{"VersionAsNumber",
                  R"({"code":0,"data":{"canUpgrade":true,"address":"https://a.b","latestVersion":2}})", false, false},
        ParseCase{"NoData", R"({"code":0})", false, false},
        ParseCase{"NoAddress", R"({"code":0,"data":{"canUpgrade":true,"latestVersion":"2"}})", false, false},
        ParseCase{"NotAnObject", R"([0,1])", false, false},
        ParseCase{"Malformed", R"({"code":0,"data":)", false, false}, ParseCase{"Empty", "", false, false}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// ---- the prompt ----

TEST(UpdatePromptText, BothPlacesFilledWithoutReadingAnythingElseAsAFormat) {
  // Each %s is filled in order by the two versions.
  EXPECT_EQ(formatUpdatePrompt(L"new %s, now %s.", L"2.0", L"1.0"), L"new 2.0, now 1.0.");
  // A version that itself looks like a format is shown as it is, and never re-read.
  EXPECT_EQ(formatUpdatePrompt(L"%s|%s|%d%n", L"%s%n", L"1"), L"%s%n|1|%d%n");
  // A long version cannot crowd out the rest of the text.
  std::wstring longVersion(5000, L'9');
  // The 5000-digit version is cut to 64 characters, while the current version still appears in
  // full.
  std::wstring text = formatUpdatePrompt(txtUpdatePrompt, longVersion, L"1.1.2.0005");
  EXPECT_NE(text.find(std::wstring(64, L'9')), std::wstring::npos);
  EXPECT_EQ(text.find(std::wstring(65, L'9')), std::wstring::npos);
  EXPECT_NE(text.find(L"1.1.2.0005"), std::wstring::npos);
}

class UpdatePromptTest : public testing::Test {
 protected:
  // The shell result starts at 42, above 32, so ShellExecute counts as succeeding unless a test
  // changes it.
  void SetUp() override {
    nimbtest::useProgramFolderAsPlugInFolder();
    nimbrecorder::reset();
    initCommonReportProperties();
    win32host::clearShownBoxes();
    win32host::clearBoxAnswers();
    win32host::clearShellCalls();
    win32host::setShellExecuteResult(42);
  }
  void TearDown() override {
    updateReplyText.clear();
    win32host::clearBoxAnswers();
    // Restores success after tests that set a failing shell result.
    win32host::setShellExecuteResult(42);
    CommonReportProperties.clear();
    nimbtest::clearPlugInFolder();
  }

  // Builds the reply with a JSON library, so quotes, newlines and control bytes in `address` are
  // escaped and reach the parser unchanged.
  static std::string replyWithAddress(const std::string& address) {
    nlohmann::json reply = {{"code", 0},
                            {"data", {{"canUpgrade", true}, {"address", address}, {"latestVersion", "1.2.0.0"}}}};
    return reply.dump();
  }

  std::vector<std::map<std::string, std::string>> managementEvents() const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& report : record.reports()) {
      if (report["event"] == "S_management") out.push_back(nimbtest::paramsOf(report));
    }
    return out;
  }

  nimbtest::StatlibRecord record;
};

TEST_F(UpdatePromptTest, OfferedWithTheExactTextAndOkOpensTheAddress) {
  updateReplyText = kUpgradeReply;
  // The answer is queued before the prompt, and the message box takes it when shown.
  win32host::queueBoxAnswer(IDOK);

  // true means the box was shown.
  EXPECT_TRUE(promptUpdateOnce());

  auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "RhinoMessageBox");
  EXPECT_EQ(boxes[0].caption, L"Nimb ZariRida");
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
  // The expected text follows whichever language the plug-in's texts are in.
  const wchar_t* expected = textsAreChinese()
                                ? L" 发现新版: 1.2.0.0 \n 当前版本: 1.1.2.0005 \n\n 点击\u201C确定\u201D前往官网下载"
                                : L" New version: 1.2.0.0 \n Current version: 1.1.2.0005 \n\n Click OK to download.";
  EXPECT_EQ(boxes[0].text, expected);

  auto calls = win32host::shellCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The address is passed as explorer.exe's parameter, with no working directory and SW_SHOW.
  EXPECT_EQ(calls[0].verb, "open");
  EXPECT_EQ(calls[0].file, "explorer.exe");
  EXPECT_EQ(calls[0].parameters, "https://www.example.com/get?v=1.2");
  EXPECT_EQ(calls[0].directory, "");
  EXPECT_EQ(calls[0].showCommand, SW_SHOW);

  auto events = managementEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["operation"], "upgrade");
  EXPECT_EQ(events[0]["result"], "success");
}

TEST_F(UpdatePromptTest, CancelStillCountsAsShownButOpensNothing) {
  updateReplyText = kUpgradeReply;
  win32host::queueBoxAnswer(IDCANCEL);
  // The prompt returns true because the box was shown, even though the user declined.
  EXPECT_TRUE(promptUpdateOnce());
  EXPECT_EQ(win32host::shownBoxes().size(), 1u);
  EXPECT_TRUE(win32host::shellCalls().empty());
  EXPECT_TRUE(managementEvents().empty());
}

TEST_F(UpdatePromptTest, ShellFailureIsReportedAsFail) {
  updateReplyText = kUpgradeReply;
  win32host::queueBoxAnswer(IDOK);
  // Any result of 32 or less is a ShellExecute failure, so this OK is reported as "fail".
  win32host::setShellExecuteResult(2);  // file not found
  EXPECT_TRUE(promptUpdateOnce());
  auto events = managementEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["result"], "fail");
}

TEST_F(UpdatePromptTest, NoUsableUpdateShowsNothing) {
  // An empty reply, no upgrade, a non-zero code, a canUpgrade given as text and non-JSON each make
  // the prompt return false without showing a box.
  for (const char* reply :
       {"", R"({"code":0,"data":{"canUpgrade":false,"address":"https://a.b","latestVersion":"2"}})",
        R"({"code":1,"data":{"canUpgrade":true,"address":"https://a.b","latestVersion":"2"}})",
        R"({"code":0,"data":{"canUpgrade":"true","address":"https://a.b","latestVersion":"2"}})", "not json"}) {
    updateReplyText = reply;
    EXPECT_FALSE(promptUpdateOnce()) << reply;
  }
  EXPECT_TRUE(win32host::shownBoxes().empty());
  EXPECT_TRUE(win32host::shellCalls().empty());
}

TEST_F(UpdatePromptTest, UnsafeDownloadAddressesAreNeverHandedToTheShell) {
  for (const char* address :
       {"C:\\Windows\\x.exe", "\\\\server\\share\\setup.exe", "file:///C:/x.exe", "http://www.example.com/get",
        "javascript:alert(1)", "https://", "https:///path", "https:www.example.com", "https://www.exa mple.com/",
        "https://www.example.com/\"&calc", "https://www.example.com/'x'", "https://www.example.com/\nx",
        "https://www.example.com/\tx", "https://www.example.com/\\..\\x", "https://www.example.com/\x7f", "setup.exe",
        ""}) {
    // Each of the 17 addresses still produces a shown prompt answered OK. Only the hand-off to the
    // shell is refused.
    updateReplyText = replyWithAddress(address);
    win32host::queueBoxAnswer(IDOK);
    EXPECT_TRUE(promptUpdateOnce()) << address;
    EXPECT_FALSE(isSafeDownloadAddress(address)) << address;
  }
  EXPECT_TRUE(win32host::shellCalls().empty());
  auto events = managementEvents();
  // One "fail" event per address, 17 in all.
  ASSERT_EQ(events.size(), 17u);
  for (auto& e : events) EXPECT_EQ(e["result"], "fail");
}

TEST(UpdateAddress, PlainHttpsAddressesAreAccepted) {
  // An upper-case scheme, a port, a query with a fragment, and a user name before the host are all
  // accepted.
  for (const char* address : {"https://www.example.com", "HTTPS://www.example.com/d/NimbConv-1.2.0.0.exe",
                              "https://dl.example.com:8443/get?v=1.2&os=win#top", "https://user@example.com/x"}) {
    EXPECT_TRUE(isSafeDownloadAddress(address)) << address;
  }
}

}  // namespace
