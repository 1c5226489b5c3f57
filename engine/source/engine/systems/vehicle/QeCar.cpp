// Car lifecycle: creation from the handling copy and the description, reset, destruction, the
// collision build through the object lists, controls and the reposition hook.
#include "engine/systems/vehicle/QeCar.h"

#include "base/core/QeTrace.h"
#include "architecture/low_level/storage/manager/QeStorageReadWhole.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarHull.h"
#include "engine/systems/vehicle/QeCarManager.h"
#include "physics/world/shapes/QePhysicsConvexHull.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsBodyDesc.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsReports.h"
#include "physics/world/world/QePhysicsWorld.h"

#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

namespace {

using Item = QeCarHandlingItem;

// Margin given to the hull geometries. The shapes are pulled in by the same amount first, so that
// the rounded result ends where the unrounded one would.
constexpr float kHullRounding = 0.02f;
constexpr float kIsolatedHullRounding = 0.125f;
constexpr float kLightBody = 100.0f;     // kg
constexpr float kLightBodySpeed = 5.0f;  // m/s a light body's blow counts for at most
// A tetrahedron, the smallest closed solid, has four triangles; a cell with fewer encloses no
// volume.
constexpr uint32_t kLeastCellTriangles = 4;
constexpr uint32_t kMostCellCorners = 256;
constexpr uint32_t kMostCellTriangles = 2 * kMostCellCorners; // a convex solid has under 2V
constexpr float kSlowContactSpeedSquared = 10.0f; // (m/s)^2: a contact this slow unloads the tyres
// Floor of the tyre load scale: a slow contact takes the tyres down to an eighth of their load at
// the lowest.
constexpr float kLeastLoadScale = 0.125f;

QeMatrix4 identity()
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    return m;
}

} // namespace

QeCarListener::~QeCarListener() = default;

// The handling copy is cleared with memset, so its type must stay plain data. The matrices start
// as identity so that a car placed or read before create() has a usable pose.
QeCar::QeCar()
{
    std::memset(&handlingCopy, 0, sizeof handlingCopy);
    bodyState.matrix = identity();
    syncedState.matrix = identity();
    visualTilt = identity();
}

// destroy() clears the pointers it frees, so a car that a failed create() has already torn down
// can pass through it again without a double free.
QeCar::~QeCar()
{
    destroy();
}

float QeCar::idleSpeed() const
{
    return handlingCopy.get(Item::idle_rate);
}

float QeCar::maximumSpeed() const
{
    return handlingCopy.get(Item::rev_limit);
}

uint32_t QeCar::nextRandom()
{
    return random.next();
}

void QeCar::setControl(uint32_t slot, float value)
{
    if (slot >= QE_CAR_CONTROL_SLOTS)
        return;
    // While the automatic clutch is on, a caller's clutch value is dropped and the slot keeps what
    // it held.
    if (slot == QE_CAR_CONTROL_CLUTCH && gearbox.autoClutch != 0)
        return;
    controlBlock.setFloat(slot, slot == QE_CAR_CONTROL_STEERING ? -value : value);
}

float QeCar::getControl(uint32_t slot) const
{
    if (slot >= QE_CAR_CONTROL_SLOTS)
        return 0.0f;
    const float value = controlBlock.getFloat(slot);
    return slot == QE_CAR_CONTROL_STEERING ? -value : value;
}

// Uses the same slot numbers as setControl but writes a byte, with neither the steering sign
// change nor the clutch check.
void QeCar::setControlFlag(uint32_t slot, uint8_t value)
{
    if (slot < QE_CAR_CONTROL_SLOTS)
        controlBlock.setByte(slot, value);
}

// Records the wish only; bringPresenceInLine() later builds or removes the geometries. Switching
// off and on again before that leaves pendingToggle set, but the wanted presence then equals the
// present one and nothing is rebuilt.
void QeCar::setEnabled(bool value)
{
    if ((enabled != 0) != value)
        pendingToggle = 1;
    enabled = value ? 1 : 0;
}

// Works like setEnabled through the same pendingToggle. The two flags are combined later: the car
// has geometries only when it is enabled and not frozen.
void QeCar::setFrozen(bool value)
{
    if ((frozen != 0) != value)
        pendingToggle = 1;
    frozen = value ? 1 : 0;
}

// The callback runs at the end of setWorldMatrix, and its return code becomes that function's
// result. Passing null removes it. The user data is stored as a bare pointer and must stay valid
// while the callback is set.
void QeCar::setRepositionCallback(QeCarRepositionCallback callback, void* userData)
{
    reposition = callback;
    repositionData = userData;
}

// Drops what belongs to the car's current place: ground pointers, loads, contacts and queued
// events. Compression and spin are left alone, so moving the car keeps its suspension and wheel
// state. Any event that must survive has to be pushed after this call.
void QeCar::clearTransientState()
{
    for (QeCarWheel& w : wheels) {
        w.compressionSpeed = 0.0f;
        w.load = 0.0f;
        w.onGround = 0;
        w.surface = nullptr;
        w.groundGeometry = nullptr;
        w.airTime = 0.0f;
    }
    contactSet.reset();
    eventQueue.clear();
}

// Rebuilds the four wheels from the handling copy and the description, so both must be set first.
// Wheels run rear left, rear right, front left, front right, and the two-entry tables hold the
// rear axle at 0 and the front axle at 1.
void QeCar::resetWheelsFromDescription()
{
    const QeCarWheelGeometry& g = descriptionBlock->wheels;
    const float maxHeight[2] = {handlingCopy.get(Item::max_wheel_height_rear), handlingCopy.get(Item::max_wheel_height_front)};
    const float minHeight[2] = {handlingCopy.get(Item::min_wheel_height_rear), handlingCopy.get(Item::min_wheel_height_front)};
    const float springs[2] = {handlingCopy.get(Item::suspension_strength_rear), handlingCopy.get(Item::suspension_strength_front)};
    const Item bump[2] = {Item::damping_rear, Item::damping_front};
    const Item fastBump[2] = {Item::rear_fast_bump, Item::front_fast_bump};
    const Item slowRebound[2] = {Item::rear_slow_rebound, Item::front_slow_rebound};
    const Item fastRebound[2] = {Item::rear_fast_rebound, Item::front_fast_rebound};
    const Item division[2] = {Item::rear_damper_zone_division, Item::front_damper_zone_division};
    const Item antiRoll[2] = {Item::anti_roll_rear, Item::anti_roll_front};
    const float widths[4] = {g.rearLeftWidth, g.rearRightWidth, g.frontLeftWidth, g.frontRightWidth};
    const QeCarDriveLayout layout = QeCarDriveLayout(handlingCopy.driveLayout);
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarWheel& w = wheels[i];
        const bool front = i >= QE_CAR_WHEEL_FRONT_LEFT;
        const bool left = i % 2 == 0;
        const float* position = front ? g.frontPosition : g.rearPosition;
        w.front = front ? 1 : 0;
        w.driven = layout == QeCarDriveLayout::All || (layout == QeCarDriveLayout::Front && front) ||
                           (layout == QeCarDriveLayout::Rear && !front)
                       ? 1
                       : 0;
        const float rearShare = handlingCopy.get(Item::rear_drive_proportion);
        // The shares of the four wheels add up to 1. With all wheels driven and a rear proportion
        // of 0.6, each rear wheel gets 0.3 and each front wheel 0.2; with one driven axle, its two
        // wheels get 0.5 each and the others 0.
        w.driveShare = layout == QeCarDriveLayout::All ? (front ? 1.0f - rearShare : rearShare) * 0.5f
                                                       : (w.driven != 0 ? 0.5f : 0.0f);
        w.radius = front ? g.frontRadius : g.rearRadius;
        w.rollingResistance = handlingCopy.get(front ? Item::front_rolling_resistance : Item::rear_rolling_resistance);
        w.rollingOffThrottle = 0;
        w.brakeTorque = handlingCopy.get(front ? Item::brake_torque_front : Item::brake_torque_rear);
        w.brakeTemperature = 293.15f;
        w.axleCamber = 0.0f;
        w.slideSpeed = 0.0f;
        w.width = widths[i];
        // The hub's height at full extension: the rest height lowered by the travel below it.
        const float travelDown = std::fabs(minHeight[front ? 1 : 0]);
        // Left wheels get a positive x and right wheels a negative one whatever sign the
        // description used, so one position serves both sides of an axle.
        w.mount = QeVector4{left ? std::fabs(position[0]) : -std::fabs(position[0]), position[1] - travelDown,
                            position[2], 1.0f};
        // Heights are kept relative to the rest position, and the signs in the handling data do
        // not matter. A minimum of 0.1 and a maximum of 0.08 give minHeight -0.1, maxHeight 0.08
        // and travel 0.18.
        w.minHeight = -travelDown;
        w.maxHeight = std::fabs(maxHeight[front ? 1 : 0]);
        w.travel = w.maxHeight - w.minHeight;
        const uint32_t axle = front ? 1 : 0;
        w.suspension.strength = springs[axle];
        w.suspension.bumpDamping = handlingCopy.get(bump[axle]);
        w.suspension.fastBump = handlingCopy.get(fastBump[axle]);
        w.suspension.slowRebound = handlingCopy.get(slowRebound[axle]);
        w.suspension.fastRebound = handlingCopy.get(fastRebound[axle]);
        w.suspension.zoneDivision = handlingCopy.get(division[axle]);
        w.suspension.antiRoll = handlingCopy.get(antiRoll[axle]);
        // The hub may sit no higher than the body's bottom plus clearance.
        const float limit = descriptionBlock->cage[QE_CAGE_BOTTOM_Y] + 0.05f + descriptionBlock->groundClearance;
        // A cage bottom of exactly zero skips the limit. Otherwise, with a bottom at -0.3 and a
        // clearance of 0.1, the limit is -0.15, and a hub at -0.1 is lowered to it.
        if (descriptionBlock->cage[QE_CAGE_BOTTOM_Y] != 0.0f && w.mount.y > limit)
            w.mount.y = limit;
        w.compression = 0.0f;
        w.spin = w.angle = w.steerAngle = w.steerSin = 0.0f;
        w.steerCos = 1.0f;
    }
    resetTyreTemperatures();
    // Each wheel's preload carries its share of the weight at the rest position.
    const float rearZ = std::fabs(wheels[0].mount.z + wheels[1].mount.z) * 0.5f;
    const float frontZ = std::fabs(wheels[2].mount.z + wheels[3].mount.z) * 0.5f;
    const float mass = handlingCopy.get(Item::mass);
    // This needs a second pass, because a wheel's rest offset depends on the distances of both
    // axles, and those are known only once the first pass has placed all the mounts.
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        QeCarWheel& w = wheels[i];
        const bool front = i >= QE_CAR_WHEEL_FRONT_LEFT;
        // Each wheel passes its own axle's distance first and the other axle's second, so the same
        // function serves front and rear.
        w.suspension.restOffset =
            qeCarRestOffset(mass, w.suspension.strength, front ? frontZ : rearZ, front ? rearZ : frontZ);
    }
}

// Parser workspace and text room for a damage document read through storage.
static constexpr uint32_t kDamageDocumentWorkspace = 16u << 10;
static constexpr uint32_t kDamageDocumentText = 64u << 10;

// A damage document read whole through storage and parsed; false (traced) when it cannot be read
// or does not parse.
static bool readStoredDamageDocument(QeStorageManager& storage, QeIAllocPool& pool, const char* path,
                                     QeCarDamageParams& params)
{
    void* data = nullptr;
    uint32_t size = 0;
    if (qeStorageReadWhole(storage, path, &pool, &data, &size) != QE_OK)
        return false;
    bool read = false;
    {
        // The inner block ends the document, the reader and the stream, in that order, before the
        // buffer they read from is given back to the pool below.
        QeMemoryReadStream stream(data, size);
        QeXmlReader reader(&stream, &pool, kDamageDocumentWorkspace);
        QeXmlDocument document(pool, reader, kDamageDocumentText);
        if (document.getParseResult() == QE_OK && document.rootElement() != nullptr) {
            params.read(*document.rootElement());
            read = true;
        } else {
            qeTraceChannel("VEHICLE", "damage file \"%s\" does not parse (error %d)\n", path,
                           int(document.getParseResult()));
        }
    }
    pool.deallocate(data);
    return read;
}

// One damage document: through the creator's loader when it gives one, else through storage.
static bool readDamageDocument(const QeCarCreateDesc& desc, const char* path, QeCarDamageParams& params)
{
    // When a loader is given its answer is final: a null root counts as a failed read and storage
    // is not tried.
    if (desc.damageLoader != nullptr) {
        const QeIXmlTreeNode* root = desc.damageLoader(path, desc.damageLoaderData);
        if (root != nullptr)
            params.read(*root);
        return root != nullptr;
    }
    // Without a storage manager or a pool the document counts as unreadable, and params is not
    // touched.
    return desc.storage != nullptr && desc.pool != nullptr &&
           readStoredDamageDocument(*desc.storage, *desc.pool, path, params);
}

// The description's own damage file when it names one that reads, else the standard document.
static void readDamageParameters(const QeCarCreateDesc& desc, const char* ownFile, QeCarDamageParams& params)
{
    // An empty name goes straight to the standard parameters without a trace. A name that cannot
    // be read is traced first and then falls back in the same way.
    if (ownFile[0] != 0) {
        if (readDamageDocument(desc, ownFile, params))
            return;
        qeTraceChannel("VEHICLE", "damage file \"%s\" cannot be read: the standard parameters are used\n", ownFile);
    }
    // Parameters handed over by the creator win over the standard file. The result of the file
    // read is not used: when that fails too, params keeps the values it already had.
    if (desc.damageParameters != nullptr)
        params.read(*desc.damageParameters);
    else
        readDamageDocument(desc, QE_CAR_STANDARD_DAMAGE_FILE, params);
}

// Must follow resetWheelsFromDescription(), because the wheel boxes are made from the mounts,
// radii and minimum heights set there. The description tree is read before damageFileName is used,
// and reset() comes last, once both sets of parameters are in place.
void QeCar::setupDamage(const QeCarCreateDesc& desc)
{
    damageBlock.init();
    damageBlock.seedDraws(desc.randomSeed);
    damageBlock.boundState = static_cast<QeCarDamageState*>(desc.damageState);
    damageBlock.car = this;
    const QeCarWheelGeometry& g = descriptionBlock->wheels;
    const float widths[4] = {g.rearLeftWidth, g.rearRightWidth, g.frontLeftWidth, g.frontRightWidth};
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        const QeCarWheel& w = wheels[i];
        // minHeight is negative, so subtracting it lifts the box from the fully extended hub back
        // to the rest height: a mount at -0.4 with minHeight -0.1 puts the box centre at -0.3.
        damageBlock.boxes[i] = QeCarDamageBox{QeVector4{w.mount.x, w.mount.y - w.minHeight, w.mount.z, 1.0f},
                                              QeVector4{widths[i], w.radius, w.radius, 1.0f}, 1};
    }
    damageBlock.readParameters(desc.descriptionTree, QeVector4{0.0f, 0.0f, 0.0f, 0.0f}, nullptr);
    readDamageParameters(desc, damageBlock.damageFileName, damageBlock.params);
    damageBlock.reset();
}

QeCarTelemetrySink::~QeCarTelemetrySink() = default;

// Needs the pool that create() stores, and fails with QE_EINVAL before that. A call while
// telemetry is already running returns QE_OK but keeps the first sink. The sink is held by
// pointer, so it must live as long as the telemetry block does.
QEerrno QeCar::startTelemetry(QeCarTelemetrySink& sink)
{
    if (telemetry != nullptr)
        return QE_OK;
    if (pool == nullptr)
        return qeSetErrno(QE_EINVAL);
    telemetry = static_cast<QeCarTelemetry*>(pool->allocate(sizeof(QeCarTelemetry), 16));
    if (telemetry == nullptr)
        return qeSetErrno(QE_ENOMEM);
    std::memset(telemetry, 0, sizeof *telemetry);
    telemetry->sink = &sink;
    telemetry->budget = QE_CAR_TELEMETRY_SAMPLES;
    return QE_OK;
}

// The budget starts at QE_CAR_TELEMETRY_SAMPLES, and the block is freed here once it has reached
// zero. After that startTelemetry() can begin a new recording with a new sink.
void QeCar::releaseSpentTelemetry()
{
    if (telemetry != nullptr && telemetry->budget == 0) {
        pool->deallocate(telemetry);
        telemetry = nullptr;
    }
}

// Builds the car in a fixed order: state and handling first, then the wheels, the damage that
// measures them, the rigid body, its collision and last the power unit. The handling is copied,
// but the description, world, pool and external state are kept as pointers and must outlive the
// car.
QEerrno QeCar::create(const QeCarCreateDesc& desc)
{
    if (desc.handling == nullptr || desc.description == nullptr || desc.world == nullptr || desc.pool == nullptr)
        return qeSetErrno(QE_EINVAL);
    // The record is checked whole before anything is built, so a refused one leaves no car.
    static const uint8_t kNoRecord[4] = {QE_LATTICE_RECORD_ABSENT, 0, 0, 0};
    // A car without outside state reads a tiny "absent" record instead, so the deformation passes
    // through the same call, and the same error check, in both cases.
    const QEerrno recordErr = desc.externalState != nullptr
                                  ? deformation.readRecord(desc.externalState, desc.externalStateSize)
                                  : deformation.readRecord(kNoRecord, sizeof kNoRecord);
    if (recordErr != QE_OK)
        return recordErr;
    pages.expose(tweaks, damageBlock);
    clearTransientState();
    controlBlock.clear();
    creationCount = deletionCount = 0;
    enabled = present = damageable = desc.damageable != 0 ? 1 : 0;
    simplified = desc.simplified;
    pool = desc.pool;
    world = desc.world;
    std::memcpy(groups, desc.groups, sizeof groups);
    handlingCopy = *desc.handling;
    descriptionBlock = desc.description;
    subdivisionInUse = subdivisionSource();
    bodyParts.setUp(*desc.description);
    externalState = desc.externalState;
    externalStateSize = desc.externalState != nullptr ? desc.externalStateSize : 0;
    damageState = desc.damageState;
    listener = nullptr;
    // Folds both halves of the 64-bit seed into the 32-bit state, so seeds that differ only in
    // their high half still give different draws: 0x0000000100000003 becomes 3 ^ 1 = 2.
    random.state = uint32_t(desc.randomSeed ^ (desc.randomSeed >> 32));
    resetVisualNoise();
    massScale = 1.0f;
    bodyState.mass = handlingCopy.get(Item::mass);
    // A mass of zero or less gives an inverse of 0, so impulses then change no speed instead of
    // dividing by zero.
    bodyState.inverseMass = bodyState.mass > 0.0f ? 1.0f / bodyState.mass : 0.0f;
    bodyState.inertia[0] = handlingCopy.get(Item::inertia_x);
    bodyState.inertia[1] = handlingCopy.get(Item::inertia_y);
    bodyState.inertia[2] = handlingCopy.get(Item::inertia_z);
    resetWheelsFromDescription();
    setupDamage(desc);

    QePhysicsBodyDesc bodyDesc;
    bodyDesc.massGiven = 1;
    // The body needs positive mass and inertia, so a missing value is replaced by 1 for the
    // physics world only; bodyState keeps what the handling gave.
    bodyDesc.massProperties.mass = bodyState.mass > 0.0f ? bodyState.mass : 1.0f;
    qeMatrixIdentity(&bodyDesc.massProperties.inertia);
    bodyDesc.massProperties.inertia.row[0].x = bodyState.inertia[0] > 0.0f ? bodyState.inertia[0] : 1.0f;
    bodyDesc.massProperties.inertia.row[1].y = bodyState.inertia[1] > 0.0f ? bodyState.inertia[1] : 1.0f;
    bodyDesc.massProperties.inertia.row[2].z = bodyState.inertia[2] > 0.0f ? bodyState.inertia[2] : 1.0f;
    bodyDesc.sleepTime = FLT_MAX; // the car decides its own rest
    bodyDesc.gravityFactor = 0.0f; // the car's step integrates gravity with its other forces
    bodyDesc.startActive = 1;
    bodyDesc.userData = this;
    chassisBody = world->createRigidBody(bodyDesc);
    if (chassisBody == nullptr)
        return qeSetErrno(QE_ENOMEM);
    created = 1;
    QEerrno err = buildCollision(true);
    // A build can fail half way, with the body and some geometries already made. destroy() gives
    // all of that back, so the caller is left with an error code and no half-built car.
    if (err != QE_OK) {
        destroy();
        return err;
    }
    // A full list is not an error: the car exists, collides and can be destroyed, and create()
    // still returns QE_OK.
    if (!QeCarManager::add(this))
        qeTraceChannel("VEHICLE", "32 cars are listed: this car is built but never stepped\n");
    setupPowerUnit();
    gearbox.gear = QE_CAR_GEAR_NEUTRAL;
    fuel = handlingCopy.fuelCapacity();
    // Pushed at the end, well after clearTransientState() has emptied the queue, so the event is
    // still there for whoever reads the queue next.
    eventQueue.push(QE_CAR_EVENT_CREATED);
    return QE_OK;
}

// Stops the car where it stands; the pose is not touched. With keepState the dents, parts, gear,
// fuel, tyre temperatures and wheel spin stay, and only controls, timers, speeds and contacts are
// cleared. Without it the car also returns to its state as created. The zeroed speeds reach the
// physics body through writeBackToBody().
void QeCar::reset(bool keepState)
{
    controlBlock.clear();
    // A full reset brings the body back whole: the lattice as it was made, every part on again.
    if (!keepState) {
        deformation.restore();
        keepLatticeOutside();
    }
    deformation.resetLinkLimits();
    powerUnit.reset();
    gearbox.sinceUpshift = gearbox.sinceDownshift = gearbox.sinceGearChange = 0.0f;
    brake = 0.0f;
    handbrake = 0;
    if (!keepState) {
        // Runs after the lattice is restored, because the parts are worked out from the
        // deformation as it stands now.
        bodyParts.update(deformation, true);
        // hearBlow() takes only blows faster than this one, so clearing it lets the next blow
        // count however slow it is.
        pendingBlowSpeed = 0.0f;
        for (QeCarWheel& w : wheels)
            w.mountAngle = w.mountToe = w.mountCamber = w.mountShift = 0.0f;
        // Marks the cells as out of date, so the build at the end of this function cuts them from
        // the restored lattice instead of leaving them bent.
        markHullDirty();
        gearbox.gear = QE_CAR_GEAR_NEUTRAL;
        boostSystem.prepare(handlingCopy.flag(QeCarHandlingFlag::Boost));
        resetTyreTemperatures();
        damage.burstTyres = 0;
        // The back pointer is set by setupDamage(), so a car that was never created has no damage
        // to reset.
        if (damageBlock.car != nullptr)
            damageBlock.reset();
        powerUnit.speedState = powerUnit.speed = idleSpeed();
        fuel = handlingCopy.fuelCapacity();
        for (QeCarWheel& w : wheels) {
            w.compression = 0.0f;
            w.spin = w.angle = 0.0f;
        }
    }
    runTime = 0.0f;
    resetVisualNoise();
    bodyState.linearVelocity.setZero();
    bodyState.angularVelocity.setZero();
    syncedState.linearVelocity.setZero();
    syncedState.angularVelocity.setZero();
    clearTransientState();
    // Before create() there is no world or pool to build with, so only a created car gets its
    // collision rebuilt.
    if (created != 0)
        buildCollision(true);
}

// Moves the body and both state copies together. If syncedState kept the old pose, the next
// writeBackToBody() would throw the car back to it. Velocities are kept, while wheel contacts are
// dropped because they belong to the old place. The callback gets the old pose, taken from the
// body when there is one.
QEerrno QeCar::setWorldMatrix(const QeMatrix4& matrix)
{
    QeMatrix4 old = bodyState.matrix;
    if (chassisBody != nullptr) {
        chassisBody->getWorldMatrix(&old);
        chassisBody->setWorldMatrix(matrix, true);
    }
    bodyState.matrix = matrix;
    syncedState.matrix = matrix;
    clearTransientState();
    return reposition != nullptr ? reposition(*this, old, matrix, repositionData) : QE_OK;
}

// The box is created in the world but not yet joined to the chassis: the caller lists it, and
// flushObjectLists() attaches it. It carries no mass of its own, since create() gave the body its
// mass and inertia outright.
QePhysicsGeom* QeCar::createBoxGeometry(const QeVector4& centre, const QeVector4& halfExtents, const char* material,
                                        uint8_t group, float rounding)
{
    QePhysicsBoxDesc box;
    box.halfExtents = halfExtents;
    qeMatrixIdentity(&box.geom.localMatrix);
    box.geom.localMatrix.row[3] = QeVector4{centre.x, centre.y, centre.z, 1.0f};
    box.geom.hasLocalMatrix = 1;
    box.geom.massOrDensity = 0.0f;
    box.geom.materialCode = qePhysicsReadMaterialCode(material);
    box.geom.collisionGroup = group;
    box.geom.margin = rounding;
    box.geom.userData = this;
    return world->createBox(box);
}

// Empties the geometry slots into the deletion list; nothing is destroyed until the list is worked
// off. Bit c of keptCells spares cell c, both its geometry and its shape: a mask of binary 101
// keeps cells 0 and 2. Shapes are only set aside here, because their geometries still use them
// until the flush.
void QeCar::queueAllForDeletion(uint32_t keptCells)
{
    // Every build flushes what it queued, so at most one build's shapes wait here.
    for (uint32_t i = 0; i < QE_CAR_SUBDIVISION_CELLS; ++i)
        if (cellShapes[i] != nullptr && (keptCells & (1u << i)) == 0 && retiredCount < 2 * QE_CAR_SUBDIVISION_CELLS) {
            retiredShapes[retiredCount++] = cellShapes[i];
            cellShapes[i] = nullptr;
        }
    // The table holds the addresses of the slots, not the handles, so that a slot can be cleared
    // as soon as its geometry is queued.
    QePhysicsGeom** all[] = {&hull[0],        &hull[1],        &hull[2],        &wheelBox,
                             &wheelGeoms[0],  &wheelGeoms[1],  &wheelGeoms[2],  &wheelGeoms[3],
                             &cellGeoms[0],   &cellGeoms[1],   &cellGeoms[2],   &cellGeoms[3],
                             &cellGeoms[4],   &cellGeoms[5],   &cellGeoms[6],   &cellGeoms[7],
                             &cellGeoms[8]};
    for (QePhysicsGeom** slot : all) {
        const std::ptrdiff_t cell = slot - cellGeoms;
        if (*slot == nullptr || (cell >= 0 && cell < std::ptrdiff_t(QE_CAR_SUBDIVISION_CELLS) && (keptCells & (1u << cell)) != 0))
            continue;
        // A handle listed twice would be destroyed twice by the flush, so a repeat is traced and
        // left out.
        bool queued = false;
        for (uint32_t i = 0; i < deletionCount; ++i)
            queued = queued || deletions[i] == *slot;
        if (queued)
            qeTraceChannel("VEHICLE", "Duplicate entry found in deletion list\n");
        else if (deletionCount < QE_CAR_MAX_OBJECTS)
            deletions[deletionCount++] = *slot;
        *slot = nullptr;
    }
}

// Takes the bounds from the first source that has any: the hull cells, then the collision mesh,
// then the cage. The results are already reduced by the rounding, ready for a box whose margin
// adds it back.
void QeCar::hullBounds(QeVector4* lo, QeVector4* hi) const
{
    // The cells were pulled in by the rounding their geometries add back, as the boxes are.
    bool found = false;
    const QeCarHullCell* cells = hullCells();
    for (uint32_t c = 0; c < hullCellCount(); ++c)
        for (uint32_t v = 0; v < cells[c].vertexCount; ++v) {
            const QeVector4& p = cells[c].vertices[v];
            if (!found)
                *lo = *hi = QeVector4{p.x, p.y, p.z, 0.0f};
            found = true;
            *lo = QeVector4{std::fmin(lo->x, p.x), std::fmin(lo->y, p.y), std::fmin(lo->z, p.z), 0.0f};
            *hi = QeVector4{std::fmax(hi->x, p.x), std::fmax(hi->y, p.y), std::fmax(hi->z, p.z), 0.0f};
        }
    if (found)
        return;
    // Without cells: the collision mesh's bounds, or the cage when there is no mesh.
    const QeCarDescription& d = *descriptionBlock;
    *lo = QeVector4{d.cage[QE_CAGE_RIGHT_X], d.cage[QE_CAGE_BOTTOM_Y], d.cage[QE_CAGE_REAR_CENTRE_Z], 0.0f};
    *hi = QeVector4{d.cage[QE_CAGE_LEFT_X], d.cage[QE_CAGE_ROOF_Y], d.cage[QE_CAGE_FRONT_CENTRE_Z], 0.0f};
    // The first mesh point replaces the cage bounds instead of widening them, so the cage counts
    // only when the mesh has no points.
    for (uint32_t i = 0; i < d.hullPointCount; ++i) {
        const float* p = d.hullPoints[i];
        if (i == 0)
            *lo = *hi = QeVector4{p[0], p[1], p[2], 0.0f};
        *lo = QeVector4{std::fmin(lo->x, p[0]), std::fmin(lo->y, p[1]), std::fmin(lo->z, p[2]), 0.0f};
        *hi = QeVector4{std::fmax(hi->x, p[0]), std::fmax(hi->y, p[1]), std::fmax(hi->z, p[2]), 0.0f};
    }
    // The box margin adds this back on every side: bounds from -0.9 to 0.9 with a rounding of 0.02
    // shrink to -0.88 and 0.88, and the rounded box reaches 0.9 again.
    const float r = hullRounding();
    const QeVector4 rounding{r, r, r, 0.0f};
    *lo = qeVec4Add(*lo, rounding);
    *hi = qeVec4Subtract(*hi, rounding);
}

// Makes the new cell shapes, queues the old geometries, then plans and creates the boxes and the
// convex cells and hooks up the callbacks. With `flush` the lists are worked off before and after,
// so on success the new geometries are attached on return. Without it they wait in the lists for a
// later flushObjectLists().
QEerrno QeCar::buildCollision(bool flush)
{
    // The cell memory is allocated once, kept across rebuilds and freed by destroy(). A simplified
    // car has none and collides with its boxes alone.
    if (simplified == 0 && subdivisionMemory == nullptr) {
        subdivisionMemory = pool->allocate(uint32_t(sizeof(QeCarHullCell)) * QE_CAR_SUBDIVISION_CELLS, 16);
        if (subdivisionMemory == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // The pool returns raw memory, so each cell is constructed in place before anything reads
        // its counts or its dirty mark.
        for (uint32_t i = 0; i < QE_CAR_SUBDIVISION_CELLS; ++i)
            new (static_cast<QeCarHullCell*>(subdivisionMemory) + i) QeCarHullCell();
    }
    // An absent car has nothing to build, which is not an error; bringPresenceInLine() builds it
    // when it comes back.
    if (present == 0)
        return QE_OK;
    // Works off leftovers first, so this build starts with both lists empty and has their full
    // room.
    if (flush)
        flushObjectLists();
    // The deformable cells, rebuilt where the lattice bent them, pulled in by the rounding their
    // geometries add back; a cell whose new hull fails keeps the geometry it had.
    QePhysicsHull* shapes[QE_CAR_SUBDIVISION_CELLS] = {};
    uint32_t keptCells = 0;
    if (subdivisionMemory != nullptr) {
        buildHullCells(0.0f, hullRounding());
        for (uint32_t c = 0; c < hullCellCount(); ++c) {
            shapes[c] = cellShape(hullCells()[c]);
            // A failed cell is kept only when it has an old geometry to keep; otherwise it stays
            // without one until a later build succeeds.
            if (shapes[c] == nullptr && cellGeoms[c] != nullptr)
                keptCells |= 1u << c;
        }
    }
    // Has to wait until the new shapes are made, since only then is it known which cells must hold
    // on to their old geometry.
    queueAllForDeletion(keptCells);
    const QeCarDescription& d = *descriptionBlock;
    QeVector4 lo, hi;
    hullBounds(&lo, &hi);
    const QeVector4 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2, 0.0f};
    // No side may be thinner than 0.1 in all: a hull 0.06 high would have a half extent of 0.03
    // and gets 0.05 instead.
    const QeVector4 half{std::fmax((hi.x - lo.x) / 2, 0.05f), std::fmax((hi.y - lo.y) / 2, 0.05f),
                         std::fmax((hi.z - lo.z) / 2, 0.05f), 0.0f};
    struct Planned {
        QePhysicsGeom** slot;
        QeVector4 centre;
        QeVector4 half;
        const char* material;
        uint8_t group;
        float rounding = kHullRounding;
    };
    // At most eight boxes are planned: three hulls, one box around all the wheels and one for each
    // of the four wheels. The convex cells are added to the creation list afterwards.
    Planned planned[QE_CAR_MAX_OBJECTS];
    uint32_t count = 0;
    const uint8_t mainGroup = groups[damageable != 0 ? QE_CAR_GROUP_MAIN_HULL : QE_CAR_GROUP_HULL_UNDAMAGEABLE];
    const float rounding = hullRounding();
    // The hull boxes share one centre and one size and differ only in their collision group, so
    // each group can meet different things in the world. The third is left out of a simplified
    // car.
    planned[count++] = {&hull[0], centre, half, "CAR_", mainGroup, rounding};
    planned[count++] = {&hull[1], centre, half, "CAR_",
                        groups[simplified != 0 ? QE_CAR_GROUP_SECOND_HULL_SIMPLIFIED : QE_CAR_GROUP_SECOND_HULL], rounding};
    if (simplified == 0)
        planned[count++] = {&hull[2], centre, half, "CAR_", groups[QE_CAR_GROUP_THIRD_HULL], rounding};
    // A value of 1 asks for the common wheel box on every car, and 2 only on cars that are not
    // simplified. Any value but 0 also gives each wheel a box of its own further down.
    const bool allWheelBox = d.wheelsRequireBoxes == 1 || (d.wheelsRequireBoxes == 2 && simplified == 0);
    if (allWheelBox) {
        // Starts as a point at the first wheel's mount and grows by each wheel's width and radius.
        // Mounts at x -0.7 and 0.7 with wheels 0.2 wide reach from -0.8 to 0.8, a half extent of
        // 0.8.
        QeVector4 wlo = wheels[0].mount, whi = wheels[0].mount;
        for (const QeCarWheel& w : wheels) {
            wlo = QeVector4{std::fmin(wlo.x, w.mount.x - w.width / 2), std::fmin(wlo.y, w.mount.y - w.radius),
                            std::fmin(wlo.z, w.mount.z - w.radius), 0.0f};
            whi = QeVector4{std::fmax(whi.x, w.mount.x + w.width / 2), std::fmax(whi.y, w.mount.y + w.radius),
                            std::fmax(whi.z, w.mount.z + w.radius), 0.0f};
        }
        const QeVector4 wHalf{(whi.x - wlo.x) / 2, (whi.y - wlo.y) / 2, (whi.z - wlo.z) / 2, 0.0f};
        // A box under 0.1 in any half extent is dropped, and the car does without the common wheel
        // box.
        if (wHalf.x >= 0.1f && wHalf.y >= 0.1f && wHalf.z >= 0.1f)
            planned[count++] = {&wheelBox,
                                QeVector4{(wlo.x + whi.x) / 2, (wlo.y + whi.y) / 2, (wlo.z + whi.z) / 2, 0.0f}, wHalf,
                                "CARW", groups[QE_CAR_GROUP_WHEEL_BOX]};
    }
    if (d.wheelsRequireBoxes != 0) {
        const uint8_t wheelGroup = groups[damageable == 0   ? QE_CAR_GROUP_WHEELS_UNDAMAGEABLE
                                          : simplified != 0 ? QE_CAR_GROUP_WHEELS_SIMPLIFIED
                                                            : QE_CAR_GROUP_WHEELS];
        for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
            const QeCarWheel& w = wheels[i];
            const float rounding = std::fmax(0.0f, std::fmin((w.width + 0.45f) / 2, w.radius / 2) - 0.02f);
            const QeVector4 wHalf{std::fmax((w.width + 0.45f) / 2 - rounding, 0.01f),
                                  std::fmax((w.radius - rounding) / 2, 0.01f), std::fmax(w.radius - rounding, 0.01f),
                                  0.0f};
            planned[count++] = {&wheelGeoms[i], QeVector4{w.mount.x, w.mount.y + w.radius / 2, w.mount.z, 0.0f},
                                wHalf, "CARW", wheelGroup};
        }
    }
    // Frees the shapes that no geometry has taken yet, for the error exits below. Shapes already
    // handed over have been cleared from `shapes` and belong to cellShapes, so they are not freed
    // here.
    auto dropShapes = [&] {
        for (QePhysicsHull*& shape : shapes)
            if (shape != nullptr) {
                pool->deallocate(shape);
                shape = nullptr;
            }
    };
    for (uint32_t i = 0; i < count; ++i) {
        // Checked before the geometry is made, so that none exists without a place in the creation
        // list.
        if (creationCount >= QE_CAR_MAX_OBJECTS) {
            qeTraceChannel("VEHICLE", "Object creation list is too small\n");
            dropShapes();
            return qeSetErrno(QE_ENOMEM);
        }
        QePhysicsGeom* geom =
            createBoxGeometry(planned[i].centre, planned[i].half, planned[i].material, planned[i].group, planned[i].rounding);
        // The geometries made so far stay in their slots and in the creation list, where destroy()
        // finds them.
        if (geom == nullptr) {
            dropShapes();
            return qeSetErrno(QE_ENOMEM);
        }
        // The slot is filled at once, not at the flush, because the callbacks below are set
        // through hull[] and cellGeoms[].
        creationSlots[creationCount] = planned[i].slot;
        creationHandles[creationCount++] = geom;
        *planned[i].slot = geom;
    }
    for (uint32_t c = 0; c < QE_CAR_SUBDIVISION_CELLS; ++c) {
        // Empty here means the cell does not exist, failed to build or keeps its old geometry; in
        // each case there is nothing new to create.
        if (shapes[c] == nullptr)
            continue;
        if (creationCount >= QE_CAR_MAX_OBJECTS) {
            qeTraceChannel("VEHICLE", "Object creation list is too small\n");
            dropShapes();
            return qeSetErrno(QE_ENOMEM);
        }
        QePhysicsConvexDesc convex;
        convex.hull = shapes[c];
        qeMatrixIdentity(&convex.geom.localMatrix);
        convex.geom.hasLocalMatrix = 1;
        convex.geom.massOrDensity = 0.0f;
        convex.geom.materialCode = qePhysicsReadMaterialCode("CAR_");
        convex.geom.collisionGroup = mainGroup;
        convex.geom.margin = hullRounding();
        convex.geom.userData = this;
        QePhysicsGeom* geom = world->createConvexShared(convex);
        if (geom == nullptr) {
            dropShapes();
            return qeSetErrno(QE_ENOMEM);
        }
        // The geometry uses the hull without owning it, so the car holds the memory in cellShapes
        // until the geometry has been destroyed. Clearing the local entry keeps dropShapes from
        // freeing it after a later failure.
        cellShapes[c] = shapes[c];
        shapes[c] = nullptr;
        creationSlots[creationCount] = &cellGeoms[c];
        creationHandles[creationCount++] = geom;
        cellGeoms[c] = geom;
    }
    // Only the first hull box reports contacts. The other hulls cover the same space, and hearing
    // them as well would count one blow several times.
    if (hull[0] != nullptr) {
        hull[0]->setContactCallback(&QeCar::hullContactCallback, this);
        // A crash fast enough for the sweep to stop the car at the wall leaves no solved contact:
        // the hull hears the sweep's stop instead, with the impulse that stopped it.
        hull[0]->setSweepStopReports(true);
    }
    // Softening is set on each hull box and cell, since any of them may be the shape that touches.
    // The wheel geometries get no callback.
    for (QePhysicsGeom* g : hull)
        if (g != nullptr)
            g->setSoftenCallback(&QeCar::hullSoftenCallback, this);
    for (QePhysicsGeom* g : cellGeoms)
        if (g != nullptr)
            g->setSoftenCallback(&QeCar::hullSoftenCallback, this);
    // Destroys the replaced geometries, frees their shapes and attaches the new ones to the
    // chassis.
    if (flush)
        flushObjectLists();
    return QE_OK;
}

// Cuts each face into a fan of triangles and builds a mesh from them, in pool memory that the
// caller must free. Returns null for an empty cell, one with too many corners or triangles, or one
// with too few triangles to close a solid.
QePhysicsHull* QeCar::cellShape(const QeCarHullCell& cell) const
{
    if (cell.vertexCount == 0 || cell.vertexCount > kMostCellCorners)
        return nullptr;
    // Room for 512 triangles, or 1536 indices: about 6 KB of stack, with no allocation for the
    // index list.
    uint32_t triangles[3 * kMostCellTriangles];
    uint32_t triangleCount = 0;
    for (uint32_t f = 0; f < cell.faceCount; ++f) {
        const QeCarHullFace& face = cell.faces[f];
        // Every triangle starts at the face's first corner. Five corners give (0,1,2), (0,2,3) and
        // (0,3,4); a face with fewer than three corners gives none.
        for (uint32_t k = 1; k + 1 < face.count; ++k) {
            if (triangleCount == kMostCellTriangles)
                return nullptr;
            uint32_t* t = triangles + 3 * triangleCount++;
            t[0] = cell.faceVertices[face.first];
            t[1] = cell.faceVertices[face.first + k];
            t[2] = cell.faceVertices[face.first + k + 1];
        }
    }
    if (triangleCount < kLeastCellTriangles)
        return nullptr;
    uint32_t size = 0;
    return qePhysicsBuildMeshData(*pool, cell.vertices, cell.vertexCount, triangles, triangleCount, &size);
}

// To be called only after the geometries that used these shapes are destroyed, as
// flushObjectLists() and destroy() do.
void QeCar::freeRetiredShapes()
{
    for (uint32_t i = 0; i < retiredCount; ++i)
        pool->deallocate(retiredShapes[i]);
    retiredCount = 0;
}

// One dirty cell is enough for a rebuild. A car without cells answers false.
bool QeCar::cellsNeedRebuild() const
{
    const QeCarHullCell* cells = hullCells();
    for (uint32_t i = 0; i < hullCellCount(); ++i)
        if (cells[i].dirty != 0)
            return true;
    return false;
}

// The physics world calls plain functions, so the car comes back through the user word that
// buildCollision() registered. hullSoftenCallback below does the same.
void QeCar::hullContactCallback(const QePhysicsContactReport* report, float, int, void* userWord)
{
    if (report != nullptr && userWord != nullptr)
        static_cast<QeCar*>(userWord)->onHullContact(*report);
}

void QeCar::hullSoftenCallback(QePhysicsContactSoftening* contact, void* userWord)
{
    if (contact != nullptr && userWord != nullptr)
        static_cast<QeCar*>(userWord)->onHullSoften(*contact);
}

// Asks the deformation how soft this contact should be, given the hit point in the car's own
// space, the speed along the normal and both masses, and lowers the contact's softness to that
// answer.
void QeCar::onHullSoften(QePhysicsContactSoftening& contact)
{
    if (chassisBody == nullptr)
        return;
    // The car can be either side of the contact, so body and material are picked by comparing with
    // the chassis. The other body is null for a fixed object.
    const bool ownA = contact.bodyA == chassisBody;
    QePhysicsBody* other = ownA ? contact.bodyB : contact.bodyA;
    // The bodies' relative speed along the normal at the point (a fixed object stands still).
    QeVector4 own, theirs{0.0f, 0.0f, 0.0f, 0.0f};
    chassisBody->velocityAtPoint(&own, contact.point);
    if (other != nullptr)
        other->velocityAtPoint(&theirs, contact.point);
    // The sign is dropped, so bodies moving apart count the same as bodies closing in.
    const float normalSpeed = std::fabs(qeVec3Dot(qeVec4Subtract(own, theirs), contact.normal));
    QeMatrix4 m;
    chassisBody->getWorldMatrix(&m);
    const QeVector4 offset = qeVec4Subtract(contact.point, m.row[3]);
    // The matrix rows are the car's axes, so the dot products undo its rotation. For an unturned
    // car at x = 10, a point at x = 12 becomes local x = 2.
    const QeVector4 local{qeVec3Dot(m.row[0], offset), qeVec3Dot(m.row[1], offset), qeVec3Dot(m.row[2], offset), 1.0f};
    const QePhysicsMaterial* mine = ownA ? contact.materialA : contact.materialB;
    const QePhysicsMaterial* theirsMaterial = ownA ? contact.materialB : contact.materialA;
    // Compares the material objects themselves. A car side without a material does not match, even
    // when the other side has none either.
    const bool sameClass = mine != nullptr && theirsMaterial == mine;
    // A fixed object counts as having the largest mass a float can hold.
    const float otherMass = other != nullptr ? other->getMass() : FLT_MAX;
    const float softness =
        deformation.contactSoftness(local, normalSpeed, chassisBody->getMass(), otherMass, sameClass);
    // Softness is only ever lowered here, so a smaller value already set by the other side stands:
    // 0.6 remains when this car asks for 0.8.
    if (softness < contact.softness)
        contact.softness = softness;
    if (sameClass)
        contact.flag = 1;
}

// Passes a solved contact on to the damage and to the deformation's blow, then unloads the tyres
// when the car is slow.
void QeCar::onHullContact(const QePhysicsContactReport& report)
{
    if (report.impulse == FLT_MAX) // never computed
        return;
    // Reports that do not involve the first hull box are ignored. Which side it is on matters
    // later, because the normal's direction depends on it.
    const bool first = report.geomA == hull[0];
    if (!first && report.geomB != hull[0])
        return;
    hitThisStep = damageBlock.impact(report.point, report.impulse, false) ? 1 : 0;
    hearBlow(report, first);
    const QeVector4& v = bodyState.linearVelocity;
    if (qeVec3Dot(v, v) < kSlowContactSpeedSquared) {
        // The harder the push for the car's mass, the less load the tyres keep. An impulse of 2000
        // on 1000 kg gives 1 - 2000 * 0.2 / 1000 = 0.6, so the scale is 0.125 + 0.875 * 0.6 =
        // 0.65. From 5 m/s of speed change upwards it stays at 0.125.
        const float limit = std::fmax(0.0f, kLeastLoadScale + (1.0f - kLeastLoadScale) *
                                                               std::fmin(std::fmax(1.0f - report.impulse * 0.2f *
                                                                                       bodyState.inverseMass,
                                                                                   0.0f),
                                                                         1.0f));
        // Several contacts may report in turn, and the strongest unloading wins.
        tyreLoadScale = std::fmin(tyreLoadScale, limit);
    }
}

// Keeps the fastest blow in pendingBlow, in the car's own space so that it stays right while the
// car moves on. Its speed is the change the impulse gives the car: 6000 on 1200 kg is 5 m/s.
void QeCar::hearBlow(const QePhysicsContactReport& report, bool hullIsFirst)
{
    // Written as a negated test so that an impulse that is not a number is turned away as well.
    if (chassisBody == nullptr || !(report.impulse > 0.0f))
        return;
    float speed = report.impulse * bodyState.inverseMass;
    // A light body (under 100 kg) counts for at most 5 m/s, as in the contacts' softness.
    const QePhysicsGeom* theirs = hullIsFirst ? report.geomB : report.geomA;
    const QePhysicsBody* other = theirs != nullptr ? theirs->getBody() : nullptr;
    if (other != nullptr && other->getMass() < kLightBody && speed > kLightBodySpeed)
        speed = kLightBodySpeed;
    // Told of each blow that gets this far, before the test below keeps only the fastest one as
    // pending.
    deformation.recordImpactSpeed(speed);
    // At equal speed the earlier blow stays.
    if (!(speed > pendingBlowSpeed))
        return;
    // The normal points from the second geometry to the first: into the hull when it is first.
    const QeVector4 into = hullIsFirst ? report.normal : qeVec4Scale(report.normal, -1.0f);
    QeMatrix4 m;
    chassisBody->getWorldMatrix(&m);
    const QeVector4 offset = qeVec4Subtract(report.point, m.row[3]);
    pendingBlow.point = QeVector4{qeVec3Dot(m.row[0], offset), qeVec3Dot(m.row[1], offset),
                                  qeVec3Dot(m.row[2], offset), 1.0f};
    // A direction is only turned into the car's space, not moved, which is why it has no offset
    // and a w of 0.
    pendingBlow.direction =
        QeVector4{qeVec3Dot(m.row[0], into), qeVec3Dot(m.row[1], into), qeVec3Dot(m.row[2], into), 0.0f};
    pendingBlowSpeed = speed;
}

// The order matters: geometries are destroyed first, then the hull shapes they used are freed, and
// only then are the new geometries attached. Freeing earlier would leave live geometries pointing
// at freed memory.
void QeCar::flushObjectLists()
{
    for (uint32_t i = 0; i < deletionCount; ++i)
        world->destroyObject(deletions[i]);
    deletionCount = 0;
    freeRetiredShapes();
    for (uint32_t i = 0; i < creationCount; ++i)
        if (chassisBody != nullptr && creationHandles[i] != nullptr)
            chassisBody->attachGeometry(creationHandles[i], false);
    creationCount = 0;
}

// The build pulls the shapes in by this value and gives it back as their margin, so both must come
// from here. The wider value applies only to a car with cell memory; the box-only car keeps the
// small one.
float QeCar::hullRounding() const
{
    return isolated != 0 && subdivisionMemory != nullptr ? kIsolatedHullRounding : kHullRounding;
}

// A simplified car is never isolated. Only the flags change here; bringPresenceInLine() rebuilds
// the geometries with the new rounding.
void QeCar::setIsolated(bool on)
{
    const uint8_t value = on && simplified == 0 ? 1 : 0;
    if (value == isolated)
        return;
    isolated = value;
    isolationChanged = 1;
}

// Turns the changes noted since the last call into geometries: a new rounding, division or dent
// rebuilds a car that is present, and a pending toggle builds or removes its collision. The
// chassis body itself stays in the world either way.
void QeCar::bringPresenceInLine()
{
    // A bend of the body since the last step, a new rounding or a new division: the geometries
    // follow it.
    const bool resliced = takeSubdivisionSource();
    const bool rounded = isolationChanged != 0;
    isolationChanged = 0;
    // The marks are set even on an absent car, whose request has just been used up, so its cells
    // are cut afresh when it is built again.
    if (rounded || resliced)
        markHullDirty();
    const bool bent = deformation.isEnabled() && cellsNeedRebuild();
    if (present != 0 && pendingToggle == 0 && (rounded || resliced || bent)) {
        buildCollision(true);
        return;
    }
    if (pendingToggle == 0)
        return;
    pendingToggle = 0;
    // Clears older entries from the lists before the presence changes.
    flushObjectLists();
    const uint8_t wanted = enabled != 0 && frozen == 0 ? 1 : 0;
    // Toggles that cancelled each other out end here without a rebuild.
    if (wanted != present) {
        present = wanted;
        if (present != 0)
            buildCollision(true);
        else
            queueAllForDeletion();
    }
    // Destroys what the removal queued. After a build the lists are already empty and this does
    // nothing.
    flushObjectLists();
}

// Counts the body and the filled geometry slots. A car with everything built has one body, three
// hulls, the wheel box, four wheels and nine cells: 18 objects.
uint32_t QeCar::physicsObjectCount() const
{
    uint32_t n = chassisBody != nullptr ? 1 : 0;
    const QePhysicsGeom* const all[] = {hull[0], hull[1], hull[2], wheelBox,
                                        wheelGeoms[0], wheelGeoms[1], wheelGeoms[2], wheelGeoms[3]};
    for (const QePhysicsGeom* g : all)
        n += g != nullptr ? 1 : 0;
    for (const QePhysicsGeom* g : cellGeoms)
        n += g != nullptr ? 1 : 0;
    return n;
}

// When a wheel is pushed beyond its travel the suspension has no room left, so a contact between
// the hull and the ground under that wheel takes the rest of the force, along the car's own up
// axis.
void QeCar::bumpStopContacts()
{
    if (hull[0] == nullptr || world == nullptr)
        return;
    const QeMatrix4& m = bodyState.matrix;
    for (uint32_t i = 0; i < QE_CAR_WHEELS; ++i) {
        const QeCarWheel& w = wheels[i];
        if ((damage.lostWheels & (1u << i)) != 0 || w.groundGeometry == nullptr || !(w.compression > w.maxHeight))
            continue;
        QeVector4 local = wheelRestPoint(i);
        // Puts the contact midway between the stop and the wheel. With compression 0.12 and
        // maxHeight 0.08 it lies 0.10 above the rest point, and the excess passed on is 0.04.
        local.y += (w.compression + w.maxHeight) * 0.5f;
        world->addContact(hull[0], w.groundGeometry, qeMatrixTransformPoint(m, local), m.row[1],
                          w.compression - w.maxHeight, 0, 1);
    }
}

// Ends a step by publishing it: the matrix is made orthonormal before it is copied, so rounding
// errors from the step do not build up or reach the physics body.
void QeCar::finishStep()
{
    bumpStopContacts();
    qeCarOrthonormalise(&bodyState.matrix);
    syncedState.matrix = bodyState.matrix;
    syncedState.linearVelocity = bodyState.linearVelocity;
    syncedState.angularVelocity = bodyState.angularVelocity;
}

// Sends syncedState rather than bodyState, so the physics body receives the result of the last
// finished step.
void QeCar::writeBackToBody()
{
    if (chassisBody == nullptr)
        return;
    chassisBody->setWorldMatrix(syncedState.matrix, true);
    chassisBody->setLinearVelocity(syncedState.linearVelocity);
    chassisBody->setAngularVelocity(syncedState.angularVelocity);
}

// Leaves the pages and the manager first, so neither refers to a car that is being taken apart.
// Then come the geometries, the body, the shapes and the remaining memory. On a car that was never
// created, the null checks leave nothing to free.
void QeCar::destroy()
{
    pages.withdraw();
    QeCarManager::remove(this);
    if (world != nullptr) {
        queueAllForDeletion();
        // Geometries created but not yet flushed can be in both lists, since their slots were
        // queued just above. Those are left to the deletion loop, so that each one is destroyed
        // once.
        for (uint32_t i = 0; i < creationCount; ++i)
            if (creationHandles[i] != nullptr) {
                bool queued = false;
                for (uint32_t k = 0; k < deletionCount; ++k)
                    queued = queued || deletions[k] == creationHandles[i];
                if (!queued)
                    world->destroyObject(creationHandles[i]);
            }
        creationCount = 0;
        for (uint32_t i = 0; i < deletionCount; ++i)
            world->destroyObject(deletions[i]);
        deletionCount = 0;
        if (chassisBody != nullptr)
            world->destroyObject(chassisBody);
    }
    chassisBody = nullptr;
    if (pool != nullptr) {
        // Shapes go back to the pool only now, when the geometries that used them are gone.
        freeRetiredShapes();
        for (QePhysicsHull*& shape : cellShapes)
            if (shape != nullptr) {
                pool->deallocate(shape);
                shape = nullptr;
            }
    }
    if (subdivisionMemory != nullptr && pool != nullptr)
        pool->deallocate(subdivisionMemory);
    subdivisionMemory = nullptr;
    if (telemetry != nullptr && pool != nullptr)
        pool->deallocate(telemetry);
    telemetry = nullptr;
    created = 0;
    // Without a world, a second call skips the whole physics part.
    world = nullptr;
}

} // namespace qevo
