// The text an on-screen message starts with: its type's label in the player's language (the
// female label where the type has one and the named player is female), with the message's text,
// the named player's name or the corner's name put where the label brackets them, and a
// tutorial's input glyph between its styles. The message's value names a player (0-11) or a
// corner; any other value names nobody.
#pragma once
#include <cstdint>

namespace game {

class OsdRaceView;
class Player;
struct OsdMessageRow;

// The styles a message's text and glyphs are written in, by the row's style.
const char* osdMessageTextStyle(uint8_t style);
constexpr const char* kOsdMessageGlyphStyle = "osd_icons";

// The race's player of slot `value`; null past slot 11 or without a race.
const Player* osdMessagePlayer(const OsdRaceView* race, uint32_t value);

// Writes at most `capacity` bytes to `out`, always terminated. False when the message cannot
// start: a corner's name for a corner the race does not have. Without a race the label's key is
// written as it stands.
bool osdComposeMessageText(const OsdRaceView* race, const OsdMessageRow& row, const char* text, uint32_t value,
                           char* out, uint32_t capacity);

} // namespace game
