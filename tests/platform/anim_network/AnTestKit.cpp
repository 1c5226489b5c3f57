/*
 * Reads a network's data block from disk, turns its bundle into registered runtime objects, plays
 * the network and gives everything back. installHooks comes first, because the copies that
 * loadNetwork makes go through the runtime's allocator. loadNetwork records all it takes in a
 * LoadedNetwork and passes that same object as context to serveClip, which locates clips on
 * demand. A Player runs an instance of the loaded definition, and releaseNetwork undoes the load,
 * using a file-wide map for objects that several loads share.
 */
#include "AnTestKit.h"

#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace antest {

size_t liveBlocks()
{
    return an::anLiveBlocks();
}

void installHooks()
{
    ASSERT_EQ(an::anInitialise(an::anMallocHooks()), an::kOk);
}

// Little-endian whatever the host is: bytes 80 01 00 00 in hex give 0x180. The caller keeps at + 3
// inside the block.
static uint32_t word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Goes from string id to asset id to clip bytes and answers nullptr at the first miss. Names that
// share an asset id get the same located animation.
static const an::AnAnimation* serveClip(uint32_t animationId, void* context)
{
    LoadedNetwork* net = static_cast<LoadedNetwork*>(context);
    auto id = net->animationAssets.find(animationId);
    if (id == net->animationAssets.end())
        return nullptr;
    auto done = net->located.find(id->second);
    if (done != net->located.end())
        return done->second;
    auto bytes = net->clipBytes.find(id->second);
    if (bytes == net->clipBytes.end())
        return nullptr;
    an::AnAnimation* animation = nullptr;
    if (an::anAnimationLocate(bytes->second.data(), bytes->second.size(), &animation) != an::kOk)
        return nullptr;
    // Remembered so that a later request reuses it and releaseNetwork releases it once.
    net->located[id->second] = animation;
    return animation;
}

// Expects a fresh net, since the lists are appended to.
an::AnResult loadNetwork(const std::string& path, const std::string& folder, LoadedNetwork* net)
{
    net->block = qetest::readBytes(path);
    net->folder = folder;
    const std::vector<uint8_t>& b = net->block;
    if (b.size() < 4)
        return an::kErrorFormat;
    // The first word is the length of the source text, skipped along with its own four bytes: a
    // text of 100 bytes puts the clip count at 104 and the bundle size at 108.
    size_t at = 4 + word(b, 0);
    uint32_t n = word(b, at);
    uint32_t s = word(b, at + 4);
    at += 8;
    for (uint32_t i = 0; i < n; ++i, at += 8)
        net->assetIds.push_back(uint64_t(word(b, at)) | uint64_t(word(b, at + 4)) << 32);
    for (uint32_t i = 0; i < n; ++i) {
        net->animationNames.emplace_back(reinterpret_cast<const char*>(&b[at]));
        at += net->animationNames.back().size() + 1;
    }
    net->name = reinterpret_cast<const char*>(&b[at]);
    at += net->name.size() + 1;
    // Rounds up to the next multiple of 128: 300 becomes 384, and 384 stays 384.
    at = (at + 127) & ~size_t(127);
    for (uint32_t i = 0; i < n; ++i)
        net->clipBytes[net->assetIds[i]] =
            qetest::readBytes(folder + "/" + net->name + "/" + net->animationNames[i] + ".mran");

    const uint8_t* bundle = b.data() + at;
    uint32_t count = 0;
    an::AnResult r = an::anBundleOpen(bundle, s, &count);
    if (r != an::kOk)
        return r;
    const an::AnStringTable* names = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        an::AnBundleEntry e;
        an::anBundleEntry(bundle, s, i, &e);
        if (e.type == 7 || e.type == 12)
            continue;
        if (e.type > 12) {
            void* copy = an::anAlloc(e.size, e.alignment);
            memcpy(copy, e.bytes, e.size);
            // Stored before it is located, so releaseNetwork frees it even if locating fails.
            net->glue.push_back(copy);
            if (e.type == an::kTypeStringTable && an::anStringTableLocate(copy, e.size, &names) != an::kOk)
                return an::kErrorFormat;
            continue;
        }
        if (an::anFindLocateFunctions(e.type) == nullptr)
            return an::kErrorNotFound;
        // Only a load that finds the id unregistered copies the bytes; a later one just takes a
        // reference.
        if (an::anRegistryFindId(e.id, nullptr) == nullptr) {
            void* copy = an::anAlloc(e.size, e.alignment);
            memcpy(copy, e.bytes, e.size);
            void* object = nullptr;
            r = an::anLocateObject(e.type, copy, e.size, &object);
            if (r == an::kOk)
                r = an::anRegistryAdd(e.type, e.id, object);
            if (r != an::kOk) {
                // Not yet in copyOfId, so nothing else would free it.
                an::anFree(copy);
                return r;
            }
            net->copyOfId[e.id] = copy;
        }
        // One reference for each entry in objectIds, whether the object is new or shared;
        // releaseNetwork gives back the same number.
        an::anRegistryAddRef(e.id);
        net->objectIds.push_back(e.id);
        if (e.type == an::kTypeNetworkDef)
            net->def = static_cast<an::AnNetworkDef*>(an::anRegistryFind(an::kTypeNetworkDef, e.id));
    }
    // Runs after the walk because the string table may stand anywhere in the bundle. Names missing
    // from the table are skipped.
    for (uint32_t j = 0; names != nullptr && j < n; ++j) {
        int32_t id = an::anStringTableFind(names, net->animationNames[j].c_str());
        if (id >= 0)
            net->animationAssets[uint32_t(id)] = net->assetIds[j];
    }
    if (net->def == nullptr)
        return an::kErrorNotFound;
    an::anSetAnimationHandler(serveClip);
    for (uint32_t set = 0; set < an::anNetworkAnimationSetCount(net->def); ++set) {
        r = an::anNetworkResolveAnimations(net->def, set, net);
        if (r != an::kOk)
            return r;
    }
    return an::kOk;
}

// Copies shared between loads are freed by the load that drops the last reference; the test
// keeps each copy with the load that made it, so it hands it over on the last release.
static std::map<uint32_t, void*> sharedCopies;

void releaseNetwork(LoadedNetwork* net)
{
    // If load A made a copy that load B also uses, releasing A first parks the copy here, and B's
    // release frees it.
    for (auto& c : net->copyOfId)
        sharedCopies[c.first] = c.second;
    for (uint32_t id : net->objectIds) {
        if (an::anRegistryRelease(id) == 0 && an::anRegistryFindId(id, nullptr) != nullptr) {
            // Leaves the registry before its memory is freed, so no lookup can reach freed bytes.
            an::anRegistryRemove(id);
            an::anFree(sharedCopies[id]);
            sharedCopies.erase(id);
        }
    }
    for (void* g : net->glue)
        an::anFree(g);
    for (auto& l : net->located)
        an::anAnimationRelease(l.second);
    *net = LoadedNetwork();
}

an::AnResult Player::create(const an::AnNetworkDef* def)
{
    an::AnResult r = an::anInstanceCreate(def, &allocator, &scratch, &instance);
    if (r != an::kOk)
        return r;
    // Set before the start-up update so that its outputs are kept too.
    for (uint16_t semantic : {an::kSemanticTransforms, an::kSemanticTrajectoryTranslation,
                              an::kSemanticTrajectoryRotation, an::kSemanticEvents})
        an::anInstanceSetOutputKept(instance, an::kRootNode, semantic, true);
    update(0.0f, an::kUpdateStartUp);
    return an::kOk;
}

void Player::update(float dt, uint32_t flags)
{
    scratch.reset();
    ASSERT_EQ(an::anInstanceUpdate(instance, dt, flags), an::kOk);
    an::AnResult result = an::kOk;
    int guard = 0;
    // Gives up after 100 unfinished rounds instead of hanging the test.
    while (!an::anInstanceRunTasks(instance, &result) && ++guard < 100)
        ASSERT_EQ(result, an::kOk);
    ASSERT_EQ(result, an::kOk);
    const an::AnEventBuffer* buffer = an::anInstanceEvents(instance);
    for (uint32_t i = 0; buffer != nullptr && i < buffer->triggeredCount; ++i)
        events.push_back(buffer->triggered[i]);
}

Player::~Player()
{
    // Runs before the members are destroyed, while the allocator and scratch still exist.
    an::anInstanceDestroy(instance);
}

std::string buildNetwork(const char* name)
{
    // One folder per process: CTest runs each test of the suite in its own process, in parallel.
    std::string folder =
        qetest::scratchDir((std::string("anim_network_") + name + "_" + std::to_string(getpid())).c_str());
    std::string command = qetest::toolPath("anim_network_builder") + " " +
                          qetest::sourcePath((std::string("data/animation/") + name + ".anet").c_str()) + " " + folder;
    std::string output;
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(qetest::runCommand(command, &output), 0) << output;
    return folder;
}

} // namespace antest
