// Reading 'PYRB'. Arrays are allocated zero-filled at their full count once the count has been
// checked against the bytes left (every record has a known smallest size), so a read that stops
// half-way leaves only null entries behind and freeSets needs no count of what was read.
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"
#include "physics/world/ground/QePhysicsGroundData.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace qevo {

// Parses a rigid-body buffer into sets of bodies, their shapes and the joints between them, in one
// forward pass. The factory builds an asset in pool memory and calls its read, which drops earlier
// sets and runs a Reader that descends from sets to bodies, shapes and joints. All of its methods
// advance one shared Cursor, so fields must be read in stream order. Names and the convex and
// large-geometry blocks remain pointers into the input buffer, which must outlive the sets. Arrays
// and shape records are pool memory that freeSets returns, including after a failed read.
const QeObjectTypeInfo QePhysicsRigidBodyAsset::typeInfo("PhysRigidBody", "QePhysicsRigidBodyAsset", &QeDSTAsset::typeInfo);

namespace {

// Smallest stream sizes, for checking counts before anything is allocated.
const uint64_t kMinSetBytes = 12;   // name, body count, joint count
// A text takes at least its 4-byte length word, so the sum is 12 + 8 + 4 + 4 = 28. Adding a field
// to readBody means raising this too.
const uint64_t kMinBodyBytes = 28;  // three texts, two values, has-matrix, shape count
// Kind, matrix flag, three params, material, group and two text lengths make 9 words or 36 bytes;
// the shortest kind data, a sphere's single number, adds 4.
const uint64_t kMinShapeBytes = 40; // the common part and at least one word of kind data
// 64 bytes of matrix, 12 of text lengths and 8 of indices.
const uint64_t kMinJointBytes = 84; // frame, three texts, two indices
const uint64_t kHullHeaderWords = 24;

// Bounds-checked forward reader over borrowed memory. A failed call may already have consumed part
// of its field, so callers give up on the whole read instead of retrying.
class Cursor {
public:
    // Null data counts as empty whatever the size says, so the first word read fails instead of
    // touching memory.
    Cursor(const void* data, uint32_t size) : at(static_cast<const uint8_t*>(data)), left(data != nullptr ? size : 0) {}

    uint32_t remaining() const { return left; }
    const uint8_t* here() const { return at; }
    bool skip(uint64_t n)
    {
        // Compared in 64 bits before n is narrowed below, so a huge length cannot wrap into a
        // small one.
        if (n > left)
            return false;
        at += n;
        left -= uint32_t(n);
        return true;
    }
    bool word(uint32_t* out)
    {
        if (left < 4)
            return false;
        *out = qePhysicsLoad32(at);
        return skip(4);
    }
    bool number(float* out)
    {
        uint32_t bits;
        if (!word(&bits))
            return false;
        // The bits are copied, not converted: the word 0x3F800000 becomes 1.0.
        std::memcpy(out, &bits, 4);
        return true;
    }
    bool matrix(QeMatrix4* out)
    {
        // Treats the matrix as 16 consecutive floats in row order, which relies on the rows being
        // four floats each with no gaps.
        float* lanes = &out->row[0].x;
        for (int i = 0; i < 16; ++i)
            if (!number(&lanes[i]))
                return false;
        return true;
    }
    // The result points into the buffer and has no terminator, so it must be used with its length.
    // An empty text gets a null pointer.
    bool text(QePhysicsAssetText* out)
    {
        uint32_t n;
        if (!word(&n) || n > left)
            return false;
        *out = n != 0 ? QePhysicsAssetText{reinterpret_cast<const char*>(at), n} : QePhysicsAssetText{nullptr, 0};
        return skip(n);
    }
    // Steps over filler whose byte count is itself stored in the stream, so the word 3 consumes 7
    // bytes in total.
    bool pad()
    {
        uint32_t n;
        return word(&n) && skip(n);
    }

private:
    const uint8_t* at;
    uint32_t left;
};

void* allocateZeroed(QeIAllocPool* pool, uint64_t bytes, uint32_t alignment)
{
    // The pool takes a 32-bit size, so a larger product is refused here; casting it would yield a
    // block too small for its array.
    if (bytes == 0 || bytes > UINT32_MAX)
        return nullptr;
    void* block = pool->allocate(uint32_t(bytes), alignment);
    if (block != nullptr)
        std::memset(block, 0, size_t(bytes));
    return block;
}

// count zero-filled elements, or none for a count of 0; *outCount is set once they exist.
template <class T>
QEerrno allocateArray(QeIAllocPool* pool, uint32_t count, T** out, uint32_t* outCount)
{
    // Leaves both outputs untouched, so they must already be null and 0, as they are in a
    // zero-filled record and after freeSets.
    if (count == 0)
        return QE_OK;
    *out = static_cast<T*>(allocateZeroed(pool, uint64_t(count) * sizeof(T), alignof(T) > 4 ? alignof(T) : 4));
    // The count is still 0 here, so freeSets does not walk an array that was not obtained.
    if (*out == nullptr)
        return QE_ENOMEM;
    *outCount = count;
    return QE_OK;
}

void freeBlock(QeIAllocPool* pool, void* block)
{
    if (block != nullptr)
        pool->deallocate(block);
}

// The template of exactly that class named by the text, or null.
const QePhysicsProperty* findTemplate(const QePhysicsPropertyLibrary* library, const QePhysicsAssetText& name,
                                      const QeObjectTypeInfo& type)
{
    // The length must stay below the id size to leave room for the terminator added to the local
    // copy. A missing library or empty name also gives null, which callers store without failing
    // the read.
    if (library == nullptr || name.length == 0 || name.length >= QE_PHYSICS_TEMPLATE_ID_SIZE)
        return nullptr; // longer names than any template id never match
    char id[QE_PHYSICS_TEMPLATE_ID_SIZE];
    std::memcpy(id, name.text, name.length);
    id[name.length] = '\0';
    const QePhysicsProperty* found = library->findTemplate(id);
    // The type test is what makes the callers' static_cast valid: a template of an unrelated class
    // under the same name counts as not found.
    return found != nullptr && found->getTypeInfo()->isA(&type) ? found : nullptr;
}

// Four characters, or 0 when any of the four bytes is a terminator.
uint32_t materialFromWord(uint32_t word)
{
    // 0x44434241 is returned unchanged, while 0x00434241 has a zero top byte and gives 0.
    for (int i = 0; i < 4; ++i)
        if (((word >> (8 * i)) & 0xFFu) == 0)
            return 0;
    return word;
}

// State for a single parse. It frees nothing itself: whatever it allocates is hooked into the
// output at once, and the asset's freeSets cleans up after an error.
class Reader {
public:
    Reader(QeIAllocPool* pool, const QePhysicsPropertyLibrary* templates, const void* data, uint32_t size)
        : pool(pool), templates(templates), in(data, size)
    {
    }

    QEerrno read(QePhysicsBodySet** outSets, uint32_t* outCount);

private:
    QEerrno fail(const char* what)
    {
        qeTrace("Rigid-body asset: %s (%u bytes left)\n", what, in.remaining());
        return QE_EIO;
    }
    QEerrno readSet(QePhysicsBodySet* set);
    QEerrno readBody(QePhysicsBodyRecord* body);
    QEerrno readShape(QePhysicsShapeRecord* shape);
    QEerrno readKindData(QePhysicsShapeRecord* shape);
    QEerrno readMesh(QePhysicsShapeRecord* shape);
    QEerrno readJoint(QePhysicsJointRecord* joint, uint32_t bodyCount);

    QeIAllocPool* pool;
    const QePhysicsPropertyLibrary* templates;
    Cursor in;
};

QEerrno Reader::read(QePhysicsBodySet** outSets, uint32_t* outCount)
{
    uint32_t version = 0, count = 0;
    if (!in.word(&version))
        return fail("no version");
    if (version != QE_PYRB_VERSION) {
        qeTrace("Rigid-body asset: version %08x is not %08x\n", version, QE_PYRB_VERSION);
        return QE_EIO;
    }
    // With 100 bytes left at most 100 / 12 = 8 sets are accepted, so a corrupt count cannot
    // trigger a huge allocation.
    if (!in.word(&count) || count > in.remaining() / kMinSetBytes)
        return fail("the body-set count does not fit");
    QEerrno err = allocateArray(pool, count, outSets, outCount);
    for (uint32_t i = 0; err == QE_OK && i < count; ++i)
        err = readSet(&(*outSets)[i]);
    return err;
}

QEerrno Reader::readSet(QePhysicsBodySet* set)
{
    uint32_t bodies = 0, joints = 0;
    if (!in.text(&set->name) || !in.word(&bodies) || !in.word(&joints))
        return fail("a body set's header is cut short");
    // Both counts are weighed together in 64 bits: 2 bodies and 1 joint need at least 2 * 28 + 84
    // = 140 bytes.
    if (uint64_t(bodies) * kMinBodyBytes + uint64_t(joints) * kMinJointBytes > in.remaining())
        return fail("a body set's body and joint counts do not fit");
    if (allocateArray(pool, bodies, &set->bodies, &set->bodyCount) != QE_OK ||
        allocateArray(pool, joints, &set->joints, &set->jointCount) != QE_OK)
        return QE_ENOMEM;
    for (uint32_t i = 0; i < bodies; ++i) {
        const QEerrno err = readBody(&set->bodies[i]);
        if (err != QE_OK)
            return err;
    }
    for (uint32_t i = 0; i < joints; ++i) {
        // Zero-filled memory would name body 0 at both ends; -1 stands for no body if the record
        // is cut short before its indices.
        set->joints[i].firstBody = set->joints[i].secondBody = -1;
        const QEerrno err = readJoint(&set->joints[i], bodies);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

QEerrno Reader::readBody(QePhysicsBodyRecord* body)
{
    QePhysicsAssetText templateName;
    // Set before reading, because a body without a stored matrix keeps this value and an all-zero
    // matrix would not be a usable transform.
    qeMatrixIdentity(&body->matrix);
    if (!in.text(&body->name) || !in.text(&templateName) || !in.text(&body->secondName) ||
        !in.word(&body->fixedFlag) || !in.word(&body->secondValue) || !in.word(&body->hasMatrix))
        return fail("a body record is cut short");
    if (body->hasMatrix != 0 && !in.matrix(&body->matrix))
        return fail("a body's matrix is cut short");
    body->bodyTemplate = static_cast<const QeRigidBodyPropTemplate*>(
        findTemplate(templates, templateName, QeRigidBodyPropTemplate::typeInfo));
    uint32_t shapes = 0;
    if (!in.word(&shapes) || shapes > in.remaining() / kMinShapeBytes)
        return fail("a body's shape count does not fit");
    if (allocateArray(pool, shapes, &body->shapes, &body->shapeCount) != QE_OK)
        return QE_ENOMEM;
    for (uint32_t i = 0; i < shapes; ++i) {
        // Shapes are separate blocks reached through a pointer array, so each can be freed on its
        // own.
        QePhysicsShapeRecord* shape =
            static_cast<QePhysicsShapeRecord*>(allocateZeroed(pool, sizeof(QePhysicsShapeRecord), 16));
        if (shape == nullptr)
            return QE_ENOMEM;
        // Stored before the shape is read, so that freeSets finds it, and any mesh arrays it has
        // gained, when readShape fails.
        body->shapes[i] = shape;
        const QEerrno err = readShape(shape);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

QEerrno Reader::readShape(QePhysicsShapeRecord* shape)
{
    qeMatrixIdentity(&shape->localMatrix);
    if (!in.word(&shape->kind))
        return fail("a shape record is cut short");
    // Unknown kinds are rejected before anything else is read. readKindData depends on this, since
    // its default branch takes whatever is left to be large static geometry.
    switch (shape->kind) {
    case QE_SHAPE_BOX: case QE_SHAPE_SPHERE: case QE_SHAPE_CAPSULE: case QE_SHAPE_CYLINDER: case QE_SHAPE_CONE:
    case QE_SHAPE_CONVEX: case QE_SHAPE_MESH: case QE_SHAPE_LARGE_STATIC:
        break;
    default:
        qeTrace("Rigid-body asset: shape kind %u is unknown\n", shape->kind);
        return QE_EIO;
    }
    if (!in.word(&shape->hasLocalMatrix))
        return fail("a shape record is cut short");
    if (shape->hasLocalMatrix != 0 && !in.matrix(&shape->localMatrix))
        return fail("a shape's local matrix is cut short");
    uint32_t material = 0;
    QePhysicsAssetText templateName;
    if (!in.word(&shape->params[0]) || !in.word(&shape->params[1]) || !in.word(&shape->params[2]) ||
        !in.word(&material) || !in.word(&shape->collisionGroup) || !in.text(&templateName) || !in.text(&shape->name))
        return fail("a shape record is cut short");
    // Valid groups are 0 to 63; 64 fails the whole read.
    if (shape->collisionGroup > 63) {
        qeTrace("Rigid-body asset: collision group %u is not one of the 64\n", shape->collisionGroup);
        return QE_EIO;
    }
    shape->materialCode = materialFromWord(material);
    shape->shapeTemplate = static_cast<const QeShapePropTemplate*>(
        findTemplate(templates, templateName, QeShapePropTemplate::typeInfo));
    return readKindData(shape);
}

QEerrno Reader::readKindData(QePhysicsShapeRecord* shape)
{
    switch (shape->kind) {
    case QE_SHAPE_BOX:
        for (float& d : shape->dims)
            if (!in.number(&d))
                return fail("a box is cut short");
        return QE_OK;
    case QE_SHAPE_SPHERE:
        // Only the first dimension is stored for a sphere; the others keep the zero from
        // allocation.
        return in.number(&shape->dims[0]) ? QE_OK : fail("a sphere is cut short");
    case QE_SHAPE_CAPSULE: case QE_SHAPE_CYLINDER: case QE_SHAPE_CONE:
        return in.number(&shape->dims[0]) && in.number(&shape->dims[1]) ? QE_OK : fail("a round shape is cut short");
    case QE_SHAPE_CONVEX: {
        // The remaining() test ensures that the two words peeked at next exist. It comes after the
        // padding, because the block starts there.
        uint32_t size = 0;
        if (!in.word(&shape->convexA) || !in.word(&shape->convexB) || !in.word(&size) || !in.pad() ||
            in.remaining() < 8)
            return fail("a convex shape is cut short");
        // Peeked without advancing, since these two words belong to the block that is handed on
        // whole.
        const uint64_t points = qePhysicsLoad32(in.here()), faces = qePhysicsLoad32(in.here() + 4);
        // Counted in words, then times 4. With convexB 20, 8 points, 6 faces and convexA 10 this
        // gives 4 * (20 + 96 + 48 + 10 + 24) = 792 bytes. The 64-bit arithmetic cannot overflow
        // with 32-bit inputs.
        const uint64_t length =
            4 * (uint64_t(shape->convexB) + 12 * points + 8 * faces + uint64_t(shape->convexA) + kHullHeaderWords);
        if (length != size) {
            qeTrace("Rigid-body asset: a convex block of %u bytes should hold %" PRIu64 "\n", size, length);
            return QE_EIO;
        }
        shape->data = in.here();
        shape->dataSize = size;
        return in.skip(size) ? QE_OK : fail("a convex block is cut short");
    }
    case QE_SHAPE_MESH:
        return readMesh(shape);
    default: { // large static geometry
        uint32_t size = 0;
        if (!in.word(&size) || !in.pad())
            return fail("a large geometry is cut short");
        // Borrowed from the buffer, not copied. A size of 0 is accepted, so dataSize has to be
        // checked before data is read.
        shape->data = in.here();
        shape->dataSize = size;
        return in.skip(size) ? QE_OK : fail("a large geometry's data is cut short");
    }
    }
}

QEerrno Reader::readMesh(QePhysicsShapeRecord* shape)
{
    uint32_t vertices = 0, indices = 0;
    if (!in.pad() || !in.word(&vertices) || !in.word(&indices) || !in.skip(8))
        return fail("a triangle mesh is cut short");
    // A vertex is four floats and an index one word: 100 vertices and 300 indices need 1600 + 1200
    // = 2800 bytes.
    if (uint64_t(vertices) * 16 + uint64_t(indices) * 4 > in.remaining())
        return fail("a triangle mesh's vertex and index counts do not fit");
    if (allocateArray(pool, vertices, &shape->vertices, &shape->vertexCount) != QE_OK ||
        allocateArray(pool, indices, &shape->indices, &shape->indexCount) != QE_OK)
        return QE_ENOMEM;
    // The counts were checked against what is left, so these reads cannot come up short.
    for (uint32_t i = 0; i < vertices; ++i)
        for (float* lane : {&shape->vertices[i].x, &shape->vertices[i].y, &shape->vertices[i].z, &shape->vertices[i].w})
            in.number(lane);
    for (uint32_t i = 0; i < indices; ++i) {
        in.word(&shape->indices[i]);
        // Checked here so that users of the mesh can index vertices directly. A mesh with indices
        // but no vertices fails on its first index.
        if (shape->indices[i] >= vertices) {
            qeTrace("Rigid-body asset: mesh index %u names no vertex of %u\n", shape->indices[i], vertices);
            return QE_EIO;
        }
    }
    return QE_OK;
}

QEerrno Reader::readJoint(QePhysicsJointRecord* joint, uint32_t bodyCount)
{
    QePhysicsAssetText templateName;
    uint32_t first = 0, second = 0;
    if (!in.matrix(&joint->frame) || !in.text(&joint->firstName) || !in.text(&joint->secondName) ||
        !in.text(&templateName) || !in.word(&first) || !in.word(&second))
        return fail("a joint record is cut short");
    // The stored word 0xFFFFFFFF becomes -1, meaning no body.
    joint->firstBody = int32_t(first);
    joint->secondBody = int32_t(second);
    for (int32_t index : {joint->firstBody, joint->secondBody}) {
        // With 3 bodies the accepted values are -1, 0, 1 and 2. Other negative values fail before
        // the unsigned comparison. Indices refer to the bodies of the same set.
        if (index != -1 && (index < 0 || uint32_t(index) >= bodyCount)) {
            qeTrace("Rigid-body asset: joint body index %d is not -1 or below %u\n", index, bodyCount);
            return QE_EIO;
        }
    }
    joint->constraintTemplate = static_cast<const QeConstraintPropTemplate*>(
        findTemplate(templates, templateName, QeConstraintPropTemplate::typeInfo));
    return QE_OK;
}

} // namespace

bool QePhysicsAssetText::equals(const char* other) const
{
    // Null is treated like an empty string, so it equals an empty text. The n == 0 shortcut keeps
    // memcmp away from the null pointer such a text holds.
    const size_t n = other != nullptr ? std::strlen(other) : 0;
    return n == length && (n == 0 || std::memcmp(text, other, n) == 0);
}

QEerrno QePhysicsRigidBodyAsset::read(const void* data, uint32_t size, const QePhysicsPropertyLibrary* templates)
{
    // Besides returning the old memory, this resets sets and setCount, which the Reader expects to
    // be null and 0. After a failure the partial result stays until the next freeSets.
    freeSets();
    Reader reader(pool, templates, data, size);
    const QEerrno err = reader.read(&sets, &setCount);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

// Works from the innermost blocks outwards, since each array holds the pointers needed to reach
// the next level. Borrowed names and data blocks are left alone. Calling it twice is harmless
// because the count ends at 0.
void QePhysicsRigidBodyAsset::freeSets()
{
    for (uint32_t s = 0; s < setCount; ++s) {
        QePhysicsBodySet& set = sets[s];
        for (uint32_t b = 0; b < set.bodyCount; ++b) {
            QePhysicsBodyRecord& body = set.bodies[b];
            for (uint32_t i = 0; i < body.shapeCount; ++i) {
                QePhysicsShapeRecord* shape = body.shapes[i];
                // Entries not reached by a read that stopped early.
                if (shape == nullptr)
                    continue;
                freeBlock(pool, shape->vertices);
                freeBlock(pool, shape->indices);
                freeBlock(pool, shape);
            }
            freeBlock(pool, body.shapes);
        }
        freeBlock(pool, set.bodies);
        freeBlock(pool, set.joints);
    }
    freeBlock(pool, sets);
    sets = nullptr;
    setCount = 0;
}

// Returns null with the error code set on failure. The asset keeps pointers into data, so that
// block has to stay in memory as long as the asset is used.
QeDSTAsset* QePhysicsRigidBodyAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                                uint64_t assetId, const QeAssetPlacement&)
{
    void* memory = owner->allocate(sizeof(QePhysicsRigidBodyAsset), alignof(QePhysicsRigidBodyAsset));
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The pool that supplied the object also supplies its records.
    QePhysicsRigidBodyAsset* asset = new (memory) QePhysicsRigidBodyAsset(owner);
    const QEerrno err = asset->read(data.data, data.size, templates);
    if (err != QE_OK) {
        qeTrace("Rigid-body asset %016" PRIx64 " does not read (error %d); no asset\n", assetId, int(err));
        onAssetBufferDestroy(asset, assetId);
        // Set again after the teardown, so that the caller sees the read's error even if
        // destroying the asset changed the code.
        qeSetErrno(err);
        return nullptr;
    }
    return asset;
}

} // namespace qevo
