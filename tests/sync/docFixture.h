// Documents for the render-path tests, written as the host's JSON document files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "RhRdkHeaders.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoHostView.h"
#include "rhinoSdk.h"

// Owns one host document for the life of a test. The constructor opens it and loads the JSON into
// it, and the destructor releases the document's RDK side and then closes it. Copying is deleted,
// so two fixtures never close the same document.
class DocFixture {
 public:
  explicit DocFixture(const std::string& json, const std::string& folder = "/nonexistent",
                      const std::string& docPath = "")
      : doc(rhinohost::openEmptyDocument()) {
    std::string error;
    // A failed load is recorded as a non-fatal expectation with the loader's message, and
    // construction still goes on. The rest of the test runs against whatever was loaded, and
    // `loaded` tells it whether the load succeeded.
    loaded = rhinodocfile::loadText(json, folder, docPath, *doc, error);
    EXPECT_TRUE(loaded) << error;
    // Rhino always has an active view with a document open; the Rhino 7 render path asks it.
    if (rhinohost::activeView(doc) == nullptr) rhinohost::createView(doc, ON_Viewport(), 800, 600);
  }
  ~DocFixture() {
    // Empties the find-file folders, so a later fixture does not inherit folders that a test set.
    rdkhost::setFindFileFolders({});
    rdkhost::releaseDocument(*doc);
    rhinohost::closeDocument(doc);
  }
  DocFixture(const DocFixture&) = delete;
  DocFixture& operator=(const DocFixture&) = delete;

  // The object whose attributes carry that name (definition geometry included).
  CRhinoObject* object(const std::string& name) const {
    // Scans the objects in table order, and the first one whose name matches wins, so duplicate
    // names give the earliest. When no object matches, a failure is recorded and nullptr is
    // returned for the caller to handle.
    for (int i = 0; i < doc->ObjectCount(); ++i) {
      CRhinoObject* o = doc->ObjectAt(i);
      if (ON_String(o->Attributes().m_name).str() == name) return o;
    }
    ADD_FAILURE() << "no object " << name;
    return nullptr;
  }
  // Uses the same first-match-or-nullptr rule, over instance definitions by their name.
  const CRhinoInstanceDefinition* block(const std::string& name) const {
    const auto& table = doc->InstanceDefinitionTable();
    for (int i = 0; i < table.InstanceDefinitionCount(); ++i) {
      if (ON_String(table[i]->Name()).str() == name) return table[i];
    }
    ADD_FAILURE() << "no block " << name;
    return nullptr;
  }
  // Uses the same first-match-or-nullptr rule, over the RDK document's materials by instance name.
  const CRhRdkMaterial* material(const std::string& name) const {
    const CRhRdkDocument& rdk = CRhRdkDocument::Get(*doc);
    for (int i = 0; i < rdk.MaterialCount(); ++i) {
      if (ON_String(rdk.MaterialAt(i)->InstanceName()).str() == name) return rdk.MaterialAt(i);
    }
    ADD_FAILURE() << "no material " << name;
    return nullptr;
  }

  CRhinoDoc* doc;
  bool loaded = false;
};

// Gives "(none)" for a null material, so expectation messages always print a name.
inline std::string materialName(const CRhRdkMaterial* m) {
  return m ? ON_String(m->InstanceName()).str() : std::string("(none)");
}
