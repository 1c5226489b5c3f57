// The badge, trophy, title and event rules of each mode, and the online modes' set-up.
#include "gameplay/event_structure/EventStructureModes.h"

#include "architecture/low_level/locale/QeLocaleModule.h"
#include "base/core/QeTime.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "databases/CareerChampionship.h"
#include "databases/DatabaseStore.h"
#include "databases/RaceEventSettings.h"
#include "databases/TrackDatabaseEntry.h"
#include "game_event_structure/CareerData.h"
#include "game_values/GameValue.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceModeValues.h"
#include "gameplay/race/RaceSystems.h"
#include "ui/UIManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace game {

// Answers what a race event is and how it is shown for each mode. Text getters write into the
// caller's buffer, mostly from a championship index, a playlist or fixed names. Career and free
// play read the current championship through the player system, while the other modes build theirs
// in `custom` or make a single event for the selected track. A definition or fill has to come
// first, then getCurrentEvent reads the result, and afterApplyToRace carries mode, laps or players
// into the race systems. Service pointers may be null here, and most paths then fall back to a
// default or leave things alone.
static int32_t networkRole()
{
    const network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    // Without a network module the role reads as offline, so the private mode then gives free
    // play's own answers.
    return network != nullptr ? network->getNetworkRole() : network::kNetworkRoleOffline;
}

// The localised text of a key, or the key itself without a text for it.
static void copyLocalised(const EventStructureServices& services, qevo::QeStringBase& out, const char* key)
{
    // A missing locale service and a missing text end the same way: the raw key is shown. The copy
    // is bounded by the buffer's capacity.
    const char* text = services.locale != nullptr ? services.locale->lookup(key) : nullptr;
    qevo::qeStringCopy(out.getBuffer(), text != nullptr ? text : key, out.getCapacity());
}

static void clearText(qevo::QeStringBase& out)
{
    out.getBuffer()[0] = '\0';
}

// Badge names count from 1 while indices count from 0, so index 0 with side 'a' gives
// "Championship_Badges.1_a". A negative index means no championship and leaves `out` as it was.
static void writeChampionshipBadge(qevo::QeStringBase& out, int32_t index, char side)
{
    if (index >= 0)
        qevo::qeFormatToBuffer(out, "Championship_Badges.%i_%c", index + 1, side);
}

static void writeChampionshipText(const EventStructureServices& services, qevo::QeStringBase& out, int32_t index,
                                  bool description)
{
    // The sign is tested before the cast, since -1 as an unsigned index would be a huge one.
    // Without an entry `out` keeps its previous text.
    const CareerChampionship* entry =
        services.championships != nullptr && index >= 0 ? services.championships->getAt(uint32_t(index)) : nullptr;
    if (entry != nullptr)
        copyLocalised(services, out, description ? entry->getTextA() : entry->getName());
}

// The index counts only while the player system also holds a championship pointer; an index left
// beside a null pointer is reported as -1.
static int32_t playersChampionshipIndex(const EventStructureServices& services)
{
    const PlayerSystem* players = services.players;
    return players != nullptr && players->currentChampionship != nullptr ? players->currentChampionshipIndex : -1;
}

// --- career

// A career championship's events (at most a championship's eight races), each with its own
// rules, as `custom`'s, played from the first; false, and `custom` untouched, without events.
static bool takeChampionshipEvents(const CareerChampionship& championship, CustomChampionship& custom)
{
    // This test comes before clearEvents so that a refused championship leaves the events already
    // in `custom` intact.
    if (championship.getEventCount() == 0)
        return false;
    custom.clearEvents();
    // Copies up to the eighth event. A null entry is passed over, while a failed add ends the
    // copying and keeps the events added so far; the result is still true.
    for (uint32_t event = 0; event < championship.getEventCount() && event < DevSingleMode::kMaxRaces; ++event) {
        const RaceEventSettings* settings = championship.getEvent(event);
        if (settings != nullptr && custom.addEventOf(*settings) != qevo::QE_OK)
            break;
    }
    // Started only after the list is filled, so play begins at the first of the new events.
    custom.start(0);
    return true;
}

// Reads the championship from the player system, not from this mode's `custom`; the two are the
// same once defineFromChampionship has linked them.
CustomChampionship* CareerMode::getCurrentChampionship()
{
    return services().players != nullptr ? services().players->currentChampionship : nullptr;
}

const RaceEventSettings* CareerMode::getCurrentEvent()
{
    const CustomChampionship* championship = getCurrentChampionship();
    return championship != nullptr ? championship->getCurrentEvent() : nullptr;
}

void CareerMode::getBadgeAName(qevo::QeStringBase& out)
{
    writeChampionshipBadge(out, playersChampionshipIndex(services()), 'a');
}

void CareerMode::getBadgeBName(qevo::QeStringBase& out)
{
    writeChampionshipBadge(out, playersChampionshipIndex(services()), 'b');
}

// Without a championship `out` is left untouched. Otherwise it is emptied before the asset name is
// asked for, so no earlier name can remain in front of it or in its place.
void CareerMode::getTrophyName(qevo::QeStringBase& out)
{
    const int32_t index = playersChampionshipIndex(services());
    if (index >= 0) {
        out.getBuffer()[0] = '\0';
        CareerData::championshipTrophyAssetName(index, out, CareerData::kTrophyGold);
    }
}

void CareerMode::getTitle(qevo::QeStringBase& out)
{
    writeChampionshipText(services(), out, playersChampionshipIndex(services()), false);
}

void CareerMode::getSubtitle(qevo::QeStringBase& out)
{
    writeChampionshipText(services(), out, playersChampionshipIndex(services()), true);
}

bool CareerMode::defineFromChampionship(const CareerChampionship& championship, int32_t index)
{
    PlayerSystem* players = services().players;
    // The player system is checked first: the short circuit keeps `custom` unchanged when there is
    // nobody to hand the championship to.
    if (players == nullptr || !takeChampionshipEvents(championship, custom))
        return false;
    custom.index = index;
    custom.lastPosition = 0;
    // The player system is given a pointer to this mode's own member, not a copy, so the mode must
    // stay alive for as long as the pointer is in use. Pointer and index are set together because
    // the badge and title lookups need both.
    players->currentChampionship = &custom;
    players->currentChampionshipIndex = index;
    setRestartChampionship();
    return true;
}

void CareerMode::afterApplyToRace()
{
    // The players race on as the front end has them: the lead's player carries its career into
    // the race and back, and the race's grid gives the free slots to computer drivers.
    const RaceEventSettings* event = getCurrentEvent();
    // Without a current event the UI keeps the race mode it had.
    if (services().ui != nullptr && event != nullptr)
        services().ui->raceMode = event->getRaceMode();
}

// --- halo and party

void DefaultEventMode::buildOptionLists()
{
    custom.clearEvents();
    // The event is always built on the list's first track, whatever is selected. The old events
    // are cleared before this check, so an empty track list leaves the mode with no event at all.
    const char* track = owner->getTracks().list.textAt(0);
    if (track == nullptr || track[0] == '\0')
        return;
    // The race mode of the track's first listed mode: the race.
    custom.addEvent(track, 0, 2, 0, "Standard", nullptr, 3, 0, 0);
}

// --- freeplay (and online_private as host or offline)

int32_t FreeplayMode::resultKind() const
{
    return services().ui != nullptr ? services().ui->championshipKind : 0;
}

int32_t FreeplayMode::championshipIndex() const
{
    return playersChampionshipIndex(services());
}

// Only kind 1 has a championship; a single race gives null even if the player system still holds
// one from earlier.
CustomChampionship* FreeplayMode::getCurrentChampionship()
{
    if (resultKind() != 1 || services().players == nullptr)
        return nullptr;
    return services().players->currentChampionship;
}

// Kind 0 takes the player system's single event, and kind 1 the championship's current one. For
// other kinds getCurrentChampionship gives null, so the result is null too.
const RaceEventSettings* FreeplayMode::getCurrentEvent()
{
    const int32_t kind = resultKind();
    if (kind == 0)
        return services().players != nullptr ? services().players->singleEvent : nullptr;
    const CustomChampionship* championship = getCurrentChampionship();
    return championship != nullptr ? championship->getCurrentEvent() : nullptr;
}

// A single race gets the grey badge and a championship its numbered one. Other kinds write
// nothing, so the caller's buffer keeps its text.
void FreeplayMode::writeBadge(qevo::QeStringBase& out, char side)
{
    const int32_t kind = resultKind();
    if (kind == 0)
        qevo::qeFormatToBuffer(out, "Championship_Badges.Grey_%c", side);
    else if (kind == 1)
        writeChampionshipBadge(out, championshipIndex(), side);
}

void FreeplayMode::getBadgeAName(qevo::QeStringBase& out)
{
    writeBadge(out, 'a');
}

void FreeplayMode::getBadgeBName(qevo::QeStringBase& out)
{
    writeBadge(out, 'b');
}

void FreeplayMode::getTrophyName(qevo::QeStringBase& out)
{
    const int32_t kind = resultKind();
    if (kind == 0)
        qevo::qeFormatToBuffer(out, "Championship_Trophies.Generic_Gold");
    else if (kind == 1 && championshipIndex() >= 0) {
        out.getBuffer()[0] = '\0';
        CareerData::championshipTrophyAssetName(championshipIndex(), out, CareerData::kTrophyGold);
    }
}

void FreeplayMode::getTitle(qevo::QeStringBase& out)
{
    const int32_t kind = resultKind();
    if (kind == 0)
        copyLocalised(services(), out, "lng_champselect_single_title");
    else if (kind == 1)
        writeChampionshipText(services(), out, championshipIndex(), false);
}

// A single race has no subtitle, so the buffer is actively emptied; otherwise a championship's
// earlier description could stay in it.
void FreeplayMode::getSubtitle(qevo::QeStringBase& out)
{
    const int32_t kind = resultKind();
    if (kind == 0)
        clearText(out);
    else if (kind == 1)
        writeChampionshipText(services(), out, championshipIndex(), true);
}

// --- online modes

static const char* const kBlackboardChanged = "NETWORKBLACKBOARDCHANGED";

// The notification's record: the changed blackboard's 16-byte name after the header.
struct NetBlackboardChangedMessage {
    GameMessageHeader header;
    char name[16];
};

// The bus holds a subscription bound to this object's address, which is why the class cannot be
// copied. Without a bus the flags change only through direct calls.
NetEventWatch::NetEventWatch()
{
    subscription.bind<NetEventWatch, &NetEventWatch::onMessage>(this);
    if (MessageSystem* bus = MessageSystem::getInstance())
        bus->subscribe(kBlackboardChanged, &subscription);
}

NetEventWatch::~NetEventWatch()
{
    // Cancelled before the object goes, so the bus cannot call back into a destroyed watch.
    subscription.cancel();
}

bool NetEventWatch::namesEventBoard(const char name[16])
{
    // The array form pads the ten characters with zeros up to 16 bytes, and all 16 are compared. A
    // name with anything other than zeros after "NetEventBB" therefore does not match.
    static const char eventBoard[16] = "NetEventBB";
    return name != nullptr && std::memcmp(name, eventBoard, sizeof(eventBoard)) == 0;
}

void NetEventWatch::onMessage(const GameMessageHeader* record)
{
    // The size is checked before the cast, because a shorter record would not hold the whole
    // 16-byte name. Shorter records are ignored.
    if (record->size >= sizeof(NetBlackboardChangedMessage))
        onBlackboardChanged(reinterpret_cast<const NetBlackboardChangedMessage*>(record)->name);
}

// The flag is only raised here and stays up until other code lowers it; notifications for other
// blackboards leave it unchanged.
void NetEventWatch::onBlackboardChanged(const char name[16])
{
    if (namesEventBoard(name))
        changed = true;
}

void NetEventWatch::onBlackboardPending(const char name[16])
{
    if (namesEventBoard(name))
        pending = true;
}

OnlinePrivateMode::OnlinePrivateMode(GameEventStructureFacade& facade, qevo::QeIAllocPool& pool)
    : FreeplayMode(facade, pool, "online_private")
{
    // Replaces the header's preset of -1, so a client shows a single race from the start instead
    // of nothing.
    lobbyResultState = 0;
}

OnlinePrivateMode::~OnlinePrivateMode()
{
    custom.clearEvents();
}

// Only the host writes the shared "inEvent" flag; a client's call changes nothing.
void OnlinePrivateMode::startEvent()
{
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    if (network != nullptr && network->getNetworkRole() == network::kNetworkRoleHost)
        network->getBlackboards().event.setBool("inEvent", false);
}

// Brings the client back to its starting state: no events, a single race shown and no championship
// chosen. Any lobby choice made earlier has to be set again after this call.
void OnlinePrivateMode::startEventClient()
{
    custom.clearEvents();
    lobbyResultState = 0;
    lobbyChampionship = -1;
    watch.pending = false;
}

// Lowers the pending flag before play starts, so a notification that arrives later can be told
// from the one handled here. The events must already be in `custom`, as none are added here.
void OnlinePrivateMode::prepareEvents()
{
    watch.pending = false;
    custom.start();
}

void OnlinePrivateMode::prepareEventsClient()
{
    prepareEvents();
}

// A client shows what the lobby chose, whereas a host or an offline player uses its own UI's kind.
// Since free play's getters ask this method, their badges, titles and events follow without
// overrides of their own.
int32_t OnlinePrivateMode::resultKind() const
{
    return networkRole() == network::kNetworkRoleClient ? lobbyResultState : FreeplayMode::resultKind();
}

int32_t OnlinePrivateMode::championshipIndex() const
{
    return networkRole() == network::kNetworkRoleClient ? lobbyChampionship : FreeplayMode::championshipIndex();
}

OnlinePublicMode::OnlinePublicMode(GameEventStructureFacade& facade, qevo::QeIAllocPool& pool, uint32_t seed)
    : EventStructureMode(facade, pool, "online_public")
{
    // The generator drives the track order, the event options and the profile pick, so the same
    // seed and the same sequence of calls give the same draws.
    random.seed(seed);
}

OnlinePublicMode::~OnlinePublicMode()
{
    custom.clearEvents();
}

void OnlinePublicMode::getSubtitle(qevo::QeStringBase& out)
{
    clearText(out);
}

const network::Playlist& OnlinePublicMode::currentPlaylist() const
{
    // A static object, so the returned reference stays valid after the call and callers need no
    // null check when no playlist is selected.
    static const network::Playlist empty;
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    const network::Playlist* playlist = network != nullptr ? network->getPlaylistManager().getCurrentPlaylist() : nullptr;
    return playlist != nullptr ? *playlist : empty;
}

void OnlinePublicMode::playlistBadgeName(uint32_t id, char side, qevo::QeStringBase& out)
{
    if (id == network::Playlist::kAnyId)
        qevo::qeFormatToBuffer(out, "Playlist_Badges.PlaylistAny_%c", side);
    else
        qevo::qeFormatToBuffer(out, "Playlist_Badges.%u_%c", id % 10 + 1, side);
}

void OnlinePublicMode::getBadgeAName(qevo::QeStringBase& out)
{
    playlistBadgeName(currentPlaylist().id, 'a', out);
}

void OnlinePublicMode::getBadgeBName(qevo::QeStringBase& out)
{
    playlistBadgeName(currentPlaylist().id, 'b', out);
}

void OnlinePublicMode::getTrophyName(qevo::QeStringBase& out)
{
    const bool any = currentPlaylist().id == network::Playlist::kAnyId;
    qevo::qeFormatToBuffer(out, "%s", any ? "Championship_Trophies.PlaylistAny" : "Championship_Trophies.Generic_Gold");
}

void OnlinePublicMode::getTitle(qevo::QeStringBase& out)
{
    const network::Playlist& playlist = currentPlaylist();
    if (playlist.id == network::Playlist::kAnyId)
        copyLocalised(services(), out, "lng_playlist_any");
    else
        qevo::qeFormatToBuffer(out, "%.*s", int(sizeof(playlist.name)), playlist.name);
}

// Clears the last championship first, because fillPlaylistChampionship only tops up what is there.
// The blackboard flag is the host's to write, but the track order is shuffled in any role as long
// as a playlist is selected.
void OnlinePublicMode::startEvent()
{
    custom.clearEvents();
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    if (network != nullptr && network->getNetworkRole() == network::kNetworkRoleHost)
        network->getBlackboards().event.setBool("inEvent", false);
    const network::Playlist* playlist = network != nullptr ? network->getPlaylistManager().getCurrentPlaylist() : nullptr;
    if (playlist != nullptr)
        shuffleTrackOrder(*playlist);
}

void OnlinePublicMode::shuffleTrackOrder(const network::Playlist& playlist)
{
    const uint32_t count = playlist.trackCount < network::Playlist::kMaxTracks ? playlist.trackCount : network::Playlist::kMaxTracks;
    uint32_t left[network::Playlist::kMaxTracks];
    for (uint32_t i = 0; i < count; ++i)
        left[i] = i;
    trackOrderCount = 0;
    for (uint32_t remaining = count; remaining > 0; --remaining) {
        // Draws without replacement. With three tracks, `left` is {0, 1, 2}; a pick of 1 copies
        // track 1 and closes the gap to {0, 2}, and the next pick is made from two. Each track
        // index is therefore used exactly once.
        const uint32_t pick = uint32_t(random.rangeInt(0, int32_t(remaining)));
        std::memcpy(trackOrder[trackOrderCount++], playlist.tracks[left[pick]], network::Playlist::kNameBytes);
        for (uint32_t k = pick; k + 1 < remaining; ++k)
            left[k] = left[k + 1];
    }
}

void OnlinePublicMode::onEventFinished(int32_t carryOn)
{
    notifyEventFinished(carryOn);
    processed = 1;
}

// Result 1 replays the same events from the first. Any other result empties the championship, so
// the next prepareEvents draws ten new ones. The event teams are reset either way.
void OnlinePublicMode::onEventCompleted(int32_t result)
{
    if (result == 1)
        custom.start(0);
    else
        custom.clearEvents();
    resetEventTeams();
}

void OnlinePublicMode::prepareEvents()
{
    // The events must exist before the lines below, which take the kart class from the current
    // one.
    fillPlaylistChampionship();
    if (const RaceEventSettings* event = custom.getCurrentEvent())
        owner->currentKartClass = event->getKartClass();
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    // The profile pick belongs to a running session only; offline, the lead player keeps its own
    // profile.
    if (network == nullptr || !network->getSessionManager().hasSessionInProgress())
        return;
    const network::Playlist* playlist = network->getPlaylistManager().getCurrentPlaylist();
    Player* lead = services().players != nullptr ? services().players->mainLocalPlayer : nullptr;
    if (playlist == nullptr || lead == nullptr || playlist->profileChoiceCount == 0)
        return;
    const int32_t pick = random.rangeInt(0, int32_t(playlist->profileChoiceCount));
    lead->applyProfileSelection(playlist->profileChoices[pick]);
    lead->refreshSlot();
}

// A uniform index below `count`; -1 for an empty list, whose value then keeps its preset.
static int32_t pickIndex(qevo::QeRandom& random, uint32_t count)
{
    return count == 0 ? -1 : random.rangeInt(0, int32_t(count));
}

// Tops the championship up to ten events and never clears it, so events still in it are kept and
// the new ones follow them. Without a running session it adds a single fallback event on the first
// listed track.
void OnlinePublicMode::fillPlaylistChampionship()
{
    static const uint8_t noModifiers[7] = {};
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    if (network == nullptr || !network->getSessionManager().hasSessionInProgress()) {
        custom.addEvent(owner->getTracks().list.textAt(0), raceMode, 2, 0, "Standard", noModifiers, 3, 0, 0);
        return;
    }
    int32_t points[4];
    // Points to win are read once for modes 3 to 6, stored at mode - 3, so mode 5 uses points[2].
    // A missing value counts as 0.
    for (int32_t mode = 3; mode <= 6; ++mode) {
        const GameValue* value = getGameValue(pointsToWinKey(mode));
        points[mode - 3] = value != nullptr ? value->asInt() : 0;
    }
    const network::Playlist* playlist = network->getPlaylistManager().getCurrentPlaylist();
    // The limit on the event count also protects the unsigned subtraction below, which would wrap
    // round for a count above ten.
    if (playlist == nullptr || playlist->trackCount == 0 || custom.getEventCount() > 9)
        return;
    const uint32_t trackCount = playlist->trackCount < network::Playlist::kMaxTracks ? playlist->trackCount
                                                                                      : network::Playlist::kMaxTracks;
    // The number of rounds is fixed at the start: with four events present it runs six times, even
    // though the count grows with each add.
    for (uint32_t n = 10 - custom.getEventCount(); n > 0; --n) {
        uint32_t track = 0;
        if (custom.getEventCount() != 0) {
            const char* last = custom.getEvent(custom.getEventCount() - 1)->getTrackName();
            // Continues with the track after the last event's. With tracks A, B and C, a last
            // event on B gives index 2, so C. The final track is not compared, so after C, or
            // after a track the playlist lacks, the search finds nothing and index 0 starts the
            // list again.
            for (uint32_t i = 0; i + 1 < trackCount; ++i)
                if (std::strcmp(playlist->tracks[i], last) == 0) {
                    track = i + 1;
                    break;
                }
        }
        const char* trackName = playlist->tracks[track];

        int32_t mode = raceMode, grid = 2, damage = 0, kartClass = 3;
        const char* powerups = "Standard";
        // Each option is drawn separately for each event; an empty list gives -1 and the preset
        // above it stands.
        int32_t i = pickIndex(random, playlist->raceModeCount);
        if (i >= 0)
            mode = playlist->raceModes[i];
        if ((i = pickIndex(random, playlist->gridOrderCount)) >= 0)
            grid = playlist->gridOrders[i];
        if ((i = pickIndex(random, playlist->damageOptionCount)) >= 0)
            damage = playlist->damageOptions[i];
        if ((i = pickIndex(random, playlist->powerupSetCount)) >= 0)
            powerups = playlist->powerupSets[i];
        if ((i = pickIndex(random, playlist->kartClassCount)) >= 0)
            kartClass = playlist->kartClasses[i];

        uint8_t modifiers[7] = {};
        int32_t remaining[network::Playlist::kMaxChoices];
        uint32_t left = playlist->modifierCount < network::Playlist::kMaxChoices ? playlist->modifierCount
                                                                                 : network::Playlist::kMaxChoices;
        std::memcpy(remaining, playlist->modifiers, left * sizeof(int32_t));
        // Each round goes on with a chance of about one half, so no modifier is drawn in about
        // half the events and long sets are rare. A drawn entry is replaced by the last one: from
        // {4, 1, 6}, pick 0 sets modifier 4 and leaves {6, 1}. A modifier outside 0 to 6 uses up
        // its draw but sets nothing.
        while (left > 0 && random.rangeFloat(0.0f, 1.0f) <= 0.5f) {
            const int32_t pick = random.rangeInt(0, int32_t(left));
            const int32_t modifier = remaining[pick];
            remaining[pick] = remaining[--left];
            if (modifier >= 0 && modifier < 7)
                modifiers[modifier] = 1;
        }

        int32_t laps = 0;
        const DatabaseStore* store = services().store;
        // The lookup is restricted to the track type, which is what makes the static_cast below
        // valid. Without a store or an entry, laps stay 0.
        if (const DatabaseEntry* entry = store != nullptr ? store->find(&TrackDatabaseEntry::typeInfo, trackName) : nullptr)
            laps = static_cast<const TrackDatabaseEntry*>(entry)->getDefaultLapCount();
        const int32_t pointsToWin = mode >= 3 && mode <= 6 ? points[mode - 3] : 0;
        // A failed add ends the filling; the events added before it stay.
        if (custom.addEvent(trackName, mode, grid, damage, powerups, modifiers, kartClass, laps, pointsToWin) != qevo::QE_OK)
            return;
    }
}

// --- time_trial and dev_single

void FixedBadgeMode::getBadgeAName(qevo::QeStringBase& out)
{
    // The text is passed as an argument and not as the format, so a percent sign in it would be
    // copied as it is.
    qevo::qeFormatToBuffer(out, "%s", texts.badgeA);
}

void FixedBadgeMode::getBadgeBName(qevo::QeStringBase& out)
{
    qevo::qeFormatToBuffer(out, "%s", texts.badgeB);
}

void FixedBadgeMode::getTrophyName(qevo::QeStringBase& out)
{
    qevo::qeFormatToBuffer(out, "%s", texts.trophy);
}

void FixedBadgeMode::getTitle(qevo::QeStringBase& out)
{
    copyLocalised(services(), out, texts.titleKey);
}

void FixedBadgeMode::getSubtitle(qevo::QeStringBase& out)
{
    clearText(out);
}

static const FixedBadgeMode::Texts kTimeTrialTexts = {"Championship_Badges.Time_Trial_a", "Championship_Badges.Time_Trial_b",
                                                      "Championship_Trophies.Generic_Gold", "lng_racemode_timetrial"};
static const FixedBadgeMode::Texts kDevSingleTexts = {"Championship_Badges.1_a", "Championship_Badges.1_b",
                                                      "Championship_Trophies.Generic_Gold", "lng_champselect_single_title"};

TimeTrialMode::TimeTrialMode(GameEventStructureFacade& facade, qevo::QeIAllocPool& pool)
    : FixedBadgeMode(facade, pool, "time_trial", kTimeTrialTexts)
{
}

DevSingleMode::DevSingleMode(GameEventStructureFacade& facade, qevo::QeIAllocPool& pool)
    : FixedBadgeMode(facade, pool, "dev_single", kDevSingleTexts)
{
}

// --- dev_single

DevSingleMode::~DevSingleMode()
{
    // The registry was given the addresses of these member selections in buildOptionLists, so each
    // must be taken out before the members are destroyed. A selection newly registered there needs
    // its removal here.
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    registry.removeSelection(&kinect.selection);
    registry.removeSelection(&players.selection);
    registry.removeSelection(&laps.selection);
    registry.removeSelection(&aiSetting.selection);
}

const RaceEventSettings* DevSingleMode::getCurrentEvent()
{
    // A championship, or a career championship's events even when there is just one, comes from
    // `custom`. Otherwise the event is made from the present selections on each call, so a later
    // change of track or laps shows up without a new definition.
    if (races > 1 || ownEvents)
        return custom.getCurrentEvent();
    return singleTrackEvent({raceMode, selectedLaps(), pointsToWin, kartClass, &rules});
}

bool DevSingleMode::isFixedDifficulty() const
{
    // An empty list counts as not fixed, and the count test also keeps textAt from being asked for
    // an entry that does not exist.
    return aiSetting.list.count() > 0 && std::strcmp(aiSetting.list.textAt(aiSetting.selection.getIndex()), kAISettings[kAINormal]) == 0;
}

bool DevSingleMode::selectAISetting(const char* name)
{
    const int32_t index = name != nullptr ? aiSetting.list.indexOf(name) : -1;
    if (index < 0)
        return false;
    aiSetting.selection.setIndex(uint32_t(index));
    return true;
}

int32_t DevSingleMode::selectedLaps() const
{
    return laps.list.count() > 0 ? std::atoi(laps.list.textAt(laps.selection.getIndex())) : 0;
}

bool DevSingleMode::selectLaps(int32_t lapCount)
{
    if (lapCount < 1 || lapCount > 99)
        return false;
    // Entries are compared as numbers, so a count already listed is selected rather than added
    // twice. With only "1" to "9" present, 15 is appended and selected at index 9.
    for (uint32_t i = 0; i < laps.list.count(); ++i) {
        if (std::atoi(laps.list.textAt(i)) == lapCount) {
            laps.selection.setIndex(i);
            return true;
        }
    }
    // Two digits and the terminator fit, because the range check above rules out counts over 99.
    char text[4];
    std::snprintf(text, sizeof(text), "%d", int(lapCount));
    if (laps.list.append(text) != qevo::QE_OK)
        return false;
    laps.selection.setIndex(laps.list.count() - 1);
    return true;
}

void DevSingleMode::defineFromRaceSetUp(uint32_t raceCount, const EventRules* chosen)
{
    // Lets go of events taken from a career championship; otherwise getCurrentEvent would keep
    // returning those for a single race.
    ownEvents = false;
    // Clamps the count to 1 to 8: 0 becomes 1 and 12 becomes 8.
    races = raceCount < 1 ? 1 : (raceCount > kMaxRaces ? kMaxRaces : raceCount);
    rules = chosen != nullptr ? *chosen : EventRules();
    const EventTextOption& modes = owner->getRaceModes();
    const uint32_t mode = raceModeFromName(modes.list.textAt(modes.selection.getIndex()));
    // A name that matches no race mode falls back to mode 0, which also keeps the stored value in
    // range for the lookups that follow.
    raceMode = mode < kRaceModeCount ? int32_t(mode) : 0;
    const EventTextOption& classes = owner->getKartClasses();
    kartClass = classes.list.count() > 0 ? int32_t(classes.selection.getIndex()) : 3;
    // A mode without a key, or a key without a value, gives 0 points, which leaves the event's
    // preset in force.
    const char* key = pointsToWinKey(raceMode);
    const GameValue* points = key != nullptr ? getGameValue(key) : nullptr;
    pointsToWin = points != nullptr ? points->asInt() : 0;
    setRestartChampionship();
    // Has to come last, since the events are built from the rules, mode, class and points set
    // above.
    if (races > 1)
        defineChampionship();
}

void DevSingleMode::defineFromPickedTracks(const uint32_t* picked, uint32_t count, const EventRules* chosen)
{
    EventTextOption& tracks = owner->getTracks();
    const uint32_t trackCount = tracks.list.count();
    uint32_t valid[kMaxRaces];
    uint32_t taken = 0;
    // Drops indices past the track list while keeping order and repeats: with ten tracks, picks
    // {3, 12, 0} become {3, 0}, a championship of two.
    for (uint32_t i = 0; i < count && taken < kMaxRaces; ++i)
        if (picked[i] < trackCount)
            valid[taken++] = picked[i];
    if (taken > 0)
        tracks.selection.setIndex(valid[0]); // the race's track is the first event's
    // Sets the rules, mode, class and points used below. For two or more tracks it also builds a
    // championship of consecutive tracks, which is then cleared and replaced by the picked ones.
    // With no valid pick it defines a single race on the track already selected.
    defineFromRaceSetUp(taken, chosen);
    if (races < 2)
        return;
    custom.clearEvents();
    for (uint32_t event = 0; event < races; ++event)
        if (custom.addEvent(tracks.list.textAt(valid[event]), raceMode, rules.gridOrder, rules.damageOption, rules.powerupTable,
                            rules.modifiers, kartClass, selectedLaps(), pointsToWin) != qevo::QE_OK)
            break;
    custom.start(0);
}

void DevSingleMode::defineChampionship()
{
    custom.clearEvents();
    const EventTextOption& tracks = owner->getTracks();
    const uint32_t trackCount = tracks.list.count();
    for (uint32_t event = 0; event < races && trackCount > 0; ++event) {
        // The remainder wraps past the end of the list: with five tracks, track 3 selected and
        // four races, the events run on 3, 4, 0 and 1. More races than tracks repeat tracks.
        const char* track = tracks.list.textAt((tracks.selection.getIndex() + event) % trackCount);
        if (custom.addEvent(track, raceMode, rules.gridOrder, rules.damageOption, rules.powerupTable, rules.modifiers,
                            kartClass, selectedLaps(), pointsToWin) != qevo::QE_OK)
            break;
    }
    custom.start(0);
}

bool DevSingleMode::defineFromChampionship(const CareerChampionship& championship)
{
    if (!takeChampionshipEvents(championship, custom))
        return false;
    // The count is taken from what was really added, which can be less than the career
    // championship holds.
    races = custom.getEventCount() > 0 ? custom.getEventCount() : 1;
    ownEvents = true;
    setRestartChampionship();
    return true;
}

// The mode, points, class, rules and laps are stored before the track is searched for, so a false
// result leaves them changed and only the track selection as it was.
bool DevSingleMode::define(const char* track, int32_t mode, int32_t lapCount, int32_t points, int32_t kartClassChoice)
{
    ownEvents = false;
    races = 1;
    raceMode = mode;
    pointsToWin = points;
    kartClass = kartClassChoice;
    // The field lines up as a menu race's does.
    rules = EventRules();
    rules.gridOrder = eGridHumansFirst;
    setRestartChampionship();
    // A count outside 1 to 99 is refused, and the lap list then keeps its present selection.
    selectLaps(lapCount);
    EventTextOption& tracks = owner->getTracks();
    for (uint32_t i = 0; track != nullptr && i < tracks.list.count(); ++i) {
        // Stops at the first entry with exactly this name; a null track skips the search and gives
        // false.
        if (std::strcmp(tracks.list.textAt(i), track) == 0) {
            tracks.selection.setIndex(i);
            return true;
        }
    }
    return false;
}

void DevSingleMode::buildOptionLists()
{
    // Refilled rather than appended, so a second values change leaves no duplicates; a first
    // build starts on the default laps.
    const bool firstBuild = laps.list.count() == 0;
    laps.list.clear();
    for (uint32_t lap = 1; lap <= kLapChoices; ++lap) {
        char text[4];
        std::snprintf(text, sizeof(text), "%u", unsigned(lap));
        laps.list.append(text);
    }
    laps.selection.setIndex(firstBuild ? kDefaultLapIndex : laps.selection.getIndex());
    kinect.list.clear();
    kinect.list.append("No");
    kinect.list.append("Yes");
    aiSetting.list.clear();
    for (const char* setting : kAISettings)
        aiSetting.list.append(setting);
    // The entries run from 1 in steps of one, and afterApplyToRace relies on that when it takes
    // the selected index plus one as the number of players.
    players.list.clear();
    for (int32_t n = 1; n <= 4; ++n)
        players.list.append(n);
    kinect.selection.setIndex(kinect.selection.getIndex());
    aiSetting.selection.setIndex(aiSetting.selection.getIndex());
    players.selection.setIndex(players.selection.getIndex());
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    registry.addBuffer("kinnect_collection", &kinect.selection);
    registry.addBuffer("players_collection", &players.selection);
    registry.addBuffer("laps_collection", &laps.selection);
    registry.addBuffer("ai_setting_collection", &aiSetting.selection);
}

void DevSingleMode::afterApplyToRace()
{
    const EventStructureServices& s = services();
    // Events of their own keep their laps and mode; the set-up's lists speak for its own rules.
    const RaceEventSettings* own = ownEvents ? custom.getCurrentEvent() : nullptr;
    // Laps are written only for the set-up's own rules and a filled list; in other cases the race
    // manager keeps its lap count.
    if (own == nullptr && laps.list.count() > 0 && s.raceManager != nullptr)
        s.raceManager->lapCount = std::atoi(laps.list.textAt(laps.selection.getIndex()));
    if (s.raceManager != nullptr)
        s.raceManager->fixedDifficulty = isFixedDifficulty();
    if (s.ui != nullptr)
        s.ui->raceMode = own != nullptr ? own->getRaceMode() : raceMode;
    // A championship's later events race the players its first one added.
    if (s.players == nullptr || (races > 1 && custom.getCurrentIndex() > 0))
        return;
    s.players->fillDriverSelectGrid();
    const EventInputDevices* devices = s.inputDevices;
    // A null device list counts as zero devices, so neither the loop below nor the later lookups
    // touch the null pointer.
    const uint32_t deviceCount = devices != nullptr ? devices->count() : 0;
    bool padPresent = false;
    for (uint32_t d = 0; d < deviceCount; ++d) {
        const char* kind = devices->kindName(d);
        if (kind != nullptr && (std::strcmp(kind, "xinput_pad") == 0 || std::strcmp(kind, "xinput_wheel") == 0))
            padPresent = true;
    }
    const uint32_t count = players.list.count() > 0 ? players.selection.getIndex() + 1 : 0;
    // A lead the front end signed in is the first player, so its profile races and comes back.
    Player* lead = s.players->getLeadPlayer();
    // A lead of another kind is not reused, so the first player is then added as a new profile
    // player like the others.
    if (lead != nullptr && lead->getKind() != Player::eTypeProfile)
        lead = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // A pad present: the first two players swap devices 0 and 1.
        uint32_t d = i;
        // With a keyboard at 0 and a pad at 1, player 0 gets the pad and player 1 the keyboard;
        // players 2 and 3 keep their own numbers.
        if (padPresent && i < 2)
            d = 1 - i;
        // More players than devices is allowed: those past the last device are set up with a null
        // one.
        const void* device = d < deviceCount ? devices->device(d) : nullptr;
        Player* player = i == 0 && lead != nullptr ? lead : s.players->addPlayer(Player::eTypeProfile, device);
        // The lead keeps its local user index, while newly added players get -1. If a player could
        // not be added, its pad and driver are skipped and the loop goes on.
        if (player != nullptr)
            s.players->setPad(*player, device, int32_t(i), player == lead ? lead->getLocalUserIndex() : -1);
        // A negative entry is no choice, so the player's own driverChoice stays as it is.
        if (player != nullptr && i < kLocalDrivers && localDrivers[i] >= 0)
            player->driverChoice = localDrivers[i];
    }
}

} // namespace game
