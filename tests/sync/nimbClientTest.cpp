// The renderer queries that run before any session exists.
#include <gtest/gtest.h>

#include "nimbClient.h"
#include "nimbPluginRecorder.h"

namespace {

class NimbClientQueries : public ::testing::Test {
 protected:
  void SetUp() override { nimbrecorder::reset(); }
  void TearDown() override { nimbrecorder::reset(); }
};

TEST_F(NimbClientQueries, AnswerTheLibrarysTexts) {
  nimbrecorder::setRenderVersion(L"2.8.0.\u6750");
  nimbrecorder::setCid("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(NimbClient::getRenderVersion(), "2.8.0.\xE6\x9D\x90");
  EXPECT_EQ(NimbClient::getCid(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(nimbrecorder::liveSessions(), 0);  // no session is made for them
}

// A library that fills the whole buffer leaves no terminator; the reads stop at the buffer's end.
TEST_F(NimbClientQueries, ReadsStayInsideTheirBuffers) {
  nimbrecorder::setFillWholeBuffers(true);
  nimbrecorder::setRenderVersion(std::wstring(40, L'9'));
  nimbrecorder::setCid(std::string(40, 'c'));
  EXPECT_EQ(NimbClient::getRenderVersion(), std::string(32, '9'));
  EXPECT_EQ(NimbClient::getCid(), std::string(33, 'c'));
}

}  // namespace
