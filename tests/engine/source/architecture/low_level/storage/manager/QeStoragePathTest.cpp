/*
 * Pins down the path rules the storage code relies on: which characters qeIsValidStoragePath
 * accepts, how qeResolveStoragePath turns a path into an absolute one, and how QePath edits its
 * text. The shared limit is 259 characters. Anything longer is refused with QE_ENAMETOOLONG, never
 * shortened.
 */
#include "architecture/low_level/storage/manager/QeStoragePath.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;

TEST(QeStoragePath, Validation)
{
    struct Case {
        const char* path;
        bool wildcards;
        bool valid;
    };
    static const Case cases[] = {
        {nullptr, false, false},     {"", true, false},
        {"/a/b.txt", false, true},   {"a:b", false, false},
        {"a:b", true, false},        {"/a/*.txt", false, false},
        {"/a/*.txt", true, true},    {"/a*/b.txt", true, false},
        {"/a/(b)", false, false},    {"/a/(b)", true, false},
        {"/a/b?", true, true},       {"/a/b!c", false, false},
        {"/a/b!c", true, true},      {"/a\\b/c", true, false},
        {"/a/b\\*", true, true},     {"/a|b", true, false},
        {"/a<b", false, false},      {"/a>b", true, false},
        {"system/modules.xml", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeIsValidStoragePath(c.path, c.wildcards), c.valid) << (c.path ? c.path : "(null)") << " " << c.wildcards;
}

TEST(QeStoragePath, Resolution)
{
    struct Case {
        const char* path;
        const char* expect;
        QEerrno err;
    };
    // A doubled slash survives in "/a//b" but is dropped from "/a//b.txt". Three dots are an
    // ordinary name, while ".." above the root is an error. A lone "." succeeds with an empty
    // result, so an empty output alone does not mean failure; the return code decides.
    static const Case cases[] = {
        {"/a/./b/../c.txt", "/a/c.txt", QE_OK},
        {"system/modules.xml", "/system/modules.xml", QE_OK},
        {"/a//b", "/a//b", QE_OK},
        {"/a//b.txt", "/a/b.txt", QE_OK},
        {"/dir/./", "/dir", QE_OK},
        {"/../x", "", QE_EINVAL},
        {"/a/../../x", "", QE_EINVAL},
        {"/a/b/..", "/a", QE_OK},
        {"/a/.../b", "/a/.../b", QE_OK},
        {".", "", QE_OK},
        {"/a:b", "", QE_EINVAL},
        {"", "", QE_EINVAL},
    };
    for (const Case& c : cases) {
        char out[QE_STORAGE_PATH_SIZE];
        EXPECT_EQ(qeResolveStoragePath("/", c.path, out, false), c.err) << c.path;
        EXPECT_STREQ(out, c.expect) << c.path;
    }
}

TEST(QeStoragePath, LongPathsAreRefusedNotCut)
{
    char out[QE_STORAGE_PATH_SIZE];
    std::string fits = "/" + std::string(258, 'a');    // 259 characters
    std::string tooLong = "/" + std::string(259, 'a'); // 260 characters
    EXPECT_EQ(qeResolveStoragePath("/", fits.c_str(), out, false), QE_OK);
    EXPECT_EQ(std::string(out), fits);
    EXPECT_EQ(qeResolveStoragePath("/", tooLong.c_str(), out, false), QE_ENAMETOOLONG);
    EXPECT_STREQ(out, "");
    // A relative path that only overflows once joined to the current directory.
    std::string relative(259, 'b');
    // The 259 letters would fit alone, but the slash put in front makes 260.
    EXPECT_EQ(qeResolveStoragePath("/", relative.c_str(), out, false), QE_ENAMETOOLONG);
    // Joined to an empty directory the rebuilt path gains a "/" and would no longer fit.
    std::string dotted = std::string(257, 'c') + ".d";
    // 257 letters and ".d" make 259, and the added slash again brings it to 260.
    EXPECT_EQ(qeResolveStoragePath("", dotted.c_str(), out, false), QE_ENAMETOOLONG);
}

TEST(QeStoragePath, PathText)
{
    QePath p("/data/system/a.xml");
    EXPECT_EQ(p.find("/"), 0u);
    // The slashes stand at 0, 5 and 12, so the last one is found at 12.
    EXPECT_EQ(p.findLast("/"), 12u);
    EXPECT_EQ(p.find("zz"), QePath::npos);
    EXPECT_EQ(p.findLast("zz"), QePath::npos);
    // Erasing more than there is fails and changes nothing; erasing exactly the whole length, as
    // done below, is allowed.
    EXPECT_EQ(p.eraseFront(p.length() + 1), QE_ERANGE);
    EXPECT_STREQ(p.c_str(), "/data/system/a.xml");
    EXPECT_EQ(p.eraseFront(6), QE_OK);
    EXPECT_STREQ(p.c_str(), "system/a.xml");
    EXPECT_EQ(p.eraseFront(p.length()), QE_OK);
    EXPECT_STREQ(p.c_str(), "");
    EXPECT_EQ(p.assign(std::string(260, 'x').c_str()), QE_ENAMETOOLONG);
    EXPECT_EQ(p.assign(std::string(259, 'x').c_str()), QE_OK);
    // The text is already at the limit, and a refused append must leave it whole instead of adding
    // part of it.
    EXPECT_EQ(p.append("y"), QE_ENAMETOOLONG);
    EXPECT_EQ(p.length(), 259u);
}
