/*
 * Ties one clip to everything needed to play it. init() sets the clock, builds the target list and
 * the data derived from it, and points the player at these members; bindTargets() then adds the
 * skeleton and camera targets that receive the output. The player and the camera target hold plain
 * pointers into this object, and releaseTargets() undoes the binding before the members go away.
 */
#include "engine/systems/animation/playback/QeAnimPlayback.h"

#include "engine/systems/animation/keyframes/QeKeyframeChannelSet.h"

namespace qevo {

QeAnimPlayback::QeAnimPlayback(QeIAllocPool& owner)
    : pool(owner), bones(owner), skeleton(owner, bones), keys(owner), player(owner)
{
}

QeAnimPlayback::~QeAnimPlayback()
{
    releaseTargets();
    bindings.clear();
}

QEerrno QeAnimPlayback::init(const QeKeyframeChannelSet& clip, float period, float duration, float start,
                             QePropertyRegistry* registry, uint32_t maxKeys)
{
    clock.length = period;
    clock.duration = duration;
    clock.start = start;
    clock.loops = 1;
    clock.setTime(0.0f);
    if (qeFillNameTable(targets, 0, clip) < 0 || bindings.bind(clip, targets) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = bones.setRows(&targets);
    if (err == QE_OK)
        err = output.init(targets.slotCount(0));
    if (err == QE_OK)
        err = keys.init(clip, maxKeys);
    if (err != QE_OK)
        return qeSetErrno(err);
    camera.setup(&targets, registry);
    // Assigned only after every step succeeded: if a first init() fails they stay null and step()
    // does nothing. The clip is kept by address, so it must outlive its use by the player.
    player.clock = &clock;
    player.channelSet = &clip;
    player.bindings = &bindings;
    player.output = &output;
    return QE_OK;
}

QEerrno QeAnimPlayback::bindTargets(QeIPoseContainer* model, bool withCamera, const char* owner)
{
    QEerrno result = QE_OK;
    if (model != nullptr) {
        QEerrno err = bones.build(model);
        if (err == QE_OK)
            err = skeleton.bind();
        if (err == QE_OK)
            err = player.addTarget(&skeleton);
        // True only once the target is in the player's list, so releaseTargets() removes just what
        // was added.
        skeletonBound = err == QE_OK;
        if (err != QE_OK) {
            skeleton.release();
            result = err;
        }
    }
    if (withCamera) {
        camera.bind(owner);
        QEerrno err = player.addTarget(&camera);
        cameraBound = err == QE_OK;
        if (err != QE_OK) {
            camera.release();
            result = err;
        }
    }
    return result;
}

void QeAnimPlayback::releaseTargets()
{
    if (skeletonBound)
        player.removeTarget(&skeleton);
    if (cameraBound)
        player.removeTarget(&camera);
    skeletonBound = cameraBound = false;
    skeleton.release();
    camera.release();
    bones.clear();
}

void QeAnimPlayback::rewind()
{
    clock.setTime(0.0f);
    clock.playing = true;
}

} // namespace qevo
