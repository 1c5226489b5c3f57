// The play-modifier system: its modifiers, the weighted draw, the players' lists and the console
// commands.
#include "gameplay/pickups/PlayModifierSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "game_event_structure/Player.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSeed.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "tasks/console/QeConsoleCommandTable.h"

#include <cstring>
#include <new>

namespace game {

using namespace qevo;

// Builds the play modifiers in a pool and decides which player holds which one. The game values
// give each a weight and an enabled state, chooseModifier turns the weights into a random pick,
// and applyModifier puts a modifier on players' lists under a key; applyAllModifiers then passes
// what the lists hold on to the handling modifiers. The key decides how long an entry lasts:
// next-race entries leave in onRaceEnd, event entries in clearEventModifiers. Modifiers exist only
// between initialise and shutdown; outside that span getModifier gives null and draws and lookups
// find nothing.
const QeObjectTypeInfo PlayModifierSystem::typeInfo("PlayModifierSystem", "PlayModifierSystem", &RaceGameSubsystem::typeInfo);
static const GameSubsystemPool s_pools[] = {{"UPDATE", "PLAY_MODIFIER_SYSTEM"}};
const GameSubsystemPools PlayModifierSystem::pools = {s_pools, 1};

// The console's answer to arguments that do not fit a command.
static constexpr QEerrno kCommandRefused = QE_ENOATTR;

PlayModifierSystem::PlayModifierSystem()
{
    // Draws made before seedRandom is called come from this fixed seed, so they repeat from run to
    // run.
    random.seed(kRandomSeed);
}

// Normally shut down already. Otherwise the pool and the players may be gone with the module, so
// the modifiers only end (ScaredyCat leaves the bus) and their memory goes with the pool.
PlayModifierSystem::~PlayModifierSystem()
{
    for (PlayModifier* modifier : modifiers)
        if (modifier != nullptr)
            modifier->~PlayModifier();
}

const QeObjectTypeInfo* PlayModifierSystem::getType() const
{
    return &typeInfo;
}

// Uses placement new in pool memory, so the object must end with an explicit destructor call and a
// deallocate, as in destroyModifiers, and not with delete. Null from the pool is passed on for
// initialise to turn into QE_ENOMEM.
template <class T>
static PlayModifier* makeModifier(QeIAllocPool& pool, PlayModifierSystem& system, const PlayModifierDesc& desc)
{
    void* memory = pool.allocate(sizeof(T), 8);
    return memory != nullptr ? new (memory) T(system, desc) : nullptr;
}

QEerrno PlayModifierSystem::initialise()
{
    QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    QeIAllocPool& pool = *taken[0];
    // Counted afresh, so an initialise after a shutdown does not add to the old count.
    globalCount = 0;
    for (uint32_t index = 0; index < kPlayModifierCount; ++index) {
        const PlayModifierDesc& desc = playModifierDesc(index);
        // The index decides the class, and the casts in seedRandom and getScaredyCat rely on these
        // same cases. A modifier that only changes handling needs no case, since the plain
        // PlayModifier works from its table row.
        switch (index) {
        case kModClowningAround:
            modifiers[index] = makeModifier<ClowningAroundModifier>(pool, *this, desc);
            break;
        case kModFanCar:
            modifiers[index] = makeModifier<FanCarModifier>(pool, *this, desc);
            break;
        case kModScaredyCat:
            modifiers[index] = makeModifier<ScaredyCatModifier>(pool, *this, desc);
            break;
        default:
            modifiers[index] = makeModifier<PlayModifier>(pool, *this, desc);
            break;
        }
        // destroyModifiers skips null entries, so it can also take down a half-filled array.
        if (modifiers[index] == nullptr) {
            destroyModifiers();
            return QE_ENOMEM;
        }
        if (desc.category == PlayModifierBase::kGlobal)
            ++globalCount;
    }
    // Has to follow the loop above, which settles globalCount. The table has one global row,
    // FragileChasisE, so each of the four arrays is one byte long.
    for (uint8_t*& flags : globalFlags) {
        flags = static_cast<uint8_t*>(pool.allocate(globalCount, 8));
        if (flags == nullptr) {
            destroyModifiers();
            return QE_ENOMEM;
        }
        std::memset(flags, 0, globalCount);
    }
    // Comes last, so a failed initialise leaves no command behind that points at this system.
    registerCommands();
    return QE_OK;
}

void PlayModifierSystem::destroyModifiers()
{
    for (PlayModifier*& modifier : modifiers) {
        if (modifier == nullptr)
            continue;
        modifier->~PlayModifier();
        taken[0]->deallocate(modifier);
        // Null marks the entry as gone, so the system's destructor does not end the same modifier
        // a second time.
        modifier = nullptr;
    }
    for (uint8_t*& flags : globalFlags) {
        if (flags != nullptr)
            taken[0]->deallocate(flags);
        flags = nullptr;
    }
}

QEerrno PlayModifierSystem::shutdown()
{
    // Comes first because the command handlers reach the modifiers through the context pointer
    // registered with the console.
    unregisterCommands();
    // The players' lists point at the modifiers: they are emptied before the modifiers go.
    for (uint32_t slot = 0; slot < kPlayerSlots; ++slot)
        if (Player* player = getPlayer(slot))
            player->getPlayModifiers().clear();
    destroyModifiers();
    return QE_OK;
}

void PlayModifierSystem::seedRandom(uint32_t seed)
{
    seedRaceGenerator(random, seed);
    // The XOR gives the balloon generator a different seed from the draw's, yet one that still
    // follows from the race seed: seed 1 becomes 0x12345679.
    if (auto* clowns = static_cast<ClowningAroundModifier*>(getModifier(kModClowningAround)))
        clowns->seedRandom(seed ^ kRandomSeed);
}

PlayerSystem* PlayModifierSystem::findPlayers() const
{
    // A link that was set wins. Otherwise the owner is asked on each call and the answer is not
    // stored.
    if (players != nullptr)
        return players;
    return owner != nullptr ? owner->findSystem<PlayerSystem>() : nullptr;
}

RaceSystemWeapons* PlayModifierSystem::getWeapons() const
{
    if (weapons != nullptr)
        return weapons;
    return owner != nullptr ? owner->findSystem<RaceSystemWeapons>() : nullptr;
}

Player* PlayModifierSystem::getPlayer(uint32_t slot) const
{
    PlayerSystem* system = findPlayers();
    // Gives null for an empty slot or a missing player system, so the loops over all twelve slots
    // need no other test.
    return system != nullptr && system->isOccupied(slot) ? system->getPlayer(slot) : nullptr;
}

ScaredyCatModifier* PlayModifierSystem::getScaredyCat() const
{
    return static_cast<ScaredyCatModifier*>(getModifier(kModScaredyCat));
}

void PlayModifierSystem::loadProperties()
{
    GameValueCollection records("play_modifiers.modifiers.properties", "ModifierProperties");
    for (PlayModifier* modifier : modifiers) {
        if (modifier == nullptr)
            continue;
        bool found = false;
        const GameValueCollection record = records.findRecord(modifier->getName(), &found);
        const GameValue* weighting = found ? record.findValue("weighting") : nullptr;
        const GameValue* enabled = found ? record.findValue("enabled") : nullptr;
        // Without a record, or without the two values in it, the modifier weighs 0 and is
        // disabled, which keeps it out of chooseModifier. applyModifier looks at neither, so a
        // console command can still put it on a player.
        modifier->setProperties(weighting != nullptr ? weighting->asFloat() : 0.0f,
                                enabled != nullptr && enabled->asBool());
        modifier->loadValues();
    }
}

// Adds up the weights until the running total reaches a random point. With eligible weights 2, 0
// and 3 the sum is 5: a draw of 1.5 picks the first, as 2 >= 1.5, and a draw of 3.5 passes 2 and
// picks the third at 5.
uint32_t PlayModifierSystem::chooseModifier(uint32_t category)
{
    const auto eligible = [category](const PlayModifier* m) {
        return m != nullptr && m->isEnabled() && (category == PlayModifierBase::kAny || m->category == category);
    };
    float sum = 0.0f;
    for (const PlayModifier* modifier : modifiers)
        if (eligible(modifier))
            sum += modifier->getWeighting();
    // Written as a negation so that a NaN sum is turned down along with 0 and below.
    if (!(sum > 0.0f))
        return kNoPlayModifier;
    const float draw = random.rangeFloat(0.0f, sum);
    // Adds in the same order as the first pass, so with no negative weights the last total equals
    // sum and a draw of exactly sum still finds a modifier.
    float total = 0.0f;
    for (uint32_t index = 0; index < kPlayModifierCount; ++index) {
        // A zero weight is never drawn, even by a draw of exactly 0.
        if (!eligible(modifiers[index]) || !(modifiers[index]->getWeighting() > 0.0f))
            continue;
        total += modifiers[index]->getWeighting();
        if (total >= draw)
            return index;
    }
    return kNoPlayModifier;
}

bool PlayModifierSystem::applyModifier(uint32_t index, uint32_t key, uint32_t slot, bool pinned)
{
    // Null for kNoPlayModifier, so the result of a draw that found nothing can be passed in and is
    // refused here.
    PlayModifier* modifier = getModifier(index);
    if (modifier == nullptr)
        return false;
    // A global modifier ignores key, slot and pinned: it goes under the event key to all occupied
    // slots, and the result is true if there are none.
    if (modifier->category == PlayModifierBase::kGlobal) {
        // In the loop, add stands to the left of && so that it still runs for the remaining
        // players after one list has refused.
        bool all = true;
        for (uint32_t s = 0; s < kPlayerSlots; ++s)
            if (Player* player = getPlayer(s))
                all = player->getPlayModifiers().add(*modifier, PlayModifierList::kEvent,
                                                     player->getHandlingModifiers()) && all;
        return all;
    }
    Player* player = getPlayer(slot);
    if (player == nullptr)
        return false;
    PlayModifierList& list = player->getPlayModifiers();
    // Only add is handed the handling modifiers; addPinned gets just the modifier and its key.
    return pinned ? list.addPinned(*modifier, key) : list.add(*modifier, key, player->getHandlingModifiers());
}

void PlayModifierSystem::applyAllModifiers()
{
    for (uint32_t slot = 0; slot < kPlayerSlots; ++slot)
        if (Player* player = getPlayer(slot))
            player->getPlayModifiers().applyAll(player->getHandlingModifiers());
}

void PlayModifierSystem::removeModifiersWithKey(uint32_t slot, uint32_t key)
{
    if (Player* player = getPlayer(slot))
        player->getPlayModifiers().removeByKey(key, player->getHandlingModifiers());
}

// Takes off what applyModifier added under kEvent, global modifiers included. Next-race entries
// stay until onRaceEnd.
void PlayModifierSystem::clearEventModifiers()
{
    for (uint32_t slot = 0; slot < kPlayerSlots; ++slot)
        removeModifiersWithKey(slot, PlayModifierList::kEvent);
    active = 0;
}

void PlayModifierSystem::onRaceEnd()
{
    active = 1;
    if (modifiersOnForEvent) {
        // Stops at the first human, so one race end flags at most one player. With slots 7, 3, 0
        // in order, where 7 is neither profile nor remote and 3 is a profile player, slot 3
        // chooses. The second bound keeps i inside raceOrder.
        for (uint32_t i = 0; i < raceOrderCount && i < kPlayerSlots; ++i) {
            Player* player = getPlayer(raceOrder[i]);
            if (player != nullptr && (player->getKind() == Player::eTypeProfile || player->getKind() == Player::eTypeRemote)) {
                player->getPlayModifiers().choosesNext = true;
                break;
            }
        }
    }
    for (uint32_t slot = 0; slot < kPlayerSlots; ++slot)
        removeModifiersWithKey(slot, PlayModifierList::kNextRace);
}

QEerrno PlayModifierSystem::update(float timeStep)
{
    // The lists run the per-player part first. The second loop then calls each modifier once per
    // frame however many players hold it, which is where ScaredyCat runs down its cooldowns.
    for (uint32_t slot = 0; slot < kPlayerSlots; ++slot)
        if (Player* player = getPlayer(slot))
            if (player->getKart() != nullptr)
                player->getPlayModifiers().update(*player, timeStep);
    for (PlayModifier* modifier : modifiers)
        if (modifier != nullptr)
            modifier->update(timeStep);
    return QE_OK;
}

uint32_t PlayModifierSystem::findModifier(const char* name) const
{
    if (name == nullptr)
        return kNoPlayModifier;
    // Case counts in the comparison. The table's names are at most 14 characters long, so their
    // terminator is compared too and FragileChasis does not match FragileChasisE.
    for (uint32_t index = 0; index < kPlayModifierCount; ++index)
        if (modifiers[index] != nullptr &&
            std::strncmp(modifiers[index]->getName(), name, PlayModifier::kNameBytes - 1) == 0)
            return index;
    return kNoPlayModifier;
}

// ---- Console commands ----

QEerrno PlayModifierSystem::commandEnable(uint32_t argCount, const char* name, int32_t player)
{
    // A missing name yields kNoPlayModifier, which is one past the end of modifiers; the test
    // below must refuse it before index is used.
    const uint32_t index = findModifier(name);
    if ((argCount == 1 || argCount == 2) && index != kNoPlayModifier && player >= 0 &&
        uint32_t(player) < kPlayerSlots && getPlayer(uint32_t(player)) != nullptr) {
        QeDebugConsole::printf("Play Modifier: %s enabled", modifiers[index]->getName());
        // The next-race key makes the modifier come off in onRaceEnd. A global one gets the event
        // key whatever is passed here.
        return applyModifier(index, PlayModifierList::kNextRace, uint32_t(player), false) ? QE_OK : QE_EFAULT;
    }
    QeDebugConsole::printf("Play Modifier: %s Failed", name != nullptr ? name : "");
    return kCommandRefused;
}

QEerrno PlayModifierSystem::commandDisable(uint32_t argCount, const char* name, int32_t player)
{
    const uint32_t index = findModifier(name);
    if ((argCount == 1 || argCount == 2) && index != kNoPlayModifier) {
        QeDebugConsole::printf("Play Modifier: %s disabled", modifiers[index]->getName());
        Player* target = player >= 0 && uint32_t(player) < kPlayerSlots ? getPlayer(uint32_t(player)) : nullptr;
        // Removal goes by modifier and not by key, and touches this one player even when the
        // modifier is global.
        if (target != nullptr)
            return target->getPlayModifiers().remove(*modifiers[index], target->getHandlingModifiers()) ? QE_OK
                                                                                                        : QE_EFAULT;
    }
    QeDebugConsole::printf("Failed");
    return kCommandRefused;
}

static QEerrno onEnable(const QeConsoleArgList& args, void* context)
{
    const char* name = args.count > 0 ? args.args[0].text : nullptr;
    // The short command carries no player ID and so means player 0.
    const int32_t player = args.count > 1 ? args.args[1].i : 0;
    return static_cast<PlayModifierSystem*>(context)->commandEnable(args.count, name, player);
}

static QEerrno onDisable(const QeConsoleArgList& args, void* context)
{
    const char* name = args.count > 0 ? args.args[0].text : nullptr;
    const int32_t player = args.count > 1 ? args.args[1].i : 0;
    return static_cast<PlayModifierSystem*>(context)->commandDisable(args.count, name, player);
}

// The long and short forms share a handler, which tells them apart by the argument count. The 4
// passed in registerCommands has to match the number of rows.
static const QeConsoleCommandSpec kCommands[] = {
    {"playmodonp", "%^s<Modifier Name> %d<Player ID>", "Enable Play Modifier", &onEnable},
    {"playmodon", "%^s<Modifier Name>", "Enable Play Modifier", &onEnable},
    {"playmodoffp", "%^s<Modifier Name> %d<Player ID>", "Disable Play Modifier", &onDisable},
    {"playmodoff", "%^s<Modifier Name>", "Disable Play Modifier", &onDisable},
};

void PlayModifierSystem::registerCommands()
{
    if (!QeDebugConsole::isInitialised())
        return;
    // The handlers get this pointer back as a void context and cast it to PlayModifierSystem, so
    // it must be registered as exactly that type.
    commandsRegistered = qeRegisterConsoleCommands(kCommands, 4, this) == QE_OK ? 1 : 0;
}

void PlayModifierSystem::unregisterCommands()
{
    if (commandsRegistered != 0 && QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
    commandsRegistered = 0;
}

} // namespace game
