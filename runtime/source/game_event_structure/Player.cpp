// The player's profile parts, its unlockables and its display name.
#include "game_event_structure/Player.h"

#include "game_event_structure/ProfileBlocks.h"
#include "game_event_structure/ProfileComponents.h"

#include <cstring>
#include <new>

namespace game {

// Builds and tears down the parts a player owns and passes unlock, pad and vibration requests on
// to them. prepareCommon makes the parts of every kind and createProfileParts those of a local
// profile; both make only what is null, so setKind can run them again on a live player. The saved
// parts are also listed in one packed pointer array, and a part has to leave that array before it
// is deleted. Allocation may fail, so code that uses a part checks it for null first.
Player::Player(Kind kind) : kind(kind)
{
    prepareCommon();
    if (kind == eTypeProfile)
        createProfileParts();
}

Player::~Player()
{
    releaseProfileParts();
    destroyCommon();
}

void Player::setKind(Kind newKind)
{
    prepareCommon();
    if (newKind == eTypeProfile)
        createProfileParts();
    else
        releaseProfileParts();
    kind = newKind;
}

void Player::appendComponent(ProfileComponent* component)
{
    // Null arrives here when makePart could not allocate; skipping it keeps the array free of
    // gaps.
    if (component != nullptr && componentCount < kProfileComponentCapacity)
        components[componentCount++] = component;
}

void Player::removeComponent(const ProfileComponent* component)
{
    for (uint32_t i = 0; i < componentCount; ++i) {
        if (components[i] == component) {
            // Closes the gap so the rest keep their order: with 8 components, removing index 2
            // moves 8 - 2 - 1 = 5 pointers. The vacated last place is then nulled.
            memmove(&components[i], &components[i + 1], (componentCount - i - 1) * sizeof(components[0]));
            components[--componentCount] = nullptr;
            return;
        }
    }
}

// A part that cannot be made stays missing; the player works on without it.
template <typename T, typename... Args>
static T* makePart(T*& part, Args&... args)
{
    if (part == nullptr)
        part = new (std::nothrow) T(args...);
    return part;
}

void Player::prepareCommon()
{
    makePart(customChampionship);
    makePart(loadout);
    // The check stops a repeated call from listing the same pointer twice. The loadout and
    // championship record are not in the component array, so for them makePart's own check is
    // enough.
    if (unlockables == nullptr)
        appendComponent(makePart(unlockables));
}

void Player::createProfileParts()
{
    // The order of these steps is the save order of the component array, following the unlockables
    // that prepareCommon appended.
    if (career == nullptr)
        appendComponent(makePart(career));
    if (achievements == nullptr)
        appendComponent(makePart(achievements));
    if (experience == nullptr)
        appendComponent(makePart(experience));
    if (difficultyBlock == nullptr)
        appendComponent(makePart(difficultyBlock, difficulty));
    if (timeTrial == nullptr)
        appendComponent(makePart(timeTrial));
    if (gameOptions == nullptr) {
        appendComponent(makePart(gameOptions));
        // A new options part starts from the player's own flag, which releaseProfileParts filled
        // from the part it deleted, so the setting survives a change of kind.
        if (gameOptions != nullptr)
            gameOptions->forceFeedback = forceFeedback ? 1 : 0;
    }
    if (stats == nullptr)
        appendComponent(makePart(stats));
    // Loaded only while there are no records. The count moves on only after a successful load, so
    // the next entry reuses a failed one's place: if entry 1 of 3 fails, entries 0 and 2 end up at
    // indices 0 and 1.
    if (eventModeCount == 0) {
        const uint32_t count = CareerData::countEventModes(kMaxEventModes);
        for (uint32_t i = 0; i < count; ++i)
            if (CareerData::loadEventModeAt(&eventModes[eventModeCount], i))
                ++eventModeCount;
    }
}

template <typename T>
static void releasePart(T*& part, Player& player, void (Player::*remove)(const ProfileComponent*))
{
    if (part == nullptr)
        return;
    (player.*remove)(part);
    // Deleted only once it is out of the component array, which would otherwise keep a dangling
    // pointer; the null afterwards lets createProfileParts make the part anew.
    delete part;
    part = nullptr;
}

void Player::releaseProfileParts()
{
    // Has to come before the options part is released, as it holds the current setting.
    if (gameOptions != nullptr)
        forceFeedback = gameOptions->forceFeedback != 0;
    releasePart(timeTrial, *this, &Player::removeComponent);
    releasePart(career, *this, &Player::removeComponent);
    releasePart(achievements, *this, &Player::removeComponent);
    releasePart(experience, *this, &Player::removeComponent);
    releasePart(difficultyBlock, *this, &Player::removeComponent);
    releasePart(gameOptions, *this, &Player::removeComponent);
    releasePart(stats, *this, &Player::removeComponent);
    eventModeCount = 0;
}

void Player::destroyCommon()
{
    releasePart(unlockables, *this, &Player::removeComponent);
    delete loadout;
    loadout = nullptr;
    delete customChampionship;
    customChampionship = nullptr;
}

void Player::setPad(const void* device, int32_t newPadSlot, int32_t newLocalUserIndex)
{
    for (uint32_t& word : perPadWords)
        word = 0;
    inputDevice = device;
    // A slot outside 0 to 3 becomes -1, so 4 is stored as no pad.
    padSlot = newPadSlot >= 0 && newPadSlot <= kMaxPadSlot ? newPadSlot : -1;
    localUserIndex = newLocalUserIndex;
    if (unlockables != nullptr)
        unlockables->publishLists(padSlot);
}

qevo::QEerrno Player::publishExclusiveLists()
{
    if (unlockables == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    unlockables->publishExclusive();
    return qevo::QE_OK;
}

qevo::QEerrno Player::publishLeadLists()
{
    if (unlockables == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    unlockables->publishLead();
    return qevo::QE_OK;
}

void Player::resetUnlockables()
{
    if (unlockables != nullptr)
        unlockables->reset();
}

bool Player::getForceFeedback() const
{
    return gameOptions != nullptr ? gameOptions->forceFeedback != 0 : forceFeedback;
}

void Player::setForceFeedback(bool on)
{
    // Both copies are written, so getForceFeedback gives the same answer whether or not the
    // options part exists.
    forceFeedback = on;
    if (gameOptions != nullptr)
        gameOptions->forceFeedback = on ? 1 : 0;
}

qevo::QEerrno Player::addUnlockable(int32_t unlockKind, int32_t value)
{
    // A missing component gives the same code as a failed add, so the caller cannot tell the two
    // apart.
    if (unlockables == nullptr)
        return qevo::QE_ENOMEM;
    return unlockables->add(uint32_t(unlockKind), uint32_t(value)) ? qevo::QE_OK : qevo::QE_ENOMEM;
}

bool Player::hasUnlockable(int32_t unlockKind, int32_t value) const
{
    return unlockables != nullptr && unlockables->contains(uint32_t(unlockKind), uint32_t(value));
}

void Player::setDisplayName(const char* name)
{
    // strncpy leaves no terminator when the name fills all 64 bytes, hence the explicit zero in
    // the last byte; longer names are cut there.
    std::strncpy(displayName, name != nullptr ? name : "", kDisplayNameBytes - 1);
    displayName[kDisplayNameBytes - 1] = 0;
}

} // namespace game
