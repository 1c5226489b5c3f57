// The content ids of the game audio. Ids are the sound system's name hashes (djb2 of the
// lower-cased name), computed here at compile time so the tables stay constant data.
#include "audio/AudioContent.h"

#include <cstdio>

namespace game {
namespace {

constexpr uint32_t nameHash(const char* name)
{
    uint32_t hash = 5381;
    for (; *name != 0; ++name) {
        char c = *name;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        hash = hash * 33 + uint32_t(int32_t(int8_t(c)));
    }
    return hash;
}

// "cue_" and the slot's three digits.
constexpr uint32_t cueNameHash(uint32_t slot)
{
    const char name[] = {'c', 'u', 'e', '_', char('0' + slot / 100), char('0' + slot / 10 % 10), char('0' + slot % 10), 0};
    return nameHash(name);
}

// Two slots take ids the sound banks fixed for them.
constexpr uint32_t kCue209 = 0xAC1ED9CDu;
constexpr uint32_t kCue252 = 0xBFE71844u;

struct CueTable {
    uint32_t ids[kCueSlots];
};

constexpr CueTable makeCueTable()
{
    CueTable table = {};
    for (uint32_t slot = 0; slot < kCueSlots; ++slot)
        table.ids[slot] = cueNameHash(slot);
    table.ids[209] = kCue209;
    table.ids[252] = kCue252;
    return table;
}
constexpr CueTable s_cues = makeCueTable();

// "kart_msg_" and the kind's three digits, except the three kinds whose ids the banks fixed.
constexpr uint32_t kartMessageHash(uint32_t kind)
{
    const char name[] = {'k', 'a', 'r', 't', '_', 'm', 's', 'g', '_', char('0' + kind / 100), char('0' + kind / 10 % 10),
                         char('0' + kind % 10), 0};
    return nameHash(name);
}

struct KartMessageTable {
    uint32_t ids[kKartSoundMessageLast - kKartSoundMessageFirst + 1];
};

constexpr KartMessageTable makeKartMessageTable()
{
    KartMessageTable table = {};
    for (uint32_t kind = kKartSoundMessageFirst; kind <= kKartSoundMessageLast; ++kind)
        table.ids[kind - kKartSoundMessageFirst] = kartMessageHash(kind);
    table.ids[0] = 0xAC2BDE73u;   // 510
    table.ids[1] = 0x44DB4A66u;   // 511
    table.ids[43] = 0xF61EE191u;  // 553
    return table;
}
constexpr KartMessageTable s_kartMessages = makeKartMessageTable();
static_assert(sizeof(s_kartMessages.ids) / sizeof(uint32_t) == 44, "44 kart message sounds");

// Theme cue ranges in theme order 1-8.
struct ThemeRange {
    uint32_t first, last;
};
// The ranges in slot order belong to themes 8, 4, 1, 5, 2, 7, 3, 6.
constexpr ThemeRange s_themeRanges[8] = {
    {210, 213}, // theme 1
    {221, 236}, // theme 2
    {240, 251}, // theme 3
    {209, 209}, // theme 4
    {214, 220}, // theme 5
    {252, 252}, // theme 6
    {237, 239}, // theme 7
    {207, 208}, // theme 8
};

const char* const s_lineSuffixes[] = {"_Alright",     "_Dammit",    "_driverselect",  "_FinishAirKiss", "_FinishLaugh",
                                      "_FistPumpYeah", "_Grrr",      "_HeadShakeSob",  "_Heeey",         "_JumpYeah",
                                      "_LoseOhShoot",  "_MegaBoostYeah", "_Oi",        "_Oof",           "_Seeya",
                                      "_Snore",        "_TauntLaugh", "_Woah",         "_Yawn",          "_Yeah"};

const char* const s_raceMusic[] = {"bk_RM_02", "bk_RM_03", "bk_RM_04", "bk_RM_05", "bk_RM_06", "bk_RM_07", "bk_RM_08", "bk_RM_01"};

} // namespace

uint32_t audioCueEventId(uint32_t slot)
{
    return slot < kCueSlots ? s_cues.ids[slot] : 0;
}

void audioCueEventName(uint32_t slot, char* out, uint32_t outBytes)
{
    if (outBytes > 0)
        snprintf(out, outBytes, "cue_%03u", slot < 1000 ? slot : 999);
}

bool audioThemeCueRange(uint32_t theme, uint32_t* first, uint32_t* last)
{
    if (theme < 1 || theme > 8)
        return false;
    *first = s_themeRanges[theme - 1].first;
    *last = s_themeRanges[theme - 1].last;
    return true;
}

uint32_t kartMessageSoundEventId(uint32_t kind)
{
    if (kind < kKartSoundMessageFirst || kind > kKartSoundMessageLast)
        return 0;
    return s_kartMessages.ids[kind - kKartSoundMessageFirst];
}

const char* voiceLineSuffix(int32_t line)
{
    return line >= 0 && line < kVoiceLineNone ? s_lineSuffixes[line] : "_Empty";
}

const char* raceMusicBank(uint32_t theme)
{
    return theme >= 1 && theme <= 8 ? s_raceMusic[theme - 1] : nullptr;
}

} // namespace game
