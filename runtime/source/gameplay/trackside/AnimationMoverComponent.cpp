// The keyframe-animation mover: the clip's clock driven by the mover's orders.
#include "gameplay/trackside/AnimationMoverComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/animation/components/QeAnimAttributes.h"
#include "engine/systems/animation/module/QeAnimAssets.h"
#include "engine/systems/animation/playback/QeAnimPlayback.h"
#include "engine/systems/animation/playback/QeAnimPlayerList.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/MoverKinds.h"
#include "renderer/scene/models/QeRnSkeleton.h"

namespace game {

using namespace qevo;

// Plays one animation clip under the control of a mover's start and loop settings. initialise
// acquires the clip, builds a playback over its time range and points the player at this
// component's clock; onActivate binds the model and joins the player list, and onDeactivate undoes
// both. move only writes the clock when a start is due or ordered, then clears the running flag so
// that the player carries on alone. The list holds a pointer into the playback, so the player must
// leave it before the playback is deleted.
const QeObjectTypeInfo AnimationMoverComponent::typeInfo("MoverAnimation", "AnimationMoverComponent",
                                                         &MoverBaseClass::typeInfo);

AnimationMoverComponent::AnimationMoverComponent(MoverManagerSystem* manager, QeIAllocPool& pool, QeAnimPlayerList* list)
    : MoverBaseClass(manager, pool), pool(pool), players(list)
{
    // No nodes: the clip is the path.
    nodesResolved = true;
}

AnimationMoverComponent::~AnimationMoverComponent()
{
    if (listed && players != nullptr)
        players->remove(&playback->player);
    dropClip();
}

const QeObjectTypeInfo* AnimationMoverComponent::getTypeInfo() const
{
    return &typeInfo;
}

// The playback was initialised from the clip's channels, so it goes first and the clip reference
// is given up last. Both pointers end up null, which makes a repeated call harmless.
void AnimationMoverComponent::dropClip()
{
    if (playback != nullptr) {
        playback->releaseTargets();
        qeDeleteFromPoolAndNull(&pool, playback);
    }
    if (clip != nullptr)
        clip->release();
    clip = nullptr;
}

QEerrno AnimationMoverComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = MoverBaseClass::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // Set again after the base call, so the mover counts as resolved whatever the base class left
    // there.
    nodesResolved = true;
    uint64_t id = 0;
    if (qeAnimReadAssetId(context.scopeChain, "Animation", &id) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    // A second initialise must give back the earlier playback and clip reference before taking new
    // ones.
    dropClip();
    clip = qeAnimAcquireClip(resolver, id);
    if (clip == nullptr)
        return qeSetErrno(QE_ENOENT);
    float start = 0.0f, end = 0.0f;
    clip->channels.getTimeRange(&start, &end);
    // A clip whose keys run from 2.0 to 5.0 gives a start of 2.0 and a length of 3.0.
    const float length = end - start;
    playback = qeNewFromPool<QeAnimPlayback>(&pool, pool);
    if (playback == nullptr)
        return qeSetErrno(QE_ENOMEM);
    result = playback->init(clip->channels, length, length, start, players != nullptr ? players->getRegistry() : nullptr, 0);
    if (result != QE_OK)
        return qeSetErrno(result);
    // The player works on this component's own clock, so what setClipTime and move write there is
    // what it plays.
    playback->player.clock = &clock;
    setClipTime(start, length);
    model = qeAnimFindSiblings(*this).model;
    return QE_OK;
}

void AnimationMoverComponent::setClipTime(float start, float length)
{
    clock.length = length;
    clock.duration = length;
    clock.start = start;
    clock.setTime(0.0f);
    // A mover that starts by itself plays from the first frame.
    clock.playing = settings != nullptr && settings->running;
    // Must follow the read of the running flag above, because applyLoopMode clears that flag.
    applyLoopMode();
}

void AnimationMoverComponent::applyLoopMode()
{
    const MoverLoopBehaviour loop = settings != nullptr ? settings->getLoopBehaviour() : MoverLoopBehaviour::Reset;
    const bool looping = loop == MoverLoopBehaviour::Loop || loop == MoverLoopBehaviour::PingPong;
    clock.looping = looping;
    // Looping modes store 0 here, the play-once modes 1.
    clock.loops = looping ? 0 : 1;
    // Clearing the flag makes each start a one-time event; otherwise move would set the clock from
    // race time on every call.
    if (settings != nullptr)
        settings->running = false;
}

QEerrno AnimationMoverComponent::release(QeComponentFactoryList& factories)
{
    if (listed && players != nullptr)
        players->remove(&playback->player);
    // Cleared so that the destructor does not remove the player a second time.
    listed = false;
    dropClip();
    model = nullptr;
    return MoverBaseClass::release(factories);
}

QEerrno AnimationMoverComponent::onActivate()
{
    const QEerrno result = MoverBaseClass::onActivate();
    nodesResolved = true;
    if (playback == nullptr)
        return result;
    if (model != nullptr)
        playback->bindTargets(model, false, settings != nullptr ? settings->getName() : "");
    // listed becomes true only when the add succeeds, so the removals elsewhere never act on a
    // player that was not added.
    if (!listed && players != nullptr)
        listed = players->add(&playback->player) == QE_OK;
    return result;
}

QEerrno AnimationMoverComponent::onDeactivate()
{
    // The player leaves the list before its targets are released.
    if (listed && players != nullptr)
        players->remove(&playback->player);
    listed = false;
    if (playback != nullptr)
        playback->releaseTargets();
    return MoverBaseClass::onDeactivate();
}

void AnimationMoverComponent::move(float raceTime)
{
    if (settings == nullptr)
        return;
    // The collision shape follows the clip's pose chain from where the object was placed.
    const QeRnSkeletonPose* pose = model != nullptr ? model->getPose() : nullptr;
    if (staticShape != nullptr && pose != nullptr && pose->local != nullptr && pose->getBoneCount() != 0) {
        const QeMatrix4 shape = moverPoseChainMatrix(pose->local, pose->getBoneCount(), settings->startMatrix);
        staticShape->onTransformChanged(&shape.row[0].x);
    }
    // Only Reset rewinds an ended clip; with Stop the clock stays at the end. This runs before the
    // start check, so a start due in the same call overrides the rewind.
    if (!clock.playing && clock.time >= clock.length && settings->getLoopBehaviour() == MoverLoopBehaviour::Reset)
        clock.setTime(0.0f);
    // The time since the due moment is kept: with startTime 12.0 and raceTime 12.5, lastTime
    // becomes 12.0 and the clock is set to 0.5 below. Zeroing startTime stops the same start from
    // firing again.
    if (!settings->running && startTime > 0.0f && raceTime >= startTime) {
        lastTime = startTime;
        settings->running = true;
        startTime = 0.0f;
    }
    // Reached both by the start above and by a running flag set elsewhere; in the second case
    // lastTime is whatever that order left.
    if (settings->running) {
        clock.setTime(raceTime - lastTime);
        clock.playing = true;
        applyLoopMode();
    }
}

} // namespace game
