// Attachment points that the game values give a kind of object. The attachment collections
// ("attachment" values, records "attachment_collection", each with "attachment_point" records)
// name each point, its kind (on a bone of the object's skeleton, or at an offset) and its offset.
// AttachmentHelperComponent (the "AttachmentHelper" component; the kart's point-set helper
// game::AttachmentHelper is a different thing) turns its object's collection into points of the
// object's attachment component and hangs objects on them; AutoAttacher hangs up to 16 named
// world objects on those points as soon as they exist. Points read their values through game-value handles, so an edited offset
// reaches the live point in the next frame. Update thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeAttachmentComponent;
class QeAttachmentPoint;
class QeIAllocPool;
class QeWorldObjectComponent;
} // namespace qevo

namespace game {

class AttachmentHelperSystem;
struct GameValue;

enum class AttachmentPointKind : int32_t {
    Bone = 0,   // "Bone" or "Node": on a bone of the object's skeleton
    Offset = 1, // "Offset" and any other text
};

// The kind an "at_type" text stands for.
AttachmentPointKind attachmentPointKindFromText(const char* text);

// One point of a collection: handles of its game values (stable for the database's life, so they
// always read the current values; null when the database had none).
struct AttachmentPointRecord {
    GameValue* name;     // text "_metadata_"
    GameValue* offset;   // float list "at_offset"
    GameValue* boneName; // text "at_bonename"
    AttachmentPointKind kind;

    const char* getName() const;        // "" without a name
    const char* getBoneName() const;    // "" without one
    qevo::QeVector4 getOffset() const;  // x, y, z of the list, missing ones 0
};

struct AttachmentCollection {
    static constexpr uint32_t kNameBytes = 64;
    explicit AttachmentCollection(qevo::QeIAllocPool& pool) : points(pool) {}
    char name[kNameBytes] = "";
    qevo::QeArray<AttachmentPointRecord> points;
};

class AttachmentHelperComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AttachmentHelper", parent "GameComp"
    static constexpr uint32_t kNameBytes = 16;

    AttachmentHelperComponent(AttachmentHelperSystem* system, qevo::QeIAllocPool& pool);
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Reads "CollectionName"; with a collection of that name, creates its points on the
    // object's attachment component. 12 when the offsets cannot be kept.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;

    // The collection is looked up by name at each use: a values change may rebuild the list.
    const AttachmentCollection* getCollection() const;
    uint32_t getPointCount() const;
    // Case-insensitive; -1 when no point has the name (a point without one is "").
    int32_t findPointIndex(const char* name) const;
    const AttachmentPointRecord* getPoint(uint32_t index) const; // null beyond the end
    // Hangs the object on point `index`: 2 beyond the points or without the point on the
    // attachment component; else the attachment system's code.
    qevo::QEerrno attach(uint32_t index, qevo::QeWorldObjectComponent* object);
    qevo::QEerrno attachToPoint(uint32_t index, const uint8_t objectId[16]);
    qevo::QEerrno attachToPointNamed(const char* name, const uint8_t objectId[16]);
    // Everything hanging from / on the object comes off; the attachment system's code.
    qevo::QEerrno detachObject(qevo::QeWorldObjectComponent* object);
    qevo::QEerrno detach(const uint8_t objectId[16]);
    // Moves every point whose game-value offset changed since it was applied.
    void refreshOffsets();

    // Set before initialise when the object is built by hand (tests).
    void setCollectionName(const char* text);
    void setAttachmentComponent(qevo::QeAttachmentComponent* component) { points = component; }
    qevo::QeAttachmentComponent* getAttachmentComponent() const { return points; }

private:
    qevo::QEerrno createPoints();

    AttachmentHelperSystem* system; // not owned
    qevo::QeAttachmentComponent* points = nullptr; // sibling; null without a collection name
    char collectionName[kNameBytes] = "";
    qevo::QeArray<qevo::QeVector4> appliedOffsets; // one per point, in the collection's order
};

class AutoAttacher : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AutoAttacher", parent "GameComp"
    static constexpr uint32_t kSlots = 16;

    explicit AutoAttacher(AttachmentHelperSystem* system) : system(system) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The sibling AttachmentHelperComponent and the ids "object01" to "object16".
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    qevo::QEerrno onActivate() override;
    qevo::QEerrno onDeactivate() override; // takes its objects off again

    // Attaches the configured objects that exist and are not attached yet, one per point.
    void attachAvailable();
    // Slot k (0-15) names the object of id `id` (all zero: empty); tests and spawned objects.
    void setObject(uint32_t slot, const uint8_t id[16]);
    void setHelper(AttachmentHelperComponent* owner) { helper = owner; }
    uint32_t getConfiguredCount() const { return configured; }
    uint32_t getAttachedCount() const { return attachedCount; }
    bool isAttached(uint32_t slot) const { return slot < kSlots && attached[slot] != 0; }

private:
    AttachmentHelperSystem* system; // not owned
    AttachmentHelperComponent* helper = nullptr;
    uint8_t ids[kSlots][16] = {};
    uint32_t configured = 0;
    uint32_t attachedCount = 0;
    uint8_t attached[kSlots] = {};
};

} // namespace game
