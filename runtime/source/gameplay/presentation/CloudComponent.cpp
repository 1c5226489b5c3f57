/*
 * Turns the environment's wet amount into a cloud's size and tint. cloudWetLook does the
 * arithmetic without touching a component; applyWetness then puts the result on the world object
 * and the model's material. Activation has to come before the first applyWetness, because it finds
 * the object and takes the matrix that later scaling starts from. The factory passes its
 * environment to each cloud it makes, and the cloud's destructor uses that same pointer to leave
 * the list.
 */
#include "gameplay/presentation/CloudComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/animation/components/QeAnimComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/environment/EnvironmentSubSystem.h"
#include "gameplay/environment/ScreenEffect.h"
#include "gameplay/presentation/ModelMaterialValue.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo CloudComponent::typeInfo("CloudComponent", "game::CloudComponent", &QeGameComponent::typeInfo);

namespace {

class CloudComponentFactory : public QeComponentFactory {
public:
    CloudComponentFactory() : QeComponentFactory("CloudComponent") {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(CloudComponent), alignof(CloudComponent));
        if (block == nullptr)
            return nullptr;
        CloudComponent* cloud = new (block) CloudComponent(owner);
        if (owner != nullptr)
            owner->addCloud(cloud);
        return cloud;
    }
    // The block comes from the factory's pool, so the destructor is called by hand; it takes the
    // cloud off the owner's list while the object is still whole, and then the memory goes back.
    QEerrno destroy(QeGameComponent* component) override
    {
        CloudComponent* cloud = static_cast<CloudComponent*>(component);
        cloud->~CloudComponent();
        return freeBlock(cloud);
    }

    EnvironmentSubSystem* owner = nullptr;
};

CloudComponentFactory s_factory;

// A missing value counts as 0 in the blend, not as 1: with a dry scale of 1, no wet scale and
// wetness 0.5, the cloud shrinks to 0.5.
float scaleValue(const GameValue* value)
{
    GameValue* v = const_cast<GameValue*>(value);
    return v != nullptr && v->getPayload() != nullptr ? v->asFloat() : 0.0f;
}

// A payload of another type is treated like a missing one, since the cast below needs a colour.
// Channels go from 0-255 to 0-1, so 51 becomes 0.2.
QeVector4 colourValue(const GameValue* value)
{
    GameValuePayload* p = value != nullptr ? const_cast<GameValue*>(value)->getPayload() : nullptr;
    if (p == nullptr || p->getType() != GAME_VALUE_COLOUR)
        return QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    const GameValueRgba c = static_cast<GameValueColour*>(p)->getPacked();
    const float k = 1.0f / 255.0f;
    return QeVector4{float(c.r) * k, float(c.g) * k, float(c.b) * k, float(c.a) * k};
}

// Linear blend, exact at both ends: 1.0 and 1.5 at t 0.5 give 1.25. t is not clamped, so a curve
// value outside 0-1 goes past the dry or wet value.
float mix(float dry, float wet, float t)
{
    return (1.0f - t) * dry + t * wet;
}

} // namespace

CloudWetLook cloudWetLook(const CloudWeatherValues& values, float wetAmount)
{
    CloudWetLook look;
    // A missing curve reads 0: the clouds stay dry.
    look.wetness = environmentCurveAt(values.wetDryCurve, wetAmount);
    const float t = look.wetness;
    look.scale = mix(scaleValue(values.dryScale), scaleValue(values.wetScale), t);
    const QeVector4 dry = colourValue(values.dryColour), wet = colourValue(values.wetColour);
    look.tint = QeVector4{mix(dry.x, wet.x, t), mix(dry.y, wet.y, t), mix(dry.z, wet.z, t), mix(dry.w, wet.w, t)};
    return look;
}

QEerrno registerCloudComponentFactory(QeComponentFactoryList& list, QeIAllocPool& pool, EnvironmentSubSystem* owner)
{
    // The owner is in place before the list can ask the factory for a cloud.
    s_factory.owner = owner;
    return list.add(s_factory, pool);
}

CloudComponent::CloudComponent(EnvironmentSubSystem* owner) : owner(owner)
{
    qeMatrixIdentity(&restMatrix);
}

CloudComponent::~CloudComponent()
{
    if (owner != nullptr)
        owner->removeCloud(this);
}

const QeObjectTypeInfo* CloudComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CloudComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // The context's own instance name wins over the looked-up one. The match is case-sensitive and
    // may sit anywhere in the name; a cloud with no name is no vista.
    const char* name = context.instanceName != nullptr ? context.instanceName : context.getInstanceName();
    vista = name != nullptr && strstr(name, "Vista") != nullptr;
    if (parent != nullptr) {
        anim = static_cast<QeAnimComponent*>(parent->findComponent(&QeAnimComponent::typeInfo));
        model = static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo));
    }
    findModelMaterialValue(model, "m_wetCloudTint", &wetTint);
    return QE_OK;
}

QEerrno CloudComponent::onActivate()
{
    if (object == nullptr)
        object = WorldObject::ownerOf(*this);
    // Without an object the matrix stays at the identity from the constructor, and applyWetness
    // changes only the tint.
    if (object != nullptr)
        memcpy(&restMatrix, object->worldMatrix, sizeof(restMatrix));
    // Differs from any scale of zero or more, so the next applyWetness sets the matrix even if the
    // scale is the one used before this activation.
    appliedScale = -1.0f;
    // Second try for a model whose material value could not be found during initialise.
    if (!wetTint.isValid())
        findModelMaterialValue(model, "m_wetCloudTint", &wetTint);
    return QE_OK;
}

void CloudComponent::applyWetness(float wetAmount)
{
    const CloudWeatherValues values = owner != nullptr ? owner->getCloudValues() : CloudWeatherValues();
    const CloudWetLook look = cloudWetLook(values, wetAmount);
    // Setting the matrix marks the model for a new pose: only when the scale moves.
    if (!vista && object != nullptr && look.scale != appliedScale) {
        // Starts from the rest matrix, not from the object's present one, so repeated calls do not
        // multiply up: 1.1 followed by 1.2 gives 1.2, not 1.32.
        QeMatrix4 m = restMatrix;
        // Row 3, the position, is left out, so the cloud grows in place instead of sliding away
        // from the world's origin.
        for (uint32_t axis = 0; axis < 3; ++axis) {
            m.row[axis].x *= look.scale;
            m.row[axis].y *= look.scale;
            m.row[axis].z *= look.scale;
            m.row[axis].w *= look.scale;
        }
        object->setWorldMatrix(&m.row[0].x, nullptr);
        appliedScale = look.scale;
    }
    tint = look.tint;
    writeModelMaterialValue(model, wetTint, tint);
}

void CloudComponent::restartAnimation()
{
    if (anim == nullptr)
        return;
    anim->rewind();
    anim->play();
}

} // namespace game
