// The renderer module ("RendererModule"): drives the renderer's frame. So far it takes the tool
// link and keeps the split-screen layout name the renderer draws with.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class QeRnDebugParameters;

class QeRendererModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "RendererModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // The engine application hands over the tool link (null when it is off) after start-up.
    void setToolLink(DnetCore* link) { toolLink = link; }
    DnetCore* getToolLink() const { return toolLink; }

    // Copies at most 31 characters as the current layout and marks it changed; 0.
    QEerrno setLayoutName(const char* name);
    const char* getLayoutName() const { return layoutName; }
    bool isLayoutChanged() const { return layoutChanged; }
    void clearLayoutChanged() { layoutChanged = false; }

    // The asset id of the render pipeline asset ('REND') last created, which keys the scene asset
    // groups; 0 while there is none.
    uint64_t getSceneId() const { return uint64_t(sceneIdWords[1]) << 32 | sceneIdWords[0]; }
    void setSceneId(uint64_t id)
    {
        sceneIdWords[0] = uint32_t(id);
        sceneIdWords[1] = uint32_t(id >> 32);
    }

    // The renderer's debug view options; null when the renderer has none. Not owned.
    QeRnDebugParameters* getDebugParameters() const { return debugParameters; }
    void setDebugParameters(QeRnDebugParameters* parameters) { debugParameters = parameters; }

private:
    uint32_t sceneIdWords[2] = {}; // low word first
    QeRnDebugParameters* debugParameters = nullptr;
    DnetCore* toolLink = nullptr;
    char layoutName[32] = {};
    bool layoutChanged = false; // until the frame picks the layout up
};

} // namespace qevo
