// The project's core bundle as the build wrote it, loaded from the loose data folder through the
// file-stream device and its file-stream thread: listing, sizes and reads as the game does them.
#include "architecture/low_level/assets/QeBundleLoader.h"

#include "QeLooseBundleRig.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace qevo;

TEST(QeBundleLooseFolder, TheBuiltCoreBundleLoadsFromTheDataFolder)
{
    qetest::LooseBundleRig rig("syst");
    QeDataBufferAssetFactory factory(&rig.pool);
    ASSERT_EQ(rig.assets.registerFactory(&factory, qeFourCC("KXML")), QE_OK);
    EXPECT_EQ(rig.loader->initialise("nothing_here.xml"), QE_ENOENT);
    rig.start();

    QeBundleRequestRef load = rig.loader->requestLoad("core");
    EXPECT_EQ(rig.wait(load), QE_OK);
    const uint64_t id = qeMd5Hash64("iaid://ixo_package/values/kart_defaults.xml");
    auto* values = static_cast<QeDSTDataBufferAsset*>(rig.assets.findAsset(id));
    ASSERT_NE(values, nullptr);
    std::ifstream source(qetest::sourcePath("data/values/kart_defaults.xml"), std::ios::binary);
    std::stringstream expected;
    expected << source.rdbuf();
    EXPECT_EQ(std::string(static_cast<char*>(values->getData()), values->getSize()), expected.str());

    QeBundleRequestRef unload = rig.loader->requestUnload("core");
    EXPECT_EQ(rig.wait(unload), QE_OK);
    rig.finish();
}
