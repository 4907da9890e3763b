// The connect step's test fixture: a controller on a saved empty document, the renderer
// library's in-process recorder, an English system and no boxes or meter calls yet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "nimbClient.h"
#include "nimbPluginRecorder.h"
#include "recordedCalls.h"
#include "rhinoHost.h"
#include "win32Host.h"
#include "win32HostBoxes.h"
#include "windows.h"

class ConnectRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    nimbrecorder::reset();
    win32host::setSystemDefaultLangID(0x0409);
    win32host::clearShownBoxes();
    win32host::clearBoxAnswers();
    rhinohost::clearMeterCalls();
    doc = rhinohost::openEmptyDocument();
    doc->SetPathName(L"/models/house.3dm");
    client.document = doc;
  }
  void TearDown() override {
    if (client.session != nullptr) DestroySession(client.session);
    rhinohost::closeDocument(doc);
    win32host::clearBoxAnswers();
    win32host::setSystemDefaultLangID(0);
    nimbrecorder::reset();
  }
  void openSession() { client.session = CreateSession(); }

  // The calls of the connect step after the start, in order, described.
  std::vector<std::string> callsFrom(const std::string& first) {
    std::vector<std::string> out;
    bool on = false;
    for (const auto& c : nimbrecorder::calls()) {
      on = on || c.name == first;
      if (on) out.push_back(nimbtest::describe(c));
    }
    return out;
  }

  void expectMeterEnded() {
    const auto meter = rhinohost::meterCalls();
    ASSERT_FALSE(meter.empty());
    EXPECT_EQ(meter.front().op, rhinohost::MeterCall::Op::Start);
    EXPECT_EQ(meter.front().label, L"Run Nimb Render ...");
    EXPECT_EQ(meter.front().upper, 1);
    EXPECT_EQ(meter.back().op, rhinohost::MeterCall::Op::End);
    EXPECT_FALSE(meter.back().shown);
  }

  // Runs a connect step that succeeds and checks its meter: `ops` in order (positions for the Pos
  // calls), on the document's meter (`documentMeter`) or the application's, from 0 to 1 with the
  // label, and `pumps` messages pumped on the way.
  struct MeterStep {
    rhinohost::MeterCall::Op op;
    int position = 0;
  };
  void expectConnectMeter(const std::vector<MeterStep>& ops, bool documentMeter, int pumps) {
    openSession();
    const int pumpsBefore = rhinohost::pumpCount();
    ASSERT_TRUE(client.connectRenderer());
    EXPECT_EQ(rhinohost::pumpCount() - pumpsBefore, pumps);
    const auto meter = rhinohost::meterCalls();
    ASSERT_EQ(meter.size(), ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(meter[i].op, ops[i].op);
      if (ops[i].op == rhinohost::MeterCall::Op::Pos) {
        EXPECT_EQ(meter[i].position, ops[i].position);
      }
    }
    EXPECT_EQ(meter.front().document, documentMeter ? doc->RuntimeSerialNumber() : 0u);
    EXPECT_EQ(meter.front().lower, 0);
    EXPECT_TRUE(meter.front().embedLabel);
    EXPECT_TRUE(meter.front().showPercent);
    expectMeterEnded();
  }

  rhinohost::MeterRecording meterRecording;  // the meter calls of each test, from its start
  CRhinoDoc* doc = nullptr;
  NimbClient client;
};
