// The default particle package's id is the asset id of its URI: the first eight bytes of its MD5
// digest, as the system's md5sum prints them.
#include "utils/DefaultParticlePackage.h"

#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

TEST(DefaultParticlePackage, IsTheFirstEightBytesOfTheUrisMd5)
{
    std::string output;
    const std::string command = std::string("printf %s '") + game::kDefaultParticlePackageUri + "' | md5sum";
    ASSERT_EQ(qetest::runCommand(command, &output), 0) << command;
    ASSERT_GE(output.size(), 16u) << output;
    char expected[17];
    std::snprintf(expected, sizeof(expected), "%016" PRIx64, game::defaultParticlePackageId());
    EXPECT_EQ(output.substr(0, 16), expected);
    EXPECT_EQ(game::defaultParticlePackageId(), game::defaultParticlePackageId());
}
