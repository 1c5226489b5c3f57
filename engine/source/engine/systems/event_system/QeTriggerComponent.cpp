// Trigger components. Reports run the receiving graphs at once, so the data items are written
// before each output fires and again before the report's second output: a graph run by the
// first may have changed them.
#include "engine/systems/event_system/QeTriggerComponent.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/links/QeExistComponent.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "physics/world/queries/QePhysicsQueryContext.h"

#include <cstdio>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeTriggerComponent::typeInfo("Trigger", "QeTriggerComponent", &QeGameComponent::typeInfo);

namespace {

// Link names are compared over all 16 bytes, so the zero padding after the text is part of the
// name.
const char kZoneLink[16] = "triggerZone";
const uint32_t kQueryFlags =
    QE_PHYSICS_QUERY_EXACT | QE_PHYSICS_QUERY_SKIP_QUAD | QE_PHYSICS_QUERY_ACTIVE_ONLY; // 7
const uint32_t kMaxZoneObjects = 1000; // "zoneObject 2" to "zoneObject 999"

bool isZeroId(const uint8_t id[16])
{
    for (int i = 0; i < 16; ++i) {
        if (id[i] != 0)
            return false;
    }
    return true;
}

// 87 when no scope has the property; 22 when it is not a bool (one byte or a 32-bit word).
QEerrno readBool(const QeGameObjectScopeChain& chain, const char* id, uint8_t* out)
{
    QeTypedValue* value = chain.find(id);
    if (value == nullptr)
        return QE_ENOATTR;
    const uint32_t size = value->type()->size();
    if (value->type()->isText() || (size != 1 && size != 4)) {
        qeTrace("Trigger: property %.15s is not a bool\n", id);
        return qeSetErrno(QE_EINVAL);
    }
    // Starts at zero so that a one-byte value leaves the other bytes clear. On the error returns
    // above, *out is untouched, which lets initialise keep its defaults.
    uint32_t word = 0;
    memcpy(&word, value->data(), size);
    *out = word != 0 ? 1 : 0;
    return QE_OK;
}

// The object's 16-byte id; null for a component outside an object or without one.
const uint8_t* idOfObject(QeGameComponent& root)
{
    QeGameComponentHierarchy* object = qeSafeCast<QeGameComponentHierarchy>(&root);
    return object != nullptr ? object->objectId : nullptr;
}

QeGameComponent* findIn(QeGameComponent* root, const QeObjectTypeInfo* type)
{
    QeGameComponentHierarchy* object = root != nullptr ? qeSafeCast<QeGameComponentHierarchy>(root) : nullptr;
    return object != nullptr ? object->findComponent(type) : nullptr;
}

int64_t findId(const QeArray<QeTriggerObjectId>& ids, const uint8_t id[16])
{
    for (uint32_t i = 0; i < ids.size(); ++i) {
        if (memcmp(ids[i].bytes, id, 16) == 0)
            return i;
    }
    return -1;
}

} // namespace

const QeObjectTypeInfo* QeTriggerComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeTriggerComponent::QeTriggerComponent(QeIAllocPool& pool_, const QeTriggerFactoryContext* context_)
    : pool(&pool_), owner(nullptr), occupants(pool_), zones(pool_), zoneIds(pool_), occupied(0), enabled(1),
      updateIfDisabled(1), activatorTags(pool_), eventComponent(nullptr), existComponent(nullptr), context(context_)
{
}

QeTriggerComponent::~QeTriggerComponent() {}

// The cast matters because QeILinkable is a second base: its address can differ from this, and the
// void pointer result would lose the adjustment.
void* QeTriggerComponent::queryInterface(const QeObjectTypeInfo* type)
{
    return type == &QeILinkable::typeInfo ? static_cast<QeILinkable*>(this) : nullptr;
}

QEerrno QeTriggerComponent::initialise(QeGameObjectBuildContext& build, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(build, resolver);
    if (err != QE_OK)
        return err;
    // Climbs to the topmost component, which is the one asked for the object's id under
    // "selfIsZone". Without a parent the trigger is its own owner.
    owner = this;
    while (owner->parent != nullptr)
        owner = owner->parent;
    // Both lookups go to the direct parent, not to the owner found above. A trigger without a
    // parent therefore fails just below.
    eventComponent = parent != nullptr ? static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo))
                                       : nullptr;
    existComponent = parent != nullptr ? static_cast<QeExistComponent*>(parent->findComponent(&QeExistComponent::typeInfo))
                                       : nullptr;
    if (eventComponent == nullptr || existComponent == nullptr) {
        qeTrace("Trigger: the object needs an event and a presence component\n");
        return qeSetErrno(QE_ENOENT);
    }

    const QeGameObjectScopeChain& chain = build.scopeChain;
    QeTriggerObjectId id;
    err = chain.getValue("zoneObject", id.bytes);
    if (err == QE_ENOATTR) {
        QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "zoneObject", "worldobjectid");
        return qeSetErrno(QE_ENOENT);
    }
    if (err != QE_OK)
        return err;
    // The property has to exist, but an all-zero id is accepted and simply adds no zone. The
    // numbered properties are still read after it.
    if (!isZeroId(id.bytes) && zoneIds.pushBack(id) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    // Numbering must have no gaps: with "zoneObject 2" and "zoneObject 4" set, reading stops at 3
    // and the last one is not used. The longest name, "zoneObject 999", takes 15 bytes with its
    // terminator and fits the buffer.
    for (uint32_t n = 2; n < kMaxZoneObjects; ++n) {
        char name[16];
        snprintf(name, sizeof(name), "zoneObject %u", n);
        if (chain.getValue(name, id.bytes) != QE_OK || isZeroId(id.bytes))
            break;
        if (zoneIds.pushBack(id) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }

    uint8_t flag = 0;
    if (readBool(chain, "selfIsZone", &flag) == QE_OK && flag != 0) {
        const uint8_t* own = idOfObject(*owner);
        if (own != nullptr) {
            memcpy(id.bytes, own, 16);
            if (zoneIds.pushBack(id) != QE_OK)
                return qeSetErrno(QE_ENOMEM);
        }
    }

    uint8_t tag[16];
    err = chain.getValue("activatorTag", tag);
    if (err == QE_ENOATTR) {
        QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "activatorTag", "shortname");
        return qeSetErrno(QE_ENOENT);
    }
    if (err != QE_OK)
        return err;
    // An all-zero tag leaves activatorTags empty, which admits takes as no restriction. A tag that
    // gets no id must therefore fail the initialisation; carrying on with an empty list would let
    // every object in.
    if (!isZeroId(tag)) {
        const uint32_t tagId = existComponent->tagIdOf(tag);
        if (tagId == 0 || activatorTags.pushBack(tagId) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
    }

    // A missing or unreadable flag keeps the constructor's value, which is 1 for both.
    if (readBool(chain, "startEnabled", &flag) == QE_OK)
        enabled = flag;
    if (readBool(chain, "updateIfDisable", &flag) == QE_OK)
        updateIfDisabled = flag;
    return QE_OK;
}

QEerrno QeTriggerComponent::onActivate()
{
    QEerrno linked = QE_OK;
    if (existComponent != nullptr) {
        // A failed link does not stop the loop, so the remaining zones still get their chance; the
        // failure is only remembered for the return value. The activation callback and the
        // handlers below also go ahead.
        for (auto* n = zoneIds.first(); n != zoneIds.end(); n = zoneIds.next(n)) {
            const QEerrno err = existComponent->link(n->value.bytes, kZoneLink);
            if (err != QE_OK)
                linked = err;
        }
    }
    QEerrno activated = QE_OK;
    if (context != nullptr && context->activation != nullptr)
        activated = context->activation(context->activationContext, *this, true);
    if (eventComponent != nullptr) {
        eventComponent->addEventHandler(qeEventNameId("Enable"), QeObjectEventHandler{&onEnable, this});
        eventComponent->addEventHandler(qeEventNameId("Disable"), QeObjectEventHandler{&onDisable, this});
    }
    return activated != QE_OK ? activated : linked;
}

QEerrno QeTriggerComponent::onDeactivate()
{
    QEerrno unlinked = QE_OK;
    if (existComponent != nullptr) {
        for (auto* n = zoneIds.first(); n != zoneIds.end(); n = zoneIds.next(n)) {
            const QEerrno err = existComponent->unlink(n->value.bytes, kZoneLink);
            if (err != QE_OK)
                unlinked = err;
        }
    }
    QEerrno deactivated = QE_OK;
    if (context != nullptr && context->activation != nullptr)
        deactivated = context->activation(context->activationContext, *this, false);
    return deactivated != QE_OK ? deactivated : unlinked;
}

// The handler is a plain function with an untyped self, so onActivate must register a
// QeTriggerComponent pointer for the cast to hold. Only the flag changes here; occupants are
// compared again at the next update.
void QeTriggerComponent::onEnable(void* self, uint32_t, QeWorldObjectNode&)
{
    static_cast<QeTriggerComponent*>(self)->enabled = 1;
}

void QeTriggerComponent::onDisable(void* self, uint32_t, QeWorldObjectNode&)
{
    static_cast<QeTriggerComponent*>(self)->enabled = 0;
}

QEerrno QeTriggerComponent::onLinked(QeGameComponent* peer, const char name[16])
{
    if (memcmp(name, kZoneLink, sizeof(kZoneLink)) != 0)
        return QE_OK;
    auto* zone = static_cast<QeStaticPhysicsComponent*>(findIn(peer, &QeStaticPhysicsComponent::typeInfo));
    if (zone == nullptr) {
        qeTrace("Trigger: a linked zone object has no static physics component\n");
        return qeSetErrno(QE_ENOENT);
    }
    // The list holds plain pointers that update dereferences, so a zone has to be unlinked before
    // its component is destroyed.
    return zones.pushBack(zone) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeTriggerComponent::onUnlinked(QeGameComponent* peer, const char name[16])
{
    if (memcmp(name, kZoneLink, sizeof(kZoneLink)) != 0)
        return QE_OK;
    auto* zone = static_cast<QeStaticPhysicsComponent*>(findIn(peer, &QeStaticPhysicsComponent::typeInfo));
    if (zone == nullptr)
        return qeSetErrno(QE_ENOENT);
    zones.remove(zone);
    return QE_OK;
}

// One matching tag is enough, and with a tag set an object without a presence component is
// refused. update asks this only about objects that were not inside before, so losing the tag
// while inside does not push an object out.
bool QeTriggerComponent::admits(QeGameComponent& object) const
{
    if (activatorTags.isEmpty())
        return true;
    auto* exist = static_cast<QeExistComponent*>(findIn(&object, &QeExistComponent::typeInfo));
    if (exist == nullptr)
        return false;
    for (uint32_t tag : activatorTags) {
        if (exist->hasTag(tag))
            return true;
    }
    return false;
}

// The first object into an empty trigger fires "occupied" and then "entered"; a second one fires
// "entered" alone. The occupied field changes only in the two report methods, so it tells what was
// last reported and not what was tracked while disabled.
void QeTriggerComponent::reportEntered(const uint8_t id[16])
{
    if (eventComponent == nullptr)
        return;
    const uint32_t isOccupied = qeEventNameId("IsOccupied");
    const uint32_t instigator = qeEventNameId("Instigator");
    eventComponent->setBoolData(isOccupied, 1);
    eventComponent->setIdData(instigator, id);
    if (occupied == 0)
        eventComponent->fireOutputNow(qeEventNameId("occupied"));
    occupied = 1;
    eventComponent->setBoolData(isOccupied, 1);
    eventComponent->setIdData(instigator, id);
    eventComponent->fireOutputNow(qeEventNameId("entered"));
}

// Relies on update having finished the new occupants list. If A and B leave together and nobody
// remains, A's report fires "vacated" and "exited", and B's fires just "exited" because occupied
// is already 0. If C enters in the update in which A leaves, the trigger stays occupied and
// "vacated" does not fire.
void QeTriggerComponent::reportExited(const uint8_t id[16])
{
    if (eventComponent == nullptr)
        return;
    const uint32_t isOccupied = qeEventNameId("IsOccupied");
    const uint32_t instigator = qeEventNameId("Instigator");
    const uint8_t stillOccupied = occupants.isEmpty() ? 0 : 1;
    eventComponent->setBoolData(isOccupied, stillOccupied);
    eventComponent->setIdData(instigator, id);
    if (occupied == 1 && stillOccupied == 0)
        eventComponent->fireOutputNow(qeEventNameId("vacated"));
    occupied = stillOccupied;
    eventComponent->setBoolData(isOccupied, stillOccupied);
    eventComponent->setIdData(instigator, id);
    eventComponent->fireOutputNow(qeEventNameId("exited"));
}

QEerrno QeTriggerComponent::update()
{
    // With updateIfDisabled set, a disabled trigger keeps tracking silently, so an object that
    // came in meanwhile is not reported after enabling. With it clear the old list is frozen, and
    // the first update after enabling reports the whole difference at once.
    if (enabled == 0 && updateIfDisabled == 0)
        return QE_OK; // the occupants stay as they are
    QeArray<QeTriggerObjectId> previous(*pool);
    // The swap leaves occupants empty and the last result in previous. Objects still inside are
    // moved back one by one, so what remains in previous at the end has left. From {A, B} and hits
    // {B, C}, B is kept, C is reported as entered if admitted, and A as exited.
    previous.swap(occupants);

    QeArray<QeGameComponent*> hits(*pool);
    // The zones append to one shared array, so an object inside two of them can appear twice; the
    // occupants check in the loop below drops the repeat.
    for (auto* n = zones.first(); n != zones.end(); n = zones.next(n)) {
        const QEerrno err = n->value->collectInside(hits, kQueryFlags);
        if (err != QE_OK)
            qeSetErrno(err);
    }
    if (context != nullptr && context->showZones != nullptr && *context->showZones) {
        // The zones share one flag: a hit in one of them marks them all. It is taken before the
        // tag check, so a refused object counts too.
        for (auto* n = zones.first(); n != zones.end(); n = zones.next(n))
            n->value->drawZone(!hits.isEmpty());
    }

    for (uint32_t i = 0; i < hits.size(); ++i) {
        QeGameComponent* object = hits[i];
        const uint8_t* id = object != nullptr ? idOfObject(*object) : nullptr;
        if (id == nullptr || findId(occupants, id) >= 0)
            continue;
        QeTriggerObjectId entry;
        memcpy(entry.bytes, id, 16);
        const int64_t before = findId(previous, id);
        // Already inside last time: neither the tag check nor an entry report is repeated. Erasing
        // the id keeps it from being reported as an exit below.
        if (before >= 0) {
            previous.eraseAt(uint32_t(before));
            if (occupants.pushBack(entry) != QE_OK)
                qeSetErrno(QE_ENOMEM);
            continue;
        }
        // A refused object is not remembered, so it is asked again at each update that finds it,
        // and enters once it carries the tag.
        if (!admits(*object))
            continue;
        // An object that could not be stored is not reported either. The next update finds it in
        // neither list and treats it as a new entrant again.
        if (occupants.pushBack(entry) != QE_OK) {
            qeSetErrno(QE_ENOMEM);
            continue;
        }
        // The report runs graphs at once; the hit's object may be gone after it, its id is not.
        if (enabled != 0)
            reportEntered(entry.bytes);
    }
    // Exits wait until all hits are handled, since reportExited decides on "vacated" from the
    // complete list.
    if (enabled != 0) {
        for (uint32_t i = 0; i < previous.size(); ++i)
            reportExited(previous[i].bytes);
    }
    return QE_OK;
}

} // namespace qevo
