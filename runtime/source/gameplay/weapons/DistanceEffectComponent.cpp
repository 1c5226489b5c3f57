/*
 * Feeds a weapon's distance effect from its tuning record, both to shader nodes of the object's
 * model and to a trail effect. Initialisation reads the record's name from the build scope, looks
 * up the model nodes and keeps pointers to three tuning values. Each update reads those values
 * into one DistanceEffectNodes, writes that to the model and posts it with the object's world
 * matrix to the trail. The trail is made by the first update that can make it, and ended by
 * release or destruction. A missing model, node or value leaves its part out or reads as zero
 * instead of failing the component.
 */
#include "gameplay/weapons/DistanceEffectComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"
#include "kart/ribbons/DistanceTrailPlugin.h"
#include "renderer/scene/interfaces/QeRenderNewModel.h"
#include "renderer/scene/models/QeRnModel.h"

#include <cstring>

namespace game {

using namespace qevo;

namespace {

constexpr char kCollectionPrefix[] = "weapon_distance_vfx";
constexpr char kRecordType[] = "distance_effect";
constexpr char kEntryProperty[] = "GDEEntry";
// One less than the buffer in initialise(), whose last byte is never written and so ends the text.
constexpr uint32_t kEntryChars = 127;

// The value's list when it is a float list or a curve; null otherwise.
GameValueRef* floatsOf(const GameValue* value)
{
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    if (payload == nullptr)
        return nullptr;
    // Both payload types are read through GameValueRef; the type test is what makes the cast
    // valid, so another type may be added only if it shares that class.
    const int type = payload->getType();
    return type == GAME_VALUE_FLOAT_LIST || type == GAME_VALUE_GRAPH ? static_cast<GameValueRef*>(payload) : nullptr;
}

// A value that is missing or of another type reads as 0, so callers need no checks of their own.
float floatAt(const GameValue* value, uint32_t index)
{
    GameValueRef* list = floatsOf(value);
    return list != nullptr ? list->getVectorAt(index) : 0.0f;
}

} // namespace

const QeObjectTypeInfo DistanceEffectComponent::typeInfo("DistanceEffectComponent", "DistanceEffectComponent",
                                                         &QeGameComponent::typeInfo);

const QeObjectTypeInfo* DistanceEffectComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno DistanceEffectComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    char entry[kEntryChars + 1] = {};
    const QeTypedValue* value = context.scopeChain.find(kEntryProperty);
    // The data pointer is untyped, so the text test must come before the cast.
    if (value != nullptr && value->type()->isText()) {
        const char* text = static_cast<const QeStringBase*>(value->data())->c_str();
        // Copies at most 127 characters into a zeroed buffer of 128; longer names are cut and
        // still terminated.
        if (text != nullptr)
            std::strncpy(entry, text, kEntryChars);
    }
    findModelNodes();
    bindTuning(entry);
    return QE_OK;
}

// Finds the sibling model component and the three named nodes in it. Without a loaded model the
// references stay invalid, and update() then skips the nodes.
void DistanceEffectComponent::findModelNodes()
{
    model = parent != nullptr ? static_cast<QeModelComponent*>(parent->findComponent(&QeModelComponent::typeInfo))
                              : nullptr;
    QeRenderNewModel* render = model != nullptr ? model->getNewModel() : nullptr;
    const QeRnModelResource* resource = render != nullptr ? render->getModel() : nullptr;
    if (resource == nullptr)
        return;
    struct Wanted {
        QeModelNodeRef* ref;
        const char* name;
    };
    const Wanted wanted[] = {
        {&curvePoints1, "m_curvePoints1"},
        {&curvePoints2, "m_curvePoints2"},
        {&curveParameters, "m_curveParameters"},
    };
    // Tries the sets in ascending order and leaves a reference alone once it is valid, so the
    // lowest set holding a name wins. The three nodes may come from different sets.
    for (uint32_t set = 0; set < resource->nodeCount; ++set) {
        for (const Wanted& w : wanted) {
            if (!w.ref->isValid())
                model->findNode(*w.ref, set, w.name);
        }
    }
}

// Whether the record exists is not asked; readNodes() takes null values as 0. The pointers are
// kept, so the numbers themselves are read anew on every update.
void DistanceEffectComponent::bindTuning(const char* entry)
{
    GameValueCollection records(kCollectionPrefix, kRecordType);
    const GameValueCollection record = records.findRecord(entry, nullptr);
    distGraph = record.getValue("dist_graph");
    distFactors = record.getValue("distfactors");
    scaleFactors = record.getValue("scalefactors");
}

DistanceEffectNodes DistanceEffectComponent::readNodes() const
{
    DistanceEffectNodes nodes = {};
    for (uint32_t i = 0; i < kCurvePoints; ++i) {
        const float g = floatAt(distGraph, i);
        // Each curve point is a single number repeated in all four lanes.
        nodes.curvePoints[i] = QeVector4{g, g, g, g};
    }
    const float d0 = floatAt(distFactors, 0);
    const float d1 = floatAt(distFactors, 1);
    // Holds the two scale factors, then the distance start and its span, not its end: scale
    // factors 1 and 2 with distances 10 and 40 give (1, 2, 10, 30).
    nodes.curveParameters = QeVector4{floatAt(scaleFactors, 0), floatAt(scaleFactors, 1), d0, d1 - d0};
    return nodes;
}

void DistanceEffectComponent::update()
{
    const DistanceEffectNodes nodes = readNodes();
    // The curve is split over two nodes, the second continuing at point kCurveNodeVectors, so
    // neither half is written unless both nodes were found.
    if (model != nullptr && curvePoints1.isValid() && curvePoints2.isValid()) {
        model->setNodeMatrices(curvePoints1, nodes.curvePoints, kCurveNodeVectors);
        model->setNodeMatrices(curvePoints2, nodes.curvePoints + kCurveNodeVectors, kCurveNodeVectors);
    }
    // Checked apart from the curve nodes, so the parameters still arrive when those are absent.
    if (model != nullptr && curveParameters.isValid())
        model->setNodeMatrices(curveParameters, &nodes.curveParameters, 1);
    // The trail needs a world matrix, so a parent of another kind gets the model nodes only.
    const QeWorldObjectComponent* object = qeSafeCast<QeWorldObjectComponent>(parent);
    if (object == nullptr)
        return;
    if (trail == nullptr) {
        // The pool is remembered beside the trail because endTrail() must give the memory back to
        // the pool it came from. When there is no pool or no room, the next update tries again.
        trailPool = distanceEffectComponentFactory().pool;
        trail = trailPool != nullptr ? qeNewFromPool<DistanceTrailEffect>(trailPool) : nullptr;
        if (trail == nullptr)
            return;
    }
    DistanceTrailFrame frame;
    std::memcpy(&frame.world, object->worldMatrix, sizeof(frame.world));
    frame.nodes = nodes;
    trail->postFrame(frame);
}

void DistanceEffectComponent::endTrail()
{
    // The interface's destruction posts the destroy command.
    qeDeleteFromPoolAndNull(trailPool, trail);
}

QEerrno DistanceEffectComponent::release(QeComponentFactoryList& factories)
{
    // The trail ends before the base class releases the component, while its members are still
    // valid. The pointer is nulled, so the destructor's own call covers just the components that
    // were not released this way.
    endTrail();
    return QeGameComponent::release(factories);
}

DistanceEffectComponent::~DistanceEffectComponent()
{
    endTrail();
}

QeComponentFactory& distanceEffectComponentFactory()
{
    // Built on the first call and shared by all later ones; update() takes the trail's pool from
    // this same object.
    static QeComponentFactoryOf<DistanceEffectComponent> factory(DistanceEffectComponent::typeInfo.getShortName());
    return factory;
}

} // namespace game
