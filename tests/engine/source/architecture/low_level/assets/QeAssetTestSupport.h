// Doubles for the asset tests: a factory that records its calls and can keep assets in
// preparation or fail, and a stand-in loader queue that collects the sections' replies.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeBundleMessages.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/assets/QeMessageRing.h"
#include "support/QeTestHeap.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qetest {

// A section budget no loaded machine reaches, so one update handles everything posted; tests of
// the budget itself give their own.
inline constexpr float kAmpleBudgetMs = 60000.0f;


class RecordingFactory : public qevo::QeAssetFactory {
public:
    explicit RecordingFactory(qevo::QeIAllocPool* pool) : QeAssetFactory(pool) {}
    ~RecordingFactory() override;

    qevo::QeDSTAsset* onAssetBufferCreate(const qevo::QeDataBlock& data, const qevo::QeDataBlock& temp,
                                          uint64_t assetId, const qevo::QeAssetPlacement& placement) override;
    void onAssetDestroy(qevo::QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(qevo::QeDSTAsset* asset, uint64_t assetId) override;

    bool startPreparing = false; // new assets start in state 1
    bool fail = false;           // return null
    std::vector<uint64_t> created;
    std::vector<uint64_t> unplugged;
    std::vector<uint64_t> destroyed;
    std::vector<qevo::QeAssetPlacement> placements;
    std::vector<qevo::QeDSTAsset*> live;
};

// Replies of the sections as the loader would receive them, in arrival order.
struct LoaderLog {
    std::vector<std::string> events; // "allocated:<asset>:<error>", "created:<asset>:<error>", "destroyed:<asset>"
    std::vector<qevo::QeBundleAllocatedMessage> allocated;
    std::vector<qevo::QeAssetCreatedMessage> created;
    std::vector<uint64_t> destroyed;
};

class StandInLoader {
public:
    // ringBytes: the queue's message memory (small rings show flow control).
    StandInLoader(const char* name, uint32_t ringBytes);
    ~StandInLoader();
    qevo::QeMessageQueue& queue() { return *q; }
    LoaderLog log;

private:
    std::vector<unsigned char> ringStorage;
    qevo::QeMessageRing ring; // a full ring is flow control, refused quietly
    QeTestHeap handlers{"TEST_LOADER_HANDLERS", 1u << 16};
    qevo::QeMessageQueue* q;
};

// Initialises the inter-thread directory for one test.
struct DirectoryScope {
    DirectoryScope();
    ~DirectoryScope();
    QeTestHeap generic{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    QeTestHeap storage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
};

} // namespace qetest
