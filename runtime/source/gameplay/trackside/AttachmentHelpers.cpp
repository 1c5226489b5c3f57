// Attachment points from the game values, and the objects hung on them.
#include "gameplay/trackside/AttachmentHelpers.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/attachments/QeAttachmentComponent.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"
#include "engine/systems/attachments/QeAttachmentSystem.h"
#include "engine/systems/attachments/QeIAttachmentBoneSource.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRef.h"
#include "gameplay/trackside/TracksideSystems.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

// Builds attachment points on an object's attachment component from a collection found by name in
// the game values, then hangs other objects on them. Initialising stores the collection name,
// finds the sibling attachment component and creates the points, remembering the offset used for
// each record; refreshOffsets later compares those copies with the current values and moves what
// changed. Attaching goes from a record index to the record's name, from there to the live point,
// and then to the attachment system. AutoAttacher sits beside the helper, pairs its slot i with
// point i, and retries objects that do not exist yet until its attached count reaches its
// configured count.
const QeObjectTypeInfo AttachmentHelperComponent::typeInfo("AttachmentHelper", "AttachmentHelperComponent",
                                                         &QeGameComponent::typeInfo);
const QeObjectTypeInfo AutoAttacher::typeInfo("AutoAttacher", "AutoAttacher", &QeGameComponent::typeInfo);

namespace {

// createPoints, attach and refreshOffsets must cut names to the same length, because the cut text
// is the key for findPoint. "garage_point_left" is stored and looked up as "garage_point_le", so
// names need to differ within their first 15 characters.
constexpr uint32_t kPointNameChars = 15; // attachment point names are 16-byte fields

bool sameIgnoringCase(const char* a, const char* b)
{
    // The casts matter: tolower is undefined for negative values other than EOF, which a signed
    // char above 127 would give.
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b)))
            return false;
    // The loop stops at the end of the shorter text, so this is true just when both ended
    // together: "Pole" against "Pole1" compares a terminator with '1' and fails.
    return *a == *b;
}

bool isZeroId(const uint8_t id[16])
{
    for (uint32_t i = 0; i < 16; ++i)
        if (id[i] != 0)
            return false;
    return true;
}

QeMatrix4 translation(const QeVector4& offset)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    // The offset goes in the fourth row, with w forced to 1 because getOffset hands out vectors
    // whose w is 0.
    m.row[3] = QeVector4{offset.x, offset.y, offset.z, 1.0f};
    return m;
}

// The first component of the object answering the interface; null when none.
void* findInterface(QeGameComponentHierarchy* root, const QeObjectTypeInfo* type)
{
    if (root == nullptr)
        return nullptr;
    // Looks at the direct children in their order and skips null entries.
    for (uint32_t i = 0; i < root->count; ++i)
        if (void* found = root->children[i] != nullptr ? root->children[i]->queryInterface(type) : nullptr)
            return found;
    return nullptr;
}

} // namespace

AttachmentPointKind attachmentPointKindFromText(const char* text)
{
    // The match is case-sensitive, so "bone" counts as an offset point, and so does a null text.
    if (text != nullptr && (std::strcmp(text, "Bone") == 0 || std::strcmp(text, "Node") == 0))
        return AttachmentPointKind::Bone;
    return AttachmentPointKind::Offset;
}

const char* AttachmentPointRecord::getName() const
{
    return name != nullptr ? name->asText() : "";
}

const char* AttachmentPointRecord::getBoneName() const
{
    return boneName != nullptr ? boneName->asText() : "";
}

QeVector4 AttachmentPointRecord::getOffset() const
{
    QeVector4 out = {0.0f, 0.0f, 0.0f, 0.0f};
    GameValuePayload* payload = offset != nullptr ? offset->getPayload() : nullptr;
    // The type must be checked before the cast below, since the payload is treated as a list from
    // there on. A missing handle, a missing payload or another type gives the zero offset.
    if (payload == nullptr || payload->getType() != GAME_VALUE_FLOAT_LIST)
        return out;
    GameValueRef* list = static_cast<GameValueRef*>(payload);
    out.x = list->getVectorAt(0);
    out.y = list->getVectorAt(1);
    out.z = list->getVectorAt(2);
    return out;
}

AttachmentHelperComponent::AttachmentHelperComponent(AttachmentHelperSystem* system, QeIAllocPool& pool)
    : system(system), appliedOffsets(pool)
{
}

const QeObjectTypeInfo* AttachmentHelperComponent::getTypeInfo() const
{
    return &typeInfo;
}

void AttachmentHelperComponent::setCollectionName(const char* text)
{
    // Clearing first and copying at most 15 characters keeps the last byte zero, so the name stays
    // terminated however long the text is. A null text leaves the name empty, which getCollection
    // takes as having no collection.
    std::memset(collectionName, 0, sizeof(collectionName));
    if (text != nullptr)
        std::strncpy(collectionName, text, sizeof(collectionName) - 1);
}

const AttachmentCollection* AttachmentHelperComponent::getCollection() const
{
    return system != nullptr && collectionName[0] != '\0' ? system->findCollection(collectionName) : nullptr;
}

uint32_t AttachmentHelperComponent::getPointCount() const
{
    const AttachmentCollection* collection = getCollection();
    return collection != nullptr ? collection->points.size() : 0;
}

QEerrno AttachmentHelperComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    // The value may be a text or a raw block of at least 16 bytes. An absent value or a smaller
    // type changes nothing, so a name set by hand before initialise survives.
    const QeTypedValue* value = context.scopeChain.find("CollectionName");
    if (value != nullptr) {
        if (value->type()->isText()) {
            setCollectionName(static_cast<const QeStringBase*>(value->data())->c_str());
        } else if (value->type()->size() >= kNameBytes) {
            // A raw block need not hold a terminator, so it is copied and closed here before being
            // read as a string.
            char name[kNameBytes];
            std::memcpy(name, value->data(), kNameBytes);
            name[kNameBytes - 1] = '\0';
            setCollectionName(name);
        }
    }
    // Without a name or a parent the lookup is skipped, and a component given through
    // setAttachmentComponent stays in place.
    if (collectionName[0] != '\0' && parent != nullptr)
        points = static_cast<QeAttachmentComponent*>(parent->findComponent(&QeAttachmentComponent::typeInfo));
    return createPoints();
}

QEerrno AttachmentHelperComponent::createPoints()
{
    const AttachmentCollection* collection = getCollection();
    appliedOffsets.clear();
    if (collection == nullptr)
        return QE_OK;
    // Room for the whole collection is taken up front, so running out of memory is reported before
    // any point has been added.
    if (appliedOffsets.reserve(collection->points.size()) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    QeGameComponentHierarchy* root = parent;
    QeIAttachmentBoneSource* bones =
        static_cast<QeIAttachmentBoneSource*>(findInterface(root, &QeIAttachmentBoneSource::typeInfo));
    QeHierarchicalModelComponent* model =
        root != nullptr
            ? static_cast<QeHierarchicalModelComponent*>(root->findComponent(&QeHierarchicalModelComponent::typeInfo))
            : nullptr;
    for (const AttachmentPointRecord& record : collection->points) {
        const QeVector4 offset = record.getOffset();
        // Stored before the checks below, even when no point gets made, so that entry i of
        // appliedOffsets belongs to record i. refreshOffsets depends on that pairing.
        appliedOffsets.pushBack(offset);
        if (points == nullptr)
            continue;
        char name[kPointNameChars + 1] = {};
        std::strncpy(name, record.getName(), kPointNameChars);
        if (record.kind == AttachmentPointKind::Offset) {
            points->addOffsetPoint(name, translation(offset));
            continue;
        }
        // A bone point needs the object's skeleton: its pose, else its hierarchical model's nodes.
        QEerrno err = QE_ENOENT;
        if (bones != nullptr)
            err = points->addBonePoint(name, bones, record.getBoneName());
        else if (model != nullptr)
            err = points->addNodePoint(name, model, record.getBoneName());
        // Bone and node points are added without an offset, so the new point is looked up again to
        // receive it. When neither a bone source nor a model exists, err is still QE_ENOENT and
        // the record is passed over while the loop goes on.
        if (err == QE_OK)
            if (QeAttachmentPoint* point = points->findPoint(name))
                point->setOffset(translation(offset));
    }
    return QE_OK;
}

QEerrno AttachmentHelperComponent::release(QeComponentFactoryList& factories)
{
    appliedOffsets.clear();
    appliedOffsets.setCapacity(0, QE_NO_MAXIMUM);
    // The collection name stays, so the collection can still be found after release; the null
    // component is what makes attach and refreshOffsets stop early.
    points = nullptr;
    return QeGameComponent::release(factories);
}

int32_t AttachmentHelperComponent::findPointIndex(const char* name) const
{
    const AttachmentCollection* collection = getCollection();
    if (collection == nullptr || name == nullptr)
        return -1;
    // Compares whole names rather than the 15-character cut, and the first of several equal names
    // wins.
    for (uint32_t i = 0; i < collection->points.size(); ++i)
        if (sameIgnoringCase(collection->points[i].getName(), name))
            return int32_t(i);
    return -1;
}

// The pointer leads into the collection's own array, so use it at once and do not keep it across a
// change of the values, which may rebuild that array.
const AttachmentPointRecord* AttachmentHelperComponent::getPoint(uint32_t index) const
{
    const AttachmentCollection* collection = getCollection();
    return collection != nullptr && index < collection->points.size() ? &collection->points[index] : nullptr;
}

QEerrno AttachmentHelperComponent::attach(uint32_t index, QeWorldObjectComponent* object)
{
    const AttachmentPointRecord* record = getPoint(index);
    QeWorldObjectComponent* self = WorldObject::ownerOf(*this);
    QeAttachmentSystem* attachments = system != nullptr ? system->getAttachmentSystem() : nullptr;
    // These checks come before the one for the attachment system, so a bad index or a null object
    // gives QE_ENOENT even when there is no system.
    if (record == nullptr || points == nullptr || object == nullptr)
        return QE_ENOENT;
    char name[kPointNameChars + 1] = {};
    std::strncpy(name, record->getName(), kPointNameChars);
    QeAttachmentPoint* point = points->findPoint(name);
    if (point == nullptr)
        return QE_ENOENT;
    return attachments != nullptr ? attachments->attach(self, object, point) : QE_EFAULT;
}

QEerrno AttachmentHelperComponent::attachToPoint(uint32_t index, const uint8_t objectId[16])
{
    if (index >= getPointCount())
        return QE_ENOENT;
    // An id that finds no object becomes a null object here, which attach answers with QE_ENOENT.
    return attach(index, system != nullptr ? system->findWorldObject(objectId) : nullptr);
}

QEerrno AttachmentHelperComponent::attachToPointNamed(const char* name, const uint8_t objectId[16])
{
    const int32_t index = findPointIndex(name);
    return index < 0 ? QE_ENOENT : attachToPoint(uint32_t(index), objectId);
}

QEerrno AttachmentHelperComponent::detachObject(QeWorldObjectComponent* object)
{
    QeAttachmentSystem* attachments = system != nullptr ? system->getAttachmentSystem() : nullptr;
    return attachments != nullptr ? attachments->removeObject(object) : QE_EFAULT;
}

QEerrno AttachmentHelperComponent::detach(const uint8_t objectId[16])
{
    return detachObject(system != nullptr ? system->findWorldObject(objectId) : nullptr);
}

void AttachmentHelperComponent::refreshOffsets()
{
    const AttachmentCollection* collection = getCollection();
    if (collection == nullptr || points == nullptr)
        return;
    // The values may have gained or lost records since createPoints ran, so just the indexes
    // present on both sides are visited: with 5 records now and 3 stored offsets, records 0 to 2.
    const uint32_t count = collection->points.size() < appliedOffsets.size() ? collection->points.size()
                                                                             : appliedOffsets.size();
    for (uint32_t i = 0; i < count; ++i) {
        const AttachmentPointRecord& record = collection->points[i];
        const QeVector4 offset = record.getOffset();
        QeVector4& applied = appliedOffsets[i];
        // Exact comparison is enough because the stored offset is a copy of an earlier read of the
        // same value, with no arithmetic in between.
        if (offset.x == applied.x && offset.y == applied.y && offset.z == applied.z)
            continue;
        char name[kPointNameChars + 1] = {};
        std::strncpy(name, record.getName(), kPointNameChars);
        if (QeAttachmentPoint* point = points->findPoint(name)) {
            // An offset point holds its placement in its own matrix, while a bone or node point
            // takes the offset on top of the bone it follows.
            if (point->kind == QE_ATTACHMENT_POINT_OFFSET)
                static_cast<QeAttachmentOffsetPoint*>(point)->matrix = translation(offset);
            else
                point->setOffset(translation(offset));
        }
        // Updated even if no point has the name, so the lookup is not repeated until the value
        // changes again.
        applied = offset;
    }
}

const QeObjectTypeInfo* AutoAttacher::getTypeInfo() const
{
    return &typeInfo;
}

void AutoAttacher::setObject(uint32_t slot, const uint8_t id[16])
{
    if (slot >= kSlots)
        return;
    // The count moves by the difference between the old and new state of the slot. With 3
    // configured, filling an empty slot gives 4, replacing an id gives 3 + 1 - 1 = 3, and writing
    // a zero id over a used slot gives 2.
    const bool was = !isZeroId(ids[slot]);
    std::memcpy(ids[slot], id, 16);
    const bool is = !isZeroId(ids[slot]);
    configured = configured + (is ? 1 : 0) - (was ? 1 : 0);
}

QEerrno AutoAttacher::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    if (parent != nullptr)
        helper = static_cast<AttachmentHelperComponent*>(parent->findComponent(&AttachmentHelperComponent::typeInfo));
    // The count and the ids must be cleared together before the loop, because setObject works out
    // its change from what the slot held before.
    configured = 0;
    std::memset(ids, 0, sizeof(ids));
    // Property numbers start at 1 and slots at 0, so "object07" fills slot 6 and hangs on the
    // seventh point. A property that is absent or cannot be read leaves its slot empty.
    for (uint32_t k = 1; k <= kSlots; ++k) {
        char property[16];
        std::snprintf(property, sizeof(property), "object%02u", k);
        uint8_t id[16] = {};
        if (context.scopeChain.find(property) != nullptr && context.scopeChain.getValue(property, id) == QE_OK)
            setObject(k - 1, id);
    }
    std::memset(attached, 0, sizeof(attached));
    attachedCount = 0;
    return QE_OK;
}

QEerrno AutoAttacher::release(QeComponentFactoryList& factories)
{
    configured = 0;
    attachedCount = 0;
    helper = nullptr;
    return QeGameComponent::release(factories);
}

QEerrno AutoAttacher::onActivate()
{
    attachedCount = 0;
    return QE_OK;
}

QEerrno AutoAttacher::onDeactivate()
{
    // Without a helper the count is 0, so the loop body can use helper without testing it.
    const uint32_t points = helper != nullptr ? helper->getPointCount() : 0;
    for (uint32_t i = 0; i < points && i < kSlots; ++i) {
        QeWorldObjectComponent* object =
            !isZeroId(ids[i]) && system != nullptr ? system->findWorldObject(ids[i]) : nullptr;
        if (object == nullptr || attached[i] == 0)
            continue;
        helper->detachObject(object);
        attached[i] = 0;
        --attachedCount;
    }
    return QE_OK;
}

void AutoAttacher::attachAvailable()
{
    // Leaves early once the configured objects are attached, which keeps repeated calls cheap.
    if (helper == nullptr || system == nullptr || attachedCount >= configured)
        return;
    const uint32_t points = helper->getPointCount();
    for (uint32_t i = 0; i < points && i < kSlots; ++i) {
        if (attached[i] != 0 || isZeroId(ids[i]))
            continue;
        QeWorldObjectComponent* object = system->findWorldObject(ids[i]);
        if (object == nullptr)
            continue; // not built yet: tried again next frame
        QeMatrix4 identity;
        qeMatrixIdentity(&identity);
        // The object's earlier world placement is replaced by identity before it is hung on the
        // point.
        object->setWorldMatrix(&identity.row[0].x, nullptr);
        // The slot is marked on success alone, so a refused attach is tried again at the next
        // call.
        if (helper->attach(i, object) == QE_OK) {
            attached[i] = 1;
            ++attachedCount;
        }
    }
}

} // namespace game
