// The layout's rich-presence node ("UIRichPresenceControl"): a "rich_presence" signal's integer
// attribute "context" becomes the game's rich-presence state (the manager ignores values outside
// its twelve states); the node's own link handling runs afterwards. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}
namespace game {
class RichPresenceManager;
}

namespace ui {

class RichPresenceControl final : public qevo::QeUINodeBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RichPresenceControl", short name "UIRichPresenceControl", parent UIBase
    static constexpr uint32_t kTag = qevo::qeFourCC("RICH");
    explicit RichPresenceControl(qevo::QeUIOwner* owner) : QeUINodeBase(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // The manager told; null (the default) finds the game module's.
    void setManager(game::RichPresenceManager* target) { manager = target; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    game::RichPresenceManager* manager = nullptr;
};

} // namespace ui
