// Asset-group documents into the table, and groups loaded into and released from their sets.
#include "engine/systems/services/QeAssetGroupTable.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/services/QeAssetGroupRequestList.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// Reads asset-group documents into a table and checks which bundles its groups then hold in two
// sets. Global entries load into one set and scene entries, which are keyed by a 64-bit id, into
// the other; the sets count references per bundle. The request list tested at the end sits on top
// of the table: it sorts requests into pending, loaded and failed, and a poll moves them on and
// calls back. No bundle is really loaded, so tests that need a finished load complete one by hand.
struct Directory {
    // Members are built before this body runs, so both heaps exist although they are declared
    // further down; the destructor's body likewise shuts the directory down before the heaps go.
    Directory() { QeInterThreadDirectory::initialise(&generic, &storage); }
    ~Directory() { QeInterThreadDirectory::shutdown(); }
    qetest::QeTestHeap generic{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap storage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
};

// Gives two global entries, both of track_a, and four scene entries: one for 0x10, two for the
// long id and one for 42. Directly inside a group only "bundle" and "scenesettings" elements
// count, but inside "scenesettings" an element of another name, such as "b" or "other", enters a
// bundle too.
const char* const kDocument = R"(<assetgroups>
  <group name="Track_A">
    <bundle name="tracks/a/world"/>
    <bundle name="tracks/a/props"/>
    <scenesettings guid="0x10"><b name="tracks/a/scene16"/></scenesettings>
  </group>
  <group name="menu">
    <scenesettings guid="0x1122334455667788"><bundle name="ui/menu_a"/><other name="ui/menu_b"/></scenesettings>
    <scenesettings guid="42"><bundle name="ui/menu_42"/></scenesettings>
    <note text="skipped"/>
  </group>
  <other name="skipped"><bundle name="never"/></other>
</assetgroups>)";

// The loader is never started: requests wait in its queue, and only the sets' books are checked.
class AssetGroupTableTest : public ::testing::Test {
protected:
    // The stream and the reader end with this call, and doc is often a temporary, so the table
    // cannot keep pointers into the text.
    QEerrno read(const std::string& doc, uint32_t mode)
    {
        QeMemoryReadStream stream(doc.data(), uint32_t(doc.size()));
        QeXmlReader reader(&stream, &pool, 768);
        return table.readDocument(reader, mode);
    }
    // Lists one name per entry, not per group, so a group with two bundles appears twice. The
    // names are copied out as strings for comparison.
    std::vector<std::string> names(bool global)
    {
        QeArray<const char*> list(pool);
        EXPECT_EQ(global ? table.listGlobalGroups(list) : table.listSceneGroups(list), QE_OK);
        return std::vector<std::string>(list.begin(), list.begin() + list.size());
    }

    // The order of the members matters: each is built from those above it and destroyed before
    // them, so the directory outlives the storage and the loader, and the sets outlive the table.
    Directory directory;
    qetest::QeTestPool pool;
    qetest::QeTestHeap staging{"IXO_DST_ASSET_TEMP_BUNDLE", 1u << 20};
    QeStorageManager storage{&pool, false};
    QeBundleLoader loader{"bundleLoader", &staging, &pool, &pool, &storage, true, "bundles/"};
    QeBundleSet manual{pool, loader};
    QeBundleSet global{pool, loader};
    QeAssetGroupTable table{pool, manual, global};
};

} // namespace

TEST_F(AssetGroupTableTest, GroupNamesAreFoundInAnyCase)
{
    ASSERT_EQ(read(kDocument, QE_ASSET_GROUPS_ADD), QE_OK);
    // Names come back in lower case although the document says "Track_A".
    EXPECT_EQ(names(true), (std::vector<std::string>{"track_a", "track_a"}));
    for (const char* name : {"track_a", "TRACK_A", "Track_A"}) {
        EXPECT_EQ(table.loadGroup(name, 0, nullptr), QE_OK) << name;
    }
    // Each of the three spellings loaded the same group, and every load adds a reference to each
    // of its bundles.
    EXPECT_EQ(global.getReferences("tracks/a/world"), 3u);
    EXPECT_EQ(global.getReferences("tracks/a/props"), 3u);
    EXPECT_EQ(table.loadGroup("track_b", 0, nullptr), QE_ENOENT);
    global.releaseAll();
}

TEST_F(AssetGroupTableTest, GlobalEntriesWinOverSceneEntries)
{
    ASSERT_EQ(read(kDocument, QE_ASSET_GROUPS_ADD), QE_OK);
    QeArray<QeBundleRequestRef> handles(pool);
    // Scene 0x10 has an entry of its own in track_a, so this id could match either kind.
    ASSERT_EQ(table.loadGroup("track_a", 0x10, &handles), QE_OK);
    EXPECT_EQ(handles.size(), 2u); // one batch of new loads
    EXPECT_EQ(global.getHeldCount(), 2u);
    EXPECT_EQ(manual.getHeldCount(), 0u); // the scene entry of 0x10 is not used
    ASSERT_EQ(table.loadGroup("track_a", 0x10, &handles), QE_OK);
    EXPECT_EQ(handles.size(), 2u); // held already: references only
    // Two loads less one unload leave one reference. The unload has to choose the global entries
    // as the load did.
    ASSERT_EQ(table.unloadGroup("track_a", 0x10, nullptr), QE_OK);
    EXPECT_EQ(global.getReferences("tracks/a/world"), 1u);
    handles.clear();
    global.releaseAll();
}

// A scene entry needs the full 64-bit id to match: the last case differs from a known id only in
// its lowest bit and finds nothing. Scene 0 is no wildcard either.
TEST_F(AssetGroupTableTest, SceneGroupsLoadForTheirScenesOnly)
{
    ASSERT_EQ(read(kDocument, QE_ASSET_GROUPS_ADD), QE_OK);
    struct Case {
        uint64_t scene;
        QEerrno expect;
        const char* path;
    };
    const Case cases[] = {
        {0x1122334455667788ull, QE_OK, "ui/menu_b"},
        {42, QE_OK, "ui/menu_42"},
        {43, QE_ENOENT, nullptr},
        {0, QE_ENOENT, nullptr},
        {0x1122334455667789ull, QE_ENOENT, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.loadGroup("MENU", c.scene, nullptr), c.expect) << c.scene;
        if (c.path != nullptr) {
            EXPECT_TRUE(manual.holds(c.path)) << c.path;
        }
    }
    // The loads add up over the cases: two bundles from the long id and one from 42.
    EXPECT_EQ(manual.getHeldCount(), 3u); // menu_a, menu_b and menu_42
    EXPECT_EQ(table.unloadGroup("menu", 42, nullptr), QE_OK);
    EXPECT_FALSE(manual.holds("ui/menu_42"));
    // Unloading releases bundles but leaves the table's entries alone, so all four are still
    // listed.
    EXPECT_EQ(names(false).size(), 4u);
    manual.releaseAll();
}

// An asset's id: the first 8 bytes of the MD5 of its name, big-endian.
uint64_t assetGuid(const char* name)
{
    QeMd5Context md5;
    qeMd5Init(&md5);
    // The terminating zero is not hashed.
    qeMd5Update(&md5, name, strlen(name));
    qeMd5Final(&md5);
    uint64_t guid = 0;
    // Each round pushes the earlier bytes up by eight bits, so digest[0] ends in the top byte: a
    // digest starting 01 02 gives 0x0102 and so on.
    for (int i = 0; i < 8; ++i)
        guid = guid << 8 | md5.digest[i];
    return guid;
}

// The project's worlds load before any pipeline (a headless race) and under the pipeline every
// pipeline bundle carries (the test scene, a drawn race), and release under either.
TEST_F(AssetGroupTableTest, TheProjectsWorldsLoadWithAndWithoutThePipeline)
{
    ASSERT_EQ(read(qetest::readFile(qetest::sourcePath("data/system/asset_groups.xml")), QE_ASSET_GROUPS_ADD), QE_OK);
    const uint64_t pipeline = assetGuid("iaid://ixo_package/render/renderer_setup.rend");
    for (const char* world : {"testworld", "frontend_world", "oval", "figure8"}) {
        for (uint64_t scene : {uint64_t(0), pipeline}) {
            EXPECT_EQ(table.loadGroup(world, scene, nullptr), QE_OK) << world << " " << scene;
            EXPECT_GT(manual.getHeldCount(), 0u) << world;
            // Unloads under the other id from the one used to load. The held count reaches zero
            // only if both entries of a world name the same bundles.
            EXPECT_EQ(table.unloadGroup(world, scene == 0 ? pipeline : 0, nullptr), QE_OK) << world;
            EXPECT_EQ(manual.getHeldCount(), 0u) << world;
        }
    }
    // A neighbouring id finds nothing, so the group is not entered for every scene.
    EXPECT_EQ(table.loadGroup("frontend_world", pipeline + 1, nullptr), QE_ENOENT);
}

TEST_F(AssetGroupTableTest, RemovingTakesTheFirstEntryWhateverItsPath)
{
    ASSERT_EQ(read(kDocument, QE_ASSET_GROUPS_ADD), QE_OK);
    // One "bundle" removes one entry of the group: the first entered ("tracks/a/world").
    ASSERT_EQ(read("<x><group name='track_a'><bundle name='unrelated'/></group></x>", QE_ASSET_GROUPS_REMOVE), QE_OK);
    // The path "unrelated" matched nothing, yet one of the two entries is gone: removal goes by
    // group name alone.
    EXPECT_EQ(table.getGlobalEntryCount(), 1u);
    ASSERT_EQ(table.loadGroup("track_a", 0, nullptr), QE_OK);
    EXPECT_TRUE(global.holds("tracks/a/props"));
    EXPECT_FALSE(global.holds("tracks/a/world"));
    global.releaseAll();
    // The menu group has no global entry; its scene entries are keyed by scene.
    EXPECT_EQ(read("<x><group name='menu'><bundle name='ui/menu_a'/></group></x>", QE_ASSET_GROUPS_REMOVE), QE_ENOENT);
    EXPECT_EQ(read("<x><group name='menu'><scenesettings guid='7'><b name='x'/></scenesettings></group></x>",
                   QE_ASSET_GROUPS_REMOVE),
              QE_ENOENT);
    // The whole document out again leaves nothing, the first removal above aside.
    ASSERT_EQ(read("<x><group name='track_a'><bundle name='a'/></group></x>", QE_ASSET_GROUPS_ADD), QE_OK);
    // The document names two track_a bundles. The one left from the start and the one just added
    // give each of them an entry to take; with a single entry left, the second would find nothing
    // to remove.
    ASSERT_EQ(read(kDocument, QE_ASSET_GROUPS_REMOVE), QE_OK);
    EXPECT_EQ(table.getGlobalEntryCount(), 0u);
    EXPECT_EQ(table.getSceneEntryCount(), 0u);
}

TEST_F(AssetGroupTableTest, MalformedDocumentsStopWithTheirCode)
{
    // 64 characters are too long for a group name, and 260 are too long for a bundle path.
    const std::string longName(64, 'n');
    const std::string longPath(260, 'p');
    struct Case {
        std::string doc;
        QEerrno expect;
        uint32_t entries; // what was entered before the failure stays
    };
    // An id fails when it has no digits, a stray letter, a sign or more than 64 bits (17 hex
    // digits, or 2^64 in decimal), even if its element holds no bundles. A group without a name is
    // an error, but a bundle without one is skipped. Element names, unlike group names, are
    // case-sensitive: "Bundle", "SceneSettings" and "Group" are passed over, bad id included.
    const Case cases[] = {
        {"<g><group name='a'><scenesettings guid='0x'><b name='x'/></scenesettings></group></g>", QE_EILSEQ, 0},
        {"<g><group name='a'><scenesettings guid='12ab'/></group></g>", QE_EILSEQ, 0},
        {"<g><group name='a'><scenesettings guid='0x11223344556677889'/></group></g>", QE_EILSEQ, 0},
        {"<g><group name='a'><scenesettings guid='18446744073709551616'/></group></g>", QE_EILSEQ, 0},
        {"<g><group name='a'><scenesettings guid='-1'/></group></g>", QE_EILSEQ, 0},
        {"<g><group name='a'><scenesettings/></group></g>", QE_EILSEQ, 0},
        {"<g><group><bundle name='x'/></group></g>", QE_ENOMSG, 0},
        {"<g><group name='a'><bundle name='x'/></group><group/></g>", QE_ENOMSG, 1},
        {"<g><group name='" + longName + "'><bundle name='x'/></group></g>", QE_ENAMETOOLONG, 0},
        {"<g><group name='a'><bundle name='" + longPath + "'/></group></g>", QE_ENAMETOOLONG, 0},
        {"<g><group name='a'><bundle name='x'/>", QE_EIO, 1},
        {"<g><group name='a'><bundle name='x'></group></g>", QE_EIO, 1},
        {"", QE_EIO, 0},
        {"not a document", QE_EIO, 0},
        {"<g><group name='a'><Bundle name='x'/><SceneSettings guid='zz'/><bundle/></group><Group/></g>", QE_OK, 0},
        {"<root/>", QE_OK, 0},
    };
    for (const Case& c : cases) {
        // A new table for each case keeps the entries of one out of the next one's count.
        QeAssetGroupTable fresh(pool, manual, global);
        QeMemoryReadStream stream(c.doc.data(), uint32_t(c.doc.size()));
        QeXmlReader reader(&stream, &pool, 768);
        QEerrno err = fresh.readDocument(reader, QE_ASSET_GROUPS_ADD);
        // A broken text is the reader's own code; only its failing matters here.
        if (c.expect == QE_EIO && err != QE_OK)
            err = QE_EIO;
        EXPECT_EQ(err, c.expect) << c.doc;
        EXPECT_EQ(fresh.getGlobalEntryCount(), c.entries) << c.doc;
    }
}

// Leading zeros do not mean octal: "0042" is 42, not 34. Leading blanks are refused, and a null
// text is an error like an empty one.
TEST_F(AssetGroupTableTest, GuidsParseAsHexOrDecimal)
{
    struct Case {
        const char* text;
        QEerrno expect;
        uint64_t value;
    };
    const Case cases[] = {
        {"0x0", QE_OK, 0},
        {"0XfFfFfFfFfFfFfFfF", QE_OK, ~0ull},
        {"18446744073709551615", QE_OK, ~0ull},
        {"0042", QE_OK, 42},
        {"", QE_EILSEQ, 0},
        {"0x", QE_EILSEQ, 0},
        {" 1", QE_EILSEQ, 0},
        {"0x1g", QE_EILSEQ, 0},
        {nullptr, QE_EILSEQ, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a result of zero has to be written by the parser.
        uint64_t value = 7;
        EXPECT_EQ(qeParseSceneGuid(c.text, &value), c.expect) << (c.text != nullptr ? c.text : "null");
        if (c.expect == QE_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

namespace {

// Stands in for the engine: it reports scene 42, under which the request list looks up groups, and
// counts the calls to blockExit().
struct Host : QeAssetGroupHost {
    uint64_t getCurrentSceneId() const override { return scene; }
    void blockExit() override { ++blocks; }
    uint64_t scene = 42;
    int blocks = 0;
};

struct Reply {
    static void record(void* self, const char*, QEerrno) { ++static_cast<Reply*>(self)->calls; }
    int calls = 0;
};

} // namespace

TEST_F(AssetGroupTableTest, RequestsGoToPendingOrFailedAndLeaveByName)
{
    ASSERT_EQ(read(kDocument, QE_ASSET_GROUPS_ADD), QE_OK);
    Host host;
    Reply reply;
    QeAssetGroupRequestList requests(pool, table, global, host);
    // track_a has global entries, so its bundles go into the global set.
    EXPECT_EQ(requests.loadGroupWithCallback("track_a", &Reply::record, &reply), QE_OK);
    EXPECT_EQ(host.blocks, 1); // the global set was idle
    global.update(); // its loads are pending now
    EXPECT_EQ(requests.loadGroupWithCallback("menu", &Reply::record, &reply), QE_OK);
    // A group the table does not know is still recorded, in the failed list, although the call
    // returns the error.
    EXPECT_EQ(requests.loadGroupWithCallback("nothing", &Reply::record, &reply), QE_ENOENT);
    // No further block: the global set already has loads pending.
    EXPECT_EQ(host.blocks, 1);
    ASSERT_EQ(requests.getPending().size(), 2u);
    EXPECT_EQ(requests.getPending()[0]->handles.size(), 2u);
    EXPECT_EQ(requests.getPending()[1]->handles.size(), 1u); // scene 42's one bundle
    EXPECT_EQ(requests.getFailed().size(), 1u);
    // The limit here is tighter than the table's: 32 characters are already refused. The pending
    // count below shows that the refused request was not queued.
    EXPECT_EQ(requests.loadGroupWithCallback(std::string(32, 'x').c_str(), nullptr, nullptr), QE_ENAMETOOLONG);

    EXPECT_EQ(requests.unloadGroup("menu", nullptr), QE_OK);
    EXPECT_FALSE(manual.holds("ui/menu_42"));
    // The first unload took the request off the list, so a second one by the same name has nothing
    // to find.
    EXPECT_EQ(requests.unloadGroup("menu", nullptr), QE_EDOOFUS);
    EXPECT_EQ(requests.unloadGroup("nothing", nullptr), QE_EDOOFUS); // failed requests are not searched
    EXPECT_EQ(requests.getPending().size(), 1u);
    EXPECT_EQ(reply.calls, 0); // the owner's update calls back
    global.releaseAll();
}

namespace {

struct Answer {
    static void record(void* self, const char* group, QEerrno status)
    {
        Answer* answer = static_cast<Answer*>(self);
        // The name is copied, because a failed request is freed in the same poll that reports it.
        answer->groups.push_back(group);
        answer->statuses.push_back(status);
    }
    std::vector<std::string> groups;
    std::vector<QEerrno> statuses;
};

// Replaces a request's handles with loads the test completes itself.
std::vector<QeBundleRequest*> ownHandles(qetest::QeTestPool& pool, QeAssetGroupRequest& request, uint32_t count)
{
    std::vector<QeBundleRequest*> loads;
    // The loader is not running, so the original handles would never finish.
    request.handles.clear();
    for (uint32_t i = 0; i < count; ++i) {
        QeBundleRequest* load = QeBundleRequest::create(&pool, 100 + i);
        // This reference is the test's own. A poll may free the request and its handles, yet the
        // caller still uses the pointers, and has to call release() on each when done.
        load->addRef();
        EXPECT_EQ(request.handles.pushBack(QeBundleRequestRef(load)), QE_OK);
        loads.push_back(load);
    }
    return loads;
}

} // namespace

TEST_F(AssetGroupTableTest, APollMovesFinishedRequestsAndCallsBackWithTheirOutcome)
{
    ASSERT_EQ(read(kDocument, QE_ASSET_GROUPS_ADD), QE_OK);
    Host host;
    Answer answer;
    QeAssetGroupRequestList requests(pool, table, global, host);
    ASSERT_EQ(requests.loadGroupWithCallback("track_a", &Answer::record, &answer), QE_OK);
    ASSERT_EQ(requests.loadGroupWithCallback("menu", &Answer::record, &answer), QE_OK);
    std::vector<QeBundleRequest*> track = ownHandles(pool, *requests.getPending()[0], 2);
    // Requests wait in the order they were made, so index 1 is menu. Three loads allow two
    // failures with different codes while one still runs.
    std::vector<QeBundleRequest*> menu = ownHandles(pool, *requests.getPending()[1], 3);

    track[0]->complete(QE_BUNDLE_LOADED, QE_OK);
    menu[0]->complete(QE_BUNDLE_LOAD_FAILED, QE_EIO);
    menu[1]->complete(QE_BUNDLE_LOAD_FAILED, QE_ENOENT);
    // A failure does not end a request early: menu has failed twice by now but waits for its third
    // load.
    requests.poll(); // one load of each still runs
    EXPECT_TRUE(answer.groups.empty());
    EXPECT_EQ(requests.getPending().size(), 2u);

    track[1]->complete(QE_BUNDLE_LOADED, QE_OK);
    menu[2]->complete(QE_BUNDLE_LOADED, QE_OK);
    requests.poll();
    EXPECT_EQ(answer.groups, (std::vector<std::string>{"track_a", "menu"}));
    EXPECT_EQ(answer.statuses, (std::vector<QEerrno>{QE_OK, QE_ENOENT})); // the last failure, not the first
    EXPECT_TRUE(requests.getPending().isEmpty());
    ASSERT_EQ(requests.getLoaded().size(), 1u); // the failed one was freed
    EXPECT_STREQ(requests.getLoaded()[0]->name, "track_a");
    // A finished request is reported once; another poll adds no answer.
    requests.poll();
    EXPECT_EQ(answer.groups.size(), 2u);
    for (QeBundleRequest* load : track)
        load->release();
    for (QeBundleRequest* load : menu)
        load->release();
    global.releaseAll();
}

TEST_F(AssetGroupTableTest, UnloadingTheTrackedGroupsEmptiesTheChosenLists)
{
    ASSERT_EQ(read(kDocument, QE_ASSET_GROUPS_ADD), QE_OK);
    for (bool includeFailed : {true, false}) {
        Host host;
        QeAssetGroupRequestList requests(pool, table, global, host);
        ASSERT_EQ(requests.loadGroupWithCallback("menu", nullptr, nullptr), QE_OK);
        ASSERT_EQ(requests.loadGroupWithCallback("track_a", nullptr, nullptr), QE_OK);
        EXPECT_EQ(requests.loadGroupWithCallback("nothing", nullptr, nullptr), QE_ENOENT);
        // menu was asked for first, so track_a is at index 1. With its one load complete, the poll
        // moves it to the loaded list, which leaves one request in each of the three lists.
        std::vector<QeBundleRequest*> track = ownHandles(pool, *requests.getPending()[1], 1);
        track[0]->complete(QE_BUNDLE_LOADED, QE_OK);
        requests.poll();
        ASSERT_EQ(requests.getLoaded().size(), 1u);
        ASSERT_EQ(requests.getFailed().size(), 1u);
        EXPECT_TRUE(manual.holds("ui/menu_42"));

        // The pending and loaded lists are emptied either way; the flag decides only whether the
        // failed list is cleared too.
        requests.unloadTracked(includeFailed);
        EXPECT_FALSE(manual.holds("ui/menu_42")) << includeFailed;
        EXPECT_TRUE(requests.getPending().isEmpty());
        EXPECT_TRUE(requests.getLoaded().isEmpty());
        EXPECT_EQ(requests.getFailed().size(), includeFailed ? 0u : 1u);
        track[0]->release();
        // Drops what is left in the global set, so the second pass starts with nothing held there.
        global.releaseAll();
    }
}
