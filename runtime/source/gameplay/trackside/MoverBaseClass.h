// The motion half of a mover: progress along a path of segments, advanced on race time by the
// mover manager, and what karts touching the mover do. Progress runs over [0, segment count]: its
// integer part is the segment, its fraction the position inside it. The mover kinds derive from
// this class, give each segment its duration and turn progress into the object's matrix.
// Everything runs on the update thread except onPhysicsContact, which only queues the kart for
// the next updateContacts.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeEventComponent;
class QeIAllocPool;
class QeITransformListener;
class QePhysicsGeom;
class QeStaticBodyComponent;
class QeStaticPhysicsComponent;
class QeWorldObjectNode;
struct QePhysicsContactReport;
} // namespace qevo

namespace game {

class CollectionComponent;
class Kart;
class MoverBaseComponent;
class MoverManagerSystem;
class MoverNodeComponent;

// At most 12 karts, kept in arrival order.
struct MoverContactList {
    static constexpr uint32_t kMaxKarts = 12;
    Kart* karts[kMaxKarts] = {};
    uint32_t count = 0;

    bool contains(const Kart* kart) const;
    qevo::QEerrno add(Kart* kart); // 0 when present already; 12 when full (not added)
};

// An axis-aligned box; min above max on every axis when empty.
struct MoverBox {
    qevo::QeVector4 min;
    qevo::QeVector4 max;
};

class MoverBaseClass : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverBaseClass", parent "GameComp"
    static constexpr float kStartDelay = 0.2f;     // s between an order and the motion it starts

    // The node list grows in `pool`.
    MoverBaseClass(MoverManagerSystem* manager, qevo::QeIAllocPool& pool);
    ~MoverBaseClass() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // Finds the sibling settings, event component and physics shapes; static body geometries
    // report their contacts to the mover.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;
    // Joins the manager (which resolves nodes again), honours StartDisabled, makes the shapes
    // collide again and binds the seven signals.
    qevo::QEerrno onActivate() override;
    // Leaves the manager; the path is forgotten.
    qevo::QEerrno onDeactivate() override;

    // Race restart: back to the start (running again at once for AnimTrigger), visible, solid.
    virtual void reset();
    // Advances progress to raceTime; the kinds call this first, then place the object.
    virtual void move(float raceTime);
    // Seconds of segment `index` at speed 1; 0 or less is crossed without spending time.
    virtual float getSegmentDuration(uint32_t index) const;

    // Starts at race time t (at once when the race has reached it); visible and solid.
    void enableAt(float t);
    // Stops at the start, fires "OnStop", hides the model and the shapes.
    void disable();
    void stop();            // running off, progress 0, "OnStop"
    void pause();           // running off, progress kept, "OnPause"
    void continueAt(float t); // running again from t without touching the progress
    // Asks for a continue at t through the host (message 79); for weapons riding a spline mover.
    void requestContinue(float t);

    // The collision response on this machine; false when the mover ignored it (the host ignores a
    // hidden or ghosting mover).
    bool onKartCollision(Kart& kart);
    // Once a frame after every mover moved: the ghost timer and blinking, new contacts become
    // collisions, slowed karts, then the overlap query of the next frame's contacts.
    void updateContacts(float dt);
    // The physics contact callback of the static body's geometries (any thread): queues the
    // kart this machine simulates for the next updateContacts.
    static void onPhysicsContact(const qevo::QePhysicsContactReport* report, float stepLength, int isUserContact,
                                 void* userWord);
    void queueContact(Kart* kart);

    // Boxes of the static physics shape: world box, local box and the shape's positions.
    void updateBounds();
    // The first geometry's matrix and the local box; false without a static physics shape.
    bool getLocalBounds(MoverBox* box, qevo::QeMatrix4* matrix) const;

    // The event component's signal handler: the seven signals by their djb2 ids.
    static void onSignal(void* self, uint32_t eventId, qevo::QeWorldObjectNode& node);
    // Applies a signal: hostControlled ones become messages through the manager.
    void handleSignal(uint32_t eventId, const float* newSpeed);

    MoverBaseComponent* getSettings() const { return settings; }
    MoverManagerSystem* getManager() const { return manager; }
    uint32_t getNameHash() const;
    bool isRunning() const;

    // Settings and event component of a mover built without an object (tests, spawned movers).
    void bindSiblings(MoverBaseComponent* base, qevo::QeEventComponent* eventComponent);
    void setManager(MoverManagerSystem* owner) { manager = owner; }
    qevo::QeEventComponent* getEvents() const { return events; }
    void fire(uint32_t outputId) const;

    // The kinds' output: the object's world matrix (its listeners told, except `skip`); a mover
    // without an object tells its settings' broadcaster. Kept as the placed matrix either way.
    void placeObject(const qevo::QeMatrix4& m, const qevo::QeITransformListener* skip = nullptr);
    // The object's world matrix now; the placed matrix of a mover without an object.
    qevo::QeMatrix4 currentWorldMatrix() const;
    qevo::QeMatrix4 placed; // the last matrix placeObject gave

    float segmentCount = 0.0f; // resolved nodes for node-driven kinds; 0: no path
    float progress = 0.0f;
    float startTime = 0.0f; // race time of a pending start; 0 none
    float lastTime = 0.0f;  // race time of the last move; 0 not moved since the start
    float arrivalTime = 0.0f;
    bool nodesResolved = false;
    bool nodeMissingTraced = false; // a collection entry no node has was reported
    bool hidden = false; // destroyed or ghosting: collisions ignored
    float ghostTimer = 0.0f;
    bool ghostRenderingApplied = false;
    bool ghostFlag = false;
    int32_t lastEventSegment = -1;
    MoverContactList currentContacts;
    MoverContactList previousContacts;
    uint32_t droppedContacts = 0; // karts a full list could not take
    qevo::QeArray<MoverNodeComponent*> nodes; // in path order; grows only while resolving
    CollectionComponent* collection = nullptr;

    qevo::QeVector4 shapePosition = {};
    qevo::QeVector4 previousShapePosition = {};
    MoverBox worldBox = {};
    MoverBox localBox = {};

protected:
    // The shapes take part in collisions and queries again, or stop.
    void setShapesQueryable(bool on, bool bothShapes);
    void setModelVisible(bool on);
    bool hasModel() const;
    void passEndOfPath();

    MoverManagerSystem* manager;
    MoverBaseComponent* settings = nullptr;
    qevo::QeEventComponent* events = nullptr;
    qevo::QeStaticPhysicsComponent* staticShape = nullptr;
    qevo::QeStaticBodyComponent* staticBody = nullptr;

private:
    void drainQueuedContacts();
    void updateGhostTimer(float dt);
    void reportNewContacts();
    void collectShapeContacts();
    void addOverlappingKart(Kart* kart);

    qevo::QeCriticalSection queueLock; // guards the queued contacts
    MoverContactList queuedContacts;
    bool signalsBound = false;
};

} // namespace game
