// The race's kart class setting.
#include "databases/RaceKartClass.h"

namespace game {

static int currentKartClass = 0;

int raceKartClass()
{
    return currentKartClass;
}

void setRaceKartClass(int kartClass)
{
    currentKartClass = kartClass;
}

} // namespace game
