// The karts' attachment helpers and the kart's effect points.
#include "gameplay/spawning/KartAttachmentHelpers.h"

#include "base/core/maths/QeVector.h"
#include "engine/systems/attachments/QeAttachmentComponent.h"
#include "engine/systems/attachments/QeAttachmentPointRegistry.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "kart/component/Kart.h"

#include <new>

namespace game {

using namespace qevo;

namespace {

QeAttachmentComponent* attachmentOf(QeWorldObjectComponent& object)
{
    return static_cast<QeAttachmentComponent*>(object.findComponent(&QeAttachmentComponent::typeInfo));
}

float fieldOf(const GameValueCollection& record, const char* field)
{
    // A field missing from the record counts as 0, so a point needs to name just the offsets that
    // differ from the kart body.
    const GameValue* value = record.findValue(field);
    return value != nullptr ? value->asFloat() : 0.0f;
}

} // namespace

KartAttachmentHelpers::~KartAttachmentHelpers()
{
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        clearSlot(slot);
}

// The helper was built in place inside `storage`, so it is destroyed by an explicit destructor
// call and no memory is freed. An empty slot passes through unchanged.
void KartAttachmentHelpers::clearSlot(uint32_t slot)
{
    if (helpers[slot] != nullptr)
        helpers[slot]->~AttachmentHelper();
    helpers[slot] = nullptr;
    owners[slot] = nullptr;
}

uint32_t KartAttachmentHelpers::addEffectPoints(QeWorldObjectComponent& kartObject)
{
    QeAttachmentComponent* attachment = attachmentOf(kartObject);
    const QeAttachmentPointSet* set =
        attachment != nullptr && attachment->registry != nullptr ? attachment->registry->getSet(attachment->setIndex) : nullptr;
    // A set that already has points is left alone, so repeated calls do not add the same points
    // twice.
    if (set == nullptr || set->points.size() != 0)
        return 0;
    GameValueCollection points(kCollection, kRecordType);
    const int count = points.getCount();
    uint32_t added = 0;
    for (int i = 0; i < count; ++i) {
        const GameValueCollection record = points.getRecord(i);
        const GameValue* name = record.findValue("name");
        const char* text = name != nullptr ? name->asText() : nullptr;
        // A point without a name could not be looked up, so its record is skipped and not counted.
        if (text == nullptr || text[0] == 0)
            continue;
        QeMatrix4 offset;
        qeMatrixIdentity(&offset);
        // The offset is a pure translation in the last row; the point keeps the kart body's
        // orientation.
        offset.row[3] = QeVector4{fieldOf(record, "x"), fieldOf(record, "y"), fieldOf(record, "z"), 1.0f};
        if (attachment->addOffsetPoint(text, offset) == QE_OK)
            ++added;
    }
    return added;
}

AttachmentHelper* KartAttachmentHelpers::helperFor(Kart& kart, uint32_t slot, QeAttachmentSystem* system)
{
    QeWorldObjectComponent* object = kart.worldObject;
    if (slot >= kSlots || system == nullptr || object == nullptr)
        return nullptr;
    QeAttachmentComponent* attachment = attachmentOf(*object);
    if (attachment == nullptr || attachment->registry == nullptr)
        return nullptr;
    // The next race's kart object may take the last one's block while its point set is new: a
    // helper is kept only over the very set the object has now, and one that has its points.
    QeAttachmentPointSet* set = attachment->registry->getSet(attachment->setIndex);
    // All the conditions must hold for reuse: same kart object, same point set, and points in it.
    // A set emptied since then leads to a rebuild, which fills it again.
    if (owners[slot] == object && helpers[slot] != nullptr && helpers[slot]->getPointSet() == set &&
        (set == nullptr || set->points.size() != 0))
        return helpers[slot];
    // The old helper must be destroyed first, since the new one is built in the same bytes.
    clearSlot(slot);
    // The points go in before the helper is built, so that it starts over a filled set.
    addEffectPoints(*object);
    helpers[slot] = new (storage[slot]) AttachmentHelper(system, object, set);
    owners[slot] = object;
    return helpers[slot];
}

} // namespace game
