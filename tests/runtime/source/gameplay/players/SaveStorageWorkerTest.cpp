// Save files: slot sizes, the header, what each damaged file reads as, and that a failed write or
// a damaged read changes nothing.
#include "gameplay/players/SaveStorageWorker.h"

#include "SaveRecordBytes.h"
#include "base/core/hashing/QeHash.h"
#include "platform/steam/SteamApi.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using namespace game;
using savetest::BytesRecord;

using savetest::pattern;

namespace {

// The header stores this as two words, low half first: 7 at offset 24 and 0x01100001 at offset 28.
constexpr uint64_t kOwner = 0x0110000100000007ull;

// Reads four bytes, lowest first, whatever the machine's own byte order; going through uint8_t
// keeps a byte of 0x80 or more from being sign-extended.
uint32_t headerWord(const std::string& file, size_t at)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(file.data() + at);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void setHeaderWord(std::string& file, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + size_t(i)] = char(value >> (8 * i));
}

// The CRC at slot + 16 covers the payload bytes from slot + 32 on, not the header or the spare
// bytes. It has to be renewed when a test changes how many bytes count as payload, as a switch to
// format 0 does.
void fixSlotCrc(std::string& file, size_t slot, uint32_t payload)
{
    setHeaderWord(file, slot + 16, qevo::qeCrc32(file.data() + slot + 32, payload));
}

// A cloud of its own per test, and a two-record "Profile" collection.
struct SaveFiles : ::testing::Test {
    // The environment comes first because the platform start reads it, and the worker last because
    // it takes the storage pointer, which is fetched once the platform is up.
    void SetUp() override
    {
        root = qetest::scratchDir((std::string("save_files_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("QE_STEAM_USER");
        unsetenv("QE_STEAM_INIT_FAIL");
        ASSERT_TRUE(steam::SteamAPI_Init());
        user.setOwner(kOwner);
        collection.addRecord(&first);
        collection.addRecord(&second);
        worker = std::make_unique<SaveStorageWorker>(pool, user, steam::SteamRemoteStorage());
        worker->setCollection(&collection);
    }
    void TearDown() override { steam::SteamAPI_Shutdown(); }

    // Reads past the worker, straight from the platform. The fixture's file is 12364 bytes, so 64
    // KB is ample; the file must exist for the returned length to make sense.
    std::string stored() const
    {
        std::string bytes(64 * 1024, 0);
        const int32_t n = steam::SteamRemoteStorage()->FileRead("gamedata/Profile/Profile", bytes.data(), int32_t(bytes.size()));
        return bytes.substr(0, size_t(n));
    }
    // Puts raw bytes in place without the worker's help, so a test can store files the worker
    // would never write.
    void store(const std::string& bytes) { ASSERT_TRUE(steam::SteamRemoteStorage()->FileWrite("gamedata/Profile/Profile", bytes.data(), int32_t(bytes.size()))); }

    std::string root;
    qetest::QeTestPool pool;
    SaveUserInfo user;
    // One byte over a page, so this record takes two pages and its slot has a long spare tail: the
    // second slot starts at 8232.
    BytesRecord first{"ProfileComponent", pattern(4097, 1)};
    BytesRecord second{"Options", pattern(10, 2)};
    // Members are destroyed in reverse order, so the worker goes before the collection, and the
    // collection before the records and the pool it uses.
    SaveCollection collection{pool, "Profile", "Profile", "Profile"};
    std::unique_ptr<SaveStorageWorker> worker; // after the platform starts
};

} // namespace

// The size is 32 bytes of header plus 4100 for each started page of 4096. 4096 bytes give 32 +
// 4100 = 4132, one more gives 32 + 8200 = 8232, and an empty payload is the header alone.
TEST(SaveRecordSizes, ASlotReserves4100BytesPerStartedPage)
{
    struct Case {
        uint32_t payload, stored;
    };
    for (const Case c : {Case{0, 32}, Case{1, 4132}, Case{4096, 4132}, Case{4097, 8232}, Case{10560, 12332}})
        EXPECT_EQ(SaveRecord::storedSizeOf(c.payload), c.stored) << c.payload;
    qetest::QeTestPool pool;
    BytesRecord empty("Empty", ""), big("Big", pattern(4097, 0));
    SaveCollection collection(pool, "Profile", "Profile", "Profile");
    collection.addRecord(&empty);
    collection.addRecord(&big);
    // The empty record still takes its 32-byte header: 32 + 8232.
    EXPECT_EQ(collection.getStoredSize(), 8264u);
}

TEST(SaveRecordNames, NamesAreCutToFifteenCharactersAndTheFirstAddedIsFound)
{
    // The two names differ in their 17th character only, so once cut they are equal and the lookup
    // has to choose; the record added first wins.
    qetest::QeTestPool pool;
    BytesRecord a("ProfileComponentA", ""), b("ProfileComponentB", "");
    EXPECT_STREQ(a.getName(), "ProfileComponen");
    SaveCollection collection(pool, "A collection name too long", "Profile", "Profile");
    EXPECT_STREQ(collection.getName(), "A collection na");
    EXPECT_STREQ(collection.getTitle(), "lng_gametitle");
    collection.addRecord(&a);
    collection.addRecord(&b);
    EXPECT_EQ(collection.findRecord("ProfileComponen"), &a);
    EXPECT_EQ(collection.findRecord("ProfileComponent"), nullptr) << "the 16th byte is a terminator in a stored name";
    // A slot name with no terminator within its 16 bytes is compared within them only.
    const char unterminated[32] = "ProfileComponenXXXXXXXXXXXXXXX";
    EXPECT_EQ(collection.findRecord(unterminated), nullptr);
    GhostSaveCollection ghosts(pool);
    ghosts.setFolderIndex(3);
    // The ghost collection puts the index into its folder name, while the plain collection takes
    // the same call and keeps its folder.
    EXPECT_STREQ(ghosts.getFolder(), "Profile_3");
    collection.setFolderIndex(3);
    EXPECT_STREQ(collection.getFolder(), "Profile");
}

TEST_F(SaveFiles, AWrittenFileHoldsEachRecordsHeaderAndPayload)
{
    // Taken after the records were added, so the later comparison counts just what the save itself
    // allocated.
    const int blocks = pool.getLiveCount(); // the collection's record list
    ASSERT_EQ(worker->writeCollection(), kSaveOk);
    const std::string file = stored();
    ASSERT_EQ(file.size(), 8232u + 4132u);
    // The header's layout is the name in 16 bytes, then CRC at 16, version at 20 and the owner's
    // two halves at 24 and 28, with the payload from 32 on.
    EXPECT_EQ(file.substr(0, 16), std::string("ProfileComponen") + '\0');
    EXPECT_EQ(headerWord(file, 16), qevo::qeCrc32(first.payload.data(), first.payload.size()));
    EXPECT_EQ(headerWord(file, 20), 1u);
    EXPECT_EQ(headerWord(file, 24), 7u);
    EXPECT_EQ(headerWord(file, 28), 0x01100001u);
    EXPECT_EQ(file.substr(32, 4097), first.payload);
    // The tail is 8232 - 32 - 4097 = 4103 bytes.
    EXPECT_EQ(file.substr(32 + 4097, 8232 - 32 - 4097), std::string(8232 - 32 - 4097, 0)) << "spare bytes are zeros";
    EXPECT_EQ(file.substr(8232, 8), std::string("Options\0", 8));
    EXPECT_EQ(pool.getLiveCount(), blocks) << "the file's buffer went back to the pool";

    // Other contents of the same length: getting seeds 1 and 2 back shows that the bytes came from
    // the file. The lengths must stay, since a read asks the record for its size.
    first.payload = pattern(4097, 9);
    second.payload = pattern(10, 9);
    ASSERT_EQ(worker->readCollection(), kSaveOk);
    EXPECT_EQ(first.readBack, pattern(4097, 1));
    EXPECT_EQ(second.readBack, pattern(10, 2));
    EXPECT_EQ(first.readVersion, 1u);
}

// Several cases damage only the second slot, yet the first record must not be read either. So the
// whole file has to be checked before a record takes anything from it.
TEST_F(SaveFiles, EachDamageReadsAsItsCodeAndNoRecordReads)
{
    ASSERT_EQ(worker->writeCollection(), kSaveOk);
    const std::string good = stored();
    struct Case {
        const char* what;
        void (*damage)(std::string&);
        uint32_t expected;
    };
    const Case cases[] = {
        {"intact", [](std::string&) {}, kSaveOk},
        {"longer", [](std::string& f) { f += "trailing"; }, kSaveOk},
        {"short by one byte", [](std::string& f) { f.pop_back(); }, kSaveBadData},
        {"empty", [](std::string& f) { f.clear(); }, kSaveBadData},
        {"second record's version 2, its CRC wrong too",
         [](std::string& f) {
             // Offset 40 is byte 8 of the ten-byte payload, so the CRC is wrong too. The
             // unsupported code must still win, which means the version is looked at before the
             // CRC.
             setHeaderWord(f, 8232 + 20, 2);
             f[8232 + 40] ^= 1;
         },
         kSaveUnsupported},
        {"bit flipped in the first payload", [](std::string& f) { f[100] ^= 0x10; }, kSaveBadData},
        {"bit flipped in a spare byte", [](std::string& f) { f[8000] ^= 0x10; }, kSaveOk},
        {"other owner", [](std::string& f) { setHeaderWord(f, 8232 + 24, 8); }, kSaveOtherOwner},
        {"unknown name", [](std::string& f) { f[8232] = 'X'; }, kSaveBadData},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy of the good file, so damage never adds up. Byte 100 lies
        // in the first payload, which ends at 4129; byte 8000 lies in the spare tail after it,
        // which no CRC covers.
        std::string file = good;
        c.damage(file);
        store(file);
        first.readBack.clear();
        second.readBack.clear();
        first.reads = second.reads = 0;
        EXPECT_EQ(worker->readCollection(), c.expected) << c.what;
        if (c.expected != kSaveOk) {
            EXPECT_EQ(first.reads + second.reads, 0) << c.what << ": a damaged file changes no record";
        } else {
            EXPECT_EQ(first.readBack, first.payload) << c.what;
        }
    }
    // The lower-case path must reach the file saved as "gamedata/Profile/Profile", so the
    // platform's lookup ignores case.
    ASSERT_TRUE(steam::SteamRemoteStorage()->FileDelete("gamedata/profile/profile"));
    EXPECT_EQ(worker->readCollection(), kSaveNoFile);
}

// A slot's start comes from the current sizes while its content is read by its stored version.
// Record one yields 2000 bytes, and slot two is still looked for at 8232.
TEST_F(SaveFiles, AVersionZeroSlotReadsWithItsOwnSizeAndTheNextSlotWithTheCurrentOne)
{
    ASSERT_EQ(worker->writeCollection(), kSaveOk);
    std::string file = stored();
    first.oldSize = 2000; // format 0 held less
    setHeaderWord(file, 20, 0);
    // The CRC now has to cover the 2000 bytes that format 0 reads, not the 4097 written.
    fixSlotCrc(file, 0, 2000);
    store(file);
    ASSERT_EQ(worker->readCollection(), kSaveOk);
    EXPECT_EQ(first.readVersion, 0u);
    EXPECT_EQ(first.readBack, first.payload.substr(0, 2000));
    EXPECT_EQ(second.readBack, second.payload) << "the second slot lies where the current format puts it";

    // An old size that would run past its slot or the file is bad data, not a read past the end.
    first.oldSize = 9000;
    // The payload would end at 32 + 9000 = 9032: beyond the first slot's end at 8232 though still
    // inside the 12364-byte file, so staying within the file is not enough.
    EXPECT_EQ(worker->readCollection(), kSaveBadData);
    BytesRecord only("Only", pattern(100, 3));
    SaveCollection single(pool, "Profile", "Profile", "Profile");
    single.addRecord(&only);
    worker->setCollection(&single);
    ASSERT_EQ(worker->writeCollection(), kSaveOk);
    file = stored();
    // The slot is 4132 bytes with 32 of header, which leaves room for 4100.
    only.oldSize = 4101; // one byte past the slot, which is the file's end
    setHeaderWord(file, 20, 0);
    store(file);
    EXPECT_EQ(worker->readCollection(), kSaveBadData);
}

// The first record has already serialised its new payload when the second fails. The stored file
// must be untouched all the same, so nothing may reach the platform before all records have
// written.
TEST_F(SaveFiles, AFailedRecordWritesNothing)
{
    ASSERT_EQ(worker->writeCollection(), kSaveOk);
    const std::string before = stored();
    first.payload = pattern(4097, 5);
    second.failWrite = true;
    EXPECT_EQ(worker->writeCollection(), kSaveWriteFailed);
    EXPECT_EQ(stored(), before);
    second.failWrite = false;
    EXPECT_EQ(worker->writeRecord(nullptr, nullptr), kSaveWriteFailed);
    // From here the pool refuses allocations until failAfter(-1). Both directions need a buffer,
    // so both report the same code.
    pool.failAfter(0);
    EXPECT_EQ(worker->writeCollection(), kSaveNoBuffer);
    EXPECT_EQ(worker->readCollection(), kSaveNoBuffer);
    pool.failAfter(-1);
    EXPECT_EQ(stored(), before);
}

// A null storage pointer is a supported state: saving fails, loading finds no file, and the path
// can still be formed because it depends on the collection alone.
TEST_F(SaveFiles, WithoutThePlatformWritesFailAndThereIsNoFile)
{
    SaveStorageWorker offline(pool, user, nullptr);
    offline.setCollection(&collection);
    EXPECT_EQ(offline.writeCollection(), kSaveWriteFailed);
    EXPECT_EQ(offline.readCollection(), kSaveNoFile);
    char path[SaveStorageWorker::kPathBytes];
    offline.formPath(path);
    EXPECT_STREQ(path, "gamedata/Profile/Profile");
}
