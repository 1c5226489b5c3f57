// The one-copy claim: a second claim is refused while the first holds, the holder hears a show
// request, and releasing frees the claim. Each test uses its own runtime folder.
#include "platform/win32/W32SingleInstance.h"

#include "platform/win32/W32Error.h"
#include "platform/win32/W32File.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

struct Claim : ::testing::Test {
    void SetUp() override
    {
        folder = qetest::scratchDir((std::string("w32_claim_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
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
    EXPECT_FALSE(w32::requestShowWindow("QeOtherInstance")) << "nobody holds that one";

    w32::releaseSingleInstance(first);
    EXPECT_FALSE(w32::requestShowWindow("QeTestInstance")) << "the listener is gone with the claim";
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
