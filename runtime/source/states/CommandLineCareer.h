// A command-line race that counts for a profile ("-profile", "-event"): the event structure the
// race counts for, the first local player's profile loaded before the race and saved after it,
// and the race's statistics and career result in between. Update thread only.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace game {

class GameModule;
class Player;

// The completion the save system calls with a SaveCompletion code.
typedef void (*CareerSaveCompletion)(void* object, qevo::QEerrno result);

// "Race.event" set: its structure becomes current, over the event the race was set up with
// (career: championship 0 of that one event; free play: a single race). Nothing otherwise.
void startCommandLineEvent(GameModule* game);

// "Race.profile" set: asks the save system for the first local player's profile. False when not
// asked (no switch, no such player, no save system); then no completion comes.
bool requestCommandLineProfileLoad(GameModule* game, CareerSaveCompletion complete, void* object);
// What follows a profile load: the career content checks over what was read.
void afterCommandLineProfileLoad(GameModule* game, qevo::QEerrno result);

// At the classification: the statistics gathered and folded, then the career's race-finished
// step for the lead player. Nothing without "Race.profile".
void finishCommandLineCareer(GameModule* game);
// Asks for the profile to be saved; false when not asked.
bool requestCommandLineProfileSave(GameModule* game, CareerSaveCompletion complete, void* object);

// The first local profile player of a command-line race; null without one.
Player* commandLineProfilePlayer(GameModule* game);

} // namespace game
