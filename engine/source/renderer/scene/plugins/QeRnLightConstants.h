// The light plugin's GPU objects: three samplers (A trilinear, B linear with point mips, C linear
// comparing "greater", all clamping) and three pixel constant blocks, each with the binding the
// draws use (forward-lit objects, light volumes, shadows), and the 112-byte constant packet of a
// light. Created and destroyed on the render thread with the device.
#pragma once
#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeGfxPSConstantBlock;
class QeGfxSamplerState;
struct QeRnLightData;

struct QeRnLightBinding {
    uint32_t passMask;               // 0xffff: every pass
    uint32_t firstRegister;
    QeGfxPSConstantBlock* block;
    QeGfxSamplerState* sampler;      // null: none
    uint8_t stage;                   // 255: every stage
    int32_t index;                   // -1
};

// Seven float4: position, direction, up, scale, colour, attenuation, cone.
struct QeRnLightPacket {
    float values[28];
};
static_assert(sizeof(QeRnLightPacket) == 112, "the light packet is seven float4");

// cos(x) by the light shaders' polynomial, so the cone matches what they compute.
float qeRnLightConeCos(float angle);
void qeRnFillLightPacket(const QeRnLightData& light, QeRnLightPacket* out);

class QeRnLightConstants {
public:
    // Every object that the device gives; the rest stay null.
    void create(QeGfxDX11& device);
    void destroy();
    bool isComplete() const;

    QeGfxSamplerState* samplerA = nullptr;
    QeGfxSamplerState* samplerB = nullptr;
    QeGfxSamplerState* samplerC = nullptr;
    QeRnLightBinding forward = {};
    QeRnLightBinding volume = {};
    QeRnLightBinding shadow = {};

private:
    QeGfxDX11* device = nullptr;
};

} // namespace qevo
