// The RibbonEffect render interface (update thread) and the render side's factory that turns its
// commands into ribbon instances of the ribbon renderer (render thread). The create command
// carries a fixed 64-byte block: a 32-bit name length n, then the template name and its zero;
// a length that does not fit the block, or a name not ended where n says, creates nothing.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/plugins/QeRnPlugin.h"

namespace game {

class RibbonInstance;
class RibbonRenderer;

enum RibbonEffectCommand : uint32_t {
    RIBBON_COMMAND_WORLD_MATRIX = 2, // 64 bytes
    RIBBON_COMMAND_START = 3,
    RIBBON_COMMAND_STOP = 4,
};

constexpr uint32_t kRibbonCreateBytes = 64;
constexpr uint32_t kRibbonMaxNameLength = kRibbonCreateBytes - 4 - 1;

class RibbonEffect : public qevo::QeIRnInterface {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RibbonEffect", parent QeIRnInterface
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Posts the create command for the template `name` (cut to kRibbonMaxNameLength characters).
    explicit RibbonEffect(const char* name);
    void postWorldMatrix(const qevo::QeMatrix4& world);
    void start();
    void stop();
};

// The create block's template name, or null when its length or terminator is wrong.
const char* ribbonCreateName(const void* payload);

class RibbonEffectFactory : public qevo::QeRnObjectFactory {
public:
    explicit RibbonEffectFactory(RibbonRenderer& renderer) : renderer(renderer) {}
    qevo::QeRnObject* createObject(const void* payload) override;
    void destroyObject(qevo::QeRnObject* object) override;

private:
    RibbonRenderer& renderer;
};

} // namespace game
