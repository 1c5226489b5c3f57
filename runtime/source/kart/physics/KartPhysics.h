// The kart's physics block: its one dynamic body of four geometries (chassis box, front and rear
// rollers, middle box), the eleven contact-listener slots the body's contacts fan out to, the
// raw and stable wheel contact records and the ground state the ground pass derives from them.
// The motion model, not the physics engine, drives the kart: the body is a plain hull whose
// velocity is written each frame. Update thread, between physics steps; the geometries' contact
// callbacks arrive there too, after each sub-step.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "physics/world/queries/QePhysicsRayHit.h"

#include <cstdint>

namespace qevo {
class QePhysicsBody;
class QePhysicsGeom;
class QePhysicsWorld;
struct QePhysicsContactReport;
} // namespace qevo

namespace game {

class Kart;
class KartGroundRays;
class KartHandling;
class MoverTransformBroadcaster;
struct TrackSurfaceProperties;

// One contact of the kart's body as a listener sees it; the normal always points the same way
// relative to the kart.
struct KartContactInfo {
    qevo::QePhysicsGeom* other;
    qevo::QeVector4 point;
    qevo::QeVector4 normal;
    void* otherUserData;
    float impulse;
    float value; // the step length the world reported with the contact
};

constexpr uint32_t kKartSurfaceRumble = 'R' | ('M' << 8) | ('B' << 16) | (uint32_t('L') << 24);

// One wheel's ground contact; wheels 0 front left, 1 front right, 2 rear right, 3 rear left.
struct WheelContact {
    qevo::QePhysicsRayHit hitResult;       // the wheel's last ray cast as the world returned it
    qevo::QeVector4 wheelPosition = {};    // kart frame; the ray started above it
    qevo::QeVector4 contactPoint = {};     // world space
    qevo::QeVector4 contactNormal = {};    // world space
    qevo::QeVector4 localOffset = {};      // contactPoint - ray start, kart frame
    uint8_t hasContact = 0;
    uint8_t fresh = 0;                     // built from this frame's own ray (or cleared this frame)
    float distanceSquared = 0.0f;          // ray start to contactPoint
    const TrackSurfaceProperties* surface = nullptr; // null: no surface record
    float age = 0.0f;                      // s since rebuilt
    int32_t skidStrip = -1;                // stable records only; -1 none
};

typedef void (*KartContactListener)(Kart& kart, void* data, const KartContactInfo& contact);

struct KartPhysics {
    static constexpr uint32_t kListenerSlots = 11;
    static constexpr uint32_t kWheelCount = 4;
    static constexpr uint32_t kWheelGroup = 1;
    static constexpr uint32_t kSpecialWheelGroup = 2; // gates, rides
    static constexpr uint32_t kChassisGroup = 6;
    static constexpr uint32_t kRollerBit = 0x80000; // first collision bit-set of the rollers
    static constexpr float kNoGround = 9999.0f;
    static constexpr float kGeometryMass = 200.0f;

    KartPhysics();
    ~KartPhysics();
    KartPhysics(const KartPhysics&) = delete;
    KartPhysics& operator=(const KartPhysics&) = delete;

    // Links the block and reserves touchingKarts; nothing is created.
    void link(Kart* kart, const KartHandling* handlingRecord, qevo::QePhysicsWorld* physicsWorld);
    // The four geometries (those still missing) and the body at the identity. Null when there is
    // no world or the world has no room; geometries made so far stay stored for the next try.
    qevo::QePhysicsBody* create();
    // How far (m, along the kart's up axis) the lower hull reaches below the kart's origin, from
    // the process-wide geometry values; 0 when it stays above.
    static float hullDepth();
    // The height above the road at which a kart is put down: the ground hold's floor, or the
    // hull's depth where the hull reaches lower, so that it stands on the road rather than in it.
    static float setDownHeight();
    // The body, then each geometry that exists; a stood-on object is told the kart left.
    void destroy();
    // Ground state back to its start (in the air); velocities and forces zero.
    void reset();
    void getBodyMatrix(qevo::QeMatrix4* out) const; // the identity without a body
    void setBodyMatrix(const qevo::QeMatrix4& m);   // with broad-phase update; nothing without a body
    // Only after a successful create (the callers use them on racing karts).
    void getLinearVelocity(qevo::QeVector4* out) const;
    void setLinearVelocity(const qevo::QeVector4& v);
    void setAngularVelocity(const qevo::QeVector4& v);
    void addImpulse(const qevo::QeVector4& impulse);

    // The first free slot's index; kListenerSlots, and nothing stored, when all are taken.
    uint32_t addContactListener(KartContactListener function, void* data);
    // Clears the first slot holding exactly that pair; its index, kListenerSlots when absent.
    uint32_t removeContactListener(KartContactListener function, void* data);
    uint32_t countContactListeners() const;
    // The callback on all four geometries; `data` is the KartPhysics.
    static void onGeometryContact(const qevo::QePhysicsContactReport* report, float value, int worldWord, void* data);
    // The kart whose geometry this is; null for any other geometry.
    static Kart* kartOfGeometry(const qevo::QePhysicsGeom* geometry);

    // Rollers and middle box into `group` (not the chassis); the rollers lose kRollerBit.
    void setWheelCollisionGroup(uint32_t group);
    // Every geometry into `group` (the ghost's group).
    void setAllCollisionGroups(uint32_t group);
    // Rollers and middle box on kWheelGroup, chassis on kChassisGroup, kRollerBit cleared.
    void restoreCollisionGroups();

    // The per-frame ground pass, before the motion step (dt in seconds).
    void updateGround(float dt);
    // One wheel's floor test (wheel 0-3).
    void testWheelFloor(uint32_t wheel, float dt);
    // A wheel's floor ray as its test would cast it now: false for a wheel out of range, without
    // an owner, or with no wheel position (the test then casts nothing).
    struct WheelFloorSegment {
        qevo::QeVector4 wheelPosition = {}; // kart frame
        qevo::QeVector4 start = {};
        qevo::QeVector4 end = {};
        bool animationBubble = false;
    };
    bool wheelFloorSegment(uint32_t wheel, WheelFloorSegment* segment) const;
    // Whether the ground pass of frame `frame` tests the wheel: every wheel of a human's kart,
    // one pair of a computer's (0 and 1 on even frames, 2 and 3 on odd).
    bool testsWheel(uint32_t wheel, uint32_t frame) const;
    // Plans the rays the ground pass of frame `frame` would cast now, under the kart's slot.
    void planFloorRays(KartGroundRays& rays, uint32_t slot, uint32_t frame) const;
    // Overlap query 0 for the chassis; appends every result geometry to `out`, growing it by half
    // within its maximum. 22 without a chassis; else 0, or the last failed append's error (the
    // geometries that did not fit are dropped).
    qevo::QEerrno collectTouchingGeometries(qevo::QeArray<qevo::QePhysicsGeom*>& out) const;

    Kart* owner = nullptr;
    const KartHandling* handling = nullptr;
    // The karts whose geometries overlap the chassis, one entry per geometry; refilled each pass.
    qevo::QeArray<Kart*> touchingKarts;
    qevo::QePhysicsGeom* frontRoller = nullptr;
    qevo::QePhysicsGeom* rearRoller = nullptr;
    qevo::QePhysicsGeom* middleBox = nullptr;
    qevo::QePhysicsGeom* chassisBox = nullptr;
    qevo::QePhysicsBody* body = nullptr; // null: no body
    qevo::QePhysicsWorld* world = nullptr;

    WheelContact wheelContacts[kWheelCount];       // raw
    WheelContact stableWheelContacts[kWheelCount]; // filtered; what the rest of the kart reads

    float heightAboveGround = 0.0f;                  // kNoGround with no ground under the kart
    qevo::QeVector4 groundPointSum = {};
    qevo::QeVector4 groundPoint = {};                // world space
    qevo::QeVector4 groundNormalSum = {};
    MoverTransformBroadcaster* standingOn = nullptr; // the mover or lily pad under the kart
    qevo::QeVector4 groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeVector4 lastFourWheelNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    qevo::QeVector4 groundOffset = {};
    uint32_t groundState = 1; // the in-air flag: 0 on the ground, 1 in the air
    uint32_t wasInAir = 0;
    qevo::QeVector4 previousPosition = {};
    qevo::QeVector4 frameDisplacement = {};
    float physicsAge = 0.0f; // s of ground passes since the kart was made

    qevo::QeVector4 linearVelocity = {}; // world units per second (replicated karts)
    float speedChange = 0.0f;            // newest replicated speed-change sample (replicated karts)
    uint32_t wheelGroup = kWheelGroup;
    // Copied into the response values of each contact of the kart's "KART" geometries by the
    // material callback; null: the contacts keep theirs. Not owned.
    const qevo::QeVector4* contactResponse = nullptr;
    struct Slot {
        KartContactListener function;
        void* data;
    } contactListeners[kListenerSlots] = {};

private:
    void leaveStoodOnObject();
    void updateSkidMarks(const qevo::QeMatrix4& bodyMatrix);
    void updateGroundNormal(const qevo::QeMatrix4& bodyMatrix, uint32_t count, uint32_t freshCount, float dt);
    void updateStoodOnObject(const qevo::QeMatrix4& bodyMatrix, bool onGround);
    void updateTouchingKarts();
    void setGeometriesQueryable(bool on);
    // A wheel's floor ray against the world without the kart's own geometries, or against the
    // static geometry without a world.
    // The ground half comes from the module's rays cast ahead when one was cast for this segment.
    bool castFloorRay(uint32_t wheel, const qevo::QeVector4& start, const qevo::QeVector4& end,
                      qevo::QePhysicsRayHit* hit);
};

} // namespace game
