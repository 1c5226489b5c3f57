// The light data the scene constants read of the key light, and the renderer's default key
// light, which every main scene reads while no key directional light exists (the light plugin
// joins with its own key light). Colours are packed with red in the lowest byte.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeGfxObject;

// A texture as a light holds it: the binding kind and the view, as a material binds it.
struct QeRnLightTexture {
    uint32_t kind;
    QeGfxObject* view; // null: none
};

struct QeRnLightData {
    uint8_t kind;  // 0 key directional light
    uint8_t flags; // bit 0 lighting, bit 1 moving, bit 2 shadowing, bit 3 has a model, bit 4 projects a texture
    QeVector4 direction;
    QeVector4 up;
    float range;
    uint32_t colour;
    uint32_t ambient;
    float intensity;
    float specularIntensity;
    // Set by the other kinds' set-ups; zero for the key light.
    QeVector4 position;
    QeVector4 scale;    // projective lights
    float coneA, coneB; // radians; spot lights
    float attenuation[3]; // constant, linear, quadratic
    QeRnLightTexture projective; // projective lights whose set-up found one in the model
};

// Direction (0, -1, 0), up (0, 0, 1), range 1e19, white, ambient 0xff808080, intensity 1,
// specular intensity 10.
const QeRnLightData& qeRnDefaultKeyLight();

} // namespace qevo
