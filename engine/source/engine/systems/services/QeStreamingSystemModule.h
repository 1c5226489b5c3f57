// The streaming system module ("StreamingSystem"): owns the streaming state (the "streaming"
// bundle set, the bundle maps and the frame's streaming queries) in the pool "IXO_STREAMING" of
// the "UPDATE" context, and the factory of bundle-map assets ('SPSM'). While active, each update
// brings the set to the bundles the frame's queries touch; while not, the queries are dropped and
// nothing is requested. The world control module switches it. Update thread.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeBundleLoader;
class QeBundleMapAssetFactory;
class QeDSTAssetSystem;
class QeIAllocPool;
class QeStreamingBundles;

class QeStreamingSystemModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "StreamingModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    ~QeStreamingSystemModule() override;

    // Set before initialise by whoever creates the module; otherwise taken from "Application".
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setAssetSystem(QeDSTAssetSystem* system) { assets = system; }
    void setBundleLoader(QeBundleLoader* bundleLoader) { loader = bundleLoader; }

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"
    // 88 without the pool; 12 when the state or the factory cannot be made (or without a bundle
    // loader to stream through); the registry's code for 'SPSM'. 37 when already done.
    QEerrno initialise() override;
    // 88 before initialise. Polls the set's loads; then the full streaming update (its result)
    // when active, else only clears the queries (0).
    QEerrno update(const QeFrameTiming& timing) override;
    // Unregisters the factory (its error returned at once), then frees it and the state. The
    // held bundles are not released here: the world's stop does that.
    QEerrno shutdown() override;

    void setActive(bool on) { active = on; }
    bool isActive() const { return active; }
    QeStreamingBundles* getStreaming() const { return streaming; }

private:
    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    QeDSTAssetSystem* assets = nullptr;
    QeBundleLoader* loader = nullptr;
    QeStreamingBundles* streaming = nullptr;    // from pool
    QeBundleMapAssetFactory* factory = nullptr; // from pool
    bool active = false;
};

} // namespace qevo
