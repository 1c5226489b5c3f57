// Unloading bundles that share assets and depend on each other.
#include "QeBundleBench.h"
#include "architecture/low_level/assets/QeDSTAsset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;
using qetest::BenchAsset;
using qetest::benchAssetId;

namespace {

// The same string goes into the written bundles and, through benchAssetId, into the look-ups, so
// both sides name an asset alike.
std::string uri(const char* name)
{
    return std::string("iaid://ixo_package/") + name;
}

class UnloadTest : public qetest::BundleBench {
protected:
    // Only "top", "a" and "b" are tied at bundle level. "one", "two" and "alias" have no entry
    // here, so a test can load and unload them in whichever order it needs.
    std::string dependencyDocument() const override
    {
        return "<bundledependencies>"
               "<bundle name=\"a\"><dependency name=\"b\"/></bundle>"
               "<bundle name=\"top\"><dependency name=\"a\"/></bundle>"
               "</bundledependencies>";
    }
    void SetUp() override
    {
        BundleBench::SetUp();
        // "one" and "two" share s.bin; d.bin (in "one") is a dependency of x.bin.
        writeBundle("one", {{uri("d.bin"), "DDDD", {}}, {uri("x.bin"), "XXXX", {uri("d.bin")}}, {uri("s.bin"), "SS", {}}});
        writeBundle("two", {{uri("s.bin"), "SS", {}}, {uri("t.bin"), "TTTT", {uri("s.bin")}}});
        writeBundle("alias", {{uri("x.bin"), "XXXX", {uri("d.bin")}}}); // only what "one" has
        // The asset dependencies cross the bundles in the same direction as the document above:
        // top.bin needs a1.bin, which needs b2.bin, which needs b1.bin.
        writeBundle("b", {{uri("b1.bin"), "B1", {}}, {uri("b2.bin"), "B2", {uri("b1.bin")}}});
        writeBundle("a", {{uri("a1.bin"), "A1", {uri("b2.bin")}}});
        writeBundle("top", {{uri("top.bin"), "TOP", {uri("a1.bin")}}});
    }
    QeDSTAsset* find(const char* name) { return assets.findAsset(benchAssetId(uri(name))); }
    // Searches the ids the factory has recorded as destroyed. This says more than a null from
    // find, which only shows that the table no longer has the asset.
    bool destroyed(const char* name)
    {
        for (uint64_t id : factory.destroyed)
            if (id == benchAssetId(uri(name)))
                return true;
        return false;
    }
    // The assertions end only this helper when they fail. The test that called it carries on with
    // the failure recorded.
    void load(const char* path)
    {
        QeBundleRequestRef r = loader.requestLoad(path);
        ASSERT_EQ(pump(r), QE_OK) << path;
        ASSERT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOADED)) << path;
    }
    // Gives back one load. The outcome is QE_BUNDLE_UNLOADED even if another load still holds the
    // bundle, so a test that cares must also check isLoaded or the bundle's state.
    void unload(const char* path)
    {
        QeBundleRequestRef r = loader.requestUnload(path);
        ASSERT_EQ(pump(r), QE_OK) << path;
        ASSERT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED)) << path;
    }
    // Bundles a test never loaded report -1 as well, so the whole list can be checked after each
    // test.
    void expectEverythingGone()
    {
        settle();
        EXPECT_EQ(assets.getAssetCount(), 0u);
        EXPECT_EQ(loader.getAssetRecordCount(), 0u);
        EXPECT_TRUE(factory.live.empty());
        for (const char* path : {"one", "two", "alias", "a", "b", "top"})
            EXPECT_EQ(loader.getBundleState(bundleId(path)), -1) << path;
    }
};

} // namespace

TEST_F(UnloadTest, SharedAssetsSurviveTheFirstUnloadAndGoWithTheLast)
{
    // Either order: the asset both bundles list goes with the second unload.
    for (bool oneFirst : {true, false}) {
        load("one");
        load("two");
        // The factory's list grows over both rounds. "one" creates d.bin, x.bin and s.bin and
        // "two" adds only t.bin: 4 after the first round, 8 after the second.
        EXPECT_EQ(factory.created.size(), 4u * (oneFirst ? 1 : 2)); // s.bin is created once per round
        unload(oneFirst ? "one" : "two");
        EXPECT_NE(find("s.bin"), nullptr);
        EXPECT_NE(find(oneFirst ? "t.bin" : "x.bin"), nullptr);
        EXPECT_EQ(find(oneFirst ? "x.bin" : "t.bin"), nullptr);
        unload(oneFirst ? "two" : "one");
        expectEverythingGone();
    }
}

TEST_F(UnloadTest, ABundleOfSharedAssetsUnloadsAtOnceWithoutUnplugging)
{
    load("one");
    load("alias");
    const size_t unplugged = factory.unplugged.size();
    QeBundleRequestRef r = loader.requestUnload("alias");
    // A single loader pass without a section update is enough here: x.bin is still held by "one",
    // so nothing has to be unplugged.
    loader.runPass(nullptr, 0);
    EXPECT_EQ(r->status(), QE_OK);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_EQ(factory.unplugged.size(), unplugged);
    EXPECT_EQ(loader.getBundleState(bundleId("alias")), -1);
    EXPECT_NE(find("x.bin"), nullptr);
    unload("one");
    expectEverythingGone();
}

// A shared entry's asset keeps its dependency (in the other bundle) alive by itself, and gives it
// back when it goes: nothing stays behind whichever bundle goes first.
TEST_F(UnloadTest, ADependencyInAnotherBundleGoesWithTheLastAssetThatNeedsIt)
{
    load("one");
    load("alias");
    // s.bin has no other holder and goes. x.bin stays for "alias", and d.bin stays only because
    // x.bin depends on it, since "alias" does not list it.
    unload("one");
    EXPECT_NE(find("x.bin"), nullptr);
    EXPECT_NE(find("d.bin"), nullptr); // x.bin, held by "alias", still needs it
    EXPECT_EQ(find("s.bin"), nullptr);
    unload("alias");
    expectEverythingGone();
}

TEST_F(UnloadTest, UnloadingADependantCompletesOnlyAfterItsDependencyIsGone)
{
    load("a"); // loads "b" first
    ASSERT_TRUE(loader.isLoaded("b"));
    QeDSTAsset* held = find("b1.bin");
    ASSERT_NE(held, nullptr);
    held->addRef(); // another system still uses it

    // The request covers the dependency too: it stays in progress after the record of "a" has
    // gone, until "b" has finished as well.
    QeBundleRequestRef r = loader.requestUnload("a");
    settle(50);
    EXPECT_EQ(r->status(), QE_EINPROGRESS);
    EXPECT_EQ(loader.getBundleState(bundleId("a")), -1); // "a" itself is gone
    EXPECT_EQ(loader.getBundleState(bundleId("b")), 4);  // "b" waits for b1.bin
    EXPECT_TRUE(destroyed("b2.bin"));
    EXPECT_FALSE(destroyed("b1.bin"));

    held->release();
    // Dropping the last reference destroys nothing by itself. The loader and section must run
    // again before the factory destroys b1.bin and the request is answered.
    ASSERT_EQ(pump(r), QE_OK);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_TRUE(destroyed("b1.bin"));
    EXPECT_EQ(loader.getBundleState(bundleId("b")), -1);
    expectEverythingGone();
}

TEST_F(UnloadTest, AChainOfThreeUnloadsAsOneTree)
{
    load("top");
    EXPECT_TRUE(loader.isLoaded("a"));
    EXPECT_TRUE(loader.isLoaded("b"));
    // One unload is enough, because "a" and "b" were loaded only on behalf of "top".
    unload("top");
    expectEverythingGone();
}

TEST_F(UnloadTest, ADependencyAnotherBundleStillHoldsStaysLoaded)
{
    load("b");
    // "b" now has two holders, its own request and "a". Unloading "a" gives back one of them, and
    // the last unload gives back the other.
    load("a");
    unload("a");
    EXPECT_TRUE(loader.isLoaded("b"));
    EXPECT_NE(find("b2.bin"), nullptr);
    unload("b");
    expectEverythingGone();
}

TEST_F(UnloadTest, ALoadRequestedDuringAnUnplugRestartsAfterIt)
{
    load("one");
    QeDSTAsset* held = find("d.bin");
    // The extra reference on d.bin holds "one" in state 4, which leaves time to request a load in
    // the middle of the unplug.
    held->addRef();
    QeBundleRequestRef out = loader.requestUnload("one");
    settle(20);
    ASSERT_EQ(loader.getBundleState(bundleId("one")), 4);
    QeBundleRequestRef in = loader.requestLoad("one");
    settle(20);
    EXPECT_EQ(in->status(), QE_EINPROGRESS); // waits for the unplug
    EXPECT_EQ(out->status(), QE_EINPROGRESS);
    held->release();
    ASSERT_EQ(pump(out), QE_OK);
    EXPECT_EQ(out->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    ASSERT_EQ(pump(in), QE_OK);
    EXPECT_EQ(in->getOutcome(), uint32_t(QE_BUNDLE_LOADED));
    EXPECT_TRUE(loader.isLoaded("one"));
    // The count starts afresh: the first load was given back by the unload, so only the second is
    // counted and one unload clears it.
    EXPECT_EQ(loader.getLoadReferences(bundleId("one")), 1u);
    EXPECT_NE(find("d.bin"), nullptr);
    unload("one");
    expectEverythingGone();
}

TEST_F(UnloadTest, AnUnloadOvertakenByALoadKeepsTheBundle)
{
    // Both messages are handled in one pass while the bundle is still reading.
    QeBundleRequestRef first = loader.requestLoad("one");
    // The holds go up, down and up again. The unload is answered as done although the bundle
    // stays, and one hold is left for the unload at the end.
    QeBundleRequestRef out = loader.requestUnload("one");
    QeBundleRequestRef second = loader.requestLoad("one");
    ASSERT_EQ(pump(second), QE_OK);
    EXPECT_EQ(second->getOutcome(), uint32_t(QE_BUNDLE_LOADED));
    EXPECT_EQ(first->status(), QE_OK);
    ASSERT_EQ(pump(out), QE_OK);
    EXPECT_EQ(out->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_TRUE(loader.isLoaded("one"));
    unload("one");
    expectEverythingGone();
}

TEST_F(UnloadTest, AnUnloadDuringReadingCancelsTheLoad)
{
    // Both messages are handled in one pass: the unload finds the bundle reading its table.
    QeBundleRequestRef in = loader.requestLoad("one");
    QeBundleRequestRef out = loader.requestUnload("one");
    loader.runPass(nullptr, 0);
    // Its table-of-contents read is still to be answered: the record must stay for it.
    EXPECT_EQ(loader.getBundleState(bundleId("one")), 1);
    EXPECT_EQ(out->status(), QE_EINPROGRESS);
    // The load is answered as cancelled before the factory has created an asset, and its staging
    // memory must be returned too.
    ASSERT_EQ(pump(in), QE_ECANCELED);
    EXPECT_EQ(in->getOutcome(), uint32_t(QE_BUNDLE_LOAD_CANCELLED));
    ASSERT_EQ(pump(out), QE_OK);
    EXPECT_EQ(out->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_TRUE(factory.created.empty());
    expectEverythingGone();
    EXPECT_EQ(stagingHeap.getUsedBytes(), 0u);
}

TEST_F(UnloadTest, AnUnloadOfADependantStillWaitingToOpenFindsNoBundle)
{
    QeBundleRequestRef in = loader.requestLoad("a"); // waits in the pending list for "b"
    QeBundleRequestRef out = loader.requestUnload("a");
    // The unload does not cancel the waiting load. That load still completes afterwards and needs
    // an unload of its own.
    ASSERT_EQ(pump(out), QE_ENOENT);
    EXPECT_EQ(out->getOutcome(), uint32_t(QE_BUNDLE_UNLOAD_NOT_LOADED));
    ASSERT_EQ(pump(in), QE_OK);
    unload("a");
    expectEverythingGone();
}

TEST_F(UnloadTest, UnloadingWhatIsNotLoadedAnswers5AndAStillHeldBundleAnswers4)
{
    QeBundleRequestRef none = loader.requestUnload("one");
    ASSERT_EQ(pump(none), QE_ENOENT);
    EXPECT_EQ(none->getOutcome(), uint32_t(QE_BUNDLE_UNLOAD_NOT_LOADED));
    load("one");
    load("one");
    // Two loads need two unloads. The first succeeds but leaves the bundle loaded.
    QeBundleRequestRef kept = loader.requestUnload("one");
    ASSERT_EQ(pump(kept), QE_OK);
    EXPECT_EQ(kept->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_TRUE(loader.isLoaded("one"));
    unload("one");
    expectEverythingGone();
}

TEST_F(UnloadTest, AFailedCreationUnplugsWhatWasCreatedAndReleasesTheDependencies)
{
    QeBundleRequestRef r = loader.requestLoad("a");
    // Let "b" load, then make a1.bin's factory fail.
    for (int i = 0; i < 2000 && !loader.isLoaded("b"); ++i) {
        // The number of rounds is limited, so a load that never finishes ends at the assertion
        // below instead of hanging the test.
        loader.runPass(nullptr, 0);
        section->update();
    }
    ASSERT_TRUE(loader.isLoaded("b"));
    // Switched on only now, so that the assets of "b" exist and the failure falls on "a".
    factory.fail = true;
    ASSERT_EQ(pump(r), QE_EFAULT);
    EXPECT_EQ(r->getOutcome(), uint32_t(QE_BUNDLE_LOAD_FAILED));
    factory.fail = false;
    settle(50);
    EXPECT_FALSE(loader.isLoaded("b")); // its only holder failed
    expectEverythingGone();
}

TEST_F(UnloadTest, RepeatedCyclesLeaveNoRecordsOrMemoryBehind)
{
    int baseline = 0;
    for (int round = 0; round < 10; ++round) {
        load("two");
        load("top");
        load("one");
        load("alias");
        // The order is neither that of loading nor its reverse: "one" goes while "two" still needs
        // s.bin and "alias" still needs x.bin, so shared assets change their last holder in each
        // round.
        unload("one");
        unload("top");
        unload("alias");
        unload("two");
        settle();
        ASSERT_EQ(loader.getAssetRecordCount(), 0u) << round;
        ASSERT_EQ(assets.getAssetCount(), 0u) << round;
        if (round == 0)
            baseline = pool.getLiveCount(); // containers keep the storage they grew to
        // Compared with the end of round 0, so even one allocation left behind per round shows up
        // in round 1.
        ASSERT_EQ(pool.getLiveCount(), baseline) << round;
    }
    expectEverythingGone();
    EXPECT_EQ(pool.getLiveCount(), baseline);
    EXPECT_EQ(stagingHeap.getUsedBytes(), 0u);
}
