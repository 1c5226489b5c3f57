// The debug cameras over a scripted pad and a host of four viewports and twelve karts standing on
// a line: the console commands, the Switch cycle, pads, kart stepping, placement and what a
// viewport is given to show.
#include "gameplay/presentation/DebugCameraSystem.h"

#include "architecture/high_level/ui/QeUILightEditor.h"
#include "base/core/QeTrace.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "engine/systems/camera/QeViewportManagerModule.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

// Console output gathered since the last clear. It sits at file level because the trace hook is a
// plain function pointer and can carry no object with it.
std::vector<std::string> g_lines;

void captureCameraConsole(const char* channel, const char* message)
{
    // Other trace channels are dropped, so a check that g_lines is empty speaks of console output
    // alone.
    if (std::strcmp(channel, "CONSOLE") == 0)
        g_lines.push_back(message);
}

// Kart k stands at (10k, 0, 0) facing +z, except kart 5, turned a quarter about up.
class FakeHost : public DebugCameraHost {
public:
    FakeHost()
    {
        // Each port starts from a default-built view, so any value a test finds there was written
        // by the camera system.
        for (qevo::QeViewport& v : ports)
            v = qevo::QeViewport{};
        for (uint32_t k = 0; k < DebugCameraSystem::kKarts; ++k) {
            qevo::qeMatrixIdentity(&karts[k]);
            karts[k].row[3] = QeVector4{10.0f * float(k), 0.0f, 0.0f, 1.0f};
        }
        // The rows are the kart's axes. Its front, row 2, becomes +x and its row 0 becomes -z,
        // while up stays +y, which keeps the set right-handed. Replacing only one of the two rows
        // would skew the kart.
        karts[5].row[0] = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
        karts[5].row[2] = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
    }
    uint32_t viewportCount() override { return count; }
    // Ports past the current count answer null although their storage exists, so switching to a
    // smaller layout takes viewports away as the system sees it.
    qevo::QeViewport* viewport(uint32_t i) override { return i < count ? &ports[i] : nullptr; }
    void setLayout(uint32_t l) override
    {
        layout = l;
        // Layout 0 is one viewport, 3 is four, and any other number gives two.
        count = l == 0 ? 1 : (l == 3 ? 4 : 2);
    }
    bool kartTransform(uint32_t k, QeMatrix4* out) override
    {
        // A refused index leaves the output matrix untouched.
        if (k >= DebugCameraSystem::kKarts)
            return false;
        *out = karts[k];
        return true;
    }
    // Placements are only recorded. The entry in karts does not move, so kartTransform goes on
    // reporting the old spot after a drop.
    void placeKart(uint32_t k, const QeMatrix4& t) override { placed.push_back({k, t}); }
    // Reading a kart that was never set through operator[] gives false, the same answer as a kart
    // switched off.
    void setAiActive(uint32_t k, bool on) override { ai[k] = on; }
    uint32_t activeCameraCount() override { return 0; }
    const qevo::QeCameraView* activeCamera(uint32_t) override { return nullptr; }

    qevo::QeViewport ports[4];
    uint32_t count = 1;
    uint32_t layout = 0;
    QeMatrix4 karts[DebugCameraSystem::kKarts];
    std::vector<std::pair<uint32_t, QeMatrix4>> placed;
    std::map<uint32_t, bool> ai;
};

// Per pad and action: held, this frame's edges and the analogue value.
class ScriptedPads : public DebugCameraInput {
public:
    // A state is one frame's snapshot, and nothing here ages it. A press left in place would show
    // its edge again on the next update, so tests clear or replace it between frames.
    struct State {
        bool down = false, pressed = false, released = false;
        float value = 0.0f;
    };
    float value(uint32_t pad, DebugCameraAction a) override { return at(pad, a).value; }
    bool isDown(uint32_t pad, DebugCameraAction a) override { return at(pad, a).down; }
    bool isPressed(uint32_t pad, DebugCameraAction a) override { return at(pad, a).pressed; }
    bool isReleased(uint32_t pad, DebugCameraAction a) override { return at(pad, a).released; }

    void press(uint32_t pad, DebugCameraAction a) { at(pad, a) = State{true, true, false, 1.0f}; }
    void hold(uint32_t pad, DebugCameraAction a) { at(pad, a) = State{true, false, false, 1.0f}; }
    void release(uint32_t pad, DebugCameraAction a) { at(pad, a) = State{false, false, true, 0.0f}; }
    void clear() { states.clear(); }

private:
    // Pad and action share one key: pad 2 with action 5 is 205. Keys stay distinct while action
    // numbers are below 100. Looking up an unknown key creates an idle state.
    State& at(uint32_t pad, DebugCameraAction a) { return states[pad * 100 + a]; }
    std::map<uint32_t, State> states;
};

// Brings up console, heaps and camera system around a fake host and scripted pads, and puts the
// process-wide state back afterwards. The system is declared after the heaps, host and pads it
// points to, so it is destroyed before them.
class DebugCameras : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The console is started before the system and shut down after it, so it exists for the
        // whole of the system's life.
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
        previousHook = qevo::qeSetTraceHook(&captureCameraConsole);
        g_lines.clear();
        // The switches are static and would carry over from one test to the next, so they are
        // reset here and again in TearDown.
        DebugCameraSystem::resetSwitches();
        heaps.setUp({"CAMERA"});
        system.setMemoryContexts(&heaps.table);
        system.setHost(&host);
        system.setInput(&pads);
        system.setLightEditor(&qevo::QeUILightEditor::instance());
        ASSERT_EQ(system.initialise(), qevo::QE_OK);
    }
    void TearDown() override
    {
        system.shutdown();
        // The light editor is a single shared instance. Its camera view and enabled flag would
        // otherwise leak into the next test.
        qevo::QeUILightEditor::instance().clearCameraView();
        qevo::QeUILightEditor::instance().setEnabled(false);
        DebugCameraSystem::resetSwitches();
        qevo::qeSetTraceHook(previousHook);
        qevo::QeDebugConsole::shutdown();
    }
    void frame(float dt = 1.0f / 60.0f)
    {
        // A failed ASSERT in a helper leaves only the helper, so the calling test carries on after
        // a failed update.
        ASSERT_EQ(system.update(dt), qevo::QE_OK);
    }
    // One tap of an action: down in one frame, up in the next.
    void tap(uint32_t pad, DebugCameraAction a)
    {
        // Clearing first drops whatever another step left held, so the two updates see this action
        // alone. At the default step a tap lasts 1/30 s, far below the one second that makes a
        // hold.
        pads.clear();
        pads.press(pad, a);
        frame();
        pads.clear();
        pads.release(pad, a);
        frame();
        pads.clear();
    }
    bool printed(const std::string& text) const
    {
        // Matches any part of any line gathered so far. A test that cares which command printed
        // the text must clear g_lines before it.
        for (const std::string& line : g_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Cameras look down their own -z, so the view is row 2 negated; an identity camera looks along
    // (0, 0, -1).
    static QeVector4 viewDirection(const QeMatrix4& m) { return QeVector4{-m.row[2].x, -m.row[2].y, -m.row[2].z, 0.0f}; }

    gametest::GameSystemTestHeaps heaps;
    FakeHost host;
    ScriptedPads pads;
    DebugCameraSystem system;
    qevo::QeTraceHook previousHook = nullptr;
};

TEST_F(DebugCameras, ConsoleCommandsChangeWhatTheyNameAndRefuseBadCameraIds)
{
    using qevo::QeDebugConsole;
    ASSERT_EQ(QeDebugConsole::execute("split4"), qevo::QE_OK);
    EXPECT_EQ(host.layout, 3u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(system.getMode(i), uint32_t(kDebugCameraOff));
        EXPECT_FALSE(host.ai[i]);
    }

    // Id -1 addresses all four cameras. The next two commands name a valid camera with an unusable
    // angle: they still return QE_OK, but the 60 set here has to survive.
    EXPECT_EQ(QeDebugConsole::execute("dbcamsetfov -1 60"), qevo::QE_OK);
    EXPECT_EQ(QeDebugConsole::execute("dbcamsetfov 0 1"), qevo::QE_OK); // must exceed 1
    EXPECT_EQ(QeDebugConsole::execute("dbcamsetfov 1 inf"), qevo::QE_OK);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(system.getFov(i), 60.0f) << i;

    // Position only in free flight.
    const QeVector4 before = system.getCamera(0).transform.row[3];
    // The camera is still off, so the command succeeds without moving it. The same command works
    // once cycleMode has brought it to Flying.
    EXPECT_EQ(QeDebugConsole::execute("dbcamsetpos 0 1 2 3"), qevo::QE_OK);
    EXPECT_EQ(system.getCamera(0).transform.row[3].x, before.x);
    system.cycleMode(0);
    ASSERT_EQ(system.getMode(0), uint32_t(kDebugCameraFlying));
    EXPECT_EQ(QeDebugConsole::execute("dbcamsetpos 0 1 2 3"), qevo::QE_OK);
    EXPECT_FLOAT_EQ(system.getCamera(0).transform.row[3].z, 3.0f);
    // One bad coordinate must not reach the matrix: x keeps the 1 from the command before.
    EXPECT_EQ(QeDebugConsole::execute("dbcamsetpos 0 nan 2 3"), qevo::QE_OK);
    EXPECT_FLOAT_EQ(system.getCamera(0).transform.row[3].x, 1.0f);

    EXPECT_EQ(QeDebugConsole::execute("dbcamtext OFF"), qevo::QE_OK);
    EXPECT_FALSE(system.isTextShown());
    // An unknown word leaves the switch as it was, here off. The accepted words work in either
    // case, as OFF and On show.
    EXPECT_EQ(QeDebugConsole::execute("dbcamtext maybe"), qevo::QE_OK);
    EXPECT_FALSE(system.isTextShown());
    EXPECT_EQ(QeDebugConsole::execute("dbcamtext On"), qevo::QE_OK);
    EXPECT_TRUE(system.isTextShown());

    // A camera id past the four, or none at all, is a wrong argument.
    const char* const refused[] = {"dbcamlock 7", "dbcamlocktokart -1", "dbcamreset 4", "dbcamsetfov 9 60",
                                   "dbcamsetroll 5 1", "dbcamsetpos 4 0 0 0", "dbcamlock", "split4 now"};
    for (const char* command : refused) {
        // Cleared for each command, so the message found below must come from this one and not
        // from the one before.
        g_lines.clear();
        EXPECT_EQ(QeDebugConsole::execute(command), qevo::QE_EDOOFUS) << command;
        EXPECT_TRUE(printed("Epic Fail: Wrong number of arguments!")) << command;
    }
    // None of the refused commands may have fallen back to camera 0.
    EXPECT_FALSE(system.isLocked(0));

    EXPECT_EQ(QeDebugConsole::execute("dbcamlock 0"), qevo::QE_OK);
    EXPECT_TRUE(system.isLocked(0));
    // Resetting with -1 reaches camera 0 as well, and a reset also takes the lock off.
    EXPECT_EQ(QeDebugConsole::execute("dbcamreset -1"), qevo::QE_OK);
    EXPECT_FALSE(system.isLocked(0));
}

TEST_F(DebugCameras, SwitchTapsCycleTheModesAndAHeldSwitchResetsEveryFrameAfterASecond)
{
    DebugCameraSystem::setDebugControls(true);
    const uint32_t pad = uint32_t(system.getPad(0)); // viewport 0 starts on pad 1
    ASSERT_EQ(pad, 1u);
    // Six taps make the full ring from Off back to Off. The light editor's mode is not part of it.
    const uint32_t expected[] = {kDebugCameraFlying, kDebugCameraPole, kDebugCameraPoleStatic,
                                 kDebugCameraInCar, kDebugCameraOverhead, kDebugCameraOff};
    for (uint32_t mode : expected) {
        tap(pad, kDebugActionSwitch);
        EXPECT_EQ(system.getMode(0), mode);
    }

    // Into Pole, lock it, then hold Switch: no reset during the first second, then one each frame.
    tap(pad, kDebugActionSwitch);
    tap(pad, kDebugActionSwitch);
    ASSERT_EQ(system.getMode(0), uint32_t(kDebugCameraPole));
    pads.press(pad, kDebugActionSwitch);
    frame(0.25f);
    pads.clear();
    pads.hold(pad, kDebugActionSwitch);
    // The odd distance is a marker: a reset shows itself by putting kPoleDistance back. Hold time
    // is 0.25 + 0.5 = 0.75 s after the next frame, so the marker stays, and 1.25 s after the one
    // following, so it goes.
    system.getCamera(0).orbitDistance = 20.0f;
    frame(0.5f);
    EXPECT_FLOAT_EQ(system.getCamera(0).orbitDistance, 20.0f);
    frame(0.5f);
    EXPECT_FLOAT_EQ(system.getCamera(0).orbitDistance, DebugCamera::kPoleDistance);
    // A second marker tells a reset on each frame from a single reset per hold, since 0.1 s later
    // it must be gone too.
    system.getCamera(0).orbitDistance = 30.0f;
    frame(0.1f);
    EXPECT_FLOAT_EQ(system.getCamera(0).orbitDistance, DebugCamera::kPoleDistance);
    pads.clear();
    pads.release(pad, kDebugActionSwitch);
    frame();
    EXPECT_EQ(system.getMode(0), uint32_t(kDebugCameraPole)); // a long hold is no tap
}

TEST_F(DebugCameras, PadAssignmentMovesPadsAndACameraWithoutOneIgnoresEveryAction)
{
    // The pad comes first and the camera second: pad 2 goes to camera 0.
    ASSERT_EQ(qevo::QeDebugConsole::execute("dbcamsetpad 2 0"), qevo::QE_OK);
    EXPECT_EQ(system.getPad(0), 2);
    EXPECT_EQ(system.getPad(2), DebugCameraSystem::kNoPad); // camera 2 gave up its own pad
    EXPECT_TRUE(host.ai[2]);                                 // its kart goes to the computer
    EXPECT_FALSE(host.ai[0]);

    // With four viewports camera 2 has one of its own, so its staying Off below is due to the
    // missing pad and not to a missing viewport.
    host.setLayout(3);
    DebugCameraSystem::setDebugControls(true);
    tap(2, kDebugActionSwitch);
    EXPECT_EQ(system.getMode(0), uint32_t(kDebugCameraFlying));
    EXPECT_EQ(system.getMode(2), uint32_t(kDebugCameraOff));

    // Undoing the assignments gives camera i pad i. For camera 0 that is pad 0, not the pad 1 it
    // holds after start-up.
    ASSERT_EQ(qevo::QeDebugConsole::execute("dbcamunsetpad"), qevo::QE_OK);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(system.getPad(uint32_t(i)), i);
}

TEST_F(DebugCameras, KartStepsWrapBothWaysAndFlyingStepsResetOntoTheNewKart)
{
    DebugCameraSystem::setDebugControls(true);
    const uint32_t pad = uint32_t(system.getPad(0));
    system.cycleMode(0); // Flying, kart 0
    // Stepping down from kart 0 wraps to 11, the last of twelve, which stands at x = 110.
    tap(pad, kDebugActionDecreaseKartId);
    EXPECT_EQ(system.getModeKart(0), 11u);
    // Reset onto kart 11: 6 units along its +z, looking back at it.
    const QeMatrix4& t = system.getCamera(0).transform;
    EXPECT_NEAR(t.row[3].x, 110.0f, 1e-3f);
    EXPECT_NEAR(t.row[3].z, 6.0f, 1e-3f);
    EXPECT_NEAR(viewDirection(t).z, -1.0f, 1e-4f);
    tap(pad, kDebugActionIncreaseKartId);
    EXPECT_EQ(system.getModeKart(0), 0u);

    system.cycleMode(0); // Pole: its own kart index
    tap(pad, kDebugActionDecreaseKartId);
    EXPECT_EQ(system.getModeKart(0), 11u);
    tap(pad, kDebugActionIncreaseKartId);
    EXPECT_EQ(system.getModeKart(0), 0u);
}

TEST_F(DebugCameras, OrbitsLookAtTheKartFromBehindAndAboveInItsOwnOrInWorldAxes)
{
    struct Row {
        uint32_t mode;
        uint32_t kart;
        // Kart 5 shows the difference: facing +x, it has its own-axes camera towards -x, while the
        // static orbit keeps to world -z whatever the kart's heading.
        float behindX, behindZ; // the unit direction from the kart to the camera, flat
    };
    // Kart 5 faces +x: its own-axes orbit swings behind it, the world-axes orbit does not.
    const Row rows[] = {
        {kDebugCameraPole, 0, 0.0f, -1.0f},
        {kDebugCameraPole, 5, -1.0f, 0.0f},
        {kDebugCameraPoleStatic, 5, 0.0f, -1.0f},
    };
    for (const Row& row : rows) {
        // Stepping once before the loop moves off whatever mode the last row left. The modes form
        // a ring, so the loop reaches the wanted one from any start.
        system.cycleMode(0);
        while (system.getMode(0) != row.mode)
            system.cycleMode(0);
        system.resetCamera(0);
        ASSERT_EQ(qevo::QeDebugConsole::execute("dbcamreset 0"), qevo::QE_OK);
        // Kart ids wrap as well, so tapping upwards ends at the row's kart wherever the count
        // begins.
        while (system.getModeKart(0) != row.kart) {
            DebugCameraSystem::setDebugControls(true);
            tap(uint32_t(system.getPad(0)), kDebugActionIncreaseKartId);
        }
        frame();
        const QeMatrix4& t = system.getCamera(0).transform;
        const QeVector4 kart = host.karts[row.kart].row[3];
        const QeVector4 offset{t.row[3].x - kart.x, t.row[3].y - kart.y, t.row[3].z - kart.z, 0.0f};
        const float length = qevo::qeVec3Length(offset);
        EXPECT_NEAR(length, DebugCamera::kPoleDistance, 1e-3f);
        EXPECT_GT(offset.y, 0.0f); // above
        // Dividing by the flat length takes the camera's height out, so the row needs only a
        // heading and not the pitch of the orbit.
        const float flat = std::sqrt(offset.x * offset.x + offset.z * offset.z);
        EXPECT_NEAR(offset.x / flat, row.behindX, 1e-3f) << row.mode << " kart " << row.kart;
        EXPECT_NEAR(offset.z / flat, row.behindZ, 1e-3f) << row.mode << " kart " << row.kart;
        // Looks straight at the kart.
        const QeVector4 view = viewDirection(t);
        // View and offset point opposite ways when the camera looks at the kart, so the dot
        // product over the length is -1.
        EXPECT_NEAR(qevo::qeVec3Dot(view, offset) / length, -1.0f, 1e-4f);
        system.setSplit(0);
    }
}

TEST_F(DebugCameras, TheViewportShowsTheDebugCameraWithItsFieldOfView)
{
    // Flying is needed before dbcamsetpos, which has no effect while the camera is off.
    system.cycleMode(0);
    ASSERT_EQ(qevo::QeDebugConsole::execute("dbcamsetfov 0 90"), qevo::QE_OK);
    ASSERT_EQ(qevo::QeDebugConsole::execute("dbcamsetpos 0 4 5 6"), qevo::QE_OK);
    frame();
    const qevo::QeCameraView& v = host.ports[0].view;
    EXPECT_FLOAT_EQ(v.position.x, 4.0f);
    EXPECT_FLOAT_EQ(v.position.z, 6.0f);
    EXPECT_NEAR(v.width, 2.0f, 1e-5f); // 2 tan(45 degrees)
    // The angle is horizontal: 90 degrees gives width 2, and the height follows from the 9:16
    // ratio as 1.125.
    EXPECT_NEAR(v.height, 2.0f * 0.5625f, 1e-5f);
    EXPECT_FLOAT_EQ(v.nearClip, 0.2f);
    EXPECT_FLOAT_EQ(v.farClip, 4000.0f);

    char lines[DebugCameraSystem::kTextLines][DebugCameraSystem::kTextLength];
    // The lock adds the closing line, which makes the count six.
    ASSERT_EQ(qevo::QeDebugConsole::execute("dbcamlock 0"), qevo::QE_OK);
    const uint32_t n = system.formatText(0, lines);
    ASSERT_EQ(n, 6u);
    EXPECT_STREQ(lines[0], "Debug Camera: Flying");
    EXPECT_STREQ(lines[1], "Position: 4.00000, 5.00000, 6.000000");
    EXPECT_STREQ(lines[3], "FOV: 90.00");
    EXPECT_STREQ(lines[4], "Kart Id: 0");
    EXPECT_STREQ(lines[5], "Locked");
}

TEST_F(DebugCameras, ADroppedKartStandsTenUnitsAlongTheViewFacingTheCamera)
{
    system.cycleMode(0);
    ASSERT_EQ(qevo::QeDebugConsole::execute("dbcamsetpos 0 1 2 3"), qevo::QE_OK);
    ASSERT_EQ(qevo::QeDebugConsole::execute("dbcamkartdrop 7"), qevo::QE_OK);
    // Exactly one placement may reach the host, and it names the kart given to the command.
    ASSERT_EQ(host.placed.size(), 1u);
    EXPECT_EQ(host.placed[0].first, 7u);
    const QeMatrix4& p = host.placed[0].second;
    const QeMatrix4& c = system.getCamera(0).transform;
    const QeVector4 view = viewDirection(c);
    EXPECT_NEAR(p.row[3].x, 1.0f + 10.0f * view.x, 1e-4f);
    EXPECT_NEAR(p.row[3].z, 3.0f + 10.0f * view.z, 1e-4f);
    // The kart's front (+z) points back at the camera.
    EXPECT_NEAR(qevo::qeVec3Dot(p.row[2], view), 1.0f, 1e-4f);
}

TEST_F(DebugCameras, FreeFlightMovesAlongTheViewAndKeepsWithinTheHeightLimits)
{
    DebugCameraSystem::setDebugControls(true);
    const uint32_t pad = uint32_t(system.getPad(0));
    system.cycleMode(0);
    // Taken before any movement, because the expected path runs along the direction the camera had
    // at the start.
    const QeVector4 view = viewDirection(system.getCamera(0).transform);
    pads.hold(pad, kDebugActionMoveForward);
    frame(0.5f);
    // Half a second at 20 units a second is 10 units along the view. The camera enters flight at z
    // = 0, so no starting term is added.
    EXPECT_NEAR(system.getCamera(0).transform.row[3].z, view.z * 20.0f * 0.5f, 1e-4f);
    pads.clear();
    pads.hold(pad, kDebugActionRollLeft); // up, at full speed with the speed-up held
    pads.hold(pad, kDebugActionSpeedIncrease);
    // Twenty one-second steps are more than the climb needs. Landing exactly on kMaxHeight shows a
    // clamp rather than a speed that happens to fit.
    for (int i = 0; i < 20; ++i)
        frame(1.0f);
    EXPECT_FLOAT_EQ(system.getCamera(0).transform.row[3].y, DebugCamera::kMaxHeight);
}

TEST_F(DebugCameras, TheLightEditorTakesViewportZeroAndLooksThroughTheUICamera)
{
    // With the editor off the command still returns QE_OK and only prints its refusal.
    ASSERT_EQ(qevo::QeDebugConsole::execute("edituis"), qevo::QE_OK);
    EXPECT_TRUE(printed("No can do! You need to turn on the UI light editor."));

    // Eye at (0, 2, 10) and target at (0, 2, 0): the camera must end at z = 10 looking along -z.
    qevo::QeUILightEditor::instance().setCameraView(QeVector4{0.0f, 2.0f, 10.0f, 0.0f}, QeVector4{0.0f, 2.0f, 0.0f, 0.0f});
    ASSERT_EQ(qevo::QeDebugConsole::execute("editui"), qevo::QE_OK);
    EXPECT_TRUE(printed("UI light editor turned ON"));
    EXPECT_TRUE(DebugCameraSystem::isLightEditorOn());
    EXPECT_TRUE(qevo::QeUILightEditor::instance().isEnabled());
    EXPECT_EQ(system.getMode(0), uint32_t(kDebugCameraLightEditor));
    const QeMatrix4& t = system.getCamera(0).transform;
    EXPECT_NEAR(t.row[3].z, 10.0f, 1e-5f);
    EXPECT_NEAR(viewDirection(t).z, -1.0f, 1e-5f);
    char lines[DebugCameraSystem::kTextLines][DebugCameraSystem::kTextLength];
    system.formatText(0, lines);
    EXPECT_STREQ(lines[0], "UI Light Editor is ON");

    g_lines.clear();
    ASSERT_EQ(qevo::QeDebugConsole::execute("edituid"), qevo::QE_OK);
    EXPECT_TRUE(g_lines.empty()) << "no rig, nothing printed";
    ASSERT_TRUE(qevo::QeUILightEditor::instance().addLight("key", QeVector4{0.0f, 1.0f, 0.0f, 0.0f},
                                                           QeVector4{0.0f, -1.0f, 0.0f, 0.0f},
                                                           QeVector4{1.0f, 1.0f, 1.0f, 1.0f}));
    ASSERT_EQ(qevo::QeDebugConsole::execute("edituid"), qevo::QE_OK);
    // The dump arrives as separate console messages, one per line with its break, and the fourth
    // component of each vector is not printed.
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "<ui_lights>\n",
                           "  <light name=\"key\" position=\"0 1 0\" direction=\"0 -1 0\" colour=\"1 1 1\"/>\n",
                           "</ui_lights>\n"}));
    // TearDown does not clear the lights, and the shared editor would hand this one to later
    // tests.
    qevo::QeUILightEditor::instance().clearLights();

    // The same command toggles: the second call turns the editor off and returns camera 0 to Off.
    ASSERT_EQ(qevo::QeDebugConsole::execute("editui"), qevo::QE_OK);
    EXPECT_TRUE(printed("UI light editor OFF"));
    EXPECT_EQ(system.getMode(0), uint32_t(kDebugCameraOff));
    EXPECT_FALSE(qevo::QeUILightEditor::instance().isEnabled());
}

TEST_F(DebugCameras, TheLightDumpIsPrintedALineAtATime)
{
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // Each line keeps its break, an unfinished last line is given one, and an empty line in the
    // middle survives. A break at the very end does not start a further empty line, and empty text
    // prints nothing.
    const Case cases[] = {
        {"one line", {"one line\n"}},
        {"ends\n", {"ends\n"}},
        {"a\n\nb", {"a\n", "\n", "b\n"}},
        {"a\nb\n\n", {"a\n", "b\n", "\n"}},
        {"\n", {"\n"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        DebugCameraSystem::printLines(c.text);
        EXPECT_EQ(g_lines, c.lines) << c.text;
    }
}

} // namespace
