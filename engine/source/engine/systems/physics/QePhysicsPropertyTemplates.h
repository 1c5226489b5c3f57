// Physics property templates: named sets of tuning values for shapes, constraints and rigid
// bodies, read from property documents ("TEMPLATESHAPEPROPS", "TEMPLATECONSTRAINTPROPS",
// "TEMPLATERIGIDBODYPROPS" elements under the root) into one library per physics module, and
// referred to by name from rigid-body assets and from other templates. Templates are never
// removed while the library lives, so pointers to them stay valid. Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeIXmlTreeNode;
class QeObjectTypeInfo;
class QeXmlDocument;
class QePhysicsPropertyLibrary;
struct QePhysicsBodyDesc;
struct QePhysicsJointDesc;

static constexpr uint32_t QE_PHYSICS_TEMPLATE_ID_SIZE = 31;  // 30 characters and the terminator
static constexpr uint32_t QE_PHYSICS_MATERIAL_TEXT_SIZE = 10; // 9 characters and the terminator

class QePhysicsProperty {
public:
    static const QeObjectTypeInfo typeInfo; // "PhysicsProperty", no parent
    virtual const QeObjectTypeInfo* getTypeInfo() const;
    virtual ~QePhysicsProperty() {}
    // Reads the element's attributes over the defaults; references are handed to the library,
    // which resolves them once the whole document is read.
    virtual void read(const QeIXmlTreeNode& element, QePhysicsPropertyLibrary& library) = 0;

    char id[QE_PHYSICS_TEMPLATE_ID_SIZE] = {}; // longer names are cut
};

class QeRigidBodyPropTemplate;

class QeShapePropTemplate : public QePhysicsProperty {
public:
    static const QeObjectTypeInfo typeInfo; // "ShapePT", parent "PhysicsProperty"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QeShapePropTemplate();
    void read(const QeIXmlTreeNode& element, QePhysicsPropertyLibrary& library) override;

    QePhysicsProperty* bodyOverride = nullptr; // a QeRigidBodyPropTemplate once resolved
    float mass;                                // mass, or density when massIsDensity
    uint8_t massIsDensity = 0;
    uint32_t collisionDetection = 1;
    uint32_t collisionGroup = 0xFFFFFFFFu; // none
    float softMaxImpulse;
    char material[QE_PHYSICS_MATERIAL_TEXT_SIZE];
    uint32_t materialCode;
    char coreMaterial[QE_PHYSICS_MATERIAL_TEXT_SIZE];
    uint32_t coreMaterialCode;
    int32_t audioTransparent = 0;
};

class QeConstraintPropTemplate : public QePhysicsProperty {
public:
    static const QeObjectTypeInfo typeInfo; // "ConstraintPT", parent "PhysicsProperty"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QeConstraintPropTemplate();
    void read(const QeIXmlTreeNode& element, QePhysicsPropertyLibrary& library) override;
    // Copies the limits, springs, break impulses (scaled by `scale`; unlimited ones stay
    // unlimited) and the rotation and twist values into a joint description; frames, bodies
    // and flags are not touched.
    void fillJointDesc(QePhysicsJointDesc& desc, float scale) const;

    enum RotationType : uint32_t { ROTATION_OTHER = 0, ROTATION_PLANE = 1, ROTATION_CONE = 2 };
    enum TwistType : uint32_t { TWIST_OTHER = 0, TWIST_CIRCLE = 1 };

    QePhysicsProperty* uprootProps = nullptr;  // a QeConstraintPropTemplate once resolved
    QePhysicsProperty* bodyOverride = nullptr; // a QeRigidBodyPropTemplate once resolved
    uint32_t bodyOverridePriority = 0xFFFFFFFFu;
    QeVector4 linearLimitAABBMin;
    QeVector4 linearLimitAABBMax;
    QeVector4 linearSpringAABBMin;
    QeVector4 linearSpringAABBMax;
    float linearSpringK[3] = {};
    float linearSpringS[3] = {};
    QeVector4 linearRotation;   // quaternion x, y, z, w
    QeVector4 angularRotation0;
    QeVector4 angularRotation1;
    uint32_t rotationType = ROTATION_CONE;
    float rotationLimitAngle = 0.5235990f; // rad
    float rotationSpringAngle = 0.0f;
    float rotationSpringK = 0.0f;
    float rotationSpringS = 0.0f;
    float rotationTanSpringS = 0.0f;
    uint32_t twistType = TWIST_CIRCLE;
    float twistLimitAngle = 0.0f;
    float twistSpringAngle = 0.0f;
    float twistSpringK = 0.0f;
    float twistSpringS = 0.0f;
    float breakLinearImpulse;
    float breakAngularImpulse;
    float hardRotationalFriction = 0.0f;
    float softRotationalFriction = 0.0f;
    float softImpulseFactor = 0.0f;
    uint32_t breakIfAngExtentHit = 0;
    uint8_t dontCollideWithAny = 0;
    uint8_t specificPostCollision = 0;
    uint8_t dontCollideWithFixedObjects = 0;
};

class QeRigidBodyPropTemplate : public QePhysicsProperty {
public:
    static const QeObjectTypeInfo typeInfo; // "RigidBodyPT", parent "PhysicsProperty"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QeRigidBodyPropTemplate();
    void read(const QeIXmlTreeNode& element, QePhysicsPropertyLibrary& library) override;
    // Writes the identity as the initial matrix, zero velocities and the template's resting,
    // speed, drag and gravity values into a body description; the spherical mass and radius are
    // multiplied by `scale`.
    void fillBodyDesc(QePhysicsBodyDesc& desc, float scale) const;

    float windResistance = 0.0f;
    float ropeFriction = 0.0001f;
    float ropeTwistFriction = 0.0001f;
    float vehicleLinearScale = 1.0f;
    float vehicleAngularScale = 1.0f;
    float vehicleLinearMax;
    float vehicleAngularMax;
    float sphericalise = 0.0f;
    float sphericalRadius = 1.0f;
    float sphericalMass = 1.0f;
    QeVector4 maxAngVel; // rad/s per axis; w 0
    QeVector4 angDamping;
    QeVector4 forwardAirRes;
    QeVector4 backwardAirRes;
    float linAirRes = 0.0f;
    float angAirRes = 0.0f;
    float linearStationary = 0.3f;
    float angularStationary = 0.3f;
    float wakeUpForce = 0.0f;
    float wakeUpTorque = 0.0f;
    float turnOffTime = 0.3f; // s
    float maxLinSpeed;
    float linDamping = 0.0f;
    float gravityScale = 1.0f;
    uint8_t uprootOnlyIfNoGravity = 0;
    uint8_t defaultAlwaysAllowed = 0;
};

class QePhysicsPropertyLibrary {
public:
    // Arrays and templates come from `pool`.
    explicit QePhysicsPropertyLibrary(QeIAllocPool& pool);
    // Destroys the templates and gives every array back to the pool.
    virtual ~QePhysicsPropertyLibrary();
    QePhysicsPropertyLibrary(const QePhysicsPropertyLibrary&) = delete;
    QePhysicsPropertyLibrary& operator=(const QePhysicsPropertyLibrary&) = delete;

    // Reads the templates of a parsed document, then resolves the references it recorded. 0, or
    // 5 when a reference names no template of the class it needs (that pointer stays null); the
    // templates read stay either way. References never outlive their document.
    QEerrno readDocument(const QeXmlDocument& document);
    // Records a reference from a template being read: `text` is one skipped character and the
    // name; nothing for a null or empty text. `out` is written once the name resolves to a
    // template of exactly `type`.
    virtual void requestReference(const char* text, const QeObjectTypeInfo& type, QePhysicsProperty** out);
    // The first template read under that id (letter case matters), of any class; null when none.
    QePhysicsProperty* findTemplate(const char* name) const;

    uint32_t templateCount() const { return templates.size(); }
    QePhysicsProperty* templateAt(uint32_t index) const { return index < templates.size() ? templates[index] : nullptr; }

private:
    struct Reference {
        const char* name; // inside the document being read
        const QeObjectTypeInfo* type;
        QePhysicsProperty** out;
    };

    QEerrno resolveReferences();
    void destroyTemplate(QePhysicsProperty* property);

    QeIAllocPool* pool;
    QeArray<QePhysicsProperty*> templates; // reading order; from pool
    QeArray<Reference> references;         // pending while a document is read
    bool referenceLost = false;            // one could not be recorded: the read reports 5
};

} // namespace qevo
