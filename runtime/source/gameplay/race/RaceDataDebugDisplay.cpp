// The race-data debug views; their drawing comes with the race code.
#include "gameplay/race/RaceDataDebugDisplay.h"

namespace game {

void drawRaceDataDebugView(RaceDataView, int32_t)
{
}

} // namespace game
