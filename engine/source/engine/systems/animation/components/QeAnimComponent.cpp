/*
 * Plays one keyframe clip by putting its player into the shared player list and taking it out
 * again. Initialisation takes a reference on the clip, sets up the playback from it and finds the
 * siblings; activation binds them as targets and registers the events, and deactivation takes back
 * the ticker, the targets and the list entry. The playing flag says whether the component should
 * play and outlives a deactivation, while the clock's own flag serves suspend and resume. Keys
 * fire from a separate ticker.
 */
#include "engine/systems/animation/components/QeAnimComponent.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/animation/components/QeAnimAttributes.h"
#include "engine/systems/animation/module/QeAnimAssets.h"
#include "engine/systems/animation/module/QeAnimModule.h"
#include "engine/systems/animation/playback/QeAnimPlayerList.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

namespace qevo {

const QeObjectTypeInfo QeAnimComponent::typeInfo("Anim", "QeAnimComponent", &QeGameComponent::typeInfo);

namespace {
const uint32_t kPlay = QeNameHash("play").value;
const uint32_t kStop = QeNameHash("stop").value;
const uint32_t kSuspend = QeNameHash("suspend").value;
const uint32_t kResume = QeNameHash("resume").value;
} // namespace

const QeObjectTypeInfo* QeAnimComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeAnimComponent::QeAnimComponent(QeIAllocPool& owner, QeAnimPlayerList* list, QeAnimModule* animModule)
    : ticker(&QeAnimComponent::onTick, this), pool(owner), players(list), module(animModule), playback(owner),
      properties(owner), ownerName(owner)
{
}

QeAnimComponent::~QeAnimComponent()
{
    properties.release();
    playback.releaseTargets();
    if (clip != nullptr)
        clip->release();
}

QEerrno QeAnimComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const QeGameObjectScopeChain& chain = context.scopeChain;
    uint64_t id = 0;
    // A "guid" of the wrong type is reported like a missing one: either failure becomes
    // QE_ENOATTR.
    if (qeAnimReadAssetId(chain, "guid", &id) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    if (ownerName.assign(context.getInstanceName()) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    clip = qeAnimAcquireClip(resolver, id);
    if (clip == nullptr)
        return qeSetErrno(QE_ENOENT);

    float start = 0.0f, end = 0.0f;
    clip->channels.getTimeRange(&start, &end);
    QePropertyRegistry* registry = players != nullptr ? players->getRegistry() : nullptr;
    // Duration and clip length are the same here: keys from 2 to 5 give 3 for both, with start 2.
    err = playback.init(clip->channels, end - start, end - start, start, registry, UINT32_MAX);
    if (err != QE_OK)
        return qeSetErrno(err);
    int32_t loops = 0;
    // The results of both reads are ignored on purpose of the defaults: without the attributes,
    // loops stays 0 and `playing` stays true.
    qeAnimReadInt(chain, "loopCount", &loops);
    playback.clock.loops = uint32_t(loops);
    qeAnimReadBool(chain, "autoStart", &playing);

    const QeAnimSiblings siblings = qeAnimFindSiblings(*this);
    hierarchicalModel = siblings.hierarchicalModel;
    if (hierarchicalModel)
        properties.setup(&playback.targets, registry);
    events = siblings.events;
    model = siblings.model;
    camera = siblings.camera;
    return QE_OK;
}

QEerrno QeAnimComponent::release(QeComponentFactoryList& factories)
{
    // The player list must never keep a player whose component is gone.
    if (active)
        onDeactivate();
    properties.release();
    playback.releaseTargets();
    if (clip != nullptr)
        clip->release();
    // Cleared so that the destructor does not give back the same reference a second time.
    clip = nullptr;
    return QeGameComponent::release(factories);
}

QEerrno QeAnimComponent::onActivate()
{
    active = true;
    // The ticker only fires keys, so a clip without keys needs none. The flag records success, so
    // that deactivation removes only what was added.
    if (playback.keys.hasKeys() && module != nullptr)
        tickerAdded = module->addTicker(&ticker) == QE_OK;
    playback.bindTargets(model, camera != nullptr, ownerName.c_str());
    if (hierarchicalModel && properties.bind(ownerName.c_str()) == QE_OK)
        propertiesBound = playback.player.addTarget(&properties) == QE_OK;
    // Added directly, because play() returns at once when the flag is already set.
    if (playing && players != nullptr)
        players->add(&playback.player);
    QEerrno result = QE_OK;
    if (events != nullptr) {
        for (uint32_t id : {kPlay, kStop, kSuspend, kResume}) {
            QEerrno err = events->addEventHandler(id, QeObjectEventHandler{&QeAnimComponent::onEvent, this});
            result = err != QE_OK ? err : result;
        }
    }
    return result;
}

QEerrno QeAnimComponent::onDeactivate()
{
    active = false;
    if (tickerAdded && module != nullptr)
        module->removeTicker(&ticker);
    tickerAdded = false;
    // The flag stays set, so the next activation plays again.
    if (playing && players != nullptr)
        players->remove(&playback.player);
    // The target must leave the player before it is released below, or the player would keep a
    // released target.
    if (propertiesBound)
        playback.player.removeTarget(&properties);
    propertiesBound = false;
    properties.release();
    playback.releaseTargets();
    return QE_OK;
}

void QeAnimComponent::play()
{
    if (playing)
        return;
    // Clearing the fired marks lets the keys fire again in the new run.
    playback.keys.clearFired();
    if (players != nullptr)
        players->add(&playback.player);
    playing = true;
}

void QeAnimComponent::stop()
{
    if (!playing)
        return;
    playback.keys.clearFired();
    if (players != nullptr)
        players->remove(&playback.player);
    playing = false;
}

void QeAnimComponent::rewind()
{
    playback.rewind();
}

void QeAnimComponent::onEvent(void* context, uint32_t eventId, QeWorldObjectNode&)
{
    QeAnimComponent& self = *static_cast<QeAnimComponent*>(context);
    if (eventId == kPlay) {
        // The rewind comes first and unconditionally, so a play event restarts a clip that is
        // already playing, for which play() does nothing.
        self.rewind();
        self.play();
    } else if (eventId == kStop) {
        self.stop();
    } else if (eventId == kSuspend) {
        // The player stays in the list and the component's flag stays set; only the clock's flag
        // changes, which also stops the keys in onTick.
        self.playback.clock.playing = false;
    } else if (eventId == kResume) {
        self.playback.clock.playing = true;
    }
}

void QeAnimComponent::onTick(void* self, double dt)
{
    QeAnimComponent& c = *static_cast<QeAnimComponent*>(self);
    QeAnimPlayback& p = c.playback;
    if (!c.playing || !p.clock.playing)
        return;
    // The -1 stands where QeMultiAnimComponent passes its slot index.
    p.keys.tick(p.clock.localTime, float(dt), c.events, -1);
}

} // namespace qevo
