/*
 * Requests and releases bundle paths through a QeBundleSet and checks its reference counts against
 * what the shared loader really holds. A request only starts a load: the tests then run the loader
 * and call the set's update in turn until nothing is pending, and releases take the same route
 * back. Later tests save the held paths as a tagged chunk of bytes, restore it into a second set
 * on the same loader, and feed damaged chunks to restore.
 */
#include "architecture/low_level/assets/QeBundleSet.h"

#include "QeBundleBench.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The set is a member of the derived fixture, so it is built after the bench's pool and loader and
// destroyed before them, which it needs because it works on both.
class BundleSetTest : public qetest::BundleBench {
protected:
    void SetUp() override
    {
        BundleBench::SetUp();
        // Every bundle gets a single asset whose id text is built from the bundle path, such as
        // core.bin for "core", so no two bundles share an asset and an asset count of zero proves
        // that the unload was complete.
        for (const char* path : {"core", "tracks/beach", "tracks/hills"})
            writeBundle(path, {{std::string("iaid://ixo_package/") + path + ".bin", "DATA", {}}});
    }
    void TearDown() override
    {
        // Releasing only starts the unloads. They have to finish while the bench's loader can
        // still run, so the base TearDown comes last.
        set.releaseAll();
        settleSet();
        BundleBench::TearDown();
    }
    // Runs the loader until nothing of the set is pending.
    void settleSet()
    {
        // The limit of 200 rounds keeps a load that never finishes from hanging the run; the
        // caller's own checks then fail instead. The update has to precede the test of the counts,
        // since a new load is not counted as pending before it.
        for (int i = 0; i < 200; ++i) {
            settle(2);
            set.update();
            if (set.getPendingLoadCount() == 0 && set.getPendingUnloadCount() == 0)
                return;
        }
    }
    std::vector<std::string> paths(const QeBundleSet& s)
    {
        // The texts are copied into strings because the list, and the memory it takes from the
        // pool, ends with this call.
        QeBundlePathList list(pool);
        EXPECT_EQ(s.collectPaths(list), QE_OK);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.size(); ++i)
            out.push_back(list[i]);
        return out;
    }

    QeBundleSet set{pool, loader};
};

} // namespace

// The set counts requests per path but asks the loader once. Two requests give 2 in the set and 1
// in the loader, the first release leaves 1 and the bundle stays loaded, and the second leaves 0
// and starts the unload.
TEST_F(BundleSetTest, TwoRequestsNeedTwoReleases)
{
    ASSERT_EQ(set.requestBundle("core"), QE_OK);
    ASSERT_EQ(set.requestBundle("core"), QE_OK);
    EXPECT_EQ(set.getReferences("core"), 2u);
    settleSet();
    EXPECT_TRUE(loader.isLoaded("core"));
    EXPECT_EQ(set.getLoadedCount(), 1u);
    EXPECT_EQ(loader.getLoadReferences(bundleId("core")), 1u); // one load for the set

    ASSERT_EQ(set.releaseBundle("core"), QE_OK);
    settleSet();
    EXPECT_TRUE(loader.isLoaded("core"));
    EXPECT_FALSE(set.isIdle()); // loaded, though nothing is pending

    ASSERT_EQ(set.releaseBundle("core"), QE_OK);
    // The path leaves the set as soon as its last reference goes, before the loader has unloaded
    // anything.
    EXPECT_FALSE(set.holds("core"));
    settleSet();
    EXPECT_FALSE(loader.isLoaded("core"));
    EXPECT_EQ(set.getLoadedCount(), 0u);
    EXPECT_TRUE(set.isIdle());
    EXPECT_EQ(assets.getAssetCount(), 0u);
}

// An unknown path is refused with QE_ENOENT and costs no other path a reference.
TEST_F(BundleSetTest, ReleasingAPathThatIsNotHeldChangesNothing)
{
    ASSERT_EQ(set.requestBundle("core"), QE_OK);
    EXPECT_EQ(set.releaseBundle("tracks/beach"), QE_ENOENT);
    EXPECT_EQ(set.getHeldCount(), 1u);
    EXPECT_EQ(set.getReferences("core"), 1u);
}

TEST_F(BundleSetTest, AFailedLoadIsDroppedButThePathStaysHeld)
{
    // The request is accepted although no such bundle was written, because the failure only shows
    // while the loader runs. The error scope is therefore opened before settling.
    ASSERT_EQ(set.requestBundle("no/such/bundle"), QE_OK);
    QeErrnoScope errors;
    settleSet();
    EXPECT_TRUE(set.holds("no/such/bundle"));
    EXPECT_EQ(set.getLoadedCount(), 0u);
    EXPECT_EQ(set.getPendingLoadCount(), 0u);
    EXPECT_NE(errors.code, QE_OK);
}

namespace {
// The trace hook is a plain function without a context argument, so the lines it catches go to a
// global.
std::vector<std::string> g_bundleSetTraced;
void keepBundleSetTrace(const char*, const char* message)
{
    g_bundleSetTraced.push_back(message);
}
} // namespace

// Releasing a path whose load failed (an optional group that went without, at clean-up) is the
// release done: the loader's "not held" is no failure to report.
TEST_F(BundleSetTest, ReleasingAPathWhoseLoadFailedReportsNothing)
{
    ASSERT_EQ(set.requestBundle("no/such/bundle"), QE_OK);
    ASSERT_EQ(set.requestBundle("core"), QE_OK);
    settleSet();
    ASSERT_EQ(set.getLoadedCount(), 1u);
    // Catching starts after the failed load has settled, so that only what the release itself
    // reports is seen.
    g_bundleSetTraced.clear();
    const QeTraceHook before = qeSetTraceHook(&keepBundleSetTrace);
    QeErrnoScope errors;
    set.releaseAll();
    settleSet();
    qeSetTraceHook(before);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty vector.
    EXPECT_TRUE(g_bundleSetTraced.empty()) << g_bundleSetTraced.front();
    EXPECT_EQ(errors.code, QE_OK);
    EXPECT_TRUE(set.isIdle());
    EXPECT_FALSE(loader.isLoaded("core"));
}

TEST_F(BundleSetTest, PathsAreCollectedInTheHeldOrderAndListsToo)
{
    const char* batch[] = {"tracks/hills", "core", "tracks/beach", "core"};
    QeArray<QeBundleRequestRef> handles(pool);
    // The four entries name three different paths: three handles come back, and the repeated
    // "core" adds a second reference instead of a second load.
    ASSERT_EQ(set.requestBundles(batch, 4, &handles), QE_OK);
    EXPECT_EQ(handles.size(), 3u); // "core" is loaded once
    EXPECT_EQ(set.getReferences("core"), 2u);
    std::vector<std::string> held = paths(set);
    ASSERT_EQ(held.size(), 3u);
    // Ordered by the djb2 key, whatever the request order.
    std::vector<std::pair<uint32_t, std::string>> byKey;
    for (const std::string& p : held)
        byKey.push_back({qeHashDjb2(p.data(), p.size()), p});
    EXPECT_TRUE(std::is_sorted(byKey.begin(), byKey.end()));

    QeBundlePathList small(pool);
    // With room for two of the three held paths, collecting fails with QE_ENOMEM but keeps the two
    // already copied.
    ASSERT_EQ(small.setCapacity(1, 2), QE_OK);
    EXPECT_EQ(set.collectPaths(small), QE_ENOMEM);
    EXPECT_EQ(small.size(), 2u);

    // "core" goes from 2 references to 1 and needs no unload, while "tracks/beach" goes from 1 to
    // 0 and does, hence one handle and two paths still held.
    const char* two[] = {"core", "tracks/beach"};
    QeArray<QeBundleRequestRef> unloads(pool);
    EXPECT_EQ(set.releaseBundles(two, 2, &unloads), QE_OK);
    EXPECT_EQ(unloads.size(), 1u); // "core" keeps a reference
    EXPECT_EQ(set.getHeldCount(), 2u);
}

// A list owns at most one reference per path in the set. A repeated add is refused without
// counting again, and a repeated remove cannot take the reference that was requested from the set
// directly.
TEST_F(BundleSetTest, AListAddsAPathOnce)
{
    QeBundleList manual(pool, set);
    ASSERT_EQ(manual.add("tracks/beach"), QE_OK);
    EXPECT_EQ(manual.add("tracks/beach"), QE_EALREADY);
    EXPECT_EQ(set.getReferences("tracks/beach"), 1u);
    ASSERT_EQ(set.requestBundle("tracks/beach"), QE_OK); // the set itself may hold it again
    EXPECT_EQ(manual.remove("tracks/beach"), QE_OK);
    EXPECT_EQ(manual.remove("tracks/beach"), QE_ENOENT);
    EXPECT_EQ(set.getReferences("tracks/beach"), 1u);
    ASSERT_EQ(manual.add("core"), QE_OK);
    ASSERT_EQ(manual.add("tracks/hills"), QE_OK);
    QeBundlePathList listed(pool);
    ASSERT_EQ(manual.collectPaths(listed), QE_OK);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_STREQ(listed[0], "core");
    EXPECT_STREQ(listed[1], "tracks/hills");
    // Only references taken through the list are given back: "core" goes, while "tracks/beach"
    // stays held by the direct request.
    manual.releaseAll();
    EXPECT_EQ(manual.size(), 0u);
    EXPECT_FALSE(set.holds("core"));
    EXPECT_TRUE(set.holds("tracks/beach"));
}

TEST_F(BundleSetTest, ExhaustedMemoryLeavesTheSetUnchanged)
{
    // Each round lets the failure strike one allocation later, so the request is tried at
    // successive points of failure. It must either fail with the path not held, or succeed with
    // one reference, which is released before the next round.
    for (int n = 0; n < 6; ++n) {
        pool.failAfter(n);
        const QEerrno err = set.requestBundle("tracks/hills");
        pool.failAfter(-1);
        if (err != QE_OK) {
            EXPECT_EQ(err, QE_ENOMEM);
            EXPECT_FALSE(set.holds("tracks/hills")) << n;
            continue;
        }
        // A count of exactly 1 also shows that the failed rounds before left no reference behind.
        EXPECT_EQ(set.getReferences("tracks/hills"), 1u) << n;
        settleSet();
        ASSERT_EQ(set.releaseBundle("tracks/hills"), QE_OK);
        settleSet();
    }
    settleSet();
    EXPECT_TRUE(set.isIdle());
}

namespace {

std::vector<uint8_t> saveSet(const QeBundleSet& s)
{
    std::vector<uint8_t> bytes(4096);
    QeMemoryStream out(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter writer;
    writer.setStream(&out);
    EXPECT_EQ(s.save(writer), QE_OK);
    // Cut to what was written, so that the result can be compared byte for byte.
    bytes.resize(out.tell());
    return bytes;
}

// Builds the expected chunk by hand: opening tag, 32-bit count, then each path as a 16-bit length
// and its text without terminator, then the closing tag. One path "core" makes 4 + 4 + 2 + 4 + 4 =
// 18 bytes. The count is passed separately so that a test can make it disagree with the paths.
std::vector<uint8_t> chunk(uint32_t count, const std::vector<std::string>& paths, const char* endTag = "brmg")
{
    std::vector<uint8_t> b = {'b', 'r', 'm', 'g'};
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(count >> (8 * i)));
    for (const std::string& p : paths) {
        // Low byte first, so a length of 300 is written as 0x2C, 0x01.
        b.push_back(uint8_t(p.size()));
        b.push_back(uint8_t(p.size() >> 8));
        b.insert(b.end(), p.begin(), p.end());
    }
    b.insert(b.end(), endTag, endTag + 4);
    return b;
}

} // namespace

TEST_F(BundleSetTest, TheArchiveChunkRoundTripsThroughTheStateVisitor)
{
    ASSERT_EQ(set.requestBundle("tracks/beach"), QE_OK);
    ASSERT_EQ(set.requestBundle("core"), QE_OK);
    ASSERT_EQ(set.requestBundle("core"), QE_OK);
    settleSet();
    const std::vector<uint8_t> bytes = saveSet(set);
    std::vector<std::string> held = paths(set);
    EXPECT_EQ(bytes, chunk(2, held)); // one text per held path, whatever its count

    QeBundleSet restored(pool, loader);
    QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueReader reader;
    reader.setStream(&in);
    QeBundlePathList listed(pool);
    QeArray<QeBundleRequestRef> handles(pool);
    ASSERT_EQ(restored.restore(reader, &listed, &handles), QE_OK);
    // The reader stops right behind the closing tag, so data following the chunk would be read
    // from the right place.
    EXPECT_EQ(in.tell(), bytes.size());
    EXPECT_EQ(paths(restored), held);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(handles.size(), 2u);
    // The chunk carries no counts, so "core" comes back with 1 reference though it was saved with
    // 2.
    EXPECT_EQ(restored.getReferences("core"), 1u);
    EXPECT_EQ(restored.getPendingLoadCount(), 0u); // counted by the next update
    // settleSet updates only the fixture's set, so this one is driven by hand, again with a limit
    // on the rounds.
    for (int i = 0; i < 50 && restored.getLoadedCount() < 2; ++i) {
        settle(2);
        restored.update();
    }
    EXPECT_EQ(restored.getLoadedCount(), 2u);
    EXPECT_EQ(loader.getLoadReferences(bundleId("core")), 2u); // one per set
    restored.releaseAll();
    for (int i = 0; i < 50 && !restored.isIdle(); ++i) {
        settle(2);
        restored.update();
    }
    EXPECT_TRUE(restored.isIdle());
}

TEST_F(BundleSetTest, ADamagedArchiveChunkHoldsNothing)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncated = chunk(2, {"core", "tracks/beach"});
    // The full chunk has 32 bytes. Taking 7 off removes the closing tag and the last 3 characters
    // of the second path, whose length still says 12.
    truncated.resize(truncated.size() - 7);
    std::vector<uint8_t> badTag = chunk(1, {"core"});
    badTag[0] = 'B';
    // A wrong count shifts what is read next. With 3 for two paths, the first two bytes of the
    // closing tag stand where a length is expected; with 1, the second path stands where the tag
    // should be.
    const Case cases[] = {
        {"empty", {}},
        {"wrong opening tag", badTag},
        {"wrong closing tag", chunk(1, {"core"}, "wobs")},
        {"count larger than the paths", chunk(3, {"core", "tracks/beach"})},
        {"huge count", chunk(0xFFFFFFFFu, {"core"})},
        {"count smaller than the paths", chunk(1, {"core", "tracks/beach"})},
        {"cut inside a path", truncated},
        {"path longer than 260 characters", chunk(1, {std::string(300, 'p')})},
    };
    for (const Case& c : cases) {
        QeBundleSet restored(pool, loader);
        QeMemoryReadStream in(c.bytes.data(), uint32_t(c.bytes.size()));
        QeLengthValueReader reader;
        reader.setStream(&in);
        EXPECT_NE(restored.restore(reader, nullptr, nullptr), QE_OK) << c.what;
        // Paths that were readable before the damage must not stay held either.
        EXPECT_EQ(restored.getHeldCount(), 0u) << c.what;
    }
    settle();
}
