// The car component ("CarPhysics"): a game object whose template names it becomes a simulated
// car built from its mechanics and damage assets. It creates the car on activation and
// destroys it on deactivation, gates the driver's controls while another machine drives the
// object, and writes and reads the car's replicated state. After every physics step the object
// follows the chassis and the model's wheel joints follow the wheels. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/world/components/QeNetInterfaces.h"

#include <cstdint>

namespace qevo {

class QeBitStream;
class QeComponentFactory;
class QeEventComponent;
class QeHierarchicalModelComponent;
class QeGameObjectBuilderModule;
class QeGameObjectDefinitions;
class QeNetComponent;
class QeWorldObjectNode;
class QePhysicsVehicleDamageAsset;
class QePhysicsVehicleMechanicsAsset;
class QePhysicsVehicleModule;

// The model joints that follow each wheel, in the order they are posed.
enum QeCarWheelJoint : uint32_t {
    QE_CAR_JOINT_WHEEL = 0,
    QE_CAR_JOINT_TYRE = 1,
    QE_CAR_JOINT_DISC = 2,
    QE_CAR_JOINT_HUB_CALIPER = 3,
    QE_CAR_WHEEL_JOINT_KINDS = 4,
};

class QeCarPhysicsComponent : public QeGameComponent, public QeINetPredictable, public QeCarListener {
public:
    static const QeObjectTypeInfo typeInfo; // "CarPhysics", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeCarPhysicsComponent(QePhysicsVehicleModule* owner);
    ~QeCarPhysicsComponent() override;

    void* queryInterface(const QeObjectTypeInfo* type) override;
    // 87 when "mechanicsAsset" or "damageAsset" is missing; 2 when either asset is not loaded or
    // of another type.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // 12 when the car cannot be made; the car starts at the initial matrix, at rest, mode 4.
    // The object's event component, when it has one, then runs resetCar on the event "reset".
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;

    // The assets the car is built from (what initialise finds); for builders and tests.
    void bindAssets(const QePhysicsVehicleMechanicsAsset* mechanics, const QePhysicsVehicleDamageAsset* damage);
    void setNetComponent(QeNetComponent* net) { netComponent = net; }
    // The model whose wheel joints follow the car; its joints are looked up at activation.
    void setModel(QeHierarchicalModelComponent* hierarchicalModel) { model = hierarchicalModel; }
    void setInitialMatrix(const QeMatrix4& matrix);

    // Controls and reset are ignored while the gate is closed: a network component whose sync
    // state exists and lacks authority.
    bool isControlGateOpen() const;
    void resetCar();
    // The car made again with `handling` (the editor's): it keeps its matrix, linear velocity,
    // stored damage and transmission mode; its engine turns at 1.2 x idle and its controls are
    // clear. 22 without a car; the creation's code otherwise (no car then).
    QEerrno rebuildCar(const QeCarHandling& handling);
    uint32_t rebuildCount() const { return rebuilds; }
    QeCar* getCar() const { return car; }

    // The replicated state; 5 when an item does not fit or is missing, then nothing changes.
    // A record with a value that is not finite is refused with 5 as well.
    QEerrno writePrediction(QeBitStream& stream) const;
    QEerrno readPrediction(QeBitStream& stream);

    // After each physics step: onBodyMoved.
    void onCarStepped(QeCar& car) override;
    uint32_t steppedCount() const { return stepped; }
    // Nothing without a car; otherwise the model's wheel joints are posed (when there is a model)
    // and the owning world object takes the chassis matrix (this component's own listener is not told).
    void onBodyMoved();
    // Each wheel's joints, relative to the chassis: the hub caliper at the hub turned by the
    // steering, the wheel, tyre and disc also turned by the wheel's rotation about its axle.
    void writePose();
    // The model piece of joint kind `kind` (QeCarWheelJoint) of wheel `wheel`; -1 when the model
    // lacks it.
    int32_t wheelJoint(uint32_t kind, uint32_t wheel) const { return joints[kind][wheel]; }

private:
    QEerrno createCar(const QeCarHandling& handling);
    void findWheelJoints();
    void restartAtInitialPlace();
    static void onObjectEvent(void* self, uint32_t eventId, QeWorldObjectNode& node);

    // The world object's matrix: kept as the initial matrix, and the car moved there.
    class TransformListener : public QeITransformListener {
    public:
        explicit TransformListener(QeCarPhysicsComponent& owner) : owner(&owner) {}
        void onTransformChanged(const float* worldMatrix) override;

    private:
        QeCarPhysicsComponent* owner;
    };

    TransformListener transformListener{*this};
    QePhysicsVehicleModule* module;
    QeNetComponent* netComponent = nullptr;
    QeHierarchicalModelComponent* model = nullptr; // optional
    int32_t joints[QE_CAR_WHEEL_JOINT_KINDS][QE_CAR_WHEELS];
    QeCar* car = nullptr; // from the module's pool while active
    const QePhysicsVehicleMechanicsAsset* mechanicsAsset = nullptr;
    const QePhysicsVehicleDamageAsset* damageAsset = nullptr;
    alignas(16) uint8_t externalState[QE_CAR_EXTERNAL_STATE_BYTES]; // cleared at every activation: no lattice
    alignas(16) uint8_t damageState[96];
    QeMatrix4 initialMatrix;
    uint32_t stepped = 0;
    uint32_t rebuilds = 0;
};

// Registers the "CarPhysics" factory with the builder's list once per process (a later module
// becomes the owner of the same record); nothing without a builder, 14 without a factory list.
QEerrno qeCarRegisterComponentFactory(QePhysicsVehicleModule& module, QeGameObjectBuilderModule* builder);
// The same record added to one set of definitions (the builder's, or a tool's own).
QEerrno qeCarAddComponentFactory(QePhysicsVehicleModule& module, QeGameObjectDefinitions& definitions);
QeComponentFactory* qeCarComponentFactory(); // null before registration

} // namespace qevo
