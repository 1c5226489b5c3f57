// The game audio components and their factories.
#include "osd/HudAudioComponents.h"

#include "audio/AudioAssetGroupManager.h"
#include "audio/AudioSlotTable.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "osd/HudSystems.h"

#include <cstdio>

namespace game {

using namespace qevo;

namespace {

// Two components tie world objects to the HUD audio system. The helper reports the start and end
// of its world, while the manager component owns an AudioAssetGroupManager built from the
// instance's keys and forwards event pins to it. Initialise finds the event component and creates
// the manager, onActivate hooks up the pins in this table, onPin passes each one on, and release
// unregisters and frees the manager. Both share the system pointer, which may be null, and the
// manager lives in that system's pool.
const char* const s_pinNames[] = {"load_bank_01", "load_bank_02", "load_bank_03", "start_music", "stop_music",
                                  "vol_event_1",  "vol_event_2",  "vol_event_3",  "vol_event_4", "vol_event_5",
                                  "vol_event_6",  "vol_event_7",  "vol_event_8",  "vol_event_9", "vol_event_10"};

// Climbs the parent links to the topmost hierarchy and searches from there, so a component nested
// in a sub-hierarchy still starts at the root. Null when the component has no parent or the type
// is not found.
QeGameComponent* findSibling(const QeGameComponent& component, const QeObjectTypeInfo& type)
{
    QeGameComponentHierarchy* owner = component.parent;
    while (owner != nullptr && owner->parent != nullptr)
        owner = owner->parent;
    return owner != nullptr ? owner->findComponent(&type) : nullptr;
}

void readId(const QeGameObjectScopeChain& scopes, const char* key, uint32_t* out)
{
    // A missing key leaves *out as it was. The cast keeps the bit pattern, so a stored -1 is read
    // as 4294967295.
    int32_t value = 0;
    if (readComponentInt(scopes, key, &value))
        *out = uint32_t(value);
}

// The keys of the instance; a missing key stays 0 or empty.
void readKeys(const QeGameObjectScopeChain& scopes, QeIAllocPool& pool, AudioAssetGroupKeys* keys)
{
    char key[32];
    for (uint32_t group = 0; group < AudioAssetGroupKeys::kGroups; ++group) {
        // Keys count from 1 and the arrays from 0: group 0 with trigger 1 reads "snd.b1.trig2"
        // into triggers[0][1].
        snprintf(key, sizeof(key), "snd.assetgroup%u", group + 1);
        QeString name(pool);
        if (scopes.getText(key, name) == QE_OK && name.c_str() != nullptr)
            qeStringCopy(keys->groups[group], name.c_str(), AudioAssetGroupKeys::kNameBytes);
        snprintf(key, sizeof(key), "snd.bnk%u.start", group + 1);
        readId(scopes, key, &keys->start[group]);
        snprintf(key, sizeof(key), "snd.bnk%u.stop", group + 1);
        readId(scopes, key, &keys->stop[group]);
        for (uint32_t trigger = 0; trigger < AudioAssetGroupKeys::kTriggers; ++trigger) {
            snprintf(key, sizeof(key), "snd.b%u.trig%u", group + 1, trigger + 1);
            readId(scopes, key, &keys->triggers[group][trigger]);
        }
    }
}

RaceComponentFactory<HudAudioHelperComponent, HudAudioSystem> s_helperFactory("HudAudioHelperComponent");
RaceComponentFactory<AudioAssetGroupManagerComponent, HudAudioSystem> s_managerFactory("AudioAssetGroupManager");

} // namespace

const QeObjectTypeInfo HudAudioHelperComponent::typeInfo("HudAudioHelperComponent", "HudAudioHelperComponent",
                                                         &QeGameComponent::typeInfo);
const QeObjectTypeInfo AudioAssetGroupManagerComponent::typeInfo("AudioAssetGroupManager", "AudioAssetGroupManagerComponent",
                                                                 &QeGameComponent::typeInfo);

const QeObjectTypeInfo* HudAudioHelperComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno HudAudioHelperComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    // The world start is announced only once the base component has initialised.
    if (err == QE_OK && system != nullptr)
        system->onWorldStart(system->isFrontEndWorld());
    return err;
}

QEerrno HudAudioHelperComponent::release(QeComponentFactoryList& factories)
{
    if (system != nullptr)
        system->onWorldEnd();
    return QeGameComponent::release(factories);
}

const QeObjectTypeInfo* AudioAssetGroupManagerComponent::getTypeInfo() const
{
    return &typeInfo;
}

AudioAssetGroupManagerComponent::~AudioAssetGroupManagerComponent()
{
    // Covers a component destroyed without release; after release the pointer is already null, so
    // nothing is freed twice.
    if (manager != nullptr && system != nullptr)
        qeDeleteFromPoolAndNull(system->getComponentPool(), manager);
}

QEerrno AudioAssetGroupManagerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // This lookup comes before the check for HUD audio, so an object without an event component
    // fails with QE_ENOENT even where no sound would play.
    events = static_cast<QeEventComponent*>(findSibling(*this, QeEventComponent::typeInfo));
    if (events == nullptr)
        return qeSetErrno(QE_ENOENT);
    // Success with manager left null; the later methods test for that and do nothing.
    if (system == nullptr || system->getSlots() == nullptr || system->getComponentPool() == nullptr)
        return QE_OK; // no HUD audio: the component stays silent
    QeIAllocPool* pool = system->getComponentPool();
    AudioAssetGroupKeys keys;
    readKeys(context.scopeChain, *pool, &keys);
    manager = qeNewFromPool<AudioAssetGroupManager>(pool, *system->getSlots());
    if (manager == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // If this fails, the manager is not registered as a music owner but stays in the field, and
    // release or the destructor frees it.
    err = manager->initialise(keys);
    if (err == QE_OK)
        system->registerMusicOwner(manager);
    return err;
}

QEerrno AudioAssetGroupManagerComponent::release(QeComponentFactoryList& factories)
{
    if (manager != nullptr && system != nullptr) {
        // Unregister first, while the pointer is still valid, so the system is not left holding a
        // freed manager.
        system->unregisterMusicOwner(manager);
        qeDeleteFromPoolAndNull(system->getComponentPool(), manager);
    }
    return QeGameComponent::release(factories);
}

QEerrno AudioAssetGroupManagerComponent::onActivate()
{
    if (events == nullptr || manager == nullptr)
        return QE_OK;
    // The component itself is the handler's user pointer and comes back as self in onPin, so it
    // has to outlive any event sent to it.
    for (const char* pin : s_pinNames)
        events->addEventHandler(AudioAssetGroupManager::pinId(pin), QeObjectEventHandler{&onPin, this});
    return QE_OK;
}

QEerrno AudioAssetGroupManagerComponent::onDeactivate()
{
    if (manager != nullptr)
        manager->deactivate();
    return QE_OK;
}

void AudioAssetGroupManagerComponent::onPin(void* self, uint32_t pinId, QeWorldObjectNode&)
{
    AudioAssetGroupManagerComponent* component = static_cast<AudioAssetGroupManagerComponent*>(self);
    // Handlers are added only when a manager exists, so null here means it has since been freed.
    if (component->manager != nullptr)
        component->manager->onPin(pinId);
}

QEerrno registerHudAudioComponents(QeComponentFactoryList& list, QeIAllocPool& pool, HudAudioSystem* system)
{
    // The second factory is tried only if the first registers; its error is otherwise returned
    // unchanged.
    QEerrno err = registerRaceComponent(list, pool, s_helperFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_managerFactory, system);
    return err;
}

} // namespace game
