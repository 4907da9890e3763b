// Rhino 7: the named views are walked until the document answers no view; the event counts the
// views found.
#include "nimbSceneSender.h"
#include "nimbScenes.h"
#include "rhinoSdk.h"
#include "usageEvents.h"
#include "usageReporter.h"

void sendNamedViewsAsScenes(NimbSession session, CRhinoDoc* doc, float unitScale) {
  const CRhinoDocProperties& properties = doc->Properties();
  int found = 0;
  for (const ON_3dmView* view = properties.NamedView(0); view != nullptr; view = properties.NamedView(++found)) {
    addNamedViewScene(session, *view, unitScale);
  }
  {
    UsageReporter event(usage_events::kSyncCamera);
    event.addIntProperty(usage_events::kValueNumber, found);
  }
  SendScenes(session, doc->GetPathName());
}
