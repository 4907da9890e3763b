#include "nimbScenes.h"

#include "nimbSceneSender.h"
#include "rhinoSdk.h"
#include "usageEvents.h"
#include "usageReporter.h"

void sendNamedViewsAsScenes(NimbSession session, CRhinoDoc* doc, float unitScale) {
  const CRhinoDocProperties& properties = doc->Properties();
  // The count is read again before every step, as a view may be added while scenes are sent.
  for (int i = 0; i < properties.NamedViewCount(); ++i) {
    if (const ON_3dmView* view = properties.NamedView(i)) addNamedViewScene(session, *view, unitScale);
  }
  {
    UsageReporter event(usage_events::kSyncCamera);
    event.addIntProperty(usage_events::kValueNumber, properties.NamedViewCount());
  }
  SendScenes(session, doc->GetPathName());
}
