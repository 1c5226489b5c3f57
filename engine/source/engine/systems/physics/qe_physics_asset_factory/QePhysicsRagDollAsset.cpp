// Ragdoll documents. The reader walks the document once, front to back; every object it makes in
// the world is listed before the next one is made (or destroyed again when it cannot be), so a
// failure anywhere leaves clear a complete list. Counts are capped so that a hostile count can
// neither ask for a huge block nor reach the "no parent joint" id.
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRagDollAsset.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlWalk.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/solver/QePhysicsJoint.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

// Builds a ragdoll in a physics world from an XML document and takes it down again. read opens the
// reader and readDocument walks the sections in a fixed order: filters, body parts, joints,
// hierarchy, groups, bone maps. Later sections name body parts and joints by their position in
// bodyParts and joints, so neither the order of the sections nor that of the lists can change. The
// first error stops the walk, but elements already entered are still left on the way out. What was
// made by then stays listed until clear, which the destructor also runs.
const QeObjectTypeInfo QePhysicsRagDollAsset::typeInfo("PhysRagDoll", "QePhysicsRagDollAsset", &QeXmlAsset::typeInfo);

namespace {

constexpr uint32_t kGroupCount = 64; // collision groups 0-63

// The kind also fixes what Attr::out must point at, since readOne writes through a void pointer: a
// uint32_t for ATTR_SIZE, a bool for ATTR_BOOL, 16 characters for ATTR_TEXT, and otherwise as many
// bytes as the value type's size.
enum Kind : uint8_t {
    ATTR_SIZE,   // decimal, 0x hexadecimal or a K, M, G suffix; 32 bits
    ATTR_FLOAT,  // a float value type, finite
    ATTR_VECTOR3,
    ATTR_MATRIX4,
    ATTR_RGBA,
    ATTR_TEXT,   // the text itself, cut to 15 characters
    ATTR_BOOL,   // true for "true" in any case or a text starting with "1"
};

// One attribute of an element: where it goes, and whether its absence is an error (87).
struct Attr {
    const char* name;
    Kind kind;
    void* out;
    bool required;
};

// Null for the kinds that readOne converts itself and returns from before it asks for a value
// type.
const QeValueType* valueTypeOf(Kind kind)
{
    switch (kind) {
    case ATTR_FLOAT: return qeValueTypeFloat();
    case ATTR_VECTOR3: return qeValueTypeVector3();
    case ATTR_MATRIX4: return qeValueTypeMatrix4();
    case ATTR_RGBA: return qeValueTypeRgba();
    default: return nullptr;
    }
}

// ATTR_RGBA gives 0 because a colour is four bytes, not floats, so readOne's test for finite
// numbers must not look at it.
uint32_t floatCountOf(Kind kind)
{
    return kind == ATTR_FLOAT ? 1 : kind == ATTR_VECTOR3 ? 3 : kind == ATTR_MATRIX4 ? 16 : 0;
}

// Traces the problem and returns the recorded code, so that a caller can report and fail in one
// return statement.
QEerrno malformed(const char* what, const char* name)
{
    qeTrace("Ragdoll document: %s \"%s\"\n", what, name);
    return qeSetErrno(QE_EIO);
}

QEerrno readOne(QeIXmlReader& reader, const Attr& attr)
{
    const char* text = qeXmlAttribute(reader, attr.name);
    if (text == nullptr) {
        // An absent optional attribute leaves `out` untouched, so the caller must have put the
        // default there beforehand, as readBodyPart does with the identity matrix.
        if (!attr.required)
            return QE_OK;
        qeTrace("Ragdoll document: attribute \"%s\" is missing\n", attr.name);
        return qeSetErrno(QE_ENOATTR);
    }
    switch (attr.kind) {
    case ATTR_SIZE: {
        // Parsed in 64 bits and then checked, so 4294967296 is refused instead of wrapping to 0.
        uint64_t value = 0;
        if (qeParseSize64(text, &value) != QE_OK || value > 0xFFFFFFFFull)
            return malformed("a size that does not parse in", attr.name);
        *static_cast<uint32_t*>(attr.out) = uint32_t(value);
        return QE_OK;
    }
    case ATTR_TEXT: {
        char* name = static_cast<char*>(attr.out);
        // All 16 bytes are set, not just those up to the terminator, because callers copy the
        // whole array into their records.
        memset(name, 0, 16);
        qeStringCopy(name, text, 16); // cut to 15 characters by design
        return QE_OK;
    }
    case ATTR_BOOL:
        *static_cast<bool*>(attr.out) = qeStringCompareNoCase(text, "true") == 0 || text[0] == '1';
        return QE_OK;
    default:
        break;
    }
    const QeValueType* type = valueTypeOf(attr.kind);
    // 64 bytes hold the largest kind, a matrix of 16 four-byte floats. The value is parsed here
    // and copied out only after the checks, so a bad one never reaches `out`.
    alignas(16) uint8_t value[64] = {};
    QeValuePointer pointer(type, static_cast<void*>(value));
    if (!qeIsCompleteValueText(type, text) || type->fromText(pointer, text) != QE_OK)
        return malformed("a value that does not parse in", attr.name);
    const float* floats = reinterpret_cast<const float*>(value);
    for (uint32_t i = 0; i < floatCountOf(attr.kind); ++i) {
        if (!std::isfinite(floats[i]))
            return malformed("a number that is not finite in", attr.name);
    }
    memcpy(attr.out, value, type->size());
    return QE_OK;
}

// Reads the table in order; the first failure is returned.
template <uint32_t N>
QEerrno readAttrs(QeIXmlReader& reader, const Attr (&table)[N])
{
    // Entries before the failing one have already been written, so after an error the caller must
    // not treat its variables as a complete set.
    for (const Attr& attr : table) {
        const QEerrno err = readOne(reader, attr);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// The required "count" of the entered element, at most QePhysicsRagDollAsset::kMaxCount.
QEerrno readCount(QeIXmlReader& reader, uint32_t* count)
{
    const QEerrno err = readOne(reader, Attr{"count", ATTR_SIZE, count, true});
    if (err != QE_OK)
        return err;
    // The cap is applied before a caller reserves memory or starts a loop with the count.
    return *count <= QePhysicsRagDollAsset::kMaxCount ? QE_OK : malformed("a count out of range in", "count");
}

// Enters the next child element, which must be called `name`; `wrong` (recorded) when it is
// another element or absent, the reader's code when it cannot read. The caller leaves it.
QEerrno enterChild(QeIXmlReader& reader, const char* name, QEerrno wrong)
{
    QeXmlToken token;
    QEerrno err = qeXmlNextElement(reader, &token);
    if (err == QE_ENOMSG || (err == QE_OK && !qeXmlIsElement(token, name))) {
        // A wrong element has already been entered by now and is left again here. So on failure no
        // new element stays open, and the caller leaves the child only after success.
        if (err == QE_OK)
            reader.leaveElement();
        qeTrace("Ragdoll document: \"%s\" expected\n", name);
        return qeSetErrno(wrong);
    }
    return err;
}

// Calls each(i) inside each of `count` child elements named `name`; 5 for fewer children or
// another element. Children past the count are left unread.
template <class Each>
QEerrno forEachChild(QeIXmlReader& reader, const char* name, uint32_t count, Each each)
{
    for (uint32_t i = 0; i < count; ++i) {
        QEerrno err = enterChild(reader, name, QE_EIO);
        if (err != QE_OK)
            return err;
        err = each(i);
        // Left before the error is looked at, so the reader is back at the parent's level whether
        // the item succeeded or not.
        reader.leaveElement();
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// A section of the document: its element, its "count", then `count` elements `item`.
template <class Each>
QEerrno readSection(QeIXmlReader& reader, const char* name, QEerrno wrong, const char* item, Each each)
{
    QEerrno err = enterChild(reader, name, wrong);
    if (err != QE_OK)
        return err;
    uint32_t count = 0;
    err = readCount(reader, &count);
    // `each` receives the count and a function that runs the items, so a section can do work
    // between the two: readListSection reserves its list there, and readHierarchy compares the
    // count with the body parts. Neither happens when the count is bad.
    if (err == QE_OK)
        err = each(count, [&](auto&& readItem) { return forEachChild(reader, item, count, readItem); });
    reader.leaveElement();
    return err;
}

// A section whose items each add one entry to `list`, which is sized to the count first.
template <class T, class Each>
QEerrno readListSection(QeIXmlReader& reader, const char* name, const char* item, QeArray<T>& list, Each each)
{
    return readSection(reader, name, QE_EDOOFUS, item, [&](uint32_t count, auto&& forEach) {
        // Reserving first makes a lack of memory show up before any item has created objects in
        // the world.
        if (list.reserve(list.size() + count) != QE_OK)
            return qeSetErrno(QE_ENOMEM);
        return forEach(each);
    });
}

// A list element `name` of `count` elements `item`, each with an "id" that lookup turns into an
// entry of `out` (null for an id out of range).
template <class T, class Lookup>
QEerrno readIdList(QeIXmlReader& reader, const char* name, const char* item, QeArray<T*>& out, Lookup lookup)
{
    QEerrno err = enterChild(reader, name, QE_EIO);
    if (err != QE_OK)
        return err;
    uint32_t count = 0;
    err = readCount(reader, &count);
    if (err == QE_OK && out.reserve(out.size() + count) != QE_OK)
        err = qeSetErrno(QE_ENOMEM);
    if (err == QE_OK) {
        err = forEachChild(reader, item, count, [&](uint32_t) {
            uint32_t id = 0;
            const QEerrno read = readOne(reader, Attr{"id", ATTR_SIZE, &id, true});
            if (read != QE_OK)
                return read;
            // An id out of range is not an error here: lookup's null is stored, so entry i of the
            // list still matches item i of the document. Users of childJoints and of a group's
            // parts must allow for null entries.
            return out.pushBack(lookup(id)) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
        });
    }
    reader.leaveElement();
    return err;
}

// The translation is in row 3, so this shifts the placement in world space and leaves rotation and
// scale alone.
void addOffset(QeMatrix4& m, const QeVector4& offset)
{
    m.row[3].x += offset.x;
    m.row[3].y += offset.y;
    m.row[3].z += offset.z;
}

// Appends a record; false (nothing kept) when the array cannot grow.
template <class T>
bool list(QeArray<T*>& array, T* record)
{
    return array.pushBack(record) == QE_OK;
}

} // namespace

QePhysicsRagDollAsset::QePhysicsRagDollAsset(QeIAllocPool& owner, QePhysicsWorld& target, uintptr_t context)
    : QeXmlAsset(&owner), pool(&owner), world(&target), contextWord(context), rootPart(nullptr), bodyParts(owner),
      joints(owner), groups(owner), boneMaps(owner)
{
    // The name stays "Unknown" until a document with a readable name replaces it.
    memset(name, 0, sizeof(name));
    qeStringCopy(name, "Unknown", sizeof(name));
}

QePhysicsRagDollAsset::~QePhysicsRagDollAsset()
{
    // clear destroys bodies and joints through `world`, so the world must still exist when the
    // asset is destroyed.
    clear();
}

QEerrno QePhysicsRagDollAsset::read(QeIXmlReader& reader, const void* argument)
{
    // The argument, when given, must point at a QeVector4: an offset added to the world placements
    // in the document. Null means no offset.
    const QeVector4 offset = argument != nullptr ? *static_cast<const QeVector4*>(argument) : QeVector4{};
    QEerrno err = reader.open();
    if (err == QE_OK)
        err = readDocument(reader, offset);
    // Runs even when open failed, and receives the error so far to work out the final result.
    return qeXmlFinishDocument(reader, err);
}

QEerrno QePhysicsRagDollAsset::readDocument(QeIXmlReader& reader, const QeVector4& offset)
{
    QEerrno err = enterChild(reader, "ragDoll", QE_EDOOFUS);
    if (err != QE_OK)
        return err;
    // Read into a local first, so a document without a name leaves the current one in place.
    char newName[16];
    err = readOne(reader, Attr{"name", ATTR_TEXT, newName, true});
    if (err == QE_OK) {
        memcpy(name, newName, sizeof(name));
        err = readFilters(reader);
    }
    // Each section runs only if all before it succeeded, while the ragDoll element is left at the
    // end either way. Joints need the body parts, and the hierarchy needs both.
    if (err == QE_OK)
        err = readBodyParts(reader, offset);
    if (err == QE_OK)
        err = readJoints(reader, offset);
    if (err == QE_OK)
        err = readHierarchy(reader);
    if (err == QE_OK)
        err = readGroups(reader);
    if (err == QE_OK)
        err = readBoneMaps(reader);
    reader.leaveElement();
    return err;
}

QEerrno QePhysicsRagDollAsset::readFilters(QeIXmlReader& reader)
{
    return readSection(reader, "collisionGroupsFilterMatrix", QE_EDOOFUS, "collisionGroupFilter",
                       [&](uint32_t, auto&& forEach) {
                           return forEach([&](uint32_t) {
                               uint32_t group0 = 0, group1 = 0;
                               bool collides = false;
                               const Attr attrs[] = {{"collisionGroup0", ATTR_SIZE, &group0, true},
                                                     {"collisionGroup1", ATTR_SIZE, &group1, true},
                                                     {"collides", ATTR_BOOL, &collides, true}};
                               QEerrno err = readAttrs(reader, attrs);
                               if (err != QE_OK)
                                   return err;
                               // Checked before the cast to uint8_t, which would otherwise turn
                               // group 256 into group 0.
                               if (group0 >= kGroupCount || group1 >= kGroupCount)
                                   return malformed("a collision group out of range in", "collisionGroupFilter");
                               // The pair is set in the world, not in the asset, and takes effect
                               // at once. clear does not put the earlier setting back.
                               world->setGroupPair(uint8_t(group0), uint8_t(group1), collides);
                               return QE_OK;
                           });
                       });
}

QEerrno QePhysicsRagDollAsset::readBodyParts(QeIXmlReader& reader, const QeVector4& offset)
{
    return readListSection(reader, "bodyParts", "bodyPart", bodyParts,
                           [&](uint32_t) { return readBodyPart(reader, offset); });
}

// One "geometry" element (entered) as a free geometry in *out; null for types 5 to 7.
static QEerrno readGeometry(QeIXmlReader& reader, QePhysicsWorld& world, QePhysicsGeom** out)
{
    QePhysicsGeomDesc geom;
    uint32_t density = 0, hasTransformation = 0, display = 0, group = 64, useColour = 0;
    char material[16] = {};
    uint8_t colour[4] = {};
    const Attr attrs[] = {{"mass", ATTR_FLOAT, &geom.massOrDensity, true},
                          {"massSourceIsDensity", ATTR_SIZE, &density, true},
                          {"hasTransformation", ATTR_SIZE, &hasTransformation, true},
                          {"shellRadius", ATTR_FLOAT, &geom.margin, true},
                          {"materialMadeFrom", ATTR_TEXT, material, true},
                          {"displayGeometry", ATTR_SIZE, &display, true},
                          {"collisionGroup", ATTR_SIZE, &group, true},
                          {"useGivenColour", ATTR_SIZE, &useColour, true},
                          {"colour", ATTR_RGBA, colour, true}};
    QEerrno err = readAttrs(reader, attrs);
    // The matrix is looked up only when hasTransformation is non-zero. Even then it may be absent,
    // in which case the descriptor keeps the matrix it started with.
    if (err == QE_OK && hasTransformation != 0)
        err = readOne(reader, Attr{"localTransform", ATTR_MATRIX4, &geom.localMatrix, false});
    if (err != QE_OK)
        return err;
    if (group >= kGroupCount || geom.margin < 0.0f)
        return malformed("a collision group or shell radius out of range in", "geometry");
    // The switches arrive as numbers of any size and are reduced to 0 or 1 before they go into the
    // descriptor.
    geom.massIsDensity = density != 0 ? 1 : 0;
    geom.hasLocalMatrix = hasTransformation != 0 ? 1 : 0;
    geom.materialCode = qePhysicsReadMaterialCode(material);
    geom.userFlag = display != 0 ? 1 : 0;
    geom.collisionGroup = uint8_t(group);
    geom.useDebugColour = useColour != 0 ? 1 : 0;
    memcpy(&geom.debugColour, colour, 4); // byte 0 red .. byte 3 alpha

    // From here on nested elements are open, so each exit has to leave exactly those that were
    // entered.
    err = enterChild(reader, "geometryType", QE_EIO);
    if (err != QE_OK)
        return err;
    uint32_t type = 0;
    err = readOne(reader, Attr{"type", ATTR_SIZE, &type, true});
    const bool shaped = type == QE_PHYSICS_BOX || type == QE_PHYSICS_SPHERE || type == QE_PHYSICS_CAPSULE;
    if (err == QE_OK && !shaped && (type < 5 || type > 7))
        err = malformed("a geometry type that is not 0, 3, 4 or 5 to 7 in", "geometryType");
    if (err == QE_OK && shaped)
        err = enterChild(reader, "values", QE_EIO);
    // Only geometryType is open at this point: either "values" was never entered, or enterChild
    // failed and closed it itself. One leave is therefore right for both cases.
    if (err != QE_OK || !shaped) {
        reader.leaveElement();
        return err; // types 5 to 7 leave the slot empty
    }
    QeVector4 halfExtents = {};
    float radius = 0.0f, halfLength = 0.0f;
    if (type == QE_PHYSICS_BOX)
        err = readOne(reader, Attr{"halfExtents", ATTR_VECTOR3, &halfExtents, true});
    else
        err = readOne(reader, Attr{"radius", ATTR_FLOAT, &radius, true});
    if (err == QE_OK && type == QE_PHYSICS_CAPSULE)
        err = readOne(reader, Attr{"halfLength", ATTR_FLOAT, &halfLength, true});
    // Sizes that the shape does not use are still 0 and pass, so one test serves all three shapes.
    // Zero itself is accepted.
    if (err == QE_OK && (halfExtents.x < 0.0f || halfExtents.y < 0.0f || halfExtents.z < 0.0f || radius < 0.0f ||
                         halfLength < 0.0f))
        err = malformed("a negative size in", "values");
    // Both elements are left before the error is returned, innermost first, to match the order
    // they were entered.
    reader.leaveElement(); // values
    reader.leaveElement(); // geometryType
    if (err != QE_OK)
        return err;
    if (type == QE_PHYSICS_BOX) {
        QePhysicsBoxDesc desc;
        desc.halfExtents = QeVector4{halfExtents.x, halfExtents.y, halfExtents.z, 0.0f};
        desc.geom = geom;
        *out = world.createBox(desc);
    } else if (type == QE_PHYSICS_SPHERE) {
        QePhysicsSphereDesc desc;
        desc.radius = radius;
        desc.geom = geom;
        *out = world.createSphere(desc);
    } else {
        QePhysicsCapsuleDesc desc;
        desc.radius = radius;
        desc.halfLength = halfLength;
        desc.geom = geom;
        *out = world.createCapsule(desc);
    }
    // A shape that the world cannot create is reported as lack of memory. For types 5 to 7 the
    // function has already returned with success and a null slot.
    return *out != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QePhysicsRagDollAsset::readBodyPart(QeIXmlReader& reader, const QeVector4& offset)
{
    char partName[16];
    QeMatrix4 localTransform, worldTransform;
    // localTransform is optional and needs this default; worldTransform is required, so it is set
    // whenever the reading succeeds.
    qeMatrixIdentity(&localTransform);
    const Attr attrs[] = {{"name", ATTR_TEXT, partName, true},
                          {"localTransform", ATTR_MATRIX4, &localTransform, false},
                          {"worldTransform", ATTR_MATRIX4, &worldTransform, true}};
    QEerrno err = readAttrs(reader, attrs);
    if (err != QE_OK)
        return err;
    // The offset goes to the world placement only; localTransform is stored as read.
    addOffset(worldTransform, offset);

    err = enterChild(reader, "geometries", QE_EIO);
    if (err != QE_OK)
        return err;
    uint32_t count = 0;
    err = readCount(reader, &count);
    // Must precede the loop, where the item number is used directly as an index into
    // desc.geometries.
    if (err == QE_OK && count > QE_PHYSICS_MAX_BODY_GEOMETRIES)
        err = malformed("more geometries than a body holds in", partName);
    QePhysicsBodyDesc desc;
    if (err == QE_OK)
        err = forEachChild(reader, "geometry", count, [&](uint32_t i) { return readGeometry(reader, *world, &desc.geometries[i]); });
    reader.leaveElement();

    QePhysicsBody* body = nullptr;
    if (err == QE_OK) {
        // Empty slots are counted too: with three geometries, the second of type 6, the slots are
        // filled, null, filled, and the count is 3.
        desc.geometryCount = int32_t(count);
        desc.worldMatrix = worldTransform;
        desc.useWorldMatrix = 1;
        body = world->createRigidBody(desc);
        if (body == nullptr)
            err = qeSetErrno(QE_ENOMEM);
    }
    // Reached both when reading stopped part way and when the body could not be made. Until a body
    // exists, the geometries read so far have no other owner, so they are destroyed here one by
    // one.
    if (err != QE_OK) {
        // Free geometries belong to nothing that clear could find.
        for (QePhysicsGeom* geometry : desc.geometries) {
            if (geometry != nullptr)
                world->destroyObject(geometry);
        }
        return err;
    }
    QePhysicsRagDollPart* part = qeNewFromPool<QePhysicsRagDollPart>(pool, *pool);
    // From here the body owns the geometries, so undoing this step takes only the record and the
    // body.
    if (part == nullptr || !list(bodyParts, part)) {
        qeDeleteFromPool(pool, part);
        world->destroyObject(body);
        return qeSetErrno(QE_ENOMEM);
    }
    memcpy(part->name, partName, sizeof(part->name));
    part->body = body;
    part->localTransform = localTransform;
    part->parentJoint = nullptr;
    // The first body part in the document becomes the root, whatever the hierarchy section says
    // later.
    if (rootPart == nullptr)
        rootPart = part;
    return QE_OK;
}

QEerrno QePhysicsRagDollAsset::readJoints(QeIXmlReader& reader, const QeVector4& offset)
{
    return readListSection(reader, "joints", "joint", joints, [&](uint32_t) { return readJoint(reader, offset); });
}

QEerrno QePhysicsRagDollAsset::readJoint(QeIXmlReader& reader, const QeVector4& offset)
{
    char jointName[16];
    uint32_t parentId = 0, childId = 0, rotationType = 0, twistType = 0;
    QePhysicsJointDesc desc;
    const Attr attrs[] = {{"name", ATTR_TEXT, jointName, true},
                          {"parentBodyPartId", ATTR_SIZE, &parentId, true},
                          {"childBodyPartId", ATTR_SIZE, &childId, true},
                          {"worldLinearMatrixForChild", ATTR_MATRIX4, &desc.linearFrame, true},
                          {"worldAngularMatrixForChild", ATTR_MATRIX4, &desc.angularFrameA, true},
                          {"worldAngularMatrixForParent", ATTR_MATRIX4, &desc.angularFrameB, true},
                          {"zAxisRotationType", ATTR_SIZE, &rotationType, true},
                          {"zAxisRotationLimitAngle", ATTR_FLOAT, &desc.rotationLimitAngle, true},
                          {"zAxisRotationSpringK", ATTR_FLOAT, &desc.rotationSpringK, true},
                          {"zAxisRotationSpringS", ATTR_FLOAT, &desc.rotationSpringS, true},
                          {"zAxisTangentSpringS", ATTR_FLOAT, &desc.tangentSpringS, true},
                          {"zAxisTwistType", ATTR_SIZE, &twistType, true},
                          {"zAxisTwistLimitAngle", ATTR_FLOAT, &desc.twistLimitAngle, true},
                          {"zAxisTwistSpringK", ATTR_FLOAT, &desc.twistSpringK, true},
                          {"zAxisTwistSpringS", ATTR_FLOAT, &desc.twistSpringS, true},
                          {"breakLinearImpulse", ATTR_FLOAT, &desc.breakLinearImpulse, true},
                          {"breakAngularImpulse", ATTR_FLOAT, &desc.breakAngularImpulse, true}};
    QEerrno err = readAttrs(reader, attrs);
    if (err != QE_OK)
        return err;
    // The ids are positions in the document's list of body parts: with 12 parts, 0 to 11 are valid
    // and 12 gives null.
    QePhysicsRagDollPart* child = partAt(childId);
    QePhysicsRagDollPart* parent = partAt(parentId);
    if (child == nullptr || parent == nullptr) {
        qeTrace("Ragdoll document: joint \"%s\" names body parts %u and %u of %u\n", jointName, parentId, childId,
                bodyParts.size());
        return qeSetErrno(QE_EFAULT);
    }
    if (child == parent)
        return malformed("a joint of a body part with itself:", jointName);
    // Moves the linear frame by the same offset as the bodies, so the joint still meets them. The
    // two angular frames are passed on as read.
    addOffset(desc.linearFrame, offset);
    // The child must be bodyA: the linear frame and angularFrameA were read from the child's
    // attributes, and angularFrameB from the parent's. Swapping the bodies would pair them with
    // the wrong frames.
    desc.bodyA = child->body;
    desc.other = parent->body;
    desc.rotationType = int32_t(rotationType);
    desc.twistType = int32_t(twistType);
    QePhysicsJoint* handle = world->createJoint(desc);
    if (handle == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Raw pool memory with no constructor run, so all the fields must be assigned below; clear
    // likewise returns it without a destructor.
    QePhysicsRagDollJoint* joint = static_cast<QePhysicsRagDollJoint*>(
        pool->allocate(sizeof(QePhysicsRagDollJoint), alignof(QePhysicsRagDollJoint)));
    if (joint == nullptr || !list(joints, joint)) {
        pool->deallocate(joint);
        // The world's joint was made first and is not listed yet, so clear could not find it; it
        // has to be destroyed here.
        world->destroyObject(handle);
        return qeSetErrno(QE_ENOMEM);
    }
    memcpy(joint->name, jointName, sizeof(joint->name));
    joint->joint = handle;
    joint->parentPart = parent;
    joint->childPart = child;
    return QE_OK;
}

QEerrno QePhysicsRagDollAsset::readHierarchy(QeIXmlReader& reader)
{
    return readSection(reader, "bodyPartsHierarchy", QE_EIO, "bodyPartHierarchy", [&](uint32_t count, auto&& forEach) {
        // Entry i describes body part i, so more entries than parts would index past the list.
        // Fewer are allowed: with 10 parts and 8 entries, parts 8 and 9 keep a null parent joint
        // and no child joints.
        if (count > bodyParts.size())
            return malformed("more hierarchy entries than body parts in", "bodyPartsHierarchy");
        return forEach([&](uint32_t i) { return readHierarchyEntry(reader, *bodyParts[i]); });
    });
}

QEerrno QePhysicsRagDollAsset::readHierarchyEntry(QeIXmlReader& reader, QePhysicsRagDollPart& part)
{
    QEerrno err = enterChild(reader, "parentJoint", QE_EIO);
    if (err != QE_OK)
        return err;
    // Without an "id" this value stays and jointAt turns it into null, meaning no parent joint.
    // Any other id out of range ends the same way, without an error.
    uint32_t parentId = kNoJoint;
    err = readOne(reader, Attr{"id", ATTR_SIZE, &parentId, false});
    reader.leaveElement();
    if (err != QE_OK)
        return err;
    part.parentJoint = jointAt(parentId);

    // childJoints is a sibling of parentJoint, not its child, so parentJoint had to be left first.
    return readIdList(reader, "childJoints", "childJoint", part.childJoints, [this](uint32_t id) { return jointAt(id); });
}

QEerrno QePhysicsRagDollAsset::readGroups(QeIXmlReader& reader)
{
    return readListSection(reader, "bodyPartCollisionGroups", "bodyPartCollisionGroup", groups,
                           [&](uint32_t) { return readGroup(reader); });
}

QEerrno QePhysicsRagDollAsset::readGroup(QeIXmlReader& reader)
{
    char groupName[16];
    uint32_t collisionGroup = 0;
    const Attr attrs[] = {{"name", ATTR_TEXT, groupName, true}, {"collisionGroup", ATTR_SIZE, &collisionGroup, true}};
    QEerrno err = readAttrs(reader, attrs);
    if (err != QE_OK)
        return err;
    QePhysicsRagDollGroup* group = qeNewFromPool<QePhysicsRagDollGroup>(pool, *pool);
    // Listed before its body part ids are read, so if those fail the group is already where clear
    // will find and delete it.
    if (group == nullptr || !list(groups, group)) {
        qeDeleteFromPool(pool, group);
        return qeSetErrno(QE_ENOMEM);
    }
    memcpy(group->name, groupName, sizeof(group->name));
    group->collisionGroup = collisionGroup;

    return readIdList(reader, "bodyPartIds", "bodyPartId", group->parts, [this](uint32_t id) { return partAt(id); });
}

QEerrno QePhysicsRagDollAsset::readBoneMaps(QeIXmlReader& reader)
{
    return readListSection(reader, "boneBodyPartMaps", "boneBodyPartMap", boneMaps, [&](uint32_t) {
        // Bone maps are stored by value, so unlike parts, joints and groups they need no pool
        // record and no undoing when the append fails.
        QePhysicsRagDollBoneMap map = {};
        const Attr attrs[] = {{"boneId", ATTR_SIZE, &map.boneId, true}, {"bodyPartId", ATTR_SIZE, &map.bodyPartId, true}};
        QEerrno err = readAttrs(reader, attrs);
        if (err != QE_OK)
            return err;
        // Stricter than the id lists: a map that points at no body part fails the document instead
        // of being stored as null.
        if (map.bodyPartId >= bodyParts.size())
            return malformed("a body part id out of range in", "boneBodyPartMap");
        return boneMaps.pushBack(map) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
    });
}

void QePhysicsRagDollAsset::clear()
{
    // Joints go before bodies, because a joint refers to the two bodies it connects and must not
    // outlive them.
    for (QePhysicsRagDollJoint* joint : joints) {
        world->destroyObject(joint->joint);
        pool->deallocate(joint);
    }
    // A body takes its geometries with it.
    for (QePhysicsRagDollPart* part : bodyParts) {
        world->destroyObject(part->body);
        qeDeleteFromPool(pool, part);
    }
    // A group only points at parts and does not own them, so deleting it after the parts is fine
    // as long as nothing follows those pointers.
    for (QePhysicsRagDollGroup* group : groups)
        qeDeleteFromPool(pool, group);
    // The lists are emptied so that a second clear, such as the destructor's after an explicit
    // one, does not destroy the same objects again.
    joints.setCapacity(0, joints.getMaximum());
    bodyParts.setCapacity(0, bodyParts.getMaximum());
    groups.setCapacity(0, groups.getMaximum());
    boneMaps.setCapacity(0, boneMaps.getMaximum());
    // It pointed at one of the parts just deleted. readBodyPart also relies on null here to pick
    // the root of the next document.
    rootPart = nullptr;
}

// Applies the change in list order and stops with an error at the first part without a body; parts
// before it keep the change. An empty ragdoll succeeds without doing anything.
template <class Apply>
static QEerrno applyToBodies(const QeArray<QePhysicsRagDollPart*>& parts, Apply apply)
{
    for (QePhysicsRagDollPart* part : parts) {
        if (part->body == nullptr)
            return qeSetErrno(QE_EFAULT);
        apply(*part->body);
    }
    return QE_OK;
}

QEerrno QePhysicsRagDollAsset::setPartsActive(bool active)
{
    return applyToBodies(bodyParts, [active](QePhysicsBody& body) { body.setActive(active); });
}

QEerrno QePhysicsRagDollAsset::setPartsGeometryFlag(bool value)
{
    return applyToBodies(bodyParts, [value](QePhysicsBody& body) { body.setGeometryUserFlag(value); });
}

QEerrno QePhysicsRagDollAsset::setPartsQueryable(bool queryable)
{
    // Set geometry by geometry along the body's chain, so a body with no geometries is passed over
    // without an error.
    return applyToBodies(bodyParts, [queryable](QePhysicsBody& body) {
        for (QePhysicsGeom* geometry = body.firstGeometry(); geometry != nullptr; geometry = geometry->nextGeometry())
            geometry->setCollisionEnabled(queryable);
    });
}

QePhysicsRagDollPart* QePhysicsRagDollAsset::partAt(uint32_t index) const
{
    // The bounds test is what turns ids from the document into null instead of a bad access. The
    // index is unsigned, so one comparison covers the whole range.
    return index < bodyParts.size() ? bodyParts[index] : nullptr;
}

QePhysicsRagDollJoint* QePhysicsRagDollAsset::jointAt(uint32_t index) const
{
    return index < joints.size() ? joints[index] : nullptr;
}

} // namespace qevo
