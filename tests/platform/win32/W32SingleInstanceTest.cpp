// The one-copy claim: a second claim is refused while the first holds, the holder hears a show
// request, and releasing frees the claim. Each test uses its own runtime folder.
#include "platform/win32/W32SingleInstance.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Claim : ::testing::Test {
    void SetUp() override
    {
        // A short folder of its own under /tmp: the socket's path must fit sun_path (108 bytes),
        // as a real runtime folder such as /run/user/1000 does; the build tree's may not.
        char pattern[] = "/tmp/qe_claim_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static void onShow(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }
    std::string folder;
    std::atomic<int> shows{0};
};

} // namespace

TEST_F(Claim, SecondClaimIsRefusedAndTheHolderHearsTheRequest)
{
    w32::SingleInstance* first = nullptr;
    ASSERT_EQ(w32::claimSingleInstance("QeTestInstance", &onShow, &shows, &first), 0u);
    ASSERT_NE(first, nullptr);

    w32::SingleInstance* second = nullptr;
    EXPECT_EQ(w32::claimSingleInstance("QeTestInstance", &onShow, &shows, &second), uint32_t(w32::kErrorAlreadyExists));
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(w32::requestShowWindow("QeTestInstance"));
    EXPECT_TRUE(w32::requestShowWindow("QeTestInstance"));
    EXPECT_EQ(shows.load(), 2);
    EXPECT_EQ(w32::singleInstanceHolder("QeTestInstance"), int32_t(getpid()));
    EXPECT_EQ(w32::singleInstanceHolder("QeOtherInstance"), 0);
    struct stat socketInfo;
    EXPECT_EQ(lstat((folder + "/QeTestInstance.socket").c_str(), &socketInfo), 0) << "the socket lies in the runtime folder";
    EXPECT_FALSE(w32::requestShowWindow("QeOtherInstance")) << "nobody holds that one";

    w32::releaseSingleInstance(first);
    EXPECT_FALSE(w32::requestShowWindow("QeTestInstance")) << "the listener is gone with the claim";
    EXPECT_NE(lstat((folder + "/QeTestInstance.socket").c_str(), &socketInfo), 0) << "and so is its socket file";
    ASSERT_EQ(w32::claimSingleInstance("QeTestInstance", nullptr, nullptr, &second), 0u);
    w32::releaseSingleInstance(second);
}

TEST_F(Claim, BadNamesAreRefused)
{
    w32::SingleInstance* claim = nullptr;
    for (const char* name : {"", "../escape", "a/b"}) {
        EXPECT_EQ(w32::claimSingleInstance(name, nullptr, nullptr, &claim), uint32_t(w32::kErrorInvalidParameter)) << name;
        EXPECT_FALSE(w32::requestShowWindow(name)) << name;
    }
    EXPECT_EQ(w32::claimSingleInstance(nullptr, nullptr, nullptr, &claim), uint32_t(w32::kErrorInvalidParameter));
    w32::releaseSingleInstance(nullptr);
}

// A runtime folder that is missing, relative, not a folder or writable by others is not used: the
// claim falls back to a private folder of this user's under TMPDIR; two good runtime folders hold
// a claim each.
TEST_F(Claim, TheRuntimeFolderMustBePrivateElseThePrivateFallback)
{
    const std::string temporary = folder + "/tmp";
    ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
    setenv("TMPDIR", temporary.c_str(), 1);
    const std::string open = folder + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string file = folder + "/file";
    qetest::writeFile(file, std::string("x"));
    const std::string fallback = temporary + "/QeTestInstance-" + std::to_string(getuid());
    const std::string privateOne = folder + "/mine";
    ASSERT_EQ(mkdir(privateOne.c_str(), 0755), 0);
    ASSERT_EQ(chmod(privateOne.c_str(), 0755), 0); // readable by others, still nobody else's to write
    struct Case {
        const char* runtime; // null: unset
        std::string lockFolder;
    };
    const Case cases[] = {
        {nullptr, fallback}, {"", fallback}, {"relative/run", fallback}, {open.c_str(), fallback},
        {file.c_str(), fallback}, {privateOne.c_str(), privateOne},
    };
    for (const Case& c : cases) {
        if (c.runtime == nullptr)
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        w32::SingleInstance* claim = nullptr;
        ASSERT_EQ(w32::claimSingleInstance("QeTestInstance", nullptr, nullptr, &claim), 0u) << c.lockFolder;
        struct stat info;
        ASSERT_EQ(lstat((c.lockFolder + "/QeTestInstance").c_str(), &info), 0) << (c.runtime ? c.runtime : "unset");
        ASSERT_EQ(lstat(c.lockFolder.c_str(), &info), 0);
        if (c.lockFolder == fallback) {
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
        w32::releaseSingleInstance(claim);
    }

    const std::string otherOne = folder + "/other";
    ASSERT_EQ(mkdir(otherOne.c_str(), 0700), 0);
    w32::SingleInstance* mine = nullptr;
    w32::SingleInstance* other = nullptr;
    setenv("XDG_RUNTIME_DIR", privateOne.c_str(), 1);
    ASSERT_EQ(w32::claimSingleInstance("QeTestInstance", nullptr, nullptr, &mine), 0u);
    setenv("XDG_RUNTIME_DIR", otherOne.c_str(), 1);
    EXPECT_EQ(w32::claimSingleInstance("QeTestInstance", nullptr, nullptr, &other), 0u) << "another runtime folder";
    w32::releaseSingleInstance(other);
    w32::releaseSingleInstance(mine);
    unsetenv("TMPDIR");
}
