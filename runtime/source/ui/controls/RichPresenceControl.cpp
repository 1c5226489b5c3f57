// The rich-presence node: the signal's context to the game's manager.
#include "ui/controls/RichPresenceControl.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/GameModule.h"
#include "gameplay/network/NetworkSystems.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/EventAttributes.h"

namespace ui {

namespace {
// Hashed at compile time, so comparing a pin costs one integer comparison.
constexpr uint32_t kRichPresence = qevo::qeUIHashName("rich_presence");
constexpr uint32_t kContext = qevo::qeUIHashName("context");
} // namespace

const qevo::QeObjectTypeInfo RichPresenceControl::typeInfo("RichPresenceControl", "UIRichPresenceControl",
                                                           &qevo::QeUINodeBase::typeInfo);

const char* RichPresenceControl::className() const
{
    return typeInfo.getClassName();
}

// The context is applied first and the base handling runs in every case, even when the pin, the
// attribute or the manager is missing.
void RichPresenceControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                      uint32_t sourceSignal)
{
    int32_t context = 0;
    // The tests run left to right: the attribute block is measured and read only once it is known
    // to exist, and a failed read of "context" leaves the state alone.
    if (pin.toPin == kRichPresence && pin.attributes != nullptr &&
        readEventInt(pin.attributes, qevo::qeUIAttributesSize(pin.attributes), kContext, &context) == qevo::QE_OK) {
        game::RichPresenceManager* target = manager;
        // The manager found here is not stored in the member, so each signal looks it up again and
        // no pointer to a game module's system is held between signals.
        if (target == nullptr) {
            const game::GameModule* game = game::GameModule::getInstance();
            target = game != nullptr ? game->findSystem<game::RichPresenceManager>() : nullptr;
        }
        if (target != nullptr)
            target->setState(context);
    }
    QeUINodeBase::onLinkEvent(pin, sender, node, sourceSignal);
}

qevo::QEerrno RichPresenceControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<RichPresenceControl>(module, blockCount);
}

} // namespace ui
