// The update request made while the host loads the built plug-in, pointed at a loopback https
// server, and at the authority that signed its certificate, through the host's profile settings.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "loopbackHttpServer.h"
#include "testSupport.h"

namespace {

constexpr const char* kUpgradeReply =
    R"({"code":0,"data":{"canUpgrade":true,"address":"https://www.example.com/get","latestVersion":"9.0"}})";

TEST(UpdateAtLoad, TheLoadPostsOneRequestAndShowsNothing) {
  nimbtest::LoopbackHttpServer server({200, kUpgradeReply, ""}, nimbtest::TlsIdentity::loopback());
  nimbtest::TempDir logs;
  auto result = nimbtest::runProcess({NIMB_TEST_HOST, "--plugin", NIMB_TEST_MODULE, "--log-dir", logs.path().string(),
                                      "--setting", "Update/ServiceAddress=" + server.url(), "--setting",
                                      "Update/CertificateAuthorityFile=" + nimbtest::TestCertificates::authority()});
  ASSERT_EQ(result.exitCode, 0) << result.out;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST /fusion-api/upgrade/pluginUpdateAvailable ", 0), 0u);
  EXPECT_NE(requests[0].find(R"("pluginType":"10","version":"1.1.2.0005"})"), std::string::npos) << requests[0];
  // The reply is only kept: the offer waits for the first sync command.
  EXPECT_EQ(result.out.find("New version"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Nimb Zari Rida for Rhino 1.1.2.0005"), std::string::npos) << result.out;
}

// The load waits for the update service at most for the transfer's limit of 2 s. A service that
// answers within a quarter of it is heard: the first command offers the newer version. A service
// that holds its answer (here until the host has ended, or for 8 s at the most) is given up on:
// the host loads, runs its command and ends while the service still holds the answer, and the
// log has the time-out between the start-up and shutdown lines.
TEST(UpdateAtLoad, TheLoadGoesOnWithoutAServiceThatHoldsItsAnswer) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool holdUntilTheHostEnds;  // else for 500 ms
  };
  for (const Case& c : {Case{"answers within the limit", false}, Case{"holds its answer", true}}) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::condition_variable hostEnded;
    bool ended = false, heldUntilTheHostEnded = false;
    nimbtest::LoopbackHttpServer server({200, kUpgradeReply, "",
                                         [&](const std::string&) {
                                           std::unique_lock lock(mutex);
                                           if (c.holdUntilTheHostEnds) {
                                             heldUntilTheHostEnded =
                                                 hostEnded.wait_for(lock, 8s, [&] { return ended; });
                                           } else {
                                             hostEnded.wait_for(lock, 500ms, [&] { return ended; });
                                           }
                                         }},
                                        nimbtest::TlsIdentity::loopback());
    nimbtest::TempDir folder;
    nimbtest::writeFile(folder / "answers.txt", "Cancel\n");
    auto result = nimbtest::runProcess(
        {NIMB_TEST_HOST, "--plugin", NIMB_TEST_MODULE, "--log-dir", folder.path().string(), "--answers",
         (folder / "answers.txt").string(), "--setting", "Update/ServiceAddress=" + server.url(), "--setting",
         "Update/CertificateAuthorityFile=" + nimbtest::TestCertificates::authority(), "NimbLiveSyncStop"},
        {{"AC_LOG_LEVEL", "debug"}});
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    hostEnded.notify_all();
    ASSERT_TRUE(server.waitForConnections(1));
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_NE(result.out.find("Nimb Zari Rida for Rhino 1.1.2.0005"), std::string::npos) << result.out;

    const std::vector<std::string> lines = nimbtest::splitLines(nimbtest::readFile(folder / "rhino.log"));
    auto lineOf = [&](const std::string& text) {
      auto at = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
      return at == lines.end() ? -1 : static_cast<int>(at - lines.begin());
    };
    const int timedOut = lineOf("Update check: no reply (" + std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
    if (c.holdUntilTheHostEnds) {
      EXPECT_TRUE(heldUntilTheHostEnded) << "the host waited for the answer";
      EXPECT_EQ(result.out.find("New version"), std::string::npos) << result.out;
      EXPECT_LT(lineOf("STARTUP"), timedOut);
      EXPECT_LT(timedOut, lineOf("SHUTDOWN"));
    } else {
      EXPECT_NE(result.out.find("New version: 9.0"), std::string::npos) << result.out;
      EXPECT_EQ(timedOut, -1);
    }
  }
}

}  // namespace
