// Blob slots, blob records and the blob distance fade.
#include "kart/skids/SkidBlobs.h"

#include <cmath>
#include <cstring>

namespace game {

// Keeps the update side's slot table, packs blob arguments into the record that is posted, and
// computes the distance fade the renderer applies when it draws a blob.
float skidBlobDistanceFactor(float beyond)
{
    // Written as a negated comparison so that a NaN distance also ends up culled.
    if (!(beyond < kSkidBlobCull))
        return 0.0f;
    // At 110 units beyond the radius this gives 10 * 0.04 = 0.4, so the factor is 0.6; below 100
    // it is negative and the clamp gives full strength.
    float fade = (beyond - kSkidBlobFadeStart) * kSkidBlobFadePerUnit;
    fade = fade < 0.0f ? 0.0f : (fade > 1.0f ? 1.0f : fade);
    return 1.0f - fade;
}

SkidBlobRecord skidPackBlob(uint16_t slot, const SkidBlobArgs& args)
{
    SkidBlobRecord record;
    // The record travels as raw bytes, so padding is zeroed too.
    std::memset(&record, 0, sizeof(record));
    record.slot = slot;
    record.visible = args.visible ? 1 : 0;
    record.free = 0;
    const float r = args.radius;
    // The box round centre +- radius has the centre as its middle and half its diagonal as radius.
    record.sphere = qevo::QeVector4{args.centre.x, args.centre.y, args.centre.z, std::sqrt(3.0f) * std::fabs(r)};
    record.centre = qevo::QeVector4{args.centre.x, args.centre.y, args.centre.z, args.scale};
    record.tangent = qevo::QeVector4{args.tangent.x, args.tangent.y, args.tangent.z, args.scale};
    record.binormal = qevo::QeVector4{args.binormal.x, args.binormal.y, args.binormal.z, r};
    record.materialChoice = args.materialChoice;
    record.tint = args.tint;
    record.extra = args.extra;
    return record;
}

SkidBlobSlots::SkidBlobSlots()
{
    std::memset(taken, 0, sizeof(taken));
}

uint16_t SkidBlobSlots::allocate()
{
    for (uint32_t i = 0; i < kSlots; ++i) {
        if (taken[i] == 0) {
            taken[i] = 1;
            return uint16_t(i);
        }
    }
    return kSkidNoBlob;
}

void SkidBlobSlots::free(uint16_t slot)
{
    if (slot < kSlots)
        taken[slot] = 0;
}

} // namespace game
