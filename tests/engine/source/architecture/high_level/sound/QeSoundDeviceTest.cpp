// The OpenAL output device on OpenAL Soft's null driver: driver choice and fallback, the voice
// count, the effect sends and filters, the speaker mode, the log's verbosity, effect buses; and,
// through a double in front of OpenAL, devices with other limits and a failure at every call
// in turn, after which nothing may stay open.
#include "QeSoundAlDouble.h"
#include "QeSoundRig.h"

#include "architecture/high_level/sound/internal/win/QeSoundDevice.h"

#include <gtest/gtest.h>

using namespace qevo;
using namespace qetest;

namespace {

// The settings a start is given, followed by what the settings and the device record must hold
// afterwards.
struct DeviceCase {
    const char* what;
    uint32_t channels;
    int32_t driver;
    uint32_t effects;
    uint32_t channelsAfter;
    int32_t sends, filters;
    // Filter bits follow the send bits: one filter gives 0x1 with no sends, and 0x4 with two, as
    // in the shared filter test below.
    uint32_t filterMask;
    const char* logged; // a line the start must log
};

const DeviceCase kDeviceCases[] = {
    {"300 channels", 300, 0, 0, 192, 0, 1, 0x1, "QeSound: Initialise - config.maxPhysicalChannels (300) capped to library limit of 192!"},
    {"unknown driver", 32, 9, 0, 32, 0, 1, 0x1, "QeSound: Initialise - unknown OpenALdriver type (9), falling back to OpenAL default OpenAL Soft"},
    {"a device Linux lacks", 32, 2, 0, 32, 0, 1, 0x1, "QeSound: Initialise - failed to find requested driver, falling back to OpenAL default"},
    {"no effects", 32, 0, 0, 32, 0, 1, 0x1, "QeSound: Initialise: no reverb available"},
    // The context asks for no sends on every driver but 5, and OpenAL Soft honours it.
    {"effects on the default driver", 32, 0, 3, 32, 0, 1, 0x1, "QeSound: Initialise: no reverb available as '' driver is not allowing effect sends"},
    {"the minimal driver's device, which Linux lacks", 32, 4, 2, 32, 0, 1, 0x1, "QeSound: Initialise - over-riding default to use Generic Software driver"},
};

} // namespace

TEST(sound_device_null, StartsWithTheSettingsItCanHonour)
{
    for (const DeviceCase& c : kDeviceCases) {
        QeSoundRig rig;
        rig.settings.channels = c.channels;
        rig.settings.driver = c.driver;
        rig.settings.effects = c.effects;
        ASSERT_EQ(rig.start(), 0) << c.what;
        const QeSoundDevice& device = qeSoundGetDevice();
        EXPECT_NE(device.device, nullptr) << c.what;
        EXPECT_EQ(rig.settings.channels, c.channelsAfter) << c.what;
        EXPECT_EQ(device.channelCount, c.channelsAfter) << c.what;
        // Whichever driver was asked for, the caller's setting ends up naming the one in use.
        EXPECT_EQ(rig.settings.driver, 0) << c.what << ": the fallback is written back";
        EXPECT_EQ(device.options, 0u) << c.what;
        EXPECT_EQ(device.sendCount, c.sends) << c.what;
        EXPECT_EQ(device.filterCount, c.filters) << c.what;
        EXPECT_EQ(device.filterMask, c.filterMask) << c.what;
        EXPECT_TRUE(rig.logged(c.logged)) << c.what << ": " << c.logged;
        // The LFE index lies beyond the reverb sends, which are numbered from 0 to sendCount - 1;
        // with no sends it is 1.
        EXPECT_EQ(device.lfeSendIndex, device.sendCount + 1) << c.what;
    }
}

TEST(sound_device_null, ZeroChannelsFailsBeforeAnyOpenAlCall)
{
    // Used only for its call counter, which shows that the zero is caught before OpenAL is
    // touched.
    QeSoundAlDouble al;
    QeSoundRig rig;
    rig.settings.channels = 0;
    EXPECT_EQ(rig.start(), QE_ENOMEM);
    EXPECT_EQ(al.allCalls, 0);
    EXPECT_TRUE(rig.logged("QeSound: Initialise failed - config.maxPhysicalChannels is zero!"));
}

TEST(sound_device_null, SpeakerModeIsStoredOnlyWhenItIsOneToSix)
{
    QeSoundRig rig;
    ASSERT_EQ(rig.start(), 0);
    // Mode 2 is already set at this point, so the call succeeds but only logs that nothing
    // changed.
    EXPECT_TRUE(qeSoundSetSpeakerMode(2));
    EXPECT_TRUE(rig.logged("QeSound: SetSpeakers - mode unchanged, ignored"));
    // 7 and 0 lie just outside the range on either side; both are refused and the stored mode
    // stays 2.
    EXPECT_FALSE(qeSoundSetSpeakerMode(7));
    EXPECT_FALSE(qeSoundSetSpeakerMode(0));
    EXPECT_EQ(qeSoundGetSpeakerMode(), 2);
    // The log says the setting is ignored, but that concerns the output: the mode is stored and
    // read back as 4.
    EXPECT_TRUE(qeSoundSetSpeakerMode(4));
    EXPECT_TRUE(rig.logged("QeSound: SetSpeakers: warning, output mode setting 4 ignored as this will be over-ridden by Windows"));
    EXPECT_EQ(qeSoundGetSpeakerMode(), 4);
    // Puts back the mode this test found, which its first check depends on.
    EXPECT_TRUE(qeSoundSetSpeakerMode(2));
}

TEST(sound_device_null, VerbosityTwoKeepsOnlyErrors)
{
    QeSoundRig rig;
    rig.settings.verbosity = QE_SOUND_LOG_ERROR;
    rig.settings.channels = 300; // a warning it would give
    ASSERT_EQ(rig.start(), 0);
    // Shut down before the lines are looked at, so those of the tear-down are covered as well as
    // those of the start.
    soundSystemShutdown();
    for (const QeSoundLine& line : rig.kept)
        EXPECT_EQ(line.level, QE_SOUND_LOG_ERROR) << line.text;
    // Verbosity is taken up by the next start, which is possible because the system was shut down
    // above.
    rig.settings.verbosity = QE_SOUND_LOG_DETAIL;
    ASSERT_EQ(rig.start(), 0);
    EXPECT_TRUE(rig.logged("Device used: OpenAL Soft"));
}

TEST(sound_device_double, SharedFilterAndReverbBusesMarkWhatChanged)
{
    QeSoundAlDouble al;
    // Stands for a device with two effect sends; the null driver grants none on the default
    // driver, so no reverb would be set up.
    al.sends = 2;
    QeSoundRig rig;
    rig.settings.effects = 2;
    ASSERT_EQ(rig.start(), 0);
    // A reference to the live record, so the checks below see each change without fetching it
    // again.
    const QeSoundDevice& device = qeSoundGetDevice();
    ASSERT_EQ(device.sendCount, 2);
    // Buses 0 and 1 are the reverbs and bus 2 is the shared filter, which is why its bit is 0x4.
    ASSERT_EQ(device.filterMask, 0x4u);
    EXPECT_EQ(al.slots, 2);
    EXPECT_EQ(al.effects, 2);

    QeSoundReverbParameters bus = {};
    bus.treble = -6.0f;
    bus.decay = 1.0f;
    bus.damping = 0.5f;
    qeSound_SetEffect(2, bus);
    // Bit n of the mask stands for bus n. For the filter bus the treble is kept in objectLevels,
    // and a later call is compared with that value.
    EXPECT_EQ(device.changedMask, 0x4u);
    EXPECT_EQ(device.objectLevels[2], -6.0f);
    soundSystemUpdate();
    EXPECT_EQ(device.changedMask, 0u) << "the device update starts the mask again";
    qeSound_SetEffect(2, bus);
    EXPECT_EQ(device.changedMask, 0u) << "the same treble changes nothing";
    qeSound_SetEffect(1, bus);
    EXPECT_EQ(device.changedMask, 0x2u);
    // With two reverbs and one filter the last bus is 2. A higher number is ignored and leaves no
    // status, while the refused decay below is reported.
    qeSound_SetEffect(5, bus);
    EXPECT_EQ(device.changedMask, 0x2u) << "not a bus";
    EXPECT_EQ(qeSoundTakeStatus(), 0);
    bus.decay = 0.0f; // OpenAL refuses it
    qeSound_SetEffect(0, bus);
    EXPECT_EQ(qeSoundTakeStatus(), QE_ERANGE);
    EXPECT_TRUE(rig.loggedPrefix("QeSound: SetEffect: EFX late reverb update failed: "));
}

TEST(sound_device_double, DevicesWithOtherLimits)
{
    struct Case {
        const char* what;
        int sends, sourceLimit;
        uint32_t effects;
        const char* missing;
        int32_t status, sendCount, filterCount;
        uint32_t channelsAfter;
        const char* logged;
    };
    // A lack of effects never fails the start; only too few sources do. Of the nine reverbs
    // wanted, eight pass the first clamp and four remain once presetting fails. 20 sources lower
    // the voice count, which is written back, whereas 5 are too few to go on and leave the setting
    // at 32.
    const Case cases[] = {
        {"five sends: the fifth preset is refused", 5, -1, 5, nullptr, 0, 4, 1, 32, "QeSound: Initialise: EFX presetting failed: "},
        {"eight sends, nine wanted", 8, -1, 9, nullptr, 0, 4, 1, 32, "QeSound: Initialise: clamped reverb count from 9 to 8 due to 8 effect limit"},
        {"20 sources of 32", 0, 20, 0, nullptr, 0, 0, 1, 20, "QeSound: Initialise: 32 hardware voices were requested but only 20 are available"},
        {"5 sources of 32", 0, 5, 0, nullptr, QE_EIO, 0, 0, 32, "QeSound: Initialise: AL GenSources failed: "},
        {"no EFX entry point", 2, -1, 2, "alFilterf", 0, 0, 0, 32, "QeSound: Initialise: unable to bind EFX functions"},
    };
    for (const Case& c : cases) {
        QeSoundAlDouble al;
        al.sends = c.sends;
        al.sourceLimit = c.sourceLimit;
        al.missingEntryPoint = c.missing;
        {
            // The rig has its own scope inside the double's, so the shutdown has run by the time
            // the objects still alive are counted.
            QeSoundRig rig;
            rig.settings.effects = c.effects;
            EXPECT_EQ(rig.start(), c.status) << c.what;
            EXPECT_EQ(qeSoundGetDevice().sendCount, c.sendCount) << c.what;
            EXPECT_EQ(qeSoundGetDevice().filterCount, c.filterCount) << c.what;
            EXPECT_EQ(rig.settings.channels, c.channelsAfter) << c.what;
            // After a failed start only the caller's setting has a defined count to compare.
            if (c.status == 0) {
                EXPECT_EQ(qeSoundGetDevice().channelCount, c.channelsAfter) << c.what;
            }
            EXPECT_TRUE(rig.loggedPrefix(c.logged)) << c.what << ": " << c.logged;
            // Each send that stays has one slot. In the first two cases more are asked for than
            // are kept, and the surplus must be gone while the device is still open.
            EXPECT_EQ(al.slots, c.sendCount) << c.what << ": slots beyond the sends are given back";
        }
        EXPECT_EQ(al.devices + al.contexts + al.sources + al.effects + al.slots, 0) << c.what;
    }
}

TEST(sound_device_double, NothingStaysOpenWhicheverCallFails)
{
    struct Setting {
        int32_t driver;
        uint32_t effects;
        int sends;
    };
    // The default driver with reverbs, and driver 5 with its dedicated centre and LFE effects
    // (the double opens its device name as the default device).
    const Setting settings[] = {{0, 1, 1}, {5, 1, 2}};
    for (const Setting& setting : settings) {
        // Each round fails the next call in turn, in the start or in the shutdown. If a full run
        // makes N calls that can fail, round N + 1 fails none, and that ends the loop.
        for (int failCall = 1;; ++failCall) {
            QeSoundAlDouble al;
            al.failCall = failCall;
            al.sends = setting.sends;
            al.anyDeviceName = true;
            int32_t status = 0;
            {
                QeSoundRig rig;
                rig.settings.driver = setting.driver;
                rig.settings.effects = setting.effects;
                // The ninth source may fail and leave eight, which is still enough to start; a
                // failure before that is not.
                rig.settings.channels = 9; // one more than the fewest sources a device may give
                status = rig.start();
                EXPECT_TRUE(status == 0 || status == QE_ENOENT || status == QE_EIO || status == QE_ENOSYS)
                    << "call " << failCall << ": " << status;
                // A failed call need not fail the start, so either outcome is accepted, but the
                // status and the initialised state must agree.
                EXPECT_EQ(qeSoundIsInitialised(), status == 0) << "call " << failCall;
                // Checked before the rig is destroyed: the failed start has to close the device
                // and context itself and not leave them to the shutdown.
                if (status != 0) {
                    EXPECT_EQ(al.devices + al.contexts, 0) << "call " << failCall << ": a failed start closes what it opened";
                }
                // The dedicated effects are required only in the round where nothing failed, since
                // a failed call may cost one of them. The LFE index is 2 because one reverb send
                // is in use.
                if (!al.failed && setting.driver == QE_SOUND_DRIVER_OTHER) {
                    EXPECT_NE(qeSoundGetDevice().centreEffect, 0u);
                    EXPECT_NE(qeSoundGetDevice().lfeEffect, 0u);
                    EXPECT_EQ(qeSoundGetDevice().lfeSendIndex, 2);
                }
            }
            // By now the rig has shut down, so these counts cover failures inside the shutdown as
            // well: one failed call must not stop the rest from being freed.
            EXPECT_EQ(al.devices, 0) << "call " << failCall;
            EXPECT_EQ(al.contexts, 0) << "call " << failCall;
            EXPECT_EQ(al.sources, 0) << "call " << failCall;
            EXPECT_EQ(al.effects, 0) << "call " << failCall;
            EXPECT_EQ(al.slots, 0) << "call " << failCall;
            EXPECT_EQ(qeSoundGetDevice().device, nullptr) << "call " << failCall;
            if (!al.failed)
                break;
        }
    }
}
