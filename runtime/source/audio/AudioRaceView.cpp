// The race view's interface; the game's answers it in osd/HudAudioServices.
#include "audio/AudioRaceView.h"

namespace game {

AudioRaceView::~AudioRaceView() = default;

} // namespace game
