// A ragdoll built from a ragdoll document ('RGDX'): body parts (rigid bodies with their
// geometries), joints between them, each part's place in the joint hierarchy, named groups of
// parts and the bone-to-part maps. Reading creates the bodies and joints in the world at once;
// every record comes from the pool given at construction and is listed in one of the arrays,
// so clear finds and destroys everything a read made, also after a failed read. Reading and
// the switches run on the update thread, between steps.
#pragma once
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QePhysicsBody;
class QePhysicsJoint;
class QePhysicsWorld;
struct QePhysicsRagDollJoint;

struct alignas(16) QePhysicsRagDollPart {
    explicit QePhysicsRagDollPart(QeIAllocPool& pool) : pool(&pool), childJoints(pool) {}

    QeIAllocPool* pool;
    char name[16];
    QePhysicsBody* body;
    QeMatrix4 localTransform;           // identity unless the document gives one
    QePhysicsRagDollJoint* parentJoint; // null: none
    QeArray<QePhysicsRagDollJoint*> childJoints; // entries may be null (an id out of range)
};

struct QePhysicsRagDollJoint {
    char name[16];
    QePhysicsJoint* joint;
    QePhysicsRagDollPart* parentPart;
    QePhysicsRagDollPart* childPart;
};

struct QePhysicsRagDollGroup {
    explicit QePhysicsRagDollGroup(QeIAllocPool& pool) : pool(&pool), parts(pool) {}

    QeIAllocPool* pool;
    char name[16];
    uint32_t collisionGroup;
    QeArray<QePhysicsRagDollPart*> parts; // entries may be null (an id out of range)
};

struct QePhysicsRagDollBoneMap {
    uint32_t boneId;
    uint32_t bodyPartId; // below the part count
};

class QePhysicsRagDollAsset : public QeXmlAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysRagDoll", parent "XmlAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // Most parts a document may give to each section (more is a malformed document).
    static constexpr uint32_t kMaxCount = 4096;
    // Joint id meaning "no parent joint" when "parentJoint" has no "id".
    static constexpr uint32_t kNoJoint = 65536;

    // Records come from `pool`, bodies and joints from `world`; both outlive the asset.
    // `contextWord` is the creator's and not used here.
    QePhysicsRagDollAsset(QeIAllocPool& pool, QePhysicsWorld& world, uintptr_t contextWord);
    ~QePhysicsRagDollAsset() override; // clear

    // Reads one document from `reader` (not yet opened; see QeXmlAsset::prepare). `argument` is a
    // const QeVector4* offset added to every body's position and every joint's child anchor (null:
    // none). 0, or the first failure, which stops the reading: 88 for another element where a
    // section belongs, 5 for a wrong element inside a section, a value that does not parse, a
    // count or id out of range or more than 10 geometries in a part, 87 for a missing required
    // attribute, 14 for a joint whose parts do not exist or that the world refuses, 12 when a
    // record, geometry or body cannot be had, or the reader's own code. What was made before the
    // failure stays listed until clear. The reader is closed (or reset after a failure).
    QEerrno read(QeIXmlReader& reader, const void* argument) override;
    // Destroys every joint and body in the world, frees every record and empties the arrays.
    void clear() override;

    // The switches, applied to every part's body in order; 14 at the first part without a body
    // (the parts before it keep the new value).
    QEerrno setPartsActive(bool active);
    QEerrno setPartsGeometryFlag(bool value);  // the user flag of every geometry
    QEerrno setPartsQueryable(bool queryable); // collision enabled on every geometry

    QePhysicsRagDollPart* partAt(uint32_t index) const;   // null out of range
    QePhysicsRagDollJoint* jointAt(uint32_t index) const; // null out of range
    uint32_t getPartCount() const { return bodyParts.size(); }
    uint32_t getJointCount() const { return joints.size(); }
    const QeArray<QePhysicsRagDollGroup*>& getGroups() const { return groups; }
    const QeArray<QePhysicsRagDollBoneMap>& getBoneMaps() const { return boneMaps; }
    const char* getName() const { return name; }
    QePhysicsRagDollPart* getRootPart() const { return rootPart; }
    QePhysicsWorld* getWorld() const { return world; }

private:
    QEerrno readDocument(QeIXmlReader& reader, const QeVector4& offset);
    QEerrno readFilters(QeIXmlReader& reader);
    QEerrno readBodyParts(QeIXmlReader& reader, const QeVector4& offset);
    QEerrno readBodyPart(QeIXmlReader& reader, const QeVector4& offset);
    QEerrno readJoints(QeIXmlReader& reader, const QeVector4& offset);
    QEerrno readJoint(QeIXmlReader& reader, const QeVector4& offset);
    QEerrno readHierarchy(QeIXmlReader& reader);
    QEerrno readHierarchyEntry(QeIXmlReader& reader, QePhysicsRagDollPart& part);
    QEerrno readGroups(QeIXmlReader& reader);
    QEerrno readGroup(QeIXmlReader& reader);
    QEerrno readBoneMaps(QeIXmlReader& reader);
    void freePart(QePhysicsRagDollPart* part);
    void freeGroup(QePhysicsRagDollGroup* group);

    QeIAllocPool* pool;
    QePhysicsWorld* world;
    uintptr_t contextWord;
    char name[16];
    QePhysicsRagDollPart* rootPart;
    QeArray<QePhysicsRagDollPart*> bodyParts;
    QeArray<QePhysicsRagDollJoint*> joints;
    QeArray<QePhysicsRagDollGroup*> groups;
    QeArray<QePhysicsRagDollBoneMap> boneMaps;
};

} // namespace qevo
