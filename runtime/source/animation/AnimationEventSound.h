// The animation-event sound handler: every event of a kart's driver, head or kart network that
// may carry a sound passes through it with its kart. The sound side installs the player that
// chooses and plays the sound; without one nothing plays. Update thread.
#pragma once
#include <cstdint>

namespace qevo {
struct QeMorphemeEvent;
}

namespace game {

class Kart;

typedef void (*AnimationEventSoundPlayer)(void* user, const qevo::QeMorphemeEvent& event, Kart* kart);

// Replaces the installed player; a null function removes it.
void setAnimationEventSoundPlayer(AnimationEventSoundPlayer player, void* user);
// Hands the event, with its kart (may be null), to the installed player.
void playAnimationEventSound(const qevo::QeMorphemeEvent& event, Kart* kart);

} // namespace game
