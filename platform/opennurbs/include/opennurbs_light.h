/*
 * Holds one light as plain public fields with thin accessors. The Style code picks the kind, and
 * the Is…Light predicates group the camera and world variants of each kind so that callers need
 * not test both codes.
 */
#pragma once

#include "opennurbs_color.h"
#include "opennurbs_defines.h"
#include "opennurbs_object.h"
#include "opennurbs_point.h"
#include "opennurbs_string.h"
#include "opennurbs_uuid.h"

// A light: its style, place, direction, extent (linear and rectangular lights), colour and power.
class ON_Light : public ON_Object {
 public:
  // Unset and Ambient satisfy none of the predicates below, so code that branches only on them
  // sees such lights as none of those kinds.
  enum class Style : unsigned int {
    Unset = 0,
    CameraDirectional = 4,
    CameraPoint = 5,
    CameraSpot = 6,
    WorldDirectional = 7,
    WorldPoint = 8,
    WorldSpot = 9,
    Ambient = 10,
    WorldLinear = 11,
    WorldRectangular = 12
  };

  Style m_style = Style::WorldPoint;
  bool m_bOn = true;
  ON_3dPoint m_location;
  // The default points straight down the negative z axis.
  ON_3dVector m_direction{0, 0, -1};
  // Read only for linear and rectangular lights. Other styles leave it at the zero vector.
  ON_3dVector m_length;  // linear and rectangular lights
  ON_3dVector m_width;   // rectangular lights
  ON_Color m_diffuse{255, 255, 255};
  double m_intensity = 1.0;
  // SpotAngleRadians converts this value, so the default 45 gives about 0.785.
  double m_spot_angle = 45.0;  // degrees, half the cone
  double m_shadow_intensity = 1.0;
  ON_wString m_name;
  ON_UUID m_id = ON_nil_uuid;

  Style LightStyle() const { return m_style; }
  bool IsEnabled() const { return m_bOn; }
  // Each predicate accepts both the camera and the world code of its kind. A WorldSpot light is a
  // spot light and not a point light.
  bool IsPointLight() const { return m_style == Style::CameraPoint || m_style == Style::WorldPoint; }
  bool IsSpotLight() const { return m_style == Style::CameraSpot || m_style == Style::WorldSpot; }
  bool IsDirectionalLight() const { return m_style == Style::CameraDirectional || m_style == Style::WorldDirectional; }
  // Linear and rectangular lights exist only as world styles, so each of these tests one code.
  bool IsLinearLight() const { return m_style == Style::WorldLinear; }
  bool IsRectangularLight() const { return m_style == Style::WorldRectangular; }
  ON_3dPoint Location() const { return m_location; }
  ON_3dVector Direction() const { return m_direction; }
  ON_3dVector Length() const { return m_length; }
  ON_3dVector Width() const { return m_width; }
  ON_Color Diffuse() const { return m_diffuse; }
  double Intensity() const { return m_intensity; }
  double SpotAngleRadians() const { return ON_RadiansFromDegrees(m_spot_angle); }
  double SpotAngleDegrees() const { return m_spot_angle; }
  double ShadowIntensity() const { return m_shadow_intensity; }
  const ON_wString& LightName() const { return m_name; }
  const ON_UUID& ModelObjectId() const { return m_id; }
};
