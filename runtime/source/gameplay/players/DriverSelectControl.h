// "DriverSelectControl": the driver select's picks, the player system's side of the screen. The
// grid's cursor is the published "driver_entries" selection. "refresh_grid" fills the grid and
// puts the cursor on the lead's driver. "advance" gives the local player the pin's "quadrant"
// names (the lead without one) the driver under the cursor; once every local player has one it
// emits "finished". "retreat" takes that player's pick back. "force" gives every local player
// still without one the first driver no human holds, then emits "finished". "toggle_avatar"
// switches that player between its platform picture and its driver's portrait. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeSelection;
class QeUIModule;
} // namespace qevo

namespace game {

class Player;
class PlayerSystem;

// Gives `player` the driver under `cursor` (the grid's selection); the driver given, -1 with
// nothing changed for no cursor or one past the grid.
int32_t takeDriverUnderCursor(Player& player, const qevo::QeSelection* cursor);

class DriverSelectControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DriverSelectControl", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("SDST");
    static constexpr uint32_t kLocalPlayers = 4;
    explicit DriverSelectControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game module's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    // `grid` null: the published "driver_entries" selection, looked up when a signal needs it.
    void configure(PlayerSystem* system, qevo::QeSelection* grid = nullptr);
    bool hasPicked(uint32_t localIndex) const { return localIndex < kLocalPlayers && (picked >> localIndex & 1u) != 0; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    qevo::QeSelection* cursor() const;
    Player* playerOfPin(const qevo::QeUIPin& pin) const;
    void refreshGrid();
    void advance(Player& player);
    void retreat(Player& player);
    void force();
    bool everyLocalPlayerPicked();

    PlayerSystem* players = nullptr; // the game's; outlives the screens
    qevo::QeSelection* grid = nullptr; // a test's; not owned
    uint32_t picked = 0;               // by local index: the pick is made
};

} // namespace game
