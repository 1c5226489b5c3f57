// The project's sound bundle heard through OpenAL Soft's wave-file writer. OpenAL Soft reads its
// configuration once per process, so the test runs itself again as a child with a configuration
// of its own (drivers=wave, [wave] file=...): the child hands the built bundle's configuration,
// samples and tone bank to the sound module's factories, fires an emitter's first event ("tone_a440")
// and runs the module's frames until the file holds a second; the parent finds the tone in it.
#include "QeSoundModuleTestRig.h"

#include "engine/source/engine/systems/world/rendering/QeRenderComponentTestSupport.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/sound/QeSoundComponents.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "support/QeTestSupport.h"
#include "support/QeWaveCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace qevo;
using namespace soundmodtest;

namespace {

const char* const kModuleWaveChild = "QE_SOUND_MODULE_WAVE_CHILD";
const char* const kModuleWaveFile = "QE_SOUND_MODULE_WAVE_FILE";
const int kModuleWaveRate = 44100;
const float kToneHz = 440.0f;
const long kSecondOfOutput = 352800; // bytes of stereo float at 44.1 kHz

struct BundleAsset {
    const char* file; // under the build's data folder
    uint32_t type;
    uint64_t id; // the asset id of "iaid://ixo_package/<file>"
};

const BundleAsset kSoundBundle[] = {
    {"sound/config.xml", QE_SOUND_CONFIG_ASSET, 0xff5c2cc4d8b67a76ull},
    {"sound/tone_a440.wav", QE_SOUND_STREAM_ASSET, 0xdccd8e918cb220e8ull},
    {"sound/horn.wav", QE_SOUND_STREAM_ASSET, 0x604c58bf2a04f8e5ull},
    {"sound/banks/tones.xml", QE_SOUND_BANK_ASSET, 0x36b8a9dc61c3fa61ull},
};

long outputSize(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 ? long(info.st_size) : -1;
}

void playEmitterUntilWritten(const char* wavePath)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    std::vector<QeDSTAsset*> assets;
    for (const BundleAsset& asset : kSoundBundle) {
        const std::string bytes = qetest::readFile(qetest::binaryDir() + "/data/" + asset.file);
        ASSERT_FALSE(bytes.empty()) << asset.file;
        assets.push_back(rig.create(asset.type, bytes, asset.id));
        ASSERT_NE(assets.back(), nullptr) << asset.file;
    }
    ASSERT_GE(outputSize(wavePath), 0) << "the device is the wave writer";
    {
        QeSoundEmitterComponent emitter(&rig.module);
        QeEventComponent events(rig.otherPool, nullptr);
        QeGameComponentHierarchy root;
        ASSERT_EQ(root.allocateChildren(rig.otherPool, 2), QE_OK);
        root.children[0] = &events;
        root.children[1] = &emitter;
        events.parent = &root;
        emitter.parent = &root;
        qetest::qeNameComponent(emitter);
        qetest::QeComponentProps props(rig.otherPool);
        props.set("Event 01", qeValueTypeUInt32(), "0x31175bd3"); // "tone_a440"
        qetest::QeTableResolver resolver;
        ASSERT_EQ(emitter.initialise(props.context, resolver), QE_OK);
        ASSERT_EQ(emitter.onActivate(), QE_OK);
        ASSERT_EQ(emitter.handleEvent(QeSoundModule::eventId(0), nullptr), QE_OK);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(qetest::waitSeconds(60));
        while (outputSize(wavePath) < kSecondOfOutput + 44 && std::chrono::steady_clock::now() < limit) {
            rig.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(emitter.onDeactivate(), QE_OK);
        QeComponentFactoryList none;
        emitter.release(none);
        root.freeChildren(rig.otherPool);
    }
    for (size_t i = assets.size(); i-- > 0;)
        rig.destroy(kSoundBundle[i].type, assets[i], kSoundBundle[i].id);
}

} // namespace

TEST(QeSoundModuleWave, AnEmittersEventIsHeardAsItsTone)
{
    if (const char* childFile = getenv(kModuleWaveFile); getenv(kModuleWaveChild) != nullptr && childFile != nullptr) {
        playEmitterUntilWritten(childFile);
        return;
    }
    const std::string wavePath = qetest::scratchDir("sound_module_wave") + "/out.wav";
    ASSERT_TRUE(qetest::runWaveChild(kModuleWaveChild, kModuleWaveFile, "QeSoundModuleWave.*", wavePath))
        << "the child run failed";

    qetest::CapturedWave wave;
    ASSERT_TRUE(qetest::readCapturedWave(wavePath, &wave));
    ASSERT_GT(wave.frames(), size_t(kModuleWaveRate / 2));
    // Measured over 0.3 s from the tone's onset, inside its 0.5 s.
    const qetest::HeardTone tone = qetest::measureToneAfterOnset(wave, 0.3f);
    ASSERT_TRUE(tone.heard) << "the tone was heard";
    EXPECT_GT(tone.peak, 0.1f);
    EXPECT_NEAR(tone.hz, kToneHz, 10.0f) << "rising crossings a second";
}
