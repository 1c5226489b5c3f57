// The physics rigid-body asset ('PYRB'): body sets, each a list of body records (with their
// shape records) and joint records, read from a little-endian stream (version 0x00010000).
// Every count and length is checked against the bytes left before anything is allocated, and
// joint body indices against the set's body count, so records never point outside the buffer.
// Texts and the convex and large-geometry data stay in the buffer, which outlives the asset;
// mesh vertices and indices are copied so they can be read as aligned vectors. Template names
// resolve once, at read time, through the module's property library. Records are read-only
// once read; update thread only.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {

class QeConstraintPropTemplate;
class QePhysicsPropertyLibrary;
class QeRigidBodyPropTemplate;
class QeShapePropTemplate;

static constexpr uint32_t QE_PYRB_VERSION = 0x00010000u;

// Shape kinds a rigid-body asset may hold.
enum QePhysicsShapeKind : uint32_t {
    QE_SHAPE_BOX = 0,
    QE_SHAPE_SPHERE = 3,
    QE_SHAPE_CAPSULE = 4,
    QE_SHAPE_CYLINDER = 5,
    QE_SHAPE_CONE = 6,
    QE_SHAPE_CONVEX = 7,
    QE_SHAPE_MESH = 9,
    QE_SHAPE_LARGE_STATIC = 12,
};

// Shape parameter words: what the three parameters of a shape record carry.
enum : uint32_t {
    QE_SHAPE_PARAM_MASS = 0,   // float bits: mass, or density with the flag below; 0: the default
    QE_SHAPE_PARAM_FLAGS = 1,  // bit 0: the mass is a density
    QE_SHAPE_PARAM_COLOUR = 2, // debug colour RGBA; 0: none
};

// A text inside the asset buffer; not terminated. Null and 0 when the stream gave none.
struct QePhysicsAssetText {
    const char* text;
    uint32_t length;

    bool equals(const char* other) const; // whole text, exact case
};

struct alignas(16) QePhysicsShapeRecord {
    QeMatrix4 localMatrix;
    uint32_t kind;            // QePhysicsShapeKind
    uint32_t hasLocalMatrix;
    uint32_t params[3];
    uint32_t materialCode;    // 0 when none
    uint32_t collisionGroup;  // 0-63
    const QeShapePropTemplate* shapeTemplate; // null when not named or not a shape template
    QePhysicsAssetText name;
    float dims[4];            // box: half extents; sphere: radius; capsule, cylinder, cone: radius, half length
    // Convex: the hull block; large static geometry: the kd-tree ground data (both in the buffer).
    const uint8_t* data;
    uint32_t dataSize;        // bytes
    uint32_t convexA, convexB;
    // Triangle mesh: copies from the asset's pool.
    QeVector4* vertices;
    uint32_t* indices;
    uint32_t vertexCount;
    uint32_t indexCount;
};

struct alignas(16) QePhysicsBodyRecord {
    QeMatrix4 matrix;
    uint32_t hasMatrix;
    QePhysicsAssetText name;
    QePhysicsAssetText secondName; // the joint-binding name of the model components
    const QeRigidBodyPropTemplate* bodyTemplate;
    uint32_t fixedFlag;   // non-zero: a fixed object in a model instance
    uint32_t secondValue; // stored, not read
    uint32_t shapeCount;
    QePhysicsShapeRecord** shapes; // shapeCount entries; null entries past a failed read
};

struct alignas(16) QePhysicsJointRecord {
    QeMatrix4 frame;
    QePhysicsAssetText firstName;
    QePhysicsAssetText secondName;
    int32_t firstBody;  // -1: none; otherwise below the set's body count
    int32_t secondBody;
    const QeConstraintPropTemplate* constraintTemplate;
};

struct QePhysicsBodySet {
    QePhysicsAssetText name;
    uint32_t bodyCount;
    QePhysicsBodyRecord* bodies;
    uint32_t jointCount;
    QePhysicsJointRecord* joints;
};

class QePhysicsRigidBodyAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysRigidBody", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    explicit QePhysicsRigidBodyAsset(QeIAllocPool* pool) : pool(pool) {}
    ~QePhysicsRigidBodyAsset() override { freeSets(); }

    // Reads the buffer; templates are looked up in `templates` (may be null: none resolve).
    // 0; 5 for another version, an unknown shape kind, a convex block of the wrong size, a
    // count, length or index that does not fit, or a short buffer; 12 without memory. What was
    // read stays until freeSets. The error is recorded.
    QEerrno read(const void* data, uint32_t size, const QePhysicsPropertyLibrary* templates);
    // Gives every record back to the pool.
    void freeSets();

    uint32_t getBodySetCount() const { return setCount; }
    const QePhysicsBodySet* getBodySet(uint32_t index) const { return index < setCount ? &sets[index] : nullptr; }

private:
    QeIAllocPool* pool;
    QePhysicsBodySet* sets = nullptr; // setCount entries, from pool
    uint32_t setCount = 0;
};

// 'PYRB': reads the asset with the module's templates; a buffer that does not read gives no
// asset (its error recorded). The asset object goes as a data-buffer asset's does, once the last
// reference is gone, and its destructor frees the records: model instances point at them.
class QePhysicsRigidBodyAssetFactory : public QeDataBufferAssetFactory {
public:
    static constexpr uint32_t kTypeId = qeFourCC("PYRB");

    QePhysicsRigidBodyAssetFactory(QeIAllocPool* owner, const QePhysicsPropertyLibrary* templates)
        : QeDataBufferAssetFactory(owner), templates(templates)
    {
    }
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;

private:
    const QePhysicsPropertyLibrary* templates; // the module's; outlives the factory
};

} // namespace qevo
