#pragma once

#include "opennurbs_string.h"
#include "opennurbs_viewport.h"

// A saved view: a named camera.
class ON_3dmView {
 public:
  ON_Viewport m_vp;
  ON_wString m_name;
};
