// Blob shadows: 100 slots of soft contact shadows under chassis and wheels. The update thread
// takes and gives back slots and packs one record per blob a frame; the records travel to the
// render side as interface commands, where they are faded by distance and drawn.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

constexpr uint16_t kSkidNoBlob = 0xffff;

// The blob record a command carries (command 2 of "AOInterface").
struct SkidBlobRecord {
    uint16_t slot;
    uint8_t visible;
    uint8_t free;              // cleared when the record arrives
    qevo::QeVector4 sphere;    // bounding sphere: centre, radius
    qevo::QeVector4 centre;    // w: scale value
    qevo::QeVector4 tangent;   // w: second scale value
    qevo::QeVector4 binormal;  // w: the blob's radius
    uint32_t materialChoice;   // kSkidBlobShadowCasting selects the "_sc" material
    qevo::QeVector4 tint;
    uint32_t extra;
};

constexpr uint32_t kSkidBlobShadowCasting = 1;
constexpr float kSkidBlobFadeStart = 100.0f; // beyond the radius, in units
constexpr float kSkidBlobCull = 125.0f;
constexpr float kSkidBlobFadePerUnit = 0.04f;

// The alpha factor of a blob `beyond` units past its radius from the camera: 1 near, fading
// linearly from 100 to 125; 0 means culled (125 or more).
float skidBlobDistanceFactor(float beyond);

struct SkidBlobArgs {
    qevo::QeVector4 centre, tangent, binormal;
    uint32_t materialChoice;
    bool visible;
    float scale;
    float radius;
    qevo::QeVector4 tint;
    uint32_t extra;
};

// The record of one blob; its sphere is the box round centre +- radius.
SkidBlobRecord skidPackBlob(uint16_t slot, const SkidBlobArgs& args);

// Which slots are taken, kept on the update thread.
class SkidBlobSlots {
public:
    static constexpr uint32_t kSlots = 100;
    SkidBlobSlots();
    uint16_t allocate();          // the first free slot, or kSkidNoBlob
    void free(uint16_t slot);     // kSkidNoBlob and slots of 100 and above are ignored
    bool isTaken(uint16_t slot) const { return slot < kSlots && taken[slot] != 0; }

private:
    uint8_t taken[kSlots];
};

} // namespace game
