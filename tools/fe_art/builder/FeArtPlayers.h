// The local players' pictures of the front end: the player lights "PlayerLed.1" to "PlayerLed.4"
// (a ring of four with the player's quarter lit and the number in it) and "PlayerLed.Off", the
// device pictures "Controler.Pad", "Controler.Wheel", "Controler.Key" and "Controler.None", and
// the help bar's button icons, the pad set "x360pad.<button>" and the keyboard set
// "keyboard.<key>". All 64 by 64 texels.
#pragma once
#include "FeArt.h"

#include <string>
#include <vector>

namespace qetool {

class FeArtFont;

// Appends them in a fixed order; false with a message when the face lacks a glyph of a label.
bool addPlayerArt(const FeArtFont& font, std::vector<FeArtPicture>* out, std::string* error);

} // namespace qetool
