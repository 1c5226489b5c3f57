// The resolution list keeps itself sorted as modes arrive, so any device order gives the same list.
#include "ui/ManagerData.h"

#include "renderer/device/gfx/QeGfxDX11.h"

namespace ui {

// Builds the list of screen sizes the options offer and the table of named addresses that layouts
// bind to. Both fill functions empty the list and pass each mode through offer(), which drops the
// small ones and hands the rest to insertSorted(). That function uses this ordering, width first
// and then height, both to find the place and to bring equal sizes together: 1280 x 720 comes
// before 1280 x 1024, and both before 1920 x 1080.
static bool before(const Resolution& a, const Resolution& b)
{
    return a.width != b.width ? a.width < b.width : a.height < b.height;
}

// Walks to the first entry not smaller than the mode; an equal size, if held, can only be there,
// so one comparison finds a repeat.
bool ResolutionList::insertSorted(const Resolution& mode)
{
    uint32_t at = 0;
    while (at < count && before(entries[at], mode))
        ++at;
    if (at < count && entries[at].width == mode.width && entries[at].height == mode.height)
        return true; // the same size at another refresh rate
    // Tested after the repeat check, so a size already held still answers true when the list is
    // full.
    if (count == kMaxEntries)
        return false;
    // Moves entries up from the end, so each is copied before it is overwritten. Adding 1280 x
    // 1024 to 800 x 600, 1280 x 720 and 1920 x 1080 gives at = 2, and the last entry moves to
    // index 3.
    for (uint32_t i = count; i > at; --i)
        entries[i] = entries[i - 1];
    entries[at] = mode;
    ++count;
    return true;
}

// The values handed out are addresses inside `data`, not copies, so the record must stay in place
// for as long as they are used.
void managerBoundValues(ManagerData& data, BoundValue (&out)[kManagerBoundValues])
{
    // Reset as they are published: each names its local player.
    for (uint32_t n = 0; n < ManagerData::kLocalPlayers; ++n)
        data.playerIndex[n] = int32_t(n);
    // The array's size is the header's constant: an entry added here without raising it does not
    // compile, and raising it alone leaves a last entry with null name and address. Each size must
    // match its field's type.
    const BoundValue values[kManagerBoundValues] = {
        {"time_trial_track_index", &data.timeTrialTrackIndex, sizeof(int32_t)},
        {"champ_lookup", &data.championshipLookup, sizeof(int32_t)},
        {"event_lookup", &data.eventLookup, sizeof(int32_t)},
        {"lobby_lookup", &data.lobbyLookup, sizeof(int32_t)},
        {"session_lookup", &data.sessionLookup, sizeof(int32_t)},
        {"player_1_index", &data.playerIndex[0], sizeof(int32_t)},
        {"player_2_index", &data.playerIndex[1], sizeof(int32_t)},
        {"player_3_index", &data.playerIndex[2], sizeof(int32_t)},
        {"player_4_index", &data.playerIndex[3], sizeof(int32_t)},
        {"xp_property[0]", &data.xp[0], sizeof(int32_t)},
        {"previous_xp_property[0]", &data.previousXp[0], sizeof(int32_t)},
        {"coins_property[0]", &data.coins[0], sizeof(int32_t)},
        {"previous_coins_property[0]", &data.previousCoins[0], sizeof(int32_t)},
        {"xp_property[1]", &data.xp[1], sizeof(int32_t)},
        {"previous_xp_property[1]", &data.previousXp[1], sizeof(int32_t)},
        {"coins_property[1]", &data.coins[1], sizeof(int32_t)},
        {"previous_coins_property[1]", &data.previousCoins[1], sizeof(int32_t)},
        {"xp_property[2]", &data.xp[2], sizeof(int32_t)},
        {"previous_xp_property[2]", &data.previousXp[2], sizeof(int32_t)},
        {"coins_property[2]", &data.coins[2], sizeof(int32_t)},
        {"previous_coins_property[2]", &data.previousCoins[2], sizeof(int32_t)},
        {"xp_property[3]", &data.xp[3], sizeof(int32_t)},
        {"previous_xp_property[3]", &data.previousXp[3], sizeof(int32_t)},
        {"coins_property[3]", &data.coins[3], sizeof(int32_t)},
        {"previous_coins_property[3]", &data.previousCoins[3], sizeof(int32_t)},
        {"leaderboard_friend_view", &data.leaderboardFriendView, sizeof(bool)},
        {"leaderboard_track", &data.leaderboardTrack, sizeof(int32_t)},
        {"leaderboard_cc_class", &data.leaderboardCcClass, sizeof(int32_t)},
        {"options_volume_music", &data.musicVolume, sizeof(OptionSlider)},
        {"options_volume_sfx", &data.effectsVolume, sizeof(OptionSlider)},
        {"options_vocals", &data.vocals, sizeof(int32_t)},
        {"options_video_brightness", &data.brightness, sizeof(OptionSlider)},
        {"options_vibration", &data.vibration, sizeof(int32_t)},
        {"options_voice_method", &data.voiceMethod, sizeof(int32_t)},
        {"options_voice", &data.voice, sizeof(int32_t)},
        {"options_resolution", &data.resolution, sizeof(int32_t)},
        {"options_display", &data.display, sizeof(int32_t)},
        {"dummy", &data.dummy, sizeof(int32_t)},
        {"help_text", &data.helpTexts, sizeof(HelpTexts)},
        {"custom_championship_type", &data.customChampionshipType, sizeof(int32_t)},
        {"trio_unlocks[0]", &data.trioUnlocks[0], sizeof(TrioChoice)},
        {"trio_unlocks[1]", &data.trioUnlocks[1], sizeof(TrioChoice)},
        {"trio_unlocks[2]", &data.trioUnlocks[2], sizeof(TrioChoice)},
        {"trio_unlocks[3]", &data.trioUnlocks[3], sizeof(TrioChoice)},
    };
    for (uint32_t i = 0; i < kManagerBoundValues; ++i)
        out[i] = values[i];
}

void ResolutionList::offer(const Resolution& mode)
{
    // Both sides must reach the minimum: 1024 x 576 is dropped for its height although it is wide
    // enough.
    if (mode.width >= kMinWidth && mode.height >= kMinHeight)
        insertSorted(mode);
}

void ResolutionList::fill(const Resolution* modes, uint32_t modeCount)
{
    // Resetting the count is enough to empty the list, since size() bounds what may be read and
    // insertSorted() overwrites the old entries.
    count = 0;
    for (uint32_t i = 0; i < modeCount; ++i)
        offer(modes[i]);
}

void ResolutionList::fillFromDevice(const qevo::QeGfxDX11* device)
{
    count = 0;
    // No device counts as zero modes, so the loop never touches the null pointer and
    // defaultIndex() answers -1.
    const uint32_t modeCount = device != nullptr ? device->getDisplayModeCount() : 0u;
    for (uint32_t i = 0; i < modeCount; ++i) {
        uint32_t size[2] = {};
        // A mode the device fails to report is skipped and the others are still offered.
        if (device->getDisplayMode(i, size) == qevo::QE_OK)
            offer(Resolution{size[0], size[1]});
    }
}

} // namespace ui
