// The driver scenes a command-line race plays after its classification: it has no sequencer
// documents, so the line-up and podium markers are sent as the sequencer would send them, and
// the drivers go through every scene mode in every such race. Their record goes into the race's
// summary with "-stats". Update thread.
#pragma once

namespace game {

class GameModule;

// Line-up (one marker per slot), then podium (the platforms shown and lit by place, each place
// placed at its kart, then a marker with a move drawn from 0 to 3), then the drivers' animation
// off. Nothing without the driver animation system or a message bus.
void playRaceResultScenes(GameModule& game);

// "stats driveranim ..." lines: the modes in the order they were set, then each driver action
// the system took, oldest first.
typedef void (*SceneLineSink)(void* context, const char* line);
void reportDriverScenes(GameModule& game, SceneLineSink sink, void* context);

} // namespace game
