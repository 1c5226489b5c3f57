// The text element and its glyph batches: properties and the override block ("fontcolour" sets
// the outer colour too), the style fallback, anchoring to the box, setText's unchanged-text
// check, and the nodes the glyphs go to (20 per node, one page per node, characters without an
// effect take no room, a truncated line ends in the ellipsis).
#include "architecture/high_level/ui/elements/QeUITextElement.h"

#include "../QeUIDocRig.h"
#include "QeUITextFixture.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"
#include "architecture/high_level/ui/text/QeUITextBatches.h"
#include "architecture/high_level/ui/text/QeUITextLayout.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using namespace uicore;

namespace {

// The elements become children of the scene, so the first one is found at path {0} from the root.
std::string textLayout(const std::string& elements)
{
    return "<layout name=\"t\" type=\"Scene\">" + elements + "</layout>";
}

// The params are written in the order given, which matters where one property sets what another
// also sets. Values go in unescaped, so they must not hold quotation marks, ampersands or angle
// brackets.
std::string textElement(const char* name, uint32_t id, const std::vector<std::pair<const char*, const char*>>& params)
{
    std::string out = std::string("<element name=\"") + name + "\" type=\"eText\" elementId=\"" + std::to_string(id) + "\">";
    for (const auto& p : params)
        out += std::string("<param name=\"") + p.first + "\" value=\"" + p.second + "\"/>";
    return out + "</element>";
}

// Stands for the control a text element shows: answers `shown` (none when null) and counts asks.
class TextSource final : public QeUINodeBase {
public:
    explicit TextSource(QeUIOwner* o) : QeUINodeBase(o) {}
    const char* className() const override { return "TextSource"; }
    uint32_t typeTag() const override { return qeFourCC("TTXS"); }
    bool getDisplayText(QeUIString& out) const override
    {
        // The ask is counted before the null check, so an ask that gets no text counts as well.
        ++asks;
        if (shown == nullptr)
            return false;
        out.assign(shown);
        return true;
    }
    uint32_t getOverrideKey() const override
    {
        ++placings;
        return 0;
    }
    // Only the pointer is kept, so the string must outlive the walks that ask for it; the tests
    // use literals.
    const char* shown = nullptr;
    // The counters are mutable because the queries that raise them are const.
    mutable int asks = 0;
    mutable int placings = 0; // the walk asks for the override as it places the element
};

class UIText : public UIDocs {
protected:
    void SetUp() override
    {
        UIDocs::SetUp();
        // The font comes before any element is loaded, since a text given at load is laid out only
        // if its font is there. The tests below rely on a mono character advancing 0.5 at height
        // 1.
        uifont::loadMono(*system.getFontManager());
        QeUITextStyle* style = system.getFontManager()->createStyle("t");
        strcpy(style->fontName, "mono");
        style->height = 1;
        style->wrapping = QE_UI_WRAP_WORDWRAP;
    }
    // The one text element has id 7, the id a TextSource binds to in order to become its control.
    // The call overwrites root, so a test that loads twice destroys the first tree and clears root
    // in between.
    QeUITextElement* loadOne(const std::vector<std::pair<const char*, const char*>>& params)
    {
        bytes = compileUI(textLayout(textElement("T", 7, params)));
        EXPECT_EQ(QE_OK, load(bytes, &root));
        return root != nullptr ? static_cast<QeUITextElement*>(at(root, {0})) : nullptr;
    }
    void TearDown() override
    {
        // The tree goes before the base fixture takes down the system it was loaded into. A test
        // that destroys root itself sets it to null, so that it is not destroyed a second time
        // here.
        if (root != nullptr)
            destroy(root);
        UIDocs::TearDown();
    }
    // One walk of the tree into the render plug-in; the text blocks it received.
    uint32_t walk()
    {
        QeUIRenderPlugin& plugin = *system.getRenderPlugin();
        // Without the reset the blocks of earlier walks would still be counted.
        plugin.resetFill();
        QeUIWalkContext context;
        context.plugin = &plugin;
        context.overrides = system.getOverrides();
        // Both matrices are the identity, so a text directly under the scene gets its own
        // transform as its world position.
        root->update(kQeUIIdentity, kQeUIIdentity, 0, 0, context);
        return plugin.getTextBlockCount();
    }
    // A frame as the UI system walks it: prepare, then the walk.
    uint32_t frame()
    {
        // The prepare has to come first: it asks the control for its text and lays out a changed
        // one, and the walk then draws that answer without asking again.
        root->prepare();
        return walk();
    }
    std::vector<uint8_t> bytes;
    QeUIElementBase* root = nullptr;
};

} // namespace

TEST_F(UIText, PropertiesFillTheOverrideBlock)
{
    QeUITextElement* text = loadOne({{"style", "t"},
                                     {"fontcolour", "0x11223344"},
                                     {"textscale", "2"},
                                     {"case", "UPPER"},
                                     {"valign", "left"},
                                     {"wrapping", "Truncate"},
                                     {"inheritlh", "3"},
                                     {"previewWidth", "2"},
                                     {"previewHeight", "-1"}});
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("t", text->getStyle()->name);
    const QeUITextStyleOverride* o = text->getOverride();
    ASSERT_NE(nullptr, o);
    // The four bytes are stored in reverse order: 0x11223344 becomes 0x44332211.
    EXPECT_EQ(0x44332211u, o->fontColour);
    EXPECT_EQ(0x44332211u, o->outerColour) << "\"fontcolour\" sets the outer colour too";
    const uint32_t expected = QeUITextStyleOverride::fontColourSet | QeUITextStyleOverride::outerColourSet |
                              QeUITextStyleOverride::textScaleSet | QeUITextStyleOverride::caseSet |
                              QeUITextStyleOverride::valignSet | QeUITextStyleOverride::wrappingSet |
                              QeUITextStyleOverride::inheritLineHeightSet;
    // The flags are compared whole, so a property that was not given must not raise its bit, and
    // the two preview sizes raise none. The valign bit is set even though its text was not
    // recognised.
    EXPECT_EQ(expected, o->flags);
    const QeUITextStyle effective = qeUIEffectiveStyle(*text->getStyle(), o);
    EXPECT_EQ(1, effective.textCase);
    EXPECT_EQ(QE_UI_ALIGN_TOP, effective.valign) << "an unknown valign text is top";
    EXPECT_EQ(QE_UI_WRAP_TRUNCATE, effective.wrapping);
    // The given 3 is reduced to 1, so the setting acts as a yes or no.
    EXPECT_EQ(1, effective.inheritLineHeight);
    EXPECT_EQ(2.0f, effective.textScale);
    // A negative preview size extends the box on the minimum side: height -1 gives min.y = -1,
    // while width 2 gives max.x = 2.
    EXPECT_EQ(-1.0f, text->getTextExtentsMin().y);
    EXPECT_EQ(2.0f, text->getTextExtentsMax().x);
}

TEST_F(UIText, OuterColourAfterFontColourKeepsItsOwn)
{
    // The order counts: "fontcolour" writes both colours, then "fontOuterColour" replaces the
    // outer one.
    QeUITextElement* text = loadOne({{"fontcolour", "0x11223344"}, {"fontOuterColour", "0xAABBCCDD"}});
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0x44332211u, text->getOverride()->fontColour);
    EXPECT_EQ(0xDDCCBBAAu, text->getOverride()->outerColour);
}

TEST_F(UIText, UnknownStyleGivesTestDefault)
{
    QeUITextElement* text = loadOne({{"style", "nothing_of_that_name"}});
    ASSERT_NE(nullptr, text);
    const QeUITextStyle& style = *text->getStyle();
    EXPECT_STREQ("testdefault", style.name);
    EXPECT_STREQ("Groboldov_3d", style.fontName);
    EXPECT_EQ(QE_UI_WRAP_TRUNCATE, style.wrapping);
    EXPECT_FLOAT_EQ(0.15f, style.depth);
    EXPECT_FLOAT_EQ(0.3f, style.height);
    EXPECT_EQ(nullptr, text->getOverride()) << "nothing overridden, no block";
}

TEST_F(UIText, RightAlignmentAnchorsToTheBox)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"halign", "right"}, {"boxWidth", "4"}});
    ASSERT_NE(nullptr, text);
    EXPECT_FLOAT_EQ(-4.0f, text->getTransform().row[3].x);
    text->setBoxWidth(6);
    // The anchor is worked out from the new width and replaces the old one; adding it up would
    // give -10.
    EXPECT_FLOAT_EQ(-6.0f, text->getTransform().row[3].x);
}

TEST_F(UIText, CentreAlignmentAnchorsToHalfTheBox)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"halign", "Centre"}, {"boxWidth", "4"}});
    ASSERT_NE(nullptr, text);
    // Half of the 4 wide box lies to the left of the origin.
    EXPECT_FLOAT_EQ(-2.0f, text->getTransform().row[3].x);
}

TEST_F(UIText, SameTextTwiceDoesNoWorkUnlessScrolling)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"boxWidth", "10"}, {"debugText", "aa bb"}});
    ASSERT_NE(nullptr, text);
    ASSERT_NE(0, text->getTextFlags() & QE_UI_TEXT_LAID_OUT);
    ASSERT_EQ(1u, text->getLayout()->lines.size());
    // At 0.5 a character "aa" is 1 wide, so a new layout in this box would break the text into two
    // lines. That makes the single line below proof that none took place.
    text->setBoxWidth(1);
    // The length includes the terminator, here 5 characters and 1.
    text->setText("aa bb", 6);
    EXPECT_EQ(1u, text->getLayout()->lines.size()) << "an unchanged text is not laid out again";
    text->startTicker(10);
    text->setText("aa bb", 6);
    EXPECT_FLOAT_EQ(-0.12f, text->getScrollOffset()) << "a ticker lays out every time";
    text->setText("cc", 3);
    // Each layout moves the ticker by -0.12, so going on from the old offset would give -0.24.
    EXPECT_FLOAT_EQ(-0.12f, text->getScrollOffset()) << "a new text restarts the ticker from 0";
}

TEST_F(UIText, MissingFontKeepsTheTextUntilItLoads)
{
    QeUITextStyle* later = system.getFontManager()->createStyle("later");
    strcpy(later->fontName, "not_yet");
    QeUITextElement* text = loadOne({{"style", "later"}, {"debugText", "aa"}});
    ASSERT_NE(nullptr, text);
    EXPECT_NE(nullptr, text->getText());
    EXPECT_EQ(0, text->getTextFlags() & QE_UI_TEXT_LAID_OUT);
    // The style is changed in place under the element, which stands for the font arriving: the
    // next layout looks the font up by name and finds it.
    strcpy(later->fontName, "mono");
    EXPECT_TRUE(text->layout());
}

TEST_F(UIText, AFontThatGoesAndComesBackIsLaidOutAgainWithoutItsOldGlyphs)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"debugText", "aaa"}, {"alwaysActive", "true"}});
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(1u, walk());
    QeUIFontManager& fonts = *system.getFontManager();
    // Both halves have to go, because a font that still has one part stays in the manager.
    ASSERT_EQ(QE_OK, fonts.unloadFontMetadata("mono"));
    ASSERT_EQ(QE_OK, fonts.unloadFontEffects("mono"));
    ASSERT_EQ(nullptr, fonts.find("mono")) << "both halves gone, the font record goes";
    EXPECT_EQ(0u, walk()) << "no font, nothing drawn (and nothing read of the freed one)";
    EXPECT_NE(nullptr, text->getText()) << "the text waits for its font";
    uifont::loadMono(fonts);
    ASSERT_EQ(1u, walk());
    EXPECT_EQ(3u, system.getRenderPlugin()->getTextBlock(0).node.instanceCount);
    // The node must point to the font record made by the reload, not to the one its glyphs were
    // first built from.
    EXPECT_EQ(fonts.find("mono"), system.getRenderPlugin()->getTextBlock(0).node.font);
}

TEST_F(UIText, UnboundTextDrawsOnlyWhenAlwaysActive)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"debugText", "aaa"}});
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(0u, walk()) << "no control, no drawing";
    // The first tree is destroyed and root cleared before the second load replaces the pointer.
    destroy(root);
    root = nullptr;
    text = loadOne({{"style", "t"}, {"debugText", "aaa"}, {"alwaysActive", "true"}});
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(1u, walk());
    EXPECT_EQ(3u, system.getRenderPlugin()->getTextBlock(0).node.instanceCount);
}

TEST_F(UIText, GlyphsFillNodesOfTwentyPerPage)
{
    struct Row {
        const char* text;
        std::vector<uint32_t> counts;
        std::vector<uint16_t> pages;
    };
    // The row below keeps only a pointer into this string, so the string has to live as long as
    // the rows.
    const std::string fortyFive(45, 'a');
    // In "aZa" the Z lies on page 1. The second a still joins the first in the node of page 0, so
    // the nodes hold 2 and 1 glyphs instead of splitting into three at each change of page.
    const Row rows[] = {
        {fortyFive.c_str(), {20, 20, 5}, {0, 0, 0}},
        {"aZa", {2, 1}, {0, 1}},
    };
    for (const Row& row : rows) {
        QeUITextElement* text = loadOne({{"style", "t"}, {"alwaysActive", "true"}});
        ASSERT_NE(nullptr, text);
        text->setText(row.text, uint32_t(strlen(row.text) + 1));
        ASSERT_EQ(row.counts.size(), walk()) << row.text;
        for (size_t i = 0; i < row.counts.size(); ++i) {
            const QeUITextBatchNode& node = system.getRenderPlugin()->getTextBlock(uint32_t(i)).node;
            EXPECT_EQ(row.counts[i], node.instanceCount) << row.text << " node " << i;
            EXPECT_EQ(row.pages[i], node.page) << row.text << " node " << i;
            EXPECT_TRUE(node.constants == text->getBatches()->nodes[0].constants) << "copies keep the constants";
        }
        destroy(root);
        root = nullptr;
    }
}

TEST_F(UIText, CharacterWithoutEffectTakesNoRoom)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"alwaysActive", "true"}, {"debugText", "a#a"}});
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(1u, walk());
    const QeUITextBatchNode& node = system.getRenderPlugin()->getTextBlock(0).node;
    ASSERT_EQ(2u, node.instanceCount);
    EXPECT_FLOAT_EQ(0.0f, node.instances[0].position.x);
    // The second a stands at 0.5, right after the first; had the # kept its room it would stand at
    // 1.0.
    EXPECT_FLOAT_EQ(0.5f, node.instances[1].position.x);
}

TEST_F(UIText, TruncatedLineEndsInTheEllipsis)
{
    // The first word alone is 8 * 0.5 = 4 wide and does not fit the box of 3. The characters kept
    // stand at 0, 0.5 and 1.0, and the ellipsis follows at 1.5.
    QeUITextElement* text = loadOne(
        {{"style", "t"}, {"alwaysActive", "true"}, {"wrapping", "truncate"}, {"boxWidth", "3"}, {"debugText", "abcdefgh xy"}});
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(1u, walk());
    const QeUITextBatchNode& node = system.getRenderPlugin()->getTextBlock(0).node;
    ASSERT_EQ(4u, node.instanceCount) << "three characters, then the ellipsis; nothing after";
    EXPECT_FLOAT_EQ(1.0f, node.instances[2].position.x);
    EXPECT_FLOAT_EQ(1.5f, node.instances[3].position.x);
    // These bytes are U+2026 in UTF-8, the form in which effects are named.
    EXPECT_STREQ("\xE2\x80\xA6", node.instances[3].effect->name);
}

TEST_F(UIText, EdgeFadeIsSetOnlyWhenAsked)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"alwaysActive", "true"}, {"debugText", "abcd"}});
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(1u, walk());
    EXPECT_EQ(QeUITextBatchNode::kNoFade, system.getRenderPlugin()->getTextBlock(0).node.edgeFade[2]);
    destroy(root);
    root = nullptr;
    text = loadOne({{"style", "t"}, {"alwaysActive", "true"}, {"debugText", "abcd"},
                    {"eTextFade.edgeFadeRangePercentage", "0.25"}});
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(1u, walk());
    const QeUITextBatchNode& node = system.getRenderPlugin()->getTextBlock(0).node;
    // The first two values are the left and right ends of the text, and the third is the range as
    // given.
    EXPECT_FLOAT_EQ(0.0f, node.edgeFade[0]);
    EXPECT_FLOAT_EQ(2.0f, node.edgeFade[1]) << "four characters of 0.5";
    EXPECT_FLOAT_EQ(0.25f, node.edgeFade[2]);
}

TEST_F(UIText, MovingReemitsAndOpacityRebuildsTheNodes)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"alwaysActive", "true"}, {"debugText", "ab"}});
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(1u, walk());
    QeMatrix4 m = text->getTransform();
    m.row[3].x = 2;
    text->setTransform(m);
    ASSERT_EQ(1u, walk());
    EXPECT_FLOAT_EQ(2.0f, system.getRenderPlugin()->getTextBlock(0).node.world.row[3].x);
    // "ab" is 1 wide, so its centre lies 0.5 right of the new origin at 2.
    EXPECT_NEAR(2.5f, text->getBoundingSphere().x, 0.3f);
    QeUIElementBinding* binding = text->getBinding();
    ASSERT_NE(nullptr, binding);
    // The opacity is a 16-bit field inside the state word. It is cleared and set alone so that the
    // other state bits survive; 0x7FFF of 0xFFFF is just under one half.
    binding->state = (binding->state & ~(0xFFFFu << QeUIElementBinding::kOpacityShift)) |
                     (0x7FFFu << QeUIElementBinding::kOpacityShift);
    ASSERT_EQ(1u, walk());
    // The opacity has to reach both the colour constants and the node's own alpha.
    EXPECT_NEAR(0.5f, system.getRenderPlugin()->getTextBlock(0).node.constants.colours[0].w, 1e-3f);
    EXPECT_NEAR(0.5f, system.getRenderPlugin()->getTextBlock(0).node.alpha, 1e-3f);
}

// Glyphs left where they were keep last frame's spheres; every change that moves or makes them
// again gives the spheres of the new glyphs, as worked out afresh from the batches.
TEST_F(UIText, TheBoundingSphereIsThatOfTheGlyphsDrawn)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"boxWidth", "10"}, {"debugText", "aa"}});
    ASSERT_NE(nullptr, text);
    // The element is not always active, so it draws only because this source, bound to its id,
    // acts as its control.
    TextSource source(&owner);
    ASSERT_EQ(QE_OK, source.bindElementId(7));
    enum Change { kNone, kText, kMove, kFade };
    const struct Step {
        const char* change;
        Change kind;
        const char* shown;
        float x;
        uint32_t glyphs;
    } steps[] = {
        {"first frame", kNone, "ab", 0, 2},   {"unchanged", kNone, "ab", 0, 2},
        {"longer text", kText, "abcd", 0, 4}, {"moved", kMove, "abcd", 3, 4},
        {"unchanged after the move", kNone, "abcd", 3, 4},
        {"faded", kFade, "abcd", 3, 4},       {"the first text again", kText, "ab", 3, 2},
    };
    for (const Step& step : steps) {
        // A text change needs no branch of its own, since the prepare picks up the new answer from
        // the source.
        source.shown = step.shown;
        if (step.kind == kMove) {
            QeMatrix4 m = text->getTransform();
            m.row[3].x = step.x;
            text->setTransform(m);
        }
        if (step.kind == kFade) {
            QeUIElementBinding* binding = text->getBinding();
            ASSERT_NE(nullptr, binding);
            binding->state = (binding->state & ~(0xFFFFu << QeUIElementBinding::kOpacityShift)) |
                             (0x7FFFu << QeUIElementBinding::kOpacityShift);
        }
        ASSERT_EQ(1u, frame()) << step.change;
        EXPECT_EQ(step.glyphs, system.getRenderPlugin()->getTextBlock(0).node.instanceCount) << step.change;
        ASSERT_NE(nullptr, text->getBatches());
        // The spheres are worked out on a copy, so the check does not refresh the element's own
        // and hide a stale one from the next step.
        QeUITextBatches fresh = *text->getBatches();
        const QeVector4 expected = fresh.computeSpheres();
        const QeVector4 sphere = text->getBoundingSphere();
        // Exact equality is meant: the same sums over the same glyphs give the same floats.
        EXPECT_EQ(expected.x, sphere.x) << step.change;
        EXPECT_EQ(expected.y, sphere.y) << step.change;
        EXPECT_EQ(expected.w, sphere.w) << step.change;
        // Glyphs are 0.5 wide, so the centre lies a quarter per glyph from the origin: "abcd"
        // moved to 3 is expected near 3 + 0.25 * 4 = 4.
        EXPECT_NEAR(step.x + 0.25f * float(step.glyphs), sphere.x, 0.3f) << step.change;
    }
    // The source lives on the stack, so it is released by hand before it goes out of scope.
    source.release();
}

// A branch without texts at its set-up is passed over by the prepare, until a text joins it.
TEST_F(UIText, ATextJoiningABranchThatHadNoneAsksItsControl)
{
    QeUIElementFactoryRegistry& kinds = *system.getElementFactories();
    QeUIElementBase* group = kinds.find(QeUIGenericElement::kTag)->create();
    QeUIElementBase* branch = kinds.find(QeUIGenericElement::kTag)->create();
    ASSERT_NE(nullptr, group);
    ASSERT_NE(nullptr, branch);
    ASSERT_EQ(QE_OK, group->attachChild(branch));
    // The set-up runs while neither group nor branch holds a text, which is the state the later
    // attach has to correct.
    ASSERT_EQ(QE_OK, group->initialise());
    auto* text = static_cast<QeUITextElement*>(kinds.find(QeUITextElement::kTag)->create());
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(QE_OK, text->bindElementId(9));
    // The text has its own content, so the ask below comes from the control bound to it and not
    // from the text being empty.
    text->setText("aa", 3);
    TextSource source(&owner);
    ASSERT_EQ(QE_OK, source.bindElementId(9));
    source.shown = "bbb";
    group->prepare();
    EXPECT_EQ(0, source.asks) << "not in the tree yet";
    // The text joins two levels below the group, so the news has to travel through the branch up
    // to the element whose prepare is called.
    ASSERT_EQ(QE_OK, branch->attachChild(text));
    group->prepare();
    EXPECT_EQ(1, source.asks) << "the branch has a text now";
    source.release();
    // Only the group is destroyed by hand, as the other two hang below it. The fixture's root
    // stays null in this test, so its tear-down has no tree to destroy.
    destroy(group);
}

TEST_F(UIText, AFrameAsksTheControlForItsTextOnce)
{
    QeUITextElement* text = loadOne({{"style", "t"}, {"boxWidth", "10"}, {"debugText", "aa"}});
    ASSERT_NE(nullptr, text);
    TextSource source(&owner);
    ASSERT_EQ(QE_OK, source.bindElementId(7));
    struct Step {
        const char* shown;  // the control's answer (null: none)
        bool prepared;      // walked after a prepare, as the UI system does
        int asks;           // asks of the control so far
        int placings;       // times the element was placed so far
        uint32_t glyphs;    // glyphs drawn (0: no text block)
    };
    // The counts run on from step to step. A prepared frame adds one ask, not two, though both
    // prepare and walk need the text. In the third step the walk asks for itself, so the answer
    // from the frame before must not be used again. The step without a text adds an ask but no
    // placing, which leaves 4 and 3.
    const Step steps[] = {
        {"bbb", true, 1, 1, 3},  // the prepare's answer is drawn
        {"cccc", true, 2, 2, 4}, // a changed text is laid out in the prepare and drawn
        {"dd", false, 3, 3, 2},  // a walk without prepare asks for itself
        {nullptr, true, 4, 3, 0}, // nothing to draw: not placed either
        {"ee", true, 5, 4, 2},
    };
    for (const Step& step : steps) {
        source.shown = step.shown;
        // A walk alone skips the prepare, which forces the element to fetch its text while
        // drawing.
        const uint32_t blocks = step.prepared ? frame() : walk();
        EXPECT_EQ(step.asks, source.asks) << (step.shown != nullptr ? step.shown : "(none)");
        EXPECT_EQ(step.placings, source.placings) << (step.shown != nullptr ? step.shown : "(none)");
        ASSERT_EQ(step.glyphs != 0 ? 1u : 0u, blocks);
        if (blocks != 0) {
            EXPECT_EQ(step.glyphs, system.getRenderPlugin()->getTextBlock(0).node.instanceCount);
        }
    }
    text->startTicker(10);
    frame();
    // The control is still asked only once, although the ticker is laid out twice in this frame.
    EXPECT_EQ(6, source.asks);
    // Two steps of -0.12 from the 0 at which the ticker started.
    EXPECT_FLOAT_EQ(-0.24f, text->getScrollOffset()) << "a ticker steps at the prepare and at the draw";
    source.release();
}
