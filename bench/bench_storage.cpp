// Reading a tree of files through the whole storage stack (storage manager, overlay probe of
// data_win/, "FileStream" device, file stream thread, block file system, I/O threads) against
// plain open + pread + close of the same files. Two trees: 8 large files of 8 MiB and 1024 small
// files of 4 KiB. bytes_per_second is the data read, items_per_second the files (requests).
// The files sit in the page cache after the first pass, so this measures the stack's own cost.
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/memory/QeMemorySystem.h"
#include "engine/systems/services/QeApplicationStorage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qevo;

namespace {

struct Tree {
    const char* name;
    uint32_t count;
    uint32_t size;
};
constexpr Tree kLarge = {"large", 8, 8u << 20};
constexpr Tree kSmall = {"small", 1024, 4096};

std::string root()
{
    static std::string dir;
    if (dir.empty()) {
        dir = (std::filesystem::temp_directory_path() / ("qe_bench_storage_" + std::to_string(getpid()))).string();
        for (const Tree& t : {kLarge, kSmall}) {
            std::string folder = dir + "/data/" + t.name;
            std::filesystem::create_directories(folder);
            std::string content(t.size, '\0');
            for (uint32_t i = 0; i < t.size; ++i)
                content[i] = static_cast<char>(i * 31);
            for (uint32_t i = 0; i < t.count; ++i)
                std::ofstream(folder + "/f" + std::to_string(i) + ".bin", std::ios::binary) << content;
        }
        std::filesystem::create_directories(dir + "/data_win"); // an empty overlay, as in a real install
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

std::vector<std::string> names(const Tree& t)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < t.count; ++i)
        out.push_back(std::string(t.name) + "/f" + std::to_string(i) + ".bin");
    return out;
}

struct Stack {
    QeMemorySystem pool{QeAllocDesc("IXO_STORAGE")};
    QeApplicationStorage storage{&pool};
    Stack()
    {
        QeApplicationStorageDesc desc;
        qeDefaultApplicationStorageDesc(&desc);
        desc.storagePool = &pool;
        desc.scratchPool = &pool;
        std::string dir = root();
        desc.rootFolder = dir.c_str();
        if (storage.setUp(desc) != QE_OK)
            abort();
    }
};

// Touched once here, so first-touch page faults (costly under a hypervisor) stay out of the
// timings of both sides.
void* alignedBuffer(uint32_t size)
{
    size_t rounded = (size + 4095) / 4096 * 4096;
    void* buffer = aligned_alloc(4096, rounded);
    if (buffer != nullptr)
        memset(buffer, 0, rounded);
    return buffer;
}

// All files of a tree, requests issued together (as the bundle loader does), then waited for.
// One untimed pass first on each side: a fresh stack's first pass pays the page faults of its
// buffers and of memory the host has not backed yet, which is no cost of the stack itself.
bool fullStackPass(QeStorageManager* manager, const std::vector<std::string>& files, const Tree& tree,
                   std::vector<void*>& buffers, std::vector<QeStorageRequestRef>& requests)
{
    bool ok = true;
    uint32_t batch = static_cast<uint32_t>(buffers.size());
    for (uint32_t first = 0; first < tree.count; first += batch) {
        for (uint32_t i = 0; i < batch; ++i) {
            const char* path = files[first + i].c_str();
            requests[i] = manager->requestReadInto(path, {buffers[i], tree.size}, 0, 0, 2, true);
        }
        for (uint32_t i = 0; i < batch; ++i) {
            if (requests[i]->wait(QE_WAIT_INFINITE) != QE_OK || requests[i]->getResult() != tree.size)
                ok = false;
            requests[i].reset();
        }
    }
    return ok;
}

void fullStack(benchmark::State& state, const Tree& tree)
{
    Stack stack;
    QeStorageManager* manager = stack.storage.getStorageManager();
    std::vector<std::string> files = names(tree);
    uint32_t batch = tree.count < 64 ? tree.count : 64;
    std::vector<void*> buffers(batch);
    for (void*& b : buffers)
        b = alignedBuffer(tree.size);
    std::vector<QeStorageRequestRef> requests(batch);
    if (!fullStackPass(manager, files, tree, buffers, requests))
        state.SkipWithError("read failed");
    for (auto _ : state) {
        if (!fullStackPass(manager, files, tree, buffers, requests))
            state.SkipWithError("read failed");
    }
    for (void* b : buffers)
        free(b);
    state.SetBytesProcessed(int64_t(state.iterations()) * tree.count * tree.size);
    state.SetItemsProcessed(int64_t(state.iterations()) * tree.count);
}

// The same files with open, pread and close on the calling thread.
bool preadPass(const std::vector<std::string>& files, void* buffer, uint32_t size)
{
    bool ok = true;
    for (const std::string& f : files) {
        int fd = open(f.c_str(), O_RDONLY);
        if (fd < 0 || pread(fd, buffer, size, 0) != static_cast<ssize_t>(size))
            ok = false;
        if (fd >= 0)
            close(fd);
    }
    return ok;
}

void plainPread(benchmark::State& state, const Tree& tree)
{
    std::string dir = root() + "/data/";
    std::vector<std::string> files = names(tree);
    for (std::string& f : files)
        f = dir + f;
    void* buffer = alignedBuffer(tree.size);
    if (!preadPass(files, buffer, tree.size))
        state.SkipWithError("pread failed");
    for (auto _ : state) {
        if (!preadPass(files, buffer, tree.size))
            state.SkipWithError("pread failed");
    }
    free(buffer);
    state.SetBytesProcessed(int64_t(state.iterations()) * tree.count * tree.size);
    state.SetItemsProcessed(int64_t(state.iterations()) * tree.count);
}

void BM_Large_FullStack(benchmark::State& s) { fullStack(s, kLarge); }
void BM_Large_Pread(benchmark::State& s) { plainPread(s, kLarge); }
void BM_Small_FullStack(benchmark::State& s) { fullStack(s, kSmall); }
void BM_Small_Pread(benchmark::State& s) { plainPread(s, kSmall); }

// One small file at a time: the latency of a single request through every thread.
void BM_SmallOneByOne_FullStack(benchmark::State& state)
{
    Stack stack;
    QeStorageManager* manager = stack.storage.getStorageManager();
    std::vector<std::string> files = names(kSmall);
    void* buffer = alignedBuffer(kSmall.size);
    for (const std::string& f : files)
        manager->requestReadInto(f.c_str(), {buffer, kSmall.size}, 0, 0, 2, true)->wait(QE_WAIT_INFINITE);
    for (auto _ : state) {
        for (const std::string& f : files) {
            QeStorageRequestRef r = manager->requestReadInto(f.c_str(), {buffer, kSmall.size}, 0, 0, 2, true);
            if (r->wait(QE_WAIT_INFINITE) != QE_OK)
                state.SkipWithError("read failed");
        }
    }
    free(buffer);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSmall.count * kSmall.size);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSmall.count);
}

} // namespace

BENCHMARK(BM_Large_FullStack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Large_Pread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Small_FullStack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Small_Pread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallOneByOne_FullStack)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
