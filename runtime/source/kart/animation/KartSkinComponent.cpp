// The kart's animation component: set-up, part links, head states and the request and parameter
// helpers. The per-frame driving of the parameters, the gestures, the wheel visuals and the
// network event reactions build on these.
#include "kart/animation/KartSkinComponent.h"

#include "animation/AnimationEventSound.h"
#include "animation/GenericMorphemeComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "base/core/maths/QeRandom.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "game_event_structure/Player.h"
#include "kart/animation/KartAnimValues.h"
#include "kart/animation/KartDriverComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartModule.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

// Runs the kart's own animation network and joins it to the separately built driver body, head and
// helmet. Initialise reads the part ids and finds bones and meshes; onActivate binds the network's
// names and asks for a link to each part. The links arrive in onPartLinked, and the body's link is
// what switches the network on and gives the requests a driver to reach. A head state then selects
// whether the driver's or the head's network animates the head, and the head's events and pose
// callback act on that state. Unlinking and onDeactivate take the registrations back.
const QeObjectTypeInfo KartSkinComponent::typeInfo("KartSkinTest", "KartSkinningTest", &KartMorphemeComponent::typeInfo);

namespace {

// The position in this table is the part number: matchWatch returns it, and it indexes partIds and
// parts and is compared with eBody and eHead. The order has to follow the enum.
const char* const kPartNames[KartSkinComponent::eParts3] = {"DriverBody", "DriverHead", "DriverHelmet"};
const char* const kWheelNames[KartSkinComponent::kWheels] = {"fl", "fr", "br", "bl"};
const char* const kTyreSets[KartSkinComponent::kTyreBoneSets] = {"01", "02", "04", "05", "06", "07", "08", "10"};
// Indexed by the DamageMesh values, so a reordered entry would show or hide the wrong mesh.
const char* const kDamageMeshNames[KartSkinComponent::eDamageMeshes] = {
    "ds1_nose_dmg", "ds1_nose_inner", "ds1_nose", "ds2_parts_dmg", "ds2_parts_inner", "ds2_parts", "internal_elements"};
const char* const kBatteryParams[3] = {"g_globalColour", "g_globalAlpha", "g_uvExplicitShift"};
constexpr float kPi = 3.14159265358979f;

int32_t s_instances = 0;
QeRandom s_variations; // shared by every kart
bool s_variationsSeeded = false;

// The watch names travel as 16 bytes, zero-padded.
QeEventLinkWords watchWords(const char* name)
{
    QeEventLinkWords words{};
    memcpy(words.words, name, strnlen(name, 16));
    return words;
}

int32_t matchWatch(const uint8_t watchName[16])
{
    for (uint32_t i = 0; i < KartSkinComponent::eParts3; ++i) {
        const QeEventLinkWords words = watchWords(kPartNames[i]);
        // All 16 bytes take part, padding included, so a watch name that merely begins like a part
        // name does not match.
        if (memcmp(words.words, watchName, 16) == 0)
            return int32_t(i);
    }
    return -1;
}

// Returns 0 for an id that is absent, has no data or is not 8 bytes wide, so the caller needs no
// error path. Copying the bytes avoids relying on the alignment of the value's storage.
uint64_t readAssetId(const QeGameObjectBuildContext& context, const char* name)
{
    const QeTypedValue* value = context.scopeChain.find(name);
    if (value == nullptr || value->data() == nullptr || value->type()->size() != 8)
        return 0;
    uint64_t id;
    memcpy(&id, value->data(), 8);
    return id;
}


} // namespace

// Accepts a part that is itself the wanted component as well as a hierarchy that contains it.
// Anything else gives null, which onPartLinked turns into an error.
QeGameComponent* KartSkinComponent::findPartComponent(QeGameComponent* part, const QeObjectTypeInfo* type)
{
    if (part == nullptr)
        return nullptr;
    if (part->getTypeInfo()->isA(type))
        return part;
    if (part->getTypeInfo()->isA(&QeGameComponentHierarchy::typeInfo))
        return static_cast<QeGameComponentHierarchy*>(part)->findComponent(type);
    return nullptr;
}

KartSkinComponent::KartSkinComponent(QeIAllocPool& owner, KartGameServices* gameServices)
    : KartMorphemeComponent(owner, gameServices)
{
    // Index 0 is a valid id, bone or mesh, so "not found" needs its own value in all of these
    // tables until the lookups have run.
    for (int32_t& id : requestIds)
        id = -1;
    for (uint16_t& node : stateNodes)
        node = QeMorphemeComponent::kNoNode;
    for (uint32_t w = 0; w < kWheels; ++w) {
        for (uint32_t s = 0; s < kTyreBoneSets; ++s)
            tyreLocalBones[w][s] = tyreRefBones[w][s] = -1;
        wheelBones[w] = hubBones[w] = suspensionBones[w] = tyreBones[w] = tyreMeshes[w] = -1;
    }
    batteryMeshes[0] = batteryMeshes[1] = -1;
    for (int16_t& mesh : damageMeshes)
        mesh = -1;
    // This rotation goes with the rigs that have "bone_driver_attach_bone"; pinHead replaces it
    // when it has to use the other bone name.
    qeMatrixFromEuler(&headRotation, QeVector4{kPi, 0.0f, kPi / 2.0f, 0.0f});
    ++s_instances;
}

KartSkinComponent::~KartSkinComponent()
{
    --s_instances;
}

int32_t KartSkinComponent::getInstanceCount()
{
    return s_instances;
}

const QeObjectTypeInfo* KartSkinComponent::getTypeInfo() const
{
    return &typeInfo;
}

void* KartSkinComponent::queryInterface(const QeObjectTypeInfo* type)
{
    if (type == &QePartLinkInterface::typeInfo)
        return static_cast<QePartLinkInterface*>(this);
    return KartMorphemeComponent::queryInterface(type);
}

QEerrno KartSkinComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = KartMorphemeComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    damagePending = 0;
    QEerrno result = QE_OK;
    // A missing head or helmet id passes silently. A missing body id is remembered and returned
    // only at the end, so the kart, bones and meshes are still looked up.
    for (uint32_t i = 0; i < eParts3; ++i) {
        if (context.scopeChain.getValue(kPartNames[i], partIds[i]) != QE_OK && i == eBody)
            result = qeSetErrno(QE_ENOATTR); // the kart still works without a driver
    }
    if (parent != nullptr)
        kart = static_cast<Kart*>(parent->findComponent(&Kart::typeInfo));
    // Without a model the bone lookups are skipped together with the meshes, since
    // findBonesAndMeshes calls the model unchecked; all indices then stay -1.
    if (model == nullptr)
        return result;
    bodyMaterial = readAssetId(context, "BodyMaterialURI");
    helmetMaterial = readAssetId(context, "HelmetMaterialURI");
    neckMaterial = readAssetId(context, "NeckMaterialURI");
    findBonesAndMeshes();
    // The damaged and inner variants share the kart with the intact meshes, so they start hidden.
    for (DamageMesh overlay : {eNoseDmg, eNoseInner, ePartsDmg, ePartsInner})
        setMesh(damageMeshes[overlay], false);
    return result;
}

void KartSkinComponent::findBonesAndMeshes()
{
    char name[64];
    for (uint32_t w = 0; w < kWheels; ++w) {
        const char* wheel = kWheelNames[w];
        for (uint32_t s = 0; s < kTyreBoneSets; ++s) {
            // For the first wheel and set this gives "bone_tyre_fl_local_01", and the second name
            // below is "bone_tyre_fl_local_01_REF". A name the rig lacks stores findBone's -1.
            qeStringFormat(name, sizeof name, "bone_tyre_%s_local_%s", wheel, kTyreSets[s]);
            tyreLocalBones[w][s] = int16_t(findBone(name));
            qeStringFormat(name, sizeof name, "bone_tyre_%s_local_%s%s", wheel, kTyreSets[s], "_REF");
            tyreRefBones[w][s] = int16_t(findBone(name));
        }
        int16_t* fourBones[4] = {&wheelBones[w], &hubBones[w], &suspensionBones[w], &tyreBones[w]};
        static const char* const kPrefixes[4] = {"bone_wheel_", "bone_hub_", "bone_susp_", "tyre_"};
        for (uint32_t p = 0; p < 4; ++p) {
            qeStringFormat(name, sizeof name, "%s%s", kPrefixes[p], wheel);
            *fourBones[p] = int16_t(findBone(name));
        }
        // The same text, such as "tyre_fl", names both a bone and a model part. The two results
        // are separate indices and cannot be exchanged.
        qeStringFormat(name, sizeof name, "tyre_%s", wheel);
        tyreMeshes[w] = int16_t(model->findPart(name));
        if (tyreMeshes[w] >= 0) {
            model->findNode("g_texture_scroll", &tyreScroll[w]);
            model->findNode("g_texture_rotation", &tyreRotation[w]);
        }
    }
    batteryMeshes[0] = int16_t(model->findPart("vfx_kers_bl"));
    batteryMeshes[1] = int16_t(model->findPart("vfx_kers_br"));
    // One battery mesh alone is a broken model: neither gets references.
    if (batteryMeshes[0] >= 0 && batteryMeshes[1] >= 0) {
        for (uint32_t side = 0; side < 2; ++side) {
            for (uint32_t p = 0; p < 3; ++p)
                model->findNode(kBatteryParams[p], &batteryRefs[side][p]);
        }
    }
    for (uint32_t m = 0; m < eDamageMeshes; ++m)
        damageMeshes[m] = int16_t(model->findPart(kDamageMeshNames[m]));
}

QeExistComponent* KartSkinComponent::findExist() const
{
    return parent != nullptr ? static_cast<QeExistComponent*>(parent->findComponent(&QeExistComponent::typeInfo)) : nullptr;
}

QEerrno KartSkinComponent::onActivate()
{
    buildBoneLists(); // without lists, pose changes recompute the whole pose
    // Only a kart with a module starts switched off; without one the network keeps running whether
    // or not a driver body ever links.
    if (KartModule* module = getKartModule()) {
        module->addAnimationComponent(this);
        switchNetworkOff(); // until the driver body links
    }
    if (animation != nullptr) {
        lookUpNames();
        readGestureCooldowns();
        animation->addListener(QeMorphemeListener{&onNetworkEventListener, this});
        animation->setEventCallback(&onKartPoseCallback, this);
    }
    QeExistComponent* exist = findExist();
    if (exist == nullptr)
        return qeSetErrno(QE_ENOENT);
    // All three links are attempted before any result is checked, so one failure does not keep the
    // other parts from linking. If several fail, the helmet's error is returned before the head's,
    // and the head's before the body's.
    QEerrno results[eParts3];
    for (uint32_t i = 0; i < eParts3; ++i)
        results[i] = exist->addEventLink(partIds[i], watchWords(kPartNames[i]));
    for (PartName which : {eHelmet, eHead, eBody}) {
        if (results[which] != QE_OK)
            return results[which];
    }
    return QE_OK;
}

QEerrno KartSkinComponent::onDeactivate()
{
    if (QeExistComponent* exist = findExist()) {
        for (uint32_t i = 0; i < eParts3; ++i)
            exist->removeEventLink(partIds[i], watchWords(kPartNames[i]));
    }
    if (animation != nullptr) {
        // The listener is identified by its function and user pointer, so this pair must equal the
        // one added in onActivate. Leaving either callback registered would let the network call a
        // component that may be gone.
        animation->removeListener(QeMorphemeListener{&onNetworkEventListener, this});
        animation->setEventCallback(nullptr, nullptr);
    }
    if (KartModule* module = getKartModule())
        module->removeAnimationComponent(this);
    return QE_OK;
}

void KartSkinComponent::lookUpNames()
{
    for (uint32_t s = 0; s < kKartParamSlots; ++s) {
        const KartParamSlot& slot = kKartParams[s];
        const uint16_t index = animation->findControlParameter(slot.name);
        // The kinds differ in the graph flag and in whether a named record is bound. NamedThenRaw
        // needs both steps in this order: the record is bound first, then the graph flag is taken
        // off again.
        switch (slot.binding) {
        case KartParamBinding::Raw: params[s].bind(animation, index, false); break;
        case KartParamBinding::FixedGraph: params[s].bind(animation, index, true); break;
        case KartParamBinding::NamedGraph: params[s].bindNamed(animation, index, slot.record); break;
        case KartParamBinding::NamedThenRaw:
            params[s].bindNamed(animation, index, slot.record);
            params[s].clearGraphFlag();
            break;
        }
        // Clearing the masks makes each slot's variations available again after every activation.
        variationMasks[s] = 0;
    }
    for (uint32_t v = 0; v < kKartVectorTargets; ++v)
        vectors[v].bind(animation, animation->findControlParameter(kKartVectorNames[v]));
    for (uint32_t r = 0; r < kKartRequests; ++r)
        requestIds[r] = animation->findNetworkId(kKartRequestNames[r]);
    // Counted from zero because the lookup runs again on each activation; adding to the old count
    // would inflate it.
    stateNodeCount = 0;
    for (uint32_t e = 0; e < kKartStateNodes; ++e) {
        stateNodes[e] = animation->findNodeId(kKartStateNodeNames[e]);
        // Entry 14 alone has a second name to try, for networks that do not contain the first.
        if (e == 14 && stateNodes[e] == QeMorphemeComponent::kNoNode)
            stateNodes[e] = animation->findNodeId(kKartBubbleNodeFallback);
        stateNodeCount += stateNodes[e] != QeMorphemeComponent::kNoNode ? 1 : 0;
    }
}

QEerrno KartSkinComponent::onPartLinked(QeGameComponent* part, const uint8_t watchName[16])
{
    const int32_t which = matchWatch(watchName);
    // A watch name that is none of the three parts is accepted and ignored, not reported as an
    // error.
    if (which < 0)
        return QE_OK;
    // Stored before the checks below, so even a part whose link ends in an error is recognised
    // when it is unlinked.
    parts[which] = part;
    switch (which) {
    case eBody: {
        // The driver link is what the animation needs; the material ids read at set-up are not
        // applied.
        KartDriverComponent* body = static_cast<KartDriverComponent*>(findPartComponent(part, &KartDriverComponent::typeInfo));
        if (body == nullptr)
            return qeSetErrno(QE_ENOATTR);
        driver = body;
        setDriverNetwork(static_cast<GenericMorphemeComponent*>(findPartComponent(part, &GenericMorphemeComponent::typeInfo)));
        body->linkKart(this);
        // Reverses the switch-off made in onActivate; a body without a KartDriverComponent returns
        // above and never gets here.
        switchNetworkOn();
        return QE_OK;
    }
    case eHead: {
        headAnimation = static_cast<GenericMorphemeComponent*>(findPartComponent(part, &GenericMorphemeComponent::typeInfo));
        if (headAnimation == nullptr)
            return qeSetErrno(QE_ENOATTR);
        headState = 1; // the number only: the head switches over at the next kart reset
        if (QeMorphemeComponent* head = headAnimation->getMorpheme()) {
            head->addListener(QeMorphemeListener{&onHeadEventListener, this});
            head->setEventCallback(&onHeadPose, this);
            head->setModelSpaceDeferred(true); // the head is pinned to the kart body
        }
        if (driver != nullptr)
            driver->setHeadObject(part);
        return QE_OK;
    }
    default: {
        QeModelComponent* helmetModel = static_cast<QeModelComponent*>(findPartComponent(part, &QeModelComponent::typeInfo));
        // The helmet depends on the body having linked first: with no driver there is nothing to
        // hand it to, and the link reports QE_ENOATTR.
        if (helmetModel == nullptr || driver == nullptr)
            return qeSetErrno(QE_ENOATTR);
        driver->setHelmetObject(part);
        auto* pose = static_cast<QeIPoseContainer*>(helmetModel->queryInterface(&QeIPoseContainer::typeInfo));
        // The helmet's pose is bound to both the driver's and the head's network, because the head
        // state decides which of them is animating at a given time.
        if (pose != nullptr) {
            if (driver->getAnimation() != nullptr)
                driver->getAnimation()->addBinding(pose);
            if (headAnimation != nullptr && headAnimation->getMorpheme() != nullptr)
                headAnimation->getMorpheme()->addBinding(pose);
        }
        helmetModel->setVisible(false);
        return QE_OK;
    }
    }
}

QEerrno KartSkinComponent::onPartUnlinked(QeGameComponent* part, const uint8_t watchName[16])
{
    const int32_t which = matchWatch(watchName);
    // Comparing with the stored part ignores a late unlink of an object that another has already
    // replaced, which would otherwise disconnect the new one.
    if (which < 0 || part == nullptr || parts[which] != part)
        return QE_OK;
    switch (which) {
    case eBody:
        // The driver has to be told before the pointer is dropped, as the component keeps no other
        // reference to call it through.
        if (driver != nullptr)
            driver->unlinkKart();
        driver = nullptr;
        setDriverNetwork(nullptr);
        break;
    case eHead:
        if (driver != nullptr)
            driver->setHeadObject(nullptr);
        if (headAnimation != nullptr && headAnimation->getMorpheme() != nullptr) {
            QeMorphemeComponent* head = headAnimation->getMorpheme();
            head->removeListener(QeMorphemeListener{&onHeadEventListener, this});
            head->setEventCallback(nullptr, nullptr); // it would name this component after it goes
        }
        headAnimation = nullptr;
        break;
    default:
        if (driver != nullptr) {
            if (driver->getAnimation() != nullptr)
                driver->getAnimation()->addBinding(nullptr);
            driver->setHelmetObject(nullptr);
        }
        if (headAnimation != nullptr && headAnimation->getMorpheme() != nullptr)
            headAnimation->getMorpheme()->addBinding(nullptr);
        break;
    }
    parts[which] = nullptr;
    return QE_OK;
}

void KartSkinComponent::recordRequest(uint32_t entry)
{
    // The history is a ring: the count keeps rising and its remainder selects the slot, so a full
    // history loses its oldest entry.
    requestHistory[requestCount % kRequestHistory] = entry;
    ++requestCount;
}

uint32_t KartSkinComponent::getRequestHistory(uint32_t* out) const
{
    const uint32_t count = requestCount < kRequestHistory ? requestCount : kRequestHistory;
    // Copies from oldest to newest. With a full ring and two requests beyond its size, the first
    // index is 2, the oldest entry left. The caller's array needs room for kRequestHistory
    // entries.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = requestHistory[(requestCount - count + i) % kRequestHistory];
    return count;
}

bool KartSkinComponent::sendRequest(uint32_t request, bool on)
{
    if (request >= kKartRequests)
        return false;
    // Recorded before sending, so the history also holds requests that no network accepted.
    recordRequest(request);
    const bool kartResult = animation != nullptr && animation->sendRequest(requestIds[request], on);
    // Both networks get the request, but with a driver linked the result is the driver's alone and
    // the kart's own result is discarded.
    if (driver != nullptr)
        return driver->sendRequest(request, on);
    return kartResult;
}

bool KartSkinComponent::sendDriverRequest(uint32_t request, bool on)
{
    if (driver == nullptr || request >= kKartRequests)
        return false;
    // The offset lets a reader of the history tell driver-only requests from those sent to both
    // networks.
    recordRequest(request + kDriverOnlyRequest);
    return driver->sendRequest(request, on);
}

void KartSkinComponent::setParameter(uint32_t slot, float value)
{
    if (slot < kKartParamSlots)
        params[slot].update(value, 0.0f, false);
}

void KartSkinComponent::seedVariations(uint32_t seed)
{
    s_variations.seed(seed);
    s_variationsSeeded = true;
}

uint32_t KartSkinComponent::pickVariation(uint32_t slot)
{
    if (slot >= kKartParamSlots)
        return 0;
    // Seeds from the clock only if nobody has seeded yet, so an earlier seedVariations call gives
    // a repeatable sequence for all karts.
    if (!s_variationsSeeded)
        seedVariations(uint32_t(qeTimeMilliseconds()));
    const uint32_t n = kKartParams[slot].variations;
    uint32_t v = 0;
    // Redraws until it hits a variation whose bit is clear. The mask is never full on entry
    // because the code below resets it, so a free one exists. A slot with one variation skips the
    // loop, which could not end once its only bit was set.
    if (n > 1) {
        do
            v = uint32_t(s_variations.rangeInt(0, int32_t(n)));
        while ((variationMasks[slot] & (1u << v)) != 0);
    }
    if (n != 0) {
        variationMasks[slot] |= uint16_t(1u << v);
        // When every variation has played, only the latest stays marked, which starts a new round
        // without an immediate repeat. With 3 variations and mask 011, drawing 2 gives 111, which
        // becomes 100, so the next pick is 0 or 1. The 16-bit masks allow at most 16 variations.
        if (variationMasks[slot] == uint16_t((1u << n) - 1))
            variationMasks[slot] = uint16_t(1u << v);
    }
    setParameter(slot, float(v));
    return v;
}

void KartSkinComponent::playVariation(uint32_t request, uint32_t slot)
{
    // The parameter is set before the request goes out, so the new choice is in place when the
    // driver's network reacts.
    pickVariation(slot);
    sendDriverRequest(request, true);
}

bool KartSkinComponent::setParameterAndSendRequest(uint32_t request, uint32_t slot, uint32_t value)
{
    setParameter(slot, float(value));
    return sendRequest(request, true);
}

bool KartSkinComponent::isDriverReady() const
{
    // This is the gate for queued gestures: updateReactions passes it to the queue, so a gesture
    // waits, and may time out, while the driver is outside this node.
    return driver != nullptr && driver->isNodeActive(kDriverUndamagedNode);
}

void KartSkinComponent::playGesture(uint32_t kind, uint32_t side)
{
    // What "ges_vars" is set to for each gesture kind.
    static const uint8_t kGestureValues[KartGestures::kKinds] = {0, 1, 2, 3, 4, 5, 6, 7, 13, 12, 7, 11, 11, 7, 9, 8, 8, 10};
    if (kind >= KartGestures::kKinds)
        return;
    // Several kinds share a value: kinds 7, 10 and 13 all give 7, while kind 8 gives 13. The value
    // therefore cannot be turned back into a kind.
    setParameter(eParamGesVars, float(kGestureValues[kind]));
    setParameter(eParamGestureLeftRight, side == 1 ? 1.0f : 0.0f);
    sendDriverRequest(eReqGesStart, true);
}

void KartSkinComponent::setControlParameter(uint32_t position, float value)
{
    if (headAnimation != nullptr)
        headAnimation->binding.setControlParameter(position, value);
}

bool KartSkinComponent::isNodeActive(uint32_t entry) const
{
    // The range check must stay first, as it protects the index into stateNodes at the end of the
    // expression.
    return entry < kKartStateNodes && animation != nullptr && animation->isNodeActive(stateNodes[entry]);
}

uint32_t KartSkinComponent::activeNodeIndex() const
{
    // If several nodes are active, the one listed first wins, so the order of the node table is a
    // priority.
    for (uint32_t e = 0; e < kKartStateNodes; ++e) {
        if (isNodeActive(e))
            return e;
    }
    return kNoneActive;
}

void KartSkinComponent::setMesh(int32_t mesh, bool visible)
{
    if (model != nullptr)
        model->setPartVisible(mesh, visible);
}

void KartSkinComponent::applyDamageMeshes(uint32_t damageState, bool hideOverlays)
{
    // The numbers run downwards: 2 shows nose and parts and hides the internals, 1 loses the nose
    // and reveals the internals, and 0 loses the parts as well.
    const bool nose = damageState == 2;
    const bool partsShown = damageState != 0;
    setMesh(damageMeshes[eNose], nose);
    setMesh(damageMeshes[eParts], partsShown);
    setMesh(damageMeshes[eInternal], !nose);
    // States 0 and 1 only add their own spark effect. Going from 1 to 0 leaves the light sparks on
    // beside the heavy ones; reaching state 2 clears both.
    if (kart != nullptr && damageState == 0) {
        kart->vfx.setEffectBit(KartVfx::eHeavyDamageSparks, true);
    } else if (kart != nullptr && damageState == 1) {
        kart->vfx.setEffectBit(KartVfx::eLightDamageSparks, true);
    } else if (kart != nullptr) {
        kart->vfx.setEffectBit(KartVfx::eLightDamageSparks, false);
        kart->vfx.setEffectBit(KartVfx::eHeavyDamageSparks, false);
    }
    if (hideOverlays) {
        for (DamageMesh overlay : {eNoseDmg, eNoseInner, ePartsDmg, ePartsInner})
            setMesh(damageMeshes[overlay], false);
    }
}

void KartSkinComponent::applyDamageState(uint32_t damageState)
{
    applyDamageMeshes(damageState, false);
}

// Sets the meshes directly, without the spark effects, and moves the network's damage parameter
// along with them: 0 when the parts are shown, 1 when not. Any pending damage is dropped.
void KartSkinComponent::setUndamagedPartsShown(bool shown)
{
    setMesh(damageMeshes[eNose], shown);
    setMesh(damageMeshes[eParts], shown);
    setMesh(damageMeshes[eInternal], !shown);
    setParameter(eParamTakeDamageStages, shown ? 0.0f : 1.0f);
    damagePending = 0;
}

void KartSkinComponent::getWheelPosition(uint32_t wheel, QeVector4* out)
{
    *out = QeVector4{0, 0, 0, 0};
    if (wheel >= kWheels)
        return;
    // A stored position takes precedence over the animated hub bone. An invalid wheel, or one with
    // neither source, yields the zero vector written at the top.
    if (wheelStored[wheel] != 0) {
        *out = storedWheels[wheel];
        return;
    }
    // getBoneTransform requires an existing bone, so the index is checked against the pose before
    // the call.
    if (hubBones[wheel] < 0 || animation == nullptr || uint32_t(hubBones[wheel]) >= animation->getPose()->getBoneCount())
        return;
    const QeVector4& p = getBoneTransform(hubBones[wheel]).position;
    *out = QeVector4{p.x, p.y, p.z, 0.0f};
}

void KartSkinComponent::storeWheelPosition(uint32_t wheel, const QeVector4& position)
{
    if (wheel >= kWheels)
        return;
    storedWheels[wheel] = position;
    wheelStored[wheel] = 1;
}

void KartSkinComponent::changeHideCount(bool raise)
{
    // The kart's argument has the opposite sense: raising the hide count passes false.
    if (kart != nullptr)
        kart->changeSuppressCount(!raise);
}

void KartSkinComponent::enterHeadState(uint32_t state, const float* worldMatrix)
{
    // One row a state: which network animates the head and what the driver shows.
    struct HeadStateRow {
        bool driverNetwork;  // else the head network
        float positionThree; // the head's parameter 3; negative: unchanged
        bool endScale;       // the helmet takes "kart_anim.helmet_scale.end"
        bool raisesHiding;
    };
    static const HeadStateRow kRows[3] = {{true, -1.0f, true, false}, {false, 0.0f, true, false}, {false, 1.0f, false, true}};
    // The state indexes the table unchecked and must be 0, 1 or 2, as the three wrappers below
    // pass. State 0 leaves the head to the driver's network, state 1 runs the head's network while
    // attached, and state 2 detaches the driver.
    const HeadStateRow& row = kRows[state];
    headState = state;
    if (driver != nullptr) {
        driver->setAttached(state != 2, worldMatrix);
        driver->setNeckShown(row.driverNetwork);
        driver->setNetworkSwitched(row.driverNetwork);
    }
    // The head's network is the counterpart of the driver's: it is enabled and stepped exactly
    // when the row does not give the head to the driver, so the two do not both animate it.
    if (QeMorphemeComponent* head = headAnimation != nullptr ? headAnimation->getMorpheme() : nullptr) {
        head->setEnabled(!row.driverNetwork);
        head->updateFlags = row.driverNetwork ? 0 : kAllUpdateFlags;
    }
    if (row.positionThree >= 0.0f)
        setControlParameter(3, row.positionThree);
    // Bit 9 shows the head's own model, bit 10 the helmet.
    visibility = row.driverNetwork ? uint16_t((visibility & ~(1u << 9)) | (1u << 10))
                                   : uint16_t((visibility | (1u << 9)) & ~(1u << 10));
    // State 2 leaves helmetScale alone, so a detached helmet keeps the size it had at that moment.
    if (row.endScale)
        helmetScale = kartAnimValue(eAnimHelmetScaleEnd);
    if (state == 1) {
        if (headAnimation != nullptr)
            headAnimation->binding.sendRequest(2, true);
        // Clearing the flag marks the fidget reference as not taken for the new stay in state 1.
        fidgets.referenceTaken = 0;
    }
    headEventFlag = 0;
    changeHideCount(row.raisesHiding);
}

void KartSkinComponent::setHeadState1()
{
    enterHeadState(1, nullptr);
}

void KartSkinComponent::attachHead()
{
    enterHeadState(0, nullptr);
}

void KartSkinComponent::detachHead(const float* worldMatrix)
{
    enterHeadState(2, worldMatrix);
}

void KartSkinComponent::placeDriverAt(const QeMatrix4& transform)
{
    KartMorphemeComponent::placeDriverAt(transform);
    // The base keeps the placement and the driver is then detached there. The matrix is passed as
    // a pointer to its first float, and the head state does not change.
    if (driver != nullptr)
        driver->setAttached(false, &transform.row[0].x);
}

void KartSkinComponent::onHeadEvent(uint32_t id, float weight, bool flagged)
{
    switch (id) {
    case 400: visibility |= 1u << 10; headEventFlag = 1; break;
    case 401: visibility &= uint16_t(~(1u << 10)); break;
    case 402: headEventFlag = 1; break;
    case 403: headEventFlag = 0; break;
    case 404:
        // A triggered event carries weight 0, which would make the helmet jump to its end scale,
        // so only duration events count. Weight 0 gives the end scale and 1 the start scale: with
        // start 2, end 1 and weight 0.25 the result is 2 - 0.75 = 1.25.
        if (flagged) {
            const float start = kartAnimValue(eAnimHelmetScaleStart);
            const float end = kartAnimValue(eAnimHelmetScaleEnd);
            helmetScale = start + (end - start) * (1.0f - weight);
        }
        break;
    case 406: visibility |= 1u << 9; break;
    case 407:
        if (kart != nullptr && kart->getPlayer() != nullptr)
            kart->getPlayer()->headState = 2;
        visibility &= uint16_t(~(1u << 9));
        break;
    // The head's network ends its own turn with this event: it returns the head to state 0, which
    // disables that network.
    case 410: attachHead(); break;
    default: break;
    }
}

void KartSkinComponent::onHeadEventListener(void* user, const QeMorphemeEvent& event)
{
    // A duration event carries its weight (its progress); a triggered one none.
    const bool flagged = event.kind == 0;
    // The second value is checked before dividing, so a zero length gives weight 0. Values 3 and
    // 12 give 0.25.
    const float weight = flagged && event.values[1] > 0.0f ? event.values[0] / event.values[1] : 0.0f;
    KartSkinComponent* self = static_cast<KartSkinComponent*>(user);
    playAnimationEventSound(event, self->kart);
    self->onHeadEvent(event.userId, weight, flagged);
}

void KartSkinComponent::onHeadPose(void* user, QeRnSkeletonPose& pose, const QeVector4&, const QeQuaternion&)
{
    KartSkinComponent* self = static_cast<KartSkinComponent*>(user);
    // Pinning applies only in state 1; in the other states the head's pose is left as its network
    // produced it.
    if (self->headState == 1 && self->headAnimation != nullptr)
        self->pinHead(pose);
}

void KartSkinComponent::pinHead(QeRnSkeletonPose&)
{
    // The names are searched on the first pinned pose and the indices reused afterwards, since
    // this runs for every head pose. A missing bone stays at -1 and the steps that need it are
    // skipped.
    if (!headBonesLooked) {
        headBonesLooked = true;
        headHelmetBone = headAnimation->findBone("bone_helmet");
        kartBodyBone = findBone("bone_body_01");
        headAttachBone = headAnimation->findBone("bone_driver_attach_bone");
        if (headAttachBone < 0) {
            headAttachBone = headAnimation->findBone("driver_attach_bone");
            qeQuaternionFromAngle(&headRotation, kPi / 2.0f);
        }
    }
    // With no translation and an identity rotation, this changes nothing but the helmet's size.
    const QeTransform scale{{0, 0, 0, 0}, {0, 0, 0, 1}, {helmetScale, helmetScale, helmetScale, 0}};
    QeTransform target, inverse, attach;
    // A helmet below the attach bone leaves the attach bone's transform as it is, so both moves
    // can be made at once without the whole pose being worked out between them.
    if (headHelmetBone >= 0 && kartBodyBone >= 0 && headAttachBone >= 0) {
        QeTransform::multiply(&target, getBoneTransform(kartBodyBone), headRotation);
        qeTransformInverse(&inverse, headAnimation->getChainTransform(headAttachBone));
        // The target multiplied by the inverse of the bone's present transform is the move that
        // takes the bone from where it is to the target. Without rotation, a bone at x = 2 and a
        // target at x = 5 give a move of 3.
        QeTransform::multiply(&attach, target, inverse);
        if (headAnimation->setLeafThenBoneTransform(scale, headHelmetBone, attach, headAttachBone))
            return;
    }
    // Reached when a bone is missing or the combined move was refused. The scale is applied first
    // because the attach bone is read again below and must include any effect of the scaling.
    if (headHelmetBone >= 0)
        headAnimation->setBoneTransform(scale, headHelmetBone);
    // The helmet has its scale by now, so a rig lacking the body or attach bone still shows the
    // right helmet size and only misses the pinning.
    if (kartBodyBone < 0 || headAttachBone < 0)
        return;
    QeTransform::multiply(&target, getBoneTransform(kartBodyBone), headRotation);
    qeTransformInverse(&inverse, headAnimation->getBoneTransform(headAttachBone));
    QeTransform::multiply(&attach, target, inverse);
    headAnimation->setBoneTransform(attach, headAttachBone);
}

} // namespace game
