/*
 * Holds one installed function with its user pointer and forwards each event to it, dropping
 * events while none is installed; removal clears both.
 */
#include "animation/AnimationEventSound.h"

namespace game {

namespace {
AnimationEventSoundPlayer s_player = nullptr;
void* s_user = nullptr;
} // namespace

void setAnimationEventSoundPlayer(AnimationEventSoundPlayer player, void* user)
{
    s_player = player;
    s_user = player != nullptr ? user : nullptr;
}

void playAnimationEventSound(const qevo::QeMorphemeEvent& event, Kart* kart)
{
    if (s_player != nullptr)
        s_player(s_user, event, kart);
}

} // namespace game
