// Loading and unloading the track space. The job writes the models, the spline set and the name
// table without locks: from initialise until the system announces the load, the update thread
// leaves them alone, and release waits for the job before it touches them.
#include "gameplay/track_space/TrackSpaceComponent.h"

#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "game_values/GameValueLayerHold.h"
#include "gameplay/track_space/TrackSpaceSystem.h"
#include "tasks/jobs/QeWorkerSet.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackSpaceNames.h"
#include "track_data/TrackSplines.h"

#include <cstring>
#include <sched.h>

namespace game {

using namespace qevo;

// Turns the documents named by a track's world object into the design layer, the art layer and the
// spline set, all of which belong to the system. The component itself holds just the document
// references and the job. initialise collects the references and starts load, on a worker when
// there is one, and load ends by posting its completion. Since load uses both the references and
// the system's models, initialise, release and the destructor wait for a queued job before they
// change either.
const QeObjectTypeInfo TrackSpaceComponent::typeInfo("TrackSpaceComponent", "TrackSpaceComponent",
                                                     &QeGameComponent::typeInfo);
const QeObjectTypeInfo TrackSpaceObject::typeInfo("TrackSpaceObject", "TrackSpaceObject", &QeGameComponent::typeInfo);

namespace {

constexpr uint32_t kReaderWorkspace = 2048;

// The accepted asset of a property: an asset id naming a loaded data-buffer asset (exactly that
// type; documents are never another kind), else null.
QeDSTDataBufferAsset* findDocument(const QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver,
                                   const char* property)
{
    const QeTypedValue* value = context.scopeChain.find(property);
    if (value == nullptr)
        return nullptr;
    // Both accepted types are read as 8 bytes below, so this test has to come before the memcpy.
    if (value->type() != qeValueTypeAssetGuid() && value->type() != qeValueTypeUInt64()) {
        qeTrace("TrackSpace: \"%s\" is not an asset id\n", property);
        return nullptr;
    }
    uint64_t id = 0;
    std::memcpy(&id, value->data(), sizeof(id));
    // An id of 0 counts as no asset and is not looked up. That case and an id that does not
    // resolve give null without a trace; only an asset of the wrong type is reported.
    QeDSTAsset* asset = id != 0 ? resolver.resolve(id) : nullptr;
    if (asset == nullptr || asset->getTypeInfo() != &QeDSTDataBufferAsset::typeInfo) {
        if (asset != nullptr)
            qeTrace("TrackSpace: \"%s\" is not a document asset\n", property);
        return nullptr;
    }
    QeDSTDataBufferAsset* document = static_cast<QeDSTDataBufferAsset*>(asset);
    // This reference belongs to the caller, which gives it back through dropReference.
    document->addRef();
    return document;
}

void dropReference(QeDSTDataBufferAsset*& asset)
{
    // The pointer is passed by reference and nulled, so a second drop does nothing; the destructor
    // can run dropAssets after release has done so.
    if (asset != nullptr)
        asset->release();
    asset = nullptr;
}

// Each read starts from the document's first byte, so a reload reads it whole again.
QEerrno readLayer(QeDSTDataBufferAsset& asset, TrackSpace& space, QeIAllocPool& pool)
{
    QeMemoryReadStream stream(asset.getData(), asset.getSize());
    QeXmlReader reader(&stream, &pool, kReaderWorkspace);
    return space.readTrackspace(reader);
}

QEerrno readSplines(QeDSTDataBufferAsset& asset, TrackSplineSet& splines, QeIAllocPool& pool)
{
    QeMemoryReadStream stream(asset.getData(), asset.getSize());
    QeXmlReader reader(&stream, &pool, kReaderWorkspace);
    return splines.readSplines(reader);
}

class TrackSpaceComponentFactory : public QeComponentFactory {
public:
    TrackSpaceComponentFactory() : QeComponentFactory("TrackSpaceComponent") {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(TrackSpaceComponent), alignof(TrackSpaceComponent));
        // The system is read when a component is made, so a later change to the factory's pointer
        // does not reach existing components.
        return block != nullptr ? new (block) TrackSpaceComponent(system) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        TrackSpaceComponent* object = static_cast<TrackSpaceComponent*>(component);
        // Matches the placement new in create. The destructor waits for a queued job, so the
        // block, which contains loadJob, is not freed while a worker is running it.
        object->~TrackSpaceComponent();
        return freeBlock(object);
    }
    TrackSpaceSystem* system = nullptr;
};

// A file-scope object, made before any system is known; registerTrackSpaceComponentTypes fills in
// its pointer.
TrackSpaceComponentFactory s_componentFactory;
QeComponentFactoryOf<TrackSpaceObject> s_objectFactory("TrackSpaceObject");

} // namespace

void TrackSpaceLoadJob::execute()
{
    if (owner != nullptr)
        owner->load();
}

TrackSpaceComponent::TrackSpaceComponent(TrackSpaceSystem* system) : system(system)
{
    // The job is a member that points back at its component, so the component must stay at its
    // address while the job is queued.
    loadJob.owner = this;
}

TrackSpaceComponent::~TrackSpaceComponent()
{
    // Load reads the documents, so the wait has to come before their references are dropped.
    waitForLoad();
    dropAssets();
}

// The job is bounded work (two documents and two builds); nothing it uses may change under it.
void TrackSpaceComponent::waitForLoad()
{
    // Testing queued first means that a job that was never submitted is not waited for.
    while (queued && !loadJob.isDone())
        sched_yield();
}

const QeObjectTypeInfo* TrackSpaceComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno TrackSpaceComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (system == nullptr || !system->isInitialised())
        return qeSetErrno(QE_EFAULT);
    // On a repeated initialise the earlier job may still be reading the documents that dropAssets
    // releases.
    waitForLoad();
    dropAssets();
    // Has to precede submit, because a worker may start rewriting the models at once.
    system->setModelsReady(false);
    splineAsset = findDocument(context, resolver, "trackSpaceSpline");
    dataAsset = findDocument(context, resolver, "trackSpaceData");
    artAsset = findDocument(context, resolver, "trackSpaceDataArt");
    if (QeWorkerSet* workers = system->getWorkers()) {
        // Taken back when submit fails, so that waitForLoad does not spin on a job that will never
        // run.
        queued = true;
        err = workers->submit(&loadJob);
        if (err != QE_OK) {
            queued = false;
            dropAssets();
        }
        return err;
    }
    // Without workers the whole load runs on the calling thread before initialise returns.
    queued = true;
    loadJob.execute();
    return QE_OK;
}

void TrackSpaceComponent::load()
{
    // Layer 0 is the design layer and layer 1 the art layer.
    TrackSpace* design = system->getTrackSpace(0);
    TrackSpace* art = system->getTrackSpace(1);
    TrackSplineSet* splines = system->getSplineSet();
    QeIAllocPool* pool = system->getTaskPool();
    GameValueLayerHold hold; // one state of the tuning store for the whole load
    TrackPropertyServices services;
    services.environment = system->getEnvironment();

    services.names = system->acquireNameTable();
    if (splineAsset != nullptr) {
        const QEerrno err = readSplines(*splineAsset, *splines, *pool);
        // A failed read is traced and the load goes on. The fallback to the system's AI main
        // spline is for an absent document, not for one that failed.
        if (err != QE_OK)
            qeTrace("TrackSpace: the spline document gave %d\n", int(err));
    } else {
        splines->useAiMainSpline(system->getAiMainSpline());
        splines->rebuildSegments();
    }

    services.names = system->acquireNameTable();
    design->setPropertyServices(services);
    if (dataAsset != nullptr) {
        const QEerrno err = readLayer(*dataAsset, *design, *pool);
        if (err != QE_OK)
            qeTrace("TrackSpace: the design document gave %d\n", int(err));
    } else {
        // An absent design document is replaced by default volumes and the layer is marked as
        // read, so build below runs either way.
        design->generateDefaultVolumes();
        design->setRead();
    }
    design->build();

    // The art layer has no default: without its document it is neither read nor built.
    if (artAsset != nullptr) {
        services.names = system->acquireNameTable();
        art->setPropertyServices(services);
        const QEerrno err = readLayer(*artAsset, *art, *pool);
        if (err != QE_OK)
            qeTrace("TrackSpace: the art document gave %d\n", int(err));
        art->build();
    }
    // Reached after failed reads too, so a bad document does not hold back the completion. It has
    // to stay last, because the update thread may use the models once the system announces the
    // load.
    system->postLoadFinished();
}

QEerrno TrackSpaceComponent::release(QeComponentFactoryList& factories)
{
    if (queued) {
        waitForLoad();
        queued = false;
        // Comes after the wait because the job posts its completion as its last step; dropping
        // earlier could miss it.
        if (system != nullptr)
            system->dropPendingAnnouncements();
    }
    // Sent while the layers and splines are still filled, so receivers can let go of them before
    // unload empties them.
    TrackSpaceSystem::sendMessage("TRACKSPACEPREUNINITIALISE");
    if (system != nullptr)
        system->setModelsReady(false);
    unload();
    return QeGameComponent::release(factories);
}

void TrackSpaceComponent::unload()
{
    // Without an initialised system there are no models to empty, but the document references are
    // still dropped below.
    if (system != nullptr && system->isInitialised()) {
        // Art first, as it was built on the design layer; an empty layer clears to itself.
        for (int32_t layer = TrackSpaceSystem::kLayers - 1; layer >= 0; --layer) {
            TrackSpace* space = system->getTrackSpace(layer);
            space->clearBuild();
            space->clear();
        }
        // The layers were given this table through their property services, so they are emptied
        // first.
        system->destroyNameTable();
        TrackSplineSet* splines = system->getSplineSet();
        splines->clear(); // the refs own their knot splines
        // The next track may be of another size: give the arrays' storage back as well.
        splines->trackSplines.setCapacity(0, splines->trackSplines.getMaximum());
        splines->aiSplines.setCapacity(0, splines->aiSplines.getMaximum());
        splines->powerupSplines.setCapacity(0, splines->powerupSplines.getMaximum());
        splines->powerupSplineIndices.setCapacity(0, splines->powerupSplineIndices.getMaximum());
    }
    dropAssets();
}

void TrackSpaceComponent::dropAssets()
{
    dropReference(artAsset);
    dropReference(dataAsset);
    dropReference(splineAsset);
}

const QeObjectTypeInfo* TrackSpaceObject::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno registerTrackSpaceComponentTypes(QeComponentFactoryList& list, QeIAllocPool& pool, TrackSpaceSystem* system)
{
    // Set before the factory is added, so that a component made through the list gets this system.
    // The factory is shared, so another call redirects later components to its own system.
    s_componentFactory.system = system;
    const QEerrno first = list.add(s_componentFactory, pool);
    // Runs even when the first add failed, so one failure does not keep the other type from being
    // registered.
    const QEerrno second = list.add(s_objectFactory, pool);
    return second != QE_OK ? second : first;
}

} // namespace game
