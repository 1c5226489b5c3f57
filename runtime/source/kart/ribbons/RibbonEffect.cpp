// The RibbonEffect interface and the render side's objects behind it.
#include "kart/ribbons/RibbonEffect.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QeAllocPool.h"
#include "kart/ribbons/RibbonInstance.h"
#include "kart/ribbons/RibbonRenderer.h"
#include "renderer/scene/interfaces/QeRnDisplayList.h"

#include <cstring>
#include <new>

namespace game {

// Carries a ribbon's set-up and control from the update thread to the render thread. RibbonEffect
// writes the template name into its create block and posts matrices, starts and stops as commands.
// On the other side the factory reads the name, asks the renderer for an instance and wraps it in
// an object that applies the later commands. The constructor and ribbonCreateName must agree on
// the block's layout.
const qevo::QeObjectTypeInfo RibbonEffect::typeInfo("RibbonEffect", "RibbonEffect", &qevo::QeIRnInterface::typeInfo);

const qevo::QeObjectTypeInfo* RibbonEffect::getTypeInfo() const
{
    return &typeInfo;
}

RibbonEffect::RibbonEffect(const char* name) : qevo::QeIRnInterface(&typeInfo, kRibbonCreateBytes)
{
    uint8_t* block = static_cast<uint8_t*>(getCreatePayload());
    if (block == nullptr)
        return;
    // The limit is 64 - 4 - 1 = 59. A 70-character name is cut to 59, and its zero lands at 4 + 59
    // = 63, the block's last byte. A null name is written as length 0.
    const size_t length = name != nullptr ? strnlen(name, kRibbonMaxNameLength) : 0;
    const uint32_t n = uint32_t(length);
    std::memcpy(block, &n, 4);
    if (length != 0)
        std::memcpy(block + 4, name, length);
    block[4 + length] = 0;
}

void RibbonEffect::postWorldMatrix(const qevo::QeMatrix4& world)
{
    postCopy(RIBBON_COMMAND_WORLD_MATRIX, &world, uint32_t(sizeof(world)));
}

void RibbonEffect::start()
{
    post(RIBBON_COMMAND_START, 0);
}

void RibbonEffect::stop()
{
    post(RIBBON_COMMAND_STOP, 0);
}

const char* ribbonCreateName(const void* payload)
{
    if (payload == nullptr)
        return nullptr;
    const uint8_t* block = static_cast<const uint8_t*>(payload);
    uint32_t n;
    std::memcpy(&n, block, 4);
    // The length is checked against the block before a byte of the name is read.
    if (n > kRibbonMaxNameLength || block[4 + n] != 0 || std::memchr(block + 4, 0, n) != nullptr)
        return nullptr;
    // Points into the payload, so it is valid only as long as the payload is.
    return reinterpret_cast<const char*>(block + 4);
}

namespace {

// One RibbonEffect's render-side object; a template name no template has leaves it without an
// instance, and its commands are then ignored.
class RibbonEffectObject : public qevo::QeRnObject {
public:
    RibbonEffectObject(RibbonRenderer& renderer, RibbonInstance* instance) : renderer(renderer), instance(instance) {}
    // Called with a null instance too when no template matched, so destroyInstance has to accept
    // null.
    ~RibbonEffectObject() override { renderer.destroyInstance(instance); }

    void handleCommand(const qevo::QeRnCommandRecord& record, const void* payload) override
    {
        if (instance == nullptr)
            return;
        const uint32_t header = uint32_t(sizeof(qevo::QeRnCommandRecord));
        const uint32_t bytes = record.size > header ? record.size - header : 0;
        switch (record.command) {
        case RIBBON_COMMAND_WORLD_MATRIX:
            // A payload shorter than a matrix is skipped whole, and the instance keeps its last
            // one.
            if (payload != nullptr && bytes >= sizeof(qevo::QeMatrix4)) {
                qevo::QeMatrix4 world;
                std::memcpy(&world, payload, sizeof(world));
                instance->setWorldMatrix(world);
            }
            break;
        case RIBBON_COMMAND_START: instance->start(); break;
        case RIBBON_COMMAND_STOP: instance->stop(); break;
        default: break;
        }
    }

private:
    RibbonRenderer& renderer;
    RibbonInstance* instance; // owned by the renderer's list; null without a template
};

} // namespace

qevo::QeRnObject* RibbonEffectFactory::createObject(const void* payload)
{
    const char* name = ribbonCreateName(payload);
    // A bad name or an unknown template still yields an object, so the effect's later commands
    // have a receiver that ignores them.
    RibbonInstance* instance = name != nullptr ? renderer.createInstance(name) : nullptr;
    void* block = renderer.getPool().allocate(uint32_t(sizeof(RibbonEffectObject)), 16);
    if (block == nullptr) {
        // No object will exist to give the instance back, so it is done here.
        renderer.destroyInstance(instance);
        return nullptr;
    }
    return new (block) RibbonEffectObject(renderer, instance);
}

void RibbonEffectFactory::destroyObject(qevo::QeRnObject* object)
{
    if (object == nullptr)
        return;
    // The destructor hands the instance back to the renderer; only then may the memory return to
    // the pool it came from.
    object->~QeRnObject();
    renderer.getPool().deallocate(object);
}

} // namespace game
