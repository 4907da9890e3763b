// The view thumbnail of the export archive. User-interface thread only.
#pragma once

#include "rhinoSdk.h"

// Draws the view's active viewport in the Rendered display mode, without grid, axes and other
// interface overlays, into a 24-bit image of the rectangle's size. False when the Rendered mode,
// a pipeline or the image cannot be had.
bool renderViewToDib(CRhinoView& view, const ON_4iRect& rect, CRhinoDib& dib);

// A 256 by 256 picture of the view whatever its aspect, written to the path (the type follows the
// extension). Rhino 8 draws at the view's client size and resamples; Rhino 7 draws at 256 by 256
// directly. Returns whether the file was written.
bool saveViewThumbnail(CRhinoView& view, const wchar_t* path);
