// The update request made while the host loads the built plug-in, pointed at a loopback https
// server, and at the authority that signed its certificate, through the host's profile settings.
#include <gtest/gtest.h>

#include "loopbackHttpServer.h"
#include "testSupport.h"

namespace {

TEST(UpdateAtLoad, TheLoadPostsOneRequestAndShowsNothing) {
  nimbtest::LoopbackHttpServer server(
      {200, R"({"code":0,"data":{"canUpgrade":true,"address":"https://www.example.com/get","latestVersion":"9.0"}})",
       ""},
      nimbtest::TlsIdentity::loopback());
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

}  // namespace
