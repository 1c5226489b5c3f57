// The finish line marker.
#include "gameplay/race/FinishLineComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/RenderHelpers.h"
#include "gameplay/race/RaceComponentSupport.h"
#include "gameplay/race/RaceSystems.h"

namespace game {

using namespace qevo;

namespace {

// Drives one named part of a sibling model as a marker whose visibility is a viewport mask.
// Activation finds the part, binds and writes its parameters, clears the mask and only then
// publishes the component through the system's finishLine pointer. After that showForViewports
// adds bits until resetViewports clears them. Both hand the mask to the model only while
// effectBound is set.
const char* const kMarkerPart = "pickup_checkermarker";
const QeVector4 kMarkerAmount = {1.0f, 1.0f, 1.0f, 1.0f};
const QeVector4 kMarkerColour = {0.863f, 0.984f, 1.0f, 1.0f};

RaceComponentFactory<FinishLineComponent, RaceSystemPickup> s_factory("FinishLineComponent");

} // namespace

const QeObjectTypeInfo FinishLineComponent::typeInfo("FinishLineComponent", "FinishLineComponent", &QeGameComponent::typeInfo);

const QeObjectTypeInfo* FinishLineComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno FinishLineComponent::onActivate()
{
    QeGameComponent* found = parent != nullptr ? parent->findComponent(&QeModelComponent::typeInfo) : nullptr;
    model = static_cast<QeModelComponent*>(found);
    markerPart = model != nullptr ? model->findPart(kMarkerPart) : -1;
    if (markerPart < 0) {
        qeTrace("FinishLineComponent: no model or no \"%s\"\n", kMarkerPart);
        // Clearing the pointer makes later showForViewports calls fail instead of masking a model
        // that has no marker part.
        model = nullptr;
        return QE_EDOOFUS;
    }
    bindModelPartValue(*model, markerPart, "m_effectAmountGate", &amount);
    bindModelPartValue(*model, markerPart, "m_effectColour", &colour);
    // One valid parameter is enough; each is written below only if it was bound.
    if (!amount.isValid() && !colour.isValid()) {
        qeTrace("FinishLineComponent: no effect parameters\n");
        return QE_EDOOFUS;
    }
    effectBound = 1;
    if (amount.isValid())
        model->setNodeMatrices(amount, &kMarkerAmount, 1);
    if (colour.isValid())
        model->setNodeMatrices(colour, &kMarkerColour, 1);
    // Must follow effectBound = 1, or the reset would change only the stored mask and leave the
    // model's own mask as it was.
    resetViewports();
    if (system != nullptr)
        system->finishLine = this;
    return QE_OK;
}

QEerrno FinishLineComponent::onDeactivate()
{
    // The pointer is cleared only if it is still this marker, so a marker that registered later
    // keeps its place.
    if (system != nullptr && system->finishLine == this)
        system->finishLine = nullptr;
    return QE_OK;
}

QEerrno FinishLineComponent::showForViewports(uint32_t mask)
{
    // Bits accumulate: mask 1 and then mask 2 leave 3, so showing the marker to one player does
    // not hide it from another.
    viewportMask |= mask;
    if (effectBound == 0 || model == nullptr)
        return QE_EDOOFUS;
    model->setRenderMask(viewportMask);
    return QE_OK;
}

void FinishLineComponent::resetViewports()
{
    viewportMask = kDefaultViewportMask;
    if (effectBound != 0 && model != nullptr)
        model->setRenderMask(viewportMask);
}

QEerrno registerFinishLineComponent(QeComponentFactoryList& list, QeIAllocPool& pool, RaceSystemPickup* system)
{
    return registerRaceComponent(list, pool, s_factory, system);
}

} // namespace game
