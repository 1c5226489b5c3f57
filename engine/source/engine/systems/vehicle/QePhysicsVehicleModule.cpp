// The vehicle module: start-up in its order, the group pairs and the three step callbacks.
#include "engine/systems/vehicle/QePhysicsVehicleModule.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/physics/QePhysicsSystemModule.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarManager.h"
#include "engine/systems/vehicle/QeMechEditorLink.h"
#include "engine/systems/vehicle/QeCarPhysicsComponent.h"
#include "engine/systems/vehicle/QePhysicsVehicleAssets.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"
#include "engine/systems/vehicle/QeVehicleScriptLib.h"
#include "engine/systems/world/builder/QeGameObjectBuilderModule.h"
#include "engine/systems/world/objects/QeWorldObjectControlModule.h"
#include "physics/world/world/QePhysicsMaterial.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "tasks/jobs/QeWorkerMap.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstdio>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QePhysicsVehicleModule::typeInfo("VehicleModule", "QePhysicsVehicleModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QePhysicsVehicleModule> s_creator("QePhysicsVehicleModule");

void runCarJobs(void* userData, float frameTime)
{
    QeCarManager::update(frameTime, static_cast<QePhysicsVehicleModule*>(userData)->getHandlingWorkers());
}

void syncCarBodies(void*, float)
{
    QeCarManager::syncBodies();
}

void notifyCars(void*, float)
{
    QeCarManager::notifyAll();
}

constexpr uint32_t kGroups = 64;

void copyPair(QePhysicsWorld& w, uint8_t a, uint8_t from, uint8_t g)
{
    w.setGroupPair(a, g, w.testGroupPair(from, g));
}

} // namespace

const QeObjectTypeInfo* QePhysicsVehicleModule::getTypeInfo() const
{
    return &typeInfo;
}

QePhysicsVehicleModule::~QePhysicsVehicleModule()
{
    shutdown();
}

void QePhysicsVehicleModule::setCollisionGroups(QePhysicsWorld& w)
{
    w.setGroupPair(0, 0, false);
    for (uint8_t g = 0; g < kGroups; ++g) {
        w.setGroupPair(6, g, false);
        w.setGroupPair(10, g, false);
        w.setGroupPair(12, g, false);
    }
    for (uint8_t g = 0; g < kGroups - 1; ++g) {
        copyPair(w, 7, 1, g);
        copyPair(w, 8, 1, g);
    }
    w.setGroupPair(8, 0, false);
    w.setGroupPair(6, 6, true);
    w.setGroupPair(1, 1, false);
    for (uint8_t g = 0; g < kGroups - 1; ++g) {
        copyPair(w, 3, 1, g);
        copyPair(w, 4, 6, g);
    }
    static const uint8_t cleared[][2] = {{3, 6}, {3, 1}, {3, 7}, {3, 8}, {3, 3}, {4, 6},
                                         {4, 1}, {4, 7}, {4, 8}, {4, 4}, {3, 4}};
    for (const auto& pair : cleared)
        w.setGroupPair(pair[0], pair[1], false);
    for (uint8_t g = 0; g < kGroups - 1; ++g) {
        w.setGroupPair(9, g, false);
        w.setGroupPair(11, g, false);
    }
    static const uint8_t paired[][2] = {{9, 4}, {9, 6}, {11, 4}, {11, 6}, {2, 18}};
    for (const auto& pair : paired)
        w.setGroupPair(pair[0], pair[1], true);
    w.setGroupPair(0, 1, false);
    w.setGroupPair(18, 1, false);
    w.setGroupPair(0, 6, true);
    w.setGroupPair(18, 6, true);
    w.setGroupPair(5, 6, true);
    for (uint8_t g = 0; g < kGroups; ++g)
        copyPair(w, 5, 6, g);
    w.setGroupPair(18, 12, true);
}

void QePhysicsVehicleModule::setDependencies(QeApplicationServices* app, QePhysicsSystemModule* physics,
                                             QeScriptSystemModule* scripts, QeGameObjectBuilderModule* builder)
{
    application = app;
    physicsSystem = physics;
    scriptSystem = scripts;
    gameObjectBuilder = builder;
}

QEerrno QePhysicsVehicleModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    gameObjectBuilder = static_cast<QeGameObjectBuilderModule*>(
        qeFindModuleOfType(&system, "GameObjectBuilder", QeGameObjectBuilderModule::typeInfo));
    worldObjectControl = static_cast<QeWorldObjectControlModule*>(
        qeFindModuleOfType(&system, "WorldObjectControl", QeWorldObjectControlModule::typeInfo));
    scriptSystem =
        static_cast<QeScriptSystemModule*>(qeFindModuleOfType(&system, "ScriptSystem", QeScriptSystemModule::typeInfo));
    physicsSystem = static_cast<QePhysicsSystemModule*>(
        qeFindModuleOfType(&system, "PhysicsSystem", QePhysicsSystemModule::typeInfo));
    return application != nullptr && gameObjectBuilder != nullptr && worldObjectControl != nullptr &&
                   scriptSystem != nullptr && physicsSystem != nullptr
               ? QE_OK
               : qeSetErrno(QE_EINVAL);
}

QEerrno QePhysicsVehicleModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_PHYSICS");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    physicsWorld = physicsSystem != nullptr ? physicsSystem->getWorld() : nullptr;
    if (physicsWorld == nullptr)
        return qeSetErrno(QE_EFAULT);
    setCollisionGroups(*physicsWorld);
    QEerrno err = qeCarRegisterComponentFactory(*this, gameObjectBuilder);
    if (err != QE_OK)
        return err;
    if (handlingWorkers == nullptr && application != nullptr && application->getWorkerMap() != nullptr)
        handlingWorkers = application->getWorkerMap()->findWorkerSet("handling");
    if (physicsSystem->getMaterialList() != nullptr)
        qeCarRegisterUserBlock(*physicsSystem->getMaterialList(), physicsWorld);
    if (assets == nullptr && application != nullptr && application->getStorage() != nullptr)
        assets = application->getStorage()->getAssetSystem();
    err = createAssetFactories();
    if (err != QE_OK)
        return err;
    err = bindScript();
    if (err != QE_OK)
        return err;
    if (mechEditor == nullptr) {
        mechEditor = qeNewFromPool<QeMechEditorLink>(pool, *pool);
        if (mechEditor == nullptr)
            return qeSetErrno(QE_ENOMEM);
        if (toolLink != nullptr && mechEditor->open(toolLink) != QE_OK)
            qeTraceChannel("VEHICLE", "the MechEditor channel cannot open on the tool link\n");
    }
    return registerStepCallbacks();
}

void QePhysicsVehicleModule::setToolLink(DnetCore* link)
{
    if (mechEditor != nullptr && link != toolLink) {
        mechEditor->close();
        if (link != nullptr && mechEditor->open(link) != QE_OK)
            qeTraceChannel("VEHICLE", "the MechEditor channel cannot open on the tool link\n");
    }
    toolLink = link;
}

QEerrno QePhysicsVehicleModule::bindScript()
{
    if (scriptSystem == nullptr || scriptSystem->getApplicationEnvironment() == nullptr)
        return QE_OK;
    return scriptSystem->callProtected(&qeBindVehicleScriptLib, this, "PhysicsVehicle: \"vehicle\" cannot be bound");
}

QEerrno QePhysicsVehicleModule::registerStepCallbacks()
{
    QEerrno err = physicsSystem->addPreStepCallback(&runCarJobs, this);
    if (err == QE_OK)
        err = physicsSystem->addMidStepCallback(&syncCarBodies, this);
    if (err == QE_OK)
        err = physicsSystem->addPostStepCallback(&notifyCars, this);
    callbacksListed = err == QE_OK;
    return err;
}

QEerrno QePhysicsVehicleModule::createAssetFactories()
{
    if (mechanicsFactory == nullptr)
        mechanicsFactory = qeNewFromPool<QePhysicsVehicleMechanicsFactory>(pool, pool);
    if (damageFactory == nullptr)
        damageFactory = qeNewFromPool<QePhysicsVehicleDamageFactory>(pool, pool);
    if (mechanicsFactory == nullptr || damageFactory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (assets == nullptr)
        return QE_OK;
    QeAssetFactory* const factories[2] = {mechanicsFactory, damageFactory};
    const uint32_t types[2] = {QE_ASSET_TYPE_CTF, QE_ASSET_TYPE_ND2};
    for (uint32_t i = 0; i < 2; ++i) {
        if (assets->findFactory(types[i]) == factories[i])
            continue; // a repeated start-up
        const QEerrno err = assets->registerFactory(factories[i], types[i]);
        if (err != QE_OK)
            return qeSetErrno(err);
    }
    return QE_OK;
}

QEerrno QePhysicsVehicleModule::destroyAssetFactories()
{
    QeAssetFactory** factories[2] = {&mechanicsFactory, &damageFactory};
    const uint32_t types[2] = {QE_ASSET_TYPE_CTF, QE_ASSET_TYPE_ND2};
    for (uint32_t i = 0; i < 2; ++i) {
        QeAssetFactory*& factory = *factories[i];
        if (factory == nullptr)
            continue;
        // A factory that never got registered (a failed start) is only freed.
        if (assets != nullptr && assets->findFactory(types[i]) == factory) {
            const QEerrno err = assets->unregisterFactory(factory);
            if (err != QE_OK)
                return qeSetErrno(err);
        }
        qeDeleteFromPoolAndNull(pool, factory);
    }
    return QE_OK;
}

namespace {

constexpr int32_t kDamageKinds = 18;
constexpr int32_t kNewestEditorVersion = 18;
constexpr float kLevelPerPercent = 0.01f;
const char kTooOldName[] = "!! Game to old for editor !!";

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Whole-record equality, member by member (the record's padding carries no meaning).
bool sameHandling(const QeCarHandling& a, const QeCarHandling& b)
{
    return std::memcmp(a.values, b.values, sizeof a.values) == 0 && std::memcmp(a.ints, b.ints, sizeof a.ints) == 0 &&
           a.version == b.version && std::memcmp(a.carName, b.carName, sizeof a.carName) == 0 &&
           std::memcmp(a.secondName, b.secondName, sizeof a.secondName) == 0 && a.driveLayout == b.driveLayout &&
           a.engineLayout == b.engineLayout && std::memcmp(a.maskA, b.maskA, sizeof a.maskA) == 0 &&
           std::memcmp(a.maskB, b.maskB, sizeof a.maskB) == 0 &&
           std::memcmp(a.steeringTable, b.steeringTable, sizeof a.steeringTable) == 0 &&
           sameBits(a.steeringTableScale, b.steeringTableScale) &&
           std::memcmp(a.powerCurve, b.powerCurve, sizeof a.powerCurve) == 0 &&
           sameBits(a.powerCurveStep, b.powerCurveStep) && sameBits(a.tyreDampingFront, b.tyreDampingFront) &&
           sameBits(a.tyreDampingRear, b.tyreDampingRear) && sameBits(a.peakTorque, b.peakTorque) &&
           sameBits(a.unitValue, b.unitValue) && a.wheelspinSign == b.wheelspinSign &&
           std::memcmp(a.spare, b.spare, sizeof a.spare) == 0;
}

} // namespace

void QePhysicsVehicleModule::applyEditorMaterials(QeMechEditorLink& link)
{
    uint32_t bytes = 0;
    const uint8_t* document = link.pendingMaterials(&bytes);
    if (document == nullptr)
        return;
    QePhysicsMaterialList* materials = physicsSystem != nullptr ? physicsSystem->getMaterialList() : nullptr;
    if (materials == nullptr) {
        qeTraceChannel("VEHICLE", "MechEditor materials dropped: no material table\n");
    } else {
        QeMemoryReadStream in(document, bytes);
        QeXmlReader reader(&in, pool, 1024);
        QeXmlDocument parsed(*pool, reader, 65536);
        // A running game has read its table: the editor's entries are read again in place.
        if (materials->isClosed())
            materials->reload(parsed);
        else if (materials->read(parsed) != QE_OK)
            qeTraceChannel("VEHICLE", "MechEditor materials refused\n");
    }
    link.freePendingMaterials();
}

void QePhysicsVehicleModule::serviceMechEditor(QeMechEditorLink& link)
{
    QeCar* car = mechEditorCar != nullptr ? mechEditorCar->getCar() : nullptr;
    if (car == nullptr)
        return;
    const int32_t selection = link.takeSelection();
    if (selection >= QE_MEC_SELECT_LEVEL_BASE)
        car->damageModel().setLevel(selectedDamageKind, float(selection - QE_MEC_SELECT_LEVEL_BASE) * kLevelPerPercent);
    else if (selection == QE_MEC_SELECT_NEXT)
        selectedDamageKind = (selectedDamageKind + 1) % kDamageKinds;
    else if (selection == QE_MEC_SELECT_PREVIOUS)
        selectedDamageKind = (selectedDamageKind + kDamageKinds - 1) % kDamageKinds;
    applyEditorMaterials(link);
    car->releaseSpentTelemetry();
    if (link.takeTelemetryRequest() && car->startTelemetry(link) != QE_OK)
        qeTraceChannel("VEHICLE", "MechEditor telemetry cannot start: out of memory\n");

    uint32_t words = 0;
    const uint32_t* data = link.pendingHandling(&words);
    if (data == nullptr)
        return;
    // The words are little-endian on the wire and host order here: the reader takes bytes.
    const uint32_t bytes = words * 4;
    uint8_t* stream = static_cast<uint8_t*>(pool->allocate(bytes, 4));
    QeCarHandling* incoming = static_cast<QeCarHandling*>(pool->allocate(sizeof(QeCarHandling), 16));
    if (stream != nullptr && incoming != nullptr) {
        for (uint32_t i = 0; i < words; ++i)
            for (uint32_t b = 0; b < 4; ++b)
                stream[4 * i + b] = uint8_t(data[i] >> (8 * b));
        QeCarHandlingReader reader(stream, bytes);
        QEerrno err = reader.open();
        if (err == QE_OK && reader.getVersion() > kNewestEditorVersion) {
            *incoming = car->handling();
            std::snprintf(incoming->carName, sizeof incoming->carName, "%s", kTooOldName);
        } else if (err == QE_OK) {
            err = incoming->read(reader);
        }
        if (err != QE_OK)
            qeTraceChannel("VEHICLE", "MechEditor handling refused (%d): the car keeps its handling\n", int(err));
        else if (!sameHandling(*incoming, car->handling()))
            mechEditorCar->rebuildCar(*incoming);
    }
    if (stream != nullptr)
        pool->deallocate(stream);
    if (incoming != nullptr)
        pool->deallocate(incoming);
    link.freePendingHandling();
}

QEerrno QePhysicsVehicleModule::schedulerEntry(const QeFrameTiming& timing)
{
    if (mechEditor != nullptr) {
        editorClock += timing.realDelta;
        mechEditor->poll(editorClock);
        serviceMechEditor(*mechEditor);
    }
    return QE_OK;
}

QEerrno QePhysicsVehicleModule::shutdown()
{
    if (callbacksListed && physicsSystem != nullptr) {
        physicsSystem->removePreStepCallback(&runCarJobs, this);
        physicsSystem->removeMidStepCallback(&syncCarBodies, this);
        physicsSystem->removePostStepCallback(&notifyCars, this);
    }
    callbacksListed = false;
    if (mechEditor != nullptr)
        qeDeleteFromPool(pool, mechEditor);
    mechEditor = nullptr;
    const QEerrno err = destroyAssetFactories();
    if (err != QE_OK)
        return err;
    mechEditorCar = nullptr;
    return QE_OK;
}

} // namespace qevo
