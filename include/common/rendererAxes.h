// Conversion of Rhino transforms and viewports into the renderer's axes and units.
//
// The renderer swaps Rhino's X and Y axes and works in centimetres; the unit scale (renderer
// centimetres per model unit) always comes from the caller. All functions here are pure and
// may run on any thread.
#pragma once

#include <array>

#include "opennurbs.h"

// 4 by 4 matrix in column-major order: elements 0-3 the first column, 12-14 the translation.
using RendererMatrix = std::array<float, 16>;
// Position (scaled), direction and up, each as model Y, model X, model Z.
using RendererCamera = std::array<float, 9>;

// P * M * P with P swapping X and Y, column by column; only the translation is scaled.
void fillRendererMatrix(const ON_Xform& m, float scale, float* out);
RendererMatrix xformToRendererMatrix(const ON_Xform& m, float scale);
// The same layout without the axis swap (block references of live sync).
RendererMatrix xformToColumnMajor(const ON_Xform& m, float scale);

// Fills the camera and the field of view in degrees: perspective views give twice the half
// horizontal angle, two-point perspective views twice the half vertical angle, parallel views
// 5 degrees with the camera moved back so that 5 degrees cover the view's width. When the
// viewport cannot report its angles, fov keeps the caller's value.
void viewportToRendererCamera(const ON_Viewport& viewport, RendererCamera& camera, float& fov, float scale);
