/*
 * Packs a light into the seven vectors that shaders read and owns the constant blocks and samplers
 * used to bind them. The forward and volume blocks share one layout under different names, so a
 * single packet format fits both. The device objects live from create to destroy, and since create
 * reports no failure, isComplete has to be asked before they are used.
 */
#include "renderer/scene/plugins/QeRnLightConstants.h"

#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/scene/plugins/QeRnLightData.h"

namespace qevo {

namespace {

// The seven light vectors starting at 40 fill registers 40 to 46, which is why the shadow block
// can begin at 47; a longer light block would run into it.
enum : uint32_t {
    kFilterTrilinear = 7,
    kFilterLinearMipPoint = 6,
    kAddressClamp = 3,
    kCompareNever = 1,
    kCompareGreater = 5,
    kLightRegister = 40,
    kShadowRegister = 47,
};

// The entry order is the packet layout: qeRnFillLightPacket writes its vectors in this same
// sequence, so the two must change together.
const QeGfxConstantBlockEntry kForwardEntries[] = {
    {"g_lightPosition0", 1}, {"g_lightDirection0", 1},   {"g_lightUp0", 1},   {"g_lightScale0", 1},
    {"g_lightColour0", 1},   {"g_lightAttenuation0", 1}, {"g_lightCone0", 1},
};
const QeGfxConstantBlockEntry kVolumeEntries[] = {
    {"g_lightPosition", 1}, {"g_lightDirection", 1},   {"g_lightUp", 1},   {"g_lightScale", 1},
    {"g_lightColour", 1},   {"g_lightAttenuation", 1}, {"g_lightCone", 1},
};
// The matrix takes four registers, so this block spans seven although it has four entries.
const QeGfxConstantBlockEntry kShadowEntries[] = {
    {"g_shadowPOI", 1}, {"g_shadowMapDim", 1}, {"g_shadowLinearizedDepthAdj", 1}, {"g_worldToShadow", 4},
};

QeRnLightBinding makeBinding(QeGfxDX11& device, const QeGfxConstantBlockEntry* entries, uint32_t count,
                             uint32_t firstRegister, QeGfxSamplerState* sampler)
{
    return QeRnLightBinding{0xFFFFu, firstRegister, device.createPSConstantBlock(entries, count), sampler, 255, -1};
}

void putVector(float* out, float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Byte 0 is the lowest: colour 0xFF8040 gives about 0.25, 0.50 and 1.0 for bytes 0, 1 and 2.
float channel(uint32_t colour, uint32_t byte)
{
    return float((colour >> (8 * byte)) & 0xFFu) / 255.0f;
}

} // namespace

float qeRnLightConeCos(float angle)
{
    const float x2 = angle * angle;
    return 1.0f - 0.495348f * x2 + 0.0387826f * x2 * x2 - 0.000924588f * x2 * x2 * x2;
}

void qeRnFillLightPacket(const QeRnLightData& l, QeRnLightPacket* out)
{
    float* v = out->values;
    // Offsets advance by four floats, one register per vector. The fourth lane is 1 for the
    // position and 0 for the directions, while later vectors use it for data such as intensity,
    // range and kind.
    putVector(v + 0, l.position.x, l.position.y, l.position.z, 1.0f);
    putVector(v + 4, l.direction.x, l.direction.y, l.direction.z, 0.0f);
    putVector(v + 8, l.up.x, l.up.y, l.up.z, 0.0f);
    putVector(v + 12, l.scale.x, l.scale.y, l.scale.z, 1.0f);
    putVector(v + 16, channel(l.colour, 0), channel(l.colour, 1), channel(l.colour, 2), l.intensity);
    putVector(v + 20, l.attenuation[0], l.attenuation[1], l.attenuation[2], l.range);
    putVector(v + 24, qeRnLightConeCos(l.coneA), qeRnLightConeCos(l.coneB), 1.0f, float(l.kind));
}

void QeRnLightConstants::create(QeGfxDX11& deviceIn)
{
    // Makes a repeated create release the earlier objects, through the device that made them,
    // before device is replaced.
    destroy();
    device = &deviceIn;
    samplerA = device->createSamplerState(
        {kFilterTrilinear, kAddressClamp, kAddressClamp, kAddressClamp, 0.0f, 1, 0.0f, kCompareNever});
    samplerB = device->createSamplerState(
        {kFilterLinearMipPoint, kAddressClamp, kAddressClamp, kAddressClamp, 0.0f, 1, 0.0f, kCompareNever});
    samplerC = device->createSamplerState(
        {kFilterLinearMipPoint, kAddressClamp, kAddressClamp, kAddressClamp, 0.0f, 1, 0.0f, kCompareGreater});
    // The counts must equal the lengths of the entry tables, because the tables are passed on as
    // bare pointers.
    forward = makeBinding(*device, kForwardEntries, 7, kLightRegister, samplerA);
    volume = makeBinding(*device, kVolumeEntries, 7, kLightRegister, nullptr);
    shadow = makeBinding(*device, kShadowEntries, 4, kShadowRegister, samplerC);
}

bool QeRnLightConstants::isComplete() const
{
    // The volume binding is made without a sampler, so a null there is normal and is not tested.
    return samplerA != nullptr && samplerB != nullptr && samplerC != nullptr && forward.block != nullptr &&
           volume.block != nullptr && shadow.block != nullptr;
}

void QeRnLightConstants::destroy()
{
    if (device == nullptr)
        return;
    // Bindings borrow samplerA and samplerC, so resetting them drops only the pointers; the
    // samplers themselves are destroyed once, in the loop below.
    for (QeRnLightBinding* binding : {&forward, &volume, &shadow}) {
        if (binding->block != nullptr)
            device->destroy(binding->block);
        *binding = QeRnLightBinding{};
    }
    for (QeGfxSamplerState** sampler : {&samplerA, &samplerB, &samplerC}) {
        if (*sampler != nullptr)
            device->destroy(*sampler);
        *sampler = nullptr;
    }
    // Cleared last because both loops need it; a further destroy then returns at once.
    device = nullptr;
}

} // namespace qevo
