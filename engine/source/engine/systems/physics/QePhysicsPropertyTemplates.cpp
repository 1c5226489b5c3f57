// Property templates and their library. Attribute texts are read in each template's table order;
// a value that is absent or does not parse keeps its default. Attributes every template element
// is expected to carry are traced when absent, so a mistyped document is seen.
#include "engine/systems/physics/QePhysicsPropertyTemplates.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlDocument.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <cfloat>
#include <cstdlib>
#include <new>

namespace qevo {

const QeObjectTypeInfo QePhysicsProperty::typeInfo("PhysicsProperty", "QePhysicsProperty");
const QeObjectTypeInfo QeShapePropTemplate::typeInfo("ShapePT", "QeShapePropTemplate", &QePhysicsProperty::typeInfo);
const QeObjectTypeInfo QeConstraintPropTemplate::typeInfo("ConstraintPT", "QeConstraintPropTemplate",
                                                          &QePhysicsProperty::typeInfo);
const QeObjectTypeInfo QeRigidBodyPropTemplate::typeInfo("RigidBodyPT", "QeRigidBodyPropTemplate",
                                                         &QePhysicsProperty::typeInfo);

// Each class returns the address of its own static object. resolveReferences compares these
// addresses, so a template class without its own override would never match a reference asking for
// it.
const QeObjectTypeInfo* QePhysicsProperty::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QeShapePropTemplate::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QeConstraintPropTemplate::getTypeInfo() const
{
    return &typeInfo;
}
const QeObjectTypeInfo* QeRigidBodyPropTemplate::getTypeInfo() const
{
    return &typeInfo;
}

namespace {

// Presence only decides whether an absent attribute is traced; a missing REQUIRED value does not
// stop the read.
enum Presence { OPTIONAL, REQUIRED };

// Reads attributes of one template element; absent required values are traced with the id.
struct AttributeReader {
    // Both members point at data owned elsewhere, so a reader must not outlive the read() call
    // that creates it.
    const QeIXmlTreeNode& element;
    const char* id;

    const char* text(const char* name, Presence presence) const
    {
        const char* value = element.getAttributeValue(name);
        if (value == nullptr && presence == REQUIRED)
            qeTrace("PhysicsProperty: template \"%s\" has no \"%s\"; its default stays\n", id, name);
        return value;
    }
    void readFloat(const char* name, float* out) const
    {
        if (const char* value = text(name, OPTIONAL))
            QeTextValueReader(name, value).readFloat(out);
    }
    void readCount(const char* name, uint32_t* out) const
    {
        if (const char* value = text(name, OPTIONAL))
            QeTextValueReader(name, value).readUInt(out);
    }
    // Unlike the other readers this one always writes: absent or unreadable text gives 0, and any
    // non-zero number gives 1, so "2" is stored as 1. That agrees with the defaults because the
    // flags read through it all start at 0.
    void readFlag(const char* name, uint8_t* out) const
    {
        uint32_t value = 0;
        const char* t = text(name, OPTIONAL);
        *out = t != nullptr && QeTextValueReader(name, t).readUInt(&value) == QE_OK && value != 0 ? 1 : 0;
    }
    void readLimit(const char* name, float* out, Presence presence) const
    {
        if (const char* value = text(name, presence))
            parseLimit(name, value, out);
    }
    // Static, so that massSource can pass a pointer past its prefix letter. The two words must
    // match exactly, sign included; they become the largest finite floats, which the templates use
    // for "no limit". Other text goes to the number reader.
    static void parseLimit(const char* name, const char* value, float* out)
    {
        if (qeStringCompare(value, "+inf") == 0)
            *out = FLT_MAX;
        else if (qeStringCompare(value, "-inf") == 0)
            *out = -FLT_MAX;
        else
            QeTextValueReader(name, value).readFloat(out);
    }
    // `count` numbers separated by spaces into out; a text with fewer keeps every default.
    bool readNumbers(const char* name, float* out, uint32_t count) const
    {
        const char* value = text(name, REQUIRED);
        if (value == nullptr)
            return false;
        // Numbers are collected here first, so a text that breaks off halfway cannot leave `out`
        // half changed. The array has four places, so count must not exceed 4.
        float parsed[4] = {};
        const char* at = value;
        for (uint32_t i = 0; i < count; ++i) {
            char* end = nullptr;
            // strtof skips leading white space and sets end to where it stopped; end equal to at
            // means no number was found. "1 2 3" gives three values, but "1,2,3" fails on the
            // second because the comma is not skipped. Text after the last needed number is
            // ignored.
            parsed[i] = std::strtof(at, &end);
            if (end == at) {
                qeTrace("PhysicsProperty: template \"%s\": \"%s\" needs %u numbers; its default stays\n", id, name,
                        count);
                return false;
            }
            at = end;
        }
        for (uint32_t i = 0; i < count; ++i)
            out[i] = parsed[i];
        return true;
    }
    // The vector is replaced only when all three numbers were read, and then w becomes 0.
    void readVec3(const char* name, QeVector4* out) const
    {
        float v[3] = {};
        if (readNumbers(name, v, 3))
            *out = QeVector4{v[0], v[1], v[2], 0.0f};
    }
    // Whole, through a local: four floats written from &out->x would run past the member.
    void readQuat(const char* name, QeVector4* out) const
    {
        float q[4] = {};
        if (readNumbers(name, q, 4))
            *out = QeVector4{q[0], q[1], q[2], q[3]};
    }
    void readText(const char* name, char* out, uint32_t size) const
    {
        if (const char* value = text(name, OPTIONAL))
            qeStringCopy(out, value, size);
    }
    // An absent attribute passes on null, which requestReference ignores, so the pointer keeps its
    // null default. Otherwise it is filled only after the whole document has been read.
    void readReference(const char* name, QePhysicsPropertyLibrary& library, const QeObjectTypeInfo& type,
                       QePhysicsProperty** out) const
    {
        library.requestReference(text(name, OPTIONAL), type, out);
    }
};

// Pool memory is raw, so the template is built in place. It must therefore end through
// destroyTemplate, which runs the destructor and returns the block to the same pool, and not
// through delete.
template <class T>
QePhysicsProperty* createTemplate(QeIAllocPool& pool)
{
    void* memory = pool.allocate(sizeof(T), alignof(T));
    return memory != nullptr ? new (memory) T() : nullptr;
}

struct Creator {
    const char* elementName;
    QePhysicsProperty* (*create)(QeIAllocPool& pool);
};

// Maps element names to creators. A new template class needs a row here, or readDocument passes
// over its elements.
const Creator kCreators[] = {
    {"TEMPLATESHAPEPROPS", &createTemplate<QeShapePropTemplate>},
    {"TEMPLATECONSTRAINTPROPS", &createTemplate<QeConstraintPropTemplate>},
    {"TEMPLATERIGIDBODYPROPS", &createTemplate<QeRigidBodyPropTemplate>},
};

// Used for both corners of the limit and spring boxes, so a box the document does not describe has
// no extent.
const QeVector4 kLimitCorner = {0.0f, 0.0f, 0.0f, 1.0f};
const QeVector4 kIdentityRotation = {0.0f, 0.0f, 0.0f, 1.0f};

} // namespace

// The code must match the text even if read() finds no material, so both codes are derived from
// "NONE" here.
QeShapePropTemplate::QeShapePropTemplate() : mass(FLT_MAX), softMaxImpulse(FLT_MAX)
{
    qeStringCopy(material, "NONE", sizeof(material));
    qeStringCopy(coreMaterial, "NONE", sizeof(coreMaterial));
    materialCode = coreMaterialCode = qePhysicsReadMaterialCode(material);
}

void QeShapePropTemplate::read(const QeIXmlTreeNode& element, QePhysicsPropertyLibrary& library)
{
    const AttributeReader r{element, id};
    r.readReference("bodyOverride", library, QeRigidBodyPropTemplate::typeInfo, &bodyOverride);
    if (const char* massText = r.text("massSource", OPTIONAL)) {
        // A leading 'd' marks a density and is stepped over by adding the flag to the pointer:
        // "d2.5" stores 2.5 with the flag 1, "20" stores 20 with the flag 0, and "d+inf" stores
        // FLT_MAX.
        massIsDensity = massText[0] == 'd' ? 1 : 0;
        AttributeReader::parseLimit("massSource", massText + massIsDensity, &mass);
    }
    r.readCount("collisionDetection", &collisionDetection);
    r.readCount("collisionGroup", &collisionGroup);
    r.readLimit("softMaxImpulse", &softMaxImpulse, OPTIONAL);
    r.readText("material", material, sizeof(material));
    // Derived again after the text is read, and from the stored copy, so text and code stay in
    // step. When the attribute is absent, this is again the code of "NONE".
    materialCode = qePhysicsReadMaterialCode(material);
    const char* core = r.text("corematerial", OPTIONAL);
    r.readText("corematerial", coreMaterial, sizeof(coreMaterial));
    // Without a core material of its own the core takes the code of the main material, so
    // materialCode has to be set first. The coreMaterial text still says "NONE" then, which makes
    // the code the value to rely on.
    coreMaterialCode = core != nullptr ? qePhysicsReadMaterialCode(coreMaterial) : materialCode;
    if (const char* value = r.text("audioTransparent", OPTIONAL))
        QeTextValueReader("audioTransparent", value).readInt(&audioTransparent);
}

// Impulse limits start at FLT_MAX and rotations at the identity quaternion, so a document only has
// to state what differs.
QeConstraintPropTemplate::QeConstraintPropTemplate()
    : linearLimitAABBMin(kLimitCorner), linearLimitAABBMax(kLimitCorner), linearSpringAABBMin(kLimitCorner),
      linearSpringAABBMax(kLimitCorner), linearRotation(kIdentityRotation), angularRotation0(kIdentityRotation),
      angularRotation1(kIdentityRotation), breakLinearImpulse(FLT_MAX), breakAngularImpulse(FLT_MAX)
{
}

void QeConstraintPropTemplate::read(const QeIXmlTreeNode& element, QePhysicsPropertyLibrary& library)
{
    const AttributeReader r{element, id};
    // Only the addresses of the two members are handed over, so they are still null while the rest
    // of this function runs.
    r.readReference("uprootProps", library, QeConstraintPropTemplate::typeInfo, &uprootProps);
    r.readReference("bodyOverride", library, QeRigidBodyPropTemplate::typeInfo, &bodyOverride);
    r.readCount("bodyOverridePriority", &bodyOverridePriority);
    r.readVec3("linearLimitAABBMin", &linearLimitAABBMin);
    r.readVec3("linearLimitAABBMax", &linearLimitAABBMax);
    r.readVec3("linearSpringAABBMin", &linearSpringAABBMin);
    r.readVec3("linearSpringAABBMax", &linearSpringAABBMax);
    // The result can be ignored: on failure the array is untouched and the trace has been written.
    r.readNumbers("linearSpringK", linearSpringK, 3);
    r.readNumbers("linearSpringS", linearSpringS, 3);
    r.readQuat("linearRotation", &linearRotation);
    r.readQuat("angularRotation0", &angularRotation0);
    r.readQuat("angularRotation1", &angularRotation1);
    // An absent type keeps the cone default, while a present but unknown word becomes
    // ROTATION_OTHER. twistType below follows the same rule with its circle default.
    if (const char* type = r.text("rotationType", REQUIRED))
        rotationType = qeStringCompare(type, "cone") == 0    ? ROTATION_CONE
                       : qeStringCompare(type, "plane") == 0 ? ROTATION_PLANE
                                                             : ROTATION_OTHER;
    r.readFloat("rotationLimitAngle", &rotationLimitAngle);
    r.readFloat("rotationSpringAngle", &rotationSpringAngle);
    r.readFloat("rotationSpringK", &rotationSpringK);
    r.readFloat("rotationSpringS", &rotationSpringS);
    r.readFloat("rotationTanSpringS", &rotationTanSpringS);
    if (const char* type = r.text("twistType", REQUIRED))
        twistType = qeStringCompare(type, "circle") == 0 ? TWIST_CIRCLE : TWIST_OTHER;
    r.readFloat("twistLimitAngle", &twistLimitAngle);
    r.readFloat("twistSpringAngle", &twistSpringAngle);
    r.readFloat("twistSpringK", &twistSpringK);
    r.readFloat("twistSpringS", &twistSpringS);
    // Break limits accept "+inf", which gives the same FLT_MAX as the default; being REQUIRED,
    // their absence is traced.
    r.readLimit("breakLinearImpulse", &breakLinearImpulse, REQUIRED);
    r.readLimit("breakAngularImpulse", &breakAngularImpulse, REQUIRED);
    r.readFloat("hardRotationalFriction", &hardRotationalFriction);
    r.readFloat("softRotationalFriction", &softRotationalFriction);
    r.readFloat("softImpulseFactor", &softImpulseFactor);
    r.readCount("breakIfAngExtentHit", &breakIfAngExtentHit);
    r.readFlag("dontCollideWithAny", &dontCollideWithAny);
    r.readFlag("specificPostCollision", &specificPostCollision);
    r.readFlag("dontCollideWithFixedObjects", &dontCollideWithFixedObjects);
}

QeRigidBodyPropTemplate::QeRigidBodyPropTemplate()
    : vehicleLinearMax(FLT_MAX), vehicleAngularMax(FLT_MAX), maxAngVel{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f},
      angDamping{}, forwardAirRes{}, backwardAirRes{}, maxLinSpeed(FLT_MAX)
{
}

// The library parameter has no name because this class refers to no other template.
void QeRigidBodyPropTemplate::read(const QeIXmlTreeNode& element, QePhysicsPropertyLibrary&)
{
    const AttributeReader r{element, id};
    r.readFloat("windResistance", &windResistance);
    r.readFloat("ropeFriction", &ropeFriction);
    r.readFloat("ropeTwistFriction", &ropeTwistFriction);
    r.readFloat("vehicleLinearScale", &vehicleLinearScale);
    r.readFloat("vehicleAngularScale", &vehicleAngularScale);
    r.readFloat("vehicleLinearMax", &vehicleLinearMax);
    r.readFloat("vehicleAngularMax", &vehicleAngularMax);
    r.readFloat("sphericalise", &sphericalise);
    r.readFloat("sphericalradius", &sphericalRadius);
    r.readFloat("sphericalmass", &sphericalMass);
    // The three axes are separate attributes and each may be "+inf", so one axis can be limited
    // while the others stay unlimited.
    r.readLimit("maxAngVelX", &maxAngVel.x, REQUIRED);
    r.readLimit("maxAngVelY", &maxAngVel.y, REQUIRED);
    r.readLimit("maxAngVelZ", &maxAngVel.z, REQUIRED);
    maxAngVel.w = 0.0f;
    r.readVec3("angDamping", &angDamping);
    r.readVec3("forwardAirRes", &forwardAirRes);
    r.readVec3("backwardAirRes", &backwardAirRes);
    r.readFloat("linAirRes", &linAirRes);
    r.readFloat("angAirRes", &angAirRes);
    r.readFloat("linearStationary", &linearStationary);
    r.readFloat("angularStationary", &angularStationary);
    r.readFloat("wakeUpForce", &wakeUpForce);
    r.readFloat("wakeUpTorque", &wakeUpTorque);
    // Read as a limit, so "+inf" is accepted for the time as well and stored as FLT_MAX.
    r.readLimit("turnOffTime", &turnOffTime, REQUIRED);
    r.readLimit("maxLinSpeed", &maxLinSpeed, REQUIRED);
    r.readFloat("linDamping", &linDamping);
    r.readFloat("gravityScale", &gravityScale);
    r.readFlag("uprootOnlyIfNoGravity", &uprootOnlyIfNoGravity);
    r.readFlag("defaultAlwaysAllowed", &defaultAlwaysAllowed);
}

QePhysicsPropertyLibrary::QePhysicsPropertyLibrary(QeIAllocPool& owner)
    : pool(&owner), templates(owner), references(owner)
{
}

QePhysicsPropertyLibrary::~QePhysicsPropertyLibrary()
{
    // Pending references hold addresses inside templates, so they are dropped before the templates
    // are destroyed.
    references.setCapacity(0, QE_NO_MAXIMUM);
    for (uint32_t i = 0; i < templates.size(); ++i)
        destroyTemplate(templates[i]);
    templates.setCapacity(0, QE_NO_MAXIMUM);
}

void QePhysicsPropertyLibrary::destroyTemplate(QePhysicsProperty* property)
{
    // The destructor is virtual, so the call through the base class ends the real class. It must
    // run before the memory goes back to the pool.
    property->~QePhysicsProperty();
    pool->deallocate(property);
}

QEerrno QePhysicsPropertyLibrary::readDocument(const QeXmlDocument& document)
{
    // A document without a root reads no templates and goes straight to resolving.
    const QeIXmlTreeNode* root = document.rootElement();
    for (const QeIXmlTreeNode* child = root != nullptr ? root->firstChildElement(nullptr) : nullptr; child != nullptr;
         child = child->nextSiblingElement(nullptr)) {
        const Creator* creator = nullptr;
        for (const Creator& c : kCreators) {
            if (child->getName() != nullptr && qeStringCompare(child->getName(), c.elementName) == 0) {
                creator = &c;
                break;
            }
        }
        // Elements with an unknown name, or none, are skipped without failing the document.
        if (creator == nullptr)
            continue;
        // Room first: a template that could not be listed must not leave references behind.
        if (templates.reserve(templates.size() + 1) != QE_OK)
            break;
        QePhysicsProperty* property = creator->create(*pool);
        if (property == nullptr)
            break;
        const char* id = child->getAttributeValue("id");
        // The id is set before read(), because the attribute reader uses it in its traces. A
        // missing id is stored as an empty name.
        qeStringCopy(property->id, id != nullptr ? id : "", sizeof(property->id));
        // The references recorded here point into the template object itself. Those addresses stay
        // valid when the array grows, since it moves only pointers and not the templates.
        property->read(*child, *this);
        templates.pushBack(property);
    }
    return resolveReferences();
}

void QePhysicsPropertyLibrary::requestReference(const char* text, const QeObjectTypeInfo& type, QePhysicsProperty** out)
{
    // The empty check also protects the step past the first character: "#oak" is recorded as
    // "oak", but for an empty text the step would pass the terminator.
    if (text == nullptr || text[0] == '\0')
        return;
    // The name is not copied, so the document's text must stay unchanged until resolveReferences
    // has run. A reference that cannot be stored is remembered by the flag, so the read reports an
    // error instead of losing it silently.
    if (references.pushBack(Reference{text + 1, &type, out}) != QE_OK)
        referenceLost = true;
}

QePhysicsProperty* QePhysicsPropertyLibrary::findTemplate(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Searches in reading order, so with duplicate ids the earlier template wins and the later one
    // can be reached only through templateAt.
    for (uint32_t i = 0; i < templates.size(); ++i) {
        if (qeStringCompare(templates[i]->id, name) == 0)
            return templates[i];
    }
    return nullptr;
}

// Runs after all elements are read, so a template may refer to one further down, or to one from an
// earlier document. Nothing is kept for later documents, so a name they would supply counts as
// missing here.
QEerrno QePhysicsPropertyLibrary::resolveReferences()
{
    QEerrno result = referenceLost ? QE_EIO : QE_OK;
    for (uint32_t i = 0; i < references.size(); ++i) {
        const Reference& ref = references[i];
        QePhysicsProperty* found = findTemplate(ref.name);
        // The class must be exactly the one asked for. Ids are shared by all classes and the first
        // match decides: if a shape template "a" was read before a body template "a", a body
        // reference to "a" is not resolved.
        if (found != nullptr && found->getTypeInfo() == ref.type) {
            *ref.out = found;
        } else {
            qeTrace("PhysicsProperty: no %s template \"%s\"\n", ref.type->getShortName(), ref.name);
            // The loop goes on after a miss, so one bad name does not keep the other references
            // from being filled, and each miss gets its own trace.
            result = QE_EIO;
        }
    }
    // The names live in the document just read, which does not outlive this call.
    references.clear();
    // Reset so that a reference lost in this document does not make the next one fail.
    referenceLost = false;
    return result != QE_OK ? qeSetErrno(result) : QE_OK;
}

} // namespace qevo
