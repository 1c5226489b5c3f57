// The reading rules of the sound documents, on inline snippets: the header and its version,
// element-name checks, looked-up attributes and counts, the property flavours with their
// mapping lists, bound values and the enumeration texts.
#include "../QeSoundDocSnippet.h"

#include "architecture/high_level/sound/QeSoundVirtualVoice.h"
#include "architecture/high_level/sound/config/QeSoundMapping.h"
#include "architecture/high_level/sound/documents/QeSoundDocEnums.h"
#include "base/core/values/QeValueBindings.h"

#include <gtest/gtest.h>
#include <string>

using namespace qevo;
using namespace qetest;

// Supplies `toolVersion`, `name` and a matching closing tag, so a case built with it can differ
// only in its root name or version numbers. The versions are text rather than numbers, which lets
// a case pass "0xE" or "14x".
static std::string bankRoot(const char* root, const char* major, const char* minor)
{
    return std::string("<") + root + " fileFormatMajorVersion=\"" + major + "\" fileFormatMinorVersion=\"" + minor +
           "\" toolVersion=\"1.0\" name=\"engine\"><SampleList count=\"1\"/></" + root + ">";
}

// Each kind of refusal has its own code: QE_EPERM for a version that parses but is not accepted,
// QE_EIO for one that does not parse, QE_ENOENT for another root name and QE_ENOATTR for a missing
// attribute.
TEST(sound_docs_header, VersionRootNameAndAttributes)
{
    struct Case {
        std::string text;
        QEerrno expect;
    };
    // Major version 14 is accepted with minor 0 or 1. Minor 2 and major 13 are both refused, so
    // newer and older documents fail alike. The last two cases are spelled out because bankRoot
    // cannot leave an attribute away.
    const Case cases[] = {
        {bankRoot("SoundBank", "14", "0"), QE_OK},
        {bankRoot("SoundBank", "14", "1"), QE_OK},
        {bankRoot("soundbank", "14", "1"), QE_OK}, // the root is matched without case
        {bankRoot("SoundBank", "14", "2"), QE_EPERM},
        {bankRoot("SoundBank", "13", "1"), QE_EPERM},
        {bankRoot("SoundBank", "0xE", "0"), QE_OK},  // a size: hexadecimal is fine
        {bankRoot("SoundBank", "14x", "0"), QE_EIO}, // a size that does not parse
        {bankRoot("SoundConfig", "14", "0"), QE_ENOENT},
        {"<SoundBank fileFormatMajorVersion=\"14\" fileFormatMinorVersion=\"0\" name=\"x\"/>", QE_ENOATTR},
        {"<SoundBank fileFormatMajorVersion=\"14\" fileFormatMinorVersion=\"0\" toolVersion=\"1\"/>", QE_ENOATTR},
    };
    for (const Case& c : cases) {
        QeSoundDocSnippet snippet(c.text);
        // Opening succeeds even for the cases refused later, which pins the refusal on enterRoot
        // and not on malformed XML.
        ASSERT_EQ(snippet.opened, QE_OK) << c.text;
        QeSoundDocHeader header;
        EXPECT_EQ(snippet.doc.enterRoot("SoundBank", &header), c.expect) << c.text;
        // The name is compared only for accepted roots, and those all come from bankRoot, which
        // writes "engine".
        if (c.expect == QE_OK) {
            EXPECT_STREQ(header.name, "engine");
        }
    }
}

TEST(sound_docs_header, RefusedVersionStopsBeforeAnyList)
{
    // The root holds a SampleList, so there is something a reader could wrongly enter after the
    // refusal.
    QeSoundDocSnippet snippet(bankRoot("SoundBank", "14", "2"));
    QeSoundDocHeader header;
    ASSERT_EQ(snippet.doc.enterRoot("SoundBank", &header), QE_EPERM);
    EXPECT_EQ(snippet.xml.depth(), 1u) << "the root is entered, no list was taken";
}

// Unlike the root name, child names must match in case. The caller picks the code for a wrong
// name, here QE_EILSEQ, while a missing child gives QE_ENOMSG whatever code was passed.
TEST(sound_docs_names, CheckedChildrenCompareCaseSensitively)
{
    struct Case {
        const char* child;
        QEerrno expect;
    };
    const Case cases[] = {{"<Bus id=\"1\"/>", QE_OK}, {"<bus id=\"1\"/>", QE_EILSEQ}, {"<BUS/>", QE_EILSEQ}, {"", QE_ENOMSG}};
    for (const Case& c : cases) {
        // In the case with an empty child the comment is the only content, so QE_ENOMSG there
        // shows that comments are skipped and not taken for a child.
        QeSoundDocSnippet snippet(std::string("<BusList>") + c.child + "<!-- a comment is no child --></BusList>");
        ASSERT_EQ(snippet.enterRoot(), QE_OK);
        QeXmlToken token;
        EXPECT_EQ(snippet.doc.enterNamedChild("Bus", QE_EILSEQ, &token), c.expect) << c.child;
    }
}

TEST(sound_docs_lookup, LookedUpAttributesAreFoundOnlyInTheirOrder)
{
    // "name" written before "id": the walk has passed it, so no name is recorded.
    QeSoundDocSnippet before("<Event name=\"horn\" id=\"7\"><ActionList count=\"0\"/></Event>");
    ASSERT_EQ(before.enterRoot(), QE_OK);
    uint32_t id = 0;
    // A missing name is not an error: the id is returned and the call succeeds, and only the name
    // table stays without an entry for 7.
    ASSERT_EQ(before.doc.readIdAndName(&id), QE_OK);
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(before.names.idName(7), nullptr);
    QeXmlToken child;
    EXPECT_EQ(before.doc.enterChild(&child), QE_OK) << "the element is still read";
    EXPECT_TRUE(qeSoundNameIs(child, "ActionList"));

    // The same two attributes in the order they are looked up, so this time the name is recorded
    // under id 7.
    QeSoundDocSnippet after("<Event id=\"7\" name=\"horn\"/>");
    ASSERT_EQ(after.enterRoot(), QE_OK);
    ASSERT_EQ(after.doc.readIdAndName(&id), QE_OK);
    EXPECT_STREQ(after.names.idName(7), "horn");

    // Looking for `count` walks past `countTotal`, so the later search for the total finds nothing
    // left. Here the wrong order is an error, unlike the optional name above.
    QeSoundDocSnippet totalFirst("<SoundObjectList countTotal=\"3\" count=\"2\"/>");
    ASSERT_EQ(totalFirst.enterRoot(), QE_OK);
    uint32_t count = 0, total = 0;
    EXPECT_EQ(totalFirst.doc.readCountAndTotal(&count, &total), QE_ENOMSG);
}

TEST(sound_docs_lookup, Counts)
{
    struct Case {
        const char* attribute;
        QEerrno expect;
        uint32_t count;
    };
    // Numbers out of range are clamped instead of refused: -5 becomes 0 and 99999999999 becomes
    // 4294967295. Hexadecimal is accepted, so 0x1F gives 31. Failures are told apart as trailing
    // text (QE_EILSEQ), an empty value (QE_ENOATTR) and no such attribute (QE_ENOMSG).
    const Case cases[] = {
        {"count=\"12\"", QE_OK, 12},
        {"count=\"0x1F\"", QE_OK, 31},
        {"count=\"-5\"", QE_OK, 0},
        {"count=\"99999999999\"", QE_OK, 0xFFFFFFFFu}, // saturates
        {"count=\"12a\"", QE_EILSEQ, 0},
        {"count=\"\"", QE_ENOATTR, 0},
        {"size=\"3\"", QE_ENOMSG, 0},
    };
    for (const Case& c : cases) {
        QeSoundDocSnippet snippet(std::string("<List ") + c.attribute + "/>");
        ASSERT_EQ(snippet.enterRoot(), QE_OK);
        uint32_t count = 0;
        EXPECT_EQ(snippet.doc.readCount(&count), c.expect) << c.attribute;
        if (c.expect == QE_OK) {
            EXPECT_EQ(count, c.count) << c.attribute;
        }
    }
}

// The element is called `p` on purpose to show that plain property readers go by the `name`
// attribute and accept any element name. readMappedProperty is stricter and wants `Property`.
static std::string property(const char* name, const char* value)
{
    return std::string("<p name=\"") + name + "\" value=\"" + value + "\"/>";
}

TEST(sound_docs_properties, PlainPropertiesArePositionalAndNamed)
{
    // The expected value is a float for all three kinds so that one table can serve them; an int
    // is converted and a bool becomes 1 or 0. The numbers used are exact in a float, so plain
    // equality works.
    struct Case {
        std::string element;
        char kind; // 'f' float, 'i' int, 'b' bool
        QEerrno expect;
        float value;
    };
    // The three readers differ in strictness. Text that is no number reads as 0 for a float, but
    // "1.5" is refused for an int and "TRUE" for a bool, which must be lower case.
    const Case cases[] = {
        {property("Volume", "-3.5"), 'f', QE_OK, -3.5f}, // names compare without case
        {property("treble", "1"), 'f', QE_ENOENT, 0.0f},  // another property where volume stands
        {property("volume", "abc"), 'f', QE_OK, 0.0f},    // not a number reads 0
        {property("volume", "-1"), 'i', QE_OK, -1.0f},
        {property("volume", "1.5"), 'i', QE_EILSEQ, 0.0f},
        {property("volume", "true"), 'b', QE_OK, 1.0f},
        {property("volume", "TRUE"), 'b', QE_EILSEQ, 0.0f},
        {"<p value=\"1\" name=\"volume\"/>", 'f', QE_ENOMSG, 0.0f}, // value before name is passed
        {"", 'f', QE_ENOMSG, 0.0f},
    };
    for (const Case& c : cases) {
        // Every element is the only child of Object, so the case with an empty element has no
        // child at all and ends in QE_ENOMSG.
        QeSoundDocSnippet snippet("<Object>" + c.element + "</Object>");
        ASSERT_EQ(snippet.enterRoot(), QE_OK);
        float value = 0.0f;
        QEerrno err = QE_OK;
        if (c.kind == 'f') {
            err = snippet.doc.readFloatProperty("volume", &value);
        } else if (c.kind == 'i') {
            int32_t number = 0;
            err = snippet.doc.readIntProperty("volume", &number);
            value = float(number);
        } else {
            bool flag = false;
            err = snippet.doc.readBoolProperty("volume", &flag);
            value = flag ? 1.0f : 0.0f;
        }
        EXPECT_EQ(err, c.expect) << c.element;
        if (c.expect == QE_OK) {
            EXPECT_EQ(value, c.value) << c.element;
        }
    }
}

TEST(sound_docs_properties, NamedTextProperties)
{
    struct Case {
        const char* element;
        QEerrno expect;
        uint32_t value;
    };
    // Here a wrong name gives QE_EIO, where the plain readers give QE_ENOENT. An unknown value
    // text is no error: "vital" in lower case falls back to the optional priority and the read
    // still succeeds.
    const Case cases[] = {
        {"<Any name=\"voicePriority\" value=\"Vital\"/>", QE_OK, QE_SOUND_PRIORITY_VITAL},
        {"<Any value=\"Important\" name=\"VOICEPRIORITY\"/>", QE_OK, QE_SOUND_PRIORITY_IMPORTANT}, // bound: any order
        {"<Any name=\"voicePriority\" value=\"vital\"/>", QE_OK, QE_SOUND_PRIORITY_OPTIONAL}, // value case-sensitive
        {"<Any name=\"virtualBehaviour\" value=\"Vital\"/>", QE_EIO, 0},
        {"<Any name=\"voicePriority\"/>", QE_ENOATTR, 0},
    };
    for (const Case& c : cases) {
        QeSoundDocSnippet snippet(std::string("<Object>") + c.element + "</Object>");
        ASSERT_EQ(snippet.enterRoot(), QE_OK);
        // Starts at 99 rather than 0, so a reader that reported success without writing would not
        // pass for one that stored 0.
        uint32_t value = 99;
        // The parser for the value text is passed in as a function, which lets one reader serve
        // different enumerations.
        EXPECT_EQ(snippet.doc.readNamedTextProperty("voicePriority", &qeSoundParseVoicePriority, &value), c.expect) << c.element;
        if (c.expect == QE_OK) {
            EXPECT_EQ(value, c.value) << c.element;
        }
    }
}

// Links game parameter 5 to curve 9. A test has to add curve 9 to the snippet's curves before
// reading it, or the read fails with QE_ENOENT. The tests register no parameter 5, so that id is
// stored without needing a match.
static const char kMapping[] =
    "<GameParameterMappingList count=\"1\"><GameParameterMapping><GameParameter id=\"5\"/><Curve id=\"9\"/>"
    "</GameParameterMapping></GameParameterMappingList>";

TEST(sound_docs_properties, ObjectPropertyTakesRangeAndMappingsInAnyOrder)
{
    // The mapping list comes before the range, an unknown element stands between them, and
    // `propertyrange` is in lower case. An object property tolerates all of this, whereas
    // readMappedProperty refuses unknown children.
    QeSoundDocSnippet snippet(std::string("<Object><p name=\"pitch\" value=\"2\">") + kMapping +
                              "<Other/><propertyrange value=\"0.5\"/></p><p name=\"lfe\" value=\"1\"/></Object>");
    QeSoundCurve* curve = nullptr;
    // The curve must exist before the read, because the mapping entry ends up holding a pointer to
    // this very object, as checked below.
    ASSERT_EQ(snippet.curves.add(9, 2, &curve), QE_OK);
    ASSERT_EQ(snippet.enterRoot(), QE_OK);
    // Begins with no range and the flag off, so the 0.5 and the set flag below can only come from
    // the nested element.
    QeSoundObjectProperty pitch = {0.0f, 0.0f, false};
    QeSoundMappingTable mappings;
    ASSERT_EQ(snippet.doc.readObjectProperty("pitch", &pitch, &mappings), QE_OK);
    EXPECT_EQ(pitch.value, 2.0f);
    EXPECT_EQ(pitch.range, 0.5f);
    EXPECT_TRUE(pitch.useRange);
    ASSERT_EQ(mappings.count, 1u);
    EXPECT_EQ(mappings.entries[0].gameParameterId, 5u);
    EXPECT_EQ(mappings.entries[0].curve, curve);
    // Reading `lfe` next proves that the pitch element was left completely, nested children
    // included. A reader that stopped inside it would not find the following property.
    float lfe = 0.0f;
    EXPECT_EQ(snippet.doc.readFloatProperty("lfe", &lfe), QE_OK) << "the next property follows";
    // The table belongs to the caller after the read and goes back to the snippet's pool, so this
    // has to happen while the snippet is still alive.
    qeSoundFreeMappingTable(snippet.pool, mappings);
}

// Covers the strict reader: the element must be spelled `Property`, and its only permitted child
// is `GameParameterMappingList`, compared with case.
TEST(sound_docs_properties, MappedPropertiesAndMappingListsRefuseWhatIsMalformed)
{
    struct Case {
        std::string element;
        QEerrno expect;
    };
    const std::string mapping(kMapping);
    // In the last case the GameParameter is missing, so Curve stands where it was expected and is
    // refused by name with QE_EILSEQ. The case before it counts two mappings but holds one, so the
    // second lookup runs out of children.
    const Case cases[] = {
        {"<Property name=\"volume\" value=\"-6\"/>", QE_OK},
        {"<Property name=\"volume\" value=\"-6\">" + mapping + "</Property>", QE_OK},
        {"<property name=\"volume\" value=\"-6\"/>", QE_EILSEQ},
        {"<Property name=\"volume\" value=\"-6\"><Range/></Property>", QE_EILSEQ},
        {"<Property name=\"volume\" value=\"-6\"><gameParameterMappingList count=\"0\"/></Property>", QE_EILSEQ},
        {"<Property name=\"volume\" value=\"0\"><GameParameterMappingList count=\"1\"><GameParameterMapping>"
         "<GameParameter id=\"5\"/><Curve id=\"8\"/></GameParameterMapping></GameParameterMappingList></Property>",
         QE_ENOENT}, // curve 8 is not loaded
        {"<Property name=\"volume\" value=\"0\"><GameParameterMappingList count=\"2\"><GameParameterMapping>"
         "<GameParameter id=\"5\"/><Curve id=\"9\"/></GameParameterMapping></GameParameterMappingList></Property>",
         QE_ENOMSG}, // fewer mappings than counted
        {"<Property name=\"volume\" value=\"0\"><GameParameterMappingList count=\"1\"><GameParameterMapping>"
         "<Curve id=\"9\"/></GameParameterMapping></GameParameterMappingList></Property>",
         QE_EILSEQ},
    };
    for (const Case& c : cases) {
        QeSoundDocSnippet snippet("<MixGroup>" + c.element + "</MixGroup>");
        QeSoundCurve* curve = nullptr;
        // Curve 9 is present in every case, so the QE_ENOENT case can only fail on curve 8.
        ASSERT_EQ(snippet.curves.add(9, 2, &curve), QE_OK);
        ASSERT_EQ(snippet.enterRoot(), QE_OK);
        float volume = 0.0f;
        QeSoundMappingTable mappings;
        EXPECT_EQ(snippet.doc.readMappedProperty("volume", &volume, &mappings), c.expect) << c.element;
        if (c.expect == QE_OK) {
            EXPECT_EQ(volume, -6.0f);
        }
        // Also runs after a refused read, so it must cope with an empty table and with one left
        // half read, as when the list counts two mappings and ends after one.
        qeSoundFreeMappingTable(snippet.pool, mappings);
    }
}

TEST(sound_docs_values, BoundValueKinds)
{
    struct Case {
        const char* text;
        QeValueBindingKind kind;
        QEerrno expect;
        uint64_t value;
    };
    // Size suffixes are binary: 4K is 4 * 1024 = 4096 and 2M is 2 * 1048576 = 0x200000. An unknown
    // suffix is refused. A bool never fails in these cases: "1x" and "TRUE" read as 1, and "yes"
    // quietly reads as 0.
    const Case cases[] = {
        {"4K", QE_BIND_SIZE, QE_OK, 4096},
        {"2M", QE_BIND_SIZE, QE_OK, 0x200000},
        {"4Q", QE_BIND_SIZE, QE_EIO, 0},
        {"1x", QE_BIND_BOOL, QE_OK, 1},
        {"TRUE", QE_BIND_BOOL, QE_OK, 1},
        {"yes", QE_BIND_BOOL, QE_OK, 0},
        {"0x00000000DEADBEEF", QE_BIND_UINT64_HEX, QE_OK, 0xDEADBEEF},
        {"zz", QE_BIND_UINT64_HEX, QE_EIO, 0},
    };
    for (const Case& c : cases) {
        QeSoundDocSnippet snippet(std::string("<Sample v=\"") + c.text + "\"/>");
        ASSERT_EQ(snippet.enterRoot(), QE_OK);
        uint64_t wide = 0;
        uint32_t size = 0;
        uint8_t flag = 0;
        // The binding receives an untyped pointer, so the variable must fit the kind: 32 bits for
        // a size, 8 for a bool and 64 for the hexadecimal value. A mismatch would not be caught by
        // the compiler.
        void* target = c.kind == QE_BIND_SIZE ? static_cast<void*>(&size)
                                              : (c.kind == QE_BIND_BOOL ? static_cast<void*>(&flag) : &wide);
        QeValueBindings<1> bindings;
        bindings.add(c.kind, "v", target, true);
        uint32_t found = 0;
        EXPECT_EQ(bindings.parseOne(snippet.xml, &found), c.expect) << c.text;
        // Reads back the same variable that was bound above. The two choices have to stay in step
        // when a kind is added.
        const uint64_t value = c.kind == QE_BIND_SIZE ? size : (c.kind == QE_BIND_BOOL ? flag : wide);
        if (c.expect == QE_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(sound_docs_enums, TextsAndTheirComparisons)
{
    // Action and target texts compare without case, and an unknown text is reported as QE_EINVAL
    // instead of falling back to a default.
    QeSoundActionType action = QeSoundActionType::None;
    EXPECT_EQ(qeSoundParseActionType("setglobalinstancecaplimit", &action), QE_OK);
    EXPECT_EQ(action, QeSoundActionType::SetGlobalInstanceCapLimit);
    EXPECT_EQ(qeSoundParseActionType("Pause", &action), QE_EINVAL);
    QeSoundTargetType target = QeSoundTargetType::SoundObject;
    EXPECT_EQ(qeSoundParseTargetType("LISTENER", &target), QE_OK);
    EXPECT_EQ(target, QeSoundTargetType::Listener);
    EXPECT_EQ(qeSoundParseTargetType("Bus", &target), QE_EINVAL);

    struct Codec {
        const char* text;
        uint32_t value;
    };
    // Different texts may share one value: "atrac3" and "atrac3_medium" both give 17, so the text
    // cannot be recovered from the number.
    const Codec codecs[] = {{"PCM", 0}, {"atrac3", 17}, {"atrac3_medium", 17}, {"Ogg-Vorbis", 48}, {"vag", 96}};
    for (const Codec& c : codecs) {
        uint32_t value = 0;
        EXPECT_EQ(qeSoundParseCodec(c.text, &value), QE_OK) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    uint32_t unknown = 7;
    EXPECT_EQ(qeSoundParseCodec("mp3", &unknown), QE_EINVAL);
    EXPECT_EQ(qeSoundParseSelectionMode("randomnorepeat", &unknown), QE_OK);
    EXPECT_EQ(unknown, uint32_t(QE_SOUND_SELECT_RANDOM_NO_REPEAT));

    // Case-sensitive tables fall back to their first value.
    EXPECT_EQ(qeSoundParseVirtualMode("Simulate"), uint32_t(QE_SOUND_VIRTUAL_SIMULATE));
    // These two parsers return the value directly and have no way to report an error. A text in
    // the wrong case therefore becomes the fallback: kill for the virtual mode and just-fail for
    // the cap behaviour.
    EXPECT_EQ(qeSoundParseVirtualMode("simulate"), uint32_t(QE_SOUND_VIRTUAL_KILL));
    EXPECT_EQ(qeSoundParseCapBehaviour("Steal_Newest"), uint32_t(QE_SOUND_CAP_STEAL_NEWEST));
    EXPECT_EQ(qeSoundParseCapBehaviour("steal_newest"), uint32_t(QE_SOUND_CAP_JUST_FAIL));
    // A refused text leaves the variable alone, so a default set beforehand survives: it stays 1
    // after "error" and becomes 2 after "Error".
    int32_t verbosity = 1;
    EXPECT_FALSE(qeSoundParseVerbosity("error", &verbosity));
    EXPECT_EQ(verbosity, 1);
    EXPECT_TRUE(qeSoundParseVerbosity("Error", &verbosity));
    EXPECT_EQ(verbosity, 2);
    EXPECT_EQ(qeSoundParseDriver("Software"), 1);
    // The driver text is case-sensitive as well, and a miss yields 5 instead of an error.
    EXPECT_EQ(qeSoundParseDriver("software"), 5);
    EXPECT_EQ(qeSoundParseDriver("Rapture"), 5);
}
