// The track's link to its track space. TrackSpaceComponent sits on the track's world object and
// names the three documents ("trackSpaceSpline", "trackSpaceData", "trackSpaceDataArt", each a
// data-buffer asset id); initialise takes a reference on each and queues the loading job, release
// waits for that job, announces "TRACKSPACEPREUNINITIALISE" and empties the layers and splines.
// TrackSpaceObject only marks objects that belong to the track space.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "tasks/jobs/QeWorkerJob.h"

namespace qevo {
class QeComponentFactoryList;
class QeDSTDataBufferAsset;
class QeIAllocPool;
} // namespace qevo

namespace game {

class TrackSpaceComponent;
class TrackSpaceSystem;

// Reads the documents and builds the models on a "generic_workers" worker, then posts its
// completion to the system; it sends nothing itself.
class TrackSpaceLoadJob : public qevo::QeWorkerJob {
public:
    void execute() override;
    const char* getName() const override { return "TrackSpaceLoadJob"; }
    uint32_t getSize() const override { return sizeof(TrackSpaceLoadJob); }

    TrackSpaceComponent* owner = nullptr;
};

class TrackSpaceComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrackSpaceCompo", parent "GameComp"

    explicit TrackSpaceComponent(TrackSpaceSystem* system = nullptr);
    ~TrackSpaceComponent() override; // drops what release has not
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    // The base initialise (its error is returned), the three assets (a missing one, or one of
    // another type, is left out), then the job is queued: 0; 14 without a system; the worker
    // set's code when the job cannot be queued (the references are dropped again).
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    // Waits for a job still running, sends "TRACKSPACEPREUNINITIALISE", unloads both layers and
    // the splines, drops the references, then the base release.
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override;

    // The job's work, on whatever thread runs it.
    void load();
    bool isLoadQueued() const { return queued; }

    qevo::QeDSTDataBufferAsset* getSplineAsset() const { return splineAsset; }
    qevo::QeDSTDataBufferAsset* getDataAsset() const { return dataAsset; }
    qevo::QeDSTDataBufferAsset* getArtAsset() const { return artAsset; }

private:
    void waitForLoad();
    void unload();
    void dropAssets();

    TrackSpaceLoadJob loadJob;
    TrackSpaceSystem* system;                        // not owned
    qevo::QeDSTDataBufferAsset* dataAsset = nullptr; // one reference each while held
    qevo::QeDSTDataBufferAsset* artAsset = nullptr;
    qevo::QeDSTDataBufferAsset* splineAsset = nullptr;
    bool queued = false;
};

class TrackSpaceObject : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrackSpaceObjec", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

// Both factories on `list`, their components from `pool`, each TrackSpaceComponent given
// `system`: the second registration's error, else the first's.
qevo::QEerrno registerTrackSpaceComponentTypes(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& pool,
                                               TrackSpaceSystem* system);

} // namespace game
