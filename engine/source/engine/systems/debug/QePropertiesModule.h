// The properties module ("Properties"): owns the process-wide property registry and its one
// deferred-write block "update-thread", commits that block every update and swaps it at the
// synchronise point, keeps the live-edit server running and registers the console commands
// "set_property" and "get_property".
#pragma once
#include "engine/systems/debug/QeLiveEditManager.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class DnetCore;
class QeApplicationServices;
class QeIAllocPool;
class QePropertyBlock;
class QePropertyRegistry;
struct QeConsoleArgList;

class QePropertiesModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "Properties", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    static const uint32_t kDefaultQueueSize = 30720; // "Properties.messageQueueSize"

    ~QePropertiesModule() override;

    // Set up before initialise by whoever creates the module: the pool ("UPDATE",
    // "IXO_PROPERTIES"), the queue size and live-edit settings read from the configuration.
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    void setMessageQueueSize(uint32_t bytes) { queueSize = bytes; }
    void setLiveEditSettings(const QeLiveEditSettings& settings) { liveEditSettings = settings; }
    // The engine application hands over the tool link (null when it is off) after start-up,
    // when live edit is already initialised: it goes on to live edit too.
    // 12 when live edit cannot put its handler on the link (the module runs on without it).
    QEerrno setToolLink(DnetCore* link)
    {
        toolLink = link;
        return liveEdit.setLink(link);
    }
    DnetCore* getToolLink() const { return toolLink; }

    // Finds "Application" (22 when missing): pool ("UPDATE", "IXO_PROPERTIES") and settings.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 14 without a pool, 12 when the registry or block cannot be made, 37 when already done.
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override; // live edit, then the block's commit
    QEerrno synchronise() override;                        // swap, then collect
    QEerrno shutdown() override;

    QePropertyRegistry* getRegistry() const { return registry; }
    QePropertyBlock* getUpdateBlock() const { return updateBlock; }
    const QeLiveEditManager& getLiveEdit() const { return liveEdit; }
    QeLiveEditManager& getLiveEdit() { return liveEdit; }

    static QEerrno onSetProperty(const QeConsoleArgList& args, void* context);
    static QEerrno onGetProperty(const QeConsoleArgList& args, void* context);

private:
    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    QePropertyRegistry* registry = nullptr; // from pool
    QePropertyBlock* updateBlock = nullptr; // owned by the registry once registered
    DnetCore* toolLink = nullptr;
    uint32_t queueSize = kDefaultQueueSize;
    QeLiveEditSettings liveEditSettings;
    QeLiveEditManager liveEdit;
};

} // namespace qevo
