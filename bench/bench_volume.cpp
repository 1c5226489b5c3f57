// Reading the same files from an archive volume, from loose files and with plain pread. Every
// case reads whole files the way the file stream does (transfers of four blocks through two
// transfer buffers), except the pread reference, which opens, reads and closes each file with
// no engine code. Files come from the page cache after the first pass, so the figures measure
// the engine's own path, not the disc.
//   Large: one 8 MiB file (text-like, deflates to about a third). Small: 256 files of 4 KiB.
//   Volume/deflate: blocks deflated, decoded on the chain lanes (Inline: on the reading thread;
//   Workers2: a worker set of two threads). Volume/stored: blocks stored plain (the copy chain).
//   Loose: the Win32 block file system over the same files as loose files.
//   Device: the "qefs" device through the storage manager (the volume read through a folder mount).
//   Stack/loose, Stack/volume: the whole storage set-up of the engine in each mode (storage
//   manager, "FileStream" device, file stream thread, then the loose folders or the archive file
//   system over the deflated volume), one requestReadInto per file.
// bytes_per_second counts file bytes; items_per_second counts whole-file requests.
#include "architecture/low_level/storage/archive/QeFSWriter.h"
#include "architecture/low_level/storage/crypto/QeArchiveSigner.h"
#include "architecture/low_level/storage/crypto/QePublicKey.h"
#include "architecture/low_level/storage/devices/QeStorageDeviceQeFS.h"
#include "architecture/low_level/storage/file_system/QeFileSystemQeFS.h"
#include "architecture/low_level/storage/file_system/QeFileSystemWin32.h"
#include "architecture/low_level/storage/files/QeContentManager.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/threads/QeRunLoop.h"
#include "base/core/threads/QeThread.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "tasks/jobs/QeWorkerSet.h"

#include "QeBenchWorkers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qevo;

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kKeyText = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// One pass over the small files moves 256 * 4096 = 1 MiB, against 8 MiB for the large file, so the
// small case weighs the cost per file (lookup, open, close) far more heavily than the copying.
const uint32_t kSmallCount = 256;
const uint32_t kSmallSize = 4096;
// Also the size of every output buffer below, so no benchmark file may be larger than this.
const uint32_t kLargeSize = 8u << 20;
// Shared by the volume writer and the loose block file system, so both are asked for equal
// transfers: 4 * 32768 = 131072 bytes at most.
const uint32_t kBlockSize = 32768;
const uint32_t kPerTransfer = 4;

// Text-like bytes: one step in four adds a random byte, the others a word. Words average just
// under five characters, so roughly 6% of the bytes are random, which keeps deflate from shrinking
// the data unrealistically far. The generator is seeded by the caller, so a seed gives the same
// content on every run.
Bytes sampleText(uint32_t size, uint32_t seed)
{
    static const char* const words[] = {"kart ", "wheel ", "track ", "boost ", "drift ", "lap ", "grip ", "\n"};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        if (rng() % 4 == 0) {
            out.push_back(uint8_t(rng()));
            continue;
        }
        // The size test inside the word loop cuts the last word short, so the result is exactly
        // `size` bytes.
        for (const char* w = words[rng() % 8]; *w != '\0' && out.size() < size; ++w)
            out.push_back(uint8_t(*w));
    }
    return out;
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        abort();
    fclose(f);
}

// The files on disc: loose copies under data/, volumes win_000.qfs (deflated) and stored.qfs.
struct Fixture {
    std::string dir;
    std::vector<std::string> smallNames;
    // Handed by pointer to each QeFileSystemQeFS, as are the key and the workers, so the fixture
    // has to outlive every file system built on it.
    QeContentManager content{&qeGetSystemPool(), &qeGetSystemPool(), &qeGetSystemPool()};
    QePublicKey key;
    qebench::BenchWorkers workers{qeGetSystemPool(), 2};

    Fixture()
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/bench_volume_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            abort();
        dir = pattern;
        std::string loose = dir + "/data";
        mkdir(loose.c_str(), 0755);
        mkdir((loose + "/small").c_str(), 0755);
        // The private key signs both volumes and the public key is what the cases give the
        // readers, so both are loaded before anything is written.
        QeArchiveSigner signer;
        char keyPath[1024];
        if (!QeArchiveSigner::defaultKeyPath(keyPath, sizeof(keyPath)) || signer.loadPrivateKey(keyPath) != QE_OK ||
            qeArchivePublicKeyLoad(key, nullptr) != QE_OK) {
            fprintf(stderr, "bench_volume: the build's test key is missing (%s)\n", keyPath);
            abort();
        }
        Bytes large = sampleText(kLargeSize, 1);
        std::vector<Bytes> small;
        // Seeds 100 to 355 give each small file its own content, distinct from the large file's
        // seed 1.
        for (uint32_t i = 0; i < kSmallCount; ++i)
            small.push_back(sampleText(kSmallSize, 100 + i));
        writeBytes(loose + "/large.bin", large);
        for (uint32_t i = 0; i < kSmallCount; ++i) {
            char name[64];
            snprintf(name, sizeof(name), "small/s%03u.txt", i);
            // Kept relative to data/, and the volumes store the files under these same names, so
            // one list serves the loose, volume and stack cases.
            smallNames.push_back(name);
            writeBytes(loose + "/" + name, small[i]);
        }
        // The first pass writes the level 6 volume, the second the level 0 one. Contents, names
        // and block size are equal in both, so the figures differ only by how the blocks are
        // stored.
        for (int stored = 0; stored < 2; ++stored) {
            QeFSWriterDesc desc = qeFSWriterDefaults();
            desc.blockSize = kBlockSize;
            desc.keyText = kKeyText;
            desc.deflateLevel = stored ? 0 : 6;
            desc.volumeName = stored ? "stored.qfs" : "win_000.qfs";
            QeFSWriter writer(qeGetSystemPool(), desc);
            writer.addFile("large.bin", large.data(), kLargeSize, 0);
            for (uint32_t i = 0; i < kSmallCount; ++i)
                writer.addFile(smallNames[i].c_str(), small[i].data(), kSmallSize, 0);
            if (writer.build(&signer) != QE_OK)
                abort();
            // The writer owns the built image, so it is copied out before the writer goes out of
            // scope at the end of this pass.
            writeBytes(dir + "/" + desc.volumeName, Bytes(writer.volumeData(), writer.volumeData() + writer.volumeSize()));
        }
        content.initialise(0);
        // The base folder is the temporary directory, which lets volumeCase mount a volume by its
        // bare file name.
        content.setBaseFolder(dir.c_str());
    }
    // Runs after main returns, because the fixture is a function-local static. The directory name
    // comes from the mkdtemp pattern and holds no quote, so single quotes are enough for the
    // shell.
    ~Fixture()
    {
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "bench_volume: %s left behind\n", dir.c_str());
    }
};

// Built by the first call and shared from then on. The library may call a benchmark function
// several times to settle its iteration count, and the files must not be written again each time.
// Callers fetch it before their timing loop, so the set-up is not measured.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// One whole file through a block file system, transfers of kPerTransfer blocks.
struct Reader {
    Bytes buffers[2];
    Bytes out;
    // Each read stores a tag for its buffer here. The loop waits through fs.wait and does not use
    // the tags itself.
    int32_t tags[2] = {-1, -1};
    // Carries over from one file to the next, so single-transfer files also alternate between the
    // buffers.
    int cur = 0;

    explicit Reader(uint32_t blockSize) : out(kLargeSize)
    {
        for (Bytes& b : buffers)
            b.resize(32768 + kPerTransfer * blockSize + 512);
    }
    // Reads the file into `out` and returns its full size from getFileInfo, which is what the byte
    // rate counts even for deflated blocks. With `decode` the file system turns a transfer into
    // file bytes through finishTransfer; without it the transfer already holds them and is copied.
    uint64_t read(QeFileSystem& fs, const char* path, bool decode)
    {
        uint64_t size = 0, stored = 0;
        uint32_t blocks = 0;
        bool transformed = false;
        int32_t h = -1;
        if (fs.getFileInfo(path, &size, &stored, &blocks, &transformed, QE_WAIT_INFINITE) != QE_OK ||
            fs.open(path, 0, &h, QE_WAIT_INFINITE) != QE_OK)
            abort();
        uint32_t bs = fs.getBlockSize();
        // The large file in 32 KiB blocks is 256 blocks, so 64 transfers of four; a 4 KiB file is
        // one block, so n is 1.
        for (uint32_t k = 0; k < blocks; k += kPerTransfer) {
            uint32_t n = blocks - k < kPerTransfer ? blocks - k : kPerTransfer;
            uint32_t offset = 0, bytes = 0;
            QEerrno err = fs.read(h, buffers[cur].data(), uint32_t(buffers[cur].size()), cur, k, n, &tags[cur], &offset,
                                  &bytes, nullptr, QE_WAIT_INFINITE);
            // A read may finish at once or be left in progress. Waiting here means one transfer is
            // outstanding at a time, and its buffer is complete before it is decoded or copied.
            if (err == QE_EINPROGRESS)
                err = fs.wait(QE_WAIT_INFINITE);
            if (err != QE_OK)
                abort();
            // Block index times block size gives the place in the file: the large file's last
            // transfer starts at block 252, so at is 8257536 and room is the remaining 131072
            // bytes.
            uint64_t at = uint64_t(k) * bs;
            uint32_t room = uint32_t(size - at);
            if (decode) {
                uint32_t produced = 0;
                if (fs.finishTransfer(h, out.data() + at, room, buffers[cur].data() + offset, k, n, &produced,
                                      QE_WAIT_INFINITE) != QE_OK)
                    abort();
            } else {
                // Clamped to the rest of the file, so a transfer that delivers more than the
                // file's remaining bytes does not write past its end.
                memcpy(out.data() + at, buffers[cur].data() + offset, bytes < room ? bytes : room);
            }
            cur ^= 1;
        }
        fs.close(h);
        return size;
    }
};

// The timed loop shared by the volume and loose cases. The file system arrives ready to use and
// the Reader is made before the loop, so mounting and buffer allocation stay outside the timing.
void runFiles(benchmark::State& state, QeFileSystem& fs, bool large, bool decode)
{
    Fixture& f = fixture();
    Reader reader(fs.getBlockSize());
    uint64_t bytes = 0, files = 0;
    for (auto _ : state) {
        if (large) {
            bytes += reader.read(fs, "large.bin", decode);
            ++files;
        } else {
            for (const std::string& name : f.smallNames)
                bytes += reader.read(fs, name.c_str(), decode);
            files += kSmallCount;
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.SetItemsProcessed(int64_t(files));
}

// Mounts a fresh file system over one volume for each run. Stored volumes also go through
// finishTransfer, so both kinds take the same path and only the block form changes.
void volumeCase(benchmark::State& state, const char* volume, bool large, bool workers)
{
    Fixture& f = fixture();
    QeFileSystemQeFS fs(&f.key, &qeGetSystemPool(), &qeGetSystemPool(), 16, &f.content);
    if (fs.mountVolume(volume, QeContentId::base(), 0, 0, 0) != QE_OK)
        abort();
    // Null leaves decoding on the reading thread. The set belongs to the fixture and is only lent
    // to this file system.
    fs.setWorkerSet(workers ? &f.workers.set : nullptr);
    runFiles(state, fs, large, true);
}

void BM_Volume_Deflate_Inline(benchmark::State& state) { volumeCase(state, "win_000.qfs", state.range(0) != 0, false); }
void BM_Volume_Deflate_Workers2(benchmark::State& state) { volumeCase(state, "win_000.qfs", state.range(0) != 0, true); }
void BM_Volume_Stored(benchmark::State& state) { volumeCase(state, "stored.qfs", state.range(0) != 0, false); }

void BM_Loose(benchmark::State& state)
{
    Fixture& f = fixture();
    // Rooted at data/, so the names stored in the volumes find the loose files too.
    QeFileSystemWin32 fs((f.dir + "/data").c_str(), kBlockSize, 16, &qeGetSystemPool(), nullptr);
    runFiles(state, fs, state.range(0) != 0, false);
}

void BM_PlainPread(benchmark::State& state)
{
    Fixture& f = fixture();
    bool large = state.range(0) != 0;
    Bytes out(kLargeSize);
    std::vector<std::string> paths;
    if (large)
        paths.push_back(f.dir + "/data/large.bin");
    else
        for (const std::string& name : f.smallNames)
            paths.push_back(f.dir + "/data/" + name);
    uint64_t bytes = 0, files = 0;
    for (auto _ : state) {
        for (const std::string& p : paths) {
            int fd = open(p.c_str(), O_RDONLY);
            // The buffer holds the largest file, so one call asks for all of it. A failed open
            // gives descriptor -1, pread then returns -1, and the check below stops the program.
            ssize_t n = pread(fd, out.data(), out.size(), 0);
            close(fd);
            if (n <= 0)
                abort();
            bytes += uint64_t(n);
            ++files;
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.SetItemsProcessed(int64_t(files));
}

void BM_Device(benchmark::State& state)
{
    Fixture& f = fixture();
    bool large = state.range(0) != 0;
    QeStorageManager manager(&qeGetSystemPool(), false);
    // Declared after the manager, so it is destroyed before it; the unmount at the end depends on
    // this.
    QeThread thread("qefs bench", 0);
    QeWin32MountDesc disc(&qeGetSystemPool(), f.dir.c_str(), true);
    QeStorageMount* m = nullptr;
    QeStorageMount* a = nullptr;
    QeArchiveMountDesc desc(&qeGetSystemPool(), &qeGetSystemPool(), &manager, "/disc/win_000.qfs", &thread);
    desc.key = &f.key;
    // The folder must be mounted first, since the archive's own path lies under /disc/. The &&
    // keeps that order and skips the second mount if the first fails.
    if (manager.mount("/disc/", disc, false, false, &m) != QE_OK || manager.mount("/arc/", desc, false, false, &a) != QE_OK)
        abort();
    Bytes out(kLargeSize);
    uint64_t bytes = 0, files = 0;
    for (auto _ : state) {
        uint32_t count = large ? 1 : kSmallCount;
        for (uint32_t i = 0; i < count; ++i) {
            std::string path = large ? "/arc/large.bin" : "/arc/" + f.smallNames[i];
            QeStorageRequestRef r = manager.requestReadInto(path.c_str(), {out.data(), uint32_t(out.size())}, 0, 0, 1, true);
            if (r->wait(QE_WAIT_INFINITE) != QE_OK)
                abort();
            // The request's result is the byte count of the file, not the buffer's capacity, so
            // small files count 4096 each.
            bytes += r->getResult();
            ++files;
        }
    }
    // The archive mount was given `thread`, which goes out of scope before the manager, so it is
    // removed explicitly while the thread still exists.
    manager.unmount(a);
    state.SetBytesProcessed(int64_t(bytes));
    state.SetItemsProcessed(int64_t(files));
}

// Measures requests through the complete storage set-up. Set-up and tear-down are outside the
// loop, and each request is waited for before the next, so a single output buffer is enough.
void stackCase(benchmark::State& state, bool volume)
{
    Fixture& f = fixture();
    bool large = state.range(0) != 0;
    QeApplicationStorage storage(&qeGetSystemPool());
    QeApplicationStorageDesc desc;
    qeDefaultApplicationStorageDesc(&desc);
    desc.storagePool = &qeGetSystemPool();
    desc.scratchPool = &qeGetSystemPool();
    // The directory above data/, unlike BM_Loose: the storage set-up finds the loose files or the
    // volume from here, and requests use plain names without a mount prefix.
    desc.rootFolder = f.dir.c_str();
    desc.useVolumeFile = volume;
    if (storage.setUp(desc) != QE_OK)
        abort();
    QeStorageManager& manager = *storage.getStorageManager();
    Bytes out(kLargeSize);
    uint64_t bytes = 0, files = 0;
    for (auto _ : state) {
        uint32_t count = large ? 1 : kSmallCount;
        for (uint32_t i = 0; i < count; ++i) {
            const char* path = large ? "large.bin" : f.smallNames[i].c_str();
            QeStorageRequestRef r = manager.requestReadInto(path, {out.data(), uint32_t(out.size())}, 0, 0, 1, true);
            if (r->wait(QE_WAIT_INFINITE) != QE_OK)
                abort();
            bytes += r->getResult();
            ++files;
        }
    }
    // `manager` refers into `storage`, so no request may be made after this.
    storage.tearDown();
    state.SetBytesProcessed(int64_t(bytes));
    state.SetItemsProcessed(int64_t(files));
}

void BM_Stack_Loose(benchmark::State& state) { stackCase(state, false); }
void BM_Stack_Volume(benchmark::State& state) { stackCase(state, true); }

} // namespace

// Argument 1: the large file; 0: the small files.
BENCHMARK(BM_PlainPread)->Arg(1)->Arg(0)->UseRealTime();
// Wall-clock time is needed because work can run on other threads; the default, the calling
// thread's CPU time, would leave that work out and overstate the rates.
BENCHMARK(BM_Loose)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Volume_Stored)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Volume_Deflate_Inline)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Volume_Deflate_Workers2)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Device)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Stack_Loose)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Stack_Volume)->Arg(1)->Arg(0)->UseRealTime();

BENCHMARK_MAIN();
