// Stand-in for the parts of openNURBS that the plug-in uses. Umbrella header, as in the SDK.
#pragma once

#include "opennurbs_defines.h"
#include "opennurbs_array.h"
#include "opennurbs_string.h"
#include "opennurbs_uuid.h"
#include "opennurbs_point.h"
#include "opennurbs_xform.h"
#include "opennurbs_viewport.h"
#include "opennurbs_bounding_box.h"
#include "opennurbs_units.h"
#include "opennurbs_object.h"
#include "opennurbs_3dm_attributes.h"
