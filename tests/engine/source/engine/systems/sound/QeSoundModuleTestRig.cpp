/*
 * Builds a working sound module for a test and takes it down again. The constructor brings up what
 * the module depends on, each step using the ones before it: heap contexts and settings first,
 * then the storage and its asset system, the console, and last the object builder and event
 * system. The sound module is only registered there; start() resolves and initialises it, so a
 * test can check its result. The destructor stops the module first, while its neighbours are still
 * up. Console output reaches a test through a file-wide pointer that is set only while console()
 * runs.
 */
#include "QeSoundModuleTestRig.h"

#include "base/core/QeTrace.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "support/QeTestSupport.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeFrameTiming.h"

#include <cstring>

using namespace qevo;

namespace soundmodtest {

namespace {

// The trace hook is a plain function with no argument for its target, so the target sits here. It
// is null outside console(), and lines arriving then are dropped.
std::vector<std::string>* g_consoleLines = nullptr;

void collectConsole(const char* channel, const char* message)
{
    if (g_consoleLines != nullptr && channel != nullptr && strcmp(channel, "CONSOLE") == 0) {
        std::string line(message);
        // Strips every trailing newline: "a\n\n" is kept as "a", and a lone "\n" as an empty line
        // that still counts.
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        g_consoleLines->push_back(line);
    }
}

std::string heap(const char* name, uint32_t size)
{
    // A size of 0 yields no element at all, so the pool is absent from the context, not present
    // and empty.
    return size == 0 ? std::string() : "<HEAP name=\"" + std::string(name) + "\" size=\"" + std::to_string(size) + "\"/>";
}

} // namespace

SoundModuleRig::SoundModuleRig(const PoolSizes& sizes, const std::vector<std::string>& settings)
{
    EXPECT_EQ(contexts.setupRegions(1), QE_OK);
    EXPECT_EQ(contexts.setRegionRootPool(0, &root), QE_OK);
    qetest::XmlDoc update("<memorymap name=\"UPDATE\" shared=\"1\">" + heap("IXO_SOUND_META_DATA", sizes.metaData) +
                          heap("IXO_SOUND_GENERAL", sizes.general) +
                          heap("IXO_SOUND_SAMPLE_DATA_HEAP", sizes.sampleData) +
                          "<HEAP name=\"IXO_OTHER\" size=\"64K\"/></memorymap>");
    EXPECT_EQ(contexts.loadContext(update.reader, nullptr, 0), QE_OK);
    EXPECT_EQ(config.init(otherPool), QE_OK);
    for (const std::string& line : settings) {
        // Splits at the first '=', so "a=b=c" sets "a" to "b=c". A line without '=' sets the whole
        // line as both key and value, because npos + 1 wraps to 0.
        const size_t at = line.find('=');
        config.set(line.substr(0, at).c_str(), line.substr(at + 1).c_str());
    }
    application.setConfig(&config);
    application.setMemoryContexts(&contexts);

    // GoogleTest has a current test only while one runs, so a rig must be made inside a test, not
    // as a global.
    folder = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::string& dir = folder;
    qetest::writeFile(dir + "/data/system/readme.txt", "sound module test data");
    storage = std::make_unique<QeApplicationStorage>(&storagePool);
    QeApplicationStorageDesc desc;
    qeDefaultApplicationStorageDesc(&desc);
    desc.storagePool = &storagePool;
    desc.scratchPool = &storagePool;
    desc.assetSystemPool = &storagePool;
    desc.systemBundlePool = &storagePool;
    desc.tempBundlePool = &storagePool;
    desc.rootFolder = dir.c_str();
    EXPECT_EQ(storage->setUp(desc), QE_OK);
    application.useStorage(storage.get());

    EXPECT_EQ(QeDebugConsole::initialise(), QE_OK);
    builder.setPool(&otherPool);
    events.setPools(&otherPool, &otherPool, &otherPool);
    // Needs the storage set up above, which provides the asset system.
    events.setAssetSystem(storage->getAssetSystem());
    system.modules = {{"Application", &application}, {"GameObjectBuilder", &builder}, {"WorldObjects", &worldObjects},
                      {"DebugOSD", &debugOSD},       {"EventSystem", &events},     {"SoundModule", &module}};
    for (QeModule* m : {static_cast<QeModule*>(&builder), static_cast<QeModule*>(&events)}) {
        EXPECT_EQ(m->resolveDependencies(system), QE_OK);
        EXPECT_EQ(m->initialise(), QE_OK);
    }
}

SoundModuleRig::~SoundModuleRig()
{
    stop();
    events.shutdown();
    builder.shutdown();
    QeDebugConsole::shutdown();
    // The application lets go of the storage before it is destroyed, so it is not left with a
    // dangling pointer.
    application.useStorage(nullptr);
    storage.reset();
}

QEerrno SoundModuleRig::start()
{
    // Set before the outcome is known, so a start that fails halfway is still shut down by stop().
    started = true;
    const QEerrno err = module.resolveDependencies(system);
    return err != QE_OK ? err : module.initialise();
}

void SoundModuleRig::stop()
{
    if (!started)
        return;
    started = false;
    EXPECT_EQ(module.shutdown(), QE_OK);
}

void SoundModuleRig::update(double seconds)
{
    QeFrameTiming timing = {false, false, seconds, seconds, 0.0, 0.0};
    module.update(timing);
}

std::vector<std::string> SoundModuleRig::console(const char* line, QEerrno* result)
{
    std::vector<std::string> lines;
    g_consoleLines = &lines;
    QeTraceHook previous = qeSetTraceHook(&collectConsole);
    const QEerrno err = QeDebugConsole::execute(line);
    qeSetTraceHook(previous);
    g_consoleLines = nullptr;
    if (result != nullptr)
        *result = err;
    return lines;
}

QeDSTAsset* SoundModuleRig::create(uint32_t type, const std::string& bytes, uint64_t assetId)
{
    QeAssetFactory* factory = storage->getAssetSystem()->findFactory(type);
    if (factory == nullptr)
        return nullptr;
    // Each string is held by pointer so that growing the vector does not move it: a short string
    // keeps its characters inside the object, and the asset's data pointer would dangle. The
    // copies stay until the rig goes, even after destroy().
    blocks.push_back(std::make_unique<std::string>(bytes));
    std::string& block = *blocks.back();
    const QeDataBlock data{block.data(), uint32_t(block.size())};
    return factory->onAssetBufferCreate(data, QeDataBlock{nullptr, 0}, assetId, QeAssetPlacement{0, 1});
}

void SoundModuleRig::destroy(uint32_t type, QeDSTAsset* asset, uint64_t assetId)
{
    QeAssetFactory* factory = storage->getAssetSystem()->findFactory(type);
    ASSERT_NE(factory, nullptr);
    factory->onAssetDestroy(asset, assetId);
    factory->onAssetBufferDestroy(asset, assetId);
}

} // namespace soundmodtest
