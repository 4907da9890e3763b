// The stand-ins' registries of open documents, which workers read once per object or mesh
// without a lock: a document is found by its serial number from any thread while others open
// and close, a closed one is not found, and the RDK document of a Rhino document is one object
// however many threads ask for it first.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RhRdkHeaders.h"
#include "rdkHost.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"

namespace {

TEST(DocumentRegistry, FindsOpenDocumentsBySerialAndForgetsClosedOnes) {
  // More documents than one block of the table holds, so lookups cross its inner boundaries.
  std::vector<CRhinoDoc*> docs;
  for (int i = 0; i < 1100; ++i) docs.push_back(rhinohost::openEmptyDocument());
  std::vector<unsigned int> serials;
  for (CRhinoDoc* doc : docs) serials.push_back(doc->RuntimeSerialNumber());
  for (std::size_t i = 0; i < docs.size(); ++i) ASSERT_EQ(CRhinoDoc::FromRuntimeSerialNumber(serials[i]), docs[i]);

  for (std::size_t i = 0; i < docs.size(); i += 2) rhinohost::closeDocument(docs[i]);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    ASSERT_EQ(CRhinoDoc::FromRuntimeSerialNumber(serials[i]), i % 2 == 0 ? nullptr : docs[i]) << i;
  }
  EXPECT_EQ(CRhinoDoc::FromRuntimeSerialNumber(0), nullptr);
  EXPECT_EQ(CRhinoDoc::FromRuntimeSerialNumber(serials.back() + 5000), nullptr);
  EXPECT_EQ(CRhinoDoc::FromRuntimeSerialNumber(0xFFFFFFFFu), nullptr);
  for (std::size_t i = 1; i < docs.size(); i += 2) rhinohost::closeDocument(docs[i]);
  for (unsigned int serial : serials) ASSERT_EQ(CRhinoDoc::FromRuntimeSerialNumber(serial), nullptr);
}

TEST(DocumentRegistry, WorkersLookUpWhileTheUserInterfaceThreadOpensAndClosesDocuments) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  const unsigned int serial = doc->RuntimeSerialNumber();
  std::atomic<bool> go{false}, stop{false};
  std::atomic<int> misses{0};
  std::vector<const CRhRdkDocument*> rdkSeen(8, nullptr);
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < rdkSeen.size(); ++w) {
    workers.emplace_back([&, w] {
      while (!go) std::this_thread::yield();
      // All ask for the RDK document at once: the first making is raced.
      rdkSeen[w] = &CRhRdkDocument::Get(*doc);
      while (!stop) {
        CRhinoDoc* found = CRhinoDoc::FromRuntimeSerialNumber(serial);
        if (found != doc || &CRhRdkDocument::Get(*found) != rdkSeen[w]) ++misses;
      }
    });
  }
  go = true;
  for (int i = 0; i < 300; ++i) {
    CRhinoDoc* other = rhinohost::openEmptyDocument();
    CRhRdkDocument::Get(*other);
    rdkhost::releaseDocument(*other);
    rhinohost::closeDocument(other);
  }
  stop = true;
  for (auto& worker : workers) worker.join();

  EXPECT_EQ(misses, 0);
  for (const CRhRdkDocument* seen : rdkSeen) EXPECT_EQ(seen, rdkSeen.front());
  EXPECT_EQ(rdkSeen.front()->DefaultMaterial()->InstanceId(), uuidDefaultMaterialInstance);
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

TEST(DocumentRegistry, ARdkDocumentReleasedIsMadeAnewOnTheNextAsk) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  CRhRdkDocument::Get(*doc).SetDefaultMaterial(nullptr);
  EXPECT_EQ(CRhRdkDocument::Get(*doc).DefaultMaterial(), nullptr);
  rdkhost::releaseDocument(*doc);
  ASSERT_NE(CRhRdkDocument::Get(*doc).DefaultMaterial(), nullptr);
  EXPECT_EQ(CRhRdkDocument::Get(*doc).DefaultMaterial()->InstanceId(), uuidDefaultMaterialInstance);
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

}  // namespace
