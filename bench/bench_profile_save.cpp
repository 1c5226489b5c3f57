// A local profile saved and loaded the game's way (components serialised field by field, CRC,
// the platform cloud's atomic write: temporary file, fsync, rename, fsync of the folder) against
// plain fwrite + fsync + rename and fread of the same 12,332 bytes. Each on tmpfs (/dev/shm) and
// on disk (the system's temporary folder). Goals: write at most 1.2x, load at most 2x.
#include "base/core/memory/QeMemorySystem.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileComponents.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/ProfileSaveRecord.h"
#include "gameplay/players/SaveStorageWorker.h"
#include "platform/steam/SteamApi.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace game;

namespace {

// A cloud under `base`; one per medium, made on first use.
struct Cloud {
    // Sets up all that a save needs before any timing starts. The process id in the folder name
    // keeps two runs at the same time from sharing files.
    explicit Cloud(const std::string& base)
        : root(base + "/qe_bench_profile_" + std::to_string(getpid())), pool(qevo::QeAllocDesc("SAVE")),
          collection(pool, "Profile", "Profile", "Profile"), record(&players)
    {
        std::filesystem::create_directories(root);
        // Set before SteamAPI_Init so the environment is in place when the platform layer starts.
        // The last argument, 1, replaces any value inherited from the shell.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        unsetenv("QE_STEAM_USER");
        steam::SteamAPI_Init();
        player = players.addPlayer(Player::eTypeProfile, nullptr);
        player->getExperience()->addTrophy(3, 2);
        collection.addRecord(&record);
        collection.context.playerContext = player;
        user.setOwner(0x0110000100000001ull);
        worker = std::make_unique<SaveStorageWorker>(pool, user, steam::SteamRemoteStorage());
        worker->setCollection(&collection);
    }
    ~Cloud()
    {
        // The worker was given the pointer from SteamRemoteStorage, so it has to go before the
        // shutdown. Left to the member destructors, it would end only after this body, with the
        // platform shut down and the folder removed.
        worker.reset();
        steam::SteamAPI_Shutdown();
        std::filesystem::remove_all(root);
    }

    std::string root;
    // Members are built in the order of declaration: the pool has to come before the collection,
    // which is constructed with it, and players before the record, which takes its address.
    qevo::QeMemorySystem pool;
    PlayerSystem players;
    // Handed out by players.addPlayer; this struct never deletes it.
    Player* player = nullptr;
    SaveCollection collection;
    ProfileSaveRecord record;
    SaveUserInfo user;
    // A pointer, so that it can be made after SteamAPI_Init and ended before the shutdown, apart
    // from the other members' lifetimes.
    std::unique_ptr<SaveStorageWorker> worker;
};

std::string baseOf(int medium)
{
    // Any medium but 0 means the system's temporary folder, which has to lie on a real disk for
    // the label to hold; TMPDIR can point it there.
    return medium == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
}

const char* labelOf(int medium)
{
    return medium == 0 ? "tmpfs" : "disk";
}

void BM_ProfileWrite(benchmark::State& state)
{
    // Built outside the loop, so the setup is not part of the measured time.
    Cloud cloud(baseOf(int(state.range(0))));
    for (auto _ : state)
        if (cloud.worker->writeCollection() != kSaveOk)
            state.SkipWithError("write failed");
    state.SetLabel(labelOf(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * cloud.collection.getStoredSize());
}

void BM_ProfileLoad(benchmark::State& state)
{
    Cloud cloud(baseOf(int(state.range(0))));
    // One save before the loop, so that each timed read has a stored profile to load.
    cloud.worker->writeCollection();
    for (auto _ : state)
        if (cloud.worker->readCollection() != kSaveOk)
            state.SkipWithError("load failed");
    state.SetLabel(labelOf(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * cloud.collection.getStoredSize());
}

// The same bytes with the C library: fwrite to a temporary, fsync, rename.
void BM_PlainWrite(benchmark::State& state)
{
    const std::string dir = baseOf(int(state.range(0))) + "/qe_bench_plain_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // Sized by the game's own storedSizeOf, so the throughput can be set against the game's. The
    // byte value does not matter to fwrite.
    const std::vector<uint8_t> bytes(SaveRecord::storedSizeOf(10560), 0x5A);
    const std::string path = dir + "/Profile", temporary = path + ".tmp";
    for (auto _ : state) {
        FILE* file = fopen(temporary.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        // fsync only covers what the kernel already holds, so the C library's buffer has to be
        // flushed first.
        fflush(file);
        fsync(fileno(file));
        fclose(file);
        // Replaces the previous file in one step, and only after the new bytes are synced. The
        // folder is not synced here, so this does one sync less than the game's write.
        rename(temporary.c_str(), path.c_str());
    }
    state.SetLabel(labelOf(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    std::filesystem::remove_all(dir);
}

void BM_PlainLoad(benchmark::State& state)
{
    const std::string dir = baseOf(int(state.range(0))) + "/qe_bench_plain_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // Not const, unlike in BM_PlainWrite: fread below writes into it.
    std::vector<uint8_t> bytes(SaveRecord::storedSizeOf(10560), 0x5A);
    const std::string path = dir + "/Profile";
    FILE* out = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
    for (auto _ : state) {
        // Opening and closing stay inside the loop, so each load pays for them.
        FILE* file = fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(fread(bytes.data(), 1, bytes.size(), file));
        fclose(file);
    }
    state.SetLabel(labelOf(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    std::filesystem::remove_all(dir);
}

} // namespace

// Argument 0 is tmpfs and 1 is disk, as baseOf and labelOf read it.
BENCHMARK(BM_ProfileWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProfileLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
