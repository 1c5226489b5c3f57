// The eight event-structure modes. Each keeps the common fields of its base; the online modes
// add their blackboard flags and lobby choices, time_trial and dev_single race on the track the
// facade's track list selects, and dev_single keeps its own option lists.
#pragma once
#include "base/core/maths/QeRandom.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/event_structure/EventOptionList.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/network/PlaylistManager.h"

namespace game {

class CareerChampionship;

class CareerMode final : public EventStructureMode {
public:
    CareerMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool) : EventStructureMode(owner, pool, "career") {}
    const RaceEventSettings* getCurrentEvent() override;
    CustomChampionship* getCurrentChampionship() override;
    void getBadgeAName(qevo::QeStringBase& out) override;
    void getBadgeBName(qevo::QeStringBase& out) override;
    void getTrophyName(qevo::QeStringBase& out) override;
    void getTitle(qevo::QeStringBase& out) override;
    void getSubtitle(qevo::QeStringBase& out) override;
    void afterApplyToRace() override;
    // Plays career championship `index` from its first event: its events (at most eight), each
    // with its own rules, become the player system's current championship, whose end sends each
    // local player's CHAMPIONSHIPFINISH. False, and nothing changed, without events.
    bool defineFromChampionship(const CareerChampionship& championship, int32_t index);
};

// Free play: the UI's championship kind picks a single race (0) or a championship (1).
class FreeplayMode : public EventStructureMode {
public:
    FreeplayMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool, const char* modeName = "freeplay")
        : EventStructureMode(owner, pool, modeName) {}
    const RaceEventSettings* getCurrentEvent() override;
    CustomChampionship* getCurrentChampionship() override;
    void getBadgeAName(qevo::QeStringBase& out) override;
    void getBadgeBName(qevo::QeStringBase& out) override;
    void getTrophyName(qevo::QeStringBase& out) override;
    void getTitle(qevo::QeStringBase& out) override;
    void getSubtitle(qevo::QeStringBase& out) override;

protected:
    // 0 single race, 1 championship, other nothing.
    virtual int32_t resultKind() const;
    // The championship the badges and titles name (index), -1 for none.
    virtual int32_t championshipIndex() const;

private:
    void writeBadge(qevo::QeStringBase& out, char side);
};

// Halo and party: whenever the game values change, their list is one default event on the first
// track of the track list (nothing without a track).
class DefaultEventMode : public EventStructureMode {
public:
    DefaultEventMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool, const char* modeName)
        : EventStructureMode(owner, pool, modeName) {}
    void buildOptionLists() override;
    const RaceEventSettings* getCurrentEvent() override { return custom.getCurrentEvent(); }
    CustomChampionship* getCurrentChampionship() override { return &custom; }
};

class HaloMode final : public DefaultEventMode {
public:
    HaloMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool) : DefaultEventMode(owner, pool, "halo") {}
};

class PartyMode final : public DefaultEventMode {
public:
    PartyMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool) : DefaultEventMode(owner, pool, "party") {}
};

// The online modes' watch on the event blackboard: NETWORKBLACKBOARDCHANGED sets the changed
// flag, the pending notification the pending flag, each only for "NetEventBB". Subscribed
// while it lives when a message bus exists.
class NetEventWatch {
public:
    NetEventWatch();
    ~NetEventWatch(); // cancels the subscription
    NetEventWatch(const NetEventWatch&) = delete;
    NetEventWatch& operator=(const NetEventWatch&) = delete;

    static bool namesEventBoard(const char name[16]);
    void onBlackboardChanged(const char name[16]);
    void onBlackboardPending(const char name[16]);

    bool changed = false;
    bool pending = false;

private:
    void onMessage(const GameMessageHeader* record);
    MessageSubscription subscription;
};

// A lobby's event set up in a private lobby; as a client the lobby's chosen result state and
// championship decide the badges and titles.
class OnlinePrivateMode final : public FreeplayMode {
public:
    OnlinePrivateMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool);
    ~OnlinePrivateMode() override;
    void startEvent() override;
    void startEventClient() override;
    void prepareEvents() override;
    void prepareEventsClient() override;

    NetEventWatch watch;
    int32_t lobbyResultState = -1; // 0 single race, 1 championship, other nothing
    int32_t lobbyChampionship = -1;

protected:
    int32_t resultKind() const override;
    int32_t championshipIndex() const override;
};

// The online playlist: a championship of up to ten events drawn from the session's playlist.
class OnlinePublicMode final : public EventStructureMode {
public:
    OnlinePublicMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool, uint32_t seed);
    ~OnlinePublicMode() override;
    void prepareEvents() override;
    void onEventFinished(int32_t carryOn) override;
    void onEventCompleted(int32_t result) override;
    const RaceEventSettings* getCurrentEvent() override { return custom.getCurrentEvent(); }
    CustomChampionship* getCurrentChampionship() override { return &custom; }
    void getSubtitle(qevo::QeStringBase& out) override;
    void getBadgeAName(qevo::QeStringBase& out) override;
    void getBadgeBName(qevo::QeStringBase& out) override;
    void getTrophyName(qevo::QeStringBase& out) override;
    void getTitle(qevo::QeStringBase& out) override;
    void startEvent() override;
    void fillPlaylistChampionship();
    // The playlist's tracks (at most 32) appended to the track order in a random order drawn by
    // the mode's generator.
    void shuffleTrackOrder(const network::Playlist& playlist);
    // The badge texts of a playlist id: "Playlist_Badges.PlaylistAny_<side>" for the "any"
    // playlist, else "Playlist_Badges.<id mod 10 + 1>_<side>".
    static void playlistBadgeName(uint32_t id, char side, qevo::QeStringBase& out);
    uint32_t getTrackOrderCount() const { return trackOrderCount; }
    const char* getTrackOrder(uint32_t i) const { return i < trackOrderCount ? trackOrder[i] : nullptr; }

    NetEventWatch watch;
    int32_t raceMode = 0;     // the mode of the offline fallback event
    qevo::QeRandom random;

private:
    // The current playlist; the empty one when none is selected.
    const network::Playlist& currentPlaylist() const;
    char trackOrder[network::Playlist::kMaxTracks][network::Playlist::kNameBytes] = {};
    uint32_t trackOrderCount = 0;
};

// A mode whose badges, trophy and title are fixed texts.
class FixedBadgeMode : public EventStructureMode {
public:
    struct Texts {
        const char *badgeA, *badgeB, *trophy, *titleKey;
    };
    FixedBadgeMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool, const char* modeName, const Texts& texts)
        : EventStructureMode(owner, pool, modeName), texts(texts) {}
    CustomChampionship* getCurrentChampionship() override { return &custom; }
    void getBadgeAName(qevo::QeStringBase& out) override;
    void getBadgeBName(qevo::QeStringBase& out) override;
    void getTrophyName(qevo::QeStringBase& out) override;
    void getTitle(qevo::QeStringBase& out) override;
    void getSubtitle(qevo::QeStringBase& out) override;

private:
    Texts texts;
};

class TimeTrialMode final : public FixedBadgeMode {
public:
    TimeTrialMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool);
    const RaceEventSettings* getCurrentEvent() override { return singleTrackEvent({8, 0, 0, 3}); }
};

// The race the front end's race set-up defines: one event on the facade's selected track, of the
// mode's race mode and kart class, over the laps its lap list selects, won with its points.
class DevSingleMode final : public FixedBadgeMode {
public:
    static constexpr uint32_t kLapChoices = 9;     // "1" to "9"
    static constexpr uint32_t kDefaultLapIndex = 2; // three laps

    DevSingleMode(GameEventStructureFacade& owner, qevo::QeIAllocPool& pool);
    ~DevSingleMode() override;
    const RaceEventSettings* getCurrentEvent() override;
    void buildOptionLists() override;
    void afterApplyToRace() override;

    static constexpr uint32_t kMaxRaces = 8;

    // The race set-up's choice: the race mode the facade's race-mode list selects (by its name),
    // the kart class its class list selects and the mode's own points to win; the track and the
    // laps stay on their lists' selections. With `races` above 1 (at most kMaxRaces) a
    // championship of that many events, the tracks in list order from the selected one round,
    // each with the same rules, played from its first. `chosen` gives the rules (null: the
    // default ones).
    void defineFromRaceSetUp(uint32_t races = 1, const EventRules* chosen = nullptr);
    // The same with a championship of the tracks `picked` (indices into the facade's track list, in
    // the order raced; at most kMaxRaces are taken, an index past the list is passed over).
    void defineFromPickedTracks(const uint32_t* picked, uint32_t count, const EventRules* chosen = nullptr);
    const EventRules& getRules() const { return rules; }
    // The driver the driver select gave local player `local` (0-3), which the race's player of
    // that local index takes; a negative driver leaves the pick to the race.
    void setLocalDriver(uint32_t local, int32_t driver)
    {
        if (local < kLocalDrivers)
            localDrivers[local] = driver;
    }
    // A championship of a career championship's events (at most kMaxRaces), each with its own
    // rules, played from its first; false, and nothing changed, for one without events.
    bool defineFromChampionship(const CareerChampionship& championship);
    // The events of the race defined last: 1 for a single race.
    uint32_t getRaceCount() const { return races; }
    // A race chosen elsewhere (the title's shortcut): its track selected when the track list has
    // it, its laps selected (added to the lap list when it has no such entry, 1-99), and its mode,
    // points and class kept as they are given. False when the track list has no such track.
    bool define(const char* track, int32_t mode, int32_t lapCount, int32_t points, int32_t kartClassChoice);
    // The lap list's selected count; 0 for an empty list.
    int32_t selectedLaps() const;
    // Selects the entry of `lapCount` laps, added when the list has none; false for a count
    // outside 1-99 or a full list.
    bool selectLaps(int32_t lapCount);

    int32_t raceMode = 0;
    int32_t pointsToWin = 0; // 0: the event's preset
    int32_t kartClass = 3;   // 0-2; 3 the game's default class
    EventTextOption kinect;     // "No", "Yes"
    EventNumberOption players;  // 1 to 4
    EventTextOption laps;       // "1" to "9" and any count a definition added
    // The computer drivers' setting: "normal" races every driver at full ability with nothing
    // assessed (the race's fixed difficulty); "easy" and "banded" leave them to the difficulty
    // scaling around each local player.
    enum AISetting : uint32_t { kAINormal, kAIEasy, kAIBanded, kAISettingCount };
    static constexpr const char* kAISettings[kAISettingCount] = {"normal", "easy", "banded"};
    EventTextOption aiSetting;
    bool isFixedDifficulty() const; // the selected setting is "normal"
    // Selects the setting of that name; false for a name the list lacks (the selection stays).
    bool selectAISetting(const char* name);

private:
    void defineChampionship(); // the custom championship's events of a definition of races > 1
    uint32_t races = 1;
    bool ownEvents = false; // the custom championship's events are the race, even a single one
    EventRules rules;
    static constexpr uint32_t kLocalDrivers = 4;
    int32_t localDrivers[kLocalDrivers] = {-1, -1, -1, -1};
};

} // namespace game
