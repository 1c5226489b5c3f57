// The layouts' particle-effect emitter.
#include "ui/controls/FxEmitter.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/GameModule.h"
#include "kart/module/KartGameServices.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/ElementPlacement.h"
#include "utils/DefaultParticlePackage.h"

#include <cstdio>

namespace ui {

using qevo::qeUIHashName;

namespace {

constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kDeactivate = qeUIHashName("deactivate");
constexpr uint32_t kStop = qeUIHashName("stop");
constexpr uint32_t kPlay = qeUIHashName("play");
// One slot is enough because an emitter keeps a single effect handle at a time.
constexpr uint32_t kEffectSlots = 1;
constexpr uint32_t kDefaultPackIndex = 0;

} // namespace

qevo::QEerrno findFxEmitterServices(FxEmitterServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    game::KartGameServices* kartServices = game->getKartServices();
    FxEmitterServices services;
    // Missing kart services are not an error here: the spawner stays null, the call still
    // succeeds, and spawnAt later refuses to spawn.
    services.spawner = kartServices != nullptr ? kartServices->getParticleEffectSpawner() : nullptr;
    *out = services;
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo FxEmitter::typeInfo("FxEmitter", "FxEmitter", &qevo::QeUIControl::typeInfo);

FxEmitter::~FxEmitter()
{
    despawn();
}

const char* FxEmitter::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno FxEmitter::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findFxEmitterServices);
    if (err != qevo::QE_OK)
        return err;
    const char* type = nullptr;
    uint32_t length = 0;
    reader.getTextView("emitter_type", &type, &length);
    char text[kTypeBytes] = {};
    // The view is a pointer with a length, so the precision limits the copy to the view instead of
    // relying on a terminator. Without the property this yields an empty name, and a long one is
    // cut to 63 characters.
    std::snprintf(text, sizeof(text), "%.*s", int(type != nullptr ? length : 0), type != nullptr ? type : "");
    setEmitterType(text);
    bool flag = false;
    // A layout without "auto_start" keeps the value already set, for instance through
    // setAutoStart.
    if (reader.getBool("auto_start", &flag) == qevo::QE_OK)
        autoStart = flag;
    return qevo::QE_OK;
}

void FxEmitter::setEmitterType(const char* type)
{
    std::snprintf(emitterType, sizeof(emitterType), "%s", type != nullptr ? type : "");
}

void FxEmitter::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                            uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    if (pin.toPin == kActivate) {
        activate();
    } else if (pin.toPin == kDeactivate) {
        despawn();
    } else if (pin.toPin == kStop) {
        stop();
    } else if (pin.toPin == kPlay) {
        start();
    }
}

void FxEmitter::activate()
{
    // A second "activate" never spawns another effect. It restarts the existing one with
    // auto-start on and does nothing otherwise.
    if (spawned) {
        if (autoStart)
            start();
        return;
    }
    qevo::QeMatrix4 world;
    // When the element has no world transform or the spawn fails, spawned stays false, so a later
    // "activate" tries again from the beginning.
    if (!elementWorldTransform(*this, &world) || !spawnAt(world))
        return;
    spawned = true;
    playing = true;
}

bool FxEmitter::spawnAt(const qevo::QeMatrix4& world)
{
    if (services.spawner == nullptr || owner == nullptr)
        return false;
    // The table is built on the first spawn only. If the effect cannot be created afterwards, the
    // table stays, and the next attempt skips straight to creating.
    if (effects.getCapacity() == 0) {
        const uint64_t pack = game::defaultParticlePackageId();
        // The member starts out with a null pool, so the owner's allocator has to be set before
        // construct makes the slot.
        effects.setPool(&owner->getAllocator());
        if (effects.construct(kEffectSlots, &pack, 1, services.spawner) != qevo::QE_OK)
            return false;
    }
    // The setup comes before create because create is passed the name held in the effect handle
    // object.
    effect.setup(emitterType, nullptr, nullptr, kDefaultPackIndex);
    effect.table = &effects;
    effect.handle = effects.create(effect.name, kDefaultPackIndex, true);
    if (!effects.isValid(effect.handle))
        return false;
    // Placed before it starts, so its first particles leave from the element, not the origin.
    effect.apply(world);
    // Without auto-start the effect is created and placed but not acquired here; the "play" signal
    // does that through start().
    if (autoStart)
        effect.acquire(true);
    return true;
}

// Takes the effect out and returns the emitter to its unspawned state. "deactivate", release() and
// the destructor all end here, so it can run more than once, also when nothing was ever spawned.
void FxEmitter::despawn()
{
    // The slot array goes with the object: an emitter that no layout activates again keeps nothing.
    effects.clearAll();
    effects.setPool(nullptr);
    // The old handle named a slot of the table just cleared, so it must not outlive it.
    effect.handle = game::ParticleEffectTable::kNoHandle;
    spawned = false;
}

void FxEmitter::start()
{
    effect.acquire(true);
    playing = true;
}

void FxEmitter::stop()
{
    effect.release(true);
    playing = false;
}

void FxEmitter::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // Before "activate" and after "deactivate" there is no effect to move or stop.
    if (!spawned)
        return;
    const auto* element = static_cast<const qevo::QeUIElementBase*>(getOwningElement());
    qevo::QeMatrix4 world;
    if (element == nullptr || !elementWorldTransform(*this, &world))
        return;
    // Testing playing makes the stop happen once, not on each hidden frame. Showing the element
    // again does not restart the effect from here; that takes "play", or "activate" with
    // auto-start on.
    if (element->isHidden() && playing)
        stop();
    // The transform is applied to a stopped effect too, so a later "play" starts at the element's
    // current place.
    effect.apply(world);
}

void FxEmitter::release()
{
    // The table's slot came from the owner's allocator, so it is given back before the base class
    // releases the control.
    despawn();
    QeUIControl::release();
}

qevo::QEerrno FxEmitter::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<FxEmitter>(module, blockCount);
}

} // namespace ui
