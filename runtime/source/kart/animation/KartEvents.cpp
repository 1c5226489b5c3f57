// The KartEvents component.
#include "kart/animation/KartEvents.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartMessages.h"
#include "kart/module/KartModule.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo KartEvents::typeInfo("KartEvents", "KartEvents", &QeGameComponent::typeInfo);

const char* const kKartWheelParts[kKartWheelPartCount] = {"tyre_bl",  "tyre_br",  "tyre_fr",
                                                          "tyre_fl",  "wheels_f", "wheels_b"};

// Bit g of the mask selects lists[g]: bit 0 the wheels, bit 1 the body, bit 2 the nose. A mask of
// 5 thus changes wheels and nose and leaves the body alone. Parts are looked up by name at each
// call, so no index is kept for a model that may change.
void kartSetMeshGroupsVisible(QeModelComponent* model, uint32_t groups, bool visible)
{
    static const char* const body[] = {"main_body", "internal_elements"};
    static const char* const nose[] = {"ds1_nose", "ds2_parts"};
    static const struct {
        const char* const* parts;
        uint32_t count;
    } lists[] = {{kKartWheelParts, kKartWheelPartCount}, {body, 2}, {nose, 2}};
    if (model == nullptr)
        return;
    // The 3 is the length of lists; a new group needs a row there, a higher bound here and a mask
    // bit of the same position.
    for (uint32_t g = 0; g < 3; ++g) {
        if ((groups & (1u << g)) == 0)
            continue;
        for (uint32_t i = 0; i < lists[g].count; ++i)
            model->setPartVisible(model->findPart(lists[g].parts[i]), visible);
    }
}

// Groups the bubble kinds by burst effect: kind 8 gives 0, kind 7 gives 1, and a kind not listed,
// such as 3, falls to 2.
uint32_t kartBubbleBurstVariant(uint32_t bubbleKind)
{
    switch (bubbleKind) {
    case 1:
    case 8:
        return 0;
    case 0:
    case 7:
        return 1;
    default:
        return 2;
    }
}

KartEvents::KartEvents()
{
    // The name must be set before activation, since onActivate() subscribes under it. The binding
    // stores this object, so the record must not outlive it.
    forceVisibility.name = "FORCEKARTVIS";
    forceVisibility.priority = 0xffff;
    forceVisibility.bind<KartEvents, &KartEvents::onForceKartVisibility>(this);
}

KartEvents::~KartEvents()
{
    // Covers destruction without a prior onDeactivate(): the bus was given the address of a
    // member. After a normal deactivation this is a second cancel.
    forceVisibility.cancel();
}

const QeObjectTypeInfo* KartEvents::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno KartEvents::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (parent != nullptr) {
        morpheme = static_cast<QeMorphemeComponent*>(parent->findComponent(&QeMorphemeComponent::typeInfo));
        kart = static_cast<Kart*>(parent->findComponent(&Kart::typeInfo));
    }
    return QE_OK;
}

QEerrno KartEvents::onActivate()
{
    // The flag keeps a repeated activation from adding a second listener, which would handle each
    // event twice. If adding fails it stays false, and the next activation tries again.
    if (morpheme != nullptr && !listening)
        listening = morpheme->addListener({&KartEvents::onNetworkEvent, this}) == QE_OK;
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(forceVisibility.name, &forceVisibility);
    return QE_OK;
}

QEerrno KartEvents::onDeactivate()
{
    if (morpheme != nullptr && listening)
        morpheme->removeListener({&KartEvents::onNetworkEvent, this});
    listening = false;
    forceVisibility.cancel();
    return QE_OK;
}

void KartEvents::onNetworkEvent(void* user, const QeMorphemeEvent& event)
{
    static_cast<KartEvents*>(user)->onAnimationEvent(event.userId);
}

void KartEvents::onForceKartVisibility(const GameMessageHeader* record)
{
    const ForceKartVisMessage* message = messageAs<ForceKartVisMessage>(record);
    if (message == nullptr)
        return;
    // The component's own kart serves only as the way to the module; the kart that changes is the
    // one the message names by index. Several components may handle the same message, which does
    // no harm because each sets the same visibility. A break anywhere in the chain drops the
    // message.
    KartGameServices* services = kart != nullptr ? kart->owner : nullptr;
    KartModule* module = services != nullptr ? services->getKartModule() : nullptr;
    Kart* target = module != nullptr ? module->getKart(message->kartIndex) : nullptr;
    if (target != nullptr)
        kartSetMeshGroupsVisible(target->modelComponent, KART_MESHES_ALL, message->visible != 0);
}

// Shown again, the body and nose take the kart's damage back (the overlays as they are).
static void reapplyDamage(Kart& kart, bool shown)
{
    if (shown && kart.skinComponent != nullptr)
        kart.skinComponent->applyDamageMeshes(kart.damage.state, false);
}

// Translates network events into actions on the kart. Ids without a case are ignored, and so is
// everything when no Kart sibling was found at initialise.
void KartEvents::onAnimationEvent(uint32_t eventId)
{
    if (kart == nullptr)
        return;
    switch (eventId) {
    case KART_EVENT_BOOST:
        kart->startPendingBoost();
        break;
    case KART_EVENT_BUBBLE_BURST:
        kart->bubbleShown = 0;
        // The variant is taken from the kart's current bubbleKind, so that field must still hold
        // the bursting bubble's kind when the event arrives.
        kart->vfx.startBubbleBurst(kartBubbleBurstVariant(kart->bubbleKind));
        kart->bubbleShown = 0;
        kart->audio.playEvent(kKartBubbleBurstSound);
        break;
    case KART_EVENT_BOTTLE_ON:
        kartSendMessage(*kart, "BOTTLEON");
        break;
    case KART_EVENT_BOTTLE_OFF:
        kartSendMessage(*kart, "BOTTLEOFF");
        break;
    case KART_EVENT_HIDE_WHEELS:
    case KART_EVENT_SHOW_WHEELS:
        // Hide and show share one case: the comparison is true only for the show event and so
        // gives the visibility directly.
        kartSetMeshGroupsVisible(kart->modelComponent, KART_MESHES_WHEELS, eventId == KART_EVENT_SHOW_WHEELS);
        break;
    case KART_EVENT_HIDE_BODY:
    case KART_EVENT_SHOW_BODY:
        kartSetMeshGroupsVisible(kart->modelComponent, KART_MESHES_BODY, eventId == KART_EVENT_SHOW_BODY);
        // Has to follow the call above, which turns on the whole group whatever the damage; this
        // then sets the meshes by the damage state. On a hide event it does nothing.
        reapplyDamage(*kart, eventId == KART_EVENT_SHOW_BODY);
        break;
    case KART_EVENT_HIDE_NOSE:
    case KART_EVENT_SHOW_NOSE:
        kartSetMeshGroupsVisible(kart->modelComponent, KART_MESHES_NOSE, eventId == KART_EVENT_SHOW_NOSE);
        reapplyDamage(*kart, eventId == KART_EVENT_SHOW_NOSE);
        break;
    case KART_EVENT_ROCKET_RELEASE:
        // The event comes from the animation, which may reach this point with no rocket attached,
        // hence the test.
        if (kart->bottleRocket != nullptr)
            kart->bottleRocket->onReleasePointReached(*kart);
        break;
    default:
        break;
    }
}

} // namespace game
