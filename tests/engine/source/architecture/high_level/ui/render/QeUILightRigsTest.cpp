// Light rigs: completing authored rigs from the defaults, the light registers of a binding, the
// editor's edits and the XML dump.
#include "architecture/high_level/ui/QeUILightEditor.h"
#include "architecture/high_level/ui/QeUILightRigs.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace qevo;

namespace uirigs {

namespace {

// Checks light rigs from authored values to shader registers. A test writes headers and lights
// into a QeUILightRigStore under a rig number and a flag for orthographic; applyLightRig then
// completes missing fields from the default rig and writes one of the two register halves of a
// QeUILightBinding. The fixture goes on from there: a binding has to be added and given a rig
// before a screen can be selected, and a parameter selected before it can be edited. The XML dump
// reads the stored rig, not the registers.
const QeMatrix4 kIdentity{{QeVector4{1, 0, 0, 0}, QeVector4{0, 1, 0, 0}, QeVector4{0, 0, 1, 0}, QeVector4{0, 0, 0, 1}}};
const QeVector4 kZero{0, 0, 0, 0};

QeUILightBinding binding(bool orthographic)
{
    // A new binding owes both halves: `changed` starts at kQeUILightHalvesToWrite, and each apply
    // in the first test takes one from it, going to 1 and then to 0.
    return QeUILightBinding{nullptr, orthographic, {}, kQeUILightHalvesToWrite, nullptr};
}

void expectVector(const QeVector4& v, float x, float y, float z, float w)
{
    EXPECT_NEAR(v.x, x, 5e-5f);
    EXPECT_NEAR(v.y, y, 5e-5f);
    EXPECT_NEAR(v.z, z, 5e-5f);
    EXPECT_NEAR(v.w, w, 5e-5f);
}

TEST(UILightRigs, AnOrthographicRigTurnsAndMovesItsLights)
{
    auto store = std::make_unique<QeUILightRigStore>();
    // The rotation holds radians, applied about z, then y, then x. The light at (1, 0, 0) turns to
    // (0.3469, 0.7650, 0.5425), and adding the rig position (0.5, -0.25, 2) gives the (0.8469,
    // 0.5150, 2.5425) expected below. Another order of turns would fail here.
    ASSERT_TRUE(store->setRigHeader(7, true, QeVector4{0.5f, -0.25f, 2, 1}, QeVector4{0.3f, -0.7f, 1.1f, 1},
                                    QeVector4{0.1f, 0.2f, 0.3f, 1}));
    ASSERT_TRUE(store->setRigLight(7, true, 0, kQeUILightHasPosition, kZero, QeVector4{1, 0, 0, 1}, kZero, kZero, kZero));
    QeUILightBinding b = binding(true);
    QeMatrix4 camera = kIdentity;
    camera.row[3] = QeVector4{100, 100, 100, 1}; // never used by an orthographic binding
    store->applyLightRig(b, 7, camera, 0);
    expectVector(b.lightConstants[0][0], 0.8469f, 0.5150f, 2.5425f, 0);
    expectVector(b.lightConstants[0][15], 0.1f, 0.2f, 0.3f, 1);
    // Still changed for the other half; the half drawn now is left alone.
    EXPECT_EQ(b.changed, 1);
    expectVector(b.lightConstants[1][0], 0, 0, 0, 0);
    store->applyLightRig(b, 7, camera, 1);
    expectVector(b.lightConstants[1][0], 0.8469f, 0.5150f, 2.5425f, 0);
    EXPECT_EQ(b.changed, 0);
}

TEST(UILightRigs, MissingFieldsComeFromTheDefaultRig)
{
    auto store = std::make_unique<QeUILightRigStore>();
    // The vectors run direction, position, colour and so on to the cone at the end. Those whose
    // bit is not in the mask are ignored, so the zeros here never reach a register.
    store->setRigLight(3, false, 1, kQeUILightHasColour, kZero, kZero, QeVector4{0.5f, 0.2f, 1, 0.7f}, kZero, kZero);
    QeUILightBinding b = binding(false);
    store->applyLightRig(b, 3, kIdentity, 0);
    // A half is 16 registers: five for each of the three lights, in the order position, direction,
    // colour, attenuation and cone, then the ambient colour in register 15. Light n starts at 5n.
    const QeVector4* r = b.lightConstants[0];
    expectVector(r[5 + 2], 0.25f, 0.04f, 1, 0.7f);     // light 1's colour, squared
    expectVector(r[5 + 0], 5, -2, 3.5f, 0);            // light 1's default position
    expectVector(r[5 + 3], 0, 0, 0.1f, 6);
    expectVector(r[0], 0, 0, 1.5f, 0);                 // light 0 from the default
    expectVector(r[1], 0.57735f, -0.57735f, -0.57735f, 0); // normalised direction
    expectVector(r[10 + 4], 0, 0, 1, 1);               // light 2's cone
    expectVector(r[15], 1, 1, 1, 1);
    EXPECT_EQ(store->findRig(3, false)->lights[0].present, uint32_t(kQeUILightHasAll));

    // A relative rig follows the camera; an absolute light stays where it was authored.
    store->setRigLight(4, false, 0, kQeUILightHasPosition | kQeUILightHasDirection, QeVector4{0, 0, -2, 0},
                       QeVector4{1, 2, 3, 0}, kZero, kZero, kZero);
    QeUILightBinding c = binding(false);
    QeMatrix4 camera = kIdentity;
    camera.row[3] = QeVector4{10, 0, 0, 1};
    store->applyLightRig(c, 4, camera, 0);
    expectVector(c.lightConstants[0][0], 1, 2, 3, 0);
    // The authored direction keeps its length of 2; it is not normalised on the way to the
    // register.
    expectVector(c.lightConstants[0][1], 0, 0, -2, 0);
    expectVector(c.lightConstants[0][5], 15, -2, 3.5f, 0); // light 1 moved with the camera
}

TEST(UILightRigs, AConeOfAspectZeroGetsOne)
{
    QeUILightRigStore store;
    // The aspect is the z of the cone. It is corrected while the light is stored, as no binding
    // has been applied when it is read back.
    store.setRigLight(1, false, 0, kQeUILightHasCone, kZero, kZero, kZero, kZero, QeVector4{0.9f, 0.95f, 0, 2});
    expectVector(store.findRig(1, false)->lights[0].cone, 0.9f, 0.95f, 1, 2);
}

class UILightEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<QeUILightRigStore>();
        // Light 0 a spot light with cone (0.9, 0.95), the others from the defaults.
        store->setRigLight(5, false, 0, kQeUILightHasCone, kZero, kZero, kZero, kZero, QeVector4{0.9f, 0.95f, 1, 2});
        // The binding must be known to the store before a screen can be selected. The selection
        // starts at none, so a step of one lands on this first screen.
        store->addBinding(&b);
        store->applyLightRig(b, 5, kIdentity, 0);
        store->selectScreen(1);
    }
    // Selects the first parameter of `kind` of light `light`.
    void select(QeUILightParam kind, uint32_t light)
    {
        store->selectParam(0);
        for (uint32_t i = 0; i < store->getParamCount(); ++i) {
            // selectParam takes a step, not an index, hence the difference below. Kinds before
            // kQeUIParamLightType belong to the whole rig, so `light` is not compared for them.
            if (store->getParam(i) == kind && (kind < kQeUIParamLightType || store->getParamLight(i) == light)) {
                store->selectParam(int32_t(i) - int32_t(store->getSelectedParam()));
                return;
            }
        }
        FAIL() << "no such parameter";
    }
    const QeUILight& light(uint32_t i) const { return store->findRig(5, false)->lights[i]; }

    std::unique_ptr<QeUILightRigStore> store;
    QeUILightBinding b = binding(false);
};

TEST_F(UILightEditor, ConeEditsKeepTheInnerAngleWithinTheOuter)
{
    // Each unit of x widens the outer angle, and each unit of z the inner one, by 0.1 radian.
    // First row: acos(0.95) = 0.3176 plus 0.2 is 0.5176, beyond the outer 0.4510, so both end at
    // cos 0.5176 = 0.8690. Second row: the outer shrinks to 0.2510, below the inner 0.3276, so
    // both end at 0.9687.
    struct Row {
        float x, z;
        float cosine;
    } rows[] = {{0, 2, 0.8690f}, {-2, 0.1f, 0.9687f}};
    for (const Row& row : rows) {
        // Builds a new store so that the second row starts from cone (0.9, 0.95) again. Its apply
        // also uses up a half, so the full count checked below must come from the edit.
        SetUp();
        select(kQeUIParamCone, 0);
        store->editSelectedParam(row.x, 0, row.z, false, false);
        EXPECT_NEAR(light(0).cone.x, row.cosine, 5e-5f);
        EXPECT_NEAR(light(0).cone.y, row.cosine, 5e-5f);
        EXPECT_EQ(b.changed, kQeUILightHalvesToWrite);
    }
}

TEST_F(UILightEditor, SelectionsWrapAndTypesCycle)
{
    const uint32_t count = store->getParamCount();
    // rig 3 + spot 7 + spot 7 + spot (light 2's default cone w 1: point) 5
    EXPECT_EQ(count, 3u + 7u + 7u + 5u);
    store->selectParam(-1);
    EXPECT_EQ(store->getSelectedParam(), count - 1);
    store->selectScreen(1); // one screen: wraps to itself
    EXPECT_EQ(store->getSelectedScreen(), 0);

    select(kQeUIParamLightType, 0);
    const uint32_t type = uint32_t(light(0).cone.w);
    store->editSelectedParam(0, 0, 0, false, false); // no shoulder: nothing
    EXPECT_EQ(uint32_t(light(0).cone.w), type);
    for (uint32_t i = 0; i < 3; ++i) {
        // Selected anew for each step, because the number of parameters depends on the types of
        // the lights: seven for a spot light, five for a point light.
        select(kQeUIParamLightType, 0);
        store->editSelectedParam(0, 0, 0, true, false);
    }
    EXPECT_EQ(uint32_t(light(0).cone.w), type);

    // A light of type 3 becomes a spot light.
    QeUILightRig* rig = const_cast<QeUILightRig*>(store->findRig(5, false));
    rig->lights[1].cone.w = 3;
    select(kQeUIParamLightType, 1);
    store->editSelectedParam(0, 0, 0, false, true);
    EXPECT_EQ(uint32_t(light(1).cone.w), uint32_t(kQeUILightSpot));
}

TEST_F(UILightEditor, TheDumpIsTheRigAsLayoutXml)
{
    QeUILightRig* rig = const_cast<QeUILightRig*>(store->findRig(5, false));
    rig->lights[2].cone.w = 3; // left out
    rig->lights[1].cone.w = 1; // a point light
    // The dump is appended to the text already in the buffer, and its result counts the added
    // characters alone, hence the size less 2 below. A point light has no direction line. Colours
    // are printed as stored: light 1 shows 0.80, where a register would hold its square, 0.64.
    char text[4096] = "> ";
    const uint32_t n = store->dumpLightRigXml(text, sizeof text);
    const std::string expected =
        "> screen: unknown\n\n\n"
        "<Attribute Name=\"lightrig\" ValueType=\"lightrig_structure\">\n"
        "    <Attributes>\n"
        "        <Attribute Name=\"position\" ValueType=\"vector4\" Value=\"0.00,0.00,0.00,1.00\" />\n"
        "        <Attribute Name=\"rotation\" ValueType=\"vector4\" Value=\"0.00,0.00,0.00,1.00\" />\n"
        "        <Attribute Name=\"ambientColour\" ValueType=\"vector4\" Value=\"1.00,1.00,1.00,1.00\" />\n"
        "    </Attributes>\n"
        "</Attribute>\n"
        "<Attribute Name=\"light0\" ValueType=\"light_structure\">\n"
        "    <Attributes>\n"
        "       <Attribute Name=\"position\" ValueType=\"vector4\" Value=\"0.00,0.00,1.50,1.00\" />\n"
        "       <Attribute Name=\"direction\" ValueType=\"vector4\" Value=\"0.58,-0.58,-0.58,1.00\" />\n"
        "       <Attribute Name=\"attenuation\" ValueType=\"vector4\" Value=\"0.00,0.00,0.10,6.00\" />\n"
        "       <Attribute Name=\"cone\" ValueType=\"vector4\" Value=\"0.90,0.95,1.00,2.00\" />\n"
        "       <Attribute Name=\"colour\" ValueType=\"vector4\" Value=\"1.00,1.00,1.00,1.00\" />\n"
        "    </Attributes>\n"
        "</Attribute>\n"
        "<Attribute Name=\"light1\" ValueType=\"light_structure\">\n"
        "    <Attributes>\n"
        "       <Attribute Name=\"position\" ValueType=\"vector4\" Value=\"5.00,-2.00,3.50,1.00\" />\n"
        "       <Attribute Name=\"attenuation\" ValueType=\"vector4\" Value=\"0.00,0.00,0.10,6.00\" />\n"
        "       <Attribute Name=\"cone\" ValueType=\"vector4\" Value=\"0.94,0.98,1.00,1.00\" />\n"
        "       <Attribute Name=\"colour\" ValueType=\"vector4\" Value=\"0.80,0.80,1.00,1.00\" />\n"
        "    </Attributes>\n"
        "</Attribute>\n"
        "\n";
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(n, expected.size() - 2);

    // Cut to the buffer, always terminated.
    char small[40] = {};
    EXPECT_EQ(store->dumpLightRigXml(small, sizeof small), 39u);
    EXPECT_EQ(std::string(small), expected.substr(2, 39));

    // No selected screen: nothing.
    store->removeBinding(&b);
    char none[16] = {};
    EXPECT_EQ(store->dumpLightRigXml(none, sizeof none), 0u);
}

TEST_F(UILightEditor, EdituidPrintsTheSelectedRigOnceTheEditorIsOn)
{
    QeUILightRigStore fresh;
    QeUILightBinding own = binding(true);
    fresh.addBinding(&own);
    fresh.applyLightRig(own, 9, kIdentity, 0);
    QeUILightEditor& editor = QeUILightEditor::instance();
    // The editor is shared by the whole process, so its store is put back at the end; otherwise it
    // would keep pointing at the local `fresh`.
    QeUILightRigStore* before = editor.getRigStore();
    editor.setRigStore(&fresh);
    char text[4096];
    EXPECT_EQ(editor.dumpText(text, sizeof text), 0u) << "no screen selected yet";
    editor.setEnabled(true);
    EXPECT_GT(editor.dumpText(text, sizeof text), 0u);
    EXPECT_EQ(std::string(text).rfind("screen: unknown\n\n\n<Attribute Name=\"lightrig\"", 0), 0u);
    editor.setEnabled(false);
    editor.setRigStore(before);
}

} // namespace

} // namespace uirigs
