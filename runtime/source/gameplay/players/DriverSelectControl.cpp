// The driver select's picks.
#include "gameplay/players/DriverSelectControl.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/DriverSelectGrid.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/EventAttributes.h"

namespace game {

namespace {
// Hashed at compile time and compared with the pin an event arrives at. kFinished is instead the
// signal this control sends, and kQuadrantAttribute names an event attribute.
constexpr uint32_t kAdvance = qevo::qeUIHashName("advance");
constexpr uint32_t kRetreat = qevo::qeUIHashName("retreat");
constexpr uint32_t kRefreshGrid = qevo::qeUIHashName("refresh_grid");
constexpr uint32_t kForce = qevo::qeUIHashName("force");
constexpr uint32_t kToggleAvatar = qevo::qeUIHashName("toggle_avatar");
constexpr uint32_t kFinished = qevo::qeUIHashName("finished");
constexpr uint32_t kQuadrantAttribute = qevo::qeUIHashName("quadrant");
} // namespace

const qevo::QeObjectTypeInfo DriverSelectControl::typeInfo("DriverSelectControl", "DriverSelectControl",
                                                           &qevo::QeUIControl::typeInfo);

const char* DriverSelectControl::className() const
{
    return typeInfo.getClassName();
}

// The base reads its properties first, and its error ends the set-up. Without a player system the
// control fails with QE_EINVAL, as the grid and the picks all go through it.
qevo::QEerrno DriverSelectControl::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    GameModule* game = GameModule::getInstance();
    PlayerSystem* system = game != nullptr ? game->getPlayerSystem() : nullptr;
    if (system == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(system);
    return qevo::QE_OK;
}

// A null `given` makes cursor() look the grid up by name. Configuring again forgets the earlier
// picks.
void DriverSelectControl::configure(PlayerSystem* system, qevo::QeSelection* given)
{
    players = system;
    grid = given;
    picked = 0;
}

// Looked up on each call rather than kept, so a grid registered later is still found. The result
// can be null, and the callers check for that.
qevo::QeSelection* DriverSelectControl::cursor() const
{
    return grid != nullptr ? grid : qevo::qeUIBoundDataRegistry().find(DriverSelectGrid::kName);
}

// An event without a readable quadrant acts for the lead player. A quadrant outside the local
// players gives null, so the event is dropped instead of falling to the lead.
Player* DriverSelectControl::playerOfPin(const qevo::QeUIPin& pin) const
{
    int32_t quadrant = -1;
    if (ui::readEventInt(pin.attributes, qevo::qeUIAttributesSize(pin.attributes), kQuadrantAttribute, &quadrant) != qevo::QE_OK)
        return players->getLeadPlayer();
    return quadrant >= 0 && quadrant < int32_t(kLocalPlayers) ? players->findPlayerByLocalIndex(quadrant) : nullptr;
}

void DriverSelectControl::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                      uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (players == nullptr)
        return;
    if (pin.toPin == kRefreshGrid) {
        refreshGrid();
        return;
    }
    if (pin.toPin == kForce) {
        force();
        return;
    }
    // Only these three pins act for a player. Any other pin leaves null here and ends below, so
    // the last branch can only be the avatar toggle.
    Player* player = pin.toPin == kAdvance || pin.toPin == kRetreat || pin.toPin == kToggleAvatar ? playerOfPin(pin) : nullptr;
    if (player == nullptr)
        return;
    if (pin.toPin == kAdvance)
        advance(*player);
    else if (pin.toPin == kRetreat)
        retreat(*player);
    else
        player->gamerPicture = player->gamerPicture != 0 ? 0 : 1;
}

void DriverSelectControl::refreshGrid()
{
    // Filled before the search below, which reads the new list. The picks are cleared with it, so
    // each local player has to advance again before the select finishes.
    players->fillDriverSelectGrid();
    picked = 0;
    qevo::QeSelection* at = cursor();
    const Player* lead = players->getLeadPlayer();
    if (at == nullptr || !at->hasList() || lead == nullptr || lead->driverChoice == Player::kNoDriver)
        return;
    // Puts the cursor back on the lead player's driver. If the driver is not in the list, the
    // cursor is not moved.
    for (uint32_t i = 0; i < at->getList().count(); ++i)
        if (at->getList().numberAt(i) == lead->driverChoice)
            at->setIndex(i);
}

// Returns the driver taken, or -1 with the player's choice unchanged. The index test also covers
// an empty list, where index 0 is already past the end.
int32_t takeDriverUnderCursor(Player& player, const qevo::QeSelection* cursor)
{
    if (cursor == nullptr || !cursor->hasList() || cursor->getIndex() >= cursor->getList().count())
        return -1;
    const int32_t driver = cursor->getList().numberAt(cursor->getIndex());
    if (driver < 0)
        return -1;
    player.driverChoice = driver;
    qevo::qeTraceChannel("UI", "Driver select: local player %d takes driver %d\n", int(player.getLocalIndex()), int(driver));
    return driver;
}

void DriverSelectControl::advance(Player& player)
{
    if (takeDriverUnderCursor(player, cursor()) < 0)
        return;
    // One bit for each local player: player 0 sets 1 and player 1 sets 2, so both together make 3.
    // The range test keeps the shift valid for a player without a local index.
    if (player.getLocalIndex() >= 0 && player.getLocalIndex() < int32_t(kLocalPlayers))
        picked |= 1u << uint32_t(player.getLocalIndex());
    // Tested after the bit is set, so the last player's own pick completes the select.
    if (everyLocalPlayerPicked())
        emitSignal(kFinished);
}

// Gives up both the driver and the pick bit, so kFinished waits until this player advances again.
void DriverSelectControl::retreat(Player& player)
{
    player.driverChoice = Player::kNoDriver;
    if (player.getLocalIndex() >= 0 && player.getLocalIndex() < int32_t(kLocalPlayers))
        picked &= ~(1u << uint32_t(player.getLocalIndex()));
}

void DriverSelectControl::force()
{
    const qevo::QeSelection* at = cursor();
    for (int32_t local = 0; local < int32_t(kLocalPlayers); ++local) {
        Player* player = players->findPlayerByLocalIndex(local);
        // Players who have picked keep their driver, and empty slots get no bit.
        if (player == nullptr || hasPicked(uint32_t(local)))
            continue;
        // The first driver of the grid no human holds; a grid all taken leaves the pick to the race.
        for (uint32_t i = 0; at != nullptr && at->hasList() && i < at->getList().count(); ++i) {
            const int32_t driver = at->getList().numberAt(i);
            if (driver >= 0 && !players->isDriverTaken(driver)) {
                player->driverChoice = driver;
                break;
            }
        }
        // Set even when no free driver was found, so a full grid cannot leave a player counted as
        // still choosing.
        picked |= 1u << uint32_t(local);
    }
    emitSignal(kFinished);
}

// Slots without a player do not hold up the select; with no local players at all the answer is
// true.
bool DriverSelectControl::everyLocalPlayerPicked()
{
    for (int32_t local = 0; local < int32_t(kLocalPlayers); ++local)
        if (players->findPlayerByLocalIndex(local) != nullptr && !hasPicked(uint32_t(local)))
            return false;
    return true;
}

qevo::QEerrno DriverSelectControl::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return ui::registerControlClass<DriverSelectControl>(module, blockCount);
}

} // namespace game
