// Test helper: what a renderer shows after a recorded session's calls, folded from the renderer
// library recorder's record, so that a session fed by pushes after edits can be compared with one
// fed by a fresh Start of the edited document. Header-only.
//
// A node closed later under a name replaces what that name held; MaxDeleteNode removes a name; a
// duplicate shows its source's meshes as the source stands at the end, placed by its own matrix. A
// node begun as a prototype (flag not set) is only a source. What is shown is compared as a whole,
// whatever node holds it: two sessions may spread the same objects over differently numbered nodes.
#pragma once

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nimbPluginRecorder.h"

namespace nimbtest {

// One mesh as the renderer draws it: its material, and per triangle corner its position (renderer
// centimetres, the node's placement applied).
struct ShownMesh {
  std::string material;
  std::vector<double> corners;
};

namespace recordedscene {

struct Node {
  std::vector<float> matrix;
  bool flag = true;
  std::vector<nimbrecorder::MeshRecord> meshes;
  std::string source;  // a duplicate's source
};

inline void place(const std::vector<nimbrecorder::MeshRecord>& meshes, const std::vector<float>& matrix,
                  std::vector<ShownMesh>& out) {
  std::vector<double> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (matrix.size() == 16) m.assign(matrix.begin(), matrix.end());
  for (const nimbrecorder::MeshRecord& mesh : meshes) {
    ShownMesh shown;
    shown.material = mesh.materialId;
    for (int index : mesh.indices) {
      const auto i = static_cast<std::size_t>(index);
      if (3 * i + 2 >= mesh.positions.size()) continue;
      const double x = mesh.positions[3 * i], y = mesh.positions[3 * i + 1], z = mesh.positions[3 * i + 2];
      // Column-major: elements 12 to 14 are the translation.
      shown.corners.push_back(m[0] * x + m[4] * y + m[8] * z + m[12]);
      shown.corners.push_back(m[1] * x + m[5] * y + m[9] * z + m[13]);
      shown.corners.push_back(m[2] * x + m[6] * y + m[10] * z + m[14]);
    }
    if (!shown.corners.empty()) out.push_back(std::move(shown));
  }
}

inline bool near(double a, double b) { return std::fabs(a - b) <= 1e-3 + 1e-5 * std::fabs(a); }

inline bool sameMesh(const ShownMesh& a, const ShownMesh& b) {
  if (a.material != b.material || a.corners.size() != b.corners.size()) return false;
  for (std::size_t i = 0; i < a.corners.size(); ++i) {
    if (!near(a.corners[i], b.corners[i])) return false;
  }
  return true;
}

// The lowest corner's coordinates rounded to whole centimetres: meshes that may match share it or
// lie next to it.
inline long long sortKey(const ShownMesh& m) {
  double low = 1e300;
  for (std::size_t i = 0; i < m.corners.size(); i += 3) low = std::min(low, m.corners[i]);
  return static_cast<long long>(std::floor(low));
}

inline std::string describe(const ShownMesh& m) {
  double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
  for (std::size_t i = 0; i < m.corners.size(); ++i) {
    low[i % 3] = std::min(low[i % 3], m.corners[i]);
    high[i % 3] = std::max(high[i % 3], m.corners[i]);
  }
  std::ostringstream out;
  out << m.material << ", " << m.corners.size() / 9 << " triangles from (" << low[0] << ", " << low[1] << ", " << low[2]
      << ") to (" << high[0] << ", " << high[1] << ", " << high[2] << ")";
  return out.str();
}

}  // namespace recordedscene

// Every mesh the session's renderer shows after its recorded calls.
inline std::vector<ShownMesh> shownMeshes(void* session) {
  using recordedscene::Node;
  // Each thread closes its nodes in the order it made its MaxEndNode calls.
  std::map<std::thread::id, std::deque<nimbrecorder::NodeRecord>> closed;
  for (nimbrecorder::NodeRecord& node : nimbrecorder::nodes(session)) closed[node.thread].push_back(std::move(node));
  std::map<std::string, Node> scene;
  for (const nimbrecorder::Call& call : nimbrecorder::calls(session)) {
    if (call.name == "MaxEndNode") {
      auto& queue = closed[call.thread];
      if (queue.empty()) continue;
      nimbrecorder::NodeRecord node = std::move(queue.front());
      queue.pop_front();
      scene[node.name] = Node{node.matrix, node.flag, std::move(node.meshes), {}};
    } else if (call.name == "MaxDeleteNode" && !call.texts.empty()) {
      scene.erase(call.texts[0]);
    } else if (call.name == "MaxDuplicateNode" && call.texts.size() >= 2) {
      scene[call.texts[1]] = Node{call.floats, !call.ints.empty() && call.ints[0] != 0, {}, call.texts[0]};
    }
  }
  std::vector<ShownMesh> shown;
  for (const auto& [name, node] : scene) {
    if (!node.source.empty()) {
      auto source = scene.find(node.source);
      if (source != scene.end()) recordedscene::place(source->second.meshes, node.matrix, shown);
    } else if (node.flag) {
      recordedscene::place(node.meshes, node.matrix, shown);
    }
  }
  return shown;
}

// What one list of shown meshes holds that the other does not, a line each; empty when they agree.
inline std::string shownDifference(std::vector<ShownMesh> a, std::vector<ShownMesh> b) {
  using namespace recordedscene;
  auto bySortKey = [](const ShownMesh& x, const ShownMesh& y) { return sortKey(x) < sortKey(y); };
  std::sort(a.begin(), a.end(), bySortKey);
  std::sort(b.begin(), b.end(), bySortKey);
  std::vector<bool> matched(b.size(), false);
  std::ostringstream out;
  for (const ShownMesh& m : a) {
    const long long key = sortKey(m);
    // Rounding may put equal meshes one centimetre apart.
    auto first =
        std::lower_bound(b.begin(), b.end(), key - 1, [](const ShownMesh& x, long long k) { return sortKey(x) < k; });
    bool found = false;
    for (auto it = first; it != b.end() && sortKey(*it) <= key + 1 && !found; ++it) {
      const std::size_t k = static_cast<std::size_t>(it - b.begin());
      if (!matched[k] && sameMesh(m, *it)) matched[k] = found = true;
    }
    if (!found) out << "only in the first: " << describe(m) << "\n";
  }
  for (std::size_t k = 0; k < b.size(); ++k) {
    if (!matched[k]) out << "only in the second: " << describe(b[k]) << "\n";
  }
  return out.str();
}

}  // namespace nimbtest
