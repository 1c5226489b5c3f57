// Asset lookups by id from 1 and 8 threads: the asset system's table (hash map under its
// readers-preference lock) side by side with std::unordered_map under a std::shared_mutex.
// Every lookup hits; ids are spread like MD5-derived ids.
// Bundle loads: a bundle of many small assets and one of a few large ones, loaded (and
// unloaded, untimed) through the loader and a section, side by side with reading the same files
// through the storage manager alone. The files live on an in-memory device with folder listings.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/storage/devices/QeStorageDeviceRamDisc.h"
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "architecture/low_level/storage/manager/QeStorageRequest.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeLockedPool.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/streams/QeStream.h"
#include "base/core/values/QeValueType.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

using namespace qevo;

namespace {

// Two separate fixtures serve the two pairs of benchmarks; each is built on first use and then
// kept until exit. The lookup fixture enters the same ids and asset pointers in the asset system
// and in the standard map, and both lookup loops walk them in the same order. The loading fixture
// mounts a RAM disc, writes two bundles to it through the storage manager and records every file
// written. Loads are driven by pump, which runs the loader and the section in turn, while the raw
// read goes through the recorded files.
const uint32_t ASSETS = 10240;       // the default reserved table size
const uint32_t LOOKUPS_PER_ITER = 64; // lookups per benchmark iteration

struct Fixture {
    // The heap start is rounded up to 64 bytes, and the 64 spare bytes pay for the shift: an
    // address ending in 0x10 moves up 48 bytes to one ending in 0x40. The shift is at most 63, so
    // the full 64 MiB still fits.
    Fixture()
        : storage(new unsigned char[(64u << 20) + 64]),
          pool(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.get()) + 63) & ~uintptr_t(63)), 64u << 20,
               QeHeapDesc(QeAllocDesc("IXO_DST_ASSET_SYSTEM"), 32)),
          system(pool)
    {
        system.initialise(ASSETS);
        for (uint32_t i = 0; i < ASSETS; ++i) {
            char uri[64];
            snprintf(uri, sizeof(uri), "iaid://ixo_package/bench/asset_%u.bin", i);
            ids.push_back(qeMd5Hash64(uri));
            // The block has no data behind it, just a null pointer and a size; the lookups fetch
            // asset pointers and never read contents.
            assets.emplace_back(new QeDSTDataBufferAsset(QeDataBlock{nullptr, i}));
            system.addAsset(ids.back(), 1, assets.back().get(), nullptr);
            reference.emplace(ids.back(), QeAssetEntry{assets.back().get(), 1, nullptr});
        }
    }
    std::unique_ptr<unsigned char[]> storage;
    QeLockedPool<QeMemoryHeap> pool;
    QeDSTAssetSystem system;
    std::vector<uint64_t> ids;
    std::vector<std::unique_ptr<QeDSTDataBufferAsset>> assets;
    std::shared_mutex referenceLock;
    std::unordered_map<uint64_t, QeAssetEntry> reference;
};

// Initialisation of a local static is thread-safe, so eight benchmark threads may arrive here
// together and one of them builds the fixture while the others wait. Callers fetch it before their
// timed loop.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_FindAsset(benchmark::State& state)
{
    Fixture& f = fixture();
    // Threads start 977 entries apart, from 0 up to 6839 for the eighth, so they do not ask for
    // the same ids in step.
    uint32_t at = uint32_t(state.thread_index()) * 977u;
    for (auto _ : state) {
        for (uint32_t i = 0; i < LOOKUPS_PER_ITER; ++i) {
            // 7919 is prime and does not divide 10240, so the walk visits every index once before
            // it repeats: 0, 7919, 5598, 3277 and so on. The jumps keep neighbouring entries from
            // being looked up one after another.
            at = (at + 7919u) % ASSETS;
            benchmark::DoNotOptimize(f.system.findAsset(f.ids[at]));
        }
    }
    state.SetItemsProcessed(state.iterations() * LOOKUPS_PER_ITER);
}

void BM_SharedMutexUnorderedMap(benchmark::State& state)
{
    Fixture& f = fixture();
    uint32_t at = uint32_t(state.thread_index()) * 977u;
    for (auto _ : state) {
        for (uint32_t i = 0; i < LOOKUPS_PER_ITER; ++i) {
            at = (at + 7919u) % ASSETS;
            QeDSTAsset* asset = nullptr;
            {
                // Taken anew for each lookup, so the locking cost is part of every item. The asset
                // pointer is copied out before the lock is dropped.
                std::shared_lock<std::shared_mutex> hold(f.referenceLock);
                auto it = f.reference.find(f.ids[at]);
                if (it != f.reference.end())
                    asset = it->second.asset;
            }
            benchmark::DoNotOptimize(asset);
        }
    }
    state.SetItemsProcessed(state.iterations() * LOOKUPS_PER_ITER);
}


// Bundle loading ----------------------------------------------------------------------------

// The RAM disc with folder listings and file sizes, which bundle folders need.
std::map<std::string, uint32_t> g_sizes;

// Drops leading slashes so that "/bundles/few" and "bundles/few" lead to the same g_sizes entry,
// whichever form the caller uses.
std::string keyOf(const char* path)
{
    std::string key = path;
    while (!key.empty() && key[0] == '/')
        key.erase(0, 1);
    return key;
}

class ListingDisc : public QeStorageDeviceRamDisc {
public:
    explicit ListingDisc(QeIAllocPool* pool) : QeStorageDeviceRamDisc(pool) {}
    void write(const char* path, QeStorageBuffer buffer, uint32_t size, uint32_t priority, bool close,
               QeStorageRequest* request) override
    {
        // Keeps the size of the latest write to a path, not a running total, so a file has to be
        // written in one request for its size to be right.
        g_sizes[keyOf(path)] = size;
        QeStorageDeviceRamDisc::write(path, buffer, size, priority, close, request);
    }
    // Treats the pattern as a plain prefix and lists direct children only. For "/bundles/few/" the
    // key "bundles/few/_toc.bundle" is reported as "_toc.bundle". The closing slash matters:
    // without it the remainder would begin with a slash and the file would be skipped.
    void listDirectory(const char* pattern, QeDirectoryListing* listing, QeStorageRequest* request) override
    {
        const std::string folder = keyOf(pattern);
        for (const auto& f : g_sizes)
            if (f.first.compare(0, folder.size(), folder) == 0 && f.first.find('/', folder.size()) == std::string::npos)
                listing->addFile(f.first.c_str() + folder.size());
        request->complete(QE_OK);
    }
    // No compression or rounding is modelled, so all three sizes are equal. An unknown path gives
    // zero sizes and QE_ENOENT.
    void getFileSize(const char* path, uint64_t* size, uint64_t* stored, uint64_t* rounded,
                     QeStorageRequest* request) override
    {
        auto it = g_sizes.find(keyOf(path));
        *size = *stored = *rounded = it != g_sizes.end() ? it->second : 0;
        request->complete(it != g_sizes.end() ? QE_OK : QE_ENOENT);
    }
};

class ListingDiscDesc : public QeStorageMountDesc {
public:
    explicit ListingDiscDesc(QeIAllocPool* pool) : QeStorageMountDesc(pool) {}
    const char* typeName() const override { return "benchdisc"; }
};

// The global instance below is constructed before main runs, ahead of the mount in LoadFixture.
// Its name has to stay equal to the one ListingDiscDesc::typeName returns.
class ListingDiscType : public QeNamedRegistration {
public:
    ListingDiscType() : QeNamedRegistration("benchdisc", 0) {}
    QeStorageDevice* create(const QeStorageMountDesc& desc) const override
    {
        // The device is built in place in memory from the mount's pool; when the pool returns
        // null, so does create.
        void* memory = desc.pool->allocate(sizeof(ListingDisc), alignof(ListingDisc));
        return memory != nullptr ? new (memory) ListingDisc(desc.pool) : nullptr;
    }
} g_listingDiscType;

// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(uint8_t(v >> (8 * i))));
}

// Storage is declared before the heap, so the memory exists before the heap is built on it and is
// freed after the heap is gone.
struct BigHeap {
    explicit BigHeap(const char* name, uint32_t bytes)
        : storage(new unsigned char[size_t(bytes) + 64]),
          heap(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.get()) + 63) & ~uintptr_t(63)), bytes,
               QeHeapDesc(QeAllocDesc(name), 32))
    {
    }
    std::unique_ptr<unsigned char[]> storage;
    QeMemoryHeap heap;
};

// The heaps are declared first because the storage manager, asset system, factory and allocator
// take pointers or references to them; destruction in reverse order then leaves the heaps until
// the end.
struct LoadFixture {
    LoadFixture()
        : directoryGeneric("IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20),
          directoryStorage("IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20), general("IXO_DST_ASSET_SYSTEM", 192u << 20),
          staging("IXO_DST_ASSET_TEMP_BUNDLE", 16u << 20), storage(&general.heap, false), assets(general.heap),
          factory(&general.heap), allocator(&general.heap, 128)
    {
        QeInterThreadDirectory::initialise(&directoryGeneric.heap, &directoryStorage.heap);
        ListingDiscDesc desc(&general.heap);
        QeStorageMount* mount = nullptr;
        storage.mount("/", desc, true, false, &mount);
        assets.initialise(QE_ASSET_MAP_DEFAULT_CAPACITY);
        // The same four characters are written into every table record by writeBundle, so the two
        // must change together.
        assets.registerFactory(&factory, qeFourCC("GVDB"));
        section.reset(new QeBundleSection(&general.heap, "syst", "systBundleSectionQueue", &allocator, &assets, 131072, 15.0f));
        loader.reset(new QeBundleLoader("bundleLoader", &staging.heap, &general.heap, &general.heap, &storage, true, "bundles/"));
        loader->addSection(section.get());
        // Written last, since the files go through the storage manager and need the mount.
        writeBundle("many", 2000, 256);
        writeBundle("few", 4, 1u << 20);
    }
    void writeFile(const std::string& path, const std::string& bytes)
    {
        QeStorageRequestRef w = storage.requestWrite(path.c_str(), {const_cast<char*>(bytes.data()), uint32_t(bytes.size())},
                                                     uint32_t(bytes.size()), 2, true);
        // The request was given a pointer into the caller's string, so the string must stay alive
        // and unchanged until the write has finished.
        w->wait(QE_WAIT_INFINITE);
        files[path.substr(0, path.rfind('/'))].push_back({path, uint32_t(bytes.size())});
    }
    // The table is an 8-byte header followed by 40 bytes per asset, which makes 80,008 bytes for
    // "many" and 168 for "few". Asset contents lie back to back in syst.bundle.
    void writeBundle(const std::string& name, uint32_t count, uint32_t size)
    {
        std::string toc = "_toc", data, temp(16, 't');
        put32(toc, count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t id = qeMd5Hash64(("iaid://bench/" + name + "/" + std::to_string(i)).c_str());
            toc += "syst";
            put32(toc, uint32_t(id));
            put32(toc, uint32_t(id >> 32));
            put32(toc, 16);
            // Taken before the contents are appended, so it is the asset's own start: asset 3 of
            // "many" begins at 3 * 256 = 768.
            put32(toc, uint32_t(data.size()));
            put32(toc, size);
            toc += "GVDB";
            put32(toc, 0);
            put32(toc, 0);
            put32(toc, 0);
            data.append(size, char('a' + i % 26));
        }
        const std::string folder = "/bundles/" + name;
        writeFile(folder + "/_toc.bundle", toc);
        writeFile(folder + "/syst.bundle", data);
        writeFile(folder + "/temp.bundle", temp);
    }
    // Spins without sleeping or a time limit, giving the loader and then the section a turn on the
    // calling thread. Any status other than QE_EINPROGRESS ends it, failure included.
    void pump(const QeBundleRequestRef& r)
    {
        while (r->status() == QE_EINPROGRESS) {
            loader->runPass(nullptr, 0);
            section->update();
        }
    }
    ~LoadFixture()
    {
        // The section is taken off the loader while both are alive, and both are gone before the
        // allocator, asset system and heaps they use.
        loader->removeSection(section.get());
        loader.reset();
        section.reset();
    }

    BigHeap directoryGeneric, directoryStorage, general, staging;
    QeStorageManager storage;
    QeDSTAssetSystem assets;
    QeDataBufferAssetFactory factory;
    QePoolAssetAllocator allocator;
    std::unique_ptr<QeBundleSection> section;
    std::unique_ptr<QeBundleLoader> loader;
    struct File {
        std::string path;
        uint32_t size;
    };
    std::map<std::string, std::vector<File>> files; // folder -> its files
};

LoadFixture& loadFixture()
{
    static LoadFixture f;
    return f;
}

const char* bundleName(int64_t which)
{
    return which == 0 ? "many" : "few";
}

void BM_LoadBundle(benchmark::State& state)
{
    LoadFixture& f = loadFixture();
    const char* name = bundleName(state.range(0));
    for (auto _ : state) {
        f.pump(f.loader->requestLoad(name));
        state.PauseTiming();
        // Unloading lets the next iteration load the bundle afresh instead of asking for one
        // already present.
        f.pump(f.loader->requestUnload(name));
        state.ResumeTiming();
    }
    uint64_t bytes = 0;
    // Counts all three files, table and temp included: 592,024 bytes for "many" and 4,194,488 for
    // "few". The raw read sums the same list, so the two rates compare directly.
    for (const auto& file : f.files[std::string("/bundles/") + name])
        bytes += file.size;
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.SetLabel(state.range(0) == 0 ? "2000 x 256 B" : "4 x 1 MiB");
}

void BM_RawReadOfItsFiles(benchmark::State& state)
{
    LoadFixture& f = loadFixture();
    const auto& files = f.files[std::string("/bundles/") + bundleName(state.range(0))];
    // One 8 MiB buffer serves every read; the largest file, the 4 MiB of contents in "few", fits
    // with room to spare.
    std::vector<char> buffer(8u << 20);
    uint64_t bytes = 0;
    for (const auto& file : files)
        bytes += file.size;
    for (auto _ : state) {
        for (const auto& file : files) {
            QeStorageRequestRef r =
                f.storage.requestReadInto(file.path.c_str(), {buffer.data(), uint32_t(buffer.size())}, 0, 0, 2, true);
            r->wait(QE_WAIT_INFINITE);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.SetLabel(state.range(0) == 0 ? "2000 x 256 B" : "4 x 1 MiB");
}

} // namespace

BENCHMARK(BM_FindAsset)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedMutexUnorderedMap)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK(BM_LoadBundle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawReadOfItsFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
