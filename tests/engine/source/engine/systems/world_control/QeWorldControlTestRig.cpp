/*
 * Builds a small running engine around the world control module, so that tests can drive it by
 * hand without real bundle loading or a frame loop. The constructor registers the modules by name,
 * brings up the services and then the module under test; the destructor undoes this in a fixed
 * order. Between the two, a test calls update for each frame, console or lua for commands, and
 * complete to play the part of the bundle loader. Trace lines from updates and scripts gather in
 * printed, and exit messages in exitAllowed. Objects are created from stored descriptions, so a
 * restore can make them again.
 */
#include "QeWorldControlTestRig.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "base/core/QeTrace.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeAssetGroupTable.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"

#include <cstring>

using namespace qevo;

namespace worldtest {

namespace {

// The trace hook carries no context argument, so the target list has to live here. It is null
// whenever no Capture is alive, and lines are then dropped.
std::vector<std::string>* g_printed = nullptr;

void collect(const char* channel, const char* message)
{
    if (g_printed == nullptr || channel == nullptr || (strcmp(channel, "CONSOLE") != 0 && strcmp(channel, "SCRIPT") != 0))
        return;
    std::string line(message);
    // Removes trailing line breaks only, so "done\n\n" is stored as "done" and breaks inside a
    // message remain.
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    g_printed->push_back(line);
}

// Collects printed lines for as long as it lives.
struct Capture {
    // Captures must not be nested: the end of an inner one sets g_printed to null, and the outer
    // one would collect nothing more.
    explicit Capture(std::vector<std::string>* lines) : previous(qeSetTraceHook(&collect)) { g_printed = lines; }
    ~Capture()
    {
        qeSetTraceHook(previous);
        g_printed = nullptr;
    }
    QeTraceHook previous;
};

uint32_t onExitAllowed(void* context, QeMessage* message)
{
    static_cast<std::vector<int>*>(context)->push_back(static_cast<QeExitAllowedMessage*>(message)->flag);
    return QE_DISPATCH_CONTINUE;
}

} // namespace

WorldControlRig::WorldControlRig()
{
    QeIAllocPool& pool = rig.otherPool;
    applicationQueue = std::make_unique<QeMessageQueue>(&pool, &pool, "application_object");
    applicationQueue->registerHandlerFor("ExitAllowed", &onExitAllowed, &exitAllowed);
    bundleLoader = std::make_unique<QeBundleLoader>("bundleLoader", &staging, &pool, &pool, rig.folder->getStorage(),
                                                    true, "bundles/");
    // Dependencies are looked up by these names, so the table must be filled before the first
    // resolveDependencies below.
    rig.system.modules["Properties"] = &properties;
    rig.system.modules["WorldMsgDisp"] = &dispatcher;
    rig.system.modules["WorldObjectControl"] = &objectControl;
    rig.system.modules["StreamingSystem"] = &streamingModule;
    rig.system.modules["RendererModule"] = &renderer;
    rig.system.modules["InputSystem"] = &rig.module;
    properties.setPool(&pool);
    rig.worldObjects.setPool(&pool);
    dispatcher.setPool(&pool);
    objectControl.setPool(&pool);
    streamingModule.setPool(&pool);
    streamingModule.setBundleLoader(bundleLoader.get());
    // Each module is resolved and initialised in turn, all of them before rig.start and the module
    // under test.
    for (QeModule* m : {static_cast<QeModule*>(&properties), static_cast<QeModule*>(&rig.worldObjects),
                        static_cast<QeModule*>(&dispatcher), static_cast<QeModule*>(&objectControl),
                        static_cast<QeModule*>(&streamingModule)}) {
        EXPECT_EQ(m->resolveDependencies(rig.system), QE_OK);
        EXPECT_EQ(m->initialise(), QE_OK);
    }
    EXPECT_EQ(rig.start(), QE_OK);
    module.setPool(&rig.pool);
    module.setBundleLoader(bundleLoader.get());
    // The code is stored, not asserted, because gtest's ASSERT macros cannot be used in a
    // constructor; the fixtures check it in SetUp.
    initialised = module.resolveDependencies(rig.system);
    if (initialised == QE_OK)
        initialised = module.initialise();
}

WorldControlRig::~WorldControlRig()
{
    // The sets are missing when initialise did not get that far, so they are tested for null
    // before anything is released.
    if (module.getManualSet() != nullptr) {
        manual().releaseAll();
        global().releaseAll();
    }
    if (module.getStreamingSet() != nullptr)
        streaming().releaseAll();
    module.shutdown();
    rig.releaseComponents();
    if (rig.worldObjects.getList() != nullptr)
        rig.worldObjects.getList()->removeAll();
    rig.stop();
    // The services shut down in the reverse of the order in which the constructor initialised
    // them.
    streamingModule.shutdown();
    objectControl.shutdown();
    dispatcher.shutdown();
    rig.worldObjects.shutdown();
    properties.shutdown();
    // Modules were given this loader as a plain pointer, so it may go only after all of them have
    // shut down.
    bundleLoader.reset();
    applicationQueue.reset();
}

void WorldControlRig::update(double seconds)
{
    Capture capture(&printed);
    QeFrameTiming timing = {};
    timing.gameDelta = seconds;
    timing.realDelta = seconds;
    // The dispatcher runs again after the module, so messages posted during this frame are
    // delivered in the same update and not one update later.
    dispatcher.update(timing);
    objectControl.update(timing);
    streaming().update();
    module.update(timing);
    dispatcher.update(timing);
    applicationQueue->dispatch();
}

uint32_t WorldControlRig::updateUntil(uint32_t state, uint32_t limit)
{
    // Returns the number of updates used, 0 if the state already held. A result equal to limit can
    // mean that the state was not reached, so callers check it themselves.
    uint32_t n = 0;
    while (loader().getState() != state && n < limit) {
        update();
        ++n;
    }
    return n;
}

std::vector<std::string> WorldControlRig::console(const char* line, QEerrno* result)
{
    std::vector<std::string> lines = rig.console(line, result);
    // Delivers the messages the command posted, so the caller can look at exitAllowed straight
    // after the call.
    applicationQueue->dispatch();
    return lines;
}

QEerrno WorldControlRig::lua(const char* text)
{
    // Lives until the function returns, so lines printed during the dispatch are collected as
    // well.
    Capture capture(&printed);
    const QEerrno err = rig.lua(text);
    applicationQueue->dispatch();
    return err;
}

QEerrno WorldControlRig::addGroups(const char* document)
{
    QeMemoryReadStream stream(document, uint32_t(strlen(document)));
    QeXmlReader reader(&stream, &rig.otherPool, 768);
    return module.getAssetGroups()->readDocument(reader, QE_ASSET_GROUPS_ADD);
}

void WorldControlRig::complete(QeBundleHandleList& handles, bool loads, QEerrno error)
{
    for (const QeBundleRequestRef& handle : handles) {
        // Finished handles are left alone, which lets callers pass the same list in every round.
        if (handle->status() != QE_EINPROGRESS)
            continue;
        if (error != QE_OK)
            handle->complete(loads ? QE_BUNDLE_LOAD_FAILED : QE_BUNDLE_UNLOAD_FAILED, error);
        else
            handle->complete(loads ? QE_BUNDLE_LOADED : QE_BUNDLE_UNLOADED, QE_OK);
    }
}

// Requests the bundle, completes the request at once, and updates the set so that it takes in the
// result.
void WorldControlRig::holdLoaded(QeBundleSet& set, const char* path)
{
    QeBundleHandleList handles(rig.otherPool);
    ASSERT_EQ(set.requestBundles(&path, 1, &handles), QE_OK);
    complete(handles);
    set.update();
}

QeWorldObjectRecord* WorldControlRig::makeObject(const char* name, uint8_t idByte)
{
    rig.ensureInputTemplate();
    // The description is kept so that remakeObjects can build the object again with the same name
    // and id. It sits behind a unique_ptr, so d stays valid when the vector grows.
    descriptions.emplace_back(std::make_unique<QeGameObjectInstance>(rig.otherPool));
    QeGameObjectInstance* d = descriptions.back().get();
    d->setTemplateName("inputonly");
    d->name.assign(name);
    memset(d->uniqueId, idByte, sizeof(d->uniqueId));
    QeWorldObjectRecord* record = nullptr;
    // A failure is recorded but does not end the test, and the record may then be null; callers
    // that use it should check.
    EXPECT_EQ(rig.worldObjects.createObject(*d, &record, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
    return record;
}

void WorldControlRig::remakeObjects()
{
    // Goes through every description in order of creation, including those of objects destroyed
    // since.
    for (auto& d : descriptions) {
        QeWorldObjectRecord* record = nullptr;
        EXPECT_EQ(rig.worldObjects.createObject(*d, &record, QE_WORLD_OBJECT_MODE_ACTIVE), QE_OK);
    }
}

std::vector<std::string> WorldControlRig::objectNames() const
{
    std::vector<std::string> names;
    // Names come from the active objects only, in list order.
    for (QeWorldObjectRecord* record : rig.worldObjects.getList()->getActive())
        names.push_back(record->getName());
    return names;
}

} // namespace worldtest
