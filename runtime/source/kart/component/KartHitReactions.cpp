// The kart's own side of being hit: the bubble, the hit-reaction timers and the camera effect.
#include "kart/component/Kart.h"

#include "kart/animation/KartSkinComponent.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartGlobalValues.h"

namespace game {

namespace {

// Puts a kart into its hit state, either a plain reaction or the bubble. Both paths load the
// reaction time and the power-up lockout from the global values; the bubble also resets its own
// clocks, ends a waiting boost and picks a shell. The lockout is what canUsePowerup checks before
// an item may be used.
constexpr uint32_t kEffectCollisionBubble = 8;

enum HitReactionKind : uint32_t { kHitReactionNormal = 1, kHitReactionBubbled = 2 };
enum BubbleShell : uint32_t { kShellHoming = 0, kShellRicochet = 1, kShellTrap = 2 };
enum : uint32_t { kKindRicochet = 0, kKindHoming = 1, kKindTripleRicochet = 7, kKindTripleHoming = 8 };

} // namespace

// The two enums number their entries differently: ricochet kinds 0 and 7 give shell 1, homing
// kinds 1 and 8 give shell 0. Any other kind gets the trap shell.
uint32_t Kart::bubbleShellOfKind(uint32_t kind)
{
    if (kind == kKindRicochet || kind == kKindTripleRicochet)
        return kShellRicochet;
    if (kind == kKindHoming || kind == kKindTripleHoming)
        return kShellHoming;
    return kShellTrap;
}

void Kart::startHitReaction(bool bubbled)
{
    const KartGlobalValues& values = kartGlobalValues();
    // The kind stays normal even when bubbled is true; that flag only selects the two durations.
    hitReactionKind = kHitReactionNormal;
    hitReactionTime = values.get(bubbled ? KG_K2P_HIT_REACTION_MODIFIER_ACTIVE_TIME_BUBBLED
                                         : KG_K2P_HIT_REACTION_MODIFIER_ACTIVE_TIME);
    powerupDisableTime =
        values.get(bubbled ? KG_K2P_DISABLE_POWERUP_USE_TIMER_BUBBLED : KG_K2P_DISABLE_POWERUP_USE_TIMER);
}

void Kart::enterBubble(uint32_t kind)
{
    // A second hit during a bubble changes nothing, so it can't restart the timers or replace the
    // kind.
    if (inBubble != 0 || (skinComponent != nullptr && skinComponent->isBubbleRequestActive()))
        return;
    const KartGlobalValues& values = kartGlobalValues();
    hitReactionKind = kHitReactionBubbled;
    hitReactionTime = values.get(KG_K2P_HIT_REACTION_MODIFIER_ACTIVE_TIME_BUBBLED);
    powerupDisableTime = values.get(KG_K2P_DISABLE_POWERUP_USE_TIMER_BUBBLED);
    inBubble = 1;
    bubbleHold = 1;
    bubbleTime = 0.0f;
    bubbleReleaseTime = 0.0f;
    bubbleKind = kind;
    vfx.playDustBurst();
    // A boost waiting for its animation is lost in the bubble; its listeners hear that it ended.
    if (pendingBoost != 0) {
        kartSendBoostApplied(*this, pendingBoost, false);
        pendingBoost = 0;
    }
    // Force feedback needs a player to receive it; the bubble itself starts without one.
    if (owner != nullptr && player != nullptr)
        owner->startForceFeedback(*player, kEffectCollisionBubble, "collision_bubble", 1.0f, 1.0f, 0);
    bubbleShell = int32_t(bubbleShellOfKind(kind));
}

void Kart::triggerCameraEffect(const char* name)
{
    if (owner != nullptr)
        owner->triggerCameraEffect(*this, name);
}

} // namespace game
