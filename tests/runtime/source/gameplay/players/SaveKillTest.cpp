// A save cut off at any point loses nothing: a child process saves profile A, then B, and dies at
// a chosen point of B's write; a fresh start then reads A or B whole, and no half-written file
// is left behind.
#include "gameplay/players/SaveStorageWorker.h"

#include "SaveRecordBytes.h"
#include "platform/steam/SteamApi.h"
#include "platform/steam/SteamTestHooks.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace game;

namespace {

// Stored, this takes three 4096-byte pages: 32 + 3 * 4100 = 12332 bytes. The Data points of the
// test therefore run 0, 256, ... 12288, which is 49 of them.
constexpr uint32_t kProfileBytes = 10560; // a new local player's profile
// The child saves and the parent loads under this same owner. With two different ones the load
// would end in an owner mismatch and say nothing about the crash.
constexpr uint64_t kKillOwner = 0x0110000100000001ull;

// Tells the child where to die. The hook compares step and bytes; inSerialising is handled by the
// record itself, which dies before the hook is ever asked.
struct KillPoint {
    steam::RemoteWriteStep step;
    uint32_t bytes;      // for Data: the piece starting at this byte
    bool inSerialising;  // dies inside the record's own write instead
};

// Dies once the write of B reaches the point.
steam::RemoteWriteAction dieAt(void* context, steam::RemoteWriteStep step, uint32_t bytesWritten)
{
    // The point comes in through the hook's void context. It is read as const here, so the
    // const_cast at the place where the hook is set never leads to a write.
    const KillPoint* point = static_cast<const KillPoint*>(context);
    // The byte count matters just for Data and must match exactly. A point no piece starts at
    // would let the child finish and exit normally, which the parent reports as a failure instead
    // of passing over.
    const bool here = step == point->step && (step != steam::RemoteWriteStep::Data || bytesWritten == point->bytes);
    return here ? steam::RemoteWriteAction::Kill : steam::RemoteWriteAction::Continue;
}

// A profile that can die half-way through writing itself.
class DyingRecord final : public SaveRecord {
public:
    // The name must equal the one the parent gives its own record, since a slot is matched to its
    // record by name on reading.
    explicit DyingRecord(std::string bytes) : SaveRecord("ProfileComponent"), payload(std::move(bytes)) {}
    uint32_t write(int32_t, qevo::QeStream& out, void*) override
    {
        // For a 10560-byte payload the stream holds 5280 bytes when the signal comes; the second
        // write takes size minus half, so an odd size loses no byte.
        const uint32_t half = uint32_t(payload.size() / 2);
        if (out.write(payload.data(), half) != qevo::QE_OK)
            return 1;
        // SIGKILL can't be caught, so no destructor or exit handler gets to tidy up, just as in a
        // real crash.
        if (dieHalfWay)
            raise(SIGKILL);
        return out.write(payload.data() + half, uint32_t(payload.size()) - half) == qevo::QE_OK ? 0 : 1;
    }
    // The child never loads, so a read is simply a failure.
    uint32_t read(int32_t, qevo::QeStream&, void*, uint32_t) override { return 1; }
    // A and B have the same length, so swapping the payload between the two saves leaves the
    // file's layout as it was.
    uint32_t getSize(uint32_t) const override { return uint32_t(payload.size()); }
    std::string payload;
    bool dieHalfWay = false;
};

// The child: A saved whole, then B up to the kill point.
[[noreturn]] void saveAThenDieSavingB(const KillPoint& point, const std::string& a, const std::string& b)
{
    // Each exit code names the stage that went wrong: 3 start, 4 saving A, 5 saving B, 0 B saved
    // with no kill. None is a signal, so the parent's check fails and prints the status. _exit
    // also keeps the forked copy from flushing the test runner's buffered output a second time.
    if (!steam::SteamAPI_Init())
        _exit(3);
    qetest::QeTestPool pool;
    SaveUserInfo user;
    user.setOwner(kKillOwner);
    DyingRecord record(a);
    SaveCollection collection(pool, "Profile", "Profile", "Profile");
    collection.addRecord(&record);
    SaveStorageWorker worker(pool, user, steam::SteamRemoteStorage());
    worker.setCollection(&collection);
    if (worker.writeCollection() != kSaveOk)
        _exit(4);
    // The collection holds a pointer to this record, so changing its payload is enough for the
    // next save to write B.
    record.payload = b;
    record.dieHalfWay = point.inSerialising;
    // Set after A is stored; any earlier and the kill would hit A's own write, leaving nothing to
    // fall back on.
    steam::SetRemoteWriteHook(&dieAt, const_cast<KillPoint*>(&point));
    const uint32_t result = worker.writeCollection();
    _exit(result == kSaveOk ? 0 : 5);
}

// Counts names that begin with ".write."; rfind with position 0 tests the prefix alone. The folder
// must exist, or the iterator throws.
size_t unfinishedWrites(const std::string& folder)
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        count += entry.path().filename().string().rfind(".write.", 0) == 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(save_kill, AProfileSaveKilledAtAnyPointLoadsWholeOnTheNextStart)
{
    const std::string root = qetest::scratchDir("save_kill");
    // Set before the fork, so the child inherits the same storage root and default platform
    // settings as the parent.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    unsetenv("QE_STEAM_USER");
    unsetenv("QE_STEAM_INIT_FAIL");
    const std::string a = savetest::pattern(kProfileBytes, 1);
    const std::string b = savetest::pattern(kProfileBytes, 2);
    const uint32_t fileBytes = SaveRecord::storedSizeOf(kProfileBytes);

    std::vector<KillPoint> points;
    points.push_back({steam::RemoteWriteStep::Open, 0, false});
    for (uint32_t at = 0; at < fileBytes; at += 256)
        points.push_back({steam::RemoteWriteStep::Data, at, false});
    points.push_back({steam::RemoteWriteStep::Sync, 0, false});
    points.push_back({steam::RemoteWriteStep::Rename, 0, false});
    points.push_back({steam::RemoteWriteStep::SyncFolder, 0, false});
    // Its step is Open as well, but the record dies first, so the hook never sees it; the message
    // tells the two apart by "serialising".
    points.push_back({steam::RemoteWriteStep::Open, 0, true}); // dies before reaching the platform

    int sawA = 0, sawB = 0;
    for (const KillPoint& point : points) {
        const std::string what = "step " + std::to_string(int(point.step)) + " byte " + std::to_string(point.bytes) +
                                 (point.inSerialising ? " serialising" : "");
        // Starting from an empty store makes the file count and the A-or-B answer depend on this
        // round's child alone.
        std::filesystem::remove_all(root + "/tumblewheel");
        // The platform is not running in the parent at this moment: the loop shuts it down at the
        // end of each round, and the child starts its own.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            saveAThenDieSavingB(point, a, b);
        int status = 0;
        // The parent waits for the child's death before it starts the platform, so the two never
        // work on the store at the same time.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << ": status " << status;

        ASSERT_TRUE(steam::SteamAPI_Init());
        qetest::QeTestPool pool;
        SaveUserInfo user;
        user.setOwner(kKillOwner);
        // The zeros just give the record its size. What is loaded lands in readBack, which is what
        // gets compared.
        savetest::BytesRecord profile("ProfileComponent", std::string(kProfileBytes, 0));
        SaveCollection collection(pool, "Profile", "Profile", "Profile");
        collection.addRecord(&profile);
        SaveStorageWorker worker(pool, user, steam::SteamRemoteStorage());
        worker.setCollection(&collection);
        EXPECT_EQ(worker.readCollection(), kSaveOk) << what;
        // Both can't hold at once: the two patterns differ in each byte, by 7 modulo 256.
        const bool isA = profile.readBack == a, isB = profile.readBack == b;
        EXPECT_TRUE(isA || isB) << what;
        sawA += isA ? 1 : 0;
        sawB += isB ? 1 : 0;
        EXPECT_EQ(steam::SteamRemoteStorage()->GetFileCount(), 1) << what;
        EXPECT_EQ(unfinishedWrites(root + "/tumblewheel/cloud"), 0u) << what << ": the start removes what the crash left";
        steam::SteamAPI_Shutdown();
    }
    // SyncFolder is the one point past the rename. A kill at Rename still leaves A, so the hook is
    // asked before its step is done. With 54 points, A must be seen 53 times.
    EXPECT_EQ(sawB, 1) << "only a death after the rename keeps B";
    EXPECT_EQ(sawA, int(points.size()) - 1);
}
