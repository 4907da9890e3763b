#pragma once

#include "opennurbs_array.h"
#include "opennurbs_object.h"
#include "opennurbs_point.h"
#include "opennurbs_xform.h"

class ON_TextureMapping;

using ON_3dPointArray = ON_SimpleArray<ON_3dPoint>;

// A face: a triangle repeats its third vertex (vi[2] == vi[3]); a quad has four distinct ones.
class ON_MeshFace {
 public:
  int vi[4] = {0, 0, 0, 0};
  bool IsTriangle() const { return vi[2] == vi[3]; }
  bool IsQuad() const { return vi[2] != vi[3]; }
};

// Parameters for creating meshes from surfaces. The stand-in's objects hold their tessellation
// ready made, so the values are carried but not used.
class ON_MeshParameters {
 public:
  double m_relative_tolerance = 0.0;
  double m_grid_max_count = 0.0;
  bool m_simple_planes = false;
  static const ON_MeshParameters DefaultMesh;
};

// A polygon mesh: float vertices, optional double-precision vertices, normals, texture
// coordinates and triangle/quad faces.
// Thread contract: const members may be called from several threads at once; nothing here
// changes a mesh behind the caller's back (the const DoublePrecisionVertices does not create).
class ON_Mesh : public ON_Object {
 public:
  ON_SimpleArray<ON_3fPoint> m_V;
  ON_SimpleArray<ON_3fVector> m_N;
  ON_SimpleArray<ON_2fPoint> m_T;
  ON_SimpleArray<ON_MeshFace> m_F;
  ON_SimpleArray<ON_3fVector> m_FN;  // face normals, one per face once computed

  ON_Mesh() = default;
  ON_Mesh(const ON_Mesh&) = default;
  ON_Mesh& operator=(const ON_Mesh&) = default;

  int VertexCount() const { return m_V.Count(); }
  int FaceCount() const { return m_F.Count(); }
  int TriangleCount() const;
  int QuadCount() const;
  bool HasVertexNormals() const { return m_N.Count() > 0 && m_N.Count() == m_V.Count(); }
  bool HasTextureCoordinates() const { return m_T.Count() > 0 && m_T.Count() == m_V.Count(); }

  // Appends a vertex (to both vertex arrays when double precision is kept) and answers its index.
  int SetVertex(int index, const ON_3dPoint& p);
  bool SetTriangle(int faceIndex, int a, int b, int c);
  bool SetQuad(int faceIndex, int a, int b, int c, int d);

  // Fills m_FN with each face's unit normal (a quad's from its two diagonals); a degenerate face
  // gets the zero vector. False when the mesh has no faces.
  bool ComputeFaceNormals();
  bool HasFaceNormals() const { return m_FN.Count() > 0 && m_FN.Count() == m_F.Count(); }

  // Splits every quad into two triangles along its shorter diagonal (0-2 on a tie).
  bool ConvertQuadsToTriangles();

  // Double-precision vertices. The non-const form creates them from m_V when missing (it changes
  // the mesh); the const form only reads what exists.
  bool HasDoublePrecisionVertices() const { return m_dV.Count() > 0; }
  // True when the double vertices exist and agree with m_V (same count, same values as floats).
  bool HasSynchronizedDoublePrecisionVertices() const;
  ON_3dPointArray& DoublePrecisionVertices();
  const ON_3dPointArray& DoublePrecisionVertices() const { return m_dV; }
  void DestroyDoublePrecisionVertices() { m_dV.Destroy(); }

  // Sets m_T from the mapping (through objectXform when given). The stand-in evaluates every
  // vertex; lazy and seamCheck are carried but change nothing.
  bool SetTextureCoordinatesEx(const ON_TextureMapping& mapping, const ON_Xform* objectXform, bool lazy,
                               bool seamCheck);

 private:
  ON_3dPointArray m_dV;
};
