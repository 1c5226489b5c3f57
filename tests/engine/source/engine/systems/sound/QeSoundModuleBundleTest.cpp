// The project's sound bundle through the real bundle loader: its arrival in the "snds" section,
// stepped by the module's update, starts the sound system with the tone bank; its unload stops it.
// The bundles of the audio slots' asset groups load beside it: a driver voice, a theme's race
// music and the resident music.
#include "QeSoundModuleTestRig.h"

#include "architecture/low_level/assets/QeBundleLoader.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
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

namespace {

// A built bundle copied into the rig's data folder; bundles are folders of the lower-cased name.
void copyBundle(SoundModuleRig& rig, std::string name)
{
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* file : {"_toc.bundle", "snds.bundle", "temp.bundle"}) {
        const std::string bytes = qetest::readFile(qetest::binaryDir() + "/data/bundles/" + name + "/" + file);
        ASSERT_FALSE(bytes.empty()) << name << "/" << file;
        qetest::writeFile(rig.folder + "/data/bundles/" + name + "/" + file, bytes);
    }
}

} // namespace

TEST(QeSoundModuleBundle, TheSoundBundleStartsTheSystemAndItsUnloadStopsIt)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    copyBundle(rig, "sound");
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

    // A voice (its lines over the sound bundle's samples, its vox routes), a theme's race music
    // with its cues and the resident music, loaded and unloaded while the system runs.
    const char* const groups[] = {"voice_Axle", "voice_Clank", "bk_RM_06", "bk_Mus_Resident"};
    for (const char* group : groups) {
        copyBundle(rig, group);
        QeBundleRequestRef groupLoad = loader.requestLoad(group);
        ASSERT_TRUE(groupLoad);
        ASSERT_TRUE(updateUntilAnswered(rig, groupLoad));
        EXPECT_EQ(groupLoad->getOutcome(), uint32_t(QE_BUNDLE_LOADED)) << group;
    }
    for (const char* name : {"play_Axle_Yeah", "play_Axle_driverselect", "SL_Vox_Axle_SS2D_1", "SL_Vox_Axle_SS3D_4",
                             "play_Clank_Oof", "cue_214", "cue_220", "music_resident_start"})
        EXPECT_EQ(qeSoundFindEvent(event, qeSoundEventNameHash(name)), QE_OK) << name;
    EXPECT_NE(qeSoundFindEvent(event, qeSoundEventNameHash("cue_221")), QE_OK) << "theme 2's cue is not theme 5's";
    for (const char* group : groups) {
        QeBundleRequestRef groupUnload = loader.requestUnload(group);
        ASSERT_TRUE(groupUnload);
        ASSERT_TRUE(updateUntilAnswered(rig, groupUnload));
        EXPECT_EQ(groupUnload->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED)) << group;
    }
    EXPECT_NE(qeSoundFindEvent(event, qeSoundEventNameHash("play_Axle_Yeah")), QE_OK) << "gone with its bundle";

    QeBundleRequestRef unload = loader.requestUnload("sound");
    ASSERT_TRUE(unload);
    ASSERT_TRUE(updateUntilAnswered(rig, unload));
    EXPECT_EQ(unload->getOutcome(), uint32_t(QE_BUNDLE_UNLOADED));
    EXPECT_FALSE(rig.module.isInitialised());
    EXPECT_FALSE(qeSoundIsInitialised());
}
