/*
 * Holds the helpers shared by both deliverables: lookups in the kTextureSlots table, the split of
 * a texture transform into tiling, rotation and offset, and the per-usage handling that reads
 * usageSlots(), which each deliverable defines. textureUsages, makeTextureRecordForUsage and
 * applyTextureUsage all consult that one usage table. A row added there therefore changes, in a
 * single step, which usages the conversion examines, which texture record it makes and what it
 * writes into the material.
 */
#include "nimbMaterialRecord.h"

#include <algorithm>
#include <cmath>

// A linear search over the ten-entry table; the result points into the static table and stays
// valid for the program's life.
const TextureSlotInfo* findTextureSlot(TextureType type) {
  for (const TextureSlotInfo& slot : kTextureSlots) {
    if (slot.type == type) return &slot;
  }
  return nullptr;
}

bool isBlackColor(const ON_Color& color) { return color.Red() + color.Green() + color.Blue() == 0; }

std::string formatTextureType(TextureType type) {
  if (const TextureSlotInfo* slot = findTextureSlot(type)) return slot->name;
  return std::to_string(static_cast<int>(type));
}

std::unique_ptr<NimbMaterialRecord> makeDefaultMaterialRecord() { return std::make_unique<NimbMaterialRecord>(); }

std::unique_ptr<NimbTextureRecord> makeTextureRecord(TextureType type) {
  auto r = std::make_unique<NimbTextureRecord>();
  r->type = type;
  return r;
}

TextureXformParts decomposeTextureXform(const ON_Xform& m) {
  TextureXformParts parts;
  // The lengths of the first two rows give the U and V tiling, e.g. a pure U scale of 2 has
  // m[0][0]=2, m[0][1]=0, so su=2 and the angle is acos(1)=0.
  const double su = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
  const double sv = std::sqrt(m[1][0] * m[1][0] + m[1][1] * m[1][1]);
  double angle = 0.0;
  // A collapsed row has no direction: its rotation is 0 rather than acos(0/0). Rounding can push
  // the cosine just outside [-1, 1], where acos would give NaN.
  if (su > 0.0 && sv > 0.0 && std::isfinite(su)) {
    angle = std::acos(std::clamp(m[0][0] / su, -1.0, 1.0));
    // acos covers only 0 to 180 degrees; a positive m[0][1] flips the sign, e.g. m[0][0]=0,
    // m[0][1]=1 gives acos(0)=90 and then -90 degrees.
    if (m[0][1] / su > 0) angle = -angle;
  }
  parts.rotation = ON_DegreesFromRadians(angle);
  parts.repeat = ON_2dVector(su, sv);
  parts.offset = ON_2dVector(m[0][3], m[1][3]);
  ON_Xform rotation;
  // Scaling and rotating about the pivot (0.5, -0.5) add their own translation; subtracting it
  // makes the stored offset relative to that pivot. With no rotation the pivot adds nothing and
  // the offset stays at m[0][3], m[1][3].
  rotation.Rotation(ON_RadiansFromDegrees(parts.rotation), ON_3dVector::ZAxis, ON_3dPoint(0.5, -0.5, 0.0));
  ON_Xform p = ON_Xform::DiagonalTransformation(su, sv, 0.0) * rotation;
  parts.offset.x += -p[0][3];
  parts.offset.y += -p[1][3];
  return parts;
}

namespace {

const UsageSlot* findUsageSlot(int usage) {
  const auto& slots = usageSlots();
  auto found = std::find_if(slots.begin(), slots.end(), [usage](const UsageSlot& s) { return s.usage == usage; });
  return found == slots.end() ? nullptr : &*found;
}


}  // namespace

const std::vector<int>& textureUsages() {
  // Built once, on the first call, in the order of usageSlots(); rows without a slot are included
  // too.
  static const std::vector<int> usages = [] {
    std::vector<int> list;
    for (const UsageSlot& slot : usageSlots()) list.push_back(slot.usage);
    return list;
  }();
  return usages;
}

std::unique_ptr<NimbTextureRecord> makeTextureRecordForUsage(int usage) {
  const UsageSlot* slot = findUsageSlot(usage);
  // Null both for a usage missing from the table and for one listed without a slot, such as the
  // environment.
  if (slot == nullptr || !slot->type) return nullptr;
  return makeTextureRecord(*slot->type);
}

void applyTextureUsage(int usage, const CRhRdkContent::TextureChannelInfo& info, NimbMaterialRecord& r) {
  const UsageSlot* slot = findUsageSlot(usage);
  if (slot == nullptr) return;
  const double a = info.m_dAmount;
  const double f = 0.01f;  // single precision, as the renderer's own exporter computes it
  switch (slot->effect) {
    case UsageEffect::WhiteDiffuse:
      r.diffuseColor = L"#FFFFFF";
      break;
    case UsageEffect::TextureAlpha:
      r.type = kMaterialTypeTextureAlpha;
      break;
    case UsageEffect::Amount:
      r.*(slot->amount) = static_cast<float>(a);
      break;
    case UsageEffect::Percent:
      // E.g. an amount of 50 gives 50 × 0.01f, about 0.5; the factor is not exactly 0.01 in
      // double.
      r.*(slot->amount) = static_cast<float>(a * f);
      break;
    case UsageEffect::None:
      break;
  }
}
