// Least forms: track progress is not built yet.
#include "kart/KartTrackProgress.h"

namespace game {

void KartTrackProgress::update(float) {}

void KartPositionTracker::updateDistance() {}

} // namespace game
