// The light plugin and its light objects. Set-up payloads are read field by field at their fixed
// offsets; a payload shorter than its kind's block is ignored.
#include "renderer/scene/plugins/QeRnLightPlugin.h"

#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRenderLight.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"

#include <cstring>

namespace qevo {

namespace {

const float kKeyRange = 1e19f;
const uint32_t kNoAmbient = 0xFF000000u;

enum : uint8_t {
    kLighting = 0x1,
    kMoving = 0x2,
    kShadowing = 0x4,
};

struct SetupLayout {
    uint32_t command;
    uint32_t size;
    uint8_t kind;
};
// Set-up commands: key 4, spot 6, point 7, projective 8.
const SetupLayout kSetups[] = {{4, 48, 0}, {6, 96, 2}, {7, 80, 1}, {8, 80, 3}};

float readFloat(const uint8_t* p, uint32_t offset)
{
    float value;
    memcpy(&value, p + offset, 4);
    return value;
}

uint32_t readWord(const uint8_t* p, uint32_t offset)
{
    uint32_t value;
    memcpy(&value, p + offset, 4);
    return value;
}

QeVector4 readVector(const uint8_t* p, uint32_t offset)
{
    QeVector4 value;
    memcpy(&value, p + offset, 16);
    return value;
}

uint8_t flagsOf(bool lighting, bool moving, bool shadowing)
{
    return uint8_t((lighting ? kLighting : 0) | (moving ? kMoving : 0) | (shadowing ? kShadowing : 0));
}

} // namespace

QeRnLight::QeRnLight(uint32_t kind) : createdKind(kind)
{
    memset(&data, 0, sizeof(data));
    data.kind = 255;
    data.colour = data.ambient = 0xFFFFFFFFu;
}

void QeRnLight::handleCommand(const QeRnCommandRecord& record, const void* payload)
{
    const uint32_t bytes = record.size - uint32_t(sizeof(QeRnCommandRecord));
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    if (record.command == 2) {
        if (bytes >= 1)
            data.flags = uint8_t((data.flags & ~kLighting) | (p[0] != 0 ? kLighting : 0));
        return;
    }
    const SetupLayout* layout = nullptr;
    for (const SetupLayout& setup : kSetups)
        if (setup.command == record.command)
            layout = &setup;
    if (layout == nullptr || bytes < layout->size)
        return; // command 3 writes the light model's constants; a light without a model has none
    data.kind = layout->kind;
    const uint8_t keep = uint8_t(data.flags & ~(kLighting | kMoving | kShadowing));
    switch (layout->kind) {
    case 0:
        data.direction = readVector(p, 0);
        data.colour = readWord(p, 16);
        data.ambient = readWord(p, 20);
        data.intensity = readFloat(p, 24);
        data.specularIntensity = readFloat(p, 28);
        data.range = kKeyRange;
        data.flags = uint8_t(keep | flagsOf(p[32] != 0, p[34] != 0, p[33] != 0));
        break;
    case 2:
        data.position = readVector(p, 0);
        data.direction = readVector(p, 16);
        data.up = readVector(p, 32);
        data.colour = readWord(p, 48);
        data.ambient = kNoAmbient;
        for (uint32_t i = 0; i < 3; ++i)
            data.attenuation[i] = readFloat(p, 52 + 4 * i);
        data.coneA = readFloat(p, 64);
        data.coneB = readFloat(p, 68);
        data.intensity = readFloat(p, 72);
        data.range = readFloat(p, 76);
        data.flags = uint8_t(keep | flagsOf(p[80] != 0, p[82] != 0, p[81] != 0));
        break;
    case 1:
        data.position = readVector(p, 0);
        data.direction = readVector(p, 16);
        data.up = readVector(p, 32);
        data.colour = readWord(p, 48);
        data.ambient = kNoAmbient;
        for (uint32_t i = 0; i < 3; ++i)
            data.attenuation[i] = readFloat(p, 52 + 4 * i);
        data.intensity = readFloat(p, 64);
        data.range = readFloat(p, 68);
        data.flags = uint8_t(keep | flagsOf(p[72] != 0, p[73] != 0, false));
        break;
    default: // projective: colour and ambient stay as they were
        data.position = readVector(p, 0);
        data.direction = readVector(p, 16);
        data.up = readVector(p, 32);
        data.scale = readVector(p, 48);
        data.range = readFloat(p, 64);
        data.flags = uint8_t((data.flags & ~(kLighting | kMoving)) | flagsOf(p[68] != 0, p[69] != 0, false));
        break;
    }
}

QeRnLightPlugin::QeRnLightPlugin(QeIAllocPool* pool) : QeRnPlugin(pool)
{
    if (registerWithHost(&QeRenderLight::typeInfo, this) == QE_OK)
        qeRnGetPluginHost()->setKeyLightProvider(this);
}

QeRnLightPlugin::~QeRnLightPlugin()
{
    QeRnPluginHost* host = qeRnGetPluginHost();
    if (host != nullptr && host->getKeyLightProvider() == this)
        host->setKeyLightProvider(nullptr);
    unregisterFromHost();
}

QeRnObject* QeRnLightPlugin::createObject(const void* payload)
{
    uint32_t kind = 255;
    if (payload != nullptr)
        memcpy(&kind, static_cast<const uint8_t*>(payload) + 4, 4);
    QeRnLight* light = allocator != nullptr ? qeNewFromPool<QeRnLight>(allocator, kind) : nullptr;
    if (light == nullptr)
        return nullptr;
    if (kind == 0) {
        keyLight = light;
    } else {
        light->next = lights;
        if (lights != nullptr)
            lights->prev = light;
        lights = light;
        ++lightCount;
    }
    return light;
}

void QeRnLightPlugin::destroyObject(QeRnObject* object)
{
    QeRnLight* light = static_cast<QeRnLight*>(object);
    if (light == nullptr)
        return;
    if (light->getCreatedKind() == 0) {
        // An older key light that was replaced stays unlisted: the default takes over.
        if (keyLight == light)
            keyLight = nullptr;
    } else {
        if (light->prev != nullptr)
            light->prev->next = light->next;
        else if (lights == light)
            lights = light->next;
        if (light->next != nullptr)
            light->next->prev = light->prev;
        --lightCount;
    }
    qeDeleteFromPool(allocator, light);
}

const QeRnLightData& QeRnLightPlugin::getKeyLight() const
{
    // Until its set-up arrives a key light has no direction: the scenes keep the default meanwhile.
    return keyLight != nullptr && keyLight->getData().kind == 0 ? keyLight->getData() : qeRnDefaultKeyLight();
}

} // namespace qevo
