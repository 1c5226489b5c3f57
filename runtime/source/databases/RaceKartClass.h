// The race's kart class, a process-wide race setting: 0, 1 or 2 for the handling classes
// "50cc", "100cc" and "150cc". Written by the event set-up and the "kartcc" command, read when
// a kart's handling is bound and wherever a value exists per class; update thread only.
#pragma once

namespace game {

constexpr int kRaceKartClasses = 3;
int raceKartClass();
void setRaceKartClass(int kartClass); // stored as given; readers check the range

} // namespace game
