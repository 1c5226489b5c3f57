// The championship select grid and the custom/preset toggle.
#include "ui/controls/ChampionshipSelectControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "databases/CustomChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/DatabasesSystem.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/GameModule.h"
#include "gameplay/event_structure/ChampionshipSelect.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "ui/ManagerData.h"
#include "ui/UIManager.h"
#include "ui/controls/ControlFactory.h"

namespace ui {

using qevo::qeUIHashName;

namespace {

// Carries presses on the championship screen into the game's state. When its properties are read,
// the grid gathers pointers to live game objects in one services struct, and later handlers test
// each pointer before using it. A press either builds one event from the selected track or hands
// the looked-up preset to the players' careers, then reports the outcome as signals. Refresh goes
// the other way and pushes the game's current choice into the bound selection. The toggle shares
// no object with the grid, only the two type numbers below.
constexpr uint32_t kReset = qeUIHashName("reset");
constexpr uint32_t kRefresh = qeUIHashName("refresh");
constexpr uint32_t kAccept = qeUIHashName("accept");
constexpr uint32_t kInvalidMove = qeUIHashName("invalid_move");
constexpr uint32_t kPressed = qeUIHashName("pressed");
constexpr uint32_t kCustom = qeUIHashName("custom");
constexpr uint32_t kPreset = qeUIHashName("preset");
// The grid writes these two numbers into the manager data and the toggle compares its bound value
// with them, so both sides must keep the same pair.
constexpr int32_t kCustomType = 0;
constexpr int32_t kPresetType = 1;
// The event default a track's event keeps: laps from the track, points untouched.
constexpr int32_t kKeepEventPoints = 0;

// Combines two sources: the name comes from the event structure's track list, the laps from the
// database record found under that name. A track without a record still succeeds, with 0 laps. On
// false neither output is written. The context is cast unchecked, so it must be the GameModule.
bool gameTrackAt(void* context, uint32_t index, const char** name, int32_t* laps)
{
    auto* game = static_cast<game::GameModule*>(context);
    game::GameEventStructureFacade* events = game->getEventStructure();
    // Index equal to the count is already out of range: with 5 tracks, 4 is the last that passes.
    // This has to come before textAt reads the list.
    if (events == nullptr || index >= events->getTracks().list.count())
        return false;
    *name = events->getTracks().list.textAt(index);
    const game::DatabasesSystem* databases = game->getDatabases();
    const game::DatabaseStore* store = databases != nullptr ? databases->getStore() : nullptr;
    const auto* track = store != nullptr ? static_cast<const game::TrackDatabaseEntry*>(
                                               store->find(&game::TrackDatabaseEntry::typeInfo, *name))
                                         : nullptr;
    *laps = track != nullptr ? track->getDefaultLapCount() : 0;
    return true;
}

game::CustomChampionship* gameLeadChampionship(void* context)
{
    game::PlayerSystem* players = static_cast<game::GameModule*>(context)->getPlayerSystem();
    const game::Player* lead = players != nullptr ? players->getLeadPlayer() : nullptr;
    // A lead can only have come from players, so a non-null lead also proves that players is
    // non-null here.
    return lead != nullptr ? players->getCustomChampionship(lead->slotIndex) : nullptr;
}

// An unresolved binding counts as none, so refresh() has a single null case to handle.
qevo::QeUIDataBinding* gridBinding(const qevo::QeUINodeBase& node)
{
    const qevo::QeUIBoundDataRef* ref = node.getBoundData();
    return ref != nullptr && ref->binding != nullptr && ref->binding->isResolved() ? ref->binding : nullptr;
}

} // namespace

qevo::QEerrno findChampionshipGridServices(ChampionshipGridServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    // Filled locally and copied out at the end, so a failure leaves the caller's struct untouched.
    // A missing subsystem is no failure: its pointer stays null and the result is still QE_OK.
    ChampionshipGridServices services;
    Manager* manager = game::GameEventStructureFacade::findUIManager(game);
    services.data = manager != nullptr ? &manager->getData() : nullptr;
    services.players = game->getPlayerSystem();
    game::GameEventStructureFacade* events = game->getEventStructure();
    // Both this and the kart class point into the event structure instead of copying from it, so a
    // press uses the values of that moment. They hold only as long as the event structure does.
    services.trackSelection = events != nullptr ? &events->getTracks().selection : nullptr;
    services.kartClass = events != nullptr ? &events->currentKartClass : nullptr;
    services.trackAt = &gameTrackAt;
    services.leadChampionship = &gameLeadChampionship;
    services.context = game;
    *out = services;
    return qevo::QE_OK;
}

// ---- CustomChampionshipGrid

const qevo::QeObjectTypeInfo CustomChampionshipGrid::typeInfo("CustomChampionshipGrid", "ui::CustomChampionshipGrid",
                                                              &qevo::QeUIGrid::typeInfo);

qevo::QEerrno CustomChampionshipGrid::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = QeUIGrid::readProperties(reader, recordType);
    if (err != qevo::QE_OK)
        return err;
    bool on = false;
    // A failed read of "custom" is not an error; the flag keeps its value, which is false by
    // default and means a preset grid.
    if (reader.getBool("custom", &on) == qevo::QE_OK)
        custom = on;
    ChampionshipGridServices found;
    if (findChampionshipGridServices(&found) != qevo::QE_OK)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    configure(found);
    return qevo::QE_OK;
}

void CustomChampionshipGrid::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                         uint32_t sourceSignal)
{
    QeUIGrid::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kReset) {
        // Moves the track selection only; the bound data is not pushed again until refresh() runs.
        if (services.trackSelection != nullptr)
            services.trackSelection->setIndex(0);
    } else if (pin.toPin == kRefresh) {
        refresh();
    }
}

// A custom grid shows the index of the track selection, a preset grid the lead career's current
// championship. Whatever is missing on the way makes the push a no-op.
void CustomChampionshipGrid::refresh()
{
    qevo::QeUIDataBinding* binding = gridBinding(*this);
    qevo::QeUIDataSource* marshal = binding != nullptr ? binding->getMarshal() : nullptr;
    if (custom) {
        if (marshal != nullptr && services.trackSelection != nullptr)
            marshal->select(*binding, services.trackSelection->getIndex());
        // Runs even when no marshal was found, so the cells become enabled whether or not the
        // selection could be pushed.
        for (uint32_t i = 0; i < getChildCount(); ++i)
            if (qevo::QeUINodeBase* cell = getChild(i))
                cell->setEnabled(true);
        return;
    }
    const game::Player* lead = services.players != nullptr ? services.players->getLeadPlayer() : nullptr;
    const game::CareerProfileComponent* career = lead != nullptr ? lead->getCareer() : nullptr;
    if (marshal != nullptr && career != nullptr)
        marshal->select(*binding, career->getCurrentChampionship());
}

bool CustomChampionshipGrid::onItemPressed()
{
    if (custom) {
        // The event is written before "pressed" goes out, so a listener that reads the
        // championship finds the new event.
        makeCustomEvent();
        emitSignal(kPressed);
        return true;
    }
    return acceptPreset();
}

// The track at the selection becomes the one event of the lead's own championship.
void CustomChampionshipGrid::makeCustomEvent()
{
    game::CustomChampionship* championship =
        services.leadChampionship != nullptr ? services.leadChampionship(services.context) : nullptr;
    const char* track = nullptr;
    int32_t laps = 0;
    // Everything that can be absent is tested before the first write, so an early return leaves
    // the old events and type in place. trackAt stands last because it needs the selection, and it
    // fills track and laps for the call below.
    if (championship == nullptr || services.data == nullptr || services.trackSelection == nullptr ||
        services.trackAt == nullptr || !services.trackAt(services.context, services.trackSelection->getIndex(), &track, &laps))
        return;
    services.data->customChampionshipType = kCustomType;
    // Without this each press would append another event instead of replacing the previous choice.
    championship->clearEvents();
    // For a track with 3 default laps and no kart class pointer, the event gets race mode 0, grid
    // order 3, damage 0, "Standard" powerups, kart class 0, 3 laps and 0 for the points.
    championship->addEvent(track, kDefaultRaceMode, kDefaultGridOrder, kDefaultDamage, kDefaultPowerups, nullptr,
                           services.kartClass != nullptr ? *services.kartClass : 0, laps, kKeepEventPoints);
}

// The tests run in a fixed order, lead, career, then the lock, and the first that fails names the
// result. The manager data is written only after all have passed.
PresetPress pressPresetChampionship(ManagerData& data, game::PlayerSystem& players)
{
    const game::Player* lead = players.getLeadPlayer();
    if (lead == nullptr)
        return PresetPress::unavailable;
    if (lead->getCareer() == nullptr)
        return PresetPress::noCareer;
    game::CareerProfileComponent* careers[game::PlayerSystem::kSlotCount] = {};
    // Capped at the array size, as the loop below writes one element per counted slot.
    const uint32_t count = players.getNumPlayers() < game::PlayerSystem::kSlotCount ? players.getNumPlayers() : game::PlayerSystem::kSlotCount;
    // Occupancy is tested before the player is dereferenced. Empty slots stay in the array as
    // null, so positions keep matching slot numbers: with two counted slots and slot 1 empty, the
    // array starts with slot 0's career and then null.
    for (uint32_t slot = 0; slot < count; ++slot)
        careers[slot] = players.isOccupied(slot) ? players.getPlayer(slot)->getCareer() : nullptr;
    if (game::choosePresetChampionship(lead->getCareer(), careers, count, data.championshipLookup) != game::kPresetAccepted)
        return PresetPress::locked;
    data.eventLookup = 0;
    data.customChampionshipType = kPresetType;
    return PresetPress::accepted;
}

bool CustomChampionshipGrid::acceptPreset()
{
    if (services.data == nullptr || services.players == nullptr)
        return false;
    // Each result has its own mix of signal and return value. A lead without a career still counts
    // as a press, giving "pressed" and true but no "accept".
    switch (pressPresetChampionship(*services.data, *services.players)) {
    case PresetPress::unavailable:
        return false;
    case PresetPress::noCareer:
        emitSignal(kPressed);
        return true;
    case PresetPress::locked:
        emitSignal(kInvalidMove);
        return false;
    case PresetPress::accepted:
        break;
    }
    // "accept" goes out before "pressed", and only on this path, so it is the signal that tells a
    // real choice from a bare press.
    emitSignal(kAccept);
    emitSignal(kPressed);
    return true;
}

// ---- CustomTypeToggle

const qevo::QeObjectTypeInfo CustomTypeToggle::typeInfo("CustomTypeToggle", "CustomTypeToggle",
                                                        &qevo::QeUIToggle::typeInfo);

void CustomTypeToggle::onStepped(qevo::QeUIDataBinding& binding)
{
    // A null value, or a number other than 0 and 1, emits nothing.
    const auto* type = static_cast<const int32_t*>(binding.value(sizeof(int32_t)));
    if (type != nullptr && *type == kCustomType)
        emitSignal(kCustom);
    else if (type != nullptr && *type == kPresetType)
        emitSignal(kPreset);
}

} // namespace ui
