// A simulated car: one chassis rigid body with its collision geometries in the physics world,
// plus the car model's own state (handling copy, wheels, engine and gearbox, controls). The car
// integrates its chassis itself inside its job; the car list writes the result into the chassis
// body between the physics step's phases. A car's job touches only that car.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/vehicle/QeCarBody.h"
#include "engine/systems/vehicle/QeCarContactSet.h"
#include "engine/systems/vehicle/QeCarControls.h"
#include "engine/systems/vehicle/QeCarDamage.h"
#include "engine/systems/vehicle/QeCarDamagePages.h"
#include "engine/systems/vehicle/QeCarLattice.h"
#include "engine/systems/vehicle/QeCarEngine.h"
#include "engine/systems/vehicle/QeCarHandling.h"
#include "engine/systems/vehicle/QeCarSuspension.h"
#include "engine/systems/vehicle/QeCarTelemetry.h"

#include <cstdint>

namespace qevo {

class QeCar;
class QeIAllocPool;
class QeIXmlTreeNode;
class QePhysicsBody;
class QePhysicsGeom;
class QePhysicsObject;
class QePhysicsWorld;
class QeStorageManager;
struct QeCarDescription;
struct QeCarHullCell;
struct QeCarPlane;
struct QePhysicsContactReport;
struct QePhysicsContactSoftening;
struct QePhysicsHull;
struct QeSurfaceMechanics;

// Told once per physics step, after the step, with the car (from the car list's notifyAll).
class QeCarListener {
public:
    virtual ~QeCarListener();
    virtual void onCarStepped(QeCar& car) = 0;
};

// Called by setWorldMatrix with the old and new matrix; its result is setWorldMatrix's.
typedef QEerrno (*QeCarRepositionCallback)(QeCar& car, const QeMatrix4& oldMatrix, const QeMatrix4& newMatrix,
                                           void* userData);

enum QeCarWheelIndex : uint32_t {
    QE_CAR_WHEEL_REAR_LEFT = 0,
    QE_CAR_WHEEL_REAR_RIGHT = 1,
    QE_CAR_WHEEL_FRONT_LEFT = 2,
    QE_CAR_WHEEL_FRONT_RIGHT = 3,
};
static constexpr uint32_t QE_CAR_WHEELS = 4;

// The twelve collision groups a car's geometries use, by role.
enum QeCarGroupRole : uint32_t {
    QE_CAR_GROUP_RESERVED = 0,
    QE_CAR_GROUP_THIRD_HULL = 1,
    QE_CAR_GROUP_WHEELS_UNDAMAGEABLE = 2,
    QE_CAR_GROUP_HULL_UNDAMAGEABLE = 3,
    QE_CAR_GROUP_SIMPLIFIED_MASK = 4,
    QE_CAR_GROUP_MAIN_HULL = 5,
    QE_CAR_GROUP_WHEELS = 6,
    QE_CAR_GROUP_WHEELS_SIMPLIFIED = 7,
    QE_CAR_GROUP_SECOND_HULL = 8,
    QE_CAR_GROUP_WHEEL_BOX = 9,
    QE_CAR_GROUP_SECOND_HULL_SIMPLIFIED = 10,
    QE_CAR_GROUP_UNUSED = 11,
    QE_CAR_GROUPS = 12,
};

// Per wheel: what the suspension and tyre stages read and write each step.
struct QeCarWheel {
    QeVector4 mount;        // hub at full extension, car frame
    float radius;           // m
    float width;            // m
    QeCarSuspensionSetup suspension;
    float minHeight;        // m, the hub's lowest point below its rest position (negative)
    float maxHeight;        // m, the hub's highest point above it
    float travel;           // m of suspension travel, maxHeight - minHeight
    float compression;      // m above the rest position: minHeight at full extension
    float compressionSpeed; // m/s
    float load;             // N pressing the tyre on the ground
    float spin;             // rad/s
    float angle;            // rad, the wheel's rotation
    float steerAngle;       // rad, from the cosine and sine
    float steerCos;         // the wheel's direction in the car's frame: forward x cos + right x sin
    float steerSin;
    float airTime;          // s since the tyre last touched ground
    QeVector4 probeTop;     // world: the last ground probe's segment, top to bottom
    QeVector4 probeBottom;
    QeVector4 contactPoint; // world, w 1
    QeVector4 contactNormal;
    const QeSurfaceMechanics* surface; // of the ground under the tyre; null in the air
    QePhysicsGeom* groundGeometry;     // what the last probe hit; null in the air
    float driveShare;       // of the clutch's torque: 0.5 each of a two-wheel drive
    float rollingResistance;
    float brakeTorque;      // N m at full brake
    float brakeTemperature; // K
    float axleCamber;       // rad, from a solid axle
    float slideSpeed;       // m/s the tyre slides beyond its grip this step
    float forceLongitudinal; // the tyre's force pair over its grip limit (1 on the friction circle)
    float forceLateral;
    float tyreTemperature[3]; // K: inner, middle, outer
    // The wheel's mount as the lattice bent it: the axle's turn (rad, before the description's
    // mount damage factor), the toe and camber it gives (rad) and how far the hub moved (m).
    float mountAngle;
    float mountToe;
    float mountCamber;
    float mountShift;
    // For the presentation: the spin and force pair eased towards the solver's, and the point the
    // tyre rolls on (world), kept within the contact patch around the hub's ground point.
    float shownSpin;
    float shownForceLongitudinal;
    float shownForceLateral;
    QeVector4 rollingPoint;
    uint8_t rollingOffThrottle; // its rolling resistance counts only off the throttle
    uint8_t onGround;
    uint8_t driven;
    uint8_t front;
};

// Where the hull cells are cut (car frame) and the floor and roof heights their corners keep.
struct QeCarHullCuts {
    float x[2];
    float z[2];
    float floor;
    float roof;
};

// Reads a damage parameter document for a car being created ("cars/<name>.hdm" as the
// description names it, or QE_CAR_STANDARD_DAMAGE_FILE); its root element stays valid until
// QeCar::create returns. Null when the document cannot be read.
typedef const QeIXmlTreeNode* (*QeCarDamageLoader)(const char* path, void* userData);
static constexpr const char* QE_CAR_STANDARD_DAMAGE_FILE = "cars/standard.hdm";

// Creation parameters (filled by the creator, checked once by QeCar::create).
struct QeCarCreateDesc {
    const QeCarHandling* handling = nullptr;       // copied
    const QeCarDescription* description = nullptr; // kept; must outlive the car
    const QeIXmlTreeNode* descriptionTree = nullptr;
    QePhysicsWorld* world = nullptr;
    QeIAllocPool* pool = nullptr;
    // The state the car keeps outside itself: a lattice state record at its head (QeCarLattice.h)
    // builds and enables the lattice; with its present flag clear the lattice stays disabled.
    void* externalState = nullptr;
    uint32_t externalStateSize = 0; // bytes
    void* damageState = nullptr; // 96 bytes: the damage levels kept over resets
    // The damage parameters: the description's own file through the loader; failing that the
    // standard document, as given here or through the loader; none of them: every parameter 0.
    // Without a loader both files are read through `storage` (text or binary XML) instead.
    const QeIXmlTreeNode* damageParameters = nullptr; // the standard damage document's root; may be null
    QeCarDamageLoader damageLoader = nullptr;
    void* damageLoaderData = nullptr;
    QeStorageManager* storage = nullptr;
    uint8_t damageable = 1;
    uint8_t simplified = 0; // 0 full, 1 simplified, 2 simplified with the extra mask bit
    uint8_t groups[QE_CAR_GROUPS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint64_t randomSeed = 1; // the race seed: each car's generator starts from it
};

static constexpr uint32_t QE_CAR_MAX_OBJECTS = 25;
static constexpr uint32_t QE_CAR_NOISE_ENTRIES = 60; // per vibration noise table
static constexpr uint32_t QE_CAR_DEBUG_SAMPLES = 128; // per history row of the debug graphs

static constexpr uint32_t QE_CAR_SUBDIVISION_CELLS = 9;

// The division of the body into hull cells that a car builds from: the description's for a car
// that is not simplified, else one cell. The car takes it again at every presence check, so a
// description read again in place changes the cells there, and only there.
struct QeCarSubdivision {
    uint8_t x = 1, z = 1;   // cells along x and along z: 1 or 3
    float xPositions[3]{}; // fractions of the body's extent at which the cuts fall
    float zPositions[3]{};
};

// The external state block a car's creator keeps: room for the largest lattice state record.
static constexpr uint32_t QE_CAR_EXTERNAL_STATE_BYTES = (QE_LATTICE_RECORD_MAX_BYTES + 15u) & ~15u;

class QeCar {
public:
    QeCar();
    ~QeCar();
    QeCar(const QeCar&) = delete;
    QeCar& operator=(const QeCar&) = delete;

    // Builds the chassis and its geometries and lists the car (the newest car is index 0). 22
    // for a description or handling missing, 12 when the pool or the world runs out, 5 for a
    // malformed lattice state record (nothing is built then).
    QEerrno create(const QeCarCreateDesc& desc);
    // Removes the car from the list and destroys every physics object and block it owns.
    void destroy();
    // keepState false: also the gear, engine, fuel and per-wheel state go back to their start.
    void reset(bool keepState);

    // A new handling record: copied, and the engine and gearbox set up from it again (the
    // wheels keep their geometry).
    void applyHandling(const QeCarHandling& handling);
    void setEnabled(bool enabled);
    void setFrozen(bool frozen);
    // Moves the chassis body (waking it), clears the transient wheel state and calls the
    // reposition callback.
    QEerrno setWorldMatrix(const QeMatrix4& matrix);

    void setControl(uint32_t slot, float value);
    float getControl(uint32_t slot) const;
    void setControlFlag(uint32_t slot, uint8_t value);
    QeCarControls& controls() { return controlBlock; }
    QeCarTransmission& transmission() { return gearbox; }
    const QeCarTransmission& transmission() const { return gearbox; }
    const QeCarHandling& handling() const { return handlingCopy; }
    const QeCarDescription* description() const { return descriptionBlock; }
    QeCarWheel& wheel(uint32_t i) { return wheels[i]; }
    const QeCarWheel& wheel(uint32_t i) const { return wheels[i]; }
    uint32_t wheelCount() const { return QE_CAR_WHEELS; }
    const QeCarBody& body() const { return bodyState; }
    QeCarBody& body() { return bodyState; }
    QePhysicsBody* chassis() const { return chassisBody; }
    QeCarEventQueue& events() { return eventQueue; }

    float engineSpeed() const { return powerUnit.speed; } // rad/s, the last step's mean
    float idleSpeed() const;
    float maximumSpeed() const;
    float fuelLevel() const { return fuel; }

    void setListener(QeCarListener* l) { listener = l; }
    QeCarListener* getListener() const { return listener; }
    void setRepositionCallback(QeCarRepositionCallback callback, void* userData);

    // The three stages of one job run (on a worker of "handling").
    void preStep();
    void step(float dt);
    void postStep(float dt, bool withDamage);

    // Car list side, on the thread of the physics stages.
    void bringPresenceInLine();  // the pending toggle: build or remove the physics objects
    void finishStep();           // bump stops, orthonormalise and keep what syncBodies writes
    // A wheel pressed past its travel onto another object adds a contact between the main hull
    // and that object for the next solve, its depth the excess.
    void bumpStopContacts();
    void writeBackToBody();      // syncBodies
    QEerrno buildCollision(bool flush);
    void flushObjectLists();

    bool isEnabled() const { return enabled != 0; }
    bool isPresent() const { return present != 0; }
    bool isFrozen() const { return frozen != 0; }
    bool isSimplified() const { return simplified != 0; }
    bool hasSubdivisionMemory() const { return subdivisionMemory != nullptr; }
    // Set while no other listed car is near (QeCarManager::isolate, before the jobs): a car
    // alone wears a rounder hull. A change rebuilds the collision at the next presence check.
    bool isIsolated() const { return isolated != 0; }
    void setIsolated(bool on);
    // m the hull's geometries round their shapes by: 0.125 for an isolated car with cells, else 0.02.
    float hullRounding() const;
    // The telemetry record (update thread): started once for `sink` (12 when the pool refuses),
    // filled and posted at the end of every step until its budget is spent, then freed by
    // releaseSpentTelemetry or destroy.
    QEerrno startTelemetry(QeCarTelemetrySink& sink);
    void releaseSpentTelemetry();
    const QeCarTelemetry* telemetryRecord() const { return telemetry; }
    // The car job's part: whether a sample is wanted now, and posting the filled record as one.
    bool telemetryWanted() const;
    void postTelemetrySample();
    // The chassis hull cells (QeCarHull.h), the sub-division's cells along x times those along
    // z of them, row by row along z; none for a simplified car.
    QeCarHullCell* hullCells() const { return static_cast<QeCarHullCell*>(subdivisionMemory); }
    uint32_t hullCellCount() const;
    const QeCarSubdivision& subdivision() const { return subdivisionInUse; }
    // The description's collision points, moved by the lattice while it is enabled, none lower
    // than the lowest of them; at most maxPoints, returns how many.
    uint32_t collisionPoints(QeVector4* out, uint32_t maxPoints) const;
    void markHullDirty();
    // Rebuilds every dirty cell from the body's planes (the simple planes when active, else those
    // of the collision points, the floor kept 0.176 m above the lowest point), the walls between
    // cells, the collision mesh and the description's flattening; then `inflate` pushes every
    // plane out and `deflate` pulls the body's own planes in. The first cell's error, with a
    // trace line; such a cell is left empty.
    QEerrno buildHullCells(float inflate, float deflate);
    uint32_t physicsObjectCount() const; // geometries and body that exist now
    // The convex geometry of hull cell i; null when the cell has none.
    QePhysicsGeom* cellGeometry(uint32_t i) const { return i < QE_CAR_SUBDIVISION_CELLS ? cellGeoms[i] : nullptr; }
    QePhysicsGeom* mainHull() const { return hull[0]; }
    uint32_t nextRandom(); // the car's own generator

    QeCarEngine& engine() { return powerUnit; }
    const QeCarEngine& engine() const { return powerUnit; }
    QeCarBoost& boost() { return boostSystem; }
    // The damage model's effect values as this step sees them.
    QeCarStepDamage& damageEffects() { return damage; }
    QeCarDamage& damageModel() { return damageBlock; }
    const QeCarDamage& damageModel() const { return damageBlock; }
    // The damage values a development tool tweaks, and the car's damage pages (from create to destroy).
    QeCarDamageTweaks& damageTweaks() { return tweaks; }
    const QeCarDamagePages& damagePages() const { return pages; }
    // The body's deformation lattice: empty and disabled unless a lattice record builds it.
    QeCarLattice& lattice() { return deformation; }
    const QeCarLattice& lattice() const { return deformation; }
    // The body parts that come off when the lattice bends their anchors away.
    const QeCarParts& parts() const { return bodyParts; }
    // The post-step's wheel mounts: each wheel's axle (hub to the car's centre line) moved by the
    // lattice gives the wheel's misalignment; nothing while the lattice is disabled.
    void wheelMounts();
    float brakeValue() const { return brake; }        // 0..1 after pedal mapping
    bool handbrakeSet() const { return handbrake != 0; } // after the standstill hold
    float speed() const; // |v|, m/s

    // The power unit's stages of the step (driver inputs and gears, clutch, boost, the engine's
    // reaction on the chassis, the driven-wheel release), each for one step of dt seconds.
    void driveInputs(float dt);
    void changeGear(int32_t newGear);
    void autoShift(float dt);
    void autoClutch(float dt);
    void boostStep(float dt);
    void engineReaction(float dt);
    void drivenWheelRelease();

    // The whole-chassis stages: gravity, air drag, rolling resistance and downforce, then the
    // driving aids the handling switches on.
    void aerodynamics(float dt);
    void speedGovernor(float dt);
    void yawDamping(float dt);
    void airTime(float dt);
    void rollPitchLimiter(float dt);
    void lowSpeedCreep(float dt);
    void standstillBrake(float dt);
    // Diagnostic drawing into the calling thread's debug-draw recorder, switched by the handling's
    // feature flags (the car list draws car 0 only, before the jobs).
    void debugDraw(float dt);
    // The debug graphs' histories, oldest first: rows 0-3 the wheels' grip, row 4 the engine.
    const float* debugGraph(uint32_t row) const { return debugHistory[row]; }
    // The main hull's contact callback (the physics world's, after a sub-step, on the thread of
    // the physics stages) and the handling of one contact: the damage model hears of it, and a
    // slow contact unloads the tyres (the step lets the scale relax back at 0.25 per second).
    static void hullContactCallback(const QePhysicsContactReport* report, float stepLength, int isUserContact,
                                    void* userWord);
    void onHullContact(const QePhysicsContactReport& report);
    // The speed a main-hull report took from the chassis enters the lattice's ring (solved
    // contacts and the sweep's stops alike), and the strongest of a step is kept to bend the body.
    void hearBlow(const QePhysicsContactReport& report, bool hullIsFirst);
    // Before the solve, for each contact of a hull geometry: the lattice's softness at the point.
    static void hullSoftenCallback(QePhysicsContactSoftening* contact, void* userWord);
    void onHullSoften(QePhysicsContactSoftening& contact);
    float tyreLoad() const { return tyreLoadScale; }
    bool hitThisStepFlag() const { return hitThisStep != 0; }
    void relaxTyreLoad(float dt);
    // Wheel i's grip factor: the car's grip scale and the tyre's damage and burst.
    float tyreGrip(uint32_t i) const;
    // The launch's grip loss of wheel i: full throttle from rest in first spins the driven
    // wheels (1 for the others).
    float launchGrip(uint32_t i) const;
    void tyreTemperatures(float dt);
    void resetTyreTemperatures();
    // The ground under each wheel at the current pose (lookAhead false: also its surface, point
    // and normal) or at the predicted one; where each wheel's point, axis and directions are.
    void probeGround(bool lookAhead);
    void hubKinematics();
    // The solver's run: the look-ahead, the step's set-up, the response matrices, the sub-steps,
    // the chassis moved by what the wheels gave it, and each wheel's outputs.
    void tyreStage(float dt);
    void predictGround(float dt);
    void computeResponse();
    const QeCarContact& contact(uint32_t i) const;
    const QeCarContactSet& contacts() const { return contactSet; }
    void surfaceDrag(float dt);
    // Rough ground at speed now and then kicks the chassis' spin (the car's own generator).
    void bumpKicks(float dt);
    void solidAxles();
    void brakeTemperatures(float dt);
    void trackContactPatches(float dt);
    void smoothWheelValues(float dt);
    // The presentation pose: both vibration phases cleared and the noise tables refilled (from
    // the car's own generator); the visual-body stage; the tilt from an up vector with the lift
    // in its fourth component; the visible model's world matrix; the wheels' rotation angles.
    void resetVisualNoise();
    void visualBodyMotion(float dt);
    void setVisualTilt(const QeVector4& upAndLift);
    void visualMatrix(QeMatrix4* out) const;
    void wheelAngles(float dt);
    const QeMatrix4& visualTiltMatrix() const { return visualTilt; }
    const QeVector4& smoothedVisualAcceleration() const { return visualAcceleration; }
    // The wheels' steering from the demand (control 6); the front axle's slip angle the pad
    // mode steers into.
    void steer(float dt);
    float frontSlipAngle() const;
    void setPadSteering(bool on); // a set-up value: kept through resets
    float driftSteerAmount() const { return driftSteer; } // 0..1
    float slipstreamFactor() const { return slipstream; } // 1: full drag
    void setSlipstreamFactor(float factor) { slipstream = factor; }
    void setSlipstreamParticipation(bool on) { slipstreamParticipates = on ? 1 : 0; }
    bool slipstreamParticipation() const { return slipstreamParticipates != 0; }
    float airTimeFactor() const { return airTimeScale; }
    // How many stages gave a value that is not finite and were undone (the first one traced).
    uint32_t nonFiniteStageCount() const { return nonFiniteStages; }
    float governorValue() const { return governor; }

private:

    void clearTransientState();
    template <class Stage>
    void runStage(const char* name, Stage&& stage);
    QeVector4 wheelRestPoint(uint32_t i) const; // car frame
    float probeWheel(uint32_t i, const QeMatrix4& matrix, bool keep);
    // The look-ahead's bump under wheel w at `point` on surface s, m (0 on a smooth surface).
    float bumpHeight(const QeSurfaceMechanics& s, const QeCarWheel& w, const QeVector4& point) const;
    void setUpSolver(float dt, float subStep);
    void solve(float dt, uint32_t subSteps, float subStep);
    void applyWheelImpulses();
    void settlePatchesOnChassisTravel();
    void fillTelemetry(const float* compression, const QeCarSuspensionForces* forces, const float* load,
                       const float* excess, float clutchTorque, float engineSpeed);
    void wheelOutputs(float dt);
    void resetWheelsFromDescription();
    QeCarSubdivision subdivisionSource() const;
    bool takeSubdivisionSource(); // true when it changed
    void setupPowerUnit();
    void setupDamage(const QeCarCreateDesc& desc);
    void takeDamageEffects();
    void burstBentWheels(); // a wheel whose mount the lattice moves past its burst distance bursts
    // The strongest blow the main hull heard since the last step bends the lattice (car job).
    void bendFromPendingBlow();
    // The lattice as it now stands into the external state block, which a car made from the
    // block again starts from.
    void keepLatticeOutside();
    float padSteerAngle(float demand);
    void applyHold();
    // Every physics geometry queued for deletion but the cells whose bit `keptCells` sets.
    void queueAllForDeletion(uint32_t keptCells = 0);
    QEerrno buildHullCell(QeCarHullCell& cell, const QeCarPlane* body, uint32_t bodyCount, uint32_t ix, uint32_t iz,
                          const QeCarHullCuts& cuts, float inflate, float deflate);
    void holdToCollisionMesh(QeCarHullCell& cell, float floor, float roof) const;
    QePhysicsGeom* createBoxGeometry(const QeVector4& centre, const QeVector4& halfExtents, const char* material,
                                     uint8_t group, float rounding);
    // A cell's convex shape (its faces fanned into triangles) from the car's pool; null for a
    // cell with fewer than four triangles or more than 256 corners, or without memory.
    QePhysicsHull* cellShape(const QeCarHullCell& cell) const;
    // The hull boxes' extent in the car frame, less the rounding their geometries add: the
    // corners of the built cells, else the collision mesh's bounds or the cage.
    void hullBounds(QeVector4* lo, QeVector4* hi) const;
    void freeRetiredShapes();
    // The cells' dirty flags: set by a bend of the enabled lattice, cleared by the rebuild.
    bool cellsNeedRebuild() const;

    QeCarDamageTweaks tweaks{};

    // Lifecycle.
    uint8_t enabled = 0;
    uint8_t present = 0;
    uint8_t frozen = 0;
    uint8_t pendingToggle = 0;
    uint8_t damageable = 1;
    uint8_t simplified = 0;
    uint8_t created = 0;
    uint8_t isolated = 0;
    uint8_t isolationChanged = 0;
    QeCarSubdivision subdivisionInUse{};

    QeCarListener* listener = nullptr;
    QeCarRepositionCallback reposition = nullptr;
    void* repositionData = nullptr;
    QeCarEventQueue eventQueue{};
    QeCarControls controlBlock{};
    QeCarTransmission gearbox{};
    QeCarHandling handlingCopy;
    const QeCarDescription* descriptionBlock = nullptr;
    QeCarBody bodyState{};
    QeCarBody syncedState{}; // what syncBodies writes
    QeVector4 velocityBeforeStep{};
    QeVector4 angularVelocityBeforeStep{};
    QeCarWheel wheels[QE_CAR_WHEELS]{};
    QeCarContactSet contactSet{};
    QeCarEngine powerUnit{};
    QeCarBoost boostSystem{};
    QeCarStepDamage damage{};
    QeCarDamage damageBlock{};
    QeCarDamagePages pages;
    QeCarLattice deformation;
    QeCarParts bodyParts;
    QeCarDent pendingBlow{};
    float pendingBlowSpeed = 0.0f; // m/s the blow took from the chassis; 0: none
    float brake = 0.0f;
    uint8_t handbrake = 0;
    float slipstream = 1.0f;
    uint8_t slipstreamParticipates = 1;
    float airTimeScale = 1.0f;
    float governor = 0.0f;
    float driftSteer = 0.0f;
    float tyreLoadScale = 1.0f;
    float debugHistory[5][QE_CAR_DEBUG_SAMPLES]{};
    uint8_t hitThisStep = 0;
    uint32_t nonFiniteStages = 0;
    QeVector4 visualAcceleration{};
    float vibrationPhase[2] = {0.0f, 0.0f};
    float vibrationNoise[2][QE_CAR_NOISE_ENTRIES]{};
    QeMatrix4 visualTilt;
    QeVector4 modelOffset{}; // the shift from the description's origin to the body's
    float fuel = 0.0f;
    float runTime = 0.0f;
    QeCarRandom random{1};
    float massScale = 1.0f;
    void* externalState = nullptr;
    uint32_t externalStateSize = 0; // bytes
    void* damageState = nullptr;

    // Physics.
    QePhysicsWorld* world = nullptr;
    QeIAllocPool* pool = nullptr;
    uint8_t groups[QE_CAR_GROUPS]{};
    QePhysicsBody* chassisBody = nullptr;
    QePhysicsGeom* hull[3] = {nullptr, nullptr, nullptr}; // main, second, third
    QePhysicsGeom* wheelBox = nullptr;
    QePhysicsGeom* wheelGeoms[QE_CAR_WHEELS] = {nullptr, nullptr, nullptr, nullptr};
    // The hull cells' convex geometries and the shapes they share (the car's, from its pool);
    // a shape whose geometry is queued for deletion is retired and freed after the flush.
    QePhysicsGeom* cellGeoms[QE_CAR_SUBDIVISION_CELLS]{};
    QePhysicsHull* cellShapes[QE_CAR_SUBDIVISION_CELLS]{};
    QePhysicsHull* retiredShapes[2 * QE_CAR_SUBDIVISION_CELLS]{};
    uint32_t retiredCount = 0;
    QePhysicsGeom** creationSlots[QE_CAR_MAX_OBJECTS]{};
    QePhysicsGeom* creationHandles[QE_CAR_MAX_OBJECTS]{};
    uint32_t creationCount = 0;
    QePhysicsObject* deletions[QE_CAR_MAX_OBJECTS]{};
    uint32_t deletionCount = 0;
    void* subdivisionMemory = nullptr; // nine hull cells from the pool; never for a simplified car
    QeCarTelemetry* telemetry = nullptr; // from the pool while the editor asks for samples
};

} // namespace qevo
