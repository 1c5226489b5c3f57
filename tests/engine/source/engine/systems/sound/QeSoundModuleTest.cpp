// The sound module: its links and pools, the three asset kinds and the sound system they start,
// emitter links, the debug input sequence and the console commands.
#include "QeSoundModuleTestRig.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/low_level/assets/QeBundleSection.h"
#include "base/core/QeErrno.h"
#include "base/core/hashing/QeHash.h"
#include "engine/source/architecture/high_level/sound/documents/QeSoundDocFixtures.h"
#include "engine/systems/debug/QePropertiesModule.h"
#include "engine/systems/sound/QeSoundDebugSequence.h"
#include "engine/systems/sound/QeSoundEventNodes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>

using namespace qevo;
using namespace soundmodtest;

namespace {

// The fixture bank's event 0x5001 under the name id of `name`.
std::string bankWithEventNamed(const char* name)
{
    // Room enough for "0x", at most eight hex digits and the terminator, 11 characters in all.
    char id[16];
    snprintf(id, sizeof(id), "0x%x", qeSoundEventNameHash(name));
    return qetest::soundEdit(qetest::soundBankText(), "id=\"0x5001\"", std::string("id=\"") + id + "\"");
}

// A running sound system with the fixture configuration and its bank's 100-byte sample.
struct RunningSystem {
    // Loads in the order the bank needs: the system first, then the sample, then the bank that
    // looks the sample up as it is read. Another bank text can be passed, but it must use the same
    // sample.
    explicit RunningSystem(SoundModuleRig& rig, const std::string& bank = qetest::soundBankText()) : rig(rig)
    {
        config = rig.create(QE_SOUND_CONFIG_ASSET, qetest::soundConfigText(), 0xC0);
        sample = rig.create(QE_SOUND_STREAM_ASSET, std::string(100, '\0'), 0x1111);
        // The parameter hides the member of the same name, hence this->.
        this->bank = rig.create(QE_SOUND_BANK_ASSET, bank, 0xB0);
    }
    // A test that destroys one of the assets itself sets the pointer to null, and it is skipped
    // here. The configuration goes last because that stops the sound system.
    ~RunningSystem()
    {
        if (bank != nullptr)
            rig.destroy(QE_SOUND_BANK_ASSET, bank, 0xB0);
        if (sample != nullptr)
            rig.destroy(QE_SOUND_STREAM_ASSET, sample, 0x1111);
        if (config != nullptr)
            rig.destroy(QE_SOUND_CONFIG_ASSET, config, 0xC0);
    }
    SoundModuleRig& rig;
    QeDSTAsset* config = nullptr;
    QeDSTAsset* sample = nullptr;
    QeDSTAsset* bank = nullptr;
};

// A maker of the game-parameter slot that reports 78 as the system starts.
QeSoundManager* refuseWith78(const QeSoundManagerMakeArgs& args)
{
    // The refusal travels through the status and not through the result: 78 is set, yet a valid
    // parameter set is still returned. A null result would be a different failure, the one for a
    // lack of memory.
    qeSoundSetStatus(QE_ENOSYS);
    void* block = args.general->allocate(sizeof(QeSoundGameParameterSet), 8);
    return block != nullptr ? new (block) QeSoundGameParameterSet() : nullptr;
}

} // namespace

// Each pass takes one required module away from a fresh rig, so the QE_EINVAL is down to that
// module alone.
TEST(QeSoundModule, ResolvesApplicationBuilderAndEventSystemInThatOrder)
{
    for (const char* missing : {"Application", "GameObjectBuilder", "EventSystem"}) {
        SoundModuleRig rig;
        rig.system.modules.erase(missing);
        EXPECT_EQ(rig.module.resolveDependencies(rig.system), QE_EINVAL) << missing;
    }
    SoundModuleRig rig;
    rig.system.modules.erase("DebugOSD");
    EXPECT_EQ(rig.module.resolveDependencies(rig.system), QE_OK) << "the OSD, properties and input are optional";
    QeSoundGameParameterNodeModule nodes;
    // A module system with nothing in it, so the node module cannot find what it depends on.
    qetest::QeFakeModuleSystem empty(&rig.otherPool);
    EXPECT_EQ(nodes.resolveDependencies(empty), QE_EINVAL);
    EXPECT_EQ(nodes.resolveDependencies(rig.system), QE_OK);
}

TEST(QeSoundModule, PoolsAreCheckedFirst)
{
    struct Case {
        const char* what;
        PoolSizes sizes;
        QEerrno expect;
    };
    // The sizes are those of the meta-data, general and sample-data pools. A missing pool gives
    // QE_EFAULT and a meta-data pool that is too small QE_ENOMEM: 614400 - 16 = 614384 bytes are
    // refused, while 614400 are just enough.
    const Case cases[] = {
        {"no meta-data pool", {0, 8u << 20, 4u << 20}, QE_EFAULT},
        {"meta-data pool one byte short", {614400 - 16, 8u << 20, 4u << 20}, QE_ENOMEM},
        {"meta-data pool of the least size", {614400, 8u << 20, 4u << 20}, QE_OK},
        {"no general pool", {2u << 20, 0, 4u << 20}, QE_EFAULT},
        {"no sample-data pool", {2u << 20, 8u << 20, 0}, QE_EFAULT},
    };
    for (const Case& c : cases) {
        SoundModuleRig rig(c.sizes);
        EXPECT_EQ(rig.start(), c.expect) << c.what;
        // The pools are checked before anything is registered, so a failed start must leave
        // neither an asset factory nor a bundle section behind.
        if (c.expect != QE_OK) {
            EXPECT_EQ(rig.storage->getAssetSystem()->findFactory(QE_SOUND_CONFIG_ASSET), nullptr) << c.what;
            EXPECT_EQ(rig.module.getSection(), nullptr) << c.what;
        }
    }
}

// Initialising only prepares the module to receive assets. The sound system itself starts later,
// with the first configuration, and an update before that must do no harm.
TEST(QeSoundModule, InitialiseRegistersTheFactoriesTheSectionAndTheNodes)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    QeDSTAssetSystem& assets = *rig.storage->getAssetSystem();
    for (uint32_t type : {uint32_t(QE_SOUND_CONFIG_ASSET), uint32_t(QE_SOUND_BANK_ASSET), uint32_t(QE_SOUND_STREAM_ASSET)})
        EXPECT_NE(assets.findFactory(type), nullptr);
    ASSERT_NE(rig.module.getSection(), nullptr);
    EXPECT_STREQ(rig.module.getSection()->getName(), "snds");
    QeEventNodeFactoryRegistry& nodes = *rig.events.getNodeRegistry();
    for (const char* type : {"SoundEffect", "SoundGameParameter"}) {
        QeValueName name;
        name.set(type);
        EXPECT_NE(nodes.find(name), nullptr) << type;
    }
    EXPECT_FALSE(rig.module.isInitialised()) << "no configuration has arrived";
    rig.update();
    rig.stop();
    EXPECT_EQ(assets.findFactory(QE_SOUND_BANK_ASSET), nullptr) << "shut-down unregisters them";
}

// The ids count from 0 while the names count from 01 with two digits, so eventId(19) is
// "sound_event_20". The lengths given to the hash leave out the terminator.
TEST(QeSoundModule, EmitterEventIdsAreTheHashesOfTheirNames)
{
    EXPECT_EQ(QeSoundModule::eventId(0), qeHashDjb2("sound_event_01", 14));
    EXPECT_EQ(QeSoundModule::eventId(19), qeHashDjb2("sound_event_20", 14));
    EXPECT_EQ(QeSoundModule::gameParameterEventId(), qeHashDjb2("sound_gp_01", 11));
    EXPECT_EQ(QeSoundModule::gameParameterValueId(), qeHashDjb2("sound_gpv_01", 12));
}

// The settings ask for 40 voices but the document's runtime block says 48, and the document wins.
// While the system runs, a further configuration is accepted unread, which is why plain text will
// do for it, and its removal leaves the system alone.
TEST(QeSoundModuleAssets, TheFirstConfigurationStartsTheSystemAndASecondChangesNothing)
{
    SoundModuleRig rig({}, {"Sound.voices=40", "Sound.driver=minimal"});
    ASSERT_EQ(rig.start(), QE_OK);
    QeDSTAsset* first = rig.create(QE_SOUND_CONFIG_ASSET, qetest::soundConfigText(), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(rig.module.isInitialised());
    EXPECT_TRUE(qeSoundIsInitialised());
    EXPECT_EQ(rig.module.getSettings().voices, 48) << "the document's runtime block over the settings";
    QeDSTAsset* second = rig.create(QE_SOUND_CONFIG_ASSET, "not even a document", 2);
    ASSERT_NE(second, nullptr) << "accepted without being read";
    rig.destroy(QE_SOUND_CONFIG_ASSET, second, 2);
    EXPECT_TRUE(qeSoundIsInitialised()) << "only the configuration that started the system stops it";
    rig.destroy(QE_SOUND_CONFIG_ASSET, first, 1);
    EXPECT_FALSE(rig.module.isInitialised());
    EXPECT_FALSE(qeSoundIsInitialised());
}

// A start that ends in 78 means that there is no sound system, which is not an error of the asset.
// The configuration is kept, nothing runs, and destroying it later must work without a system to
// stop.
TEST(QeSoundModuleAssets, ARefusalWith78KeepsTheConfigurationWithoutASystem)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    qeSoundSetManagerMaker(QeSoundManagerSlot::GameParameters, &refuseWith78);
    QeDSTAsset* config = rig.create(QE_SOUND_CONFIG_ASSET, qetest::soundConfigText(), 1);
    // Put back before the first assertion, since a failed ASSERT leaves the test at once and the
    // maker would stay in place for the tests that follow.
    qeSoundSetManagerMaker(QeSoundManagerSlot::GameParameters, nullptr);
    ASSERT_NE(config, nullptr);
    EXPECT_FALSE(rig.module.isInitialised());
    EXPECT_FALSE(qeSoundIsInitialised());
    rig.destroy(QE_SOUND_CONFIG_ASSET, config, 1);
}

// Unlike the refusal with 78, any code from reading the document fails the asset. The half-started
// system must be shut down again, so that neither the module nor the sound system counts as
// initialised.
TEST(QeSoundModuleAssets, AConfigurationTheSystemCannotReadIsDestroyed)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    const std::string wrongRoot = qetest::soundEditAll(qetest::soundConfigText(), "SoundConfig", "SoundSetup");
    // Opened before the creation, because creating an asset returns only null on failure and the
    // reason is left in the error code.
    QeErrnoScope scope;
    EXPECT_EQ(rig.create(QE_SOUND_CONFIG_ASSET, wrongRoot, 1), nullptr);
    EXPECT_EQ(scope.code, QE_ENOENT) << "the reader's code for the wrong root";
    EXPECT_FALSE(rig.module.isInitialised());
    EXPECT_FALSE(qeSoundIsInitialised()) << "shut down again";
}

TEST(QeSoundModuleAssets, ABankIsReadWhenItArrivesAndRemovedWhenItGoes)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    {
        RunningSystem running(rig);
        ASSERT_NE(running.bank, nullptr);
        EXPECT_EQ(running.bank->getState(), uint32_t(QE_ASSET_READY));
        QeSoundEventDescriptionHandle event;
        EXPECT_EQ(qeSoundFindEvent(event, 0x5001), QE_OK);
        rig.destroy(QE_SOUND_BANK_ASSET, running.bank, 0xB0);
        // Keeps the destructor of RunningSystem from destroying the bank a second time.
        running.bank = nullptr;
        EXPECT_EQ(qeSoundFindEvent(event, 0x5001), QE_ENOENT);
    }
    // The configuration went with the block above, and the sound system with it.
    EXPECT_FALSE(qeSoundIsInitialised());
}

TEST(QeSoundModuleAssets, ABankThatDoesNotLoadFailsItsAsset)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    // Only the configuration is created here, since RunningSystem would also bring the sample that
    // this bank is meant to miss.
    QeDSTAsset* config = rig.create(QE_SOUND_CONFIG_ASSET, qetest::soundConfigText(), 1);
    ASSERT_NE(config, nullptr);
    // Its sample is not loaded: the reader gives 1, which the asset now reports.
    QeErrnoScope scope;
    EXPECT_EQ(rig.create(QE_SOUND_BANK_ASSET, qetest::soundBankText(), 2), nullptr);
    EXPECT_EQ(scope.code, QE_EPERM);
    QeSoundEventDescriptionHandle event;
    EXPECT_EQ(qeSoundFindEvent(event, 0x5001), QE_ENOENT) << "nothing of it stays";
    rig.destroy(QE_SOUND_CONFIG_ASSET, config, 1);
}

// No configuration has arrived, so the bank cannot be read. That counts as success and the asset
// is kept, and its removal must also work with no system running.
TEST(QeSoundModuleAssets, WithoutASoundSystemABankCountsAsLoaded)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    QeDSTAsset* bank = rig.create(QE_SOUND_BANK_ASSET, qetest::soundBankText(), 2);
    ASSERT_NE(bank, nullptr) << "78: no system to read into";
    rig.destroy(QE_SOUND_BANK_ASSET, bank, 2);
}

// Streams are registered under their asset id even while no sound system runs. Data without a wave
// header is taken whole, so all 64 bytes count.
TEST(QeSoundModuleAssets, AStreamIsFoundByItsAssetIdUntilItGoes)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    QeDSTAsset* stream = rig.create(QE_SOUND_STREAM_ASSET, std::string(64, 'x'), 0x77);
    ASSERT_NE(stream, nullptr);
    QeSoundSampleAsset* sample = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(rig.module.getSamples()->findSample(0x77, &sample, &bytes), QE_OK);
    EXPECT_EQ(bytes, 64u);
    EXPECT_EQ(rig.module.getSamples()->findSample(0x78, &sample, &bytes), QE_ENOENT);
    rig.destroy(QE_SOUND_STREAM_ASSET, stream, 0x77);
    EXPECT_EQ(rig.module.getSamples()->findSample(0x77, &sample, &bytes), QE_ENOENT);
}

TEST(QeSoundModuleAssets, AWaveStreamPlaysItsDataChunkAndAMalformedOneIsRefused)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    // The length is passed because the text holds zero bytes that would otherwise end it. The 20
    // header bytes and 4 bytes of data make 24, and the RIFF size of 0x10 = 16 is that total less
    // its own 8-byte start.
    const std::string wave = std::string("RIFF\x10\0\0\0WAVEdata\x04\0\0\0", 20) + "pcm!";
    QeDSTAsset* stream = rig.create(QE_SOUND_STREAM_ASSET, wave, 0x77);
    ASSERT_NE(stream, nullptr);
    QeSoundSampleAsset* sample = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(rig.module.getSamples()->findSample(0x77, &sample, &bytes), QE_OK);
    EXPECT_EQ(bytes, 24u) << "banks give the whole asset's size";
    // Two sizes are kept apart: the lookup reports all 24 bytes of the asset, while the sample
    // itself covers only the 4 bytes of the data chunk.
    EXPECT_EQ(sample->byteCount, 4u);
    EXPECT_EQ(memcmp(sample->data, "pcm!", 4), 0);
    rig.destroy(QE_SOUND_STREAM_ASSET, stream, 0x77);
    // The data chunk claims 0x40 = 64 bytes but none follow, so the asset is refused and must not
    // be found by its id afterwards.
    EXPECT_EQ(rig.create(QE_SOUND_STREAM_ASSET, std::string("RIFF\x10\0\0\0WAVEdata\x40\0\0\0", 20), 0x78), nullptr);
    EXPECT_EQ(rig.module.getSamples()->findSample(0x78, &sample, &bytes), QE_ENOENT);
}

// One game object may hold several links, and a removal takes only the earliest. From a/1, b/2,
// a/2 the first removal leaves b/2, a/2 in their old order, the second takes a's last link, and a
// third finds none and gives QE_ENOENT.
TEST(QeSoundModule, EmitterLinksAreRemovedFirstFirst)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    RunningSystem running(rig);
    QeSoundGameObjectRef a, b;
    ASSERT_EQ(qeSoundCreateGameObject(&a), QE_OK);
    ASSERT_EQ(qeSoundCreateGameObject(&b), QE_OK);
    uint8_t idA[16], idB[16];
    memset(idA, 1, sizeof(idA));
    memset(idB, 2, sizeof(idB));
    EXPECT_EQ(rig.module.removeEmitterLinks(a.get()), QE_ENOENT) << "no links yet";
    ASSERT_EQ(rig.module.addEmitterLink(a.get(), idA), QE_OK);
    ASSERT_EQ(rig.module.addEmitterLink(b.get(), idB), QE_OK);
    ASSERT_EQ(rig.module.addEmitterLink(a.get(), idB), QE_OK);
    EXPECT_EQ(rig.module.removeEmitterLinks(a.get()), QE_OK);
    const QeArray<QeSoundEmitterLink>& links = rig.module.getEmitterLinks();
    ASSERT_EQ(links.size(), 2u) << "only the first link goes";
    EXPECT_EQ(links[0].gameObject, b.get());
    EXPECT_EQ(links[1].gameObject, a.get());
    EXPECT_EQ(memcmp(links[1].objectId, idB, 16), 0);
    EXPECT_EQ(rig.module.removeEmitterLinks(a.get()), QE_OK);
    EXPECT_EQ(rig.module.removeEmitterLinks(a.get()), QE_ENOENT);
    qeSoundDestroyGameObject(&a);
    qeSoundDestroyGameObject(&b);
}

TEST(QeSoundDebugSequence, AdvancesOnTheExpectedActionAndRestartsOnTheOther)
{
    // Each row: the frames' presses, "A", "B", "-" (neither) or "*" (both); the step after them.
    struct Case {
        const char* presses;
        uint32_t step;
        bool completes;
    };
    // The expected order is AABBABAB. Frames without a press keep the step, and with both pressed
    // the expected one counts, so "*" gives step 1. A wrong press returns to 0 and is not itself
    // taken as a new start: "AAA" ends at 0, not 1. Completing also returns to 0, so the sequence
    // can be entered again, as the last row does.
    const Case cases[] = {
        {"AABBABA", 7, false}, {"AABBABAB", 0, true}, {"A-A--BBABAB", 0, true}, {"AABA", 0, false},
        {"AAA", 0, false},     {"AB", 0, false},      {"AABBABAA", 0, false},  {"*", 1, false},
        {"AABBABABAABBABAB", 0, true},
    };
    for (const Case& c : cases) {
        QeSoundDebugSequence sequence;
        bool completed = false;
        // The step stands to the left of the || so that it runs for each press, even after the
        // sequence has completed once.
        for (const char* p = c.presses; *p != '\0'; ++p)
            completed = sequence.step(*p == 'A' || *p == '*', *p == 'B' || *p == '*') || completed;
        EXPECT_EQ(sequence.getStep(), c.step) << c.presses;
        EXPECT_EQ(completed, c.completes) << c.presses;
    }
}

TEST(QeSoundModule, TheDebugSequencePlaysTheHornOnceAndLetsItsObjectGo)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    // The horn is looked up by its name, so the fixture's event has to carry that name's id for
    // the sequence to find something to play.
    RunningSystem running(rig, bankWithEventNamed("Play_Horn_01"));
    ASSERT_NE(running.bank, nullptr);
    const char* sequence = "AABBABAB";
    int played = 0;
    for (const char* p = sequence; *p != '\0'; ++p)
        played += rig.module.stepDebugSequence(*p == 'A', *p == 'B') ? 1 : 0;
    EXPECT_EQ(played, 1);
    EXPECT_TRUE(rig.module.hasTestGameObject());
    // The object made for the horn is kept for ten updates whatever happens. The eleventh lets it
    // go, because nothing is playing on it by then.
    for (int frame = 0; frame < 10; ++frame)
        rig.module.stepDebugSequence(false, false);
    EXPECT_TRUE(rig.module.hasTestGameObject()) << "held for ten updates";
    rig.module.stepDebugSequence(false, false);
    EXPECT_FALSE(rig.module.hasTestGameObject()) << "its delayed sound has not started: nothing plays";
    EXPECT_FALSE(rig.module.stepDebugSequence(true, false));
}

TEST(QeSoundModuleCommands, SpeakerModes)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    struct Case {
        const char* line;
        const char* printed;
    };
    // The rows share one module and build on each other: each get reports what the set before it
    // left. The last get is repeated to show that reading the mode does not change it.
    const Case cases[] = {
        {"set_sound_speaker_mode 5.1", "Sound speaker mode set to \"5.1\""},
        {"get_sound_speaker_mode", "Sound speaker mode is 5.1"},
        {"set_sound_speaker_mode stereo", "Sound speaker mode set to \"stereo\""},
        {"get_sound_speaker_mode", "Sound speaker mode is stereo"},
        {"set_sound_speaker_mode 7.1", "Sound speaker mode set to \"7.1\""},
        {"get_sound_speaker_mode", "Sound speaker mode is 7.1"},
        {"get_sound_speaker_mode", "Sound speaker mode is 7.1"},
    };
    for (const Case& c : cases) {
        // Starts as a code other than QE_OK, so a command that leaves the result unwritten is
        // noticed.
        QEerrno result = QE_EDOOFUS;
        EXPECT_EQ(rig.console(c.line, &result), std::vector<std::string>{c.printed}) << c.line;
        EXPECT_EQ(result, QE_OK) << c.line;
    }
    // A mode outside the signature's picks is refused by the console; the mode stays.
    QEerrno refused = QE_OK;
    const std::vector<std::string> refusal = rig.console("set_sound_speaker_mode quad", &refused);
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(refusal.front(), "Error: Arguments did not match signature");
    EXPECT_EQ(refused, QE_EINVAL);
    // The refused mode must leave the last accepted one, 7.1, in place.
    EXPECT_EQ(rig.console("get_sound_speaker_mode"), std::vector<std::string>{"Sound speaker mode is 7.1"});
}

TEST(QeSoundModuleCommands, SwitchesFlagsAndVerbosity)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    struct Case {
        const char* line;
        const char* printed; // null: nothing
    };
    // The order counts: "sdr" is a toggle, so its first use turns drawing on and its second turns
    // it off. The flags are printed in hex and in decimal, 0x12 being 18, and are checked below
    // both in the module and in the sound system.
    const Case cases[] = {
        {"sdr", "Sound debug rendering turned ON"},
        {"sdr", "Sound debug rendering turned OFF"},
        {"sdrf 0x12", "Sound global debug rendering flags set to 0x00000012 18"},
        {"spu 1", "Sound property updating for already playing sounds turned ON"},
        {"spu 0", "Sound property updating for already playing sounds turned OFF"},
        {"set_sound_diagnostic_verbosity error", "Sound diagnostic verbosity changed to \"error\""},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> expected = c.printed != nullptr ? std::vector<std::string>{c.printed}
                                                                       : std::vector<std::string>{};
        EXPECT_EQ(rig.console(c.line), expected) << c.line;
    }
    // A verbosity outside the signature's picks is refused by the console and changes nothing.
    const std::vector<std::string> loud = rig.console("set_sound_diagnostic_verbosity loud");
    ASSERT_FALSE(loud.empty());
    EXPECT_EQ(loud.front(), "Error: Arguments did not match signature");
    EXPECT_EQ(rig.module.getGlobalDebugFlags(), 0x12u);
    EXPECT_EQ(qeSoundGetGlobalMode(), 0x12u);
    // The verbosity "error" is kept as 2 and "warning" as 1. The value is still 2 here, which
    // shows that the refused "loud" changed nothing.
    EXPECT_EQ(rig.module.getSettings().verbosity, 2);
    rig.console("set_sound_diagnostic_verbosity warning");
    EXPECT_EQ(rig.module.getSettings().verbosity, 1);
    // This mode is held by the sound system's own global state and not by the rig, so it is
    // cleared for the tests that follow.
    qeSoundSetGlobalMode(0);
}

// The commands are registered even without the properties module, and then answer with a message
// and QE_EPERM instead of being unknown to the console.
TEST(QeSoundModuleCommands, PropertyCommandsNeedThePropertiesModule)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    for (const char* line : {"sldr main 1", "sodrf 7 3", "sedrf kart 3"}) {
        QEerrno result = QE_OK;
        EXPECT_EQ(rig.console(line, &result),
                  std::vector<std::string>{"Command ignored, properties module has not been loaded"})
            << line;
        EXPECT_EQ(result, QE_EPERM) << line;
    }
}

TEST(QeSoundModuleCommands, APropertyThatDoesNotExistIsReported)
{
    SoundModuleRig rig;
    QePropertiesModule properties;
    properties.setPool(&rig.otherPool);
    ASSERT_EQ(properties.resolveDependencies(rig.system), QE_OK);
    ASSERT_EQ(properties.initialise(), QE_OK);
    // The properties module must be ready and listed before the rig starts, as the sound module
    // looks for it while starting.
    rig.system.modules["Properties"] = &properties;
    ASSERT_EQ(rig.start(), QE_OK);
    struct Case {
        const char* line;
        const char* printed;
    };
    // Each command builds a property's path from its argument: "main" and "7" are added to a fixed
    // prefix, while "kart" comes before the emitter's own name. Nothing has registered these
    // paths, so setting them fails with QE_EINVAL and the message shows the path that was tried.
    const Case cases[] = {
        {"sldr main 1", "Could not set property sound_listener_main.debugRenderingEnabled"},
        {"sodrf 7 3", "Could not set property sound_object_7.debugRenderingFlags"},
        {"sedrf kart 3", "Could not set property kart.SoundEmitter.debugRenderingFlags"},
    };
    for (const Case& c : cases) {
        QEerrno result = QE_OK;
        EXPECT_EQ(rig.console(c.line, &result), std::vector<std::string>{c.printed}) << c.line;
        EXPECT_EQ(result, QE_EINVAL) << c.line;
    }
    // The sound module is stopped by hand before the properties module it uses. Left to the
    // destructors, the order would be the other way round, since properties is declared after the
    // rig.
    rig.stop();
    properties.shutdown();
}

TEST(QeSoundModule, SettingsReadIntoTheRecord)
{
    struct Case {
        const char* verbosity;
        const char* driver;
        int32_t expectVerbosity;
        int32_t expectDriver;
    };
    // Two words lead to each verbosity: vital and error to 2, important and warning to 1, optional
    // and detail to 0. The match is by exact case, so "Detail" is unknown and the value stays as
    // it was, while "detail" gives 0. Among the drivers, "default" and "openAL" both give 0.
    const Case cases[] = {
        {"vital", "default", 2, 0},   {"important", "openAL", 1, 0}, {"optional", "software", 0, 1},
        {"Detail", "ds3d", 1, 2},     {"error", "nForce", 2, 3},     {"detail", "minimal", 0, 4},
        {"warning", "DirectSound", 1, 5},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        QeConfig config;
        ASSERT_EQ(config.init(pool), QE_OK);
        config.set("Sound.verbosity", c.verbosity);
        config.set("Sound.driver", c.driver);
        config.set("Sound.voices", "40");
        config.set("Sound.noiseFloor", "-50.5");
        QeSoundSettings settings;
        qeSoundModuleDefaultSettings(&settings);
        // Set after the defaults and before the reading, so a text that is not recognised can be
        // told by the 1 that remains.
        settings.verbosity = 1;
        qeSoundModuleReadSettings(config, &settings);
        EXPECT_EQ(settings.verbosity, c.expectVerbosity) << c.verbosity << " (unknown texts keep the value)";
        EXPECT_EQ(settings.driver, c.expectDriver) << c.driver;
        EXPECT_EQ(settings.voices, 40);
        EXPECT_EQ(settings.channels, 16u) << "the record's default";
        EXPECT_FLOAT_EQ(settings.noiseFloor, -50.5f);
        // The configuration took its memory from the pool, so it lets go of it before the pool is
        // destroyed at the end of the pass.
        config.release();
    }
}
