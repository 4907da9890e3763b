// Tests and decomposition of transforms with a tolerance that absorbs rounding noise. Pure; any
// thread. The Rhino 8 deliverable decomposes with openNURBS' ON_Xform::DecomposeAffine, the
// Rhino 7 deliverable with its own decomposeAffine (same contract).
#pragma once

#include "opennurbs.h"

// Entries within 2^-32 of 0 or of 1 become exactly 0 or 1 (in place), then the transform is
// decomposed as translation(T) * R * Q * diag(L) * transpose(Q). Returns the decomposition's
// result; the transform stays snapped even when it fails.
bool snapAndDecomposeXform(ON_Xform& xform, ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L);

// True when the rows of the linear part are mutually orthogonal and the snapped transform
// decomposes with Q exactly the identity, a valid L and det(R) within 2^-32 of 1. Scales along
// the axes pass (L is not compared with 1). The transform is not modified.
bool isRigidXform(const ON_Xform& xform);

// Entries this close to 0 or 1 count as exactly 0 or 1: openNURBS' zero tolerance, 2^-32.
constexpr double kXformSnap = ON_ZERO_TOLERANCE;

// The deliverable's decomposition of an already snapped transform: openNURBS' in the Rhino 8
// deliverable, decomposeAffine in the Rhino 7 one.
bool decomposeSnappedXform(const ON_Xform& xform, ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L);

// The Rhino 7 deliverable's own decomposition (exists only in that deliverable):
// decomposeAffineTranslation splits X = T * L (T the translation, L the linear part);
// decomposeAffine is ON_Xform::DecomposeAffine's contract. Both false for non-affine input.
bool decomposeAffineTranslation(const ON_Xform& X, ON_3dVector& T, ON_Xform& L);
bool decomposeAffine(const ON_Xform& X, ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L);
