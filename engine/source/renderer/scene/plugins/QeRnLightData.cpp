// The default key light.
#include "renderer/scene/plugins/QeRnLightData.h"

namespace qevo {

const QeRnLightData& qeRnDefaultKeyLight()
{
    // Flags 7 sets bits 0 to 2: lighting, moving and shadowing. The object is built on the first
    // call and shared by later ones.
    static const QeRnLightData light = {0,          7,           {0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f},
                                        1e19f,      0xFFFFFFFFu, 0xFF808080u, 1.0f, 10.0f,
                                        {},         {},          0.0f,        0.0f, {}, {0, nullptr}};
    return light;
}

} // namespace qevo
