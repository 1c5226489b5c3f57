// Forward-lit materials: what the light plug-in needs to know of a material whose shaders light
// an object themselves with one light packet (the forward binding's "g_lightPosition0" ...), and
// the texture units its shadow buffer and projective-light texture bind to. Found once, when the
// material is set up, from its type's shaders; read-only afterwards.
#pragma once
#include <cstdint>

namespace qevo {

class QeRnMaterialTypeResource;

// Units are -1 where no pass's shader binds the name.
struct QeRnForwardLitMaterial {
    int32_t shadowSampler = -1;         // "s_shadowBuffer"
    int32_t shadowTexture = -1;         // "s_shadowBufferTex"
    int32_t projectiveSampler = -1;     // "s_projectiveLight"
    int32_t projectiveTexture = -1;     // "s_projectiveLightTex"
    int32_t projectiveSampler0 = -1;    // "s_projectiveLight0"; forward-lit materials only
    int32_t projectiveTexture0 = -1;    // "s_projectiveLight0Tex"
    bool forwardLit = false;            // a pass's shader has "g_lightPosition0"
};

// Asks the shaders of every pass of `type` (null: nothing found). A unit found in an earlier
// pass stays; a later pass only fills what is still -1.
void qeRnFindForwardLitBindings(const QeRnMaterialTypeResource* type, QeRnForwardLitMaterial* out);

} // namespace qevo
