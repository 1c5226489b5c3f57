// The car component: assets, the car's life with the component's, the control gate and the
// replicated state record.
#include "engine/systems/vehicle/QeCarPhysicsComponent.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeBitStream.h"
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeNetComponent.h"
#include "physics/world/world/QePhysicsBody.h"

#include <cmath>
#include <cstring>
#include <new>

namespace qevo {

const QeObjectTypeInfo QeCarPhysicsComponent::typeInfo("CarPhysics", "QeCarPhysicsComponent", &QeGameComponent::typeInfo);

namespace {

class QeCarComponentFactory : public QeComponentFactory {
public:
    explicit QeCarComponentFactory(QePhysicsVehicleModule& owner) : QeComponentFactory("CarPhysics"), owner(&owner) {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(QeCarPhysicsComponent), alignof(QeCarPhysicsComponent));
        return block != nullptr ? new (block) QeCarPhysicsComponent(owner) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        QeCarPhysicsComponent* car = static_cast<QeCarPhysicsComponent*>(component);
        car->~QeCarPhysicsComponent();
        return freeBlock(car);
    }
    void setOwner(QePhysicsVehicleModule& module) { owner = &module; }

private:
    QePhysicsVehicleModule* owner;
};

// One record per process, linked into the builder's list once.
alignas(QeCarComponentFactory) unsigned char s_factoryStorage[sizeof(QeCarComponentFactory)];
QeCarComponentFactory* s_factory = nullptr;

// Position items carry the float's raw bits; angles and speeds are quantised to 0.01.
enum QePredictionRange : uint32_t { kAngular, kLinearX, kLinearY, kLinearZ, kPedal, kSteering };
const float kRanges[][2] = {{-5.0f, 5.0f}, {-100.0f, 100.0f}, {-50.0f, 50.0f}, {-100.0f, 100.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}};
constexpr float kQuantum = 0.01f;
constexpr float kQuaternionScale = 511.0f;

float clampTo(float value, QePredictionRange range)
{
    return std::fmin(std::fmax(value, kRanges[range][0]), kRanges[range][1]);
}

bool writeQuantised(QeBitStream& s, float value, QePredictionRange range)
{
    return s.writeQuantizedFloat(clampTo(value, range), kRanges[range][0], kRanges[range][1], kQuantum);
}

bool readQuantised(QeBitStream& s, float* out, QePredictionRange range)
{
    return s.readQuantizedFloat(out, kRanges[range][0], kRanges[range][1], kQuantum);
}

bool writeRawFloat(QeBitStream& s, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return s.writeTag(QE_BITTAG_FLOAT) && s.writeBits(&bits, 32);
}

bool readRawFloat(QeBitStream& s, float* out)
{
    uint32_t bits = 0;
    if (!s.expectTag(QE_BITTAG_FLOAT) || !s.readBits(&bits, 32))
        return false;
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

// Rows are the axes (row-vector convention); the column form's element (i, j) is row j's i.
QeQuaternion quaternionFromMatrix(const QeMatrix4& r)
{
    const float m00 = r.row[0].x, m01 = r.row[1].x, m02 = r.row[2].x;
    const float m10 = r.row[0].y, m11 = r.row[1].y, m12 = r.row[2].y;
    const float m20 = r.row[0].z, m21 = r.row[1].z, m22 = r.row[2].z;
    const float trace = m00 + m11 + m22;
    QeQuaternion q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q;
}

void matrixFromQuaternion(const QeQuaternion& q, const QeVector4& position, QeMatrix4* out)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (int row = 0; row < 3; ++row)
        out->row[row] = QeVector4{m[0][row], m[1][row], m[2][row], 0.0f};
    out->row[3] = position.toPoint();
}

} // namespace

uint32_t qeNetPackQuaternion(const QeQuaternion& q)
{
    float c[4] = {q.x, q.y, q.z, q.w};
    uint32_t largest = 0;
    for (uint32_t i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[largest]))
            largest = i;
    if (c[largest] < 0.0f)
        for (float& v : c)
            v = -v;
    uint32_t bits = largest;
    uint32_t shift = 2;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        const float scaled = std::fmin(std::fmax(c[i] * kQuaternionScale, -511.0f), 511.0f);
        bits |= (uint32_t(int32_t(scaled)) & 0x3FFu) << shift;
        shift += 10;
    }
    return bits;
}

QeQuaternion qeNetUnpackQuaternion(uint32_t bits)
{
    float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t largest = bits & 3u;
    uint32_t shift = 2;
    float squares = 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        int32_t field = int32_t((bits >> shift) & 0x3FFu);
        if (field >= 512)
            field -= 1024;
        c[i] = float(field) * (1.0f / kQuaternionScale);
        squares += c[i] * c[i];
        shift += 10;
    }
    c[largest] = squares < 1.0f ? std::sqrt(1.0f - squares) : 0.0f;
    return QeQuaternion{c[0], c[1], c[2], c[3]};
}

const QeObjectTypeInfo* QeCarPhysicsComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeCarPhysicsComponent::QeCarPhysicsComponent(QePhysicsVehicleModule* owner) : module(owner)
{
    std::memset(externalState, 0, sizeof externalState);
    std::memset(damageState, 0, sizeof damageState);
    qeMatrixIdentity(&initialMatrix);
}

QeCarPhysicsComponent::~QeCarPhysicsComponent()
{
    onDeactivate();
}

void* QeCarPhysicsComponent::queryInterface(const QeObjectTypeInfo* type)
{
    if (type == &QeINetPredictable::typeInfo)
        return static_cast<QeINetPredictable*>(this);
    return QeGameComponent::queryInterface(type);
}

QEerrno QeCarPhysicsComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    uint64_t mechanicsId = 0, damageId = 0;
    if (context.scopeChain.getSized("mechanicsAsset", &mechanicsId, sizeof mechanicsId) != QE_OK ||
        context.scopeChain.getSized("damageAsset", &damageId, sizeof damageId) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    const QeDSTAsset* mechanics = resolver.resolve(mechanicsId);
    const QeDSTAsset* damage = resolver.resolve(damageId);
    if (mechanics == nullptr || damage == nullptr || !mechanics->getTypeInfo()->isA(&QePhysicsVehicleMechanicsAsset::typeInfo) ||
        !damage->getTypeInfo()->isA(&QePhysicsVehicleDamageAsset::typeInfo))
        return qeSetErrno(QE_ENOENT);
    bindAssets(static_cast<const QePhysicsVehicleMechanicsAsset*>(mechanics),
               static_cast<const QePhysicsVehicleDamageAsset*>(damage));
    if (parent != nullptr)
        netComponent = static_cast<QeNetComponent*>(parent->findComponent(&QeNetComponent::typeInfo));
    return QE_OK;
}

void QeCarPhysicsComponent::bindAssets(const QePhysicsVehicleMechanicsAsset* mechanics,
                                       const QePhysicsVehicleDamageAsset* damage)
{
    mechanicsAsset = mechanics;
    damageAsset = damage;
}

void QeCarPhysicsComponent::setInitialMatrix(const QeMatrix4& matrix)
{
    initialMatrix = matrix;
    if (car != nullptr)
        car->setWorldMatrix(matrix);
}

QEerrno QeCarPhysicsComponent::onActivate()
{
    if (car != nullptr)
        return QE_OK;
    if (module == nullptr || module->getPool() == nullptr || module->getWorld() == nullptr || mechanicsAsset == nullptr ||
        damageAsset == nullptr || !damageAsset->hasDescription())
        return qeSetErrno(QE_EINVAL);
    std::memset(externalState, 0, sizeof externalState);
    std::memset(damageState, 0, sizeof damageState);
    QeIAllocPool* pool = module->getPool();
    void* memory = pool->allocate(sizeof(QeCar), 128);
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    car = new (memory) QeCar();
    QeCarCreateDesc desc;
    desc.handling = &mechanicsAsset->handling();
    desc.description = &damageAsset->description();
    desc.world = module->getWorld();
    desc.pool = pool;
    desc.externalState = externalState;
    desc.damageState = damageState;
    const QEerrno err = car->create(desc);
    if (err != QE_OK) {
        car->~QeCar();
        pool->deallocate(car);
        car = nullptr;
        return err;
    }
    car->reset(false);
    car->setListener(this);
    car->setWorldMatrix(initialMatrix);
    if (QePhysicsBody* body = car->chassis()) {
        body->setLinearVelocity(QeVector4{0, 0, 0, 0});
        body->setAngularVelocity(QeVector4{0, 0, 0, 0});
    }
    car->transmission().setMode(QE_CAR_MODE_FULL_AUTO_REVERSE);
    car->setEnabled(true);
    return QE_OK;
}

QEerrno QeCarPhysicsComponent::onDeactivate()
{
    if (car == nullptr)
        return QE_OK;
    car->~QeCar();
    module->getPool()->deallocate(car);
    car = nullptr;
    return QE_OK;
}

bool QeCarPhysicsComponent::isControlGateOpen() const
{
    return netComponent == nullptr || netComponent->syncState == nullptr || netComponent->syncState->authority != 0;
}

void QeCarPhysicsComponent::resetCar()
{
    if (car == nullptr || !isControlGateOpen())
        return;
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

void QeCarPhysicsComponent::onCarStepped(QeCar&)
{
    ++stepped;
}

QEerrno QeCarPhysicsComponent::writePrediction(QeBitStream& s) const
{
    if (car == nullptr || car->chassis() == nullptr)
        return qeSetErrno(QE_EIO);
    QeMatrix4 m;
    QeVector4 linear, angular;
    car->chassis()->getWorldMatrix(&m);
    car->chassis()->getLinearVelocity(&linear);
    car->chassis()->getAngularVelocity(&angular);
    const uint32_t orientation = qeNetPackQuaternion(quaternionFromMatrix(m));
    bool ok = writeRawFloat(s, m.row[3].x) && writeRawFloat(s, m.row[3].y) && writeRawFloat(s, m.row[3].z);
    ok = ok && s.writeTag(QE_BITTAG_UINT32) && s.writeBits(&orientation, 32);
    ok = ok && writeQuantised(s, angular.x, kAngular) && writeQuantised(s, angular.y, kAngular) &&
         writeQuantised(s, angular.z, kAngular);
    ok = ok && writeQuantised(s, linear.x, kLinearX) && writeQuantised(s, linear.y, kLinearY) &&
         writeQuantised(s, linear.z, kLinearZ);
    ok = ok && writeQuantised(s, car->getControl(QE_CAR_CONTROL_THROTTLE), kPedal) &&
         writeQuantised(s, car->getControl(QE_CAR_CONTROL_BRAKE), kPedal) &&
         writeQuantised(s, car->getControl(QE_CAR_CONTROL_STEERING), kSteering);
    const uint8_t handbrake = car->controls().getByte(QE_CAR_CONTROL_HANDBRAKE) != 0 ? 0xFF : 0;
    ok = ok && s.writeTag(QE_BITTAG_BOOL) && s.writeBits(&handbrake, 1);
    return ok ? QE_OK : qeSetErrno(QE_EIO);
}

QEerrno QeCarPhysicsComponent::readPrediction(QeBitStream& s)
{
    float position[3] = {0, 0, 0}, angular[3] = {0, 0, 0}, linear[3] = {0, 0, 0}, pedals[3] = {0, 0, 0};
    uint32_t orientation = 0;
    uint8_t handbrake = 0;
    bool ok = readRawFloat(s, &position[0]) && readRawFloat(s, &position[1]) && readRawFloat(s, &position[2]);
    ok = ok && s.expectTag(QE_BITTAG_UINT32) && s.readBits(&orientation, 32);
    for (int i = 0; ok && i < 3; ++i)
        ok = readQuantised(s, &angular[i], kAngular);
    ok = ok && readQuantised(s, &linear[0], kLinearX) && readQuantised(s, &linear[1], kLinearY) &&
         readQuantised(s, &linear[2], kLinearZ);
    ok = ok && readQuantised(s, &pedals[0], kPedal) && readQuantised(s, &pedals[1], kPedal) &&
         readQuantised(s, &pedals[2], kSteering);
    ok = ok && s.expectTag(QE_BITTAG_BOOL) && s.readBits(&handbrake, 1);
    // A record with a non-finite value would put NaNs into the chassis: refused whole.
    const float* all[] = {position, angular, linear, pedals};
    for (const float* group : all)
        for (int i = 0; ok && i < 3; ++i)
            ok = std::isfinite(group[i]);
    if (!ok || car == nullptr)
        return qeSetErrno(QE_EIO);
    QeMatrix4 m;
    matrixFromQuaternion(qeNetUnpackQuaternion(orientation), QeVector4{position[0], position[1], position[2], 1.0f}, &m);
    car->setWorldMatrix(m);
    if (QePhysicsBody* body = car->chassis()) {
        body->setAngularVelocity(QeVector4{angular[0], angular[1], angular[2], 0.0f});
        body->setLinearVelocity(QeVector4{linear[0], linear[1], linear[2], 0.0f});
    }
    car->setControl(QE_CAR_CONTROL_THROTTLE, pedals[0]);
    car->setControl(QE_CAR_CONTROL_BRAKE, pedals[1]);
    car->setControl(QE_CAR_CONTROL_STEERING, pedals[2]);
    car->setControlFlag(QE_CAR_CONTROL_HANDBRAKE, handbrake & 1u);
    return QE_OK;
}

QEerrno qeCarRegisterComponentFactory(QePhysicsVehicleModule& module, QeGameObjectBuilderModule* builder)
{
    if (builder == nullptr)
        return QE_OK;
    QeGameObjectDefinitions* definitions = builder->getDefinitions();
    if (definitions == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Linking the record twice would loop the list on itself.
    if (s_factory != nullptr && definitions->factories.find("CarPhysics") == s_factory) {
        s_factory->setOwner(module);
        return QE_OK;
    }
    s_factory = new (s_factoryStorage) QeCarComponentFactory(module);
    return definitions->factories.add(*s_factory, *module.getPool());
}

QeComponentFactory* qeCarComponentFactory()
{
    return s_factory;
}

} // namespace qevo
