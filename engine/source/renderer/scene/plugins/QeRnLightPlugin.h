// The light plugin: the render side of QeRenderLight. Each light object keeps its light data,
// filled by its set-up command; the newest key directional light is the plugin's key light,
// which every main scene's constants read (the renderer's default key light while there is none).
// The other lights are listed for the light passes, which do not draw them. Render thread only.
#pragma once
#include "renderer/scene/plugins/QeRnLightData.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

#include <cstdint>

namespace qevo {

class QeRnLight : public QeRnObject {
public:
    explicit QeRnLight(uint32_t kind);
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;
    const QeRnLightData& getData() const { return data; }
    uint32_t getCreatedKind() const { return createdKind; }

    QeRnLight* prev = nullptr; // the plugin's list of lights other than key lights
    QeRnLight* next = nullptr;

private:
    QeRnLightData data;
    uint32_t createdKind; // the description's kind: 0 made this a key light
};

class QeRnLightPlugin : public QeRnPlugin, public QeRnObjectFactory {
public:
    // `pool` null: the host's allocator. Registers itself, its factory and itself as the key-light
    // provider with the published host.
    explicit QeRnLightPlugin(QeIAllocPool* pool);
    ~QeRnLightPlugin() override;

    // The 24-byte light description; null without memory.
    QeRnObject* createObject(const void* payload) override;
    void destroyObject(QeRnObject* object) override;

    // The key light's data, or the renderer's default key light when there is none or it has
    // not had its set-up yet.
    const QeRnLightData& getKeyLight() const;
    bool hasKeyLight() const { return keyLight != nullptr; }
    uint32_t getLightCount() const { return lightCount; } // lights other than the key light

private:
    QeRnLight* keyLight = nullptr; // the newest key light; an older one is replaced, not destroyed
    QeRnLight* lights = nullptr;   // head of the list
    uint32_t lightCount = 0;
};

} // namespace qevo
