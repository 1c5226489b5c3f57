// The render-target viewer's console commands and event lists, and the packing of debug-view
// options into the four "g_debugOption" values.
#include "base/core/QeTrace.h"
#include "engine/source/renderer/device/gfx/QeGfxTestDevice.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnDebugDisplay.h"
#include "renderer/scene/pipeline/QeRnDebugOptions.h"

#include <cmath>
#include <string>
#include <vector>

using namespace qevo;

namespace qetest {

class RnDebugDisplayTest : public GfxDeviceTest {
protected:
    // The user pointer is the test's vector. Each output call adds one element holding a copy of
    // the text, so tests can compare whole lines and their number.
    static void capture(void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); }
    std::vector<std::string> printed;
};

// Two setups are closed, yet event 2 is accepted and 3 is refused, so the upper bound includes the
// count itself. Targets run from 0 to 4, matching the four colour slots and one depth slot of a
// setup. A refusal prints one line and an accepted call prints nothing.
TEST_F(RnDebugDisplayTest, CommandsCheckTheirArguments)
{
    QeRnDebugDisplay display(pool, *device, nullptr);
    display.setOutput(&capture, &printed);
    QeGfxObject* colour[4] = {nullptr, nullptr, nullptr, nullptr};
    display.onRenderTargetSetupClosed(colour, nullptr);
    display.onRenderTargetSetupClosed(colour, nullptr);
    // Commands work on the last complete frame, so the events must be closed off before any
    // argument is checked.
    display.endFrame();
    struct Case {
        int32_t event, target;
        QEerrno expected;
    };
    const Case cases[] = {{0, 5, QE_EINVAL}, {-1, 0, QE_EINVAL}, {3, 0, QE_EINVAL}, {2, 4, QE_OK}, {0, 0, QE_OK}};
    for (const Case& c : cases) {
        printed.clear();
        EXPECT_EQ(display.viewRenderTarget(c.event, c.target), c.expected) << c.event << " " << c.target;
        EXPECT_EQ(printed, c.expected == QE_OK ? std::vector<std::string>{}
                                               : std::vector<std::string>{"Please input valid parameter range\n"});
    }
    printed.clear();
    EXPECT_EQ(display.setViewMode(3), QE_EINVAL);
    EXPECT_EQ(printed, std::vector<std::string>{"Invalid mode id\n"});
    EXPECT_EQ(display.setViewMode(1), QE_OK);
    EXPECT_EQ(display.getViewMode(), 1u);
}

TEST_F(RnDebugDisplayTest, ListsTheLastCompleteFrame)
{
    QeRnDebugDisplay display(pool, *device, nullptr);
    display.setOutput(&capture, &printed);
    // No object stands behind this address. Recording and listing may test it for null but must
    // not read through it.
    QeGfxObject* target = reinterpret_cast<QeGfxObject*>(uintptr_t(0x10));
    QeGfxObject* first[4] = {target, nullptr, target, nullptr};
    QeGfxObject* none[4] = {nullptr, nullptr, nullptr, nullptr};
    // The name applies to setups closed after it, until it is replaced. Null clears it, which is
    // why the later events list an empty name.
    display.setCurrentObjectName("sky");
    display.onRenderTargetSetupClosed(first, target);
    display.setCurrentObjectName(nullptr);
    for (int i = 0; i < 10; ++i)
        display.onRenderTargetSetupClosed(none, nullptr);
    // Leaves the next closed setup out of the record: one named and ten unnamed setups count,
    // making 11 events rather than 12.
    display.markOwnDrawing();
    display.onRenderTargetSetupClosed(none, nullptr); // the viewer's own drawing is not an event
    display.endFrame();
    EXPECT_EQ(display.getEventCount(), 11u);
    // The upper limit of 100 is cut to the last event, 10. The header and 11 events give 12 lines.
    EXPECT_EQ(display.printTargetUsage(0, 100), QE_OK);
    ASSERT_EQ(printed.size(), 12u);
    EXPECT_EQ(printed[0], "*** Render target usage [0,10] ***\n");
    EXPECT_EQ(printed[1], "    [00] c0 -  c2 -  d ; Scene:\"sky\"\n");
    EXPECT_EQ(printed[11], "    [10] -  -  -  -  - ; Scene:\"\"\n");
    printed.clear();
    // A reversed range is refused instead of swapped, and nothing but the error line is printed.
    EXPECT_EQ(display.printTargetUsage(5, 2), QE_EINVAL);
    EXPECT_EQ(printed, std::vector<std::string>{"Invalid range. Lower limit is bigger than upper limit\n"});
}

TEST_F(RnDebugDisplayTest, EventsStopAtTheirLimit)
{
    QeRnDebugDisplay display(pool, *device, nullptr);
    QeGfxObject* none[4] = {nullptr, nullptr, nullptr, nullptr};
    // Longer than an event can keep, so each name is cut and takes its full 400 bytes. After seven
    // events 3000 - 2800 = 200 bytes are left, too few for an eighth.
    const std::string longName(1000, 'n');
    display.setCurrentObjectName(longName.c_str());
    for (int i = 0; i < 300; ++i)
        display.onRenderTargetSetupClosed(none, nullptr);
    // Each event keeps at most 399 name bytes and needs 400 free: seven fit in 3000 bytes.
    EXPECT_EQ(display.getRecordingCount(), 7u);
    // Without a name the text space hardly shrinks, so the event limit is reached first. endFrame
    // has to start a new recording, or the seven long names would still take up the space.
    display.setCurrentObjectName(nullptr);
    display.endFrame();
    for (int i = 0; i < 300; ++i)
        display.onRenderTargetSetupClosed(none, nullptr);
    EXPECT_EQ(display.getRecordingCount(), QeRnDebugDisplay::kMaxEvents);
}

namespace {

// The hook has no user pointer, so its text is gathered in a global that a test must clear first.
std::string traced;
void traceHook(const char*, const char* message) { traced += message; }

// Bit `bit` of the component as the shader reads it: frac(value x 2^(23 - bit)) >= 0.5.
bool shaderBit(float value, uint32_t bit)
{
    // Doubles keep the scaled value exact. Bit 23 is scaled by 1 and is set from 0.5 up; bit 0 is
    // scaled by 2^23, so a component of 2^-24 gives exactly 0.5.
    const double scaled = double(value) * std::ldexp(1.0, int(23 - bit));
    return scaled - std::floor(scaled) >= 0.5;
}

} // namespace

TEST(QeRnDebugOptions, ValuesThenBoolsPackedExactly)
{
    QeRnDebugOptions options;
    float values[4][4] = {};
    options.update(values); // nothing registered: nothing changes
    QeRnDebugEnumEntry entries[2] = {{"off", 0}, {"on", 7}};
    float half = 0.5f;
    uint32_t halfBits;
    // A record holds its value as 32 raw bits, so a float goes in by its bit pattern and an int,
    // such as -3, by its two's complement.
    memcpy(&halfBits, &half, 4);
    std::vector<QeRnDebugOptionRecord> records = {
        {QE_RN_DEBUG_ENUM, "mode", "a mode", entries, 2, "DEBUG_MODE", 7},
        {QE_RN_DEBUG_INT, "count", "", nullptr, 0, "DEBUG_COUNT", uint32_t(-3)},
        {QE_RN_DEBUG_FLOAT, "scale", "", nullptr, 0, "DEBUG_SCALE", halfBits},
        {QE_RN_DEBUG_FLOAT, "hidden", "", nullptr, 0, "", halfBits},
    };
    for (int b = 0; b < 30; ++b)
        records.push_back({QE_RN_DEBUG_BOOL, "flag", "", nullptr, 0, "DEBUG_FLAG", 0});
    // The options keep the addresses of the records, as the later updates see values changed in
    // place. The vector must therefore be complete before this loop, since growing it would move
    // the records.
    for (QeRnDebugOptionRecord& r : records)
        ASSERT_TRUE(options.addOption(&r));
    // Bools 0, 23, 24 and 29 set: 24 bools to a component, so bools 24-29 use the next one.
    for (int b : {0, 23, 24, 29})
        records[4 + b].value = 1;
    options.update(values);
    EXPECT_EQ(values[0][0], 7.0f);
    EXPECT_EQ(values[0][1], -3.0f);
    EXPECT_EQ(values[0][2], 0.5f);
    for (uint32_t b = 0; b < 30; ++b) {
        const float component = b < 24 ? values[0][3] : values[1][0];
        // Bools fill a component from the top bit down: bool 0 is bit 23, bool 23 is bit 0, and
        // bool 29 is bit 18 of the next component. Twenty-four is as many bits as a float's
        // significand holds, so none is rounded away. The first bools land in values[0][3], which
        // shows that the "hidden" float took no component.
        const uint32_t bit = 23 - b % 24;
        EXPECT_EQ(shaderBit(component, bit), b == 0 || b == 23 || b == 24 || b == 29) << b;
    }
    records[4].value = 0; // clearing one bool keeps the others
    options.update(values);
    EXPECT_FALSE(shaderBit(values[0][3], 23));
    EXPECT_TRUE(shaderBit(values[0][3], 0));
    EXPECT_TRUE(shaderBit(values[1][0], 18));
}

// The header is written through the trace by the first update after the request, which also clears
// the request. The old hook is put back before the checks, so their outcome cannot leave this one
// installed.
TEST(QeRnDebugOptions, HeaderFollowsThePacking)
{
    traced.clear();
    const QeTraceHook previous = qeSetTraceHook(&traceHook);
    QeRnDebugOptions options;
    QeRnDebugOptionRecord value = {QE_RN_DEBUG_FLOAT, "scale", "how much", nullptr, 0, "DEBUG_SCALE", 0};
    QeRnDebugOptionRecord flag = {QE_RN_DEBUG_BOOL, "flag", "on or off", nullptr, 0, "DEBUG_FLAG", 1};
    options.addOption(&value);
    options.addOption(&flag);
    options.requestHeader();
    float values[4][4] = {};
    options.update(values);
    qeSetTraceHook(previous);
    const std::string text = traced;
    EXPECT_FALSE(options.isHeaderRequested());
    EXPECT_NE(text.find("QE_RN_DEBUG_PARAMETERS_H_INCLUDED"), std::string::npos);
    EXPECT_NE(text.find("   QE_GFX_CBLOCK_VAR( cbDebug, QeFloat4, g_debugOption3 , 104 ) \n"), std::string::npos);
    // The macros must name the same places update fills: the float takes x, and the first bool
    // starts the next component, y, with the scale 2^(23 - 23) = 1.
    EXPECT_NE(text.find("#define DEBUG_SCALE g_debugOption0.x\n"), std::string::npos);
    EXPECT_NE(text.find("#define DEBUG_FLAG ( frac(g_debugOption0.y * 1.000000) >= 0.5 )\n"), std::string::npos);
}

} // namespace qetest
