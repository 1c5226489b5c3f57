// The renderer module's console commands, debug view options and debug-draw switches.
#include "engine/systems/renderer/modules/QeRendererModule.h"

#include "base/core/text/QeStringUtil.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/scene/frame/QeRenderer.h"
#include "renderer/scene/pipeline/QeRnDebugDisplay.h"
#include "renderer/scene/pipeline/QeRnDebugParameters.h"
#include "tasks/console/QeConsoleCommandTable.h"
#include "tasks/console/QeDebugConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace qevo {

namespace {

// Choices of the "display" option, separated by bars. addDebugViewOptions() passes them to
// addEnum() together with "all", which has to stay one of the entries because it is the default.
const char* const kDisplayValues =
    "all|ambientLight|diffuseLight|specularLight|light|ambientMaterial|diffuseMaterial|specularMaterial|material|"
    "ambientMap|diffuseMap|specularMap|normalMap|ambientMapMipLevel|diffuseMapMipLevel|specularMapMipLevel|"
    "normalMapMipLevel";

// Each example joins name and value with a colon. onDebugViewCommand() splits there, and accepts
// '@' in its place.
const char* const kDvHelp =
    "Toggle debug view options. \n   Example (bool): \"dv toggleShadow\", or \"dv toggleShadow:false\"\n"
    "   Example (float): \"dv specularIntensity:1.0\"\n   Example (int): \"dv lightCount:3\"\n"
    "   Example (enum): \"dv displayLight:ambient\"";

// One row of the table below. addDebugViewOptions() passes the fields straight to addBool(), with
// false as the default for each row.
struct BoolOption {
    const char* name;
    // Null in the rows that name no script global.
    const char* scriptGlobal;
    const char* help;
};

// The options before "display", in their fixed order.
const BoolOption kLeadingBools[] = {
    {"toggleVram", nullptr, "Toggle on/off vram display."},
    {"toggleSCBram", nullptr, "Toggle on/off SCB memory display."},
    {"toggleObjects", nullptr, "Toggle on/off Class pool stats."},
    {"togglePVSInfo", nullptr, "Toggle on/off PVS display."},
    {"togglepvs", nullptr, "Turn on/off PVS."},
    {"pvsInvert", nullptr, "Invert PVS results"},
    {"blankOnNoPvs", nullptr, "Draw nothing if PVS is not present"},
    {"toggleParallelSubmission", nullptr, "Toggle on/off parallel submission mode."},
    {"toggleShadow", "g_debug_toggleShadow", "Toggle on/off shadow."},
    {"toggleKeyLight", "g_debug_toggleKeyLight", "Toggle on/off key light."},
    {"toggleLocalLights", "g_debug_toggleLocalLights", "Toggle on/off local lights."},
    {"toggleHDR", "g_debug_toggleHDR", "Toggle on/off HDR."},
    {"togglePostprocessing", "g_debug_togglePostprocessing", "Toggle on/off post processing."},
    {"toggleFog", "g_debug_toggleFog", "Toggle on/off fog."},
    {"toggleLightProbe", "g_debug_toggleLightProbe", "Toggle on/off light probe."},
    {"toggleLightProbeDisplay", nullptr, "Toggle on/off light probe display."},
};

// The cast holds because registerCommands() passes its own `this`, a QeRendererModule*, both as
// the command context and to setOutput(). Handing over a pointer to another type there would break
// each handler.
QeRendererModule& self(void* context)
{
    return *static_cast<QeRendererModule*>(context);
}

QEerrno onSl(const QeConsoleArgList& args, void* context)
{
    // Without an argument the current selection stays as it is.
    if (args.count >= 1)
        self(context).selectSceneList(args.args[0].text);
    return QE_OK;
}

QEerrno onDr(const QeConsoleArgList&, void* context)
{
    return self(context).toggleConsoleDebugDraw();
}

QEerrno onSd(const QeConsoleArgList&, void* context)
{
    return self(context).toggleDebugShadowing();
}

QEerrno onViewRt(const QeConsoleArgList& args, void* context)
{
    QeRnDebugDisplay* display = self(context).getDebugDisplay();
    // Both numbers are needed. With one or none, or without a debug display, the command does
    // nothing and still reports success.
    if (args.count == 2 && display != nullptr)
        display->viewRenderTarget(args.args[0].i, args.args[1].i);
    return QE_OK;
}

QEerrno onListRt(const QeConsoleArgList& args, void* context)
{
    QeRnDebugDisplay* display = self(context).getDebugDisplay();
    if (display == nullptr)
        return QE_OK;
    // A range needs both ends. With fewer arguments the call is the same one "listrts" makes, with
    // -1 for both.
    if (args.count == 2)
        display->printTargetUsage(args.args[0].i, args.args[1].i);
    else
        display->printTargetUsage(-1, -1);
    return QE_OK;
}

QEerrno onListRts(const QeConsoleArgList&, void* context)
{
    if (QeRnDebugDisplay* display = self(context).getDebugDisplay())
        display->printTargetUsage(-1, -1);
    return QE_OK;
}

QEerrno onClearRts(const QeConsoleArgList&, void* context)
{
    if (QeRnDebugDisplay* display = self(context).getDebugDisplay())
        display->clearViews();
    return QE_OK;
}

QEerrno onViewRtMode(const QeConsoleArgList& args, void* context)
{
    QeRnDebugDisplay* display = self(context).getDebugDisplay();
    if (args.count == 1 && display != nullptr)
        display->setViewMode(args.args[0].i);
    return QE_OK;
}

QEerrno onDv(const QeConsoleArgList& args, void* context)
{
    // The whole "option:value" text arrives as one argument; onDebugViewCommand() takes it apart.
    if (args.count >= 1)
        self(context).onDebugViewCommand(args.args[0].text);
    return QE_OK;
}

// Plain function that fits the debug display's output callback and leads its text back to the
// module's printText().
void consolePrinter(void* module, const char* text)
{
    self(module).printText(text);
}

} // namespace

// Adds the view options in a fixed order and returns the first error. The names matter beyond the
// console: findViewOptions() looks up several of them by the same spelling, and a name changed
// here alone would leave its view option null there.
QEerrno QeRendererModule::addDebugViewOptions(QeRnDebugParameters& parameters)
{
    QEerrno err = QE_OK;
    // After an error the loop still visits the remaining rows but adds nothing more, and the tests
    // below skip the rest too, so the first error is the one returned.
    for (const BoolOption& o : kLeadingBools) {
        if (err == QE_OK)
            err = parameters.addBool(o.name, o.scriptGlobal, false, o.help);
    }
    if (err == QE_OK)
        err = parameters.addEnum("display", "g_debug_display", "all", kDisplayValues,
                                 "Display different lighting/material/miplevel components.");
    if (err == QE_OK)
        err = parameters.addFloat("lodGroupRange", nullptr, 100.0f, "LOD group 0 range value.");
    if (err == QE_OK)
        err = parameters.addBool("togglePFX", nullptr, false, "Toggle on/off PFX debug info.");
    if (err == QE_OK)
        err = parameters.addBool("pfxWireframe", nullptr, false, "Toggle on/off PFX wireframe rendering.");
    if (err == QE_OK)
        err = parameters.addFloat("cullingThreshold", nullptr, 6.0f, "Contribution culling threshold.");
    if (err == QE_OK)
        err = parameters.addBool("toggleTrack", nullptr, false, "Toggle on/off Track rendering.");
    if (err == QE_OK)
        err = parameters.addBool("toggleSkinnedObjects", nullptr, false, "Toggle on/off Skinned objects being rendered.");
    if (err == QE_OK)
        err = parameters.addBool("toggleForceMaxLOD", nullptr, false, "Toggle on/off using max LOD only.");
    return err;
}

// Connects the debug display's output and registers the console commands once. It may be called
// again: the output is set on each call that finds a debug display, the commands only until a
// registration has succeeded.
QEerrno QeRendererModule::registerCommands()
{
    // Static, so the table stays at a valid address after this call returns.
    static const QeConsoleCommandSpec kCommands[] = {
        {"sl", "%/s<scene list>", "Select scene list.", &onSl},
        {"dr", "", "Toggle debug rendering", &onDr},
        {"sd", "", "Toggle debug shadowing", &onSd},
        {"viewrt", "%*d<eventId> %*d<rtSetId [0,4]>", "Debug view render target. Rt Set Id: c0:0, c1:1, c2:2, c3:3, d:4",
         &onViewRt},
        {"listrt", "%*d<FROM eventId> %*d<TO eventId>", "Display list off all render targets used in next frame.",
         &onListRt},
        {"listrts", "", "Display list off all render targets used in next frame.", &onListRts},
        {"clearrts", "", "Remove all debug RT targets from screen.", &onClearRts},
        {"viewrtmode", "%*d<ModeId [0,2]>", "Change RT debug view mode.", &onViewRtMode},
        {"dv", "%/s<option:value>", kDvHelp, &onDv},
    };
    // Comes before the early return below, so a debug display that appeared after the first
    // registration still gets its printer on a later call.
    if (debugDisplay != nullptr)
        debugDisplay->setOutput(&consolePrinter, this);
    if (commandsRegistered)
        return QE_OK;
    // On failure commandsRegistered stays false, so the next call tries again.
    const QEerrno err = qeRegisterConsoleCommands(kCommands, sizeof(kCommands) / sizeof(kCommands[0]), this);
    if (err != QE_OK)
        return err;
    commandsRegistered = true;
    return QE_OK;
}

void QeRendererModule::printText(const char* text)
{
    // Text is dropped while there is no console. It goes through "%s" so that a percent sign
    // inside it is not read as a format.
    if (QeDebugConsole::isInitialised())
        QeDebugConsole::printf("%s", text);
}

void QeRendererModule::print(const char* format, ...)
{
    // Longer output is cut; a formatting error prints an empty text.
    char text[200];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof(text), format, args) < 0)
        text[0] = '\0';
    va_end(args);
    printText(text);
}

// Stores the name and raises layoutChanged; the switch itself does not happen here. A null name is
// stored as an empty one, and the flag is raised even when the name equals the previous one.
QEerrno QeRendererModule::selectSceneList(const char* name)
{
    // sizeof gives the room only while layoutName is an array member; for a pointer it would give
    // the pointer's size.
    qeStringCopy(layoutName, name != nullptr ? name : "", sizeof(layoutName));
    layoutChanged = true;
    return QE_OK;
}

// Sets the state directly and leaves consoleDebugDraw and propertyDebugDraw alone, so the next
// applyDebugDrawState() works the state out again from those two and may undo this.
void QeRendererModule::setDebugDraw(bool on)
{
    debugDrawActive = on;
    if (on) {
        QeDebugDraw::instance().enable();
    } else {
        // Cleared in the module and in the frame options together, so the next
        // toggleDebugShadowing() starts from off in both.
        debugShadowing = false;
        if (renderer != nullptr)
            renderer->getFrameOptions().debugShadowing = false;
        QeDebugDraw::instance().disable();
    }
}

// Debug drawing is on while either the console or the property asks for it. With the property set,
// switching the console's half from true to false leaves the result true, and "turned ON" is
// printed again.
void QeRendererModule::applyDebugDrawState()
{
    debugDrawActive = consoleDebugDraw || propertyDebugDraw;
    if (debugDrawActive) {
        QeDebugDraw::instance().enable();
        print("Debug draw turned ON");
    } else {
        debugShadowing = false;
        if (renderer != nullptr)
            renderer->getFrameOptions().debugShadowing = false;
        QeDebugDraw::instance().disable();
        print("Debug draw turned OFF");
    }
}

QEerrno QeRendererModule::toggleConsoleDebugDraw()
{
    // Flips the console's half only; applyDebugDrawState() combines it with the property's.
    consoleDebugDraw = !consoleDebugDraw;
    applyDebugDrawState();
    return QE_OK;
}

QEerrno QeRendererModule::toggleDebugShadowing()
{
    debugDrawActive = true;
    // The module's flag is flipped first and then copied, so the frame options follow it. Without
    // a renderer only the module's flag changes.
    debugShadowing = !debugShadowing;
    if (renderer != nullptr)
        renderer->getFrameOptions().debugShadowing = debugShadowing;
    return QE_OK;
}

// Splits "name:value" and stores the value according to the option's kind. "toggleShadow:false"
// becomes the name "toggleShadow" and the value "false", which stores 0. Unknown names and missing
// values are not errors; the result is QE_OK on each path.
QEerrno QeRendererModule::onDebugViewCommand(const char* text)
{
    if (debugParameters == nullptr || text == nullptr)
        return QE_OK;
    // Name and value share this buffer. "toggleParallelSubmission:false" needs 31 bytes with its
    // terminator, so a longer option name may call for more room.
    char name[32];
    qeStringCopy(name, text, sizeof(name));
    const char* value = nullptr;
    // The separator is overwritten with a terminator, which is why the split works on a copy and
    // not on the const text. Without a separator value stays null.
    if (char* separator = strpbrk(name, ":@")) {
        *separator = '\0';
        value = separator + 1;
    }
    QeRnDebugOption* option = debugParameters->findOption(name);
    if (option == nullptr)
        return QE_OK;
    switch (option->kind) {
    case QE_RN_DEBUG_KIND_BOOL:
        // "true" and "false" match in any letter case. Anything else, including no value, an empty
        // one or a word such as "yes", flips the current state.
        if (value != nullptr && (strcasecmp(value, "true") == 0 || strcmp(value, "1") == 0))
            option->current = 1;
        else if (value != nullptr && (strcasecmp(value, "false") == 0 || strcmp(value, "0") == 0))
            option->current = 0;
        else
            option->current = option->getBool() ? 0 : 1;
        break;
    case QE_RN_DEBUG_KIND_INT:
        // Base 0 lets the prefix choose the base: "16", "0x10" and "020" all give 16. Text that is
        // no number gives 0, and -1 is stored as 0xffffffff.
        if (value != nullptr && value[0] != '\0')
            option->current = uint32_t(int32_t(strtol(value, nullptr, 0)));
        break;
    case QE_RN_DEBUG_KIND_ENUM:
        if (value != nullptr && value[0] != '\0')
            debugParameters->setEnumValue(option->name, value);
        break;
    case QE_RN_DEBUG_KIND_FLOAT:
        if (value != nullptr && value[0] != '\0') {
            const float f = strtof(value, nullptr);
            // The float's bits are copied unchanged, 1.0 as 0x3f800000. A plain assignment would
            // convert the number instead, turning 1.5 into 1.
            memcpy(&option->current, &f, sizeof(f));
        }
        break;
    default:
        break;
    }
    return QE_OK;
}

// Looks the options up once and keeps the pointers, so applyDebugViewOptions() need not search by
// name on each call. A name that is not found leaves a null entry, which the reader checks for.
void QeRendererModule::findViewOptions()
{
    // The position in this list is the index into viewOptions, so the order has to match the
    // ViewOption values used as indices below.
    static const char* const kNames[kViewOptionCount] = {
        "togglepvs",           "pfxWireframe",         "pvsInvert",
        "blankOnNoPvs",        "toggleTrack",          "toggleSkinnedObjects",
        "toggleForceMaxLOD",   "toggleParallelSubmission", "toggleLightProbeDisplay",
        "togglePostprocessing", "lodGroupRange",       "cullingThreshold"};
    for (uint32_t i = 0; i < kViewOptionCount; ++i)
        viewOptions[i] = debugParameters->findOption(kNames[i]);
    // The set and its option count are remembered together; a change in either makes
    // applyDebugViewOptions() look everything up again.
    viewOptionsSet = debugParameters;
    viewOptionsSetCount = debugParameters->getOptionCount();
}

// Copies the view options into the renderer's frame options. Both debugParameters and renderer
// have to be non-null, as they are used without a test.
void QeRendererModule::applyDebugViewOptions()
{
    // Comparing the count as well as the pointer catches options added to the same set after the
    // last lookup.
    if (debugParameters != viewOptionsSet || debugParameters->getOptionCount() != viewOptionsSetCount)
        findViewOptions();
    // A missing option counts as off.
    auto on = [this](ViewOption option) { return viewOptions[option] != nullptr && viewOptions[option]->getBool(); };
    QeRendererFrameOptions& frame = renderer->getFrameOptions();
    // Inverted: the option is registered as false, and false means PVS is used.
    frame.usePvs = !on(kViewTogglePvs);
    const bool wireframe = on(kViewPfxWireframe);
    // With neither the option nor pfxDebugWireframe present, the frame's own value is left alone.
    // Otherwise either one being on is enough.
    if (viewOptions[kViewPfxWireframe] != nullptr || pfxDebugWireframe)
        frame.particleWireframe = wireframe || pfxDebugWireframe;
    frame.pvsInvert = on(kViewPvsInvert);
    const bool blank = on(kViewBlankOnNoPvs);
    // Written only on a change, so the message appears once per switch and not on each call.
    if (blank != frame.blankOnNoPvs) {
        frame.blankOnNoPvs = blank;
        print("Blank screen on missing PVS %s", blank ? "ON" : "OFF");
    }
    frame.toggleTrack = on(kViewToggleTrack);
    frame.toggleSkinnedObjects = on(kViewToggleSkinnedObjects);
    frame.toggleForceMaxLOD = on(kViewToggleForceMaxLOD);
    frame.toggleParallelSubmission = on(kViewToggleParallelSubmission);
    frame.lightProbeDisplay = on(kViewLightProbeDisplay);
    frame.togglePostprocessing = on(kViewTogglePostprocessing);
    // A number has no "off" to fall back on, so without the option the frame keeps the value it
    // has. The culling threshold below works the same way.
    if (const QeRnDebugOption* o = viewOptions[kViewLodGroupRange])
        frame.lodGroupRange = o->getFloat();
    if (const QeRnDebugOption* o = viewOptions[kViewCullingThreshold])
        frame.cullingThreshold = o->getFloat();
}

} // namespace qevo
