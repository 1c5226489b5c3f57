// The project's sound bundle through the real bundle loader: its arrival in the "snds" section,
// stepped by the module's update, starts the sound system with the tone bank; its unload stops it.
#include "QeSoundModuleTestRig.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qevo;
using namespace soundmodtest;

namespace {

// Runs the module's updates until the request has an answer; false when none came in time.
bool updateUntilAnswered(SoundModuleRig& rig, QeBundleRequestRef& request)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
    while (request->status() == QE_EINPROGRESS && std::chrono::steady_clock::now() < limit) {
        rig.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return request->status() != QE_EINPROGRESS;
}

} // namespace

TEST(QeSoundModuleBundle, TheSoundBundleStartsTheSystemAndItsUnloadStopsIt)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    for (const char* file : {"_toc.bundle", "snds.bundle", "temp.bundle"}) {
        const std::string bytes = qetest::readFile(qetest::binaryDir() + "/data/bundles/sound/" + file);
        ASSERT_FALSE(bytes.empty()) << file;
        qetest::writeFile(rig.folder + "/data/bundles/sound/" + file, bytes);
    }
    QeBundleLoader& loader = *rig.storage->getBundleLoader();
    QeBundleRequestRef load = loader.requestLoad("sound");
    ASSERT_TRUE(load);
    ASSERT_TRUE(updateUntilAnswered(rig, load));
    EXPECT_EQ(load->getOutcome(), uint32_t(QE_BUNDLE_LOADED));
    EXPECT_TRUE(rig.module.isInitialised()) << "started by the bundle's configuration";
    QeSoundEventDescriptionHandle tone, horn;
    EXPECT_EQ(qeSoundFindEvent(tone, qeSoundEventNameHash("tone_a440")), QE_OK);
    EXPECT_EQ(qeSoundFindEvent(horn, qeSoundEventNameHash("Play_Horn_01")), QE_OK);
    // The kart bank's and the cue bank's events, over their generated samples.
    QeSoundEventDescriptionHandle event;
    for (const char* name : {"engine_loop", "gear_up", "brake_squeal_surface_stop", "kart_land", "chain_10", "cue_040",
                             "kart_msg_530"})
        EXPECT_EQ(qeSoundFindEvent(event, qeSoundEventNameHash(name)), QE_OK) << name;

    QeBundleRequestRef unload = loader.requestUnload("sound");
    ASSERT_TRUE(unload);
    ASSERT_TRUE(updateUntilAnswered(rig, unload));
    EXPECT_EQ(unload->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_FALSE(rig.module.isInitialised());
    EXPECT_FALSE(qeSoundIsInitialised());
}
