// Corner pieces and the own-the-corners segment.
#include "gameplay/race/OwnTheCornersComponents.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "base/core/containers/QeArray.h"
#include "base/core/memory/QeMemoryAllocOnly.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/cameras/CameraTriggerSupport.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystems.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo CornerComponentBase::typeInfo("CornerBase", "CornerComponentBase", &QeGameComponent::typeInfo);
const QeObjectTypeInfo CornerFlag::typeInfo("CornerFlag", "CornerFlag", &CornerComponentBase::typeInfo);
const QeObjectTypeInfo CornerTrigger::typeInfo("CornerTrigger", "CornerTrigger", &CornerComponentBase::typeInfo);
const QeObjectTypeInfo OwnTheCornersSegmentComponent::typeInfo("OwnTheCornersSegmentComponent",
                                                               "OwnTheCornersSegmentComponent", &QeGameComponent::typeInfo);

// Must match the parameter name in the marker's model; a model without it keeps its colour.
const char* const kCornerMarkerColourParameter = "m_effectColour";

const QeObjectTypeInfo* CornerComponentBase::getTypeInfo() const
{
    return &typeInfo;
}

// ISpawnable is a second base, so its part may lie at another address than the component. The cast
// has to come before the conversion to void*, or the caller would use a wrong pointer.
void* CornerComponentBase::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &ISpawnable::typeInfo ? static_cast<ISpawnable*>(this) : QeGameComponent::queryInterface(type);
}

// The system lists its pieces by address, so a piece has to leave before it goes away.
QEerrno CornerComponentBase::onDeactivate()
{
    if (system != nullptr)
        system->removePiece(this);
    return QE_OK;
}

void CornerComponentBase::onSpawn()
{
    if (system != nullptr)
        system->addPiece(this);
}

// A piece can be parked without having been spawned, so it is removed only if it is in the list.
void CornerComponentBase::onPark()
{
    if (system != nullptr && system->getPieces().contains(this))
        system->removePiece(this);
}

// The base has no use for the volume; CornerTrigger overrides this to keep it. A null or empty
// name leaves the present one in place.
void CornerComponentBase::setCornerInfo(uint32_t index, uint8_t pieceSide, QeStaticPhysicsComponent*, const char* pieceName)
{
    cornerIndex = index;
    side = pieceSide;
    if (pieceName != nullptr && pieceName[0] != '\0')
        name = pieceName;
}

void CornerTrigger::setCornerInfo(uint32_t index, uint8_t pieceSide, QeStaticPhysicsComponent* volume, const char* pieceName)
{
    CornerComponentBase::setCornerInfo(index, pieceSide, volume, pieceName);
    value = volume;
}

// Asks the volume anew on each update, so a kart is reported for as long as it stays inside, not
// just when it enters. Without a volume or a system there is nothing to do.
void CornerTrigger::update(float)
{
    if (value == nullptr || system == nullptr)
        return;
    // The list of objects lives in this stack buffer, so neither it nor its entries' storage may
    // be kept after the call.
    alignas(16) uint8_t bytes[kTriggerScratchBytes];
    QeMemoryAllocOnly scratch(bytes, sizeof(bytes), QeAllocDesc("unknown"));
    QeArray<QeGameComponent*> inside(scratch);
    // A failed query reports no karts for this update; the next one tries again.
    if (value->collectInside(inside, kTriggerQueryFlags) != QE_OK)
        return;
    constexpr uint32_t kMostKarts = 16;
    Kart* karts[kMostKarts];
    uint32_t count = 0;
    // Objects that belong to no kart are skipped, and karts beyond the sixteenth are dropped so
    // the array can't overflow.
    for (QeGameComponent* object : inside) {
        Kart* kart = kartOfObject(object);
        if (kart != nullptr && count < kMostKarts)
            karts[count++] = kart;
    }
    reportKarts(karts, count);
}

// Null entries are skipped, so a caller may pass a list with gaps. The system gets one call per
// kart, together with this trigger, from which it can tell the corner and side.
void CornerTrigger::reportKarts(Kart* const* karts, uint32_t count)
{
    if (system == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (karts[i] != nullptr)
            system->onKartInTrigger(*this, *karts[i]);
}

const QeObjectTypeInfo* CornerFlag::getTypeInfo() const
{
    return &typeInfo;
}

// The model is a sibling component, found through the shared parent object; callers must handle
// null, as either may be absent.
static QeModelComponent* findModel(const QeGameComponent& component)
{
    if (component.parent == nullptr)
        return nullptr;
    return static_cast<QeModelComponent*>(component.parent->findComponent(&QeModelComponent::typeInfo));
}

// Red when flagged, green when not. A missing model is given the index -1, the same as an unknown
// parameter, so one test covers both.
void CornerFlag::setMarkerColour(bool flagged)
{
    QeModelComponent* model = findModel(*this);
    const int32_t parameter = model != nullptr ? model->findParameter(kCornerMarkerColourParameter) : -1;
    if (parameter < 0)
        return;
    const QeVector4 colour = flagged ? QeVector4{1.0f, 0.0f, 0.0f, 1.0f} : QeVector4{0.0f, 1.0f, 0.0f, 1.0f};
    model->setParameter(parameter, &colour, 1);
}

const QeObjectTypeInfo* CornerTrigger::getTypeInfo() const
{
    return &typeInfo;
}

const QeObjectTypeInfo* OwnTheCornersSegmentComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno OwnTheCornersSegmentComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const char* name = context.objectTemplate != nullptr ? context.objectTemplate->name : "";
    // The name is cut at kNameChars and the terminator is written by hand, since memcpy brings
    // none; segmentName therefore needs kNameChars + 1 bytes. Without a template the name is
    // empty.
    const size_t length = strnlen(name, kNameChars);
    memcpy(segmentName, name, length);
    segmentName[length] = '\0';
    // A segment with no transform is refused here, as it would have no place in the world.
    return findComponentTransform(*this) != nullptr ? QE_OK : QE_EFAULT;
}

QEerrno OwnTheCornersSegmentComponent::onActivate()
{
    QeWorldObjectComponent* transform = findComponentTransform(*this);
    if (transform != nullptr) {
        // Keeps the placement the segment has at activation, then sets that same matrix back, so
        // the segment does not move.
        memcpy(matrix, transform->worldMatrix, sizeof(matrix));
        transform->setWorldMatrix(matrix, nullptr);
    }
    // Each activation starts again with no owner, shown by -1, no owned time and a hidden model.
    owner = -1;
    ownedTime = 0.0f;
    if (QeModelComponent* model = findModel(*this))
        model->setVisible(false);
    return QE_OK;
}

// Each factory ties a component type to the system type whose pointer it receives at registration.
static RaceComponentFactory<CornerComponentBase, RaceSystemOwnTheCorners> s_cornerBaseFactory("CornerBase");
static RaceComponentFactory<CornerFlag, RaceSystemOwnTheCorners> s_cornerFlagFactory("CornerFlag");
static RaceComponentFactory<CornerTrigger, RaceSystemOwnTheCorners> s_cornerTriggerFactory("CornerTrigger");
static RaceComponentFactory<OwnTheCornersSegmentComponent, RaceSystemOwnTheCorners> s_segmentFactory(
    "OwnTheCornersSegmentComponent");

// Stops at the first error and returns it. Factories registered before that stay in the list, as
// nothing is undone here.
QEerrno registerOwnTheCornersComponents(QeComponentFactoryList& list, QeIAllocPool& pool, RaceSystemOwnTheCorners* system)
{
    QEerrno err = registerRaceComponent(list, pool, s_cornerBaseFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_cornerFlagFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_cornerTriggerFactory, system);
    if (err == QE_OK)
        err = registerRaceComponent(list, pool, s_segmentFactory, system);
    return err;
}

} // namespace game
