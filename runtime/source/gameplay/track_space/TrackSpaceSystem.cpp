// The track-space system: its models and lists, the announcement of finished loads and the
// debug mode.
#include "gameplay/track_space/TrackSpaceSystem.h"

#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/track_space/TrackSpaceComponent.h"
#include "tasks/console/QeDebugConsole.h"
#include "track_data/EnvironmentRecords.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceNames.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

namespace game {

using namespace qevo;

// Owns the track-space objects from pool lookup to teardown and turns finished loads into a game
// message. initialise finds the pools and builds the spline set, both layer models and the
// environment lists; registerComponentTypes does nothing until that has supplied the system pool.
// A load reports its end through an atomic counter, and update compares it with its own count,
// marks the models ready and sends the message. The debug mode set from the console then decides
// what update draws.
const QeObjectTypeInfo TrackSpaceSystem::typeInfo("TrackSpaceSystem", "TrackSpaceSystem", &GameSubsystem::typeInfo);
// initialise reads this table by position, so reordering the entries would swap the pools.
static const GameSubsystemPool s_trackSpaceSystemPools[] = {
    {"UPDATE", "TRACK_SPACE"}, {"UPDATE", "SYSTEM_MODULES"}, {"APPLICATION", "VIR_EDODU_DERA"}};
const GameSubsystemPools TrackSpaceSystem::pools = {s_trackSpaceSystemPools, 3};
TrackSpaceSystem* TrackSpaceSystem::instance = nullptr;

namespace {

constexpr uint32_t kPitLaneColour = 0xff00ff00u;
constexpr uint32_t kShortcutColour = 0xffff0000u;
constexpr uint32_t kMainColour = 0xff00ffffu;

} // namespace

TrackSpaceSystem::TrackSpaceSystem()
{
    instance = this;
}

TrackSpaceSystem::~TrackSpaceSystem()
{
    // Inside a destructor the call resolves to this class's own shutdown.
    shutdown();
    // A system constructed later has already replaced the pointer, and that one must stay
    // reachable.
    if (instance == this)
        instance = nullptr;
}

const QeObjectTypeInfo* TrackSpaceSystem::getType() const
{
    return &typeInfo;
}

QEerrno TrackSpaceSystem::initialise()
{
    if (initialised)
        return QE_OK;
    taskPool = findPool(s_trackSpaceSystemPools[0].context, s_trackSpaceSystemPools[0].name);
    systemPool = findPool(s_trackSpaceSystemPools[1].context, s_trackSpaceSystemPools[1].name);
    debugDrawPool = findPool(s_trackSpaceSystemPools[2].context, s_trackSpaceSystemPools[2].name);
    // The debug pool is left out of the test because it is optional. On failure all three pointers
    // go back to null, so later calls see no half-set state.
    if (taskPool == nullptr || systemPool == nullptr) {
        taskPool = systemPool = debugDrawPool = nullptr;
        return qeSetErrno(QE_EFAULT);
    }
    splineSet = qeNewFromPool<TrackSplineSet>(systemPool, *taskPool);
    for (int32_t layer = 0; layer < kLayers; ++layer)
        models[layer] = qeNewFromPool<TrackSpace>(systemPool, *taskPool, layer);
    environment = qeNewFromPool<EnvironmentRecordLists>(systemPool, *systemPool);
    // One check covers all the allocations; shutdown copes with a partly built set because it
    // deletes whatever exists and nulls it.
    if (splineSet == nullptr || models[0] == nullptr || models[1] == nullptr || environment == nullptr) {
        shutdown();
        return qeSetErrno(QE_ENOMEM);
    }
    for (TrackSpace* model : models)
        model->setSplineSet(splineSet);
    // The art layer gets a pointer to the design layer, so both models must exist by now.
    models[1]->setDesignLayer(models[0]);

    if (!QeDebugConsole::isInitialised())
        QeDebugConsole::initialise();
    // Passing this as the context serves twice: the static handler casts it back to the system,
    // and shutdown uses it to unregister the command.
    QeDebugConsole::registerCommand("ts_debugmode_enable", "TrackSpace: Enable debug mode!",
                                    "%d<0(off), 1(Design), 2(Art)>", &TrackSpaceSystem::onDebugModeCommand, this);
    initialised = true;
    active = 1;
    return QE_OK;
}

QEerrno TrackSpaceSystem::registerComponentTypes()
{
    if (systemPool == nullptr)
        return QE_OK;
    if (componentFactories != nullptr) {
        const QEerrno err = registerTrackSpaceComponentTypes(*componentFactories, *systemPool, this);
        if (err != QE_OK)
            return err;
    }
    // An existing document factory means the asset type is already registered, so a repeated call
    // does not make a second one.
    if (assetSystem == nullptr || documentFactory != nullptr)
        return QE_OK;
    const QEerrno err = qeRegisterNewAssetFactory(*assetSystem, qeFourCC("TSPD"), systemPool, &documentFactory);
    return err == QE_ENOMEM ? qeSetErrno(err) : err;
}

QEerrno TrackSpaceSystem::update(float)
{
    // At most one announcement a frame; a second finished load waits for the next one.
    if (loadsAnnounced != loadsFinished.load(std::memory_order_acquire)) {
        // Counting up by one rather than copying the finished count keeps one message per load:
        // with 2 finished and 0 announced, this update sends the first and the next update the
        // second.
        ++loadsAnnounced;
        modelsReady = true;
        sendMessage("TRACKSPACEPOSTINITIALISE");
    }
    // Both counts describe one update only, so they restart even when debug mode is off.
    splineDrawCount = 0;
    volumeDrawCount = 0;
    if (debugMode != 0 && splineSet != nullptr)
        queueSplineDrawing();
    // Mode 1 reads models[0] and mode 2 reads models[1]. The ready flag keeps the drawing away
    // from models a load is still writing.
    if (debugMode != 0 && modelsReady && models[debugMode - 1] != nullptr)
        drawVolumes(*models[debugMode - 1]);
    return QE_OK;
}

void TrackSpaceSystem::drawVolumes(const TrackSpace& space)
{
    for (uint32_t l = 0; l < space.getListCount(); ++l) {
        const TrackVolumeList* list = space.getList(l);
        for (uint32_t v = 0; v < list->getVolumeCount(); ++v) {
            list->getVolume(v)->drawDebug();
            ++volumeDrawCount;
        }
    }
}

void TrackSpaceSystem::queueSplineDrawing()
{
    for (const TrackSplineRef* spline : splineSet->trackSplines) {
        // Once 64 colours are queued, the remaining splines are passed over, which keeps the index
        // below inside the array.
        if (spline == nullptr || spline->knotSpline == nullptr || splineDrawCount >= kMaxSplineDraws)
            continue;
        // A kind that is neither pit nor shortcut gets the main colour.
        const uint32_t colour = spline->kind == kTrackPit   ? kPitLaneColour
                                : spline->kind == kTrackShortcut ? kShortcutColour
                                                                 : kMainColour;
        splineDrawColours[splineDrawCount++] = colour;
    }
}

// Deletes and nulls each object, so it can run after a failed initialise, on request and again
// from the destructor.
QEerrno TrackSpaceSystem::shutdown()
{
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::unregisterCommands(this);
    destroyNameTable();
    if (documentFactory != nullptr) {
        // The asset system must let go of the factory before its memory is returned to the pool.
        if (assetSystem != nullptr)
            assetSystem->unregisterFactory(documentFactory);
        qeDeleteFromPoolAndNull(systemPool, documentFactory);
    }
    if (systemPool != nullptr) {
        qeDeleteFromPoolAndNull(systemPool, environment);
        for (TrackSpace*& model : models)
            qeDeleteFromPoolAndNull(systemPool, model);
        // The spline set goes after the models because they were handed a pointer to it.
        qeDeleteFromPoolAndNull(systemPool, splineSet);
    }
    initialised = false;
    return QE_OK;
}

TrackSpace* TrackSpaceSystem::getTrackSpace(int32_t index) const
{
    return index >= 0 && index < kLayers ? models[index] : nullptr;
}

TrackSpaceNameTable* TrackSpaceSystem::acquireNameTable()
{
    // The table comes from the task pool, which initialise sets; before that the result is null.
    if (nameTable == nullptr && taskPool != nullptr)
        nameTable = qeNewFromPool<TrackSpaceNameTable>(taskPool, *taskPool);
    return nameTable;
}

void TrackSpaceSystem::destroyNameTable()
{
    if (nameTable != nullptr)
        qeDeleteFromPoolAndNull(taskPool, nameTable);
}

int32_t TrackSpaceSystem::internName(const char* name)
{
    // Does not create the table: acquireNameTable must have been called first, otherwise the index
    // is -1.
    return nameTable != nullptr ? nameTable->internName(name) : -1;
}

void TrackSpaceSystem::sendMessage(const char* name)
{
    if (MessageSystem* bus = MessageSystem::getInstance()) {
        // The message carries only a zeroed header, and its size is the header's size.
        GameMessageHeader record = {};
        bus->send(&record, name, sizeof(record));
    }
}

QEerrno TrackSpaceSystem::onDebugModeCommand(const QeConsoleArgList& args, void* context)
{
    if (args.count != 1) {
        QeDebugConsole::printf("Epic Fail: Wrong number of arguments!");
        return QE_EDOOFUS;
    }
    const int32_t mode = args.args[0].i;
    // The range check keeps debugMode - 1 a valid layer index in update. A value such as 3 leaves
    // the current mode unchanged and still returns QE_OK.
    if (mode >= 0 && mode <= 2)
        static_cast<TrackSpaceSystem*>(context)->debugMode = mode;
    return QE_OK;
}

} // namespace game
