// Live edits of one emitter description: a parameter number and a typed value from the particle
// editor become a change of one member. The value bytes come from outside: each setter checks the
// value's type and length before it reads, and a refused edit leaves the description as it was.
// An editor that owns its curves holds the 16 curves its advanced description's properties index;
// one that does not (a pack's effect, whose curve range its pack fixed) takes constants only.
// Render thread only.
#pragma once
#include "renderer/scene/particles/QeRnParticleDesc.h"

#include <cstdint>

namespace qevo {

// Outcomes of an edit, sent back to the tool as these numbers.
enum QePfxEditStatus : int32_t {
    QE_PFX_EDIT_OK = 0,
    QE_PFX_EDIT_PLAYER_INACTIVE = 2,
    QE_PFX_EDIT_NO_EFFECT = 3,
    QE_PFX_EDIT_NO_EMITTER = 4,
    QE_PFX_EDIT_MISSING_PARAMETER = 6,
    QE_PFX_EDIT_TYPE_MISMATCH = 7,
    QE_PFX_EDIT_REQUIRES_REBUILD = 8,
};

// The value types of an edit and their sizes in bytes.
enum QePfxValueType : int32_t {
    QE_PFX_VALUE_BOOL = 0,        // 1
    QE_PFX_VALUE_INT = 1,         // 4, little-endian
    QE_PFX_VALUE_FLOAT = 2,       // 4
    QE_PFX_VALUE_FLOAT2 = 3,      // 8
    QE_PFX_VALUE_FLOAT3 = 4,      // 12
    QE_PFX_VALUE_CURVE = 5,       // 64
    QE_PFX_VALUE_SPAWN_BLOCK = 6, // 136: 34 words
    QE_PFX_VALUE_TEXTURE = 7,     // 8: a texture's asset id
};

enum QePfxEmitterComplexity : uint32_t {
    QE_PFX_EMITTER_SIMPLE = 0,
    QE_PFX_EMITTER_ADVANCED = 1,
};

// One edit's value: `length` bytes at `bytes` (not owned), read from their start.
struct QePfxValue {
    int32_t type;
    const uint8_t* bytes;
    uint32_t length;
};

class QePfxEmitterEditor {
public:
    static constexpr uint32_t kCurveSlots = 16;

    QePfxEmitterEditor(uint32_t complexity, bool ownsCurves);

    // Points an advanced description's curve range at this editor's curves (editors that own them).
    void bindAdvanced(QeRnAdvancedEmitterDesc& desc);
    // Applies parameter `number` to `desc`, which must be of this editor's complexity.
    int32_t setSimpleParameter(QeRnSimpleEmitterDesc& desc, int32_t number, const QePfxValue& value);
    int32_t setAdvancedParameter(QeRnAdvancedEmitterDesc& desc, int32_t number, const QePfxValue& value);

    uint32_t getComplexity() const { return complexity; }
    uint32_t curvesInUse() const;

private:
    int32_t setCurve(QeRnAdvancedEmitterDesc& desc, QeRnParticleProperty& property, const QePfxValue& value);
    int32_t setSpawnBlock(QeRnAdvancedEmitterDesc& desc, const QePfxValue& value);

    uint32_t complexity;
    bool ownsCurves;
    uint16_t curveMask = 0; // bit i: curves[i] is indexed by a property
    QeRnParticleCurve curves[kCurveSlots] = {};
};

// The effect's own parameter (number 0, a bool: the effect loops) written into `loopFlag`.
int32_t qePfxSetEffectParameter(uint8_t& loopFlag, int32_t number, const QePfxValue& value);

} // namespace qevo
