// Content packs: the catalogue queries, the scan (its start conditions, the content device, the
// announcement of new content, the packs' asset groups and language files), the track's pack
// mounted in volume mode from the build's test pack, the scan requests and the debug display.
#include "gameplay/packs/DLCSystem.h"

#include "architecture/low_level/locale/QeLocaleModule.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/threads/QeSyncObject.h"
#include "engine/source/architecture/low_level/locale/LngTestImage.h"
#include "engine/source/engine/systems/services/QeApplicationStorageTestSupport.h"
#include "gameplay/MessageSystem.h"
#include "platform/steam/SteamCallbacks.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace game;
using qevo::QE_OK;

namespace {

// testpack needs bit 2, other needs bit 4 and plain needs nothing. One track names a pack that the
// catalogue does not have. The order of the records matters, as tests address tracks, trios and
// entries by index.
const char* const kPackValues = R"(
collection dlc_catalogue dlc_entry
  record testpack
    name string "Test Pack"
    bitFlags int 2
  end
  record other
    name string Other
    bitFlags int 4
  end
  record plain
    name string Plain
  end
end
collection tracks Track
  record base
    name string base
  end
  record packtrack
    dlc_entry string testpack
  end
  record packtrack2
    dlc_entry string testpack
  end
  record emptyentry
    dlc_entry string ""
  end
  record othertrack
    dlc_entry string other
  end
  record unknownentry
    dlc_entry string nosuchpack
  end
end
collection trios TrioDefinition
  record trio_base
    horn int 0
  end
  record trio_other
    dlc string other
  end
end
)";

// The values are record positions in the `tracks` collection above, so the two orders must stay
// the same.
enum Track { BASE, PACK_TRACK, PACK_TRACK_2, EMPTY_ENTRY, OTHER_TRACK, UNKNOWN_ENTRY };

// The game as a scan sees it, every answer set by the test. Asset groups load in `loadSteps`
// polls and then give `loadResult`; language tables go to a real locale module when one is set.
struct ScanServices : DLCScanServices {
    bool online = true, user = true, announce = false;
    qevo::QEerrno deviceQuery = QE_OK;
    int32_t deviceStatus = 0;
    qevo::QEerrno loadRequest = QE_OK, loadResult = QE_OK;
    int loadSteps = 1;
    int popups = 0, released = 0;
    std::vector<std::string> groups;
    qevo::QeLocaleModule* locale = nullptr;
    // Stands behind the opaque list pointer that the scan polls and later releases; it counts the
    // polls still to be answered with "in progress".
    struct List {
        int stepsLeft;
    };

    bool onlineReady() override { return online; }
    bool hasPrimaryLocalUser() override { return user; }
    qevo::QEerrno queryContentDevice(int32_t* status) override
    {
        *status = deviceStatus;
        return deviceQuery;
    }
    bool mayAnnounceContent() override { return announce; }
    void openContentPopup() override { ++popups; }
    qevo::QEerrno loadAssetGroup(const char* group, void** list) override
    {
        // The name is noted even when the load is then refused, so `groups` counts requests and
        // not successful loads. A refused request hands out no list, and there is nothing to
        // release for it.
        groups.push_back(group);
        *list = loadRequest == QE_OK ? new List{loadSteps} : nullptr;
        return loadRequest;
    }
    qevo::QEerrno assetGroupStatus(void* list) override
    {
        List* l = static_cast<List*>(list);
        // Compares before it counts down: with loadSteps 1 the first poll is in progress and the
        // second gives loadResult.
        return l->stepsLeft-- > 0 ? qevo::QE_EINPROGRESS : loadResult;
    }
    void releaseAssetGroupList(void* list) override
    {
        // Counted so that a test can tell that each list handed out was given back.
        ++released;
        delete static_cast<List*>(list);
    }
    const char* languageCode() override { return "eng"; }
    qevo::QEerrno addLanguageTable(const void* data, uint32_t size) override
    {
        qevo::QeMemoryReadStream stream(data, size);
        // With no locale set the table is accepted and dropped, so tests that are not about texts
        // need no locale module.
        return locale != nullptr ? locale->addStringTable(stream, 0, 1) : QE_OK;
    }
    void dropLanguageTables() override
    {
        if (locale != nullptr)
            locale->dropAddedTables();
    }
};

// Updates until the scan is idle with nothing requested; false when it never gets there.
bool runScan(DLCSystem& dlc)
{
    // The limit turns a scan that never settles into a failed check instead of a hang.
    for (int i = 0; i < 1000; ++i) {
        if (!dlc.isBusy())
            return true;
        dlc.update(0.0f);
    }
    return false;
}

struct Line {
    std::string text;
    float y;
    uint32_t colour;
};

// The drawing callback for drawDebug. The lines share one x, so that is checked here and only
// text, y and colour are kept.
void record(void* context, const char* text, float x, float y, uint32_t colour)
{
    EXPECT_EQ(x, 0.125f);
    static_cast<std::vector<Line>*>(context)->push_back(Line{text, y, colour});
}

std::vector<std::string> texts(const std::vector<Line>& lines)
{
    std::vector<std::string> out;
    for (const Line& line : lines)
        out.push_back(line.text);
    return out;
}

// Catalogue and scan without any storage: the scans here find no packs on disk, and the flags come
// from the catalogue entries.
class DLCQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        values.load({kPackValues});
        dlc.setServices(&services);
        ASSERT_EQ(dlc.initialiseWithPool(pool), QE_OK);
    }
    void refresh()
    {
        // Asks for both the scan and the mount. A scan alone finds the flags but does not apply
        // them.
        dlc.requestScanAndMount();
        EXPECT_TRUE(dlc.isBusy());
        EXPECT_TRUE(runScan(dlc));
    }
    dbtest::ContentValues values;
    qetest::QeTestPool pool;
    ScanServices services;
    DLCSystem dlc;
};

} // namespace

TEST_F(DLCQueries, TheBaseGameAloneOffersOnlyEntriesThatNeedNothing)
{
    EXPECT_TRUE(dlc.hasBaseContent());
    // Bit 1 is the base content, present before any scan has run.
    EXPECT_EQ(dlc.getContentFlags(), 1u);
    EXPECT_FALSE(dlc.hasContentForEntry("testpack"));
    EXPECT_TRUE(dlc.hasContentForEntry("plain")) << "no bitFlags: needs nothing";
    EXPECT_TRUE(dlc.hasContentForEntry("nosuchpack")) << "not in the catalogue: needs nothing";
    EXPECT_EQ(dlc.countAvailableCatalogueEntries(), 1u) << "counting goes past the entry without flags";
    // Only `plain`, at index 2 in the catalogue, is available. The argument counts available
    // entries, and the result is a catalogue index.
    EXPECT_EQ(dlc.getAvailableCatalogueEntry(0), 2u);
    // 0 is also the index of a real entry, so a caller has to compare n with the count first.
    EXPECT_EQ(dlc.getAvailableCatalogueEntry(1), 0u) << "n at the available count";
}

TEST_F(DLCQueries, ARefreshTakesEveryCatalogueEntrysFlags)
{
    refresh();
    // Base 1, testpack 2 and other 4 give 7.
    EXPECT_EQ(dlc.getContentFlags(), 1u | 2u | 4u);
    EXPECT_EQ(dlc.countAvailableCatalogueEntries(), 3u);
    EXPECT_EQ(dlc.getAvailableCatalogueEntry(1), 1u);
    EXPECT_EQ(dlc.getAvailableCatalogueEntry(3), 0u);
}

TEST_F(DLCQueries, TracksAndTriosTellPackContentFromBaseContent)
{
    struct Case {
        int track;
        bool hasPack, available;
    };
    // Two separate answers. The unknown entry names a pack and is still available, because a name
    // missing from the catalogue needs no flags. Index 99 lies outside the collection and counts
    // as base content.
    const Case cases[] = {{BASE, false, true},        {PACK_TRACK, true, false},   {EMPTY_ENTRY, false, true},
                          {UNKNOWN_ENTRY, true, true}, {OTHER_TRACK, true, false}, {99, false, true}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves it unwritten fails
        // the check.
        bool hasPack = !c.hasPack;
        EXPECT_EQ(dlc.getTrackDlcEntry(c.track, &hasPack), c.available) << c.track;
        EXPECT_EQ(hasPack, c.hasPack) << c.track;
    }
    bool hasPack = false;
    // Trio 1 names `other`, whose bit 4 is missing until the refresh below.
    EXPECT_FALSE(dlc.getTrioDlcEntry(1, &hasPack));
    EXPECT_TRUE(hasPack);
    EXPECT_TRUE(dlc.getTrioDlcEntry(0, &hasPack));
    EXPECT_FALSE(hasPack);
    refresh();
    EXPECT_TRUE(dlc.getTrioDlcEntry(1, &hasPack));
}

TEST_F(DLCQueries, AnEmptyEntryPreparesWithoutMounting)
{
    EXPECT_TRUE(dlc.prepareTrackContent(EMPTY_ENTRY));
    EXPECT_TRUE(dlc.prepareTrackContent(BASE));
    EXPECT_TRUE(dlc.prepareTrackContent(UNKNOWN_ENTRY)) << "no packs found: nothing to mount";
    EXPECT_FALSE(dlc.isTrackPackMounted());
}

TEST_F(DLCQueries, TheDebugDisplayListsAvailablePacksTriosAndTracks)
{
    refresh();
    std::vector<Line> lines;
    dlc.drawDebug(&record, &lines);
    // Only tracks and trios tied to a catalogued pack are listed. Base ones are left out, and so
    // is the track whose entry is not in the catalogue.
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"Active DLC Features:", "Test Pack", "Other", "Plain", "Trios:",
                                                      "trio_other", "Tracks:", "packtrack", "packtrack2", "othertrack"}));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0].colour, 0xff0000ffu);
    EXPECT_EQ(lines[1].colour, 0xffffffffu);
    EXPECT_FLOAT_EQ(lines[0].y, 0.9f);
    EXPECT_FLOAT_EQ(lines[1].y, 0.93f);
    // Lines are 0.03 apart, as from 0.9 to 0.93. A heading that follows a list has one more step
    // above it, hence 0.06.
    EXPECT_FLOAT_EQ(lines[4].y, lines[3].y + 0.06f);
}

TEST_F(DLCQueries, ThePlatformsNotificationAsksForARefresh)
{
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kDlcInstalledCallback));
    EXPECT_FALSE(dlc.isBusy()) << "delivered with the platform's callbacks only";
    steam::SteamAPI_RunCallbacks();
    EXPECT_TRUE(dlc.isBusy());
    EXPECT_TRUE(runScan(dlc));
    // The notification asks for a scan without a mount: the new flags are found, 1 + 2 + 4 = 7,
    // but wait here until a mounting scan applies them.
    EXPECT_EQ(dlc.getCurrentFlags(), 7u);
    EXPECT_EQ(dlc.getContentFlags(), 1u) << "applied only by a scan that also loads the packs";
    // Shutdown has to remove the platform callback, or the next one would reach a system that is
    // no longer running.
    dlc.shutdown();
    ASSERT_TRUE(steam::SteamAPI_PostCallback(steam::kDlcInstalledCallback));
    steam::SteamAPI_RunCallbacks();
    EXPECT_FALSE(dlc.isBusy()) << "not heard after shutdown";
}

TEST(DLCRequests, TheMessageAndTheConsoleCommands)
{
    // The console belongs to the whole process. The test starts it only when nobody else has, and
    // then shuts down only what it started.
    const bool ownConsole = !qevo::QeDebugConsole::isInitialised();
    if (ownConsole) {
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), QE_OK);
    }
    qetest::QeTestPool busPool, pool;
    MessageSystem bus;
    ASSERT_EQ(bus.initialiseWithPool(busPool), QE_OK);
    dbtest::ContentValues values;
    values.load({kPackValues});
    {
        // The inner block ends the system's life while the bus, the values and the pools still
        // exist, so its clean-up can be checked afterwards.
        ScanServices services;
        DLCSystem dlc;
        dlc.setServices(&services);
        ASSERT_EQ(dlc.initialiseWithPool(pool), QE_OK);
        GameMessageHeader message = {};
        // Sent by name over the bus. The system hears it although the test never hands it the bus.
        bus.send(&message, "CONTENTTRIGGERENUMERATE", sizeof(message));
        EXPECT_TRUE(dlc.isBusy());
        EXPECT_TRUE(runScan(dlc));
        EXPECT_EQ(qevo::QeDebugConsole::execute("dlc_enumerate"), QE_OK);
        EXPECT_TRUE(dlc.isBusy()) << "the command sends the message at once";
        EXPECT_FALSE(dlc.isDebugDisplayOn());
        EXPECT_EQ(qevo::QeDebugConsole::execute("dlc_render"), QE_OK);
        EXPECT_TRUE(dlc.isDebugDisplayOn());
        EXPECT_EQ(qevo::QeDebugConsole::execute("dlc_render"), QE_OK);
        EXPECT_FALSE(dlc.isDebugDisplayOn());
    }
    EXPECT_EQ(qevo::QeDebugConsole::execute("dlc_render"), qevo::QE_ENOENT) << "the commands go with the system";
    if (ownConsole)
        qevo::QeDebugConsole::shutdown();
}

TEST(DLCDebugDisplay, AnEmptyCatalogueShowsTheThreeHeadingsOnly)
{
    dbtest::ContentValues values;
    // Values without the catalogue, tracks or trios. Starting up must succeed without them, and
    // the queries find empty lists.
    values.load({"unrelated int 1\n"});
    qetest::QeTestPool pool;
    DLCSystem dlc;
    ASSERT_EQ(dlc.initialiseWithPool(pool), QE_OK);
    std::vector<Line> lines;
    dlc.drawDebug(&record, &lines);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"Active DLC Features:", "Trios:", "Tracks:"}));
}

namespace {

// Volume mode over the build's base volume, with the build's test pack under dlc/testpack/ and a
// pack "other" whose description is good but whose volume is missing.
class DLCVolume : public apptest::ApplicationStorageFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, as `dir` and `desc` used below belong to it.
        ApplicationStorageFixture::SetUp();
        desc.useVolumeFile = true;
        const std::string base = qetest::readFile(qetest::binaryPath("win_000.qfs"));
        const std::string pack = qetest::readFile(qetest::binaryPath("packs/testpack/win_000.qfs"));
        const std::string info = qetest::readFile(qetest::binaryPath("packs/testpack/info_test.xml"));
        // Checked before anything is copied, so a missing build product is named here and does not
        // show up later as an obscure mount failure.
        ASSERT_FALSE(base.empty() || pack.empty() || info.empty()) << "the build's volumes and test pack";
        qetest::writeFile(dir + "/win_000.qfs", base);
        qetest::writeFile(dir + "/dlc/testpack/win_000.qfs", pack);
        qetest::writeFile(dir + "/dlc/testpack/info_test.xml", info);
        // Both packs get the same description, so both ask for the asset group "TestPack".
        qetest::writeFile(dir + "/dlc/other/info_other.xml", info);
        qetest::writeFile(dir + "/dlc/other/win_000.qfs", pack);
        ASSERT_EQ(storage.setUp(desc), QE_OK);
        values.load({kPackValues});
        dlc.setStorage(&storage);
        dlc.setServices(&services);
        ASSERT_EQ(dlc.initialiseWithPool(dlcPool), QE_OK);
        // Each test starts after one complete scan: two packs found and all flags applied.
        // Counters in `services` already include that scan.
        dlc.requestScanAndMount();
        ASSERT_TRUE(runScan(dlc));
    }
    void TearDown() override
    {
        // The system keeps a pointer to the storage, so it is stopped before the storage is torn
        // down.
        dlc.shutdown();
        EXPECT_EQ(storage.tearDown(), QE_OK);
    }
    // Whether the pack's own copy of its description is seen through the storage.
    bool packMounted()
    {
        // Reads a file that the base volume does not offer, so a successful read means that the
        // pack is mounted at this moment.
        qevo::QeStorageBuffer out = {nullptr, 0};
        qevo::QeStorageRequestRef r =
            storage.getStorageManager()->requestRead("info_test.xml", &dlcPool, &out, 0, 0, 2, 0, 16);
        const bool ok = r->wait(qevo::QE_WAIT_INFINITE) == QE_OK;
        // The request filled `out` with memory from dlcPool, and this function owns it, so it goes
        // back even when the read failed.
        if (out.data != nullptr)
            dlcPool.deallocate(out.data);
        return ok;
    }
    dbtest::ContentValues values;
    qetest::QeTestPool dlcPool;
    ScanServices services;
    DLCSystem dlc;
};

} // namespace

TEST_F(DLCVolume, PacksAreFoundWithTheirDescriptions)
{
    ASSERT_EQ(dlc.getPackCount(), 2u);
    const DLCSystem::FoundPack* test = nullptr;
    // Searched by name, because the test does not rely on the order in which packs are found.
    for (uint32_t i = 0; i < 2; ++i)
        if (strcmp(dlc.getPack(i).name, "testpack") == 0)
            test = &dlc.getPack(i);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->flags, 2u);
    EXPECT_STREQ(test->assetGroup, "TestPack");
    EXPECT_FALSE(test->failed);
    EXPECT_TRUE(test->loaded);
    EXPECT_FALSE(dlc.hasError());
    EXPECT_EQ(services.groups, (std::vector<std::string>{"TestPack", "TestPack"})) << "each pack's asset group";
    EXPECT_EQ(dlc.getContentFlags(), 7u);
    EXPECT_FALSE(packMounted()) << "unmounted once its assets are loaded";
}

TEST_F(DLCVolume, ATrackOfThePackGetsItsPackMounted)
{
    // The scan left the pack unmounted, so it is this call that mounts it for the track.
    ASSERT_TRUE(dlc.prepareTrackContent(PACK_TRACK));
    EXPECT_TRUE(dlc.isTrackPackMounted());
    EXPECT_TRUE(packMounted());
    // The second track of the same pack unmounts it and mounts it again.
    ASSERT_TRUE(dlc.prepareTrackContent(PACK_TRACK_2));
    EXPECT_TRUE(dlc.isTrackPackMounted());
    EXPECT_TRUE(packMounted());
    // A base track takes the pack away and mounts nothing.
    ASSERT_TRUE(dlc.prepareTrackContent(EMPTY_ENTRY));
    EXPECT_FALSE(dlc.isTrackPackMounted());
    EXPECT_FALSE(packMounted());
    ASSERT_TRUE(dlc.prepareTrackContent(PACK_TRACK));
    // Leaving the track unmounts its pack without another track being prepared.
    dlc.releaseTrackContent();
    EXPECT_FALSE(packMounted());
}

TEST_F(DLCVolume, AFailedMountStopsTheWorldLoad)
{
    // Removed only after SetUp's scan has found the pack. The flags still allow the track, so what
    // fails is the mount itself, and the false result tells the caller not to load the world.
    std::remove((dir + "/dlc/other/win_000.qfs").c_str());
    EXPECT_FALSE(dlc.prepareTrackContent(OTHER_TRACK)) << "pack other has no volume";
    EXPECT_FALSE(dlc.isTrackPackMounted());
}

TEST_F(DLCQueries, AScanWaitsForTheOnlineRequirementsAndAPrimaryUser)
{
    struct Case {
        bool online, user;
    };
    // Each case lacks just one of the two conditions, so each is shown to hold the scan back by
    // itself.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        services.online = c.online;
        services.user = c.user;
        dlc.requestScanAndMount();
        for (int i = 0; i < 5; ++i)
            dlc.update(0.0f);
        EXPECT_EQ(dlc.getScanState(), DLCSystem::SCAN_IDLE) << c.online << c.user;
        EXPECT_TRUE(dlc.isScanRequested()) << "kept until the scan can start";
    }
    services.online = services.user = true;
    // No new request is made: the one kept from the cases above starts as soon as both conditions
    // hold.
    EXPECT_TRUE(runScan(dlc));
    EXPECT_EQ(dlc.getContentFlags(), 7u);
}

TEST_F(DLCQueries, TheContentDeviceStatusEndsOrContinuesTheScan)
{
    struct Case {
        int32_t status;
        bool error;
    };
    // Statuses 0 and 2 let the scan go on, while 1 and 3 end it with an error. The error cases
    // come last because they leave their mount request pending.
    for (const Case c : {Case{0, false}, Case{2, false}, Case{1, true}, Case{3, true}}) {
        services.deviceStatus = c.status;
        dlc.requestScanAndMount();
        ASSERT_TRUE(runScan(dlc));
        EXPECT_EQ(dlc.hasError(), c.error) << c.status;
        EXPECT_EQ(dlc.isMountRequested(), c.error) << "the mount waits when the scan ends early";
    }
}

TEST_F(DLCQueries, AFailingDeviceQueryIsAskedAgain)
{
    services.deviceQuery = qevo::QE_EIO;
    dlc.requestScanAndMount();
    for (int i = 0; i < 10; ++i)
        dlc.update(0.0f);
    // Ten failed queries leave the scan in the same state with no error set. A failing query is a
    // reason to ask again, whereas a bad status ends the scan.
    EXPECT_EQ(dlc.getScanState(), DLCSystem::SCAN_QUERY_DEVICE);
    services.deviceQuery = QE_OK;
    ASSERT_TRUE(runScan(dlc));
    EXPECT_FALSE(dlc.hasError());
    EXPECT_EQ(dlc.getContentFlags(), 7u);
}

TEST_F(DLCQueries, NewContentIsAnnouncedAndLoadedByTheNextScan)
{
    // With announcing allowed, a scan that finds new flags opens the popup and ends there. It
    // neither applies the flags nor uses up the mount request.
    services.announce = true;
    dlc.requestScanAndMount();
    ASSERT_TRUE(runScan(dlc));
    EXPECT_EQ(services.popups, 1);
    EXPECT_EQ(dlc.getCurrentFlags(), 7u);
    EXPECT_EQ(dlc.getContentFlags(), 1u) << "not applied while the player is asked";
    EXPECT_TRUE(dlc.isMountRequested()) << "the mount waits for the next scan";

    // Stands for the player's content having arrived. It starts another scan, which takes the
    // mount still pending from the first one.
    dlc.onContentInstalled();
    ASSERT_TRUE(runScan(dlc));
    EXPECT_EQ(services.popups, 1) << "nothing new the second time";
    EXPECT_EQ(dlc.getContentFlags(), 7u);
    // The flags from before the change are kept, so 1 beside the present 7 shows that bits 2 and 4
    // are new.
    EXPECT_EQ(dlc.getFlagsBeforeLastApply(), 1u);
    EXPECT_FALSE(dlc.isMountRequested());
}

TEST_F(DLCQueries, NothingIsAnnouncedWhenTheGameMayNotAsk)
{
    services.announce = false;
    // The flags are just as new as in the test above, but without the popup the same scan goes
    // straight on to apply them.
    refresh();
    EXPECT_EQ(services.popups, 0);
    EXPECT_EQ(dlc.getContentFlags(), 7u);
}

TEST_F(DLCVolume, FlagsApplyOnlyOnceEveryAssetGroupHasLoaded)
{
    // Three polls in progress keep each pack mounted over several updates, long enough for the
    // loop below to see it.
    services.loadSteps = 3;
    // Forgets the groups from SetUp's scan so that the count below covers this scan only.
    // `released` is left alone and covers both.
    services.groups.clear();
    dlc.requestScanAndMount();
    bool sawMounting = false;
    for (int i = 0; i < 100 && dlc.isBusy(); ++i) {
        dlc.update(0.0f);
        // The count is checked before pack 0 is touched, since the list may be empty while a scan
        // rebuilds it.
        if (dlc.getScanState() == DLCSystem::SCAN_MOUNT && dlc.getPackCount() > 0 && dlc.getPack(0).mounting) {
            sawMounting = true;
            EXPECT_TRUE(packMounted()) << "the pack is mounted while its group loads";
            EXPECT_FALSE(dlc.getPack(1).mounting) << "one package at a time";
        }
    }
    EXPECT_TRUE(sawMounting);
    EXPECT_FALSE(dlc.isBusy());
    EXPECT_EQ(services.groups.size(), 2u);
    // Two packs in each of two scans make four lists.
    EXPECT_EQ(services.released, 4) << "every list freed, both scans";
    EXPECT_FALSE(packMounted());
}

TEST_F(DLCVolume, AFailedAssetGroupMarksThePackFailed)
{
    struct Case {
        qevo::QEerrno request, result;
    };
    // The first case refuses the request itself and hands out no list. In the second the load
    // starts and fails at a later poll. Both must leave the pack marked as failed.
    for (const Case c : {Case{qevo::QE_ENOENT, QE_OK}, Case{QE_OK, qevo::QE_EIO}}) {
        services.loadRequest = c.request;
        services.loadResult = c.result;
        dlc.requestScanAndMount();
        ASSERT_TRUE(runScan(dlc));
        EXPECT_TRUE(dlc.hasError());
        ASSERT_EQ(dlc.getPackCount(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(dlc.getPack(i).failed);
            EXPECT_FALSE(dlc.getPack(i).loaded);
            EXPECT_FALSE(dlc.getPack(i).mounting);
        }
        // A pack whose group failed is unmounted just like one that loaded.
        EXPECT_FALSE(packMounted());
        EXPECT_EQ(dlc.getContentFlags(), 7u) << "the scan still ends";
    }
}

TEST_F(DLCVolume, APacksLanguageFileJoinsTheTextsUntilTheNextScan)
{
    // The buffer, the heap and the locale are declared in this order so that each outlives the one
    // built on it.
    std::vector<uint8_t> heapBuffer((1 << 18) + 16);
    qevo::QeMemoryHeap heap{heapBuffer.data(), 1 << 18, qevo::QeHeapDesc(qevo::QeAllocDesc("dlc locale"), 32)};
    qevo::QeLocaleModuleSetup setup = qevo::qeDefaultLocaleModuleSetup();
    setup.pool = &heap;
    qevo::QeLocaleModule locale;
    locale.configure(setup);
    ASSERT_EQ(locale.initialise(), QE_OK);
    // From here the scan's language tables go into a real locale instead of being dropped, so
    // lookups show what was added.
    services.locale = &locale;

    const std::vector<uint8_t> table = qetest::TableImage::of({{"dlc_name", "Test Pack"}}).bytes();
    // The file name carries the code given by languageCode(), here "eng".
    qetest::writeFile(dir + "/dlc/testpack/language_eng.lng", std::string(table.begin(), table.end()));
    dlc.requestScanAndMount();
    ASSERT_TRUE(runScan(dlc));
    EXPECT_FALSE(dlc.hasError());
    EXPECT_STREQ(locale.lookup("dlc_name"), "Test Pack");
    EXPECT_EQ(locale.addedTableCount(), 1u) << "the other pack has no language file";

    // A broken file: that pack is not recorded, the other still is, and the old texts are gone.
    qetest::writeFile(dir + "/dlc/testpack/language_eng.lng", "LNGT");
    // The scan drops the added tables before it reads the packs again, so the old text is gone
    // although its replacement fails to load.
    dlc.requestScanAndMount();
    ASSERT_TRUE(runScan(dlc));
    EXPECT_TRUE(dlc.hasError());
    // A broken language file keeps the pack out of the list altogether. A failed asset group is
    // different: that pack stays in the list, marked as failed.
    ASSERT_EQ(dlc.getPackCount(), 1u);
    EXPECT_STREQ(dlc.getPack(0).name, "other");
    EXPECT_EQ(locale.lookup("dlc_name"), nullptr);
    // Stopped while the locale still exists, as `services` points to this local. TearDown calls
    // shutdown again, so a second call must do nothing harmful.
    dlc.shutdown();
    locale.shutdown();
}

TEST(DLCGameServices, WithoutTheGameNothingIsAskedOrLoaded)
{
    DLCGameServices services; // no game module
    int32_t status = -1;
    EXPECT_EQ(services.queryContentDevice(&status), qevo::QE_ENXIO) << "asked again next frame";
    EXPECT_TRUE(services.onlineReady());
    EXPECT_FALSE(services.hasPrimaryLocalUser()) << "so no scan starts";
    EXPECT_FALSE(services.mayAnnounceContent());
    // Starts as a non-null pointer, so the check below shows that a failed request clears it and a
    // caller cannot take it for a list.
    void* list = &status;
    EXPECT_EQ(services.loadAssetGroup("TestPack", &list), qevo::QE_ENXIO);
    EXPECT_EQ(list, nullptr);
    EXPECT_STREQ(services.languageCode(), "eng");
    EXPECT_EQ(services.addLanguageTable("", 0), qevo::QE_ENXIO);
    // Nothing to check afterwards: the call only has to return without a game module.
    services.dropLanguageTables();
}
