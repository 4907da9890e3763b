// Stand-in for the parts of the Render Development Kit that the plug-in uses. Umbrella header.
#pragma once

#include "RhRdkContent.h"
#include "RhRdkCustomRenderMeshes.h"
#include "RhRdkDocument.h"
#include "RhRdkMaterial.h"
#include "RhRdkTexture.h"
