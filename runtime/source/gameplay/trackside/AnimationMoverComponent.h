// The keyframe-animation mover: plays one clip on the object's model. The mover's orders (start,
// pause, continue, the host's messages) set the clip's clock on race time; from then on the
// animation module's player list carries the playback. "reset" and "stop" play the clip once
// ("reset" rewinds it when it has ended), "loop" and "ping pong" loop it. Update thread.
#pragma once
#include "engine/systems/animation/playback/QeAnimClock.h"
#include "gameplay/trackside/MoverBaseClass.h"

#include <cstdint>

namespace qevo {
class QeAnimClipAsset;
class QeAnimPlayback;
class QeAnimPlayerList;
class QeIPoseContainer;
} // namespace qevo

namespace game {

class AnimationMoverComponent : public MoverBaseClass {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverAnimation", parent "MoverBaseClass"

    // players: the animation module's list (null in tools and tests: the clock is then only set).
    AnimationMoverComponent(MoverManagerSystem* manager, qevo::QeIAllocPool& pool, qevo::QeAnimPlayerList* players);
    ~AnimationMoverComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // "Animation" (87 when missing, 2 when it names no loaded clip): the clock over the clip's
    // time range, playing when the mover starts by itself, and the bindings to the model.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    // Binds the model and joins the player list.
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override;
    // A start that has come due sets the clock to the time since then; a play-once "reset" clip
    // that has ended goes back to its first frame.
    void move(float raceTime) override;

    // The clock over [start, start + length] of clip time, one clip time per second, its play
    // mode from the loop behaviour (initialise does this from the clip).
    void setClipTime(float start, float length);
    const qevo::QeAnimClock& getClock() const { return clock; }
    qevo::QeAnimClock& getClock() { return clock; }
    bool isListed() const { return listed; }

private:
    // Play once or loop by the loop behaviour; the mover's running flag hands over to the clock.
    void applyLoopMode();
    void dropClip();

    qevo::QeIAllocPool& pool;
    qevo::QeAnimPlayerList* players;
    qevo::QeAnimClock clock;                   // the player's clock
    qevo::QeAnimPlayback* playback = nullptr; // the clip's bindings and player, from the pool
    qevo::QeAnimClipAsset* clip = nullptr; // one reference
    qevo::QeIPoseContainer* model = nullptr;
    bool listed = false; // the player is in the player list
};

} // namespace game
