// Action-map documents: defaults, merging of repeated elements, which failures end what, and a
// table of malformed documents.
#include "QeInputTestDocuments.h"
#include "input/system/QeInputActionMapDocument.h"
#include "input/system/QeInputControlNames.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using qetest::readActionMapText;

namespace {

// Reads action maps from XML text into an input system and checks what survives: default curve
// values, merged duplicates, the order of maps and kinds, and how far a failure reaches. The
// documents are written so that each faulty element is followed by a good one, which shows whether
// reading went on. Lookups go through this helper, which passes a missing map on as a missing
// action. Several tests also count the pool's live blocks after the system is gone.
const QeInputBindingList* actionOf(const QeInputActionMap* map, const char* action)
{
    return map != nullptr ? map->findAction(QeInputActionIdWrapper(action)) : nullptr;
}

} // namespace

TEST(QeInputActionMapDocument, AxisDefaultsAndRepeatedElementsMerge)
{
    qetest::QeTestPool pool;
    {
        // The inner scope destroys the system before the pool is asked for its live blocks, which
        // must then be 0.
        QeInputSystem system(pool);
        // Starts at a value no preset has here, so that the 0 found later must have been written
        // by the read.
        uint32_t last = 99;
        ASSERT_EQ(readActionMapText(system,
                                    "<ActionMap actionMapName='pad' deviceName='xinput_pad' priority='0x10'>"
                                    " <Action actionName='Accelerate'>"
                                    "  <Axis axisName='xinput_right_trigger'/>"
                                    "  <Axis axisName='xinput_right_trigger'/>"
                                    "  <Axis axisName='xinput_button_a' type='uniDirectionalNegative' deadZone='0.1'"
                                    "   saturation='0.9' threshold='0.25' ignored='1'/>"
                                    " </Action>"
                                    " <Action actionName='Accelerate'>"
                                    "  <Axis axisName='xinput_button_a' type='uniDirectionalNegative'/>"
                                    "  <Axis axisName='xinput_button_b' type='sideways' deadZone='0.5' saturation='0.7'/>"
                                    " </Action>"
                                    "</ActionMap>",
                                    &last),
                  QE_OK);
        EXPECT_EQ(last, 0u);
        ASSERT_EQ(system.presetCount(), 1u);
        const QeInputActionMap* pad = system.presetAt(0);
        EXPECT_EQ(pad->getName(), QeInputActionIdWrapper("pad"));
        // The priority was written as '0x10', so hexadecimal is accepted.
        EXPECT_EQ(pad->getPriority(), 16u);
        ASSERT_EQ(pad->getDeviceKinds().size(), 1u);
        EXPECT_EQ(pad->actionCount(), 1u);
        const QeInputBindingList* list = actionOf(pad, "Accelerate");
        ASSERT_NE(list, nullptr);
        // Five Axis elements give three bindings. The repeated trigger is dropped, and so is the
        // second xinput_button_a, although it leaves out the numbers of the first. The first one's
        // values stay, as the checks on the button show.
        ASSERT_EQ(list->size(), 3u); // identical Axis once; the second Action merged without duplicates
        const QeInputBinding& trigger = (*list)[0];
        EXPECT_EQ(trigger.curve.type, 0);
        EXPECT_FLOAT_EQ(trigger.curve.deadZone, 0.2f);
        EXPECT_FLOAT_EQ(trigger.curve.saturation, 1.0f);
        EXPECT_FLOAT_EQ(trigger.curve.threshold, 0.5f);
        // The scale stretches the range between dead zone and saturation to a full unit: 1 / (1.0
        // - 0.2) = 1.25.
        EXPECT_FLOAT_EQ(trigger.curve.scale, 1.25f);
        // Unbound: the map's first kind, index 0, no library yet.
        EXPECT_TRUE(trigger.source.library.isNull());
        EXPECT_EQ(trigger.source.kind, qeInputControlNames().xinputPad);
        EXPECT_EQ(trigger.source.index, 0u);
        const QeInputBinding& button = (*list)[1];
        EXPECT_EQ(button.curve.type, 1);
        // For this type the dead zone and saturation of the document appear as the lower and upper
        // bound.
        EXPECT_FLOAT_EQ(button.curve.lowerBound, 0.1f);
        EXPECT_FLOAT_EQ(button.curve.upperBound, 0.9f);
        EXPECT_FLOAT_EQ(button.curve.threshold, 0.25f);
        EXPECT_TRUE(button.curve.inverted);
        const QeInputBinding& unknown = (*list)[2];
        // An unknown type name gives -1 but keeps the binding. Its bounds stay at 0.2 and 1.0,
        // although the document asks for 0.5 and 0.7.
        EXPECT_EQ(unknown.curve.type, -1);
        EXPECT_FLOAT_EQ(unknown.curve.lowerBound, 0.2f);
        EXPECT_FLOAT_EQ(unknown.curve.upperBound, 1.0f);
        EXPECT_FALSE(unknown.curve.inverted);
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QeInputActionMapDocument, KindsNamesAndPriorities)
{
    qetest::QeTestPool pool;
    QeInputSystem system(pool);
    uint32_t last = 0;
    // The first map names seven kinds, one of them through deviceNameC, and the third map repeats
    // the first one's name.
    ASSERT_EQ(readActionMapText(system,
                                "<ActionMap actionMapName='seven' deviceName='k1' deviceName2='k2' deviceNameC='k3'"
                                " deviceName4='k4' deviceName5='k5' deviceName6='k6' deviceName7='k7' priority='-1'/>"
                                "<ActionMap actionMapName='other' deviceName='keyboard' priority='3'/>"
                                "<ActionMap actionMapName='seven' deviceName='mouse' priority='4'/>",
                                &last),
              QE_OK);
    ASSERT_EQ(system.presetCount(), 2u) << "a second map of a known name is dropped";
    // The index of 'other'. The dropped map after it leaves the value alone.
    EXPECT_EQ(last, 1u);
    const QeInputActionMap* seven = system.presetAt(0);
    // A map holds at most six kinds. k1 to k6 keep their order, and k7 is dropped without failing
    // the map.
    ASSERT_EQ(seven->getDeviceKinds().size(), 6u);
    EXPECT_EQ(seven->getDeviceKinds()[5], QeInputActionIdWrapper("k6"));
    // '-1' is accepted and wraps round to the largest unsigned value.
    EXPECT_EQ(seven->getPriority(), 0xFFFFFFFFu);

    // With the last argument true the call returns the code for the dropped map. The read above
    // left it out and got QE_OK, although it dropped a map too.
    EXPECT_EQ(readActionMapText(system, "<ActionMap actionMapName='other' deviceName='pad' priority='1'/>", nullptr, true),
              QE_EALREADY);
    // The first map is refused again, but the new third one succeeds after it, which takes the
    // count from 2 to 3.
    EXPECT_EQ(readActionMapText(system,
                                "<ActionMap actionMapName='other' deviceName='pad' priority='1'/>"
                                "<ActionMap actionMapName='third' deviceName='pad' priority='1'/>",
                                nullptr, true),
              QE_OK)
        << "the result is that of the last map read";
    EXPECT_EQ(system.presetCount(), 3u);
}

TEST(QeInputActionMapDocument, AFailureEndsOnlyItsOwnList)
{
    qetest::QeTestPool pool;
    QeInputSystem system(pool);
    // Each level has one broken element in the middle: an Axis without a name, Actions with an
    // empty and with no name, and a map without priority. The call still returns QE_OK, so a
    // caller learns of the maps that were not read only from the preset count.
    ASSERT_EQ(readActionMapText(system,
                                "<ActionMap actionMapName='a' deviceName='keyboard' priority='1'>"
                                " <Action actionName='Brake'>"
                                "  <Axis axisName='vk_code_0x28'/><Axis type='biDirectionalUpper'/><Axis axisName='vk_code_0x53'/>"
                                " </Action>"
                                " <Action actionName=''><Axis axisName='vk_code_0x20'/></Action>"
                                " <Action actionName='Steer'><Axis axisName='vk_code_0x25'/></Action>"
                                " <Action><Axis axisName='vk_code_0x26'/></Action>"
                                " <Action actionName='Late'><Axis axisName='vk_code_0x27'/></Action>"
                                "</ActionMap>"
                                "<ActionMap actionMapName='b' deviceName='keyboard'/>"
                                "<ActionMap actionMapName='c' deviceName='keyboard' priority='1'/>"),
              QE_OK);
    ASSERT_EQ(system.presetCount(), 1u) << "a map without priority ends the document";
    const QeInputActionMap* a = system.presetAt(0);
    ASSERT_NE(actionOf(a, "Brake"), nullptr);
    EXPECT_EQ(actionOf(a, "Brake")->size(), 1u) << "an Axis without axisName ends the axes";
    EXPECT_NE(actionOf(a, "Steer"), nullptr) << "an empty action name drops only that action";
    EXPECT_EQ(actionOf(a, "Late"), nullptr) << "an Action without actionName ends the actions";
    // Brake and Steer. The action with the empty name is not counted, and Late is never reached.
    EXPECT_EQ(a->actionCount(), 2u);
}

TEST(QeInputActionMapDocument, MalformedDocuments)
{
    struct Case {
        const char* text;
        QEerrno firstMap;     // qeInputReadActionMap on the first element
        uint32_t presets;     // after readActionMaps
    };
    // Each document is tried in two ways, which can disagree in strictness: the code is that of
    // reading the first element alone, and the number is what the whole document leaves in the
    // system. A stray element after a good map ends the document, so the map behind it is missing,
    // while nested or cut-off content inside a map does not cost the map itself.
    const Case cases[] = {
        {"<Other actionMapName='a' deviceName='k' priority='1'/>", QE_EINVAL, 0},
        {"<actionmap actionMapName='a' deviceName='k' priority='1'/>", QE_EINVAL, 0}, // names are case-sensitive
        {"<ActionMap/>", QE_ENOATTR, 0},
        {"<ActionMap deviceName='k' priority='1'/>", QE_ENOATTR, 0},
        {"<ActionMap actionMapName='' deviceName='k' priority='1'/>", QE_ENOATTR, 0},
        {"<ActionMap actionMapName='a' priority='1'/>", QE_ENOATTR, 0},
        {"<ActionMap actionMapName='a' deviceName='' priority='1'/>", QE_ENOATTR, 0},
        {"<ActionMap actionMapName='a' deviceName='k'/>", QE_ENOATTR, 0},
        {"<ActionMap actionMapName='a' deviceName='k' priority=''/>", QE_ENOATTR, 0},
        {"<ActionMap actionMapName='a' deviceName='k' priority='high'/>", QE_ENOATTR, 0},
        {"<ActionMap actionMapName='a' deviceName='k' priority='1x'/>", QE_ENOATTR, 0},
        {"<ActionMap actionMapName='a' deviceName='k' priority='1'/><Stray/>"
         "<ActionMap actionMapName='b' deviceName='k' priority='1'/>",
         QE_OK, 1},
        {"<ActionMap actionMapName='a' deviceName='k' priority='1'><Action actionName='x'><Axis axisName='y'>"
         "<Axis axisName='nested'><Action/></Axis></Axis></Action></ActionMap>",
         QE_OK, 1},
        {"<ActionMap actionMapName='a' deviceName='k' priority='1'><Action actionName='x'>"
         "<Axis axisName='y' deadZone='nan' saturation='1e999' threshold='0.5abc'/></Action></ActionMap>",
         QE_OK, 1},
        {"<ActionMap actionMapName='a' deviceName='k' priority='1'><Action actionName='x'><Axis axisName='y'",
         QE_OK, 1}, // truncated after the map's start: what was read stays
        {"<ActionMap actionMapName='a' deviceName='k' priority='1'", QE_EILSEQ, 0},
        {"\x01\x02\x03\x04\x05\x06", QE_EILSEQ, 0},
        {"", QE_EILSEQ, 0},
    };
    for (const Case& c : cases) {
        qetest::QeTestPool pool;
        {
            QeInputSystem system(pool);
            // The length leaves out the closing zero, so the empty text gives a stream of no
            // bytes.
            QeMemoryReadStream stream(c.text, uint32_t(strlen(c.text)));
            QeXmlReader reader(&stream, &pool, 2048);
            QEerrno first = reader.open();
            // When opening already fails, that code is the one compared, as with the texts that
            // expect QE_EILSEQ.
            if (first == QE_OK) {
                // A map apart from the system, so that this first read cannot change the preset
                // count checked further down.
                QeInputActionMap map(pool, nullptr);
                first = qeInputReadActionMap(reader, map);
                reader.reset();
            }
            EXPECT_EQ(first, c.firstMap) << c.text;
            // The return value is left aside, since only the number of presets matters here. The
            // text is read from its start again.
            readActionMapText(system, c.text);
            EXPECT_EQ(system.presetCount(), c.presets) << c.text;
            if (system.presetCount() > 0) {
                const QeInputActionMap* map = system.presetAt(0);
                // No case gives an axis a number that parses, so every binding must show the
                // defaults. This covers 'nan', '1e999', which is too large, and '0.5abc' with its
                // trailing letters.
                for (uint32_t i = 0; i < map->actionCount(); ++i)
                    for (uint32_t j = 0; j < map->bindingsAt(i).size(); ++j) {
                        const QeInputResponseCurve& curve = map->bindingsAt(i)[j].curve;
                        EXPECT_FLOAT_EQ(curve.deadZone, 0.2f) << c.text << ": a value that does not parse keeps the default";
                        EXPECT_FLOAT_EQ(curve.saturation, 1.0f) << c.text;
                        EXPECT_FLOAT_EQ(curve.threshold, 0.5f) << c.text;
                    }
            }
        }
        // Checked for each document after its system and reader are gone, so a read that breaks
        // off half way must also give back everything it took.
        EXPECT_EQ(pool.getLiveCount(), 0) << c.text;
    }
}
