// Bound data and marshals: the built-in types' text and steps, bindings made before their block,
// a replaced block never read again (through a binding or a node's copy of it), shared bindings
// freed after their last user and an unload, the text table's tags, and marshal formats checked
// before they reach printf.
#include "QeUICoreRig.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIMarshalFormat.h"
#include "architecture/high_level/ui/QeUIMarshals.h"
#include "architecture/high_level/ui/QeUIStringTable.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeString.h"

#include <map>
#include <memory>
#include <string>

using namespace qevo;

namespace {

// The empty body adds nothing to the rig: system, pool and probe(), which the tests use
// unqualified, come from it.
class ui_core_BoundData : public uicore::UICore {};

using uicore::MapSettings;

// Gives the array marshals a selection over a vector it owns. The marshals step the index held by
// QeSelection and read the item through getCurrent(), so one registered block can show a different
// element after each step. The block's size is that of this object, not of the items.
template <class T>
class ArraySelection final : public QeSelection {
public:
    explicit ArraySelection(std::vector<T> v) : items(std::move(v)) {}
    uint32_t count() const override { return uint32_t(items.size()); }
    // An empty vector gives null before items[0] could be formed. Otherwise the index must stay
    // below count(), since the subscript is unchecked. The address points into the vector, so
    // items must not be resized while a marshal may still read it.
    const void* getCurrent() const override { return items.empty() ? nullptr : &items[getIndex()]; }
    std::vector<T> items;
};

// A package with no screens and no stages, so that it can be loaded and unloaded for the side
// effects of the unload alone. The two build calls report an error because there is nothing they
// could build.
class EmptyPackage final : public QeUIPackageReader {
public:
    const char* packageName() const override { return "bound"; }
    uint32_t screenCount() const override { return 0; }
    uint32_t stageCount() const override { return 0; }
    QEerrno buildScreen(uint32_t, QeUINodeBase**) override { return QE_EIO; }
    QEerrno buildStage(uint32_t, QeUINodeBase**) override { return QE_EIO; }
};

// Where keepTrace stores its lines. The hook receives nothing but the trace's own two strings, so
// the destination has to be reached through a global. Null means that lines are dropped.
std::vector<std::string>* traced = nullptr;
void keepTrace(const char*, const char* message)
{
    if (traced != nullptr)
        traced->push_back(message);
}

} // namespace

// Drives each marshal through the same sequence: register a block, bind to it by name and type,
// read the text, step up, read, step down, read, release. The table holds the expected text and
// the expected return value of each step.
TEST_F(ui_core_BoundData, BuiltInMarshalsShowAndStep)
{
    uint32_t uintValue = 9;
    int32_t intValue = -4;
    // Negative on purpose: the float row gives no min yet expects 0.000000, so this marshal's
    // range starts at zero by default. The int row shows -4 and has no such floor.
    float floatValue = -2.5f;
    double doubleValue = 1.25;
    uint8_t boolByte = 2;
    QeFixedString<16> engineText("engine");
    const char* plainText = "plain";
    ArraySelection<uint32_t> uints({3, 5, 8});
    ArraySelection<const char*> texts({"one", "two"});
    ArraySelection<int32_t> ints({-1, 2});
    ArraySelection<float> floats({0.5f});
    ArraySelection<double> doubles({1.0, 2.0});
    ArraySelection<QeFixedString<8>> engineTexts({QeFixedString<8>("red"), QeFixedString<8>("blue")});
    QeFixedString<8> green("green");
    // The second entry is null. Its row expects the step onto it to succeed and the text to read
    // "green" throughout.
    ArraySelection<const QeStringBase*> engineTextPointers({&green, nullptr});
    // The first word is the position that the steps move, the second its range. One step up and
    // one down must bring the position back to 1. With a range of 0 both steps are refused and the
    // position stays 0.
    uint32_t slider[2] = {1, 3};
    uint32_t emptySlider[2] = {0, 0};
    struct Case {
        const char* block;
        void* data;
        uint32_t size;
        const char* type;
        // What the row adds to the name and type, which the loop fills in itself.
        std::map<std::string, std::string> settings;
        const char* text;     // before stepping
        // The expected result of increment(): false when nothing was stepped, as for plain text or
        // a list of one item.
        bool incremented;
        const char* afterUp;  // text after increment
        bool decremented;
        const char* afterDown;
    };
    // The uint row shows that the text is clamped and the stored value is not. 9 steps by 3 to 12,
    // which shows as 10 because of max. The step down still shows 10, so it does not use the
    // increment setting of 3, which would have given 9. In the ints row, -1 shows as 0 because of
    // min, then the next element shows as 2.
    const Case cases[] = {
        {"uint", &uintValue, 4, "MarshalUInt", {{"max", "10"}, {"increment", "3"}}, "9", true, "10", true, "10"},
        {"int", &intValue, 4, "MarshalInt", {{"format", "%+d pts"}}, "-4 pts", true, "-3 pts", true, "-4 pts"},
        {"float", &floatValue, 4, "MarshalFloat", {}, "0.000000", true, "0.000000", false, "0.000000"},
        {"double", &doubleValue, 8, "MarshalDouble", {{"format", "%.2f"}}, "1.25", true, "2.25", true, "1.25"},
        {"bool", &boolByte, 1, "MarshalBool", {}, "False", true, "False", true, "True"},
        {"engineText", &engineText, sizeof(engineText), "MarshalString", {}, "engine", false, "engine", false, "engine"},
        {"plainText", &plainText, sizeof(plainText), "MarshalConstCharPtr", {}, "plain", false, "plain", false, "plain"},
        {"uints", &uints, sizeof(uints), "MarshalUIntArray", {}, "3", true, "5", true, "3"},
        {"texts", &texts, sizeof(texts), "MarshalConstCharPtrArray", {}, "one", true, "two", true, "one"},
        {"ints", &ints, sizeof(ints), "MarshalIntArray", {{"min", "0"}}, "0", true, "2", true, "0"},
        {"floats", &floats, sizeof(floats), "MarshalFloatArray", {{"format", "%.1f"}}, "0.5", false, "0.5", false, "0.5"},
        {"doubles", &doubles, sizeof(doubles), "MarshalDoubleArray", {{"format", "%.0f"}}, "1", true, "2", true, "1"},
        {"engineTexts", &engineTexts, sizeof(engineTexts), "MarshalStringArray", {}, "red", true, "blue", true, "red"},
        {"pointers", &engineTextPointers, sizeof(engineTextPointers), "MarshalStringPtrArray", {}, "green", true, "green", true, "green"},
        {"slider", slider, sizeof(slider), "MarshalSlider", {}, "", true, "", true, ""},
        {"emptySlider", emptySlider, sizeof(emptySlider), "MarshalSlider", {}, "", false, "", false, ""},
    };
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    for (const Case& c : cases) {
        // The block is registered before the binding is read here, so the binding resolves at
        // once. BindingsFollowTheirBlocks covers the opposite order.
        ASSERT_EQ(registry.add(c.block, c.data, c.size), QE_OK) << c.block;
        MapSettings settings;
        settings.values = c.settings;
        settings.values["name"] = c.block;
        settings.values["type"] = c.type;
        QeUIDataBinding* binding = qeUIReadDataBinding(registry, *system.getMarshals(), settings);
        ASSERT_NE(binding, nullptr);
        // A type name that the system's marshals do not know would show up here, before the text
        // checks give a less clear failure.
        ASSERT_NE(binding->getMarshal(), nullptr) << c.type;
        QeUIString text;
        binding->getText(text, 0);
        EXPECT_STREQ(text.c_str(), c.text) << c.type;
        EXPECT_EQ(binding->increment(), c.incremented) << c.type;
        binding->getText(text, 0);
        EXPECT_STREQ(text.c_str(), c.afterUp) << c.type;
        EXPECT_EQ(binding->decrement(), c.decremented) << c.type;
        binding->getText(text, 0);
        EXPECT_STREQ(text.c_str(), c.afterDown) << c.type;
        registry.releaseBinding(binding);
    }
    // Only 1 shows as True. Starting from 2, the step up gives 0 and still shows False, and the
    // step down gives 1, so the final byte proves both steps wrote to the block.
    EXPECT_EQ(boolByte, 1) << "a byte of 2 shows False and steps to 0, then to 1";
    EXPECT_EQ(slider[0], 1u);
    EXPECT_EQ(emptySlider[0], 0u) << "no range: no underflow";

    // The loop has stepped this value, so it is set back before the exact numbers are checked. The
    // limit is tested before the step, not after: 9 is below 10, so 3 is added and gives 12; 12 is
    // not below 10, so the second step is refused.
    uintValue = 9;
    MapSettings past;
    past.values = {{"name", "uint"}, {"type", "MarshalUInt"}, {"max", "10"}, {"increment", "3"}};
    QeUIDataBinding* shared = qeUIReadDataBinding(registry, *system.getMarshals(), past);
    EXPECT_TRUE(shared->increment());
    EXPECT_EQ(uintValue, 12u) << "an increment below max is not clamped";
    EXPECT_FALSE(shared->increment()) << "at or past max it stays";
    registry.releaseBinding(shared);
    // One below the largest int32_t, so adding 10 in 32 bits would overflow. The step still
    // returns true because the value moved by one.
    int32_t top = 2147483646;
    ASSERT_EQ(registry.add("top", &top, 4), QE_OK);
    MapSettings big;
    big.values = {{"name", "top"}, {"type", "MarshalInt"}, {"increment", "10"}};
    QeUIDataBinding* saturating = qeUIReadDataBinding(registry, *system.getMarshals(), big);
    EXPECT_TRUE(saturating->increment());
    EXPECT_EQ(top, 2147483647) << "held at the type's limit, never overflowed";
    registry.releaseBinding(saturating);
}

// An integer array shows its current element held inside the marshal's range.
TEST_F(ui_core_BoundData, IntArrayShowsItsElementClampedToItsRange)
{
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    // With a range of 0 to 9, the first element is above it, the second below and the third
    // inside: 12 shows as 9, -3 as 0, and 4 as itself.
    ArraySelection<int32_t> values({12, -3, 4});
    ASSERT_EQ(registry.add("digits", &values, sizeof(values)), QE_OK);
    MapSettings settings;
    settings.values = {{"name", "digits"}, {"type", "MarshalIntArray"}, {"min", "0"}, {"max", "9"}};
    QeUIDataBinding* binding = qeUIReadDataBinding(registry, *system.getMarshals(), settings);
    ASSERT_NE(binding, nullptr);
    const char* const shown[] = {"9", "0", "4"};
    // The step at the end of each pass selects the element that the next pass reads, so the order
    // of the expected texts is the order of the vector.
    for (const char* expected : shown) {
        QeUIString text;
        binding->getText(text, 0);
        EXPECT_STREQ(text.c_str(), expected) << "element " << values.getIndex();
        binding->increment();
    }
    registry.releaseBinding(binding);
}

TEST_F(ui_core_BoundData, BindingsFollowTheirBlocks)
{
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    MapSettings settings;
    settings.values = {{"name", "score"}, {"type", "MarshalUInt"}};
    QeUIDataBinding* early = qeUIReadDataBinding(registry, *system.getMarshals(), settings);
    // Filled beforehand so that the test can tell an output left alone from one set to empty. An
    // unresolved binding must leave the caller's text as it was.
    QeUIString text("unchanged");
    early->getText(text, 0);
    EXPECT_STREQ(text.c_str(), "unchanged") << "no block yet";
    EXPECT_FALSE(early->increment());
    // -1 marks an unresolved binding, which keeps it apart from a resolved list with 0 items.
    EXPECT_EQ(early->count(), -1);

    uint32_t score = 7;
    ASSERT_EQ(registry.add("score", &score, sizeof(score)), QE_OK);
    early->getText(text, 0);
    EXPECT_STREQ(text.c_str(), "7") << "resolved when the block arrived";

    // The replaced block's memory is freed: a read of it would be caught by AddressSanitizer.
    std::unique_ptr<uint32_t> old(new uint32_t(1));
    ASSERT_EQ(registry.add("lap", old.get(), 4), QE_OK);
    // The settings are reused under another name, which gives a second binding. The one for
    // "score" keeps following its own block.
    settings.values["name"] = "lap";
    QeUIDataBinding* lap = qeUIReadDataBinding(registry, *system.getMarshals(), settings);
    lap->getText(text, 0);
    EXPECT_STREQ(text.c_str(), "1");
    uint32_t fresh = 2;
    // Adding a name that is already registered replaces its block and succeeds. The replacement
    // must be in place before the old memory is freed, because until then the binding still points
    // to the old block.
    ASSERT_EQ(registry.add("lap", &fresh, 4), QE_OK);
    old.reset();
    lap->getText(text, 0);
    EXPECT_STREQ(text.c_str(), "2");
    ASSERT_EQ(registry.remove("lap"), QE_OK);
    EXPECT_FALSE(lap->increment()) << "withdrawn: unresolved";
    // The first removal took the name out, so a second one is an error and not a silent success.
    EXPECT_EQ(registry.remove("lap"), QE_EINVAL);
    // Just "score" is left: replacing "lap" did not add a second entry, and one removal was enough
    // to withdraw it.
    EXPECT_EQ(registry.getBlockCount(), 1u);
    registry.releaseBinding(early);
    registry.releaseBinding(lap);
}

// Hides its node and counts the asks.
class HidingMarshal final : public QeUIDataSource {
public:
    void adjustVisible(QeUIDataBinding&, uint32_t, bool* visible) override
    {
        // Counting here lets the test tell a marshal that was not asked from one that was asked
        // and had no effect.
        ++asked;
        *visible = false;
    }
    const char* typeName() const override { return "HidingMarshal"; }
    int asked = 0;
};

// The node keeps what it read of its binding between frames: each change of the block or the
// marshal must still reach it at once.
TEST_F(ui_core_BoundData, ANodesBoundValueFollowsEveryChangeOfItsBlockAndMarshal)
{
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    MapSettings settings;
    // No type is given, so the binding starts with no marshal set by these settings; the test puts
    // one on it later.
    settings.values = {{"name", "speed"}};
    QeUINodeBase* node = probe("speedometer");
    // The node takes over the binding's reference, so the test releases the node at the end and
    // not the binding.
    ASSERT_EQ(node->setBoundData(qeUIReadDataBinding(registry, *system.getMarshals(), settings), 0), QE_OK);
    node->update(0.0f);
    EXPECT_EQ(node->getBoundValue(4), nullptr) << "no block yet";

    uint32_t first = 1;
    ASSERT_EQ(registry.add("speed", &first, sizeof(first)), QE_OK);
    // There is no update() between add() and this read: the registry has to reach the node's kept
    // copy itself, without waiting for the next frame.
    EXPECT_EQ(node->getBoundValue(4), &first) << "published after the first read";
    // The argument is the number of bytes the caller means to read. The block has 4, so asking for
    // 8 gives null and not a pointer that would be read past its end.
    EXPECT_EQ(node->getBoundValue(8), nullptr) << "shorter than asked";
    node->update(0.0f);

    // The replaced memory is freed: a read through a stale copy would be caught by AddressSanitizer.
    std::unique_ptr<uint32_t> replaced(new uint32_t(2));
    ASSERT_EQ(registry.add("speed", replaced.get(), sizeof(uint32_t)), QE_OK);
    EXPECT_EQ(node->getBoundValue(4), replaced.get());
    uint32_t fresh = 3;
    ASSERT_EQ(registry.add("speed", &fresh, sizeof(fresh)), QE_OK);
    // Freed only after the next block is registered, and again with no update() before the read,
    // so a node that refreshed its copy once per frame would return the freed address here.
    replaced.reset();
    EXPECT_EQ(node->getBoundValue(4), &fresh);

    HidingMarshal hider;
    // The binding keeps a plain pointer to this local object, so the test has to take it off again
    // before the function ends.
    node->getBoundData()->binding->setMarshal(&hider, nullptr);
    node->update(0.0f);
    EXPECT_EQ(hider.asked, 1) << "a marshal given after the reads is asked";
    EXPECT_FALSE(node->isShown());

    ASSERT_EQ(registry.remove("speed"), QE_OK);
    EXPECT_EQ(node->getBoundValue(4), nullptr) << "withdrawn";
    node->update(0.0f);
    EXPECT_EQ(hider.asked, 1) << "an unresolved binding's marshal is not asked";
    // Releasing the node does not destroy the binding, which stays in the registry until an unload
    // collects it. Without this line it would keep the address of hider after hider is gone.
    node->getBoundData()->binding->setMarshal(nullptr, nullptr);
    node->release();
}

TEST_F(ui_core_BoundData, OptionListsAreBlocksTheArrayMarshalsStep)
{
    // The game's option lists: items given by the list, with no addresses of their own.
    class Colours final : public QeBoundList {
    public:
        uint32_t count() const override { return 3; }
        const char* textAt(uint32_t i) const override { return i == 0 ? "red" : i == 1 ? "green" : "blue"; }
        // Gives 5, 15 and 25 for the three items, so the number shown identifies the index it came
        // from.
        int32_t numberAt(uint32_t i) const override { return int32_t(i) * 10 + 5; }
    } colours;
    // Two selections over one list, each with its own index. The second is kept for the part where
    // the registry is down.
    QeSelection chosen(colours);
    QeSelection later(colours);
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    const uint32_t blocksBefore = registry.getBlockCount();
    ASSERT_EQ(registry.addBuffer("colour_collection", &chosen), QE_OK);
    EXPECT_EQ(registry.getBlockCount(), blocksBefore + 1);

    struct Row {
        const char* type;
        const char* before;
        const char* afterNext;
    };
    // The rows depend on their order because they step the same selection. The first moves it from
    // 0 to 1, the second from 1 to 2, and the third reads 25 at index 2 and wraps to index 0,
    // which shows 5.
    const Row rows[] = {
        {"MarshalStringArray", "red", "green"},
        {"MarshalConstCharPtrArray", "green", "blue"},
        {"MarshalIntArray", "25", "5"}, // wraps past the last item
    };
    // The bindings are kept unreleased so that one can still be asked after its selection is
    // withdrawn. None of them is used after the shutdown below.
    std::vector<QeUIDataBinding*> made;
    for (const Row& row : rows) {
        MapSettings settings;
        settings.values = {{"name", "colour_collection"}, {"type", row.type}};
        QeUIDataBinding* binding = qeUIReadDataBinding(registry, *system.getMarshals(), settings);
        ASSERT_NE(binding, nullptr);
        made.push_back(binding);
        QeUIString text;
        binding->getText(text, 0);
        EXPECT_STREQ(text.c_str(), row.before) << row.type;
        EXPECT_TRUE(binding->increment()) << row.type;
        binding->getText(text, 0);
        EXPECT_STREQ(text.c_str(), row.afterNext) << row.type;
    }
    EXPECT_EQ(chosen.getIndex(), 0u) << "three steps of a list of three";

    // Withdrawn with its selection: the bindings read nothing more of it.
    registry.removeSelection(&chosen);
    EXPECT_EQ(registry.find("colour_collection"), nullptr);
    EXPECT_EQ(registry.getBlockCount(), blocksBefore);
    EXPECT_FALSE(made[0]->increment());

    // Registered while the registry is down: published when it comes up.
    registry.shutdown();
    ASSERT_EQ(registry.addBuffer("colour_collection", &later), QE_OK);
    // init() publishes the selections registered while the registry was down, so the binding read
    // next finds its block with no second addBuffer().
    ASSERT_EQ(registry.init(pool), QE_OK);
    MapSettings settings;
    settings.values = {{"name", "colour_collection"}, {"type", "MarshalStringArray"}};
    QeUIDataBinding* binding = qeUIReadDataBinding(registry, *system.getMarshals(), settings);
    ASSERT_NE(binding, nullptr);
    QeUIString text;
    binding->getText(text, 0);
    EXPECT_STREQ(text.c_str(), "red");
    registry.releaseBinding(binding);
    registry.removeSelection(&later);

    // A 48-character name fits the list table, not a block.
    const std::string longest(QeUIBoundDataRegistry::kMaxName, 'n');
    // The error covers the block alone: the selection is still recorded and find() returns it. A
    // caller that gets this error must therefore still call removeSelection() before the selection
    // is destroyed.
    EXPECT_EQ(registry.addBuffer(longest.c_str(), &later), QE_EINVAL);
    EXPECT_EQ(registry.find(longest.c_str()), &later);
    registry.removeSelection(&later);
}

TEST_F(ui_core_BoundData, NodesShareABindingUntilAnUnload)
{
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    MapSettings settings;
    settings.values = {{"name", "coins"}, {"type", "MarshalInt"}};
    QeUINodeBase* a = probe("a");
    QeUINodeBase* b = probe("b");
    // Counts are compared with this starting value, so bindings that already exist do not matter.
    const uint32_t before = registry.getBindingCount();
    ASSERT_EQ(a->setBoundData(qeUIReadDataBinding(registry, *system.getMarshals(), settings), 0), QE_OK);
    // The same name and type give back the existing binding with one more reference. The different
    // second argument belongs to the node's side and does not split the binding.
    ASSERT_EQ(b->setBoundData(qeUIReadDataBinding(registry, *system.getMarshals(), settings), 1), QE_OK);
    EXPECT_EQ(a->getBoundData()->binding, b->getBoundData()->binding);
    EXPECT_EQ(a->getBoundData()->binding->getReferences(), 2u);
    EXPECT_EQ(registry.getBindingCount(), before + 1);
    a->release();
    b->release();
    EXPECT_EQ(registry.getBindingCount(), before + 1) << "kept until an unload collects it";
    EmptyPackage package;
    uint32_t number = 0;
    // The load is needed just to obtain a package number to unload. The unload is what collects
    // bindings whose references have gone, whatever package it is for.
    ASSERT_EQ(system.onUIAssetLoad(package, &number, nullptr, nullptr), QE_OK);
    EXPECT_EQ(system.unloadPackage(number), QE_OK);
    EXPECT_EQ(registry.getBindingCount(), before);
}

TEST_F(ui_core_BoundData, TheTextTableExpandsKnownTagsAndDropsUnknownOnes)
{
    QeUIStringTable table(pool);
    int32_t laps = 3;
    float best = 61.5f;
    ASSERT_EQ(table.addInt("laps", &laps, "%d"), QE_OK);
    ASSERT_EQ(table.addFloat("best", &best, "%.1f"), QE_OK);
    int32_t other = 9;
    // Reports success but changes nothing: had the second entry won, the expansion below would
    // show 9 and not 3.
    ASSERT_EQ(table.addInt("laps", &other, "%d"), QE_OK);
    QeUIString source("Lap [laps] of [missing]! Best [best]");
    QeUIString out;
    table.expand(source, out);
    EXPECT_STREQ(out.c_str(), "Lap 3 of ! Best 61.5") << "a present key keeps its first entry";
    // Only the variable is changed, not the table. The table holds the address given to addInt(),
    // so the variable must outlive its entry.
    laps = 4;
    table.expand(source, out);
    EXPECT_STREQ(out.c_str(), "Lap 4 of ! Best 61.5") << "values are read when expanded";
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    // The table itself is the block here, and the marshal finds the tags' values through it.
    ASSERT_EQ(registry.add("lapTable", &table, sizeof(table)), QE_OK);
    MapSettings settings;
    settings.values = {{"name", "lapTable"}, {"type", "MarshalMarkupParser"}};
    QeUIDataBinding* markup = qeUIReadDataBinding(registry, *system.getMarshals(), settings);
    // Unlike the value marshals, this one takes its input from the output string: the text passed
    // in is the template and is replaced by its expansion.
    QeUIString shown("Lap [laps]");
    markup->getText(shown, 0);
    EXPECT_STREQ(shown.c_str(), "Lap 4") << "the marshal expands the output's own text";
    registry.releaseBinding(markup);
    QeUIString name("Ada");
    // Unlike addInt(), bindText() replaces a key that is already present, so "laps" now gives
    // "Ada" and no longer a number.
    ASSERT_EQ(table.bindText("laps", &name, "%s"), QE_OK);
    table.expand(QeUIString("[laps"), out);
    EXPECT_STREQ(out.c_str(), "Ada") << "an unclosed tag runs to the end";
}

TEST_F(ui_core_BoundData, MarshalFormatsAreCheckedBeforeUse)
{
    struct Case {
        const char* format;
        QeUIValueKind kind;
        bool accepted;
    };
    // A format passes with exactly one conversion, of the value's kind; %% is plain text. A second
    // conversion or a * would make printf read an argument that was not passed, %n would write to
    // memory, and %lld expects a wider one. Huge widths and precisions are refused as well. The
    // last row has one valid conversion but is 33 characters long, so the length is limited too.
    const Case cases[] = {
        {"%u laps", QeUIValueKind::unsignedInteger, true},
        {"%05.1f s", QeUIValueKind::floating, true},
        {"100%% %d", QeUIValueKind::signedInteger, true},
        {"%-12s", QeUIValueKind::text, true},
        {"%d", QeUIValueKind::floating, false},
        {"%s", QeUIValueKind::unsignedInteger, false},
        {"%d %d", QeUIValueKind::signedInteger, false},
        {"%n", QeUIValueKind::signedInteger, false},
        {"%999999u", QeUIValueKind::unsignedInteger, false},
        {"%.999f", QeUIValueKind::floating, false},
        {"%*d", QeUIValueKind::signedInteger, false},
        {"%lld", QeUIValueKind::signedInteger, false},
        {"no conversion", QeUIValueKind::text, false},
        {"trailing %", QeUIValueKind::text, false},
        {"%u and thirty-one more characters", QeUIValueKind::unsignedInteger, false},
    };
    std::vector<std::string> lines;
    // Set before the hook is installed, so that no line arrives without a place to go.
    traced = &lines;
    QeTraceHook previous = qeSetTraceHook(&keepTrace);
    for (const Case& c : cases) {
        EXPECT_EQ(qeUICheckMarshalFormat(c.format, c.kind), c.accepted) << c.format;
        QeUIMarshalValue value{};
        value.kind = c.kind;
        // Serves both integer kinds; the floating and text kinds set their own member below, so
        // that each format reads an argument of its kind.
        value.u = 7;
        if (c.kind == QeUIValueKind::floating)
            value.f = 7.0;
        if (c.kind == QeUIValueKind::text)
            value.s = "7";
        QeUIString out;
        QeUIString expected;
        // Empties the list for each case, so the count checked below belongs to this format alone.
        lines.clear();
        qeUIFormatMarshalValue(out, c.format, value);
        if (!c.accepted) {
            // A refused format falls back to the default one for its kind, so both outputs must
            // match. This call runs before the lines are counted, so the single line expected also
            // shows that the default format is accepted without a trace.
            qeUIFormatMarshalValue(expected, qeUIDefaultMarshalFormat(c.kind), value);
            EXPECT_STREQ(out.c_str(), expected.c_str()) << c.format;
            EXPECT_EQ(lines.size(), 1u) << "one trace line: " << c.format;
        } else {
            EXPECT_TRUE(lines.empty()) << c.format;
        }
    }
    // The earlier hook is put back first, then the pointer is cleared, because lines is a local
    // and must not be reachable after the test returns.
    qeSetTraceHook(previous);
    traced = nullptr;
}
