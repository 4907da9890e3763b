/*
 * Sends the document's named views as scenes and reports their count in a usage event, on the
 * user-interface thread only.
 */
#include "nimbScenes.h"

#include "rhinoSdk.h"
#include "uiThread.h"
#include "usageEvents.h"
#include "usageReporter.h"

void sendNamedViewsAsScenes(NimbSession session, CRhinoDoc* doc, float unitScale) {
  requireUiThread(UiOperation::scenesSend);
  const int count = addNamedViewScenes(session, doc->Properties(), unitScale);
  {
    // The braces end the reporter's life before SendScenes is called.
    UsageReporter event(usage_events::kSyncCamera);
    event.addIntProperty(usage_events::kValueNumber, count);
  }
  SendScenes(session, doc->GetPathName());
}
