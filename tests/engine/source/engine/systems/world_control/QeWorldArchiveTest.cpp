// The debug save and restore of a running world, and damaged archives.
#include "QeWorldControlTestRig.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "architecture/low_level/storage/manager/QeBundlePathList.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world_control/QeWorldArchiveFile.h"
#include "engine/systems/input/QeInputComponent.h"
#include "engine/systems/input/QeInputPlayerSlot.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace qevo;
using worldtest::Heard;
using worldtest::WorldControlRig;

namespace {

// A file that cannot be opened gives an empty string, so callers check the size before relying on
// the content.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream truncates the old file and closes at the end of the statement, so the bytes
// are on disk before the next restore opens it.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The cast is unchecked. It holds for objects from makeObject, whose "inputonly" template has the
// input component as its root. An object without a slot reports -1.
int32_t slotOf(QeWorldObjectRecord* record)
{
    QeInputComponent* input = static_cast<QeInputComponent*>(record->root);
    return input->slot != nullptr ? int32_t(input->slot->number) : -1;
}

class WorldArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(w.initialised, QE_OK);
        ASSERT_EQ(w.addGroups("<g><group name='track'><scenesettings guid='0'><bundle name='track/world'/>"
                              "</scenesettings></group></g>"),
                  QE_OK);
        // Holds the group's bundle as loaded before any test starts the world, because startTrack
        // only updates and completes no requests.
        w.holdLoaded(w.manual(), "track/world");
        // Archive paths are relative to the working folder.
        dir = qetest::scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Remembered before the change of folder, so that TearDown can put it back for the tests
        // that follow.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        file = "saves/world.qwa";
        std::filesystem::create_directories("saves");
        // Clears what an earlier run may have left; NoWorldNoFile depends on the file being
        // absent.
        std::remove(file.c_str());
    }
    void TearDown() override { std::filesystem::current_path(previous); }
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void startTrack()
    {
        Heard a, b;
        ASSERT_EQ(w.loader().start("track", a.callback(), b.callback()), QE_OK);
        w.updateUntil(QE_WORLD_STARTED);
        ASSERT_EQ(b.codes, std::vector<QEerrno>{QE_OK});
    }
    // Runs a restore as the world's bundles would: the objects come back once the archive's
    // bundles are requested, and every load the restore waits on completes.
    void runRestore()
    {
        // The limit of 64 rounds turns a restore that never finishes into a failed state check
        // instead of a hang.
        for (int n = 0; n < 64 && w.loader().getState() == QE_WORLD_RESTORING; ++n) {
            w.update();
            QeWorldObjectList& list = *w.rig.worldObjects.getList();
            // The objects are remade once per restore, and only when the list is reloading and
            // both its halves are empty. Remaking earlier would put new objects beside the old
            // ones with the same ids.
            if (!remade && list.isReloading() && list.getActive().size() == 0 && list.getInactive().size() == 0) {
                w.remakeObjects();
                remade = true;
            }
            // These lists are completed in every round, since new requests can appear as the
            // restore moves on. Handles that have already finished are skipped by complete.
            WorldControlRig::complete(w.loader().getRestoreStreamHandles());
            WorldControlRig::complete(w.loader().getRestoreManualHandles());
        }
    }

    WorldControlRig w;
    std::string dir, file;
    std::filesystem::path previous;
    // Stays set after a restore has remade the objects. A test that restores more than once must
    // clear it each time, or the later restores get no objects back.
    bool remade = false;
};

} // namespace

TEST_F(WorldArchiveTest, NoWorldNoFile)
{
    // Saving without a running world is refused before a file appears, and the console command
    // reports the same refusal as a line of text.
    EXPECT_EQ(w.loader().saveToFile(file.c_str()), QE_EPERM);
    EXPECT_FALSE(std::ifstream(file).good());
    EXPECT_EQ(w.console(("save " + file).c_str()), std::vector<std::string>{"Save failed"});
}

TEST_F(WorldArchiveTest, ASavedWorldComesBackWithItsObjectsBundlesAndSlots)
{
    startTrack();
    QeWorldObjectRecord* kart0 = w.makeObject("kart0", 1);
    QeWorldObjectRecord* kart1 = w.makeObject("kart1", 2);
    ASSERT_NE(kart1, nullptr);
    // The slots are given crosswise, kart0 on 1 and kart1 on 0, so a restore that merely handed
    // them out in order of creation would fail the checks at the end.
    ASSERT_EQ(w.rig.module.assignByInstanceName(1, "kart0", nullptr, 0), QE_OK);
    ASSERT_EQ(w.rig.module.assignByInstanceName(0, "kart1", nullptr, 0), QE_OK);
    ASSERT_EQ(slotOf(kart0), 1);
    w.holdLoaded(w.streaming(), "streamed/a");
    w.holdLoaded(w.manual(), "scene/extra");
    EXPECT_EQ(w.console(("save " + file).c_str()), std::vector<std::string>{"Save successful"});

    Heard stopped;
    ASSERT_EQ(w.loader().stop(stopped.callback()), QE_OK);
    // Stopping waits for the streamed bundles to be released, so their handles are completed as
    // unloads between updates.
    for (int n = 0; n < 40 && w.loader().getState() != QE_WORLD_IDLE; ++n) {
        WorldControlRig::complete(w.loader().getStreamReleaseHandles(), false);
        w.update();
    }
    // Shows that the objects and the streamed bundle are really gone, so whatever is found later
    // must have come from the archive.
    ASSERT_EQ(stopped.codes, std::vector<QEerrno>{QE_OK});
    ASSERT_TRUE(w.objectNames().empty());
    ASSERT_FALSE(w.streaming().holds("streamed/a"));

    w.printed.clear();
    EXPECT_EQ(w.console(("load " + file).c_str()), std::vector<std::string>{"Starting load \"" + file + "\" ..."});
    ASSERT_EQ(w.loader().getState(), uint32_t(QE_WORLD_RESTORING));
    runRestore();
    EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_STARTED));
    EXPECT_EQ(w.printed, (std::vector<std::string>{"Manual loading successful.", "Streaming loading successful."}));
    EXPECT_STREQ(w.loader().getWorldName(), "track");
    EXPECT_TRUE(w.loader().isWorldLoaded());
    EXPECT_EQ(w.objectNames(), (std::vector<std::string>{"kart0", "kart1"}));
    QeWorldObjectList& list = *w.rig.worldObjects.getList();
    ASSERT_EQ(list.getActive().size(), 2u);
    uint8_t id1[16], id2[16];
    // makeObject fills all 16 id bytes with one value, so these match kart0 and kart1. The old
    // record pointers ended with the stop, which is why the restored objects are looked up by id.
    memset(id1, 1, 16);
    memset(id2, 2, 16);
    ASSERT_NE(list.findById(id1), nullptr);
    ASSERT_NE(list.findById(id2), nullptr);
    EXPECT_EQ(slotOf(list.findById(id1)), 1);
    EXPECT_EQ(slotOf(list.findById(id2)), 0);
    EXPECT_TRUE(w.streaming().holds("streamed/a"));
    EXPECT_EQ(w.manual().getReferences("scene/extra"), 1u) << "the restore's own references were given back";
    EXPECT_EQ(w.manual().getReferences("track/world"), 2u);
    EXPECT_FALSE(list.isReloading());
}

TEST_F(WorldArchiveTest, DamagedFilesFailTheRestoreThroughBothCallbacks)
{
    startTrack();
    w.makeObject("kart0", 1);
    ASSERT_EQ(w.loader().saveToFile(file.c_str()), QE_OK);
    const std::string good = readBytes(file);
    // The damage below works at fixed offsets, the furthest being a cut after 30 bytes, so the
    // saved file must be longer than that.
    ASSERT_GT(good.size(), 40u);
    // Works on a copy, so good stays intact for the next case. XOR with a mask that is not zero is
    // bound to change the byte.
    auto flipped = [&](size_t at) {
        std::string bytes = good;
        bytes[at] = char(bytes[at] ^ 0x5a);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool refusedAtOnce; // the header is checked before the restore starts
    };
    // The offsets follow the layout: header tag at 0, version at 4, name chunk tag at 8, name
    // length at 12. A cut at 6 therefore ends inside the version, and one at 14 inside the length.
    // The replaced length ff ff 00 00, read low byte first, is 65535, with only 300 letters behind
    // it. Those strings are built with an explicit size of 4 because a plain literal would end at
    // its first zero byte.
    const Case cases[] = {
        {"empty", "", true},
        {"short header", good.substr(0, 6), true},
        {"wrong header tag", flipped(0), true},
        {"wrong version", flipped(4), true},
        {"wrong name chunk tag", flipped(8), false},
        {"cut in the name", good.substr(0, 14), false},
        {"name longer than its buffer", good.substr(0, 12) + std::string("\xff\xff\x00\x00", 4) + std::string(300, 'a'), false},
        {"cut in the bundle lists", good.substr(0, good.size() / 3), false},
        {"cut in the objects", good.substr(0, good.size() - 12), false},
        {"cut at the last byte", good.substr(0, good.size() - 1), false},
        {"a bundle count far beyond the data", good.substr(0, 30) + std::string("\xff\xff\xff\x7f", 4), false},
    };
    for (const Case& c : cases) {
        // All cases share one file and one running world, so each case relies on the one before
        // having left the world started.
        writeBytes(file, c.bytes);
        Heard first, second;
        const QEerrno started = w.loader().restoreFromFile(file.c_str(), first.callback(), second.callback());
        // Compares refused with expected to be refused: a bad header shows in the return value,
        // other damage only later through the callbacks.
        EXPECT_EQ(started != QE_OK, c.refusedAtOnce) << c.what;
        // Returns at once when the restore was refused, as the loader is then not restoring.
        runRestore();
        remade = false;
        EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_STARTED)) << c.what;
        // Each callback must have fired exactly once, also when the restore was refused. The size
        // is asserted first because the codes are indexed just below.
        ASSERT_EQ(first.codes.size(), 1u) << c.what;
        ASSERT_EQ(second.codes.size(), 1u) << c.what;
        EXPECT_NE(first.codes[0], QE_OK) << c.what;
        EXPECT_EQ(second.codes[0], first.codes[0]) << c.what;
        EXPECT_FALSE(w.rig.worldObjects.getList()->isReloading()) << c.what;
    }
}

TEST(QeWorldArchivePath, OnlyPathsInsideTheWorkingFolder)
{
    struct Case {
        const char* path;
        bool safe;
    };
    // Two dots count only when they are a whole path component, so "a..b" passes while
    // "saves/../../x" does not. A backslash separates components as a slash does, and a leading
    // slash is accepted as long as a name follows.
    const Case cases[] = {
        {"world.qwa", true},      {"saves/world.qwa", true}, {"/saves/a.qwa", true}, {"a..b", true},
        {"../world.qwa", false},  {"saves/../../x", false},  {"saves\\..\\x", false}, {"..", false},
        {"", false},              {"/", false},              {"a\nb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeWorldArchivePathIsSafe(c.path), c.safe) << c.path;
    EXPECT_FALSE(qeWorldArchivePathIsSafe(nullptr));
    // A path of 300 ordinary characters is refused for its length alone.
    EXPECT_FALSE(qeWorldArchivePathIsSafe(std::string(300, 'a').c_str()));
}

TEST(QeWorldArchivePreamble, ReadsBackWhatWasWritten)
{
    qetest::QeTestPool pool;
    std::vector<uint8_t> bytes(4096);
    QeMemoryStream out(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter writer;
    writer.setStream(&out);
    char name[260] = "oval";
    ASSERT_EQ(qeWorldArchiveHeader(writer), QE_OK);
    ASSERT_EQ(qeWorldArchiveName(writer, name, sizeof(name)), QE_OK);
    // Cuts the buffer to the bytes written, so the reader meets the end of the data right after
    // the name instead of a run of zeros.
    bytes.resize(out.tell());
    // Both bundle lists missing: the preamble stops with a code after the name.
    QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueReader reader;
    reader.setStream(&in);
    char back[260] = {};
    QeBundlePathList manual(pool), streaming(pool);
    // The name is delivered before the missing lists are noticed, so a caller can find it filled
    // in even though the result is an error.
    EXPECT_NE(qeWorldArchiveReadPreamble(reader, back, sizeof(back), manual, streaming), QE_OK);
    EXPECT_STREQ(back, "oval");
}
