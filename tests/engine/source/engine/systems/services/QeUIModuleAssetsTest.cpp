// The UI module's font and text-style asset factories: the project's "ui_text" bundle, loaded by
// the real bundle loader into a loose scratch folder, fills the UI system's font manager, and its
// unload takes the fonts out again (the styles stay). Single assets through the registered
// factories cover what the bundle cannot: a malformed half, a second copy of a loaded half, and
// XAnim databases.
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/services/QeUIAssets.h"
#include "engine/systems/services/QeUIModule.h"
#include "QeUIDocumentWriter.h"
#include "QeUIModuleTestRig.h"
#include "architecture/high_level/ui/QeUINodeRegistry.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace qevo;

namespace {

// Exercises the UI module's asset factories on a real storage, through a bundle load and by
// calling the factories directly as a bundle section would. The fixture joins storage, application
// and module; create() and destroy() then stand for an asset arriving and leaving. Fonts and XAnim
// databases take effect inside those calls, while packages and layouts reach the UI system, and
// leave it, at a later module.update(). Tests therefore look at the state on both sides of an
// update, and must not touch an asset once it went to destroy().
const char* const kProjectFonts[] = {"grobold_osd_2d", "Groboldov_3d", "Japanese_std_2d", "Russian_2d", "Polish_2d", "icons"};

// Opens the base class's storage setters to the fixture. Passing null clears the storage and its
// manager together, so neither is left pointing at a storage that is about to be destroyed.
class Application : public QeApplicationServices {
public:
    void useStorage(QeApplicationStorage* storage)
    {
        setStorage(storage);
        setStorageManager(storage != nullptr ? storage->getStorageManager() : nullptr);
    }
};

// A UI module over an application whose storage is a scratch folder holding the built "ui_text".
class UIModuleAssets : public ::testing::Test {
protected:
    // Order matters: the bundle files must be in the scratch folder before the storage is set up
    // over it, and the storage must be in the application before the module resolves its links. A
    // fatal check here makes gtest skip the test body but still run TearDown.
    void SetUp() override
    {
        // The folder takes its name from the running test, so tests of this fixture do not share
        // files.
        folder = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (const char* file : {"_toc.bundle", "syst.bundle", "temp.bundle"}) {
            const std::string bytes = qetest::readFile(qetest::binaryDir() + "/data/bundles/ui_text/" + file);
            // An empty read means the built bundle was not found beside the test binary. Stopping
            // here names the file, instead of leaving a load to fail later for a less obvious
            // reason.
            ASSERT_FALSE(bytes.empty()) << file;
            qetest::writeFile(folder + "/data/bundles/ui_text/" + file, bytes);
        }
        storage = std::make_unique<QeApplicationStorage>(&storagePool);
        QeApplicationStorageDesc desc;
        qeDefaultApplicationStorageDesc(&desc);
        // One pool serves all five roles, so the test needs no sizing for each of them.
        desc.storagePool = &storagePool;
        desc.scratchPool = &storagePool;
        desc.assetSystemPool = &storagePool;
        desc.systemBundlePool = &storagePool;
        desc.tempBundlePool = &storagePool;
        // This points into the fixture's own string. That string is the last member and so the
        // first destroyed, which is one reason TearDown resets the storage explicitly.
        desc.rootFolder = folder.c_str();
        ASSERT_EQ(storage->setUp(desc), QE_OK);
        application.useStorage(storage.get());
        system.modules = {{"Application", &application}, {"UIModule", &module}};
        // Adds the other modules the UI module links to. It follows the assignment above because
        // that replaces the whole map and would drop them.
        links.addTo(system);
        // The pool is set before the module initialises, so that uiPool's live count can serve as
        // a leak check in the threaded test.
        module.setPool(&uiPool);
        ASSERT_EQ(module.resolveDependencies(system), QE_OK);
        ASSERT_EQ(module.initialise(), QE_OK);
        ASSERT_NE(fonts(), nullptr);
    }
    // Tears down in the reverse of the set-up: the module goes first, while the asset system its
    // factories are registered with still exists, then the application's pointers are cleared, and
    // only then is the storage destroyed.
    void TearDown() override
    {
        module.shutdown();
        application.useStorage(nullptr);
        storage.reset();
    }

    // Goes through the current UI system on each call, so it may not be used after
    // onContextLeft(), when getUISystem() is null.
    QeUIFontManager* fonts() { return module.getUISystem()->getFontManager(); }
    QeDSTAssetSystem& assets() { return *storage->getAssetSystem(); }

    // Steps the storage (the "syst" section makes the assets) and the module until the request
    // has an answer; false when none came in time.
    bool stepUntilAnswered(QeBundleRequestRef& request)
    {
        // A steady clock keeps the limit independent of changes to the system time.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
        QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
        while (request->status() == QE_EINPROGRESS && std::chrono::steady_clock::now() < limit) {
            // Both sides must be stepped: the storage moves the bundle request on, and the module
            // takes over what the sections made. The short sleep yields the processor to other
            // threads between steps.
            storage->update();
            module.update(timing);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // True means only that the request ended, whether well or badly. Callers check
        // getOutcome() for the result.
        return request->status() != QE_EINPROGRESS;
    }

    // One asset through the registered factory over `bytes` (kept by the fixture).
    QeDSTAsset* create(uint32_t type, const std::string& bytes, uint64_t id)
    {
        // The lookup goes through the asset system, so this also proves that the type is
        // registered. Null comes back both for an unregistered type and for a factory that refuses
        // the asset.
        QeAssetFactory* factory = assets().findFactory(type);
        if (factory == nullptr)
            return nullptr;
        // Each block is a separately allocated string, because the factory is handed a raw pointer
        // to its characters. Held by value, short strings could move their characters whenever the
        // vector grew. A block stays until blocks is cleared or the fixture ends; destroy() does
        // not free it.
        blocks.push_back(std::make_unique<std::string>(bytes));
        QeDataBlock data{blocks.back()->data(), uint32_t(blocks.back()->size())};
        return factory->onAssetBufferCreate(data, QeDataBlock{nullptr, 0}, id, QeAssetPlacement{0, 1});
    }
    // Takes an asset out in two steps, first the asset and then its buffer, with the id it was
    // created under. The fatal check returns from this helper only, not from the calling test.
    void destroy(uint32_t type, QeDSTAsset* asset, uint64_t id)
    {
        QeAssetFactory* factory = assets().findFactory(type);
        ASSERT_NE(factory, nullptr);
        factory->onAssetDestroy(asset, id);
        factory->onAssetBufferDestroy(asset, id);
    }

    // Ties the inter-thread directory to the fixture's lifetime. As a member declared after its
    // two heaps, it is initialised once they exist and shut down before they are destroyed.
    struct Directory {
        Directory(qetest::QeTestHeap* generic, qetest::QeTestHeap* storage)
        {
            QeInterThreadDirectory::initialise(generic, storage);
        }
        ~Directory() { QeInterThreadDirectory::shutdown(); }
    };
    // Members are destroyed from the bottom up, so the declaration order is part of the set-up:
    // heaps and pools stand above the storage, the module system and the module that use them.
    qetest::QeTestHeap directoryGeneric{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap directoryStorage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
    Directory directory{&directoryGeneric, &directoryStorage};
    qetest::QeTestPool otherPool;
    qetest::QeTestPool uiPool;
    QeMemorySystem storagePool{QeAllocDesc("IXO_STORAGE")};
    std::unique_ptr<QeApplicationStorage> storage;
    qetest::QeFakeModuleSystem system{&otherPool};
    qetest::QeUIModuleLinks links;
    Application application;
    QeUIModule module;
    // The bytes given to the factories by create(), newest last. Tests overwrite or clear them to
    // imitate a section that reuses or frees its block.
    std::vector<std::unique_ptr<std::string>> blocks;
    std::string folder;
};

// Reads a built data file next to the test binary. Callers that depend on the content check that
// it is not empty.
std::string projectFile(const std::string& path)
{
    return qetest::readFile(qetest::binaryDir() + "/data/" + path);
}

} // namespace

// Follows one bundle through load, unload, load and unload, stepping storage and module until each
// request is answered.
TEST_F(UIModuleAssets, TheTextBundleLoadsTheProjectFontsAndStylesAndItsUnloadReleasesTheFonts)
{
    QeBundleLoader& loader = *storage->getBundleLoader();
    QeBundleRequestRef load = loader.requestLoad("ui_text");
    ASSERT_TRUE(load);
    ASSERT_TRUE(stepUntilAnswered(load));
    EXPECT_EQ(load->getOutcome(), uint32_t(QE_BUNDLE_LOADED));

    // Six is the number of names in kProjectFonts. Together with the lookups below, this shows
    // that the bundle brings those fonts and no others.
    EXPECT_EQ(fonts()->fontCount(), 6u);
    for (const char* name : kProjectFonts) {
        const QeUIFont* font = fonts()->find(name);
        ASSERT_NE(font, nullptr) << name;
        // A font is filled by two assets: the metadata file gives hasMetadata() and the database
        // file gives hasEffects(). Both must hold for the font to be whole.
        EXPECT_TRUE(font->hasMetadata()) << name;
        EXPECT_TRUE(font->hasEffects()) << name;
        // A known name must give its own font, not the fallback.
        EXPECT_EQ(fonts()->fontOrDefault(name), font) << name;
    }
    EXPECT_NE(fonts()->find("grobold_osd_2d")->record(u'A'), nullptr);
    // The style is tested by its values, to show that the document was really read and not just
    // registered under a name.
    const QeUITextStyle* title = fonts()->findStyle("menu_title");
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->fontName, "Groboldov_3d");
    EXPECT_EQ(title->halign, QE_UI_ALIGN_CENTRE);
    EXPECT_EQ(title->textCase, 1);
    EXPECT_FLOAT_EQ(title->height, 0.6f);
    // An unknown name resolves to the document's "default".
    EXPECT_STREQ(qeUIResolveTextStyle(*fonts(), "no_such_style")->fontName, "grobold_osd_2d");

    QeBundleRequestRef unload = loader.requestUnload("ui_text");
    ASSERT_TRUE(unload);
    ASSERT_TRUE(stepUntilAnswered(unload));
    EXPECT_EQ(unload->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_EQ(fonts()->fontCount(), 0u) << "both halves of every font left";
    EXPECT_NE(fonts()->findStyle("menu_title"), nullptr) << "styles outlive their document";

    // Loaded again, the fonts come back whole.
    QeBundleRequestRef again = loader.requestLoad("ui_text");
    ASSERT_TRUE(again);
    ASSERT_TRUE(stepUntilAnswered(again));
    EXPECT_EQ(again->getOutcome(), uint32_t(QE_BUNDLE_LOADED));
    EXPECT_EQ(fonts()->fontCount(), 6u);
    // Unloads again and waits for the answer, so that no request is still in progress when
    // TearDown destroys the storage.
    QeBundleRequestRef last = loader.requestUnload("ui_text");
    ASSERT_TRUE(last);
    ASSERT_TRUE(stepUntilAnswered(last));
}

// Runs both arrival orders of the two halves of one font. In each, the half that came first also
// leaves first, so each kind of half is once the one that remains.
TEST_F(UIModuleAssets, EitherHalfMayComeFirstAndEachLeavingKeepsTheOther)
{
    const std::string database = projectFile("fonts/Polish_2d.uifd");
    const std::string metadata = projectFile("fonts/Polish_2d.uifm");
    ASSERT_FALSE(database.empty());
    ASSERT_FALSE(metadata.empty());
    struct Order {
        uint32_t first, second;
    };
    for (const Order& order : {Order{QE_UI_FONT_DATABASE_ASSET, QE_UI_FONT_METADATA_ASSET},
                               Order{QE_UI_FONT_METADATA_ASSET, QE_UI_FONT_DATABASE_ASSET}}) {
        // Picks the file that belongs to the asset type. It returns a copy, which create() copies
        // again into its own block.
        auto bytes = [&](uint32_t type) { return type == QE_UI_FONT_DATABASE_ASSET ? database : metadata; };
        QeDSTAsset* a = create(order.first, bytes(order.first), 1);
        QeDSTAsset* b = create(order.second, bytes(order.second), 2);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const QeUIFont* font = fonts()->find("Polish_2d");
        ASSERT_NE(font, nullptr);
        EXPECT_TRUE(font->hasMetadata() && font->hasEffects());
        destroy(order.first, a, 1);
        // The font is looked up again after the departure, so the check concerns what the manager
        // holds now and not a pointer from before.
        font = fonts()->find("Polish_2d");
        ASSERT_NE(font, nullptr) << "the second half keeps the font";
        // With the database first, order.second is the metadata type: once the database has left,
        // hasEffects() must be false and hasMetadata() true. The second pass expects the opposite.
        EXPECT_EQ(font->hasEffects(), order.second == QE_UI_FONT_DATABASE_ASSET);
        EXPECT_EQ(font->hasMetadata(), order.second == QE_UI_FONT_METADATA_ASSET);
        destroy(order.second, b, 2);
        // The font goes with its last half. This also lets the second pass start without it, under
        // the same ids.
        EXPECT_EQ(fonts()->find("Polish_2d"), nullptr);
    }
}

// Loads both halves of a font, then sends assets that must not change it through the same
// factories. Each one still comes back as a non-null asset, and its departure has to leave the
// loaded font whole.
TEST_F(UIModuleAssets, ARefusedHalfLoadsAsAnEmptyAssetWhoseLeavingUnloadsNothing)
{
    const std::string metadata = projectFile("fonts/icons.uifm");
    const std::string database = projectFile("fonts/icons.uifd");
    QeDSTAsset* first = create(QE_UI_FONT_METADATA_ASSET, metadata, 1);
    QeDSTAsset* effects = create(QE_UI_FONT_DATABASE_ASSET, database, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(effects, nullptr);
    struct Case {
        const char* what;
        uint32_t type;
        std::string bytes;
    };
    // The two copies are valid files whose place is already taken, so removing them by font name
    // alone would take out the loaded halves. The two malformed files cannot be read at all. The
    // last row is no font half; it shows that an empty style document also loads and leaves
    // without harm.
    const Case cases[] = {
        {"a second copy of the metadata", QE_UI_FONT_METADATA_ASSET, metadata},
        {"a second copy of the database", QE_UI_FONT_DATABASE_ASSET, database},
        {"malformed metadata", QE_UI_FONT_METADATA_ASSET, "not a font"},
        {"a malformed database", QE_UI_FONT_DATABASE_ASSET, "not a font"},
        {"an empty style document", QE_UI_TEXT_STYLE_ASSET, ""},
    };
    for (const Case& c : cases) {
        QeDSTAsset* asset = create(c.type, c.bytes, 3);
        ASSERT_NE(asset, nullptr) << c.what;
        // Destroying the refused asset is the real test: it must not take the accepted half with
        // it.
        destroy(c.type, asset, 3);
        const QeUIFont* font = fonts()->find("icons");
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_TRUE(font->hasMetadata() && font->hasEffects()) << c.what;
    }
    // The accepted halves still own the font, so their leaving is what empties the manager.
    destroy(QE_UI_FONT_METADATA_ASSET, first, 1);
    destroy(QE_UI_FONT_DATABASE_ASSET, effects, 2);
    EXPECT_EQ(fonts()->fontCount(), 0u);
}

TEST_F(UIModuleAssets, ShutdownUnregistersTheFactories)
{
    // The types are checked before and after, since a missing factory after the shutdown proves
    // nothing unless it was there before.
    const uint32_t types[] = {QE_UI_PACKAGE_ASSET,    QE_UI_FONT_DATABASE_ASSET, QE_UI_LAYOUT_ASSET,
                              QE_UI_FONT_METADATA_ASSET, QE_UI_TEXT_STYLE_ASSET, QE_UI_XANIM_DATABASE_ASSET};
    for (uint32_t type : types)
        EXPECT_NE(assets().findFactory(type), nullptr);
    // TearDown calls shutdown() once more after this, so a second call has to be harmless.
    EXPECT_EQ(module.shutdown(), QE_OK);
    for (uint32_t type : types)
        EXPECT_EQ(assets().findFactory(type), nullptr);
}

// An XAnim database is registered with the UI system within create() and removed within destroy(),
// with no module update in between.
TEST_F(UIModuleAssets, AnXAnimDatabaseIsRegisteredWhileItsAssetIsLoaded)
{
    ASSERT_TRUE(module.getUISystem()->isInitialised());
    QeUISystem& ui = *module.getUISystem();
    const std::string bytes = projectFile("ui/test/sample_xanim.uixa");
    ASSERT_FALSE(bytes.empty());
    QeDSTAsset* first = create(QE_UI_XANIM_DATABASE_ASSET, bytes, 1);
    ASSERT_NE(first, nullptr);
    // The id is read while the asset is alive, as it is needed after the asset's own checks.
    const int32_t animId = static_cast<QeUIXAnimDatabaseAsset*>(first)->animId;
    EXPECT_NE(ui.findXAnimDatabase(animId), nullptr);
    EXPECT_EQ(ui.getXAnimDatabaseCount(), 1u);
    // An unreadable database loads as an asset the system never took: its leaving removes nothing.
    QeDSTAsset* unreadable = create(QE_UI_XANIM_DATABASE_ASSET, "no database", 2);
    ASSERT_NE(unreadable, nullptr);
    // Gives the unreadable asset the id of the loaded database. If removal went by the id alone,
    // destroying this asset would take out the other one's database, and the count below would
    // fall from 1 to 0.
    static_cast<QeUIXAnimDatabaseAsset*>(unreadable)->animId = animId;
    destroy(QE_UI_XANIM_DATABASE_ASSET, unreadable, 2);
    EXPECT_EQ(ui.getXAnimDatabaseCount(), 1u);
    destroy(QE_UI_XANIM_DATABASE_ASSET, first, 1);
    EXPECT_EQ(ui.getXAnimDatabaseCount(), 0u);
}

namespace {

// Turns XML into the binary document the factories read. The result is built from a range, so zero
// bytes inside it are kept. The check is an EXPECT because gtest's fatal checks cannot be used in
// a function that returns a value.
std::string compiled(const std::string& xml)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(qetool::buildUIDocument(xml.data(), xml.size(), &out, &error)) << error;
    return std::string(out.begin(), out.end());
}

// Two screens and one stage with a scene. Tests look up "first" and "second" by name, and other
// packages reuse the name "stage" to provoke a clash.
const char* const kPackage = "<package name=\"p\"><screens><node type=\"UISC\" name=\"first\"/>"
                             "<node type=\"UISC\" name=\"second\"/></screens><stages><node type=\"UIST\" "
                             "name=\"stage\"><node type=\"UISE\" name=\"scene\"/></node></stages></package>";
// An element nested in another, so that reading the layout has to build a tree of more than one
// level.
const char* const kLayout = "<layout name=\"t\" type=\"Scene\"><element name=\"E\" type=\"eNull\" elementId=\"200\">"
                            "<element name=\"F\" type=\"eNull\" elementId=\"201\"/></element></layout>";

} // namespace

// Follows a package from filing to removal, then covers two short lives: one that leaves before an
// update saw it, and one whose bytes cannot be read.
TEST_F(UIModuleAssets, APackageIsBuiltOverFramesAndRemovedWithItsAsset)
{
    QeUISystem& ui = *module.getUISystem();
    QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
    const std::string bytes = compiled(kPackage);
    QeUIAsset* asset = static_cast<QeUIAsset*>(create(QE_UI_PACKAGE_ASSET, bytes, 1));
    ASSERT_NE(asset, nullptr);
    // The bundle's thread only files it: the build starts at the module's update, on its thread.
    EXPECT_EQ(asset->package, 0u);
    EXPECT_EQ(ui.getQueuedPackages(), 0u);
    EXPECT_TRUE(asset->loading.load());
    module.update(timing);
    // One update is enough to give the package its nonzero number, though the build itself may
    // need further frames.
    EXPECT_NE(asset->package, 0u);
    // The limit of 100 frames makes a build that never ends fail at the check below instead of
    // hanging the test.
    for (int frame = 0; frame < 100 && asset->loading.load(); ++frame)
        module.update(timing);
    EXPECT_FALSE(asset->loading.load());
    EXPECT_EQ(asset->result, QE_OK);
    EXPECT_NE(ui.findScreen("first"), nullptr);
    EXPECT_EQ(ui.getStages()->size(), 1u);
    destroy(QE_UI_PACKAGE_ASSET, asset, 1);
    // Its departure reaches the UI system on the update thread too, at the next hand-over.
    EXPECT_NE(ui.findScreen("first"), nullptr);
    module.update(timing);
    EXPECT_EQ(ui.findScreen("first"), nullptr);
    EXPECT_EQ(ui.getStages()->size(), 0u);

    // Leaving before its build ran: the build is dropped, never reading the freed document.
    QeUIAsset* early = static_cast<QeUIAsset*>(create(QE_UI_PACKAGE_ASSET, bytes, 2));
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->loading.load());
    destroy(QE_UI_PACKAGE_ASSET, early, 2);
    // Nothing was queued, because no update ran between create and destroy. The update that
    // follows must not bring the screen back.
    EXPECT_EQ(ui.getQueuedPackages(), 0u);
    module.update(timing);
    EXPECT_EQ(ui.findScreen("first"), nullptr);

    // Bytes that are no document give an asset the UI system never saw.
    QeUIAsset* broken = static_cast<QeUIAsset*>(create(QE_UI_PACKAGE_ASSET, "not a document", 3));
    ASSERT_NE(broken, nullptr);
    // An unreadable document is never marked as loading, so code that waits on this flag does not
    // wait for it.
    EXPECT_FALSE(broken->loading.load());
    EXPECT_EQ(broken->package, 0u);
    destroy(QE_UI_PACKAGE_ASSET, broken, 3);
}

// Covers a layout's whole life, then repeats load and release in both render states, and ends with
// a layout that leaves early and one that cannot be read.
TEST_F(UIModuleAssets, ALayoutIsReadIntoATreeAndReleasedKeepingTheRenderState)
{
    QeUISystem& ui = *module.getUISystem();
    QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
    const std::string bytes = compiled(kLayout);
    QeUILayoutDSTAsset* asset = static_cast<QeUILayoutDSTAsset*>(create(QE_UI_LAYOUT_ASSET, bytes, 1));
    ASSERT_NE(asset, nullptr);
    // Read from the module's update on: the walk of the layouts runs on that thread.
    EXPECT_FALSE(asset->handedOver);
    // Pending and loaded are added so that one check covers both: the UI system does not know the
    // layout yet, in either state.
    EXPECT_EQ(ui.getPendingLayouts() + ui.getLoadedLayouts(), 0u);
    module.update(timing);
    EXPECT_TRUE(asset->handedOver);
    for (int frame = 0; frame < 100 && ui.getPendingLayouts() > 0; ++frame)
        module.update(timing);
    ASSERT_EQ(ui.getLoadedLayouts(), 1u);
    EXPECT_EQ(asset->layout.result, QE_OK);
    EXPECT_NE(asset->layout.root, nullptr);
    // One pass releases a layout while the system is render ready and the other while it is not.
    // Releasing must keep whichever state it finds, so testing a single state could miss a release
    // that simply sets a fixed one.
    for (bool ready : {true, false}) {
        QeUILayoutDSTAsset* other = static_cast<QeUILayoutDSTAsset*>(create(QE_UI_LAYOUT_ASSET, bytes, 2));
        ASSERT_NE(other, nullptr);
        module.update(timing);
        for (int frame = 0; frame < 100 && ui.getPendingLayouts() > 0; ++frame)
            module.update(timing);
        if (ready)
            module.refreshLayout();
        else
            ui.beginRefresh();
        ASSERT_EQ(ui.isRenderReady(), ready);
        // Two layouts are loaded here, the one from above and this one. The count stays at 2 until
        // the next update and then drops to 1.
        destroy(QE_UI_LAYOUT_ASSET, other, 2);
        EXPECT_EQ(ui.getLoadedLayouts(), 2u) << "released at the next hand-over, on the update thread";
        module.update(timing);
        EXPECT_EQ(ui.getLoadedLayouts(), 1u);
        EXPECT_EQ(ui.isRenderReady(), ready) << "the render state as it was";
    }
    destroy(QE_UI_LAYOUT_ASSET, asset, 1);
    module.update(timing);
    EXPECT_EQ(ui.getLoadedLayouts(), 0u);

    // Leaving before the module's update: never handed over, never read from freed memory.
    QeUILayoutDSTAsset* early = static_cast<QeUILayoutDSTAsset*>(create(QE_UI_LAYOUT_ASSET, bytes, 4));
    ASSERT_NE(early, nullptr);
    destroy(QE_UI_LAYOUT_ASSET, early, 4);
    module.update(timing);
    EXPECT_EQ(ui.getPendingLayouts() + ui.getLoadedLayouts(), 0u);

    QeUILayoutDSTAsset* broken = static_cast<QeUILayoutDSTAsset*>(create(QE_UI_LAYOUT_ASSET, "not a document", 3));
    ASSERT_NE(broken, nullptr);
    module.update(timing);
    // An update did run, so the flag is still false because the layout was refused, not because
    // its turn had not come.
    EXPECT_FALSE(broken->handedOver);
    EXPECT_EQ(ui.getPendingLayouts() + ui.getLoadedLayouts(), 0u);
    destroy(QE_UI_LAYOUT_ASSET, broken, 3);
}

// Covers assets whose UI system has gone while their factories are still registered.
TEST_F(UIModuleAssets, AssetsLeavingAfterTheContextWasLeftReachNoUISystem)
{
    const std::string layout = compiled(kLayout);
    QeDSTAsset* asset = create(QE_UI_LAYOUT_ASSET, layout, 1);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(module.onContextLeft(), QE_OK);
    EXPECT_EQ(module.getUISystem(), nullptr);
    destroy(QE_UI_LAYOUT_ASSET, asset, 1); // the system that listed it is gone
    // Without a UI system the two types differ: a package is refused with null, while a layout is
    // still created and simply stays without a hand-over.
    EXPECT_EQ(create(QE_UI_PACKAGE_ASSET, compiled(kPackage), 2), nullptr);
    QeDSTAsset* later = create(QE_UI_LAYOUT_ASSET, layout, 3);
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(static_cast<QeUILayoutDSTAsset*>(later)->handedOver);
    destroy(QE_UI_LAYOUT_ASSET, later, 3);
}

// The section frees its block once it has let an asset go, while the UI system may still build
// from the asset or let it go later on its own thread: packages and layouts read their own copy.
TEST_F(UIModuleAssets, PackagesAndLayoutsReadTheirOwnCopyOfTheSectionsBlock)
{
    QeUISystem& ui = *module.getUISystem();
    QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
    QeUIAsset* package = static_cast<QeUIAsset*>(create(QE_UI_PACKAGE_ASSET, compiled(kPackage), 1));
    ASSERT_NE(package, nullptr);
    // Overwrites the block just passed to the factory, before any update has run. blocks.back() is
    // that block only until the next create(), so each fill must directly follow its own create. A
    // build that still read the section's block would find 0xdd bytes instead of a document.
    std::fill(blocks.back()->begin(), blocks.back()->end(), '\xdd');
    QeUILayoutDSTAsset* layout = static_cast<QeUILayoutDSTAsset*>(create(QE_UI_LAYOUT_ASSET, compiled(kLayout), 2));
    ASSERT_NE(layout, nullptr);
    std::fill(blocks.back()->begin(), blocks.back()->end(), '\xdd');
    // The handedOver test is needed because the pending count is also 0 before the layout has been
    // handed over, so that count alone cannot show that the layout was read.
    for (int frame = 0; frame < 100 && (package->loading.load() || ui.getPendingLayouts() > 0 || !layout->handedOver);
         ++frame)
        module.update(timing);
    EXPECT_EQ(package->result, QE_OK);
    EXPECT_NE(ui.findScreen("second"), nullptr);
    ASSERT_EQ(ui.getLoadedLayouts(), 1u);
    EXPECT_EQ(layout->layout.result, QE_OK);
    EXPECT_NE(layout->layout.root, nullptr);
    destroy(QE_UI_PACKAGE_ASSET, package, 1);
    destroy(QE_UI_LAYOUT_ASSET, layout, 2);
    module.update(timing);
    EXPECT_EQ(ui.findScreen("second"), nullptr);
    EXPECT_EQ(ui.getLoadedLayouts(), 0u);
}

// Packages and layouts arrive and leave on this thread (the bundle section's) while another runs
// the module's updates, each asset leaving at a different point of its hand-over and build: every
// departure is let go by the UI system and freed on the update thread, and nothing is left.
TEST_F(UIModuleAssets, PackagesAndLayoutsComeAndGoBesideTheUpdateThread)
{
    QeUISystem& ui = *module.getUISystem();
    const std::string package = compiled(kPackage);
    const std::string layout = compiled(kLayout);
    QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
    // One of each built and let go first, so the UI system's own lists have grown already.
    QeDSTAsset* first = create(QE_UI_PACKAGE_ASSET, package, 1000);
    QeDSTAsset* firstLayout = create(QE_UI_LAYOUT_ASSET, layout, 1001);
    // The queue is empty before the first update too, but no layout is loaded then, so the second
    // condition makes the loop run at least once.
    for (int frame = 0; frame < 100 && (ui.getQueuedPackages() > 0 || ui.getLoadedLayouts() == 0); ++frame)
        module.update(timing);
    destroy(QE_UI_PACKAGE_ASSET, first, 1000);
    destroy(QE_UI_LAYOUT_ASSET, firstLayout, 1001);
    module.update(timing);
    module.synchronise(); // the frame start: the unloaded tree goes
    blocks.clear();
    // The baseline is taken after the warm-up and before the thread starts, so that lasting growth
    // of the lists is not counted as a leak.
    const int liveBefore = uiPool.getLiveCount();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> updates{0};
    // From here until the join, this thread alone runs updates; the test thread only creates and
    // destroys. The counter goes up after an update has returned.
    std::thread updater([&] {
        while (!stop.load()) {
            module.update(timing);
            updates.fetch_add(1);
        }
    });
    constexpr uint32_t kRounds = 200;
    for (uint32_t round = 0; round < kRounds; ++round) {
        // Each round uses two ids of its own: round 0 has 0 and 1, round 199 has 398 and 399.
        QeDSTAsset* p = create(QE_UI_PACKAGE_ASSET, package, 2 * round);
        QeDSTAsset* l = create(QE_UI_LAYOUT_ASSET, layout, 2 * round + 1);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(l, nullptr);
        // Some leave before any hand-over, the others after one to three updates of theirs.
        const uint32_t waitFor = updates.load() + round % 4;
        while (updates.load() < waitFor)
            std::this_thread::yield();
        destroy(QE_UI_PACKAGE_ASSET, p, 2 * round);
        destroy(QE_UI_LAYOUT_ASSET, l, 2 * round + 1);
        blocks.clear(); // the section frees its blocks
    }
    // The thread must be joined before the update below, so that updates never run on two threads
    // at once. That last update takes the departures the thread had not reached, and synchronise()
    // lets the unloaded trees go before anything is counted.
    stop.store(true);
    updater.join();
    module.update(timing);
    module.synchronise();
    EXPECT_EQ(ui.findScreen("first"), nullptr);
    EXPECT_EQ(ui.getStages()->size(), 0u);
    EXPECT_EQ(ui.getQueuedPackages(), 0u);
    EXPECT_EQ(ui.getPendingLayouts() + ui.getLoadedLayouts(), 0u);
    EXPECT_EQ(uiPool.getLiveCount(), liveBefore) << "every asset and its copy freed";
}

// A stage id is registered once: a second package declaring the same stage builds its screens,
// its stage is refused and given back (the leak check sees it), and the first package's stays.
TEST_F(UIModuleAssets, ASecondPackageWithTheSameStageIsRefusedItsStageAndLeaksNothing)
{
    QeUISystem& ui = *module.getUISystem();
    QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
    QeUIAsset* first = static_cast<QeUIAsset*>(create(QE_UI_PACKAGE_ASSET, compiled(kPackage), 1));
    const std::string other = "<package name=\"q\"><screens><node type=\"UISC\" name=\"third\"/></screens><stages>"
                              "<node type=\"UIST\" name=\"stage\"><node type=\"UISE\" name=\"scene\"/></node></stages></package>";
    QeUIAsset* second = static_cast<QeUIAsset*>(create(QE_UI_PACKAGE_ASSET, compiled(other), 2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (int frame = 0; frame < 100 && (first->loading.load() || second->loading.load()); ++frame)
        module.update(timing);
    EXPECT_EQ(first->result, QE_OK);
    // The result reports the refused stage, yet the screen "third" was built. A failed result
    // therefore does not mean that the package left nothing in the UI system.
    EXPECT_EQ(second->result, QE_EINVAL);
    EXPECT_NE(ui.findScreen("third"), nullptr);
    EXPECT_EQ(ui.getStages()->size(), 1u);
    // The refused package leaves first. Were its stage removed by name, the first package's would
    // go here and the count would drop to 0.
    destroy(QE_UI_PACKAGE_ASSET, second, 2);
    module.update(timing);
    EXPECT_EQ(ui.getStages()->size(), 1u) << "the first package's stage";
    destroy(QE_UI_PACKAGE_ASSET, first, 1);
    module.update(timing);
    EXPECT_EQ(ui.getStages()->size(), 0u);
    EXPECT_EQ(ui.findScreen("third"), nullptr);
}

// A package built by a UI system that has gone since (its context was left) leaves without
// touching the next one, whose numbers start again.
TEST_F(UIModuleAssets, APackageOfAnEarlierUISystemLeavesTheNextOneAlone)
{
    QeFrameTiming timing = {false, false, 1.0 / 60.0, 1.0 / 60.0, 0.0, 0.0};
    QeUIAsset* old = static_cast<QeUIAsset*>(create(QE_UI_PACKAGE_ASSET, compiled(kPackage), 1));
    ASSERT_NE(old, nullptr);
    for (int frame = 0; frame < 100 && old->loading.load(); ++frame)
        module.update(timing);
    ASSERT_EQ(old->result, QE_OK);
    EXPECT_EQ(module.onContextLeft(), QE_OK);
    // Initialising again gives the module a new UI system. The reference below has to be taken
    // after this, as the earlier system no longer exists.
    ASSERT_EQ(module.initialise(), QE_OK);
    QeUISystem& ui = *module.getUISystem();
    const std::string other = "<package name=\"q\"><screens><node type=\"UISC\" name=\"third\"/></screens></package>";
    QeUIAsset* next = static_cast<QeUIAsset*>(create(QE_UI_PACKAGE_ASSET, compiled(other), 2));
    ASSERT_NE(next, nullptr);
    for (int frame = 0; frame < 100 && next->loading.load(); ++frame)
        module.update(timing);
    ASSERT_NE(ui.findScreen("third"), nullptr);
    // The case depends on this match: only when both packages carry the same number could the old
    // one's departure be mistaken for the new one's.
    ASSERT_EQ(next->package, old->package) << "the same number in each system";
    destroy(QE_UI_PACKAGE_ASSET, old, 1);
    module.update(timing);
    EXPECT_NE(ui.findScreen("third"), nullptr);
    destroy(QE_UI_PACKAGE_ASSET, next, 2);
    module.update(timing);
    EXPECT_EQ(ui.findScreen("third"), nullptr);
}
