// Layout documents: the stepwise loader, what each element reads of its record, and malformed
// documents. Sources are written in the project's layout form and compiled as ui_builder does.
#include "QeUIDocRig.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/elements/QeUIGeometryCache.h"
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/values/QeValuePackage.h"
#include "support/QeTestSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace qevo;

namespace uicore {

namespace {

std::string layout(const std::string& body, const std::string& overrides = "")
{
    return "<layout name=\"t\" type=\"Scene\">" + (overrides.empty() ? "" : "<overrides>" + overrides + "</overrides>") +
           body + "</layout>";
}

std::string element(const char* name, const char* type, uint32_t id, const std::string& inner = "")
{
    return std::string("<element name=\"") + name + "\" type=\"" + type + "\" elementId=\"" + std::to_string(id) +
           "\">" + inner + "</element>";
}

std::string param(const char* name, const char* value)
{
    return std::string("<param name=\"") + name + "\" value=\"" + value + "\"/>";
}

std::string readSource(const char* relative)
{
    std::ifstream in(qetest::sourceDir() + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

using UILayout = UIDocs;

TEST_F(UILayout, EmptyRootCompletesInTheFirstStepAndEachChildTakesOneMore)
{
    struct Case {
        std::string body;
        QEerrno first;
        uint32_t steps;
    };
    const Case cases[] = {
        {"", QE_OK, 0},
        {element("A", "eNull", 1), QE_EAGAIN, 1},
        {element("A", "eNull", 1, element("A1", "eNull", 2)) + element("B", "eNull", 3), QE_EAGAIN, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = compileUI(layout(c.body));
        QeValuePackage package;
        ASSERT_EQ(qeUIOpenDocument(bytes.data(), uint32_t(bytes.size()), &package), QE_OK);
        QeUILayoutLoader loader(owner, *system.getElementFactories(), nullptr, package);
        EXPECT_EQ(loader.begin(), c.first) << c.body;
        uint32_t steps = 0;
        QEerrno err = c.first;
        while (err == QE_EAGAIN) {
            err = loader.step();
            ++steps;
        }
        EXPECT_EQ(err, QE_OK);
        EXPECT_EQ(steps, c.steps) << c.body;
        destroy(loader.takeRoot());
    }
}

TEST_F(UILayout, SampleLayoutReadsDepthFirstWithItsSettings)
{
    std::vector<uint8_t> bytes = compileUI(readSource("data/ui/test/sample_layout.xml"));
    std::vector<uint8_t> again = compileUI(readSource("data/ui/test/sample_layout.xml"));
    EXPECT_EQ(bytes, again) << "the same source gives the same bytes";
    QeUIElementBase* root = nullptr;
    std::vector<std::string> order;
    ASSERT_EQ(load(bytes, &root, nullptr, &order), QE_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "A1", "A2", "B"}));
    QeUIElementBase* a = at(root, {0});
    QeUIElementBase* a1 = at(root, {0, 0});
    QeUIElementBase* a2 = at(root, {0, 1});
    QeUIElementBase* b = at(root, {1});
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->className(), "QeUIGenericElement");
    EXPECT_EQ(a->getPass(), 3) << "\"OSD\" is lower-cased to the osd pass";
    EXPECT_EQ(a->getLayer(), 3);
    EXPECT_EQ(a->getPlayerContext(), 2) << "player3";
    EXPECT_EQ(a1->getLayer(), 4) << "a text element draws one layer above its parent";
    EXPECT_EQ(a1->getPass(), 3) << "inherited";
    EXPECT_EQ(a2->getStage(), 0) << "mask";
    EXPECT_EQ(a2->getInputSlot(), 5) << "ui_off_screen_rt_1 under player 3";
    EXPECT_EQ(b->getOutputSlot(), 8) << "ui_off_screen_rt_0 without a context: the shared one";
    EXPECT_EQ(b->getTransform().row[3].x, 0.0f);
    EXPECT_EQ(a->getElementId(), 101u);
    EXPECT_FALSE(a->isCullable()) << "an osd element is not frustum-culled";
    EXPECT_FALSE(root->isCullable());
    EXPECT_TRUE(b->isCullable());
    const QeUIStackerElement* stacker = static_cast<const QeUIStackerElement*>(b);
    EXPECT_EQ(stacker->axis, 1) << "\"bottom\" stacks along +y";
    EXPECT_FLOAT_EQ(stacker->gap, 0.25f);
    ASSERT_EQ(a->getGeometryCount(), 1u);
    EXPECT_EQ(a->getGeometry(0)->assetId, 0x1001u);
    EXPECT_EQ(a->getGeometry(0)->box.min.z, 0.0f);
    EXPECT_EQ(a2->getGeometry(0)->box.min.z, -1.0f) << "z mirrored, bounds swapped";
    EXPECT_EQ(a2->getGeometry(0)->box.max.z, 0.0f);
    destroy(root);
}

TEST_F(UILayout, ParametersAndKindsReadAsWritten)
{
    struct Case {
        std::string params;
        const char* type;
        uint8_t pass, stage, layer, context, inputSlot;
        bool alwaysActive;
    };
    const Case cases[] = {
        {param("ePass.passId", "somewhere"), "eNull", 2, 1, 0, 4, 15, false},
        {param("ePass.passID", "2d"), "eNull", 1, 1, 0, 4, 15, false},
        {param("eStage.stageID", "translucent"), "eNull", 2, 1, 0, 4, 15, false},
        {param("eLayer.layer", "15"), "eNull", 2, 1, 15, 4, 15, false},
        {param("eLayer.layerId", "0x3"), "eNull", 2, 1, 3, 4, 15, false},
        {param("alwaysActive", "yes"), "eNull", 2, 1, 0, 4, 15, false},
        {param("alwaysActive", "true"), "eNull", 2, 1, 0, 4, 15, true},
        {param("eOffScreenRt_Input.offScreenRtID", "ui_off_screen_rt_1"), "eNull", 2, 1, 0, 4, 9, false},
        {param("eOffScreenRt_Input.offScreenRtID", "UI_OFF_SCREEN_RT_0"), "eNull", 2, 1, 0, 4, 15, false},
        {param("ePlayerContext.playerContextID", "Player1"), "eNull", 2, 1, 0, 0, 15, false},
        {param("ePass.passId", "a") + param("ePass.passId", "osd"), "eNull", 2, 1, 0, 4, 15, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = compileUI(layout(element("E", c.type, 7, c.params)));
        QeUIElementBase* root = nullptr;
        ASSERT_EQ(load(bytes, &root), QE_OK) << c.params;
        const QeUIElementBase* e = at(root, {0});
        EXPECT_EQ(e->getPass(), c.pass) << c.params;
        EXPECT_EQ(e->getStage(), c.stage) << c.params;
        EXPECT_EQ(e->getLayer(), c.layer) << c.params;
        EXPECT_EQ(e->getPlayerContext(), c.context) << c.params;
        EXPECT_EQ(e->getInputSlot(), c.inputSlot) << c.params;
        EXPECT_EQ((e->getFlags() & QeUIElementBase::alwaysActive) != 0, c.alwaysActive) << c.params;
        destroy(root);
    }
    // "eLayer.layer" 15 keeps 0 in the field.
    std::vector<uint8_t> bytes = compileUI(layout(element("E", "eNull", 7, param("eLayer.layer", "15"))));
    QeUIElementBase* root = nullptr;
    ASSERT_EQ(load(bytes, &root), QE_OK);
    EXPECT_EQ(at(root, {0})->getDrawSettings() >> 4, 0);
    destroy(root);
}

TEST_F(UILayout, TextLayersFollowTheirParent)
{
    struct Case {
        const char* parentLayer;
        uint8_t textLayer;
    };
    const Case cases[] = {{"3", 4}, {"15", 15}, {"0", 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes =
            compileUI(layout(element("P", "eNull", 1, param("eLayer.layer", c.parentLayer) + element("T", "eText", 2))));
        QeUIElementBase* root = nullptr;
        ASSERT_EQ(load(bytes, &root), QE_OK);
        EXPECT_EQ(at(root, {0, 0})->getLayer(), c.textLayer) << c.parentLayer;
        destroy(root);
    }
}

TEST_F(UILayout, KindReadersTakeTheirParameters)
{
    std::vector<uint8_t> bytes = compileUI(layout(
        element("M", "eMask", 1, param("eMaskSettings.useCustomClipMask", "true") + param("eMaskSettings.customClipMask", "0.1, 0.2")) +
        element("M2", "eMask", 2,
                param("eMaskSettings.useCustomClipMask", "true") + param("eMaskSettings.customClipMask", " 0.1 , 0.2 , 0.3 , 0.4 ") +
                    param("eMaskSettings.viewportTarget", "camera1")) +
        element("S", "eStacker", 3, param("stackerType", "Bottom")) + element("R", "eScroller", 4, param("scrollerType", "h")) +
        element("C", "eCentre", 5, param("centreY", "true")) +
        "<element name=\"K\" type=\"Camera\" elementId=\"6\" fov=\"1.5\" aspect=\"1.75\" isortho=\"false\"/>"));
    QeUIElementBase* root = nullptr;
    ASSERT_EQ(load(bytes, &root), QE_OK);
    const auto* mask = static_cast<const QeUIMaskElement*>(at(root, {0}));
    EXPECT_EQ(mask->clip[2], 1.0f) << "two numbers keep (0, 0, 1, 1)";
    EXPECT_STREQ(mask->viewportTarget, "camera0");
    const auto* mask2 = static_cast<const QeUIMaskElement*>(at(root, {1}));
    EXPECT_FLOAT_EQ(mask2->clip[3], 0.4f);
    EXPECT_STREQ(mask2->viewportTarget, "camera1");
    const auto* stacker = static_cast<const QeUIStackerElement*>(at(root, {2}));
    EXPECT_EQ(stacker->axis, 0) << "\"Bottom\" falls to the default row";
    EXPECT_EQ(stacker->crossMask.y, 0.0f);
    const auto* scroller = static_cast<const QeUIScrollerElement*>(at(root, {3}));
    EXPECT_EQ(scroller->scrollerType, 1);
    EXPECT_FLOAT_EQ(scroller->length, 4.47f);
    const auto* centre = static_cast<const QeUICentreElement*>(at(root, {4}));
    EXPECT_EQ(centre->centringMask.y, 1.0f);
    EXPECT_EQ(centre->centringMask.x, 0.0f);
    const auto* camera = static_cast<const QeUICameraElement*>(at(root, {5}));
    EXPECT_FLOAT_EQ(camera->aspect, 1.75f);
    EXPECT_TRUE(root->findCameraChild() == camera);
    EXPECT_TRUE(camera->getTypeInfo()->isA(&QeUIElementBase::typeInfo));
    EXPECT_FALSE(at(root, {4})->getTypeInfo()->isA(&QeUIElementBase::typeInfo)) << "registered without parent";
    destroy(root);
}

TEST_F(UILayout, SharedGeometryKeepsItsFirstReaderAndEachBoxItsOwnRecord)
{
    // A and B name one asset and box (B's transform is not taken); C names it with another box,
    // as a full-screen fade shares a light's asset, and must keep its own size.
    const std::string geomA = "<geom asset=\"0x77\" transform=\"2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1\" extentsmin=\"0 0 0 1\" extentsmax=\"1 1 1 1\"/>";
    const std::string geomB = "<geom asset=\"0x77\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 5 5 5 1\" extentsmin=\"0 0 0 1\" extentsmax=\"1 1 1 1\"/>";
    const std::string geomC = "<geom asset=\"0x77\" transform=\"1 0 0 0 0 1 0 0 0 0 1 0 5 5 5 1\" extentsmin=\"0 0 0 1\" extentsmax=\"9 9 9 1\"/>";
    std::vector<uint8_t> bytes = compileUI(
        layout(element("A", "eNull", 1, geomA) + element("B", "eNull", 2, geomB) + element("C", "eNull", 3, geomC)));
    QeUIElementBase* root = nullptr;
    ASSERT_EQ(load(bytes, &root), QE_OK);
    QeUIGeometry* a = at(root, {0})->getGeometry(0);
    EXPECT_EQ(a, at(root, {1})->getGeometry(0));
    EXPECT_EQ(a->uses, 2);
    EXPECT_EQ(a->transform.row[0].x, 2.0f);
    EXPECT_EQ(a->box.max.x, 1.0f);
    QeUIGeometry* c = at(root, {2})->getGeometry(0);
    ASSERT_NE(c, a);
    EXPECT_EQ(c->uses, 1);
    EXPECT_EQ(c->box.max.x, 9.0f);
    EXPECT_EQ(c->transform.row[3].x, 5.0f);
    EXPECT_EQ(system.getGeometryCache()->size(), 2u);
    destroy(root);
    EXPECT_EQ(system.getGeometryCache()->size(), 0u) << "the last use frees each record";
}

TEST_F(UILayout, SkippedElementLeavesWithItsSubtreeAndItsBinding)
{
    std::vector<uint8_t> bytes = compileUI(layout(
        element("A", "eNull", 1) +
        element("S", "eSkip", 50, param("skip", "yes") + element("S1", "eNull", 51, element("S2", "eNull", 52))) +
        element("B", "eNull", 2)));
    QeUIElementBase* root = nullptr;
    std::vector<std::string> order;
    ASSERT_EQ(load(bytes, &root, nullptr, &order), QE_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B"})) << "the skipped element's children are never read";
    EXPECT_EQ(root->getChildCount(), 2u);
    EXPECT_EQ(skips->count(), 0u) << "its block is back";
    EXPECT_EQ(events().findBinding(50), nullptr) << "its id binding is released";
    EXPECT_NE(events().findBinding(1), nullptr);
    destroy(root);
    EXPECT_EQ(events().findBinding(1), nullptr);
    EXPECT_EQ(system.getElementFactories()->liveElements(), 0u);
}

TEST_F(UILayout, SecondElementOfAnIdStaysUnbound)
{
    std::vector<uint8_t> bytes = compileUI(layout(element("A", "eNull", 9) + element("B", "eNull", 9)));
    QeUIElementBase* root = nullptr;
    ASSERT_EQ(load(bytes, &root), QE_OK);
    EXPECT_EQ(at(root, {0})->getElementId(), 9u);
    EXPECT_EQ(at(root, {1})->getElementId(), 0u);
    EXPECT_EQ(events().findBinding(9)->useCount(), 1u);
    destroy(root);
}

// Malformed documents: each gives its code, frees what it built and leaves no binding.
namespace {

// Offsets of parts of a compiled layout, for the corruptions below.
struct LayoutParts {
    QeValuePackage package;
    QeUIDocDict root;
    QeUIDocList children;    // the root's children
    QeUIDocDict first;       // the first child
    QeUIDocList firstChildren;
};

bool findParts(std::vector<uint8_t>& bytes, LayoutParts* parts)
{
    uint32_t word = 0;
    return qeUIOpenDocument(bytes.data(), uint32_t(bytes.size()), &parts->package) == QE_OK &&
           qeUIRootDict(parts->package, &parts->root) == QE_OK && qeUIDictFind(parts->root, "children", &word) == QE_OK &&
           qeUIBindList(parts->package, word, &parts->children) == QE_OK &&
           qeUIBindDict(parts->package, parts->children.item(0), &parts->first) == QE_OK &&
           qeUIDictFind(parts->first, "children", &word) == QE_OK &&
           qeUIBindList(parts->package, word, &parts->firstChildren) == QE_OK;
}

void putWord(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t word)
{
    memcpy(bytes.data() + offset, &word, 4);
}

} // namespace

TEST_F(UILayout, MalformedDocumentsStopWithTheirCode)
{
    const std::string good = layout(element("A", "eNull", 1, element("A1", "eNull", 2)) + element("B", "eNull", 3));
    std::string deep;
    for (int i = 0; i < 70; ++i)
        deep += "<element name=\"D\" type=\"eNull\" elementId=\"" + std::to_string(100 + i) + "\">";
    for (int i = 0; i < 70; ++i)
        deep += "</element>";
    struct Case {
        const char* name;
        std::string source;
        void (*corrupt)(std::vector<uint8_t>& bytes);
        QEerrno expect;
    };
    const Case cases[] = {
        {"cut file", good, [](std::vector<uint8_t>& b) { b.resize(b.size() - 9); }, QE_EIO},
        {"reference past the end", good,
         [](std::vector<uint8_t>& b) {
             LayoutParts p;
             ASSERT_TRUE(findParts(b, &p));
             const uint32_t at = uint32_t(p.children.list.elements - p.package.base);
             putWord(b, at, 0x80000000u | uint32_t(b.size() + 64));
         },
         QE_EIO},
        {"count too large", good,
         [](std::vector<uint8_t>& b) {
             LayoutParts p;
             ASSERT_TRUE(findParts(b, &p));
             putWord(b, p.firstChildren.list.offset + 4, 0x00FFFFFFu);
         },
         QE_EIO},
        {"reference cycle", good,
         [](std::vector<uint8_t>& b) {
             LayoutParts p;
             ASSERT_TRUE(findParts(b, &p));
             // A's first child becomes A itself.
             putWord(b, uint32_t(p.firstChildren.list.elements - p.package.base), 0x80000000u | p.first.set.offset);
         },
         QE_EIO},
        {"deep nesting", layout(deep), nullptr, QE_EIO},
        {"wrong value type", "<document><dict><uint32 key=\"typeID\">236255155</uint32><text key=\"name\">t</text>"
                             "<list key=\"children\"><dict><uint32 key=\"typeID\">256864421</uint32><text key=\"typeName\">eNull</text>"
                             "<text key=\"name\">A</text><list key=\"params\"/><list key=\"children\"/><uint32 key=\"elementId\">1</uint32>"
                             "<text key=\"transform\">identity</text></dict></list>"
                             "<matrix4 key=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix4></dict></document>",
         nullptr, QE_EIO},
        {"missing key", "<document><dict><uint32 key=\"typeID\">236255155</uint32><text key=\"name\">t</text>"
                        "<list key=\"children\"><dict><uint32 key=\"typeID\">256864421</uint32><text key=\"typeName\">eNull</text>"
                        "<text key=\"name\">A</text><list key=\"params\"/><list key=\"children\"/>"
                        "<matrix4 key=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix4></dict></list>"
                        "<matrix4 key=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix4></dict></document>",
         nullptr, QE_ESRCH},
        {"children not a list", "<document><dict><uint32 key=\"typeID\">236255155</uint32><text key=\"name\">t</text>"
                                "<text key=\"children\">none</text>"
                                "<matrix4 key=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix4></dict></document>",
         nullptr, QE_EIO},
        {"unknown kind", layout(element("A", "eNothing", 1)), nullptr, QE_EIO},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = compileUI(c.source);
        if (c.corrupt != nullptr)
            c.corrupt(bytes);
        QeUIElementBase* root = nullptr;
        EXPECT_EQ(load(bytes, &root), c.expect) << c.name;
        EXPECT_EQ(root, nullptr) << c.name;
        EXPECT_EQ(system.getElementFactories()->liveElements(), 0u) << c.name << ": a failed load frees what it built";
        for (uint32_t id : {1u, 2u, 3u, 100u})
            EXPECT_EQ(events().findBinding(id), nullptr) << c.name;
    }
}

TEST_F(UILayout, LayoutAssetsLoadOverFramesAndUnload)
{
    std::string body;
    for (int i = 0; i < 30; ++i)
        body += element("E", "eNull", uint32_t(200 + i));
    std::vector<uint8_t> bytes = compileUI(layout(body));
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    QeUILayoutAsset asset, broken, empty;
    ASSERT_EQ(asset.bind(bytes.data(), uint32_t(bytes.size())), QE_OK);
    EXPECT_EQ(broken.bind(cut.data(), uint32_t(cut.size())), QE_EIO);
    static double clock = 0.0;
    system.setClock([](void*) { return clock += 1.0; }, nullptr); // every reading 1 ms later
    system.setAssetBudget(10.0f);
    EXPECT_EQ(system.onLayoutAssetLoad(asset), QE_EAGAIN);
    EXPECT_EQ(asset.state, 1);
    EXPECT_EQ(system.onLayoutAssetLoad(broken), QE_EIO);
    EXPECT_EQ(broken.root, nullptr);
    EXPECT_EQ(system.getLoadedLayouts(), 1u) << "a failed layout is loaded without root";
    uint32_t frames = 0;
    while (system.getPendingLayouts() != 0 && frames < 100) {
        system.update(1.0 / 60.0);
        ++frames;
    }
    EXPECT_GT(frames, 1u) << "thirty elements do not fit one frame's budget";
    EXPECT_EQ(asset.state, 0);
    ASSERT_NE(asset.root, nullptr);
    EXPECT_EQ(asset.root->getChildCount(), 30u);
    EXPECT_EQ(system.unloadLayout(broken), QE_OK) << "nothing to release without root";
    EXPECT_EQ(system.unloadLayout(asset), QE_OK);
    EXPECT_EQ(system.unloadLayout(asset), QE_ENOENT);
    EXPECT_EQ(system.unloadLayout(empty), QE_ENOENT);
    EXPECT_EQ(system.getRetiredTrees(), 1u);
    EXPECT_NE(system.getElementFactories()->liveElements(), 0u) << "the tree stays until the frame start";
    system.beginRenderFrame();
    EXPECT_EQ(system.getRetiredTrees(), 0u);
    EXPECT_EQ(system.getElementFactories()->liveElements(), 0u);
}

// The render thread may still draw the last frame's items of an unloaded tree, so the tree goes
// only at the next frame start; its element ids are free at once, for a layout loaded again.
TEST_F(UILayout, AnUnloadedTreeFreesItsIdsAtOnceAndGoesAtTheNextFrameStart)
{
    std::vector<uint8_t> bytes = compileUI(layout(element("A", "eNull", 300) + element("B", "eNull", 301)));
    QeUILayoutAsset first, second;
    ASSERT_EQ(first.bind(bytes.data(), uint32_t(bytes.size())), QE_OK);
    ASSERT_EQ(second.bind(bytes.data(), uint32_t(bytes.size())), QE_OK);
    const auto loadAll = [&](QeUILayoutAsset& asset) {
        const QEerrno err = system.onLayoutAssetLoad(asset);
        EXPECT_TRUE(err == QE_OK || err == QE_EAGAIN) << err;
        for (int frame = 0; frame < 100 && system.getPendingLayouts() != 0; ++frame)
            system.update(1.0 / 60.0);
    };
    loadAll(first);
    ASSERT_NE(first.root, nullptr);
    QeUIElementBase* old = first.root->getChild(0);
    const uint32_t live = system.getElementFactories()->liveElements();
    ASSERT_NE(events().findBinding(300), nullptr);
    EXPECT_EQ(events().findBinding(300)->element, old);

    ASSERT_EQ(system.unloadLayout(first), QE_OK);
    EXPECT_EQ(first.root, nullptr);
    EXPECT_EQ(system.getElementFactories()->liveElements(), live) << "kept for the frame being drawn";
    EXPECT_EQ(old->getElementId(), 0u);
    const QeUIElementBinding* freed = events().findBinding(300);
    EXPECT_TRUE(freed == nullptr || freed->element == nullptr) << "the id is free";

    loadAll(second);
    ASSERT_NE(second.root, nullptr);
    QeUIElementBase* again = second.root->getChild(0);
    ASSERT_NE(events().findBinding(300), nullptr);
    EXPECT_EQ(events().findBinding(300)->element, again) << "the new tree takes the id";
    system.beginRenderFrame();
    EXPECT_EQ(system.getElementFactories()->liveElements(), live) << "only the old tree went";
    ASSERT_NE(events().findBinding(300), nullptr);
    EXPECT_EQ(events().findBinding(300)->element, again);
    EXPECT_EQ(again->getElementId(), 300u);
    EXPECT_EQ(system.unloadLayout(second), QE_OK);

    // Past the trees a frame keeps, one goes at once.
    std::vector<QeUILayoutAsset> assets(QeUISystem::kMaxRetiredTrees + 1);
    for (QeUILayoutAsset& asset : assets) {
        ASSERT_EQ(asset.bind(bytes.data(), uint32_t(bytes.size())), QE_OK);
        loadAll(asset);
    }
    system.beginRenderFrame();
    const uint32_t perTree = live;
    EXPECT_EQ(system.getElementFactories()->liveElements(), perTree * assets.size());
    for (QeUILayoutAsset& asset : assets)
        EXPECT_EQ(system.unloadLayout(asset), QE_OK);
    EXPECT_EQ(system.getRetiredTrees(), QeUISystem::kMaxRetiredTrees);
    EXPECT_EQ(system.getElementFactories()->liveElements(), perTree * QeUISystem::kMaxRetiredTrees);
    system.beginRenderFrame();
    EXPECT_EQ(system.getElementFactories()->liveElements(), 0u);
}

TEST_F(UILayout, DumpAndRebuildGiveTheSameDocument)
{
    std::vector<uint8_t> bytes = compileUI(readSource("data/ui/test/sample_layout.xml"));
    std::string first, second, error;
    ASSERT_TRUE(qetool::dumpUIDocument(bytes.data(), bytes.size(), &first, &error)) << error;
    std::vector<uint8_t> rebuilt = compileUI(first);
    ASSERT_TRUE(qetool::dumpUIDocument(rebuilt.data(), rebuilt.size(), &second, &error)) << error;
    EXPECT_EQ(first, second);
    QeUIElementBase* root = nullptr;
    std::vector<std::string> order;
    ASSERT_EQ(load(rebuilt, &root, nullptr, &order), QE_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "A1", "A2", "B"}));
    destroy(root);
}

} // namespace uicore

namespace uicore {

// The front-end pictures' layout as the build wrote it: loading it defines one override per
// picture, its key the picture's name and its texture the asset of the picture's file.
TEST_F(UILayout, TheFrontEndPicturesLayoutGivesEachPictureItsTexture)
{
    std::ifstream in(qetest::binaryDir() + "/data/fe_art/fe_art_layout.uild", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << "the data build writes data/fe_art/fe_art_layout.uild";
    QeUILayoutAsset asset;
    ASSERT_EQ(asset.bind(bytes.data(), uint32_t(bytes.size())), QE_OK);
    const QEerrno loaded = system.onLayoutAssetLoad(asset);
    for (uint32_t frames = 0; loaded == QE_EAGAIN && system.getPendingLayouts() != 0 && frames < 100; ++frames)
        system.update(1.0 / 60.0);
    EXPECT_EQ(asset.result, QE_OK);
    EXPECT_GE(system.getOverrides()->size(), 100u);
    const struct {
        const char* picture;
        const char* texture;
    } cases[] = {
        {"DriverPortraits.driver_ada", "iaid://ixo_package/ui/pictures/driverportraits/driver_ada.tga"},
        {"Championship_Trophies.Trophy3_Bronze", "iaid://ixo_package/ui/pictures/championship_trophies/trophy3_bronze.tga"},
        {"UnlockBadge.no_unlocks", "iaid://ixo_package/ui/pictures/unlockbadge/no_unlocks.tga"},
        {"LocationImage.oval", "iaid://ixo_package/ui/pictures/locationimage/oval.tga"},
    };
    for (const auto& c : cases) {
        const QeUIOverride* found = system.getOverrides()->find(qeHashDjb2(c.picture, strlen(c.picture)));
        ASSERT_NE(found, nullptr) << c.picture;
        EXPECT_EQ(found->setBits, uint32_t(QeUIOverride::textureSet)) << c.picture;
        EXPECT_EQ(found->texture, qeMd5Hash64(c.texture)) << c.picture;
    }
    EXPECT_EQ(system.unloadLayout(asset), QE_OK);
}

} // namespace uicore
