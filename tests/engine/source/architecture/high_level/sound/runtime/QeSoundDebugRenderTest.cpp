// The sound system's debug view through a recording drawer: which shapes a frame draws for game
// objects, their playing clips and the listeners, by the flags of the caller, the game object and
// the description.
#include "QeSoundRuntimeRig.h"

#include "architecture/high_level/sound/QeSoundDebugDraw.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "architecture/high_level/sound/descriptions/QeSoundObjectDescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

struct Shape {
    std::string kind; // "box", "sphere", "line"
    std::string group;
    float centre[3];
    float size; // half-size, radius or length
    uint32_t colour;
};

class RecordingDrawer : public QeSoundDebugDrawer {
public:
    RecordingDrawer() { qeSoundSetDebugDrawer(this); }
    ~RecordingDrawer() override { qeSoundSetDebugDrawer(nullptr); }
    void drawBox(const char* group, const float centre[3], float halfSize, uint32_t colour) override
    {
        shapes.push_back({"box", group, {centre[0], centre[1], centre[2]}, halfSize, colour});
    }
    void drawSphere(const char* group, const float centre[3], float radius, uint32_t colour) override
    {
        shapes.push_back({"sphere", group, {centre[0], centre[1], centre[2]}, radius, colour});
    }
    void drawLine(const char* group, const float from[3], const float to[3], uint32_t colour) override
    {
        const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        shapes.push_back({"line", group, {from[0], from[1], from[2]}, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), colour});
    }
    std::vector<Shape> of(const char* kind) const
    {
        std::vector<Shape> out;
        for (const Shape& s : shapes)
            if (s.kind == kind)
                out.push_back(s);
        return out;
    }
    std::vector<Shape> shapes;
};

QeTestObject loopingClip(uint32_t id)
{
    QeTestObject clip;
    clip.id = id;
    clip.loopCount = -1;
    return clip;
}

} // namespace

// Bit 0 draws the game object's box (green while it plays) and the voice's position; bits 2, 3, 4
// the minimum, maximum and radius spheres at the preset's distances times the distance scale
// (0.2, 2 and 0.5 of 50). The flags of caller, game object and description add up.
TEST(sound_debug_render, GameObjectsAndTheirClipsDrawByTheirFlags)
{
    struct Case {
        const char* name;
        uint32_t callerFlags;
        uint32_t gameObjectFlags;
        uint32_t descriptionFlags;
        size_t boxes;                   // the game object's and the voice's
        std::vector<float> sphereRadii; // in drawing order: minimum, maximum, radius
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, {}},
        {"caller position", QE_SOUND_DEBUG_POSITION, 0, 0, 2, {}},
        {"game object position", 0, QE_SOUND_DEBUG_POSITION, 0, 2, {}},
        {"every sphere", QE_SOUND_DEBUG_MIN_DISTANCE | QE_SOUND_DEBUG_MAX_DISTANCE | QE_SOUND_DEBUG_RADIUS, 0, 0, 0,
         {10.0f, 100.0f, 25.0f}},
        {"description's radius", QE_SOUND_DEBUG_POSITION, 0, QE_SOUND_DEBUG_RADIUS, 2, {25.0f}},
    };
    for (const Case& c : cases) {
        QeSoundRuntimeRig rig;
        RecordingDrawer drawer;
        ASSERT_TRUE(rig.start(qeRuntimeBankText({loopingClip(0x101)}, "")));
        QeSoundGameObject& emitter = rig.gameObject();
        const float where[4] = {3.0f, 1.0f, -2.0f, 0.0f};
        emitter.setPosition(where);
        emitter.setDistanceScale(50.0f);
        emitter.debugFlags = c.gameObjectFlags;
        ASSERT_TRUE(rig.post(emitter, "play_0x101"));
        emitter.getSound(0)->description->debugRenderingFlags = c.descriptionFlags;
        rig.frame(0.02);
        QeSoundListenerDescription* listener = nullptr;
        ASSERT_EQ(qeSoundGetManagers().listeners->find(1, &listener), 0);
        listener->debugRenderingEnabled = 0;

        qeSoundDebugRender(c.callerFlags);

        const std::vector<Shape> boxes = drawer.of("box");
        ASSERT_EQ(boxes.size(), c.boxes) << c.name;
        if (c.boxes == 2) {
            EXPECT_EQ(boxes[0].group, kSoundGameObjectsGroup);
            EXPECT_EQ(boxes[0].size, 0.7f);
            EXPECT_EQ(boxes[0].colour, 0xFF00FF00u) << c.name << ": green while it plays";
            EXPECT_EQ(boxes[0].centre[0], 3.0f);
            EXPECT_EQ(boxes[1].colour, qeSoundVoiceDebugColour(QE_SOUND_VOICE_ACTIVE, false)) << c.name;
            EXPECT_EQ(boxes[1].centre[2], -2.0f) << c.name << ": the voice at its sound's position";
        }
        const std::vector<Shape> spheres = drawer.of("sphere");
        ASSERT_EQ(spheres.size(), c.sphereRadii.size()) << c.name;
        for (size_t i = 0; i < spheres.size(); ++i)
            EXPECT_FLOAT_EQ(spheres[i].size, c.sphereRadii[i]) << c.name << " sphere " << i;
        EXPECT_TRUE(drawer.of("line").empty()) << c.name << ": the listener's rendering is off";
    }
}

// A game object without sounds is drawn red; one that has been destroyed but still sounds is
// still drawn; without a drawer nothing is asked of anyone.
TEST(sound_debug_render, SilentAndRetiringGameObjectsAndNoDrawer)
{
    QeSoundRuntimeRig rig;
    RecordingDrawer drawer;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({loopingClip(0x101)}, "")));
    QeSoundGameObject& silent = rig.gameObject();
    (void)silent;
    QeSoundGameObjectRef sounding;
    ASSERT_EQ(qeSoundCreateGameObject(&sounding), 0);
    QeSoundEventDescriptionHandle play = rig.event("play_0x101");
    ASSERT_TRUE(sounding.get()->playEvent(play));
    ASSERT_EQ(qeSoundDestroyGameObject(&sounding), 0);
    ASSERT_EQ(qeSoundGetManagers().gameObjects->getCount(QeSoundGameObjectManager::Retiring), 1u);

    qeSoundDebugRender(QE_SOUND_DEBUG_POSITION);
    const std::vector<Shape> boxes = drawer.of("box");
    ASSERT_EQ(boxes.size(), 3u) << "the silent object, the retiring one and its voice";
    EXPECT_EQ(boxes[0].colour, 0xFF0000FFu) << "red: no sounds";
    EXPECT_EQ(boxes[1].colour, 0xFF00FF00u) << "green: the retiring object still plays";

    qeSoundSetDebugDrawer(nullptr);
    drawer.shapes.clear();
    qeSoundDebugRender(QE_SOUND_DEBUG_POSITION);
    EXPECT_TRUE(drawer.shapes.empty());
}

// A listener with debug rendering on draws its three axes from its position and its direction,
// turned from Z towards X by the direction angle, in its own group.
TEST(sound_debug_render, ListenersDrawTheirAxesAndDirection)
{
    QeSoundRuntimeRig rig;
    RecordingDrawer drawer;
    ASSERT_TRUE(rig.start(qeRuntimeBankText({loopingClip(0x101)}, "")));
    QeSoundListenerDescription* listener = nullptr;
    ASSERT_EQ(qeSoundGetManagers().listeners->find(1, &listener), 0);
    const float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    listener->setTransform(transform);
    listener->setDirection(0.5f, true, 0.0f);

    qeSoundDebugRender(0);
    const std::vector<Shape> lines = drawer.of("line");
    ASSERT_EQ(lines.size(), 4u);
    for (const Shape& line : lines) {
        EXPECT_EQ(line.group, kSoundListenersGroup);
        EXPECT_EQ(line.centre[0], 5.0f);
        EXPECT_EQ(line.centre[2], 7.0f);
    }
    EXPECT_FLOAT_EQ(lines[3].size, 2.0f) << "the direction";

    drawer.shapes.clear();
    listener->debugRenderingEnabled = 0;
    qeSoundDebugRender(0);
    EXPECT_TRUE(drawer.of("line").empty());
}
