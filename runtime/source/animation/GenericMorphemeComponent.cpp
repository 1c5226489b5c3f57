#include "animation/GenericMorphemeComponent.h"

#include "animation/AnimPoseOps.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/morpheme/QeMorphemeComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

namespace game {

using namespace qevo;

const QeObjectTypeInfo GenericMorphemeComponent::typeInfo("GenericMorpheme", "GenericMorphemeComponent",
                                                          &QeGameComponent::typeInfo);

void AnimNetworkBinding::bind(const char* const* parameterNames, uint32_t parameterCount,
                              const char* const* requestNames, uint32_t requestCount)
{
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        const char* p = i < parameterCount ? parameterNames[i] : nullptr;
        const char* r = i < requestCount ? requestNames[i] : nullptr;
        parameters[i] = network != nullptr && p != nullptr && p[0] != 0 ? network->findControlParameter(p) : 0xFFFF;
        requests[i] = network != nullptr && r != nullptr && r[0] != 0 ? network->findNetworkId(r) : -1;
    }
}

void AnimNetworkBinding::setControlParameter(uint32_t position, float value)
{
    if (network != nullptr && position < kMaxEntries)
        network->setFloatParameter(parameters[position], value);
}

bool AnimNetworkBinding::sendRequest(uint32_t position, bool on)
{
    return network != nullptr && position < kMaxEntries && network->sendRequest(requests[position], on);
}

const QeObjectTypeInfo* GenericMorphemeComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno GenericMorphemeComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (parent != nullptr)
        setMorpheme(static_cast<QeMorphemeComponent*>(parent->findComponent(&QeMorphemeComponent::typeInfo)));
    for (uint32_t i = 0; i < AnimNetworkBinding::kMaxEntries; ++i) {
        char key[32];
        qeStringFormat(key, sizeof key, "param%u", i);
        context.scopeChain.getValue(key, parameterNames[i]); // absent: stays empty
        qeStringFormat(key, sizeof key, "request%u", i);
        context.scopeChain.getValue(key, requestNames[i]);
    }
    return QE_OK;
}

void GenericMorphemeComponent::setMorpheme(QeMorphemeComponent* component)
{
    morpheme = component;
    binding.setNetwork(component);
}

QEerrno GenericMorphemeComponent::onActivate()
{
    const char* params[AnimNetworkBinding::kMaxEntries];
    const char* requests[AnimNetworkBinding::kMaxEntries];
    for (uint32_t i = 0; i < AnimNetworkBinding::kMaxEntries; ++i) {
        params[i] = parameterNames[i];
        requests[i] = requestNames[i];
    }
    binding.bind(params, AnimNetworkBinding::kMaxEntries, requests, AnimNetworkBinding::kMaxEntries);
    return QE_OK;
}

int32_t GenericMorphemeComponent::findBone(const char* name) const
{
    return morpheme != nullptr && morpheme->getPose() != nullptr ? animFindBone(*morpheme->getPose(), name) : -1;
}

const QeTransform& GenericMorphemeComponent::getBoneTransform(int32_t bone)
{
    return animBoneTransform(*morpheme->getPose(), uint32_t(bone));
}

void GenericMorphemeComponent::setBoneTransform(const QeTransform& transform, int32_t bone)
{
    if (morpheme != nullptr && bone >= 0)
        animComposeOntoBone(*morpheme->getPose(), uint32_t(bone), transform, nullptr, 0);
}

} // namespace game
