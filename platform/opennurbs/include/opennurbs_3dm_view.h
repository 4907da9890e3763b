#pragma once

#include "opennurbs_string.h"
#include "opennurbs_uuid.h"
#include "opennurbs_viewport.h"

// A saved view: a named camera.
class ON_3dmView {
 public:
  ON_Viewport m_vp;
  ON_wString m_name;
  ON_UUID m_named_view_id = ON_nil_uuid;
};
