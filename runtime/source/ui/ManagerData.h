// The front end's data record: the option values the options screens show and the display modes
// they offer. Read and written on the update thread by the manager, its controls and marshals.
#pragma once
#include "gameplay/event_structure/EventDefinitionOptions.h"
#include "ui/HelpTexts.h"
#include "ui/PopupManager.h"

#include <cstdint>

namespace qevo {
class QeGfxDX11;
class QeUIStringTable;
} // namespace qevo

namespace ui {

struct Resolution {
    uint32_t width;
    uint32_t height;
};

// An options slider: its position and its number of steps. The screens' sliders go from 0 to 10.
struct OptionSlider {
    static constexpr uint32_t kScreenSteps = 11;
    uint32_t position = 0;
    uint32_t steps = kScreenSteps;
};

// The display modes of at least 800 x 600, ascending by (width, height), each size once
// (refresh rates are not offered). Without one the list is empty and has no default.
class ResolutionList {
public:
    static constexpr uint32_t kMaxEntries = 64; // further modes are skipped
    static constexpr uint32_t kMinWidth = 800;
    static constexpr uint32_t kMinHeight = 600;

    // Replaces the list with the qualifying ones of `modes` (any order, repeats allowed).
    void fill(const Resolution* modes, uint32_t count);
    // The device's display modes; an empty list without a device.
    void fillFromDevice(const qevo::QeGfxDX11* device);
    uint32_t size() const { return count; }
    const Resolution& operator[](uint32_t index) const { return entries[index]; } // index < size()
    // The last (largest) entry's index; -1, "no choice", for an empty list.
    int32_t defaultIndex() const { return int32_t(count) - 1; }

private:
    void offer(const Resolution& mode); // kept when large enough
    bool insertSorted(const Resolution& mode); // false when full

    Resolution entries[kMaxEntries] = {};
    uint32_t count = 0;
};

// The advantage-gifting result the lobby shows: the giving player's slot and its gift.
struct AdvantageGiftingRow {
    uint32_t playerSlot = 0;
    int32_t gift = 0;
};

// The trio ids the driver-select screen offers one local player, in the order shown.
struct TrioIdList {
    static constexpr uint32_t kMaxTrios = 40;
    int32_t ids[kMaxTrios] = {};
    uint32_t count = 0;
};

// The track collection's indices the front end offers, in collection order.
struct TrackIndexList {
    static constexpr uint32_t kMaxTracks = 64;
    int32_t indices[kMaxTracks] = {};
    uint32_t count = 0;
};

// A trio toggle's value: the local player's quadrant and its place in that player's trio list.
struct TrioChoice {
    uint32_t quadrant = 0;
    uint32_t position = 0;
};

struct ManagerData {
    static constexpr uint32_t kLocalPlayers = 4;
    int32_t timeTrialTrackIndex = 0; // bound "time_trial_track_index"
    int32_t championshipLookup = 0;  // bound "champ_lookup": the championship the career screens show
    int32_t eventLookup = 0;         // bound "event_lookup"
    int32_t lobbyLookup = 0;         // bound "lobby_lookup"
    int32_t sessionLookup = 0;       // bound "session_lookup"
    int32_t playerIndex[kLocalPlayers] = {0, 1, 2, 3}; // bound "player_1_index" ... "player_4_index"
    // Per local player, bound "xp_property[n]", "previous_xp_property[n]", "coins_property[n]" and
    // "previous_coins_property[n]": experience and coins, and both before the last race.
    int32_t xp[kLocalPlayers] = {};
    int32_t previousXp[kLocalPlayers] = {};
    int32_t coins[kLocalPlayers] = {};
    int32_t previousCoins[kLocalPlayers] = {};
    bool leaderboardFriendView = true; // bound "leaderboard_friend_view"
    int32_t leaderboardTrack = 0;      // bound "leaderboard_track"
    int32_t leaderboardCcClass = 0;    // bound "leaderboard_cc_class"
    OptionSlider musicVolume;   // bound "options_volume_music"
    OptionSlider effectsVolume; // bound "options_volume_sfx"
    int32_t vocals = 0;         // bound "options_vocals"
    OptionSlider brightness;    // bound "options_video_brightness"
    int32_t vibration = 0;      // bound "options_vibration"
    int32_t voiceMethod = 0;    // bound "options_voice_method"
    int32_t voice = 0;          // bound "options_voice"
    int32_t display = 0;        // bound "options_display"; 1 full screen
    ResolutionList resolutions;
    int32_t defaultResolution = -1; // resolutions.defaultIndex() once filled
    int32_t resolution = 0;         // bound "options_resolution", an index into resolutions
    bool holdingPenDebug = false;   // toggled by "hpdebug"
    int32_t dummy = 0;              // bound "dummy"
    AdvantageGiftingRow advantageGifting; // bound "advantage_gifting_data"
    int32_t customChampionshipType = 0; // bound "custom_championship_type": 0 custom, 1 preset
    // The race set-up's lists and choices; its five selections are bound as
    // "damage_options_collection" ... "laps_or_points_to_win_collection".
    game::EventDefinitionOptions eventDefinition;
    // The quit flag: this machine left an online event (the podium choice raises it); the
    // game-mode and next-event decisions read it, "clear_quit_flag" clears it.
    bool sessionLost = false;
    TrackIndexList trackEntries;        // the playable tracks: every track, all content being available
    TrioIdList driverTrioLists[kLocalPlayers];
    // Bound "trio_unlocks[n]": quadrant n and its trio toggle's place.
    TrioChoice trioUnlocks[kLocalPlayers] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    HelpTexts helpTexts;            // bound "help_text"; the help bars' catalogue
    PopupTexts popupPendingValues;  // copied by the next popup opened
    PopupTexts popupShownValues;    // "value_0" ... "value_4" of the popup shown
    // The player whose profile an open save prompt concerns; null while none is open. Not owned.
    const void* savePromptOwner = nullptr;
    qevo::QeUIString savePromptSize; // "size": that profile's size in bytes, in decimal
    qevo::QeUIString userName;       // "username": the signed-in lead's platform name
    // Bound "popup_data": value_0 ... value_4, "username" and "size" for the popups' texts.
    // Made by the manager with its popup queue (null before or when it could not be made).
    qevo::QeUIStringTable* popupTable = nullptr;
};

// The values above that layouts bind to, by name: the address of each field and its size.
struct BoundValue {
    const char* name;
    void* address;
    uint32_t size;
};
inline constexpr uint32_t kManagerBoundValues = 44;
// Fills `out` with the record's bound values in registration order.
void managerBoundValues(ManagerData& data, BoundValue (&out)[kManagerBoundValues]);

} // namespace ui
