// Stand-in for the parts of RhinoCore's SDK that the plug-in uses. Umbrella header, as in the SDK.
#pragma once

#include "windows.h"
#include "opennurbs.h"

#include "rhinoSdkApp.h"
#include "rhinoSdkDoc.h"
#include "rhinoSdkObject.h"
#include "rhinoSdkLayer.h"
#include "rhinoSdkGroup.h"
#include "rhinoSdkMaterialTable.h"
#include "rhinoSdkInstance.h"
#include "rhinoSdkLight.h"
#include "rhinoSdkObjectIterator.h"
#include "rhinoSdkCustomRenderMeshes.h"
#include "rhinoSdkRender.h"
#include "rhinoSdkPlugIn.h"
#include "rhinoSdkCommand.h"
#include "rhinoSdkMessageBox.h"
#include "rhinoSdkView.h"
#include "rhinoSdkDisplay.h"
#include "rhinoSdkDialog.h"
#include "rhinoSdkEventWatcher.h"
