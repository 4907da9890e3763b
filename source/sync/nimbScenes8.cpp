// Rhino 8: the named views are walked by index; the event counts the views the document holds.
#include "nimbSceneSender.h"
#include "nimbScenes.h"
#include "rhinoSdk.h"

int addNamedViewScenes(NimbSession session, const CRhinoDocProperties& properties, float unitScale) {
  // The count is read again before every step, as a view may be added while scenes are sent.
  for (int i = 0; i < properties.NamedViewCount(); ++i) {
    if (const ON_3dmView* view = properties.NamedView(i)) addNamedViewScene(session, *view, unitScale);
  }
  return properties.NamedViewCount();
}
