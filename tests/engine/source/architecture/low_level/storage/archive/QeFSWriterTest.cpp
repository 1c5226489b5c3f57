// Archive writer: refused paths and descriptions, and patch lists.
#include "architecture/low_level/storage/archive/QeFSWriter.h"

#include "QeFSTestSupport.h"
#include "base/core/memory/QeMemorySystem.h"
#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"

#include <gtest/gtest.h>

using namespace qevo;
using namespace qetest;

// All the paths go to one writer, so each case depends on the files accepted before it. The volume
// is then built and loaded again to show that the refused paths left no entries behind.
TEST(QeFSWriter, AddFileRefusesClashesAndBadPaths)
{
    // Declared outside the inner block so that the writer and the index are gone before the live
    // blocks are counted.
    TestPool pool;
    {
        QeFSWriterDesc desc = qeFSWriterDefaults();
        desc.keyText = kFSKeyA;
        QeFSWriter writer(pool, desc);
        const uint8_t byte = 1;
        ASSERT_EQ(writer.addFile("data/a.txt", &byte, 1, 0), QE_OK);
        struct Case {
            const char* path;
            QEerrno expect;
        };
        // A path of exactly QE_FS_PATH_CHARS characters is already too long.
        std::string longPath(QE_FS_PATH_CHARS, 'x');
        const Case cases[] = {
            {"data/a.txt", QE_EEXIST},
            {"DATA/A.TXT", QE_EEXIST}, // names ignore case
            {"data", QE_EEXIST},       // already a folder
            {"data/a.txt/b", QE_EINVAL},
            {"data//b", QE_EINVAL},
            {"/data/b", QE_EINVAL},
            {"data/", QE_EINVAL},
            {"", QE_EINVAL},
            {longPath.c_str(), QE_EINVAL},
            {"Data\\b.txt", QE_OK}, // "\" separates too, into the same folder
            {"data/a.txt2", QE_OK},
        };
        for (const Case& c : cases)
            EXPECT_EQ(writer.addFile(c.path, &byte, 1, 0), c.expect) << c.path;
        ASSERT_EQ(writer.build(nullptr), QE_OK);
        QeFSIndex index(pool, nullptr);
        ASSERT_EQ(index.loadPlain(writer.volumeData(), writer.volumeSize()), QE_OK);
        // Four entries: the folder "data" and the three accepted files, a.txt, b.txt and a.txt2.
        // "Data\b.txt" adds no second folder.
        EXPECT_EQ(index.entryCount(), 4u);
        std::string names;
        for (QeFSEntry e = index.firstChild(index.findPath("data")); !e.isNone(); e = index.nextSibling(e))
            names += std::string(index.name(e.entry)) + ";";
        // Siblings come back in name order, not in the order they were added: b.txt went in before
        // a.txt2 but is listed after it.
        EXPECT_EQ(names, "a.txt;a.txt2;b.txt;");
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}

// Each case spoils one thing and keeps the rest valid, so the refusal can only come from that. The
// description is judged in build: addFile still succeeds on a writer with a bad block size, level
// or key.
TEST(QeFSWriter, BuildRefusesABadDescription)
{
    struct Case {
        const char* what;
        uint32_t blockSize;
        int32_t level;
        const char* key;
        bool addFile;
    };
    const Case cases[] = {
        {"no files", 32768, 9, kFSKeyA, false},
        {"block size not a multiple of 32768", 40000, 9, kFSKeyA, true},
        {"block size 0", 0, 9, kFSKeyA, true},
        {"deflate level", 32768, 10, kFSKeyA, true},
        {"key text short", 32768, 9, "0011", true},
        {"key text not hexadecimal", 32768, 9, "zz112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0", true},
        {"no key", 32768, 9, nullptr, true},
    };
    for (const Case& c : cases) {
        QeFSWriterDesc desc = qeFSWriterDefaults();
        desc.blockSize = c.blockSize;
        desc.deflateLevel = c.level;
        desc.keyText = c.key;
        QeFSWriter writer(qeGetSystemPool(), desc);
        const uint8_t byte = 1;
        if (c.addFile) {
            ASSERT_EQ(writer.addFile("f", &byte, 1, 0), QE_OK);
        }
        EXPECT_EQ(writer.build(nullptr), QE_EINVAL) << c.what;
        // A refused build must not leave a partial volume to be picked up.
        EXPECT_EQ(writer.volumeSize(), 0u) << c.what;
    }
}

// In a patch volume the last entry of each sibling list carries QE_FS_CHAIN_NEXT. Here "a/y" ends
// the list inside "a" and "b" ends the top list, while "a" and "a/x" each have a sibling after
// them and stay unmarked.
TEST(QeFSWriter, PatchListsEndWithAChainLinkEntry)
{
    Bytes volume = fsBuildVolume({{"a/x", {1}, 0}, {"a/y", {2}, 0}, {"b", {3}, 0}}, nullptr, true);
    QeFSIndex index(qeGetSystemPool(), nullptr);
    ASSERT_EQ(index.loadPlain(volume.data(), uint32_t(volume.size())), QE_OK);
    struct Case {
        const char* path;
        bool chainLink;
    };
    const Case cases[] = {{"a", false}, {"a/x", false}, {"a/y", true}, {"b", true}};
    for (const Case& c : cases) {
        QeFSEntry e = index.findPath(c.path);
        ASSERT_FALSE(e.isNone()) << c.path;
        EXPECT_EQ((index.flags(e.entry) & QE_FS_CHAIN_NEXT) != 0, c.chainLink) << c.path;
    }
}

// Every allocation in turn refused, from construction on: each step either succeeds or gives
// 12, and nothing is left allocated.
TEST(QeFSWriter, RefusedMemoryAtAnyStepGives12)
{
    bool built = false;
    // Each round lets the refusal come one allocation later, until a round gets through without
    // meeting it. The limit of 10000 keeps the loop from running forever if the build never
    // succeeds.
    for (int64_t n = 0; !built; ++n) {
        ASSERT_LT(n, 10000);
        TestPool pool;
        {
            pool.failAfter(n);
            QeFSWriterDesc desc = qeFSWriterDefaults();
            desc.keyText = kFSKeyA;
            // The limit is already armed here. The constructor returns no error, so a refusal
            // inside it can only show in the addFile or build calls that follow.
            QeFSWriter writer(pool, desc);
            const uint8_t bytes[3] = {1, 2, 3};
            QEerrno err = QE_OK;
            for (const char* path : {"data/a.txt", "data/sub/b.txt", "c.txt"}) {
                // After the first failure the remaining steps are skipped, so err keeps the error
                // of the step that failed.
                if (err == QE_OK)
                    err = writer.addFile(path, bytes, sizeof(bytes), 0);
            }
            if (err == QE_OK)
                err = writer.build(nullptr);
            EXPECT_TRUE(err == QE_OK || err == QE_ENOMEM) << n << ": " << int(err);
            built = err == QE_OK;
        }
        // The writer has been destroyed by now, so a block still live was leaked by the step that
        // failed in round n.
        EXPECT_EQ(pool.liveBlocks(), 0u) << n;
    }
}
