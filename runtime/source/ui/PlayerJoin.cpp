// A joining device goes through the tracker as the sign-in controls do: asked, then completed by
// the player system's update into a free entry, which holds the quadrant; one ask is out at a
// time. The players besides the lead's are the started event's to make, for the count chosen here.
#include "ui/PlayerJoin.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "game_event_structure/Player.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/ProfileSlots.h"
#include "ui/UIManager.h"
#include "ui/controls/MenuDevices.h"
#include "ui/controls/OptionsControls.h"

#include <cstdio>

namespace ui {

using game::Player;
using game::PlayerSystem;
using game::ProfileSlots;

namespace {

constexpr const char* kProfileName = "profile_name";
constexpr const char* kProfileStatus = "profile_status";
constexpr const char* kJoinHint = "Press Select to join";
constexpr int32_t kSignInKind = 0;

// Tests for null first, so an empty slot's player can be passed straight in.
bool isJoinedKind(const Player* player)
{
    return player != nullptr && player->getKind() == Player::eTypeProfile;
}

// The device of the quadrant: the lead's entry for the first, then the entries signed in
// without a player, in entry order; null for an empty quadrant.
const ProfileSlots::Entry* entryOfQuadrant(const PlayerSystem& players, uint32_t quadrant)
{
    ProfileSlots& tracker = const_cast<PlayerSystem&>(players).getRequestTracker(); // read only
    if (quadrant == 0) {
        const ProfileSlots::Entry* lead = tracker.getEntry(0);
        // The first quadrant counts as held only with both the lead's entry and a lead player;
        // refresh() relies on this when it dereferences the lead player for quadrant 0.
        return lead != nullptr && lead->state == ProfileSlots::kLeadProfile && players.getLeadPlayer() != nullptr ? lead : nullptr;
    }
    uint32_t seen = 0;
    for (uint32_t index = 1; index < ProfileSlots::kEntryCount; ++index) {
        const ProfileSlots::Entry* entry = tracker.getEntry(index);
        // `seen` goes up only for signed-in entries, so gaps are skipped: with entries 1 and 3
        // signed in, quadrant 1 is entry 1 and quadrant 2 is entry 3. Once entry 1 is released,
        // entry 3 becomes quadrant 1.
        if (entry->state == ProfileSlots::kSignedIn && ++seen == quadrant)
            return entry;
    }
    return nullptr;
}

} // namespace

const void* PlayerJoin::deviceOfQuadrant(const PlayerSystem& players, uint32_t quadrant) const
{
    const ProfileSlots::Entry* entry = quadrant < kQuadrants ? entryOfQuadrant(players, quadrant) : nullptr;
    if (entry == nullptr)
        return nullptr;
    // The device chosen for the lead takes precedence over the one in the entry; the entry's is
    // used when the sign-in was asked without a device.
    return quadrant == 0 && leadDevice != nullptr ? leadDevice : entry->user;
}

const char* devicePictureOfKind(const char* kindName)
{
    // The lookup gives null for a kind it has no picture for, and that becomes the empty picture
    // here so that callers always have a text to show.
    const char* picture = controllerPictureName(kindName);
    return picture != nullptr ? picture : "Controler.None";
}

PlayerJoin::~PlayerJoin()
{
    // The registry holds addresses of members of this object, so they have to be out of it before
    // the members go.
    withdraw();
}

qevo::QEerrno PlayerJoin::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Set before the first add, so that after a refusal halfway withdraw() still runs and takes
    // out the blocks that did get in.
    published = true;
    for (uint32_t quadrant = 0; quadrant < kQuadrants; ++quadrant) {
        // What is registered is the address of this pointer, not of the text. The pointer stays on
        // the same buffer for good, and refresh() rewrites the buffer in place, so new texts need
        // no new publishing.
        namesShown[quadrant] = names[quadrant];
        ledsShown[quadrant] = leds[quadrant];
        devicePicturesShown[quadrant] = devicePictures[quadrant];
        const struct {
            const char* format;
            const char** block;
        } blocks[] = {{"join_name_%u", &namesShown[quadrant]},
                      {"join_led_%u", &ledsShown[quadrant]},
                      {"join_device_%u", &devicePicturesShown[quadrant]}};
        for (const auto& entry : blocks) {
            char key[32];
            std::snprintf(key, sizeof(key), entry.format, unsigned(quadrant));
            if (const qevo::QEerrno err = registry.add(key, entry.block, sizeof(*entry.block)); err != qevo::QE_OK)
                return err;
        }
    }
    profileNameShown = profileName;
    profileStatusShown = profileStatus;
    const qevo::QEerrno err = registry.add(kProfileName, &profileNameShown, sizeof(profileNameShown));
    return err != qevo::QE_OK ? err : registry.add(kProfileStatus, &profileStatusShown, sizeof(profileStatusShown));
}

void PlayerJoin::withdraw()
{
    if (!published)
        return;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // These formats must stay the same as those in publish(); a key that differs would leave a
    // block in the registry pointing into this object.
    for (uint32_t quadrant = 0; quadrant < kQuadrants; ++quadrant)
        for (const char* format : {"join_name_%u", "join_led_%u", "join_device_%u"}) {
            char key[32];
            std::snprintf(key, sizeof(key), format, unsigned(quadrant));
            registry.remove(key);
        }
    registry.remove(kProfileName);
    registry.remove(kProfileStatus);
    published = false;
}

int32_t PlayerJoin::pressingPlace(const MenuDevices& devices)
{
    // Remembers the first place that has a device while the loop goes on looking for a press. With
    // devices at places 0 and 2 and Start down on 2 the result is 2; with nothing down it is 0.
    int32_t first = -1;
    for (uint32_t place = 0; place < devices.count(); ++place) {
        if (devices.device(place) == nullptr)
            continue;
        if (devices.held(place, MenuPress::select) || devices.held(place, MenuPress::start))
            return int32_t(place);
        if (first < 0)
            first = int32_t(place);
    }
    return first;
}

bool PlayerJoin::chooseLeadDevice(PlayerSystem& players, const MenuDevices* devices, int32_t place)
{
    if (signInAsked)
        return false;
    // Nothing in this class clears this flag, so the first call settles the lead's device for the
    // object's lifetime, even when that call had no valid place.
    signInAsked = true;
    const bool placed = devices != nullptr && place >= 0 && uint32_t(place) < devices->count();
    leadDevice = placed ? devices->device(uint32_t(place)) : nullptr;
    // A place of -1 or one past the list hands over a null device with user index -1. The device
    // is set here, before either caller's sign-in is requested, so that the request finds it
    // waiting.
    players.setPendingSignInDevice(leadDevice, placed ? devices->userIndex(uint32_t(place)) : -1);
    qevo::qeTraceChannel("UI", "Profile: the lead signs in on device place %d\n", int(place));
    return true;
}

void PlayerJoin::askLeadSignIn(PlayerSystem& players, const MenuDevices* devices, int32_t place)
{
    if (chooseLeadDevice(players, devices, place))
        players.requestSignIn(true, kSignInKind);
}

bool PlayerJoin::askScreenSignIn(PlayerSystem& players, const MenuDevices* devices, int32_t place)
{
    if (!chooseLeadDevice(players, devices, place))
        return false;
    // From here on completeLeadSignIn() waits for the control to make the lead's player instead of
    // making one itself.
    screenSignsIn = true;
    return true;
}

bool PlayerJoin::completeLeadSignIn(PlayerSystem& players, Manager* manager)
{
    // Meant to be called again each update: it answers true at once when the work is done, and
    // false while nothing was asked or the player system still has a sign-in or request under way.
    if (leadSignedIn || !signInAsked || players.isSignInBusy() || players.hasPendingRequests())
        return leadSignedIn;
    const ProfileSlots::Entry* entry = players.getRequestTracker().getEntry(0);
    if (entry == nullptr || entry->state != ProfileSlots::kLeadProfile)
        return false;
    // The control makes the lead's player and names it once the profile is loaded.
    if (screenSignsIn && (!players.isOccupied(0) || players.getLeadPlayer() == nullptr))
        return false;
    // Reached with slot 0 empty only when no screen control does the sign-in, since the check
    // above has already returned otherwise.
    if (!players.isOccupied(0)) {
        Player* player = players.addPlayer(Player::eTypeProfile, entry->user);
        if (player == nullptr)
            return false; // slot 0 is taken by nobody but the first free slot was not it: wait
        players.setPad(*player, entry->user, 0, entry->storageSlot);
    }
    // The lead is chosen only after slot 0 has its player, then read back, because the result may
    // still be null; in that case the flag stays false and the next call tries again.
    players.setLeadPlayer();
    Player* lead = players.getLeadPlayer();
    if (manager != nullptr)
        manager->setExclusivePlayer(lead);
    leadSignedIn = lead != nullptr;
    if (lead != nullptr) {
        char name[kTextBytes] = "";
        players.getDisplayName(*lead, name, sizeof(name));
        qevo::qeTraceChannel("UI", "Profile: %s signed in as the lead\n", name);
    }
    return leadSignedIn;
}

PlayerJoin::JoinPress PlayerJoin::readJoinPresses(PlayerSystem& players, const MenuDevices* devices, bool leadSelect,
                                                  bool leadBack)
{
    // Works in three stages: settle the ask that is out, use the default map's presses if the lead
    // has no listed device, then go through the devices in place order. The first press that
    // counts ends the call, so at most one result comes out per update and a lower place wins.
    ProfileSlots& tracker = players.getRequestTracker();
    // A completed ask holds its quadrant as an entry signed in without a player: the event
    // started from the race set-up makes the players, so none is made and dropped here.
    if (asked != nullptr && !players.isSignInBusy()) {
        const bool landed = tracker.findEntry(asked, ProfileSlots::kSignedIn) >= 0;
        const int32_t place = devices != nullptr ? devices->find(asked) : -1;
        // Cleared whether or not the sign-in landed, so a device whose sign-in failed can ask
        // again with another press. In that case the presses of this same update are still read
        // below.
        asked = nullptr;
        if (landed) {
            // The count already includes the new entry, so with only the lead in before, the first
            // joiner is logged as quadrant 2.
            qevo::qeTraceChannel("UI", "Player join: quadrant %u joined on device place %d\n", unsigned(joinedCount(players)),
                                 int(place));
            return JoinPress::joined;
        }
    }
    // Also -1 when the lead's device is no longer in the list, which brings the default map's
    // presses into use.
    const int32_t leadPlace = devices != nullptr && leadDevice != nullptr ? devices->find(leadDevice) : -1;
    if (leadPlace < 0 && (leadSelect || leadBack))
        return leadSelect ? JoinPress::confirmed : JoinPress::backedOut;
    for (uint32_t place = 0; devices != nullptr && place < devices->count(); ++place) {
        const void* device = devices->device(place);
        if (device == nullptr)
            continue;
        const bool select = devices->pressed(place, MenuPress::select) || devices->pressed(place, MenuPress::start);
        const bool back = devices->pressed(place, MenuPress::back);
        // The lead's device is dealt with here and never reaches the join and leave code below; if
        // both presses come in one update, confirming wins.
        if (int32_t(place) == leadPlace) {
            if (select || back)
                return select ? JoinPress::confirmed : JoinPress::backedOut;
            continue;
        }
        const int32_t entry = tracker.findEntry(device, ProfileSlots::kSignedIn);
        // Entry 0 is the lead's, hence the test for above zero rather than for found.
        if (back && entry > 0) {
            // Logged before the release, because the quadrant can be worked out only while the
            // entry is still signed in.
            qevo::qeTraceChannel("UI", "Player join: quadrant %u left from device place %u\n",
                                 unsigned(quadrantOfEntry(players, uint32_t(entry)) + 1), unsigned(place));
            tracker.release(entry);
            return JoinPress::left;
        }
        // The lead counts towards the four, so at most three further devices get in. Nothing is
        // returned for the ask itself; `joined` comes from a later call, once the tracker holds
        // the entry.
        if (select && entry < 0 && !players.isSignInBusy() && joinedCount(players) < kQuadrants) {
            asked = device;
            players.setPendingSignInDevice(device, devices->userIndex(place));
            players.requestSignIn(false, kSignInKind);
        }
    }
    return JoinPress::none;
}

uint32_t PlayerJoin::quadrantOfEntry(const PlayerSystem& players, uint32_t entry) const
{
    // Searches from 1, which leaves 0 free to mean that the entry holds no joined quadrant.
    for (uint32_t quadrant = 1; quadrant < kQuadrants; ++quadrant)
        if (entryOfQuadrant(players, quadrant) == const_cast<PlayerSystem&>(players).getRequestTracker().getEntry(entry))
            return quadrant;
    return 0;
}

uint32_t PlayerJoin::joinedCount(const PlayerSystem& players) const
{
    uint32_t count = 0;
    // Each quadrant is tested by itself, so joined devices are counted even while the lead's
    // quadrant is empty.
    for (uint32_t quadrant = 0; quadrant < kQuadrants; ++quadrant)
        count += entryOfQuadrant(players, quadrant) != nullptr ? 1 : 0;
    return count;
}

void PlayerJoin::releaseJoined(PlayerSystem& players)
{
    ProfileSlots& tracker = players.getRequestTracker();
    // The lead's entry stays: the lead's profile is still the one the options save.
    for (uint32_t index = 1; index < ProfileSlots::kEntryCount; ++index)
        if (tracker.getEntry(index)->state == ProfileSlots::kSignedIn)
            tracker.release(int32_t(index));
    // The lead's player stays too: it holds the profile's parts (career, unlocks, statistics),
    // which the event's race adds to and the front end shows and saves after it.
    const Player* lead = players.getLeadPlayer();
    // Every profile player except the lead goes, compared by pointer; without a lead all of them
    // are removed. Players of other kinds are left alone.
    for (uint32_t slot = 0; slot < PlayerSystem::kSlotCount; ++slot)
        if (players.isOccupied(slot) && isJoinedKind(players.getPlayer(slot)) && players.getPlayer(slot) != lead)
            players.removePlayer(slot);
}

void PlayerJoin::refresh(const PlayerSystem& players, const MenuDevices* devices)
{
    for (uint32_t quadrant = 0; quadrant < kQuadrants; ++quadrant) {
        const ProfileSlots::Entry* entry = entryOfQuadrant(players, quadrant);
        if (entry == nullptr) {
            qevo::qeStringCopy(names[quadrant], kJoinHint, kTextBytes);
            qevo::qeStringCopy(leds[quadrant], "PlayerLed.Off", kTextBytes);
            qevo::qeStringCopy(devicePictures[quadrant], "Controler.None", kTextBytes);
            continue;
        }
        // Emptied first, so that the numbered name below is used whenever no display name is
        // written. Joined quadrants have no player yet and so always take it: quadrant 1 shows
        // "Player 2".
        names[quadrant][0] = '\0';
        if (quadrant == 0)
            players.getDisplayName(*players.getLeadPlayer(), names[quadrant], kTextBytes);
        if (names[quadrant][0] == '\0')
            std::snprintf(names[quadrant], kTextBytes, "Player %u", unsigned(quadrant + 1));
        std::snprintf(leds[quadrant], kTextBytes, "PlayerLed.%u", unsigned(quadrant + 1));
        // A device that is not in the list gives -1, then a null kind, and so the empty picture,
        // while the name and LED still show the quadrant as held.
        const int32_t place = devices != nullptr ? devices->find(entry->user) : -1;
        qevo::qeStringCopy(devicePictures[quadrant],
                           devicePictureOfKind(place >= 0 ? devices->kindName(uint32_t(place)) : nullptr), kTextBytes);
    }
    const Player* lead = players.getLeadPlayer();
    // A lead player alone is not enough: the status stays at "Signing in..." until
    // completeLeadSignIn() has succeeded.
    if (lead != nullptr && leadSignedIn) {
        players.getDisplayName(*lead, profileName, kTextBytes);
        if (profileName[0] == '\0')
            qevo::qeStringCopy(profileName, "Player 1", kTextBytes);
        qevo::qeStringCopy(profileStatus, "Signed in", kTextBytes);
    } else {
        profileName[0] = '\0';
        qevo::qeStringCopy(profileStatus, "Signing in...", kTextBytes);
    }
}

} // namespace ui
