// UI packages from documents, node property sets, draw overrides and packed attribute blocks.
#include "QeUIDocRig.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUINodeRegistry.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/values/QeValueType.h"
#include "support/QeTestSupport.h"

#include <cstring>
#include <fstream>
#include <sstream>

using namespace qevo;

namespace uicore {

namespace {

// Builds the XML of one node. The inner text goes in as it is, so it can hold properties, child
// nodes or both, but nothing is escaped.
std::string node(const char* type, const char* name, const std::string& inner = "")
{
    return std::string("<node type=\"") + type + "\" name=\"" + name + "\">" + inner + "</node>";
}

// Wraps screens and stages in a package. An empty string leaves its section in place with nothing
// in it, which is how most tests here ask for a package without stages.
std::string package(const char* name, const std::string& screens, const std::string& stages)
{
    return std::string("<package name=\"") + name + "\"><screens>" + screens + "</screens><stages>" + stages +
           "</stages></package>";
}

// Records the end of a load. The result starts as QE_OK, so it says nothing until calls shows that
// the callback ran.
struct Done {
    int calls = 0;
    QEerrno result = QE_OK;
};

// The context is the test's local Done, which must stay alive until the load has finished. The
// package number is ignored here because the tests get it from onUIAssetLoad.
void onDone(void* context, uint32_t, QEerrno result)
{
    Done* done = static_cast<Done*>(context);
    ++done->calls;
    done->result = result;
}

} // namespace

using UIPackages = UIDocs;

TEST_F(UIPackages, FailedScreenEndsTheScreensButNotTheStages)
{
    // The second screen's child has a property set that is a list of the wrong record shape.
    const std::string bad = "<node type=\"UISC\" name=\"second\"><node type=\"UISC\" name=\"x\"/></node>";
    // The package compiles as a sound document with three screens and one stage; the damage is
    // done afterwards, in the compiled bytes.
    std::vector<uint8_t> bytes = compileUI(package("three", node("UISC", "first") + bad + node("UISC", "third"),
                                                   node("UIST", "stage", node("UISE", "scene"))));
    // Corrupt the second screen: its record's children list becomes a value word.
    QeValuePackage doc;
    // The document is opened here only to find where the second screen's record lies: root
    // dictionary, then the Screens list, then item 1 of that list.
    ASSERT_EQ(qeUIOpenDocument(bytes.data(), uint32_t(bytes.size()), &doc), QE_OK);
    QeUIDocDict root;
    ASSERT_EQ(qeUIRootDict(doc, &root), QE_OK);
    uint32_t word = 0;
    ASSERT_EQ(qeUIDictFind(root, "Screens", &word), QE_OK);
    QeUIDocList screensList, second;
    ASSERT_EQ(qeUIBindList(doc, word, &screensList), QE_OK);
    ASSERT_EQ(qeUIBindList(doc, screensList.item(1), &second), QE_OK);
    // The record's offset from the document base is used again on bytes.data(). The extra 4 skips
    // the record's first word, so the patch lands on the second one, the children list.
    const uint32_t childrenAt = uint32_t(second.list.elements - doc.base) + 4;
    const uint32_t notAList = 0x01000000u;
    memcpy(bytes.data() + childrenAt, &notAList, 4);

    // The reader opens the bytes after the patch, so open itself still succeeds and the failure
    // appears only when the second screen is built.
    QeUIPackageDocument reader(owner, *system.getControlFactories());
    ASSERT_EQ(reader.open(bytes.data(), uint32_t(bytes.size())), QE_OK);
    Done done;
    uint32_t number = 0;
    // QE_EAGAIN means the load is under way, not that it failed; the outcome arrives later through
    // onDone.
    EXPECT_EQ(system.onUIAssetLoad(reader, &number, &onDone, &done), QE_EAGAIN);
    // Runs frames until the callback comes, but ten at the most, so a load that never finishes
    // fails the check on calls instead of hanging the test.
    for (int frame = 0; frame < 10 && done.calls == 0; ++frame)
        system.update(1.0 / 60.0);
    EXPECT_EQ(done.calls, 1);
    // The screen's error is what the callback reports, even though the stages were read after it
    // without trouble.
    EXPECT_EQ(done.result, QE_EIO);
    EXPECT_NE(system.findScreen("first"), nullptr);
    EXPECT_EQ(system.findScreen("second"), nullptr);
    EXPECT_EQ(system.findScreen("third"), nullptr) << "the third screen is not read";
    EXPECT_EQ(system.getStages()->size(), 1u) << "the stages are read all the same";
    // The failed load still left the first screen and the stage registered, so the package has to
    // be unloaded like one that succeeded.
    system.unloadPackage(number);
}

TEST_F(UIPackages, PackagesShareNumbersByNameAndUnknownTypesBecomeLabels)
{
    // Both documents carry the package name "shared" but different screens, so equal numbers can
    // only come from the name. The type XXXX has no factory.
    std::vector<uint8_t> one = compileUI(package("shared", node("UISC", "s1", node("XXXX", "odd")), ""));
    std::vector<uint8_t> two = compileUI(package("shared", node("UISC", "s2"), ""));
    QeUIPackageDocument first(owner, *system.getControlFactories());
    QeUIPackageDocument second(owner, *system.getControlFactories());
    ASSERT_EQ(first.open(one.data(), uint32_t(one.size())), QE_OK);
    ASSERT_EQ(second.open(two.data(), uint32_t(two.size())), QE_OK);
    uint32_t a = 0, b = 0;
    Done done;
    system.onUIAssetLoad(first, &a, &onDone, &done);
    // The second load is started before the first has had a frame, so two loads are pending at
    // once and the loop waits for two callbacks.
    system.onUIAssetLoad(second, &b, &onDone, &done);
    for (int frame = 0; frame < 10 && done.calls < 2; ++frame)
        system.update(1.0 / 60.0);
    EXPECT_EQ(a, b);
    QeUINodeBase* s1 = system.findScreen("s1");
    ASSERT_NE(s1, nullptr);
    ASSERT_EQ(s1->getChildCount(), 1u);
    // The unknown node is replaced, not dropped: the screen keeps its one child, which is now a
    // plain label.
    EXPECT_EQ(s1->getChild(0)->typeTag(), QeUILabel::kTag);
    EXPECT_STREQ(static_cast<QeUIScreen*>(s1)->getName(), "s1");
    // The stand-in is noted, so the missing class can be listed.
    ASSERT_EQ(system.getControlFactories()->getRefusalCount(), 1u);
    // The refusal holds the tag the document asked for, not the tag of the label that took its
    // place.
    EXPECT_EQ(system.getControlFactories()->getRefusal(0).tag, qeFourCC("XXXX"));
    EXPECT_EQ(system.getControlFactories()->getRefusal(0).count, 1u);
    // One call is enough, since both loads go by the same number.
    system.unloadPackage(a);
}

// A class whose factory makes controls of another type.
class MislabelledFactory final : public QeFactory {
public:
    // Registers under the tag MISL, while create makes a QeUILabel, whose own tag is different.
    // That mismatch is what the loader has to notice.
    explicit MislabelledFactory(QeUIOwner* o) : QeFactory(o, qeFourCC("MISL")) {}
    // The label is built in the factory's own storage, so only one control may be alive at a time;
    // a second create would build over the first.
    QeUINodeBase* create() override
    {
        ++live;
        return new (&storage) QeUILabel(owner);
    }
    // Runs the destructor and frees nothing, because the memory is a member of the factory. A
    // plain delete here would hand the heap a pointer it never gave out.
    void destroyNode(QeUINodeBase* node) override
    {
        --live;
        node->~QeUINodeBase();
    }
    uint32_t count() const override { return live; }
    uint32_t objectSize() const override { return sizeof(QeUILabel); }
    // Raw bytes, sized and aligned for one label; no label exists in them until create runs.
    alignas(16) unsigned char storage[sizeof(QeUILabel)];
    uint32_t live = 0;
};

TEST_F(UIPackages, AControlOfAnotherTypeRefusesTheLayoutAndIsNoted)
{
    // The factory is registered before the load, so the tag is known and the reader calls create
    // instead of falling back to a label as it does for an unknown type.
    MislabelledFactory* mislabelled = qeNewFromPool<MislabelledFactory>(&pool, &owner);
    ASSERT_EQ(system.getControlFactories()->add(mislabelled), QE_OK);
    std::vector<uint8_t> bytes = compileUI(package("odd", node("UISC", "s1", node("MISL", "wrong")), ""));
    QeUIPackageDocument document(owner, *system.getControlFactories());
    ASSERT_EQ(document.open(bytes.data(), uint32_t(bytes.size())), QE_OK);
    uint32_t number = 0;
    Done done;
    system.onUIAssetLoad(document, &number, &onDone, &done);
    for (int frame = 0; frame < 10 && done.calls < 1; ++frame)
        system.update(1.0 / 60.0);
    EXPECT_EQ(done.calls, 1);
    // The test asks only that the load fails, without fixing which code it reports.
    EXPECT_NE(done.result, QE_OK);
    EXPECT_EQ(system.findScreen("s1"), nullptr);
    // The refused control must go back through destroyNode of the factory that made it, or live
    // would stay at 1.
    EXPECT_EQ(mislabelled->live, 0u);
    QeUIFactoryRegistry::Refusal noted = system.getControlFactories()->getRefusal(0);
    EXPECT_EQ(noted.tag, qeFourCC("MISL"));
    EXPECT_EQ(noted.count, 1u);
    // A refused load may leave the number at 0, and then there is no package to unload.
    if (number != 0)
        system.unloadPackage(number);
}

TEST_F(UIPackages, NodePropertiesReadAsTyped)
{
    // Longer than the 31 characters an entry keeps, so the cut can be seen below.
    const std::string longName(40, 'n');
    // Two faults are planted among sound properties: the button's "enabled" is written as a uint32
    // instead of a bool, and the "listed" button has a list where its property set belongs.
    std::vector<uint8_t> bytes = compileUI(package(
        "props",
        node("UISC", "screen",
             "<uint32 name=\"priority\" value=\"5\"/><bool name=\"hideOnClose\" value=\"false\"/>"
             "<float name=\"delayForClose\" value=\"0.5\"/>" +
                 node("UIEN", "entry", "<text name=\"TriggerName\" value=\"" + longName + "\"/>") +
                 node("UIBT", "button", "<text name=\"StringId\" value=\"hello\"/><bool name=\"focusable\" value=\"false\"/>"
                                        "<uint32 name=\"enabled\" value=\"0\"/>") +
                 node("UIBT", "listed", "<list name=\"property\"/>")),
        ""));
    QeUIPackageDocument reader(owner, *system.getControlFactories());
    ASSERT_EQ(reader.open(bytes.data(), uint32_t(bytes.size())), QE_OK);
    // buildScreen returns QE_OK in spite of the bad property set, so the error can be seen only
    // through this scope, which must be open before the build.
    QeErrnoScope errors;
    QeUINodeBase* screen = nullptr;
    ASSERT_EQ(reader.buildScreen(0, &screen), QE_OK);
    roots.push_back(screen);
    const QeUIScreen* s = static_cast<const QeUIScreen*>(screen);
    EXPECT_EQ(s->getPriority(), 5u);
    const QeUIEntry* entry = static_cast<const QeUIEntry*>(screen->getChild(0));
    EXPECT_EQ(strlen(entry->getTriggerName()), 31u) << "a 40-character trigger name keeps 31";
    QeUINodeBase* button = screen->getChild(1);
    EXPECT_EQ(button->getFlags() & QeUINodeBase::focusable, 0u);
    // The value 0 would disable the button if it were converted. The type does not match, so it is
    // ignored, while the correctly typed "focusable" beside it takes effect.
    EXPECT_NE(button->getFlags() & QeUINodeBase::enabled, 0u) << "a mistyped bool keeps the default";
    EXPECT_FALSE(screen->getChild(2)->isBound()) << "a property set that is no dictionary binds nothing";
    EXPECT_EQ(errors.code, QE_EIO);

    // Keys match without regard to case; a reader's typed getters say why they fail.
    QeValuePackage doc;
    ASSERT_EQ(qeUIOpenDocument(bytes.data(), uint32_t(bytes.size()), &doc), QE_OK);
    QeUIDocDict root;
    ASSERT_EQ(qeUIRootDict(doc, &root), QE_OK);
    const QeUIPropertyReader rootReader(doc, root);
    char text[64];
    EXPECT_EQ(rootReader.readText("packagename", text, sizeof(text)), QE_OK);
    EXPECT_STREQ(text, "props");
    uint32_t number = 0;
    // The two failures stay apart: QE_EFAULT for a key that is there with another type, QE_ESRCH
    // for a key that is not there.
    EXPECT_EQ(rootReader.getUInt("PackageName", &number), QE_EFAULT);
    EXPECT_EQ(rootReader.getUInt("absent", &number), QE_ESRCH);
    QeUIString grown;
    EXPECT_EQ(rootReader.readGrowableText("PACKAGENAME", grown), QE_OK);
    EXPECT_STREQ(grown.c_str(), "props");
}

// Builds a screen and a stage straight from the reader, without loading the package into the
// system, so it sees the links as the document gives them.
TEST_F(UIPackages, SamplePackageReadsItsLinksAndAttributes)
{
    std::ifstream in(qetest::sourceDir() + "/data/ui/test/sample_package.xml");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes = compileUI(text.str());
    QeUIPackageDocument reader(owner, *system.getControlFactories());
    ASSERT_EQ(reader.open(bytes.data(), uint32_t(bytes.size())), QE_OK);
    EXPECT_STREQ(reader.packageName(), "sample");
    ASSERT_EQ(reader.screenCount(), 2u);
    QeUINodeBase* screen = nullptr;
    ASSERT_EQ(reader.buildScreen(0, &screen), QE_OK);
    roots.push_back(screen);
    QeUINodeBase* play = screen->getChild(0);
    ASSERT_NE(play->getEventLinks(), nullptr);
    ASSERT_EQ(play->getEventLinks()->size(), 1u);
    // A link stands for one signal of its node and holds the pins that signal feeds; each pin
    // names the target object and the target's own pin by hash.
    const QeUILink* link = (*play->getEventLinks())[0];
    EXPECT_EQ(link->id, qeUIHashName("activated"));
    ASSERT_EQ(link->pins.size(), 1u);
    const QeUIPin* pin = link->pins[0];
    EXPECT_EQ(pin->toPin, qeUIHashName("open"));
    EXPECT_EQ(pin->toObject, qeUIHashName("sample_options"));
    uint32_t slot = 0;
    float delay = 0.0f;
    // Attributes are read by id and type together, so the test has to ask for "slot" as an
    // unsigned integer and "delay" as a float.
    EXPECT_EQ(qeUIGetUIntAttribute(pin->attributes, qeUIHashName("slot"), &slot), QE_OK);
    EXPECT_EQ(slot, 2u);
    EXPECT_EQ(qeUIGetFloatAttribute(pin->attributes, qeUIHashName("delay"), &delay), QE_OK);
    EXPECT_FLOAT_EQ(delay, 0.5f);
    // The std::string on the right makes this compare the text; two plain char pointers would
    // compare addresses.
    EXPECT_EQ(static_cast<QeUIEntry*>(screen->getChild(1))->getTriggerName(), std::string("sample_start"));
    QeUINodeBase* stage = nullptr;
    ASSERT_EQ(reader.buildStage(0, &stage), QE_OK);
    roots.push_back(stage);
    QeUIScene* sceneB = static_cast<QeUIStage*>(stage)->findChildByName("sample_scene_b");
    ASSERT_NE(sceneB, nullptr);
    EXPECT_FLOAT_EQ(static_cast<QeUIStage*>(stage)->findChildByName("sample_scene_a")->getPositionX(), 0.5f);
}

// The table remembers recent finds in fewer slots than it has keys: keys sharing a slot take
// it in turn, and each find still gives its own key's record.
TEST_F(UIPackages, EveryOverrideKeyFindsItsOwnRecordWhateverItFoundBefore)
{
    QeUIOverrideTable& table = *system.getOverrides();
    constexpr uint32_t kNames = 200;
    for (uint32_t i = 0; i < kNames; ++i) {
        QeUIOverride record;
        // The tint repeats the index, so a record returned for the wrong key shows up by its value
        // as well as by its key.
        record.tint = i;
        table.set(("shared_slot_" + std::to_string(i)).c_str(), record);
    }
    for (uint32_t pass = 0; pass < 3; ++pass) {
        for (uint32_t n = 0; n < kNames; ++n) {
            // Changes the order between passes so that keys meet different neighbours in the
            // shared slots. Passes 0 and 2 step by 7, giving 0, 7, 14 and, at n = 29, 203 % 200 =
            // 3; 7 and 200 share no factor, so each key comes up once per pass. Pass 1 runs from
            // 199 down to 0.
            const uint32_t i = pass == 1 ? kNames - 1 - n : (n * 7) % kNames;
            const uint32_t key = qeUIHashName(("shared_slot_" + std::to_string(i)).c_str());
            const QeUIOverride* found = table.find(key);
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->key, key) << i;
            EXPECT_EQ(found->tint, i) << i;
        }
    }
    // Looks the key up before it exists, so that a miss kept by the table would be caught when the
    // key is defined below.
    EXPECT_EQ(table.find(qeUIHashName("shared_slot_none")), nullptr);
    QeUIOverride later;
    later.tint = 7;
    table.set("shared_slot_none", later);
    ASSERT_NE(table.find(qeUIHashName("shared_slot_none")), nullptr) << "a key missed once is found once defined";
    EXPECT_EQ(table.find(qeUIHashName("shared_slot_none"))->tint, 7u);
}

TEST_F(UIPackages, OverridesKeepTheirLastDefinitionWhole)
{
    // Loads a layout that has nothing but overrides and destroys its root at once. The definitions
    // stay in the system's table, which is what the test looks at.
    auto readInto = [&](const std::string& overrides) {
        std::vector<uint8_t> bytes = compileUI("<layout name=\"o\" type=\"Scene\"><overrides>" + overrides + "</overrides></layout>");
        QeUIElementBase* root = nullptr;
        EXPECT_EQ(load(bytes, &root), QE_OK);
        destroy(root);
    };
    QeUIOverrideTable& table = *system.getOverrides();
    readInto("<override name=\"tinted\" tintred=\"255\" tintgreen=\"0\" tintblue=\"0\" tintalpha=\"255\"/>");
    QeUIOverride* tinted = table.find(qeUIHashName("tinted"));
    ASSERT_NE(tinted, nullptr);
    EXPECT_EQ(tinted->setBits, uint32_t(QeUIOverride::tintSet));
    // Red and alpha are 255 and fill the two outer bytes; green and blue are 0 and leave the
    // middle ones empty.
    EXPECT_EQ(tinted->tint, 0xFF0000FFu);
    // The second definition has no tint. It replaces the record instead of merging with it: the
    // tint bit goes and the colour falls back to its default. The address stays the same, so a
    // pointer found earlier now shows the new values.
    readInto("<override name=\"tinted\" transform=\"2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1\"/>");
    EXPECT_EQ(table.find(qeUIHashName("tinted")), tinted) << "redefined in place";
    EXPECT_EQ(tinted->setBits, uint32_t(QeUIOverride::transformSet));
    EXPECT_EQ(tinted->tint, QeUIOverride::kOpaqueBlack);

    struct Case {
        std::string source;
        const char* name;
        bool present;
        uint32_t bits;
    };
    // A definition can exist with no bits set: a tint without its alpha does not count, and
    // neither does a filter name in lower case. An override without a name takes the one nested in
    // it down too, while one nested in a named override is defined in its own right.
    const Case cases[] = {
        {"<override name=\"three\" tintred=\"1\" tintgreen=\"2\" tintblue=\"3\"/>", "three", true, 0},
        {"<override name=\"clamp\" addressMode=\"CLAMP\"/>", "clamp", true, QeUIOverride::samplerSet},
        {"<override name=\"lower\" filter=\"min_mag_mip_point\"/>", "lower", true, 0},
        {"<override name=\"rt\" rtTexInput=\"ui_off_screen_rt_0\"/>", "rt", true, QeUIOverride::renderTargetSet},
        {"<override tintred=\"1\"><override name=\"orphan\"/></override>", "orphan", false, 0},
        {"<override name=\"outer\"><override name=\"inner\" hue=\"1\" saturation=\"2\" value=\"3\"/></override>", "inner", true,
         QeUIOverride::hsvSet},
    };
    for (const Case& c : cases) {
        // Definitions pile up in the table from row to row, so each row needs a name that no
        // earlier row has used.
        readInto(c.source);
        QeUIOverride* found = table.find(qeUIHashName(c.name));
        EXPECT_EQ(found != nullptr, c.present) << c.source;
        if (found != nullptr) {
            EXPECT_EQ(found->setBits, c.bits) << c.source;
        }
    }
    EXPECT_EQ(table.find(qeUIHashName("clamp"))->addressMode, QeUIOverride::clamp);
    // The unrecognised filter name leaves the record at its default filter.
    EXPECT_EQ(table.find(qeUIHashName("lower"))->filter, QeUIOverride::minMagMipLinear);
}

TEST_F(UIPackages, PackedAttributeBlocks)
{
    const uint32_t ids[] = {1, 2};
    const QeUIAttributeType types[] = {QeUIAttributeType::ui32, QeUIAttributeType::mat4};
    uint8_t* block = nullptr;
    // Builds the block from two parallel arrays, one entry per id and type pair; the values are
    // written afterwards with qeUISetAttribute.
    ASSERT_EQ(qeUIBuildAttributes(pool, ids, types, 2, &block), QE_OK);
    EXPECT_EQ(qeUIAttributesSize(block), 88u) << "4 + (8 + 4) + (8 + 64)";
    EXPECT_EQ(qeUIFindAttribute(block, 3, QeUIAttributeType::ui32), nullptr) << "the walk stops after the last entry";
    const uint32_t seven = 7;
    EXPECT_EQ(qeUISetAttribute(block, 1, QeUIAttributeType::ui32, &seven), QE_OK);
    uint32_t read = 0;
    EXPECT_EQ(qeUIGetUIntAttribute(block, 1, &read), QE_OK);
    EXPECT_EQ(read, 7u);
    float real = 0.0f;
    // The id exists but holds an integer. The getter refuses the wrong type and does not convert
    // the 7 to a float.
    EXPECT_EQ(qeUIGetFloatAttribute(block, 1, &real), QE_EINVAL) << "another type";
    // The block was built from this pool and belongs to the caller, so the test returns it there.
    pool.deallocate(block);
    EXPECT_EQ(qeUIAttributeTypeOf(qeValueTypeMatrix4()), QeUIAttributeType::mat4);
    EXPECT_EQ(qeUIAttributeTypeOf(qeValueTypeShortName()), QeUIAttributeType::shortName);
    EXPECT_EQ(qeUIAttributeTypeOf(qeValueTypeAssetGuid()), QeUIAttributeType::other) << "no code of its own";
    // Types without a code of their own share "other", which has a size of 0 and so no room for a
    // value in a block.
    EXPECT_EQ(qeUIAttributeBytes(QeUIAttributeType::other), 0u);
}

} // namespace uicore
