// Scenes, screens and menu input on scripted timelines: each case runs frame by frame at a fixed
// time step (60 Hz and 30 Hz), so every timer sees exactly the steps a game at that rate gives it.
#include "QeUIDocRig.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/player_input/QeUIInput.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace qevo;

namespace uicore {

namespace {

// Players' actions as the test scripts them: what is held this frame, per player and action.
class ScriptedInput final : public QeUIInputContext {
public:
    // With the default of two players, 0 and 1 have a map, while a negative or higher index has
    // none. The axis test relies on this for its source -1.
    bool hasPlayerMap(int32_t player) const override { return player >= 0 && player < players; }
    // The edges come from comparing this frame's map with the last one's: 0 then 1 is a press, 1
    // then 1 is only down, 1 then 0 is a release. An action that was never set reads as up with
    // value 0, and the call still returns true.
    bool sampleAction(int32_t player, uint32_t actionId, QeUIActionSample* out) const override
    {
        const auto key = std::make_pair(player, actionId);
        const auto now = held.find(key);
        const auto before = heldBefore.find(key);
        const bool down = now != held.end() && now->second > 0.0f;
        const bool wasDown = before != heldBefore.end() && before->second > 0.0f;
        *out = QeUIActionSample{down && !wasDown, !down && wasDown, down, now != held.end() ? now->second : 0.0f};
        return true;
    }
    // A value stays held over later frames until it is set again, because endFrame copies the map
    // and does not clear it.
    void set(int32_t player, const char* action, float value) { held[{player, qeUIHashName(action)}] = value; }
    // Call this after the input's update. Called before it, both maps would be equal and no press
    // or release would be seen; left out, the same press would be reported again on the next
    // update.
    void endFrame() { heldBefore = held; }

    int32_t players = 2;
    // Keyed by player and the hash of the action's name, the same id sampleAction is asked for.
    std::map<std::pair<int32_t, uint32_t>, float> held;
    std::map<std::pair<int32_t, uint32_t>, float> heldBefore;
};

const double kSteps[] = {1.0 / 60.0, 1.0 / 30.0};

} // namespace

TEST(UIInput, HeldActionRepeatsAfterItsDelayThenFaster)
{
    for (double dt : kSteps) {
        qetest::QeTestPool pool;
        ScriptedInput script;
        QeUIInput input(pool, &script);
        ASSERT_EQ(input.addSource(0), QE_OK);
        std::vector<double> repeats;
        bool pressedAtStart = false;
        // Two seconds are 120 or 60 frames. Rounding keeps a quotient a hair under the whole
        // number from losing a frame.
        const int frames = int(std::lround(2.0 / dt));
        for (int frame = 0; frame < frames; ++frame) {
            script.set(0, "Menu Down", 1.0f);
            input.update(dt);
            const QeUIActionState& down = input.getActionState(QeUIMenuAction::down);
            if (frame == 0)
                pressedAtStart = (down.flags & QeUIActionState::pressed) != 0;
            // Frame 0 is the press, so frame * dt is the time since the press.
            if ((down.flags & QeUIActionState::repeated) != 0)
                repeats.push_back(frame * dt);
            script.endFrame();
        }
        EXPECT_TRUE(pressedAtStart);
        ASSERT_FALSE(repeats.empty());
        // Each repeat comes on the first frame at or after its due time (within one frame of
        // float rounding): 0.4 s after the press, then 0.2 s apart while held under 1.5 s, then
        // 0.05 s apart.
        const double slack = dt + 1e-4;
        EXPECT_NEAR(repeats[0], 0.4, slack) << dt;
        for (size_t i = 1; i < repeats.size(); ++i) {
            // The gap is chosen by when the earlier repeat came: one at 1.4 s is still followed
            // after 0.2 s, one at 1.5 s or later after 0.05 s. The small margin puts a repeat at
            // 1.5 s less rounding error on the fast side.
            const double interval = repeats[i - 1] < 1.5 - 1e-6 ? 0.2 : 0.05;
            // The interval is rounded up to whole frames. 0.2 s is 12 or 6 frames exactly, but
            // 0.05 s is 3 frames at 60 Hz and 1.5 at 30 Hz, which becomes 2 frames or 0.067 s.
            // Taking off 1e-3 keeps a quotient such as 12.0000001 from becoming 13.
            const double due = std::ceil(interval / dt - 1e-3) * dt;
            EXPECT_NEAR(repeats[i] - repeats[i - 1], due, slack) << "repeat " << i << " at " << dt;
        }
        size_t slow = 0;
        while (slow < repeats.size() && repeats[slow] < 1.5)
            ++slow;
        // 0.4, 0.6 ... 1.4 s; a countdown that lands a hair above zero waits one more frame, so
        // the last slow repeat may slip to 1.5 s.
        EXPECT_GE(slow, 5u) << dt;
        EXPECT_LE(slow, 6u) << dt;
        // After a slow repeat at 1.4 s the next is due at 1.6 s. From there to the last frame,
        // just under 2 s, about eight fit at 60 Hz and six at 30 Hz, so five leaves room for a
        // slip.
        EXPECT_GE(repeats.size() - slow, 5u) << "the fast repeats once held 1.5 s";
    }
}

TEST(UIInput, SecondReleaseInsideTheWindowIsADoublePress)
{
    struct Case {
        double gap; // s between the two releases
        bool doublePress;
    };
    const Case cases[] = {{0.2, true}, {0.3, false}};
    for (double dt : kSteps) {
        for (const Case& c : cases) {
            qetest::QeTestPool pool;
            ScriptedInput script;
            QeUIInput input(pool, &script);
            ASSERT_EQ(input.addSource(0), QE_OK);
            // 0.2 s is 12 frames at 60 Hz and 6 at 30 Hz; 0.3 s is 18 and 9.
            const int gapFrames = int(std::lround(c.gap / dt));
            bool sawDouble = false;
            // Press on frame 0, release on 1; press again one frame before the second release.
            for (int frame = 0; frame <= 1 + gapFrames; ++frame) {
                // The action is down for one frame each time, so the releases fall on frames 1 and
                // 1 + gapFrames, exactly gapFrames apart. The loop's bound is inclusive so that
                // the second release is still played.
                const bool down = frame == 0 || frame == gapFrames;
                script.set(0, "Menu Select", down ? 1.0f : 0.0f);
                input.update(dt);
                // The flag is gathered over the whole run, so the check is whether a double press
                // came at all, not on which frame.
                sawDouble = sawDouble || (input.getActionState(QeUIMenuAction::select).flags & QeUIActionState::doublePressed) != 0;
                script.endFrame();
            }
            EXPECT_EQ(sawDouble, c.doublePress) << c.gap << " at " << dt;
        }
    }
}

TEST(UIInput, OwnerIsReadAloneUntilAFrameWithoutAction)
{
    qetest::QeTestPool pool;
    ScriptedInput script;
    QeUIInput input(pool, &script);
    ASSERT_EQ(input.addSource(0), QE_OK);
    ASSERT_EQ(input.addSource(1), QE_OK);
    // Player 0 taps "Menu Left" every frame for four frames; player 1 holds "Menu Right" down from
    // the first frame, so only its press could make it act.
    uint32_t player = 0;
    for (int frame = 0; frame < 4; ++frame) {
        // The value runs 1, 0, 1, 0, so each of the four frames has a press or a release by player
        // 0.
        script.set(0, "Menu Left", frame % 2 == 0 ? 1.0f : 0.0f);
        // Player 1's press edge falls on frame 1, when player 0 already owns the input. From frame
        // 2 on it is merely held.
        script.set(1, "Menu Right", frame == 0 ? 0.0f : 1.0f);
        input.update(1.0 / 60.0);
        EXPECT_EQ(input.getOwner(), 0) << frame;
        EXPECT_EQ(input.getActionState(QeUIMenuAction::right).flags & QeUIActionState::pressed, 0) << "player 1 is not read";
        script.endFrame();
    }
    // Player 0 does nothing: nobody owns the input this frame.
    script.set(0, "Menu Left", 0.0f);
    // Player 0's last release was on frame 3, so this frame has no edge from it. Player 1 still
    // holds its action, and holding alone does not make it the owner.
    input.update(1.0 / 60.0);
    EXPECT_EQ(input.getOwner(), QeUIInput::kNoOwner);
    script.endFrame();
    // Both are read again: player 1 presses and takes over.
    script.set(1, "Menu Right", 0.0f);
    // Player 1 has held the action since frame 1, so it has to be seen up for a frame first.
    // Without this step, setting it to 1 below would give no press edge.
    input.update(1.0 / 60.0);
    script.endFrame();
    script.set(1, "Menu Right", 1.0f);
    input.update(1.0 / 60.0);
    EXPECT_EQ(input.getOwner(), 1);
    // The variable starts at 0, so reading 1 afterwards shows that the call wrote it.
    ASSERT_TRUE(input.getActionState(QeUIMenuAction::right).firstPlayer(&player));
    EXPECT_EQ(player, 1u);
}

TEST(UIInput, AnalogueAxesSumOverPlayersAndClamp)
{
    qetest::QeTestPool pool;
    ScriptedInput script;
    QeUIInput input(pool, &script);
    ASSERT_EQ(input.addSource(0), QE_OK);
    ASSERT_EQ(input.addSource(1), QE_OK);
    ASSERT_EQ(input.addSource(-1), QE_OK); // no map: skipped
    script.set(0, "Menu Thumb Tweak Right", 0.8f);
    script.set(1, "Menu Thumb Tweak Right", 0.8f);
    script.set(0, "Menu Thumb Tweak Down", 0.25f);
    script.set(1, "Menu Zoom In", 0.5f);
    input.update(1.0 / 60.0);
    EXPECT_FLOAT_EQ(input.getTweakX(), 1.0f) << "0.8 + 0.8 clamped";
    // "Down" counts as negative y, and "In" below as negative zoom, so the positive amounts held
    // come back with their sign turned.
    EXPECT_FLOAT_EQ(input.getTweakY(), -0.25f);
    EXPECT_FLOAT_EQ(input.getZoom(), -0.5f);
    // This is a static call, made on the class and not on this input. The held values are left
    // alone, so the update after the skipped one reads 1 again.
    QeUIInput::skipAnalogueOnce();
    input.update(1.0 / 60.0);
    EXPECT_EQ(input.getTweakX(), 0.0f) << "skipped for one frame";
    input.update(1.0 / 60.0);
    EXPECT_FLOAT_EQ(input.getTweakX(), 1.0f);
}

TEST(UIInput, WithoutSourcesNothingChanges)
{
    qetest::QeTestPool pool;
    ScriptedInput script;
    QeUIInput input(pool, &script);
    script.set(0, "Menu Select", 1.0f);
    input.update(1.0 / 60.0);
    // No source was added, so the press scripted for player 0 is never picked up.
    EXPECT_EQ(input.getActionState(QeUIMenuAction::select).flags, 0);
    // The addresses are compared: two unknown ids give the same state object, so a lookup that
    // fails still returns a usable reference.
    EXPECT_EQ(&input.findAction(qeUIHashName("Not An Action")), &input.findAction(qeUIHashName("Also None")));
    EXPECT_EQ(input.findAction(qeUIHashName("Menu Back")).actionId, qeUIHashName("Menu Back"));
}

class UIScreens : public UIDocs {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since make and system belong to it.
        UIDocs::SetUp();
        stage = make(QeUIStage::kTag, "stage");
        scene = static_cast<QeUIScene*>(make(QeUIScene::kTag, "scene", stage));
    }
    // A screen read from a package record with the given properties.
    QeUIScreen* screen(const char* name, const std::string& properties = "")
    {
        // The fixture keeps the bytes until the test ends, longer than the reader below lives.
        // When this list grows, the inner vectors are moved but their buffers stay put, so
        // pointers into earlier documents remain valid.
        std::vector<uint8_t>& bytes = documents.emplace_back(compileUI(
            std::string("<package name=\"p\"><screens><node type=\"UISC\" name=\"") + name + "\">" + properties +
            "</node></screens><stages/></package>"));
        QeUIPackageDocument reader(owner, *system.getControlFactories());
        // EXPECT is used here because the ASSERT macros return without a value and cannot stand in
        // a function that returns a pointer.
        EXPECT_EQ(reader.open(bytes.data(), uint32_t(bytes.size())), QE_OK);
        QeUINodeBase* node = nullptr;
        EXPECT_EQ(reader.buildScreen(0, &node), QE_OK);
        roots.push_back(node);
        return static_cast<QeUIScreen*>(node);
    }
    // Builds the pin by hand and calls the target directly, so a test needs no event link. The
    // sender matters: a screen is opened in the scene that sends it "open".
    void signal(QeUINodeBase* target, const QeStringId& id, QeUINodeBase* sender)
    {
        QeUIPin pin{};
        pin.set(id.hash, target->getId());
        target->onLinkEvent(pin, sender, target, id.hash);
    }
    // The screen's own signals ("opened", "closed", "deactivated") fired since the last call, in
    // order.
    std::vector<uint32_t> drained(const QeUINodeBase* from)
    {
        // Signals wait in a queue, so it has to be drained before the fired list is read.
        events().drain();
        std::vector<uint32_t> out;
        for (const Fired& f : fired) {
            const bool own = f.signal == qeUISignal::opened.hash || f.signal == qeUISignal::closed.hash ||
                             f.signal == qeUISignal::deactivated.hash;
            if (f.sender == from->getId() && own)
                out.push_back(f.signal);
        }
        // Everything is dropped, including signals of other senders that were filtered out, so
        // look at one node's signals before draining for another.
        fired.clear();
        return out;
    }
    std::vector<std::vector<uint8_t>> documents;
    QeUINodeBase* stage = nullptr;
    QeUIScene* scene = nullptr;
};

TEST_F(UIScreens, PrioritiesOrderTheOpenList)
{
    QeUIScreen* first = screen("first");
    QeUIScreen* low = screen("low", "<uint32 name=\"priority\" value=\"5\"/>");
    QeUIScreen* second = screen("second");
    EXPECT_EQ(scene->openScreen(first), QE_OK);
    EXPECT_EQ(scene->openScreen(low), QE_OK);
    EXPECT_EQ(scene->openScreen(second), QE_OK);
    EXPECT_EQ(scene->openScreen(first), QE_OK) << "already open: nothing changes";
    ASSERT_EQ(scene->getOpenCount(), 3u);
    // The screen with priority 5 goes ahead of "first", which was opened before it. The two
    // screens with no priority given keep the order they were opened in.
    EXPECT_EQ(scene->getOpenScreen(0), low);
    EXPECT_EQ(scene->getOpenScreen(1), first);
    EXPECT_EQ(scene->getOpenScreen(2), second);
    EXPECT_EQ(scene->closeScreen(low), QE_OK);
    EXPECT_EQ(scene->closeScreen(low), QE_ENOENT);
}

TEST_F(UIScreens, OpenTwiceOpensOnceAndFiresTwice)
{
    QeUIScreen* s = screen("s");
    signal(s, qeUISignal::open, scene);
    signal(s, qeUISignal::open, scene);
    EXPECT_EQ(scene->getOpenCount(), 1u);
    // The list holds the screen once, yet the second "open" is still answered with another
    // "opened".
    const std::vector<uint32_t> got = drained(s);
    EXPECT_EQ(std::count(got.begin(), got.end(), qeUISignal::opened.hash), 2);
    // An "open" from outside any scene does nothing of a screen's own.
    QeUIScreen* loose = screen("loose");
    signal(loose, qeUISignal::open, loose);
    EXPECT_EQ(drained(loose).size(), 0u);
}

TEST_F(UIScreens, HideOnCloseWaitsItsDelayWithoutInput)
{
    for (double dt : kSteps) {
        QeUIScreen* s = screen(dt < 0.02 ? "delayed60" : "delayed30", "<float name=\"delayForClose\" value=\"1.0\"/>");
        signal(s, qeUISignal::open, scene);
        // Discards the "opened" signal so that the next call shows what closing alone fires.
        drained(s);
        signal(s, qeUISignal::close, scene);
        EXPECT_EQ(drained(s), (std::vector<uint32_t>{qeUISignal::closed.hash})) << "\"closed\" at once";
        EXPECT_TRUE(s->isClosing());
        EXPECT_FALSE(s->handleInput(QeUIInputFrame{true, 0, 0, nullptr})) << "no input while closing";
        int frames = 0;
        std::vector<uint32_t> atLeave;
        // The close should take about 60 or 30 frames. The limit of 200 makes a screen that never
        // leaves fail the test instead of hanging it.
        while (scene->hasOpenScreens() && frames < 200) {
            stage->update(float(dt));
            ++frames;
            // Overwritten on every pass, so after the loop it holds the signals of the frame in
            // which the screen left.
            atLeave = drained(s);
            if (scene->hasOpenScreens()) {
                EXPECT_TRUE(atLeave.empty()) << "nothing until the timer runs out";
            }
        }
        EXPECT_NEAR(frames * dt, 1.0, dt + 1e-4) << dt;
        EXPECT_EQ(atLeave, (std::vector<uint32_t>{qeUISignal::deactivated.hash}));
        EXPECT_FALSE(s->isShown()) << "hidden as it leaves";
    }
}

TEST_F(UIScreens, WithoutHideOnCloseDeactivatesThenClosesAtOnce)
{
    QeUIScreen* s = screen("plain", "<bool name=\"hideOnClose\" value=\"false\"/>");
    signal(s, qeUISignal::open, scene);
    drained(s);
    signal(s, qeUISignal::close, scene);
    // The order is the reverse of the delayed close, where "closed" comes first, and both fire
    // within the close itself, with no stage update in between.
    EXPECT_EQ(drained(s), (std::vector<uint32_t>{qeUISignal::deactivated.hash, qeUISignal::closed.hash}));
    EXPECT_FALSE(scene->hasOpenScreens());
    EXPECT_TRUE(s->isShown()) << "not hidden";
}

TEST_F(UIScreens, OnlyScenesWithOpenScreensUpdate)
{
    QeUIScreen* s = screen("s");
    ProbeNode* inside = probe("inside", s);
    stage->update(1.0f / 60.0f);
    // The screen exists but is not open in the scene, so the update does not reach the nodes
    // inside it.
    EXPECT_EQ(inside->updates, 0);
    ASSERT_EQ(system.attachToControl("stage", "scene", "s"), QE_OK) << "not registered: nothing opened";
    EXPECT_EQ(scene->openScreen(s), QE_OK);
    stage->update(1.0f / 60.0f);
    EXPECT_EQ(inside->updates, 1);
}

TEST_F(UIScreens, TheSceneCameraGetsTheAxesUnlessItHoldsTheInput)
{
    // Counts what the director passes on of the scene's input.
    class InputCounter final : public QeIUISceneCamera {
    public:
        // The empty overrides are there because the interface requires them; the two input calls
        // further down are the ones counted.
        void setFieldOfView(float) override {}
        void setPosition(const QeVector4&) override {}
        void lookAt(const QeVector4&, const QeVector4&) override {}
        void setListener(QeIUISceneCameraListener*) override {}
        void setTransitionTime(float) override {}
        void setEaseKind(int32_t) override {}
        void setSwayAmount(float) override {}
        void setOffsetScale(float) override {}
        void setShotId(int32_t) override {}
        void setInputOffset(const QeVector4&) override { ++offsets; }
        void setZoomInput(float) override { ++zooms; }
        int offsets = 0;
        int zooms = 0;
    } counter;
    QeUICameraDirector& director = *system.getCameraDirector();
    director.setController(&counter);
    ASSERT_EQ(scene->openScreen(screen("first")), QE_OK);
    ASSERT_EQ(scene->openScreen(screen("second")), QE_OK);
    stage->update(1.0f / 60.0f);
    // One update with two open screens passes the axes on twice, once per screen.
    EXPECT_EQ(counter.offsets, 2) << "before each open screen";
    EXPECT_EQ(counter.zooms, 2);
    director.setState(3);
    stage->update(1.0f / 60.0f);
    EXPECT_EQ(counter.offsets, 2) << "state above 2: the scene reads no input";
    director.setState(2);
    stage->update(1.0f / 60.0f);
    // Back at state 2 the same two calls are made again: 2 + 2 = 4.
    EXPECT_EQ(counter.offsets, 4);
    // The counter is a local of this test, so the director must let go of it before it goes out of
    // scope.
    director.setController(nullptr);
}

} // namespace uicore
