/*
 * Checks how content ids lead to folders and how files, listings, multi-part volumes and a mounted
 * storage device read through them. The content manager maps an id to the base folder or to a
 * registered pack, and the file objects and the device both go through that manager. For file
 * objects, read returns QE_OK when the transfer has started, wait collects it, and getStatus then
 * tells how it ended. The manager must be initialised and given its folders first, which the
 * fixture does before each test.
 */
#include "architecture/low_level/storage/files/QeContentManager.h"

#include "architecture/low_level/storage/devices/QeStorageDeviceContent.h"
#include "architecture/low_level/storage/files/QeContentFile.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"
#include "platform/win32/W32File.h"
#include "support/QeFaultFileBackend.h"
#include "support/QeTestSupport.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace qevo;
using qetest::writeFile;

namespace {

// Sets up a base folder and one pack with value 7, name "extras" and number 42. Both files are 9
// bytes long, and the sizes and offsets in the tests depend on that.
class ContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir + "/base/system");
        std::filesystem::create_directories(dir + "/pack");
        writeFile(dir + "/base/system/a.xml", "base file");
        writeFile(dir + "/pack/p.bin", "pack file");
        ASSERT_EQ(content.initialise(0), QE_OK);
        ASSERT_EQ(content.setBaseFolder((dir + "/base").c_str()), QE_OK);
        ASSERT_EQ(content.addPack((dir + "/pack").c_str(), 7, "extras", 42), QE_OK);
    }
    qetest::TestPool pool;
    // Declared after the pool it uses, so it is destroyed before it.
    QeContentManager content{&pool, &pool, &pool};
    std::string dir;
};

// Parts named "vol.000" ... whose data starts 16 bytes in, in blocks of 8 bytes.
class TestLayout : public QeContentVolumeLayout {
public:
    uint32_t getPartCount() override { return 3; }
    QEerrno getPartName(uint32_t part, char* out, uint32_t size) override
    {
        // Pads the number to three digits, so part 2 becomes "vol.002", the name the volume test
        // gives its files.
        snprintf(out, size, "vol.%03u", part);
        return QE_OK;
    }
    uint64_t getPartStart(uint32_t) override { return 16; }
    // Together with the start of 16, block n of a part begins at 16 + n * 8; block 10 is at 96.
    uint32_t getBlockSize() override { return 8; }
};

} // namespace

TEST_F(ContentTest, IdsClassesAndFolders)
{
    EXPECT_EQ(content.initialise(0), QE_EALREADY);
    // Starts as an error so that the check below proves waitResult wrote to it.
    QEerrno result = QE_EIO;
    EXPECT_EQ(content.waitResult(&result, 0), QE_OK);
    EXPECT_EQ(result, QE_OK);
    struct Case {
        QeContentId id;
        uint32_t cls;
        bool hasFolder;
        int32_t value;
    };
    // An id of the pack form is classed as a pack even when it was not added; the missing folder
    // and the value 0 tell it apart. Ids that are not packs give -1.
    const Case cases[] = {
        {QeContentId::base(), QE_CONTENT_BASE, true, -1},
        {QeContentId::fixed(1), QE_CONTENT_ONE, false, -1},
        {QeContentId::fixed(3), QE_CONTENT_THREE, false, -1},
        {QeContentId::make("extras", 42), QE_CONTENT_PACK, true, 7},
        {QeContentId::make("unknown", 9), QE_CONTENT_PACK, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content.classify(c.id), c.cls) << c.id.name;
        EXPECT_EQ(content.getFolder(c.id) != nullptr, c.hasFolder) << c.id.name;
        EXPECT_EQ(content.getPackValue(c.id), c.value) << c.id.name;
    }
    EXPECT_EQ(content.packCount(), 1u);
    QeContentId id;
    // One pack is registered, so index 0 is the last valid one.
    EXPECT_EQ(content.getPackId(1, &id), QE_ERANGE);
    EXPECT_EQ(content.getPackId(0, &id), QE_OK);
    EXPECT_EQ(id, QeContentId::make("extras", 42));
    // The folder and value differ from the fixture's pack, but name and number are the same, and
    // those two make up the identity.
    EXPECT_EQ(content.addPack("/x", 1, "extras", 42), QE_EEXIST);

    char text[48];
    QeContentId::make("extras", 42).format(text, sizeof(text));
    // The number is written as eight hexadecimal digits with the name straight after it: 42 is 2a,
    // padded to 0000002a. Parsing the text must give the same id back.
    EXPECT_STREQ(text, "0000002aextras");
    EXPECT_EQ(QeContentId::parse(text, static_cast<uint32_t>(strlen(text)), &id), QE_OK);
    EXPECT_EQ(id, QeContentId::make("extras", 42));
    // Seven characters are too few for the eight digits. In the next line the eighth character is
    // 'g', which is not a hexadecimal digit.
    EXPECT_EQ(QeContentId::parse("0000002", 7, &id), QE_EINVAL);
    EXPECT_EQ(QeContentId::parse("0000002gname", 12, &id), QE_EINVAL);
}

TEST_F(ContentTest, InvalidIdsAreTwentyTwo)
{
    QeContentFileRef record;
    const QeContentId bad[] = {QeContentId::none(), QeContentId::fixed(1), QeContentId::fixed(3),
                               QeContentId::make("unknown", 9)};
    for (const QeContentId& id : bad)
        EXPECT_EQ(content.openFile("system\\a.xml", id, &record), QE_EINVAL) << id.name;
    QeContentListingRef listing;
    // Listings tell two cases apart that openFile does not: a fixed id without a folder gives
    // QE_ENXIO, an unknown pack QE_EINVAL.
    EXPECT_EQ(content.openListing("*", QeContentId::fixed(1), &listing), QE_ENXIO);
    EXPECT_EQ(content.openListing("*", QeContentId::fixed(3), &listing), QE_ENXIO);
    EXPECT_EQ(content.openListing("*", QeContentId::make("unknown", 9), &listing), QE_EINVAL);
    EXPECT_EQ(content.readFile(nullptr, nullptr, 0, 0, nullptr), QE_EINVAL);
}

TEST_F(ContentTest, ContentFilesReadAndListingsYieldNames)
{
    QeContentFile file(&content, QeContentId::base(), 0);
    ASSERT_EQ(file.open("system\\a.xml", QE_FILE_READ), QE_OK);
    EXPECT_EQ(file.open("system\\a.xml", QE_FILE_READ), QE_EALREADY);
    uint32_t size = 0;
    EXPECT_EQ(file.getSize(&size), QE_OK);
    EXPECT_EQ(size, 9u);
    char buffer[16] = {};
    uint32_t got = 0;
    // Asks for 4 bytes from offset 5 of "base file", which is "file". QE_OK means only that the
    // read was started, so a second read before the wait is refused.
    EXPECT_EQ(file.read(buffer, 5, 4, &got, nullptr), QE_OK);
    EXPECT_EQ(file.read(buffer, 5, 4, &got, nullptr), QE_EALREADY);
    EXPECT_EQ(file.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(file.getStatus(), QE_OK);
    // The byte count is used only after wait, when the read is over.
    EXPECT_EQ(std::string(buffer, got), "file");
    EXPECT_EQ(file.close(), QE_OK);

    QeContentFile missing(&content, QeContentId::base(), 0);
    EXPECT_EQ(missing.open("system\\none.xml", QE_FILE_READ), QE_ENOENT);

    QeContentListingRef listing;
    ASSERT_EQ(content.openListing("system\\*", QeContentId::base(), &listing), QE_OK);
    char name[64];
    bool isFolder = true;
    EXPECT_EQ(content.nextListing(listing.get(), name, sizeof(name), &isFolder), QE_OK);
    EXPECT_STREQ(name, "a.xml");
    EXPECT_FALSE(isFolder);
    // QE_ENOENT marks the end of the listing here, not a missing folder; the one file was already
    // returned.
    EXPECT_EQ(content.nextListing(listing.get(), name, sizeof(name), &isFolder), QE_ENOENT);
}

TEST_F(ContentTest, MediumGoneIsSixAndTheHandlerCanWaitForIt)
{
    qetest::FaultFileBackend backend;
    qetest::BackendScope scope(&backend);
    QeContentFileRef record;
    // Each injected fault hits a single open, so the next attempt is not affected by it.
    backend.failOpens(w32::kErrorNotReady, 1);
    EXPECT_EQ(content.openFile("system\\a.xml", QeContentId::base(), &record), QE_ENXIO);
    backend.failOpens(w32::kErrorDeviceNotConnected, 1);
    EXPECT_EQ(content.openFile("system\\a.xml", QeContentId::base(), &record), QE_ENXIO);

    QeContentFile file(&content, QeContentId::base(), 0);
    ASSERT_EQ(file.open("system\\a.xml", QE_FILE_READ), QE_OK);
    char buffer[16];
    uint32_t got = 0;
    backend.failReads(w32::kErrorMediaChanged, 1);
    // The fault does not show in read or wait, which both return QE_OK; only getStatus carries it.
    EXPECT_EQ(file.read(buffer, 0, 4, &got, nullptr), QE_OK);
    EXPECT_EQ(file.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(file.getStatus(), QE_ENXIO);

    // A handler of the base class retries: the read reopens the file and succeeds.
    struct Retry : QeIoRetryHandler {
        uint32_t onIoResult(QEerrno r, uint32_t, const char*, uint32_t, QeSyncObject* const*, uint32_t) override
        {
            // Returns 1 to try again and 0 to give up. Only QE_ENXIO raises the counter, because
            // the comparison comes first, and the fifth such result ends the retries so that a
            // lasting fault cannot loop forever.
            return r == QE_ENXIO && ++calls < 5 ? 1 : 0;
        }
        int calls = 0;
    } retry;
    content.setRetryHandler(QE_CONTENT_BASE, &retry);
    QeContentFile patient(&content, QeContentId::base(), 1);
    ASSERT_EQ(patient.open("system\\a.xml", QE_FILE_READ), QE_OK);
    // Two reads fail and the third succeeds, so the handler counts exactly 2 calls, well under its
    // limit.
    backend.failReads(w32::kErrorNotReady, 2);
    EXPECT_EQ(patient.read(buffer, 0, 4, &got, nullptr), QE_OK);
    EXPECT_EQ(patient.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(patient.getStatus(), QE_OK);
    EXPECT_EQ(std::string(buffer, got), "base");
    EXPECT_EQ(retry.calls, 2);
    // The handler is a local object while the manager belongs to the fixture, so it is taken out
    // before it goes out of scope.
    content.setRetryHandler(QE_CONTENT_BASE, nullptr);
}

TEST_F(ContentTest, MultiPartVolumeReadsTheRightPartAndBlock)
{
    for (int part = 0; part < 3; ++part) {
        std::string data(16, 'h'); // a header the layout skips
        // The 200 bytes make 25 blocks, each repeating the same eight letters. The letters read
        // therefore show the part and the place within a block, while getBaseOffset shows which
        // block was chosen.
        for (int i = 0; i < 200; ++i)
            data += static_cast<char>('A' + part * 10 + i % 8);
        writeFile(dir + "/base/vol." + std::string("00") + std::to_string(part), data);
    }
    TestLayout layout;
    QeContentVolumeFile volume(&pool, &content, QeContentId::base(), &layout, 0, 8, 4096);
    // The parts are opened by the constructor, before a path is given.
    EXPECT_EQ(volume.getOpenPartCount(), 3u);
    struct Case {
        const char* path;
        QEerrno err;
        int32_t part;
        uint64_t base;
    };
    // The last seven characters of a path name the part and the block, and what stands before them
    // is ignored. "archive/002.010" gives part 2 and block 10, so its base is 16 + 10 * 8 = 96.
    static const Case cases[] = {
        {"archive/002.010", QE_OK, 2, 16 + 80},
        {"000.000", QE_OK, 0, 16},
        {"1.2", QE_ENOENT, -1, 0},        // shorter than seven characters: nothing read before it
        {"", QE_ENOENT, -1, 0},
        {"abc.def", QE_ENOENT, -1, 0},
        {"x-01.002", QE_ENOENT, -1, 0},   // a negative part
        {"009.001", QE_ENOENT, -1, 0},    // no such part
    };
    for (const Case& c : cases) {
        volume.close();
        EXPECT_EQ(volume.open(c.path, QE_FILE_READ), c.err) << c.path;
        // After a failed open the current part is -1, so nothing stays selected from the case
        // before.
        EXPECT_EQ(volume.getCurrentPart(), c.part) << c.path;
        if (c.err == QE_OK) {
            EXPECT_EQ(volume.getBaseOffset(), c.base) << c.path;
        }
    }
    ASSERT_EQ(volume.open("archive/002.010", QE_FILE_READ), QE_OK);
    char buffer[8] = {};
    uint32_t got = 0;
    // The offset counts from the start of the block: 16 + 80 + 3 = 99 in the part's file.
    ASSERT_EQ(volume.read(buffer, 3, 4, &got, nullptr), QE_OK);
    EXPECT_EQ(volume.wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(volume.getStatus(), QE_OK);
    EXPECT_EQ(std::string(buffer, got), "XYZ["); // part 2 letters from 'U', block 10 then 3 in
    uint32_t blockSize = 0;
    // The size is that of the one open block, not of the whole 216-byte part.
    EXPECT_EQ(volume.getSize(&blockSize), QE_OK);
    EXPECT_EQ(blockSize, 8u);
    EXPECT_EQ(volume.hint(0, 0), QE_EDOOFUS);

    QeForwardFile forward(nullptr, &volume);
    // The volume is still open on block 10, yet the read is refused, because the forwarding file
    // needs its own open first.
    EXPECT_EQ(forward.read(buffer, 0, 1, &got, nullptr), QE_EPERM);
    ASSERT_EQ(forward.open("000.001", 0), QE_OK);
    ASSERT_EQ(forward.read(buffer, 0, 2, &got, nullptr), QE_OK);
    EXPECT_EQ(forward.wait(QE_WAIT_INFINITE), QE_OK);
    // Part 0 starts at 'A', so these letters also show that the volume moved away from part 2.
    EXPECT_EQ(std::string(buffer, got), "AB");
    EXPECT_EQ(forward.close(), QE_OK);
}

TEST_F(ContentTest, ContentDeviceServesPathsThatNameTheirContent)
{
    QeStorageManager manager(&pool, false);
    QeContentMountDesc desc(&pool, &content, 0);
    QeStorageMount* m = nullptr;
    ASSERT_EQ(manager.mount("/content/", desc, false, false, &m), QE_OK);
    qetest::NamedDesc overlay(&pool, "content");
    QeStorageMount* o = nullptr;
    // A second mount on the content device's path is refused.
    EXPECT_EQ(manager.mount("/content/", overlay, false, true, &o), QE_EINVAL);

    char buffer[32] = {};
    // The first folder of the path is the formatted id, eight digits and the name, and the rest is
    // looked up inside that pack. These waits have no time limit, so the test does not count on
    // the request being complete at once.
    QeStorageRequestRef r = manager.requestReadInto("/content/0000002aextras/p.bin", {buffer, 32}, 0, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_EQ(std::string(buffer, r->getResult()), "pack file");
    // The two literals join into one folder name; the split sets the eight digits apart from what
    // follows them. Only 4 of the 9 bytes fit, so the result is QE_EFBIG with the buffer filled.
    r = manager.requestReadInto("/content/00000000" "0/system/a.xml", {buffer, 4}, 0, 0, 2, false);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_EFBIG);
    EXPECT_EQ(std::string(buffer, 4), "base");
    r = manager.requestReadInto("/content/0000002aextras/none.bin", {buffer, 32}, 0, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENOENT);
    r = manager.requestReadInto("/content/system/a.xml", {buffer, 32}, 0, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_EINVAL); // names no content, and mode 0
    // The file has 9 bytes, so offset 9 is exactly its end, and that already counts as out of
    // range.
    r = manager.requestReadInto("/content/0000002aextras/p.bin", {buffer, 32}, 9, 0, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ERANGE);
    EXPECT_EQ(manager.requestExists("/content/0000002aextras/p.bin")->wait(QE_WAIT_INFINITE), QE_OK);

    QeDirectoryListing listing(pool);
    r = manager.listDirectory("/content/00000000" "0/system/*", &listing);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_OK);
    EXPECT_TRUE(listing.hasFile("a.xml"));
    // This id has no folder to list, and the device passes on the same code that openListing gives
    // for such ids.
    r = manager.listDirectory("/content/00000001" "1/*", &listing);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENXIO);
    const char data[] = "x";
    // Writing through the content device is not offered, even for the base folder, which exists
    // and can be read.
    r = manager.requestWrite("/content/00000000" "0/w.txt", {(void*)data, 1}, 1, 2, true);
    EXPECT_EQ(r->wait(QE_WAIT_INFINITE), QE_ENOSYS);
}
