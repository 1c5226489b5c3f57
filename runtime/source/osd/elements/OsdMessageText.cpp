// The on-screen messages' texts.
#include "osd/elements/OsdMessageText.h"

#include "base/core/text/QeStringUtil.h"
#include "osd/OsdRaceView.h"
#include "osd/controls/OsdControl.h"
#include "osd/elements/OsdMessageQueue.h"

namespace game {

namespace {

// Builds a message's text in steps: pick the label key, look it up in the player's language, then
// fill the label's brackets according to the type. The same value is read as a player slot or as a
// corner number, depending on the row. Lookups fall back to the key itself, so a missing race or
// translation still leaves something to show.
constexpr uint32_t kPlayerSlots = 12;
constexpr uint32_t kNameBytes = 64;

// The localised text of `key`, else the key itself.
const char* localised(const OsdRaceView* race, const char* key)
{
    // The result is null only when the key is null.
    const char* text = race != nullptr && key != nullptr ? race->localise(key) : nullptr;
    return text != nullptr ? text : key;
}

const char* labelKey(const OsdRaceView* race, const OsdMessageRow& row, uint32_t value)
{
    if (row.femaleKey == nullptr)
        return row.key;
    // A found player implies a race, so the race can be used after this test without another
    // check.
    const Player* named = osdMessagePlayer(race, value);
    return named != nullptr && race->isFemale(*named) ? row.femaleKey : row.key;
}

} // namespace

const char* osdMessageTextStyle(uint8_t style)
{
    static const char* const styles[] = {"osd_test_hud_message", "osd_tutorial_message", "osd_small_hud_message",
                                         "osd_go_text"};
    // Indexed by OsdMessageStyle, so the order must match that enum; a style past the end takes
    // the first entry.
    return style < sizeof(styles) / sizeof(styles[0]) ? styles[style] : styles[0];
}

const Player* osdMessagePlayer(const OsdRaceView* race, uint32_t value)
{
    return race != nullptr && value < kPlayerSlots ? race->participant(value) : nullptr;
}

bool osdComposeMessageText(const OsdRaceView* race, const OsdMessageRow& row, const char* text, uint32_t value,
                           char* out, uint32_t capacity)
{
    if (capacity == 0)
        return false;
    const char* given = text != nullptr ? text : "";
    if (row.type == kMessageCornerName) {
        const char* name = nullptr;
        const Player* owner = nullptr;
        // Here the value is a corner number. Failing makes showCurrent return false, and update
        // moves on to the next queued message.
        if (race == nullptr || !race->corner(int32_t(value), &name, &owner) || name == nullptr)
            return false;
        qevo::qeStringCopy(out, localised(race, name), capacity);
        return true;
    }
    const char* label = localised(race, labelKey(race, row, value));
    // Happens only for a row without a key, which then shows the text that came with it.
    if (label == nullptr) {
        qevo::qeStringCopy(out, given, capacity);
        return true;
    }
    switch (row.type) {
    case kMessageEliminatedOther:
    case kMessageNemesis:
    case kMessageGhostDownloading:
    case kMessageGhostDownloaded:
    case kMessageGhostDownloadFailed:
        substituteBracketed(label, given, out, capacity);
        break;
    case kMessageCornerOwned:
    case kMessageCornerApproach:
    case kMessageCornerLeftRoute:
        // The given text is itself looked up as a key, and stands as it came when the lookup finds
        // nothing.
        substituteBracketed(label, localised(race, given), out, capacity);
        break;
    case kMessageCornerLost: {
        char name[kNameBytes] = "";
        const Player* named = osdMessagePlayer(race, value);
        // Without a named player the name is left empty, and the label is still written with the
        // corner.
        if (named == nullptr || !race->playerName(*named, name, sizeof(name)))
            name[0] = '\0';
        substituteBracketedTwo(label, name, localised(race, given), out, capacity);
        break;
    }
    case kMessageTutorialAccelerate:
    case kMessageTutorialMotionControl:
    case kMessageTutorialFire:
    case kMessageReverse:
    case kMessageTutorialRacingLine:
        // The input's glyph goes where the label brackets it; without glyph views the styles
        // close around an empty one.
        substituteBracketedStyled(label, "", out, capacity, osdMessageTextStyle(row.style), kOsdMessageGlyphStyle);
        break;
    default:
        // These labels take no insert, so the given text is not used.
        qevo::qeStringCopy(out, label, capacity);
        break;
    }
    return true;
}

} // namespace game
