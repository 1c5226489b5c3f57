// The post-race unlock screen: "UIUnlockStampControl" paces the stamps of what each local player
// unlocked in the race and fires one signal a stamp; "UIMarshallUnlockStamp" gives each slot of
// a player's page its title and badge. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/players/unlocks/UnlockStamps.h"
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
class QeUIString;
} // namespace qevo
namespace game {
class PlayerSystem;
class UnlockSystem;
} // namespace game

namespace ui {

// What the stamps reach of the game; each null while absent.
struct UnlockStampServices {
    const game::UnlockSystem* unlocks = nullptr; // the race's new unlocks
    game::PlayerSystem* players = nullptr;       // the local players
    void* context = nullptr;
    bool (*realEvent)(void* context) = nullptr;  // an event structure is current, not the placeholder
    int32_t (*networkRole)(void* context) = nullptr; // 0 host, 1 client, 2 offline
    bool (*hasManager)(void* context) = nullptr;  // the UI manager is up
    void (*restartChampionship)(void* context) = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findUnlockStampServices(UnlockStampServices* out);

// The stamps shown now: those of the first live stamp control; null while none lives.
const game::UnlockStamps* shownUnlockStamps();

class UnlockStampControl final : public qevo::QeUINodeBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "UnlockStampControl", short "UIUnlockStampControl"
    static constexpr uint32_t kTag = qevo::qeFourCC("UNST");
    explicit UnlockStampControl(qevo::QeUIOwner* owner) : QeUINodeBase(owner) {}
    ~UnlockStampControl() override; // no longer the stamps shown
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module; then "stampingTime" and "rapidStampTime".
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // "activate", "proceed", "stop", "restart_champ"; handled here alone.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void configure(const UnlockStampServices& services);
    const game::UnlockStamps& getStamps() const { return stamps; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    static void emitNamed(void* self, const char* signal);
    void proceed();

    UnlockStampServices services;
    game::UnlockStamps stamps;
};

// Bound to a local player's controller index; "index[0]" to "index[7]" are the slots of its page.
class UIMarshallUnlockStamp final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshallUnlockStamp";
    // 22 without the game module.
    qevo::QEerrno configure(const qevo::QeUIPropertySet& settings) override;
    void setSources(game::PlayerSystem* players, const game::UnlockSystem* unlocks, const game::UnlockStamps* stamps);
    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void getObject(uint32_t* out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    const char* typeName() const override { return kName; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, qevo::QeUIMarshalFactory** made);

private:
    bool slotEntry(qevo::QeUIDataBinding& binding, uint32_t field, int32_t* entry) const;

    game::PlayerSystem* players = nullptr;
    const game::UnlockSystem* unlocks = nullptr;
    const game::UnlockStamps* stamps = nullptr; // null: the stamps shown
};

} // namespace ui
