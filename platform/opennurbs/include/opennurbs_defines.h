/*
 * Supplies numeric constants, degree and radian conversion, a validity test for doubles, and the
 * ON class, whose enumerations give the codes for object kinds, meshes, views, material sources,
 * object modes, spaces, component kinds and length units.
 */
#pragma once

#include <cmath>
#include <limits>

#define ON_DBL_QNAN (std::numeric_limits<double>::quiet_NaN())
// A sentinel for doubles that hold no value. It is finite, so only ON_IsValid's explicit
// comparison rejects it.
#define ON_UNSET_VALUE -1.23432101234321e+308
#define ON_PI 3.141592653589793238462643
#define ON_ZERO_TOLERANCE 2.3283064365386962890625e-10
#define ON_SQRT_EPSILON 1.490116119385000000e-8
#define ON_EPSILON 2.2204460492503131e-16
#define ON_DBL_MAX 1.7976931348623158e+308

// 90 degrees gives ON_PI / 2, and ON_RadiansFromDegrees turns that back into 90 up to rounding.
inline double ON_DegreesFromRadians(double radians) { return radians * 180.0 / ON_PI; }
inline double ON_RadiansFromDegrees(double degrees) { return degrees * ON_PI / 180.0; }
// False for the unset sentinel, for NaN such as ON_DBL_QNAN and for either infinity. Every other
// double, including ON_DBL_MAX, passes.
inline bool ON_IsValid(double x) { return x != ON_UNSET_VALUE && std::isfinite(x); }

class ON {
 public:
  enum class archive_mode : unsigned int { unset_archive_mode = 0, read = 1, write = 2, readwrite = 3 };
  // Each kind is a separate bit (apart from the mask values below), so kinds can be OR-ed into a
  // filter and tested with AND.
  enum object_type : unsigned int {
    unknown_object_type = 0,
    point_object = 1,
    pointset_object = 2,
    curve_object = 4,
    surface_object = 8,
    brep_object = 0x10,
    mesh_object = 0x20,
    layer_object = 0x40,
    material_object = 0x80,
    light_object = 0x100,
    annotation_object = 0x200,
    userdata_object = 0x400,
    instance_definition = 0x800,
    instance_reference = 0x1000,
    text_dot = 0x2000,
    grip_object = 0x4000,
    detail_object = 0x8000,
    hatch_object = 0x10000,
    morph_control_object = 0x20000,
    subd_object = 0x40000,
    loop_object = 0x80000,
    brepvertex_filter = 0x100000,
    polysrf_filter = 0x200000,
    edge_filter = 0x400000,
    polyedge_filter = 0x800000,
    meshvertex_filter = 0x1000000,
    meshedge_filter = 0x2000000,
    meshface_filter = 0x4000000,
    // Equals meshvertex_filter | meshedge_filter | meshface_filter (0x1000000 + 0x2000000 +
    // 0x4000000).
    meshcomponent_reference = 0x7000000,
    cage_object = 0x8000000,
    phantom_object = 0x10000000,
    clipplane_object = 0x20000000,
    extrusion_object = 0x40000000,
    // All bits set, so it matches every kind in a bit test.
    any_object = 0xFFFFFFFF
  };

  enum class mesh_type : unsigned char {
    default_mesh = 0,
    render_mesh = 1,
    analysis_mesh = 2,
    preview_mesh = 3,
    any_mesh = 4
  };

  enum view_projection : unsigned int { unknown_view = 0, parallel_view = 1, perspective_view = 2 };
  // Coordinate systems of a viewport's transforms (ON_Viewport::GetXform).
  enum coordinate_system : unsigned int { world_cs = 1, camera_cs = 2, clip_cs = 3 };

  // There is no value 2, so a cast from an integer must not assume a contiguous range.
  enum class object_material_source : unsigned char {
    material_from_layer = 0,
    material_from_object = 1,
    material_from_parent = 3
  };

  enum class object_mode : unsigned char {
    normal_object = 0,
    hidden_object = 1,
    locked_object = 2,
    idef_object = 3,
    object_mode_count = 4
  };

  enum class active_space : unsigned char { no_space = 0, model_space = 1, page_space = 2 };

  // Kinds of component an ON_COMPONENT_INDEX names (the few the plug-in meets).
  enum class component_index_type : unsigned int {
    // invalid_type is the default of ON_COMPONENT_INDEX, which IsSet rejects.
    invalid_type = 0,
    mesh_vertex = 0x11,
    mesh_face = 0x13,
    brep_face = 0x23,
    subd_face = 0x73,
    no_type = 0xFFFFFFFF
  };

  // The numeric values do not follow the declaration order, so code must map units by name and
  // never by a numeric range or step.
  enum class LengthUnitSystem : unsigned char {
    None = 0,
    Angstroms = 12,
    Nanometers = 13,
    Microns = 1,
    Millimeters = 2,
    Centimeters = 3,
    Decimeters = 14,
    Meters = 4,
    Dekameters = 15,
    Hectometers = 16,
    Kilometers = 5,
    Megameters = 17,
    Gigameters = 18,
    Microinches = 6,
    Mils = 7,
    Inches = 8,
    Feet = 9,
    Yards = 19,
    Miles = 10,
    NauticalMiles = 20,
    AstronomicalUnits = 21,
    LightYears = 22,
    Parsecs = 23,
    CustomUnits = 11,
    Unset = 255
  };
};
