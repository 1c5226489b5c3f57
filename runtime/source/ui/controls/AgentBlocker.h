// "AgentBlocker": a screen waits on one UI-flow action, named by its index ("agentType"), and
// hears "finished" on every update while the action is done. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}

namespace ui {

class Manager;

class AgentBlocker final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AgentBlocker", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("AGBL");
    explicit AgentBlocker(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // "agentType"; 22 without the game module's UI manager.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // An index past the actions never finishes; an action that could not be made counts as done
    // (traced once), so its screen is not held for good.
    void update(float frameTime) override;
    void configure(const Manager* manager, int32_t agentType);
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    const Manager* manager = nullptr; // the game's; outlives the screens
    int32_t agentType = -1;
    bool missingTraced = false;
};

} // namespace ui
