/*
 * Checks that QeDirectoryListing keeps file names sorted and unique, holds folders apart from
 * files, refuses bad names and gives its memory back to the pool.
 */
#include "architecture/low_level/storage/manager/QeDirectoryListing.h"

#include "engine/source/architecture/low_level/storage/devices/QeStorageTestSupport.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;

TEST(QeDirectoryListing, SortedSetsWithoutDuplicates)
{
    qetest::TestPool pool;
    {
        // Lives in an inner scope so that it is destroyed before the pool's live blocks are
        // counted.
        QeDirectoryListing listing(pool);
        EXPECT_TRUE(listing.isEmpty());
        for (const char* n : {"b.xml", "a.xml", "c.xml", "a.xml"})
            EXPECT_EQ(listing.addFile(n), QE_OK);
        EXPECT_EQ(listing.addFolder("system"), QE_OK);
        EXPECT_EQ(listing.addFolder(""), QE_EINVAL);
        EXPECT_EQ(listing.addFile(std::string(260, 'x').c_str()), QE_ENAMETOOLONG);
        ASSERT_EQ(listing.fileCount(), 3u);
        EXPECT_STREQ(listing.file(0), "a.xml");
        EXPECT_STREQ(listing.file(2), "c.xml");
        EXPECT_TRUE(listing.hasFolder("system"));
        EXPECT_FALSE(listing.hasFile("system"));
        // With 0 the next allocation fails, and -1 lifts the limit again. The failed add must
        // leave the three names as they were.
        pool.failAfter(0);
        EXPECT_EQ(listing.addFile("d.xml"), QE_ENOMEM);
        pool.failAfter(-1);
        EXPECT_EQ(listing.fileCount(), 3u);
        listing.clear();
        EXPECT_TRUE(listing.isEmpty());
    }
    EXPECT_EQ(pool.liveBlocks(), 0u);
}
