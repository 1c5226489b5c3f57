// The car component: assets, the car's life with the component's, the control gate, the
// replicated state record and the pose of the object and its wheel joints after each step.
#include "engine/systems/vehicle/QeCarPhysicsComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeBitStream.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventNode.h"
#include "engine/systems/vehicle/QeCarPrediction.h"
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeNetComponent.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeHierarchicalModelComponent.h"
#include "physics/world/world/QePhysicsBody.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeCarPhysicsComponent::typeInfo("CarPhysics", "QeCarPhysicsComponent", &QeGameComponent::typeInfo);

namespace {

// Makes and frees car components in blocks of the factory's own allocator. Each component gets the
// module that is the owner at the time of its creation.
class QeCarComponentFactory : public QeComponentFactory {
public:
    explicit QeCarComponentFactory(QePhysicsVehicleModule& owner) : QeComponentFactory("CarPhysics"), owner(&owner) {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(QeCarPhysicsComponent), alignof(QeCarPhysicsComponent));
        // A failed allocation is passed on as null; no constructor runs then.
        return block != nullptr ? new (block) QeCarPhysicsComponent(owner) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        QeCarPhysicsComponent* car = static_cast<QeCarPhysicsComponent*>(component);
        // The object was built by placement new, so its destructor has to be called by hand before
        // the block goes back.
        car->~QeCarPhysicsComponent();
        return freeBlock(car);
    }
    // Affects only components created from now on; those already made keep the module they were
    // given.
    void setOwner(QePhysicsVehicleModule& module) { owner = &module; }

private:
    QePhysicsVehicleModule* owner;
};

// Joint kind k of wheel w is entry w of row k; wheels back left, back right, front left, front right.
const char* const kWheelJointNames[QE_CAR_WHEEL_JOINT_KINDS][QE_CAR_WHEELS] = {
    {"x0_wheel_bl", "x0_wheel_br", "x0_wheel_fl", "x0_wheel_fr"},
    {"x0_tyre_bl", "x0_tyre_br", "x0_tyre_fl", "x0_tyre_fr"},
    {"x0_disc_bl", "x0_disc_br", "x0_disc_fl", "x0_disc_fr"},
    {"x0_hub_caliper_bl", "x0_hub_caliper_br", "x0_hub_caliper_fl", "x0_hub_caliper_fr"},
};

// The hub's frame in the chassis frame (x left, y up, z forward): turned about y so that z
// points along the wheel's direction (forward x cos + left x sin), tilted about z by the camber
// a bent mount gives (the hub's outer side up for a positive camber), at the hub lifted by the
// suspension from its full extension.
QeMatrix4 hubMatrix(const QeCarWheel& w)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    // Left is positive x, so on a left wheel the x axis points outwards and on a right wheel
    // inwards. Flipping the sign on the right makes a positive camber raise the outer side on
    // both.
    const float tilt = w.mount.x > 0.0f ? w.mountCamber : -w.mountCamber;
    const float c = std::cos(tilt), s = std::sin(tilt);
    // The rows are the hub's axes in the chassis frame. The tilt turns rows 0 and 1 within their
    // own plane and leaves row 2, the rolling direction, as steered, so the three stay at right
    // angles.
    m.row[0] = QeVector4{c * w.steerCos, s, -c * w.steerSin, 0.0f};
    m.row[1] = QeVector4{-s * w.steerCos, c, s * w.steerSin, 0.0f};
    m.row[2] = QeVector4{w.steerSin, 0.0f, w.steerCos, 0.0f};
    // Compression counts only up to maxHeight. With minHeight -0.1, maxHeight 0.1 and compression
    // 0.15, the lift is 0.1 + 0.1 = 0.2 above the mount.
    const float lift = std::fmin(w.compression, w.maxHeight) - w.minHeight;
    m.row[3] = QeVector4{w.mount.x, w.mount.y + lift, w.mount.z, 1.0f};
    return m;
}

// The wheel's rotation about its axle (x): a positive angle carries the top of the wheel forward.
QeMatrix4 axleRotation(float angle)
{
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    const float c = std::cos(angle), s = std::sin(angle);
    m.row[1] = QeVector4{0.0f, c, s, 0.0f};
    m.row[2] = QeVector4{0.0f, -s, c, 0.0f};
    return m;
}

// One record per process, linked into the builder's list once.
alignas(QeCarComponentFactory) unsigned char s_factoryStorage[sizeof(QeCarComponentFactory)];
// Null until qeCarAddComponentFactory first builds the record in the storage above.
QeCarComponentFactory* s_factory = nullptr;

} // namespace

const QeObjectTypeInfo* QeCarPhysicsComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeCarPhysicsComponent::QeCarPhysicsComponent(QePhysicsVehicleModule* owner) : module(owner)
{
    std::memset(externalState, 0, sizeof externalState);
    std::memset(damageState, 0, sizeof damageState);
    qeMatrixIdentity(&initialMatrix);
    // -1 marks a joint without a model piece, which writePose skips; findWheelJoints fills in the
    // real indices at activation.
    for (auto& row : joints)
        for (int32_t& joint : row)
            joint = -1;
}

QeCarPhysicsComponent::~QeCarPhysicsComponent()
{
    // Takes a car that is still alive down with the component. The car's memory returns to the
    // module's pool, so the module and its pool must outlive the component.
    onDeactivate();
}

void* QeCarPhysicsComponent::queryInterface(const QeObjectTypeInfo* type)
{
    if (type == &QeINetPredictable::typeInfo)
        return static_cast<QeINetPredictable*>(this);
    // The transform listener is a member object and not a base of the component, so its own
    // address is handed out.
    if (type == &QeITransformListener::typeInfo)
        return static_cast<QeITransformListener*>(&transformListener);
    return QeGameComponent::queryInterface(type);
}

QEerrno QeCarPhysicsComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    uint64_t mechanicsId = 0, damageId = 0;
    // Both asset ids are required; if either is absent from the scope chain, nothing is bound.
    if (context.scopeChain.getSized("mechanicsAsset", &mechanicsId, sizeof mechanicsId) != QE_OK ||
        context.scopeChain.getSized("damageAsset", &damageId, sizeof damageId) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    const QeDSTAsset* mechanics = resolver.resolve(mechanicsId);
    const QeDSTAsset* damage = resolver.resolve(damageId);
    // The types are checked before the static casts below, which would otherwise treat an asset of
    // another kind as a vehicle asset.
    if (mechanics == nullptr || damage == nullptr || !mechanics->getTypeInfo()->isA(&QePhysicsVehicleMechanicsAsset::typeInfo) ||
        !damage->getTypeInfo()->isA(&QePhysicsVehicleDamageAsset::typeInfo))
        return qeSetErrno(QE_ENOENT);
    bindAssets(static_cast<const QePhysicsVehicleMechanicsAsset*>(mechanics),
               static_cast<const QePhysicsVehicleDamageAsset*>(damage));
    // Both siblings are optional. Without a net component the control gate stays open, and without
    // a model no wheel pose is written.
    if (parent != nullptr) {
        netComponent = static_cast<QeNetComponent*>(parent->findComponent(&QeNetComponent::typeInfo));
        model = static_cast<QeHierarchicalModelComponent*>(parent->findComponent(&QeHierarchicalModelComponent::typeInfo));
    }
    return QE_OK;
}

// Only keeps the pointers; a car already running is not touched. The assets are read again
// whenever a car is created, so they must stay alive until then.
void QeCarPhysicsComponent::bindAssets(const QePhysicsVehicleMechanicsAsset* mechanics,
                                       const QePhysicsVehicleDamageAsset* damage)
{
    mechanicsAsset = mechanics;
    damageAsset = damage;
}

// Sets the place a reset returns to and, if there is a car, moves it there at once. Before
// activation the matrix is just kept, and restartAtInitialPlace applies it.
void QeCarPhysicsComponent::setInitialMatrix(const QeMatrix4& matrix)
{
    initialMatrix = matrix;
    if (car != nullptr)
        car->setWorldMatrix(matrix);
}

void QeCarPhysicsComponent::TransformListener::onTransformChanged(const float* worldMatrix)
{
    QeMatrix4 m;
    // Reads a full matrix from the pointer, row by row. Copying it avoids any demand on the
    // alignment of the caller's floats.
    std::memcpy(&m, worldMatrix, sizeof m);
    owner->setInitialMatrix(m);
}

// Creates the car from the bound assets and starts it at the initial place. A second call while a
// car exists succeeds and changes nothing. After a failed creation car is null again, so
// activation can be tried anew.
QEerrno QeCarPhysicsComponent::onActivate()
{
    if (car != nullptr)
        return QE_OK;
    if (module == nullptr || module->getPool() == nullptr || module->getWorld() == nullptr || mechanicsAsset == nullptr ||
        damageAsset == nullptr || !damageAsset->hasDescription())
        return qeSetErrno(QE_EINVAL);
    // A fresh activation starts from empty state blocks, which must be cleared before createCar
    // hands them to the car. rebuildCar leaves them alone, and that is how damage survives a
    // rebuild.
    std::memset(externalState, 0, sizeof externalState);
    std::memset(damageState, 0, sizeof damageState);
    const QEerrno err = createCar(mechanicsAsset->handling());
    if (err != QE_OK)
        return err;
    restartAtInitialPlace();
    findWheelJoints();
    QeEventComponent* events =
        parent != nullptr ? static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo)) : nullptr;
    // An object without an event component still gets its car, but then no "reset" event reaches
    // it.
    if (events != nullptr)
        events->addEventHandler(qeEventNameId("reset"), QeObjectEventHandler{&onObjectEvent, this});
    return QE_OK;
}

// Builds a car in the module's pool and hands it this component's state blocks. It neither places
// nor enables the car nor sets its listener; the callers do that. The module, its pool and the
// damage asset must already be known to be present, as onActivate checks.
QEerrno QeCarPhysicsComponent::createCar(const QeCarHandling& handling)
{
    QeIAllocPool* pool = module->getPool();
    void* memory = pool->allocate(sizeof(QeCar), 128);
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    car = new (memory) QeCar();
    QeCarCreateDesc desc;
    desc.handling = &handling;
    desc.description = &damageAsset->description();
    desc.descriptionTree = damageAsset->tree();
    desc.world = module->getWorld();
    desc.pool = pool;
    desc.externalState = externalState;
    desc.externalStateSize = sizeof externalState;
    desc.damageState = damageState;
    desc.storage = module->getStorageManager();
    const QEerrno err = car->create(desc);
    if (err != QE_OK) {
        // A car that could not be created is torn down here, so car is non-null only after a
        // success and the other methods can rely on that test.
        car->~QeCar();
        pool->deallocate(car);
        car = nullptr;
    }
    return err;
}

// Replaces the running car with one built from other handling data, carrying over pose, linear
// velocity, gearbox mode and the stored state blocks. The angular velocity is not carried over.
// Should the creation fail, the old car is already gone and the component is left without one.
QEerrno QeCarPhysicsComponent::rebuildCar(const QeCarHandling& handling)
{
    if (car == nullptr || car->chassis() == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeMatrix4 matrix;
    QeVector4 velocity;
    // Everything to be carried over has to be read now, as onDeactivate below destroys the car
    // that holds it.
    car->chassis()->getWorldMatrix(&matrix);
    car->chassis()->getLinearVelocity(&velocity);
    const int32_t mode = car->transmission().getMode();
    // The caller may pass the old car's own record, which goes with it.
    const QeCarHandling kept = handling;
    // The stored damage lives in this component's block, which the new car binds and reads at
    // its first reset; the lattice record too.
    onDeactivate();
    const QEerrno err = createCar(kept);
    if (err != QE_OK)
        return err;
    ++rebuilds;
    car->setListener(this);
    car->setWorldMatrix(matrix);
    if (QePhysicsBody* body = car->chassis())
        body->setLinearVelocity(velocity);
    // Starts the engine a little above idle instead of at a standstill: an idle speed of 100 gives
    // 120. Both values are set so that they agree.
    car->engine().speedState = car->engine().speed = 1.2f * car->idleSpeed();
    car->transmission().setMode(mode);
    // The reset takes in the damage kept in damageState, and the effects are computed from it
    // afterwards, so the order matters.
    car->damageModel().reset();
    car->damageModel().computeEffects();
    car->setEnabled(true);
    return QE_OK;
}

void QeCarPhysicsComponent::onObjectEvent(void* self, uint32_t, QeWorldObjectNode&)
{
    // The handler was registered with the component's address as self, which makes this cast
    // valid.
    static_cast<QeCarPhysicsComponent*>(self)->resetCar();
}

QEerrno QeCarPhysicsComponent::onDeactivate()
{
    if (car == nullptr)
        return QE_OK;
    // The car was built by placement new in pool memory, so it is destroyed by hand before the
    // memory is returned. Clearing the pointer makes a repeated call, such as the destructor's, do
    // nothing.
    car->~QeCar();
    module->getPool()->deallocate(car);
    car = nullptr;
    return QE_OK;
}

// Tells whether this side may reset the car. It is closed only when a net component with a sync
// state exists and its authority is 0; an object without networking is always in control.
bool QeCarPhysicsComponent::isControlGateOpen() const
{
    return netComponent == nullptr || netComponent->syncState == nullptr || netComponent->syncState->authority != 0;
}

// At rest where the object first stood, in the automatic gearbox, listening and enabled.
void QeCarPhysicsComponent::restartAtInitialPlace()
{
    // The caller must have made sure that there is a car. The reset comes first, so the placing
    // and the zeroed velocities below have the last word.
    car->reset(false);
    car->setListener(this);
    car->setWorldMatrix(initialMatrix);
    if (QePhysicsBody* body = car->chassis()) {
        body->setLinearVelocity(QeVector4{0, 0, 0, 0});
        body->setAngularVelocity(QeVector4{0, 0, 0, 0});
    }
    car->transmission().setMode(QE_CAR_MODE_FULL_AUTO_REVERSE);
    car->setEnabled(true);
}

void QeCarPhysicsComponent::resetCar()
{
    // Events can arrive while no car exists or while another side has authority; both are ignored
    // without an error.
    if (car == nullptr || !isControlGateOpen())
        return;
    restartAtInitialPlace();
}

// Looks the pieces up once, so that writePose needs no name search per step. The column serves as
// the wheel index too, so the car's wheels must come in the order of the name table.
void QeCarPhysicsComponent::findWheelJoints()
{
    for (uint32_t kind = 0; kind < QE_CAR_WHEEL_JOINT_KINDS; ++kind)
        for (uint32_t w = 0; w < QE_CAR_WHEELS; ++w)
            joints[kind][w] = model != nullptr ? model->findPiece(kWheelJointNames[kind][w]) : -1;
}

// Called through QeCarManager::notifyAll after the physics step. The argument goes unused, since
// the component listens only to its own car.
void QeCarPhysicsComponent::onCarStepped(QeCar&)
{
    ++stepped;
    onBodyMoved();
}

void QeCarPhysicsComponent::onBodyMoved()
{
    if (car == nullptr || car->chassis() == nullptr)
        return;
    writePose();
    QeMatrix4 chassisMatrix;
    car->chassis()->getWorldMatrix(&chassisMatrix);
    // If this move came back through onTransformChanged, the driven pose would replace
    // initialMatrix and a reset would no longer lead to the starting place. The component's own
    // listener is therefore passed along.
    if (QeWorldObjectComponent* object = WorldObject::ownerOf(*this))
        object->setWorldMatrix(&chassisMatrix.row[0].x, &transformListener);
}

void QeCarPhysicsComponent::writePose()
{
    if (car == nullptr || model == nullptr)
        return;
    // The wheel count must not exceed QE_CAR_WHEELS, the width of a joints row.
    for (uint32_t w = 0; w < car->wheelCount(); ++w) {
        const QeCarWheel& wheel = car->wheel(w);
        const QeMatrix4 hub = hubMatrix(wheel);
        QeMatrix4 turning;
        // With translation in row 3, the left matrix applies first: the wheel spins about its own
        // axle and is then steered, tilted and put in place. The other way round it would swing
        // about the chassis's x axis.
        qeMatrixMultiply(&turning, axleRotation(wheel.angle), hub);
        for (uint32_t kind = 0; kind < QE_CAR_WHEEL_JOINT_KINDS; ++kind) {
            // The caliper takes the hub's frame and so steers and lifts without spinning; the
            // other kinds turn with the wheel.
            if (joints[kind][w] >= 0)
                model->posePiece(joints[kind][w], kind == QE_CAR_JOINT_HUB_CALIPER ? hub : turning);
        }
    }
}

// Sends the chassis pose and velocities with the driver's controls, so the receiver can carry on
// the motion from there. Without a car or chassis nothing is written.
QEerrno QeCarPhysicsComponent::writePrediction(QeBitStream& s) const
{
    if (car == nullptr || car->chassis() == nullptr)
        return qeSetErrno(QE_EIO);
    QeMatrix4 m;
    QeVector4 linear, angular;
    car->chassis()->getWorldMatrix(&m);
    car->chassis()->getLinearVelocity(&linear);
    car->chassis()->getAngularVelocity(&angular);
    const QeCarPrediction record{{m.row[3].x, m.row[3].y, m.row[3].z},
                                 qeNetPackQuaternion(qeCarQuaternionFromMatrix(m)),
                                 {angular.x, angular.y, angular.z},
                                 {linear.x, linear.y, linear.z},
                                 car->getControl(QE_CAR_CONTROL_THROTTLE),
                                 car->getControl(QE_CAR_CONTROL_BRAKE),
                                 car->getControl(QE_CAR_CONTROL_STEERING),
                                 uint8_t(car->controls().getByte(QE_CAR_CONTROL_HANDBRAKE) != 0 ? 1 : 0)};
    return qeCarWritePrediction(s, record);
}

QEerrno QeCarPhysicsComponent::readPrediction(QeBitStream& s)
{
    QeCarPrediction record;
    // The record is read before the car is checked, so the stream moves past it even when there is
    // no car to apply it to. A failed read changes nothing on the car.
    const QEerrno err = qeCarReadPrediction(s, &record);
    if (err != QE_OK)
        return err;
    if (car == nullptr)
        return qeSetErrno(QE_EIO);
    QeMatrix4 m;
    qeCarMatrixFromQuaternion(qeNetUnpackQuaternion(record.orientation),
                              QeVector4{record.position[0], record.position[1], record.position[2], 1.0f}, &m);
    // Moves the car directly and not through setInitialMatrix, so the place a reset returns to
    // stays as it was.
    car->setWorldMatrix(m);
    if (QePhysicsBody* body = car->chassis()) {
        body->setAngularVelocity(QeVector4{record.angular[0], record.angular[1], record.angular[2], 0.0f});
        body->setLinearVelocity(QeVector4{record.linear[0], record.linear[1], record.linear[2], 0.0f});
    }
    car->setControl(QE_CAR_CONTROL_THROTTLE, record.throttle);
    car->setControl(QE_CAR_CONTROL_BRAKE, record.brake);
    car->setControl(QE_CAR_CONTROL_STEERING, record.steering);
    car->setControlFlag(QE_CAR_CONTROL_HANDBRAKE, record.handbrake);
    return QE_OK;
}

// A missing builder counts as success, as there is nothing to register with; a builder without
// definitions is an error.
QEerrno qeCarRegisterComponentFactory(QePhysicsVehicleModule& module, QeGameObjectBuilderModule* builder)
{
    if (builder == nullptr)
        return QE_OK;
    QeGameObjectDefinitions* definitions = builder->getDefinitions();
    if (definitions == nullptr)
        return qeSetErrno(QE_EFAULT);
    return qeCarAddComponentFactory(module, *definitions);
}

QEerrno qeCarAddComponentFactory(QePhysicsVehicleModule& module, QeGameObjectDefinitions& definitions)
{
    // Linking the record twice would loop the list on itself.
    if (s_factory != nullptr && definitions.factories.find("CarPhysics") == s_factory) {
        s_factory->setOwner(module);
        return QE_OK;
    }
    s_factory = new (s_factoryStorage) QeCarComponentFactory(module);
    // If adding fails, s_factory is set but not in the list, so the next call misses the test
    // above and tries again.
    return definitions.factories.add(*s_factory, *module.getPool());
}

// Null before the first call of qeCarAddComponentFactory.
QeComponentFactory* qeCarComponentFactory()
{
    return s_factory;
}

} // namespace qevo
