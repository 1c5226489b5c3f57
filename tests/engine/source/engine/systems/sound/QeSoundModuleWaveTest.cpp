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

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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

struct ModuleWave {
    int channels = 0, bits = 0;
    bool isFloat = false;
    std::vector<uint8_t> data;
};

uint32_t readLittle(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

bool readModuleWave(const std::string& path, ModuleWave* out)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0)
        return false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = readLittle(&bytes[at + 4], 4);
        const uint8_t* body = &bytes[at + 8];
        if (memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16 && at + 8 + size <= bytes.size()) {
            uint32_t tag = readLittle(body, 2);
            if (tag == 0xFFFE && size >= 26)
                tag = readLittle(body + 24, 2);
            out->isFloat = tag == 3;
            out->channels = int(readLittle(body + 2, 2));
            out->bits = int(readLittle(body + 14, 2));
        } else if (memcmp(&bytes[at], "data", 4) == 0) {
            out->data.assign(body, static_cast<const uint8_t*>(bytes.data() + bytes.size()));
            return out->channels > 0;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

// The first channel's sample of a frame, in [-1, 1].
float leftAt(const ModuleWave& wave, size_t frame)
{
    const size_t bytes = size_t(wave.bits / 8);
    const uint8_t* p = &wave.data[frame * size_t(wave.channels) * bytes];
    if (wave.isFloat) {
        float value;
        memcpy(&value, p, 4);
        return value;
    }
    return wave.bits == 16 ? float(int16_t(readLittle(p, 2))) / 32768.0f : (float(p[0]) - 128.0f) / 128.0f;
}

} // namespace

TEST(QeSoundModuleWave, AnEmittersEventIsHeardAsItsTone)
{
    if (const char* childFile = getenv(kModuleWaveFile); getenv(kModuleWaveChild) != nullptr && childFile != nullptr) {
        playEmitterUntilWritten(childFile);
        return;
    }
    const std::string folder = qetest::scratchDir("sound_module_wave");
    const std::string wavePath = folder + "/out.wav", confPath = folder + "/alsoft.conf";
    {
        std::ofstream conf(confPath);
        conf << "[general]\ndrivers=wave\nchannels=stereo\nfrequency=44100\n[wave]\nfile=" << wavePath << "\n";
    }
    std::vector<std::string> variables = {std::string(kModuleWaveChild) + "=1",
                                          std::string(kModuleWaveFile) + "=" + wavePath, "ALSOFT_CONF=" + confPath,
                                          "ALSOFT_DRIVERS=wave"};
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "ALSOFT_", 7) != 0)
            env.push_back(*e);
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=QeSoundModuleWave.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child run failed";

    ModuleWave wave;
    ASSERT_TRUE(readModuleWave(wavePath, &wave));
    const size_t frames = wave.data.size() / size_t(wave.channels * wave.bits / 8);
    ASSERT_GT(frames, size_t(kModuleWaveRate / 2));
    // The tone starts where the output first rises above silence; its pitch is counted over the
    // next 0.3 s (inside its 0.5 s) from the rising zero crossings.
    size_t start = 0;
    while (start < frames && std::fabs(leftAt(wave, start)) < 0.02f)
        ++start;
    const size_t window = size_t(kModuleWaveRate * 3 / 10);
    ASSERT_LT(start + window, frames) << "the tone was heard";
    float peak = 0.0f;
    uint32_t rising = 0;
    for (size_t frame = start + 1; frame < start + window; ++frame) {
        peak = std::max(peak, std::fabs(leftAt(wave, frame)));
        if (leftAt(wave, frame - 1) < 0.0f && leftAt(wave, frame) >= 0.0f)
            ++rising;
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_NEAR(float(rising) / 0.3f, kToneHz, 10.0f) << "rising crossings a second";
}
