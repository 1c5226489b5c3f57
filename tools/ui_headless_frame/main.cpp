// ui_headless_frame: runs the UI system without a GPU on a UI package and a layout for a number of
// frames of 1/60 s and prints, per frame, the draw items the element walk hands to the render
// plug-in: element name, world transform, colour, render byte, clip slot and sort group (with the
// clip rectangles in use and the number of outlines handed to the debug-line drawer).
//   ui_headless_frame --package P --layout L --frames N [--stages S] [--script input.txt] [--fonts DIR]
//                     [--png out.png [--size WxH]] [--gl-png out.png --shaders DIR] [--no-text]
//                     [--pictures DATA] --dump-items
// --stages loads the package S first: the stages the screens of P open in (a stage is declared once).
// --fonts loads every font (<name>.uifm and <name>.uifd) of DIR before the layout; text blocks are
// then printed too, and --png draws the last frame as camera0 sees it (960 x 540 unless --size
// gives another size, at most 4096 x 4096).
// A script changes elements before a frame's update, one change a line ('#' starts a comment):
//   <frame> show|hide|activate|deactivate|scroll-down|scroll-up <element>
//   <frame> opacity <element> <0-65535>
//   <frame> override <element> <override name>     (the element's driver delivers that override)
//   <frame> fade <element> <0-1>                    (its driver delivers a fade of that much)
//   <frame> picture <element> <picture name>        (its driver binds the picture of that name: the
//                                                    override of that name gives its texture)
//   <frame> scroll-step <element> <x> <y> <z>
//   <frame> move <element> <x> <y> <z>              (the element's translation)
//   <frame> text <element> <words...>               (its driver shows that text)
// and drives the package's nodes as the game would, before the frame's update:
//   <frame> value <block> <0-4294967295>...         (publishes or sets the game value: one to four
//                                                    32-bit numbers, as many each time)
//   <frame> string <block> <words...>               (publishes or sets a game text, as a const char*)
//   <frame> list <block> <item...>                  (publishes a selection of the items, '_' a space;
//                                                    its index is printed after the last frame)
//   <frame> signal <screen> <signal>                (the package's screen sends the signal)
//   <frame> flow <name>                             (a game-flow callback; its calls are printed)
//   <frame> attach <stage> <scene> <screen>         (opens the package's screen in the scene)
//   <frame> listen <stage> <scene> <player>         (the scene reads that player's input)
//   <frame> entry <name>                            (activates the entry point)
//   <frame> press|release <action name...>          (player 0's action goes down or up)
// --gl-png draws the last frame's elements and their text (glyph quads of the --fonts pages) with
// OpenGL through the renderer's UI path, with the built UI shaders of DIR, at the --size;
// --no-text leaves the text out of both pictures, so their elements can be compared.
// --pictures names the data folder whose ui/pictures hold the texture assets overrides name; both
// pictures draw them.
// Elements are named as in the layout. The camera "camera0" stands at (0, 0, 10) looking down -z.
#include "QeFrameGL.h"
#include "QeFramePicture.h"
#include "QeToolFile.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUICamera.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "architecture/high_level/ui/elements/QeUILayoutElementReader.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <cmath>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace qevo;

namespace {

constexpr double kStep = 1.0 / 60.0;
constexpr uint32_t kMaxFrames = 100000;

struct Names {
    std::map<const QeUIElementBase*, std::string> byElement;
    std::map<std::string, QeUIElementBase*> byName;
};

void recordName(void* context, const QeUILayoutElementReader& reader)
{
    auto* names = static_cast<Names*>(context);
    const std::string name(reader.name, reader.nameLength);
    names->byElement[reader.element] = name;
    if (names->byName.find(name) == names->byName.end())
        names->byName[name] = reader.element;
}

// Stands for the control that drives an element: it delivers the override the script names.
class ScriptDriver final : public QeUINodeBase {
public:
    explicit ScriptDriver(QeUIOwner* owner) : QeUINodeBase(owner) {}
    const char* className() const override { return "ScriptDriver"; }
    uint32_t typeTag() const override { return 0x52444353u; } // "SCDR"
    uint32_t getOverrideKey() const override { return key; }
    bool getBoundObject(uint32_t* out) const override
    {
        *out = picture;
        return picture != 0;
    }
    bool getDisplayText(QeUIString& out) const override
    {
        if (shown.empty())
            return false;
        out = shown.c_str();
        return true;
    }
    uint32_t key = 0;
    uint32_t picture = 0;
    std::string shown;
};

// Player 0's actions as the script holds them.
class ScriptInput final : public QeUIInputContext {
public:
    bool hasPlayerMap(int32_t player) const override { return player == 0; }
    bool sampleAction(int32_t player, uint32_t actionId, QeUIActionSample* out) const override
    {
        if (player != 0)
            return false;
        const bool down = held.count(actionId) != 0;
        const bool wasDown = heldBefore.count(actionId) != 0;
        *out = QeUIActionSample{down && !wasDown, !down && wasDown, down, down ? 1.0f : 0.0f};
        return true;
    }
    void endFrame() { heldBefore = held; }
    std::set<uint32_t> held;
    std::set<uint32_t> heldBefore;
};

// A game-flow callback the script registered: each call is kept with its data until printed.
struct FlowWatch {
    std::string name;
    QeUISystem* system;
    std::vector<std::string>* calls;
};

void onFlowCalled(void* object)
{
    const FlowWatch* watch = static_cast<const FlowWatch*>(object);
    watch->calls->push_back("flow " + watch->name + " data " + std::to_string(watch->system->getFlowCallData()));
}

class OutlineCounter final : public QeUIDebugLineSink {
public:
    void drawLines(const QeMatrix4&, const QeVector4&, const QeVector4*, uint32_t) override { ++count; }
    uint32_t count = 0;
};

struct Change {
    uint32_t frame;
    std::string verb;
    std::string element;
    std::vector<std::string> values;
    uint32_t line;
};

bool readScript(const char* path, std::vector<Change>* out)
{
    std::vector<uint8_t> data;
    if (!qetool::readFile(path, &data))
        return false;
    std::istringstream lines(std::string(data.begin(), data.end()));
    std::string text;
    uint32_t number = 0;
    while (std::getline(lines, text)) {
        ++number;
        const size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        Change change{0, {}, {}, {}, number};
        long frame = -1;
        if (!(words >> frame))
            continue;
        if (frame < 0 || frame >= long(kMaxFrames) || !(words >> change.verb >> change.element)) {
            fprintf(stderr, "ui_headless_frame: %s:%u: expected <frame> <change> <element>\n", path, number);
            return false;
        }
        change.frame = uint32_t(frame);
        std::string value;
        while (words >> value)
            change.values.push_back(value);
        out->push_back(change);
    }
    return true;
}

bool parseFloat(const std::string& text, float* out)
{
    char* end = nullptr;
    const float value = strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

bool parseVector(const std::vector<std::string>& values, QeVector4* out)
{
    float v[3];
    if (values.size() != 3)
        return false;
    for (uint32_t i = 0; i < 3; ++i) {
        if (!parseFloat(values[i], &v[i]))
            return false;
    }
    *out = QeVector4{v[0], v[1], v[2], 0.0f};
    return true;
}

// A game value of one to four 32-bit numbers.
struct ValueBlock {
    uint32_t words[4] = {};
    uint32_t count = 0;
};

bool parseWords(const std::vector<std::string>& texts, ValueBlock* out)
{
    if (texts.empty() || texts.size() > 4)
        return false;
    for (const std::string& text : texts) {
        char* end = nullptr;
        const unsigned long long number = strtoull(text.c_str(), &end, 10);
        if (end == text.c_str() || *end != '\0' || text[0] == '-' || number > 0xFFFFFFFFull)
            return false;
        out->words[out->count++] = uint32_t(number);
    }
    return true;
}

// A game text the script publishes: the block holds the pointer, as the game's text blocks do.
struct TextBlock {
    std::string text;
    const char* pointer = nullptr;
};

// A game option list the script publishes: its items and the selection the screen steps.
struct ScriptList final : QeBoundList {
    uint32_t count() const override { return uint32_t(items.size()); }
    const char* textAt(uint32_t index) const override { return index < items.size() ? items[index].c_str() : ""; }
    std::vector<std::string> items;
    QeSelection selection;
};

class Runner {
public:
    Runner(QeUISystem& uiSystem, Names& elementNames, ScriptInput& scriptInput)
        : system(uiSystem), names(elementNames), input(scriptInput)
    {
    }

    // False (with a message) for a change the layout or the element cannot take.
    bool apply(const Change& change)
    {
        bool handled = false;
        if (!applyToNodes(change, &handled))
            return false;
        if (handled)
            return true;
        const auto found = names.byName.find(change.element);
        if (found == names.byName.end())
            return fail(change, "no element of that name");
        QeUIElementBase* element = found->second;
        const std::string& verb = change.verb;
        if (verb == "show" || verb == "hide") {
            element->setVisible(verb == "show");
        } else if (verb == "activate" || verb == "deactivate") {
            if (!element->isCamera())
                return fail(change, "not a camera element");
            element->setActive(verb == "activate");
        } else if (verb == "scroll-down" || verb == "scroll-up" || verb == "scroll-step") {
            if (element->typeTag() != QeUIScrollerElement::kTag)
                return fail(change, "not a scroller");
            auto* scroller = static_cast<QeUIScrollerElement*>(element);
            if (verb == "scroll-down")
                scroller->scrollDown();
            else if (verb == "scroll-up")
                scroller->scrollUp();
            else if (!parseVector(change.values, &scroller->step))
                return fail(change, "expected three numbers");
        } else if (verb == "move") {
            QeVector4 at;
            if (!parseVector(change.values, &at))
                return fail(change, "expected three numbers");
            QeMatrix4 m = element->getTransform();
            m.row[3] = QeVector4{at.x, at.y, at.z, m.row[3].w};
            element->setTransform(m);
            element->invalidateTransform();
        } else if (verb == "opacity") {
            float value = 0.0f;
            if (element->getBinding() == nullptr || change.values.size() != 1 || !parseFloat(change.values[0], &value) ||
                value < 0.0f || value > 65535.0f)
                return fail(change, "expected a bound element and an opacity 0-65535");
            QeUIElementBinding* binding = element->getBinding();
            binding->state = (binding->state & ~(0xFFFFu << QeUIElementBinding::kOpacityShift)) |
                             (uint32_t(value) << QeUIElementBinding::kOpacityShift);
        } else if (verb == "override") {
            if (element->getBinding() == nullptr || change.values.size() != 1)
                return fail(change, "expected a bound element and an override name");
            ScriptDriver* driver = driverOf(*element);
            if (driver == nullptr)
                return fail(change, "the element is driven by another node");
            driver->key = qeUIHashName(change.values[0].c_str());
        } else if (verb == "picture") {
            if (element->getBinding() == nullptr || change.values.size() != 1)
                return fail(change, "expected a bound element and a picture name");
            ScriptDriver* driver = driverOf(*element);
            if (driver == nullptr)
                return fail(change, "the element is driven by another node");
            driver->picture = qeUIHashName(change.values[0].c_str());
        } else if (verb == "fade") {
            float value = 0.0f;
            if (element->getBinding() == nullptr || change.values.size() != 1 || !parseFloat(change.values[0], &value))
                return fail(change, "expected a bound element and a fade");
            ScriptDriver* driver = driverOf(*element);
            if (driver == nullptr)
                return fail(change, "the element is driven by another node");
            QeUIOverride fade;
            fade.setBits = QeUIOverride::fadeSet;
            fade.fade = value;
            driver->key = system.getOverrides()->set(("script_fade_" + change.element).c_str(), fade);
        } else if (verb == "text") {
            if (element->getBinding() == nullptr || change.values.empty())
                return fail(change, "expected a bound element and a text");
            ScriptDriver* driver = driverOf(*element);
            if (driver == nullptr)
                return fail(change, "the element is driven by another node");
            driver->shown.clear();
            for (const std::string& word : change.values)
                driver->shown += (driver->shown.empty() ? "" : " ") + word;
        } else {
            return fail(change, "unknown change");
        }
        return true;
    }

    ~Runner()
    {
        for (auto& driver : drivers)
            driver->release();
        for (auto& watch : flows)
            system.removeFlowCallback(watch->name.c_str(), &onFlowCalled, watch.get());
        for (const auto& value : values)
            qeUIBoundDataRegistry().remove(value.first.c_str());
        for (const auto& text : texts)
            qeUIBoundDataRegistry().remove(text.first.c_str());
        for (const auto& list : lists)
            qeUIBoundDataRegistry().removeSelection(&list.second->selection);
    }

    // Each published list's index, by name.
    void printLists() const
    {
        for (const auto& list : lists)
            printf("list %s index %u\n", list.first.c_str(), list.second->selection.getIndex());
    }

    // The flow calls made since the last time, in order.
    std::vector<std::string> takeFlowCalls()
    {
        std::vector<std::string> out;
        out.swap(flowCalls);
        return out;
    }

private:
    // The changes that drive the package's nodes; *handled stays false for an element change.
    bool applyToNodes(const Change& change, bool* handled)
    {
        const std::string& verb = change.verb;
        *handled = true;
        if (verb == "value") {
            ValueBlock parsed;
            if (!parseWords(change.values, &parsed))
                return fail(change, "expected a block name and one to four numbers 0-4294967295");
            std::unique_ptr<ValueBlock>& stored = values[change.element];
            if (stored == nullptr) {
                stored = std::make_unique<ValueBlock>(parsed);
                if (lists.count(change.element) != 0 || texts.count(change.element) != 0 ||
                    qeUIBoundDataRegistry().add(change.element.c_str(), stored->words,
                                                stored->count * uint32_t(sizeof(uint32_t))) != QE_OK) {
                    values.erase(change.element);
                    return fail(change, "the block cannot be published");
                }
            } else if (stored->count != parsed.count) {
                return fail(change, "the block was published with another count of numbers");
            }
            *stored = parsed;
        } else if (verb == "string") {
            if (change.values.empty() || lists.count(change.element) != 0 || values.count(change.element) != 0)
                return fail(change, "expected a text block's name and its words");
            std::unique_ptr<TextBlock>& stored = texts[change.element];
            const bool first = stored == nullptr;
            if (first)
                stored = std::make_unique<TextBlock>();
            stored->text.clear();
            for (const std::string& word : change.values)
                stored->text += (stored->text.empty() ? "" : " ") + word;
            stored->pointer = stored->text.c_str();
            if (first && qeUIBoundDataRegistry().add(change.element.c_str(), &stored->pointer, sizeof stored->pointer) != QE_OK) {
                texts.erase(change.element);
                return fail(change, "the block cannot be published");
            }
        } else if (verb == "list") {
            if (change.values.empty() || lists.count(change.element) != 0 || values.count(change.element) != 0 ||
                texts.count(change.element) != 0)
                return fail(change, "expected a new block name and its items");
            auto published = std::make_unique<ScriptList>();
            for (std::string item : change.values) {
                for (char& c : item)
                    c = c == '_' ? ' ' : c;
                published->items.push_back(item);
            }
            published->selection = QeSelection(*published);
            published->selection.wrap = false;
            if (qeUIBoundDataRegistry().addBuffer(change.element.c_str(), &published->selection) != QE_OK)
                return fail(change, "the list cannot be published");
            lists[change.element] = std::move(published);
        } else if (verb == "signal") {
            QeUINodeBase* screen = system.findScreen(change.element.c_str());
            if (screen == nullptr || change.values.size() != 1)
                return fail(change, "expected a screen of the package and a signal name");
            screen->emitSignal(qeUIHashName(change.values[0].c_str()));
        } else if (verb == "flow") {
            if (!change.values.empty())
                return fail(change, "expected one flow name");
            flows.push_back(std::make_unique<FlowWatch>(FlowWatch{change.element, &system, &flowCalls}));
            if (system.addFlowCallback(change.element.c_str(), &onFlowCalled, flows.back().get()) != QE_OK) {
                flows.pop_back();
                return fail(change, "the flow callback cannot be added");
            }
        } else if (verb == "attach") {
            if (change.values.size() != 2 || system.findScreen(change.values[1].c_str()) == nullptr)
                return fail(change, "expected a stage, a scene and a screen of the package");
            if (system.attachToControl(change.element.c_str(), change.values[0].c_str(), change.values[1].c_str()) != QE_OK)
                return fail(change, "the screen cannot be opened there");
        } else if (verb == "listen") {
            char* end = nullptr;
            const long player = change.values.size() == 2 ? strtol(change.values[1].c_str(), &end, 10) : -1;
            if (end == nullptr || *end != '\0' || player < 0 || player > 3)
                return fail(change, "expected a stage, a scene and a player 0-3");
            if (system.addControlListener(change.element.c_str(), change.values[0].c_str(), uint32_t(player)) != QE_OK)
                return fail(change, "the scene cannot listen to that player");
        } else if (verb == "entry") {
            if (!change.values.empty() || system.activateEntryPoint(change.element.c_str()) != QE_OK)
                return fail(change, "no entry point of that name");
        } else if (verb == "press" || verb == "release") {
            std::string action = change.element;
            for (const std::string& word : change.values)
                action += " " + word;
            if (verb == "press")
                input.held.insert(qeUIHashName(action.c_str()));
            else
                input.held.erase(qeUIHashName(action.c_str()));
        } else {
            *handled = false;
        }
        return true;
    }


    ScriptDriver* driverOf(QeUIElementBase& element)
    {
        QeUIElementBinding* binding = element.getBinding();
        if (binding->owner != nullptr) {
            for (auto& driver : drivers) {
                if (driver.get() == binding->owner)
                    return driver.get();
            }
            return nullptr;
        }
        drivers.emplace_back(new ScriptDriver(system.getOwner()));
        ScriptDriver* driver = drivers.back().get();
        if (driver->bindElementId(binding->elementId) != QE_OK || binding->owner != driver)
            return nullptr;
        return driver;
    }
    static bool fail(const Change& change, const char* why)
    {
        fprintf(stderr, "ui_headless_frame: script line %u (%s %s): %s\n", change.line, change.verb.c_str(),
                change.element.c_str(), why);
        return false;
    }

    QeUISystem& system;
    Names& names;
    ScriptInput& input;
    std::vector<std::unique_ptr<ScriptDriver>> drivers;
    std::map<std::string, std::unique_ptr<ValueBlock>> values;
    std::map<std::string, std::unique_ptr<ScriptList>> lists;
    std::map<std::string, std::unique_ptr<TextBlock>> texts;
    std::vector<std::unique_ptr<FlowWatch>> flows;
    std::vector<std::string> flowCalls;
};

// Four decimals; a value that rounds to zero prints without a sign.
void printNumber(float value)
{
    float rounded = std::round(value * 10000.0f) / 10000.0f;
    if (rounded == 0.0f)
        rounded = 0.0f;
    printf("%.4f", double(rounded));
}

void printVector(const QeVector4& v, uint32_t count)
{
    const float c[4] = {v.x, v.y, v.z, v.w};
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            printf(" ");
        printNumber(c[i]);
    }
}

void dumpFrame(uint32_t frame, const QeUIRenderPlugin& plugin, const Names& names, uint32_t outlines)
{
    printf("frame %u items %u outlines %u\n", frame, plugin.getItemCount(), outlines);
    for (uint32_t slot = 0; slot < plugin.getClipRectsUsed(); ++slot) {
        const QeUIClipRect& rect = plugin.getClipRect(uint8_t(slot));
        printf("  clip %u top ", slot);
        printNumber(rect.top);
        printf(" left ");
        printNumber(rect.left);
        printf(" bottom ");
        printNumber(rect.bottom);
        printf(" right ");
        printNumber(rect.right);
        printf("\n");
    }
    for (uint32_t i = 0; i < plugin.getItemCount(); ++i) {
        const QeUIDrawItem& item = plugin.getItem(i);
        const auto found = names.byElement.find(item.element);
        printf("  item %s world [", found != names.byElement.end() ? found->second.c_str() : "(root)");
        for (uint32_t r = 0; r < 4; ++r) {
            if (r > 0)
                printf(" | ");
            printVector(item.world.row[r], 4);
        }
        printf("] colour ");
        printVector(item.colour.colour, 4);
        printf(" render 0x%02x clip %u sort %u\n", item.renderByte, item.clipSlot, item.sortGroup);
    }
    for (uint32_t i = 0; i < plugin.getTextBlockCount(); ++i) {
        const QeUITextBlock& block = plugin.getTextBlock(i);
        const auto found = names.byElement.find(block.element);
        printf("  text %s font %s style run %u page %u glyphs %u render 0x%02x sort %u first ",
               found != names.byElement.end() ? found->second.c_str() : "(root)", block.node.fontName,
               unsigned(block.node.styleRun), unsigned(block.node.page), block.node.instanceCount, block.renderByte,
               block.sortGroup);
        const QeVector4 first = block.node.instanceCount > 0 ? qeMatrixTransformPoint(block.node.world, block.node.instances[0].position)
                                                             : QeVector4{0, 0, 0, 0};
        printVector(first, 3);
        printf("\n");
    }
}

// Every <name>.uifm with its <name>.uifd in `dir`; false (with a message) when one does not load.
bool loadFonts(QeUIFontManager& fonts, const std::string& dir)
{
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        fprintf(stderr, "ui_headless_frame: cannot list %s\n", dir.c_str());
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string file = entry->d_name;
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".uifm") == 0)
            names.push_back(file.substr(0, file.size() - 5));
    }
    closedir(listing);
    for (const std::string& name : names) {
        std::vector<uint8_t> meta, db;
        char loaded[32] = {};
        if (!qetool::readFile((dir + "/" + name + ".uifm").c_str(), &meta) ||
            !qetool::readFile((dir + "/" + name + ".uifd").c_str(), &db) ||
            fonts.loadFontMetadata(meta.data(), uint32_t(meta.size()), loaded) != QE_OK ||
            fonts.loadFontEffects(db.data(), uint32_t(db.size()), loaded) != QE_OK) {
            fprintf(stderr, "ui_headless_frame: font %s in %s did not load\n", name.c_str(), dir.c_str());
            return false;
        }
    }
    return true;
}

int usage()
{
    fprintf(stderr, "usage: ui_headless_frame --package P --layout L --frames N [--stages S] [--script input.txt] [--fonts DIR] "
                    "[--png out.png [--size WxH]] [--gl-png out.png --shaders DIR] [--no-text] [--pictures DATA] "
                    "--dump-items\n");
    return 2;
}

bool readDocument(const char* path, std::vector<uint8_t>* out)
{
    if (!qetool::readFile(path, out) || out->size() > QE_PACKAGE_MAX_SIZE) {
        fprintf(stderr, "ui_headless_frame: cannot read %s\n", path);
        return false;
    }
    return true;
}

void onPackageDone(void* context, uint32_t, QEerrno result)
{
    *static_cast<QEerrno*>(context) = result;
}

} // namespace

int main(int argc, char** argv)
{
    const char* packagePath = nullptr;
    const char* stagesPath = nullptr;
    const char* layoutPath = nullptr;
    const char* scriptPath = nullptr;
    const char* fontDir = nullptr;
    const char* pngPath = nullptr;
    const char* glPngPath = nullptr;
    const char* shaderDir = nullptr;
    const char* pictureDir = nullptr;
    long frames = -1;
    bool dumpItems = false;
    bool withText = true;
    unsigned pictureWidth = 960, pictureHeight = 540;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--package") == 0 && hasValue)
            packagePath = argv[++i];
        else if (strcmp(argv[i], "--stages") == 0 && hasValue)
            stagesPath = argv[++i];
        else if (strcmp(argv[i], "--layout") == 0 && hasValue)
            layoutPath = argv[++i];
        else if (strcmp(argv[i], "--script") == 0 && hasValue)
            scriptPath = argv[++i];
        else if (strcmp(argv[i], "--fonts") == 0 && hasValue)
            fontDir = argv[++i];
        else if (strcmp(argv[i], "--png") == 0 && hasValue)
            pngPath = argv[++i];
        else if (strcmp(argv[i], "--gl-png") == 0 && hasValue)
            glPngPath = argv[++i];
        else if (strcmp(argv[i], "--shaders") == 0 && hasValue)
            shaderDir = argv[++i];
        else if (strcmp(argv[i], "--pictures") == 0 && hasValue)
            pictureDir = argv[++i];
        else if (strcmp(argv[i], "--size") == 0 && hasValue) {
            if (sscanf(argv[++i], "%ux%u", &pictureWidth, &pictureHeight) != 2 || pictureWidth == 0 ||
                pictureHeight == 0 || pictureWidth > 4096 || pictureHeight > 4096)
                return usage();
        }
        else if (strcmp(argv[i], "--frames") == 0 && hasValue)
            frames = strtol(argv[++i], nullptr, 10);
        else if (strcmp(argv[i], "--no-text") == 0)
            withText = false;
        else if (strcmp(argv[i], "--dump-items") == 0)
            dumpItems = true;
        else
            return usage();
    }
    if (packagePath == nullptr || layoutPath == nullptr || frames < 1 || frames > long(kMaxFrames) || !dumpItems ||
        (glPngPath != nullptr) != (shaderDir != nullptr))
        return usage();
    std::vector<Change> script;
    if (scriptPath != nullptr && !readScript(scriptPath, &script))
        return 1;
    std::vector<uint8_t> stagesBytes, packageBytes, layoutBytes;
    if ((stagesPath != nullptr && !readDocument(stagesPath, &stagesBytes)) || !readDocument(packagePath, &packageBytes) ||
        !readDocument(layoutPath, &layoutBytes))
        return 1;

    std::vector<uint8_t> range(64u << 20);
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("ui_headless_frame"), 32));
    int status = 0;
    ScriptInput input;
    // The scenes read the script's input: set before the package builds them.
    qeUISetInputContext(&input);
    {
        QeUISystem system(heap);
        if (system.initialise(heap, 0, nullptr) != QE_OK) {
            fprintf(stderr, "ui_headless_frame: the UI system did not start\n");
            return 1;
        }
        if (fontDir != nullptr && !loadFonts(*system.getFontManager(), fontDir)) {
            system.shutdown();
            return 1;
        }
        Names names;
        OutlineCounter outlines;
        system.setLayoutReadHook(&recordName, &names);
        system.setDebugLineSink(&outlines);
        system.setCamera("camera0", 0.78539816f, 16.0f / 9.0f, 0.1f, 100.0f, QeVector4{0, 0, 10, 1},
                         QeVector4{0, 0, 0, 1});
        QeUIPackageDocument stages(*system.getOwner(), *system.getControlFactories());
        QEerrno stagesResult = QE_EAGAIN;
        uint32_t stagesNumber = 0;
        if (stagesPath != nullptr &&
            (stages.open(stagesBytes.data(), uint32_t(stagesBytes.size())) != QE_OK ||
             system.onUIAssetLoad(stages, &stagesNumber, &onPackageDone, &stagesResult) != QE_OK)) {
            fprintf(stderr, "ui_headless_frame: %s did not load\n", stagesPath);
            system.shutdown();
            return 1;
        }
        QeUIPackageDocument package(*system.getOwner(), *system.getControlFactories());
        QEerrno packageResult = QE_EAGAIN;
        uint32_t packageNumber = 0;
        if (package.open(packageBytes.data(), uint32_t(packageBytes.size())) != QE_OK) {
            fprintf(stderr, "ui_headless_frame: %s is no UI package\n", packagePath);
            system.shutdown();
            return 1;
        }
        QEerrno err = system.onUIAssetLoad(package, &packageNumber, &onPackageDone, &packageResult);
        if (err != QE_OK && err != QE_EAGAIN) {
            fprintf(stderr, "ui_headless_frame: %s did not load (%d)\n", packagePath, int(err));
            system.shutdown();
            return 1;
        }
        QeUILayoutAsset layout;
        if (layout.bind(layoutBytes.data(), uint32_t(layoutBytes.size())) != QE_OK) {
            fprintf(stderr, "ui_headless_frame: %s is no UI document\n", layoutPath);
            system.shutdown();
            return 1;
        }
        system.onLayoutAssetLoad(layout);
        // Loading is budgeted per frame; these frames come before the first one printed.
        for (uint32_t step = 0; step < kMaxFrames && (system.getPendingLayouts() > 0 || system.getQueuedPackages() > 0);
             ++step)
            system.update(kStep);
        if (layout.root == nullptr) {
            fprintf(stderr, "ui_headless_frame: %s did not load (%d)\n", layoutPath, int(layout.result));
            status = 1;
        } else {
            Runner runner(system, names, input);
            QeUIRenderPlugin& plugin = *system.getRenderPlugin();
            for (uint32_t frame = 0; frame < uint32_t(frames) && status == 0; ++frame) {
                for (const Change& change : script) {
                    if (change.frame == frame && !runner.apply(change))
                        status = 1;
                }
                system.update(kStep);
                system.refreshLayout();
                system.beginRenderFrame();
                outlines.count = 0;
                system.renderStep();
                dumpFrame(frame, plugin, names, outlines.count);
                for (const std::string& call : runner.takeFlowCalls())
                    printf("  %s\n", call.c_str());
                input.endFrame();
            }
            if (status == 0)
                runner.printLists();
            const QeUICamera* camera = system.findCamera("camera0");
            if (status == 0 && pngPath != nullptr && camera != nullptr) {
                QeFramePicture picture(pictureWidth, pictureHeight, fontDir != nullptr ? fontDir : "");
                if (pictureDir != nullptr)
                    picture.setPictureFolder(pictureDir);
                picture.draw(plugin, *camera, withText);
                if (!picture.writePng(pngPath)) {
                    fprintf(stderr, "ui_headless_frame: cannot write %s\n", pngPath);
                    status = 1;
                }
            }
            if (status == 0 && glPngPath != nullptr &&
                (camera == nullptr || !qeDrawFrameGL(system, *camera, pictureWidth, pictureHeight, shaderDir,
                                                   withText && fontDir != nullptr ? fontDir : "", glPngPath,
                                                   pictureDir != nullptr ? pictureDir : "")))
                status = 1;
        }
        system.unloadLayout(layout);
        system.shutdown();
    }
    qeUISetInputContext(nullptr);
    return status;
}
