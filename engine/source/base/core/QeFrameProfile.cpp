// The frame profile's table: open addressing on the name's address, slots claimed once by a
// compare-and-swap and never freed, so a part's slot stays put for the run.
#include "base/core/QeFrameProfile.h"

#include "base/core/QeTime.h"

#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qevo {

// Accumulates time and call counts for named parts of a frame in a fixed table that several
// threads may add to without a lock. An add finds or claims the slot of its name through
// findOrClaim, then bumps that slot's two totals. Frames and game time are counted separately, and
// the print divides the totals by the frame count. Init reads the switch and starts the first
// span; a reset starts another. Apart from init, nothing here tests the switch, so callers check
// it before they time a part.
bool g_qeFrameProfileOn = false;

namespace {

// Also bounds the probe loop: once 256 names hold slots, findOrClaim returns null for a new one.
constexpr uint32_t kSlots = 256;

struct Part {
    std::atomic<const char*> name{nullptr};
    const char* group = nullptr; // written before name is published
    std::atomic<int64_t> ns{0};
    std::atomic<uint64_t> calls{0};
};

Part s_parts[kSlots];
std::atomic<int64_t> s_spanStart{0};
std::atomic<uint64_t> s_frames{0};
std::atomic<int64_t> s_gameNs{0};

Part* findOrClaim(const char* group, const char* name)
{
    // The shift drops the low three address bits, and the multiplication spreads neighbours:
    // addresses 0x1008 and 0x1010 give 513 and 514, which start at slots 177 and 98. Names that
    // start at the same slot are separated by the linear probe.
    uint32_t at = uint32_t((reinterpret_cast<uintptr_t>(name) >> 3) * 2654435761u) % kSlots;
    for (uint32_t probe = 0; probe < kSlots; ++probe, at = (at + 1) % kSlots) {
        Part& part = s_parts[at];
        // Acquire pairs with the release store of the name below, so a thread that finds its name
        // also sees the group.
        const char* held = part.name.load(std::memory_order_acquire);
        if (held == name)
            return &part;
        if (held != nullptr)
            continue;
        // Claim with a placeholder so the group is in place before the name is seen.
        static const char claiming = 0;
        // On failure the exchange loads the slot's current value into held, which the next tests
        // rely on.
        if (part.name.compare_exchange_strong(held, &claiming, std::memory_order_acq_rel)) {
            part.group = group;
            part.name.store(name, std::memory_order_release);
            return &part;
        }
        if (held == name)
            return &part;
        // Another thread is claiming this slot: wait for its name, it may be ours.
        while ((held = part.name.load(std::memory_order_acquire)) == &claiming) {
        }
        // A different name won the slot, so probing goes on. Since slots are never emptied, two
        // threads adding the same name meet in the same slot.
        if (held == name)
            return &part;
    }
    return nullptr;
}

// Processor time of each thread of the process, from /proc (Linux only; nothing elsewhere).
void printThreadTimes()
{
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char path[96];
        // Stays "?" when the name cannot be read, for instance because the thread ended after it
        // was listed.
        char name[64] = "?";
        std::snprintf(path, sizeof(path), "/proc/self/task/%.20s/comm", entry->d_name);
        if (FILE* file = std::fopen(path, "r")) {
            if (std::fgets(name, sizeof(name), file) != nullptr)
                name[std::strcspn(name, "\n")] = '\0';
            std::fclose(file);
        }
        unsigned long long runNs = 0;
        std::snprintf(path, sizeof(path), "/proc/self/task/%.20s/schedstat", entry->d_name);
        if (FILE* file = std::fopen(path, "r")) {
            // The first number in schedstat is the time spent on the processor, in nanoseconds.
            if (std::fscanf(file, "%llu", &runNs) != 1)
                runNs = 0;
            std::fclose(file);
        }
        // Threads below one millisecond are left out: 999999 ns prints nothing.
        if (runNs >= 1000000ull)
            std::printf("Frame profile thread %s %.1f ms\n", name, double(runNs) / 1e6);
    }
    closedir(dir);
}

} // namespace

void qeFrameProfileInit()
{
    const char* value = std::getenv("QE_FRAME_PROFILE");
    g_qeFrameProfileOn = value != nullptr && std::strcmp(value, "1") == 0;
    if (g_qeFrameProfileOn)
        qeFrameProfileReset();
}

int64_t qeFrameProfileNow()
{
    // Computed once, on the first call; a frequency of 10000000 gives 100 ns per tick.
    static const double nsPerTick = 1e9 / double(qeReadPerformanceFrequency());
    return int64_t(double(qeReadPerformanceCounter()) * nsPerTick);
}

void qeFrameProfileAdd(const char* group, const char* name, int64_t ns)
{
    if (Part* part = findOrClaim(group, name)) {
        part->ns.fetch_add(ns, std::memory_order_relaxed);
        part->calls.fetch_add(1, std::memory_order_relaxed);
    }
}

void qeFrameProfileReset()
{
    // Names and groups stay, so parts keep their slots and only the totals restart.
    for (Part& part : s_parts) {
        part.ns.store(0, std::memory_order_relaxed);
        part.calls.store(0, std::memory_order_relaxed);
    }
    s_frames.store(0, std::memory_order_relaxed);
    s_gameNs.store(0, std::memory_order_relaxed);
    s_spanStart.store(qeFrameProfileNow(), std::memory_order_relaxed);
}

void qeFrameProfileCountFrame(double gameSeconds)
{
    s_frames.fetch_add(1, std::memory_order_relaxed);
    // Adding 0.5 rounds to the nearest nanosecond: 1/60 s becomes 16666667.
    s_gameNs.fetch_add(int64_t(gameSeconds * 1e9 + 0.5), std::memory_order_relaxed);
}

void qeFrameProfilePrint()
{
    const double wallMs = double(qeFrameProfileNow() - s_spanStart.load(std::memory_order_relaxed)) / 1e6;
    const uint64_t frames = s_frames.load(std::memory_order_relaxed);
    const double gameMs = double(s_gameNs.load(std::memory_order_relaxed)) / 1e6;
    std::printf("Frame profile span %llu frames game %.1f ms wall %.1f ms\n", static_cast<unsigned long long>(frames),
                gameMs, wallMs);
    // With no frames counted, the per-frame column prints 0 instead of dividing by zero.
    const double perFrame = frames != 0 ? 1.0 / double(frames) : 0.0;
    for (const Part& part : s_parts) {
        const char* name = part.name.load(std::memory_order_acquire);
        const uint64_t calls = part.calls.load(std::memory_order_relaxed);
        // The empty-string test also skips a slot still holding the claiming placeholder, whose
        // single byte is zero.
        if (name == nullptr || *name == '\0' || calls == 0)
            continue;
        const double ms = double(part.ns.load(std::memory_order_relaxed)) / 1e6;
        // 12 ms over 600 frames prints as 20.00 us/frame.
        std::printf("Frame profile %s %s %.3f ms %.2f us/frame\n", part.group, name, ms, ms * 1000.0 * perFrame);
    }
    printThreadTimes();
    std::fflush(stdout);
}

} // namespace qevo
