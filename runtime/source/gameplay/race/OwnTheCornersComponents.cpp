// Corner pieces and the own-the-corners segment.
#include "gameplay/race/OwnTheCornersComponents.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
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

const char* const kCornerMarkerColourParameter = "m_effectColour";

const QeObjectTypeInfo* CornerComponentBase::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CornerComponentBase::onDeactivate()
{
    if (system != nullptr)
        system->removePiece(this);
    return QE_OK;
}

void CornerComponentBase::setCornerInfo(uint32_t index, uint8_t pieceSide, uint32_t, const char* pieceName)
{
    cornerIndex = index;
    side = pieceSide;
    if (pieceName != nullptr && pieceName[0] != '\0')
        name = pieceName;
}

void CornerTrigger::setCornerInfo(uint32_t index, uint8_t pieceSide, uint32_t pieceValue, const char* pieceName)
{
    CornerComponentBase::setCornerInfo(index, pieceSide, pieceValue, pieceName);
    value = pieceValue;
}

const QeObjectTypeInfo* CornerFlag::getTypeInfo() const
{
    return &typeInfo;
}

static QeModelComponent* findModel(const QeGameComponent& component)
{
    if (component.parent == nullptr)
        return nullptr;
    return static_cast<QeModelComponent*>(component.parent->findComponent(&QeModelComponent::typeInfo));
}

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
    const size_t length = strnlen(name, kNameChars);
    memcpy(segmentName, name, length);
    segmentName[length] = '\0';
    return findComponentTransform(*this) != nullptr ? QE_OK : QE_EFAULT;
}

QEerrno OwnTheCornersSegmentComponent::onActivate()
{
    QeWorldObjectComponent* transform = findComponentTransform(*this);
    if (transform != nullptr) {
        memcpy(matrix, transform->worldMatrix, sizeof(matrix));
        transform->setWorldMatrix(matrix, nullptr);
    }
    owner = -1;
    ownedTime = 0.0f;
    if (QeModelComponent* model = findModel(*this))
        model->setVisible(false);
    return QE_OK;
}

static RaceComponentFactory<CornerComponentBase, RaceSystemOwnTheCorners> s_cornerBaseFactory("CornerBase");
static RaceComponentFactory<CornerFlag, RaceSystemOwnTheCorners> s_cornerFlagFactory("CornerFlag");
static RaceComponentFactory<CornerTrigger, RaceSystemOwnTheCorners> s_cornerTriggerFactory("CornerTrigger");
static RaceComponentFactory<OwnTheCornersSegmentComponent, RaceSystemOwnTheCorners> s_segmentFactory(
    "OwnTheCornersSegmentComponent");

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
