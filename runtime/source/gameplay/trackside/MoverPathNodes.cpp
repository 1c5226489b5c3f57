// Path nodes and node collections.
#include "gameplay/trackside/MoverPathNodes.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "gameplay/trackside/TracksideSystems.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo MoverNodeComponent::typeInfo("MoverNode", "MoverNodeComponent", &QeGameComponent::typeInfo);
const QeObjectTypeInfo CollectionComponent::typeInfo("Collection", "CollectionComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* MoverNodeComponent::getTypeInfo() const
{
    return &typeInfo;
}

void MoverNodeComponent::setName(const char* text)
{
    std::memset(name, 0, sizeof(name));
    if (text != nullptr)
        std::strncpy(name, text, sizeof(name) - 1);
}

QEerrno MoverNodeComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    setName(context.getInstanceName());
    if (parent != nullptr)
        events = static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo));
    if (context.scopeChain.find("AnimationTime") == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "AnimationTime", "float");
    context.scopeChain.getFloat("AnimationTime", &animationTime);
    if (context.scopeChain.find("Angle") != nullptr)
        context.scopeChain.getFloat("Angle", &angle);
    return QE_OK;
}

QEerrno MoverNodeComponent::onActivate()
{
    return manager != nullptr ? manager->addNode(this) : QE_OK;
}

QEerrno MoverNodeComponent::onDeactivate()
{
    if (manager != nullptr)
        manager->removeNode(this);
    return QE_OK;
}

const QeObjectTypeInfo* CollectionComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CollectionComponent::addName(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return QE_OK;
    if (count == kMaxNames)
        return QE_ENOSPC;
    char* out = names[count++];
    std::strncpy(out, text, kNameBytes - 1);
    // Instance names use "_" where the designers' names have "$".
    for (char* c = out; *c != '\0'; ++c)
        if (*c == '$')
            *c = '_';
    return QE_OK;
}

QEerrno CollectionComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    count = 0;
    std::memset(names, 0, sizeof(names));
    for (uint32_t k = 1; k <= kMaxNames; ++k) {
        char property[16];
        std::snprintf(property, sizeof(property), "node%u", k);
        const QeTypedValue* value = context.scopeChain.find(property);
        if (value != nullptr && value->type()->isText())
            addName(static_cast<const QeStringBase*>(value->data())->c_str());
    }
    return QE_OK;
}

} // namespace game
