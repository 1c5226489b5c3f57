// Debug OSD module: frame statistics and the OSD lines.
#include "engine/systems/debug/QeDebugOSDModule.h"

#include "engine/systems/debug/QeDebugOSDText.h"
#include "base/core/QeConfig.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTime.h"
#include "renderer/core_renderer/QeCoreRendererModule.h"
#include "renderer/device/debug/QeDebugTextScreen.h"
#include "renderer/device/debug/QeRnFrameProfile.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/window/QeWindow.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"
#include "tasks/modules/QeModuleSystem.h"

namespace qevo {

// Measures frame times and prints them with draw statistics and renderer stage times into the
// shared OSD text, which update then hands to the core renderer if there is one. initialise sets
// up the text and the console command, and onContextEntered sets the starting time for the first
// measurement. In update the measuring comes before the printing, so the lines show the current
// values. Hiding the OSD stops the output in print and printAt, while the counting goes on.
const QeObjectTypeInfo QeDebugOSDModule::typeInfo("DebugOSDModule", "QeDebugOSDModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeDebugOSDModule> s_creator("QeDebugOSDModule");
const char kVersion[] = "ZUD 2.0.2 (rc) 070312";
QeDebugDrawStatistics g_drawStatistics;
} // namespace

void QeDebugDrawStatistics::update(uint32_t drawCalls, uint32_t triangles)
{
    lastDrawCalls = drawCalls;
    lastTriangles = triangles;
    mostDrawCalls = drawCalls > mostDrawCalls ? drawCalls : mostDrawCalls;
    mostTriangles = triangles > mostTriangles ? triangles : mostTriangles;
    // Counted before the divisions below, so the divisor is at least 1 after a clear. Totals of
    // 300 calls over 3 frames give an average of 100.
    ++frameCount;
    totalDrawCalls += drawCalls;
    totalTriangles += triangles;
    averageDrawCalls = float(totalDrawCalls) / float(frameCount);
    averageTriangles = float(totalTriangles) / float(frameCount);
}

void QeDebugDrawStatistics::clear()
{
    *this = QeDebugDrawStatistics{};
}

QeDebugDrawStatistics& qeDebugDrawStatistics()
{
    return g_drawStatistics;
}

const QeObjectTypeInfo* QeDebugOSDModule::getTypeInfo() const
{
    return &typeInfo;
}

QeDebugOSDModule::QeDebugOSDModule() : frequency(float(qeReadPerformanceFrequency()))
{
    // The array has no initialiser of its own, and measureFrame subtracts old slots from the sum
    // before they were ever written, so they must start at 0.
    for (float& t : frameTimes)
        t = 0.0f;
}

QeDebugOSDModule::~QeDebugOSDModule()
{
    shutdown();
}

QEerrno QeDebugOSDModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    coreRenderer = static_cast<QeCoreRendererModule*>(
        qeFindModuleOfType(&system, "CoreRenderer", QeCoreRendererModule::typeInfo));
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeDebugOSDModule::initialise()
{
    if (application != nullptr) {
        if (pool == nullptr)
            pool = application->getPool("APPLICATION", "IXO_DEBUG_OSD");
        if (const QeConfig* config = application->getConfig())
            config->getBool("DebugOSD.visible", &visibleSetting, true);
    }
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    QEerrno err = QeDebugOSDText::instance().initialise(pool);
    // An already initialised text buffer is accepted and used. textReady is set only when this
    // module did the setup, so that shutdown does not release a buffer set up elsewhere.
    if (err != QE_OK && err != QE_EALREADY)
        return qeSetErrno(err);
    textReady = err == QE_OK;
    visible = visibleSetting;
    QeDebugConsole::registerCommand("debugosd", "Toggle debug osd", "", &QeDebugOSDModule::onToggle, this);
    return QE_OK;
}

QEerrno QeDebugOSDModule::onContextEntered()
{
    // Without this the first frame time would be counted from counter value 0 and show up as a
    // huge spike.
    lastCounter = qeReadPerformanceCounter();
    return QE_OK;
}

void QeDebugOSDModule::measureFrame()
{
    const uint64_t now = qeReadPerformanceCounter();
    // The subtraction is done in integers first, because a large counter value turned into a float
    // would lose the few ticks that matter. A frequency of 0 gives a time of 0 instead of a
    // division by zero.
    const float dt = frequency > 0.0f ? float(now - lastCounter) / frequency : 0.0f;
    lastCounter = now;
    // Keeps the sum of the ring without adding it up again: the new time goes in and the one about
    // to be overwritten comes out. This has to happen before the slot is stored.
    sum = sum + dt - frameTimes[ringIndex];
    frameTimes[ringIndex] = dt;
    ringIndex = (ringIndex + 1) % kRingSize;
    // Grows by one a frame and stays at 64, so the average is right while the ring fills: three
    // frames of 0.01 s give 0.03 / 3, which is 10 ms and 100 Hz.
    count = count + 1 < kRingSize ? count + 1 : kRingSize;
    const float average = sum / float(count);
    if (average > 0.0f) {
        frameRate = 1.0f / average;
        averageMs = average * 1000.0f;
    }
    float largest = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        largest = frameTimes[i] > largest ? frameTimes[i] : largest;
    largest *= 1000.0f;
    // The hold time in counter ticks: at 10000000 ticks a second it is 50000000.
    const uint64_t hold = uint64_t(frequency) * kSpikeHoldSeconds;
    // A larger spike replaces the shown one at once. A smaller one has to wait until the hold time
    // is over, so a short spike stays readable.
    if (largest > spikeMs || now - spikeTime >= hold) {
        spikeMs = largest;
        spikeTime = now;
    }
}

QEerrno QeDebugOSDModule::update(const QeFrameTiming& timing)
{
    QeDebugOSDText& text = QeDebugOSDText::instance();
    text.newFrame(float(timing.realDelta));
    // Handing the screen over empties it; with nobody to hand it to it holds one frame's text.
    if (coreRenderer == nullptr && text.getScreen() != nullptr)
        text.getScreen()->rewind();
    measureFrame();
    print("Frame time: %.1f ms  Frame rate: %.1f Hz  Frame spike: %.1f ms", averageMs, frameRate, spikeMs);
    // Draw statistics and renderer timings come from the graphics device's frame profile. Without
    // it only the lines around are printed.
    QeGfxDX11* device = frameDevice();
    // Runs while hidden too, because it also feeds the totals and resets the device's counters;
    // only its print is suppressed.
    if (device != nullptr)
        printDrawStatistics(*device);
    print("IXO version: %s", kVersion);
    if (device != nullptr && visible)
        printStageTimes(*device);
    if (coreRenderer != nullptr && text.getScreen() != nullptr)
        coreRenderer->drawDebugText(*text.getScreen(), true);
    return QE_OK;
}

QeGfxDX11* QeDebugOSDModule::frameDevice() const
{
    QeWindow* window = application != nullptr ? application->getWindow() : nullptr;
    return window != nullptr ? window->getDevice() : nullptr;
}

void QeDebugOSDModule::printDrawStatistics(QeGfxDX11& device)
{
    QeDebugDrawStatistics& draws = qeDebugDrawStatistics();
    const QeGfxDrawStatistics& frame = device.getDrawStatistics();
    draws.update(frame.drawCalls, frame.primitives);
    // The vertex figures are triangle counts times 3, not counted vertices: 1000 triangles show as
    // 3000.
    print("DC: %5d Verts: %7d MaxDCs: %5d MaxVerts: %5d AverageDCs: %.0f AverageVerts: %.0f", int(draws.lastDrawCalls),
          int(draws.lastTriangles * 3), int(draws.mostDrawCalls), int(draws.mostTriangles * 3),
          double(draws.averageDrawCalls), double(draws.averageTriangles * 3.0f));
    // The counters have just been added to the totals, and leaving them would count the same draws
    // again on the next update.
    device.resetDrawStatistics();
}

void QeDebugOSDModule::printStageTimes(QeGfxDX11& device)
{
    const QeRnFrameProfile profile(device.getDrawStatistics());
    char line[1024];
    for (uint32_t stage = 0; stage < QeRnFrameProfile::STAGE_COUNT; ++stage) {
        profile.formatLine(line, sizeof(line), stage);
        // Stages run downwards from y 1.0 in steps of 0.025, so stage 4 is at 0.9. The finished
        // line is passed as an argument, so percent signs in it are not read as formats.
        printAt(kStageLineX, 1.0f - kStageLineStep * float(stage), "%s", line);
    }
}

QEerrno QeDebugOSDModule::shutdown()
{
    // Done before the textReady test, because the command is registered even when the text buffer
    // belongs to someone else.
    QeDebugConsole::unregisterCommands(this);
    if (!textReady)
        return QE_OK;
    // Cleared before the release, so the second shutdown from the destructor does not release
    // again, even if this one fails.
    textReady = false;
    QEerrno err = QeDebugOSDText::instance().release();
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

void QeDebugOSDModule::print(const char* format, ...)
{
    if (!visible)
        return;
    va_list args;
    va_start(args, format);
    QeDebugOSDText::instance().printLineV(format, args);
    va_end(args);
}

void QeDebugOSDModule::printAt(float x, float y, const char* format, ...)
{
    if (!visible)
        return;
    va_list args;
    va_start(args, format);
    QeDebugOSDText::instance().printAtV(x, y, format, args);
    va_end(args);
}

void QeDebugOSDModule::setVisible(bool on)
{
    // Changes only the current state; visibleSetting is kept, and another initialise would apply
    // it again.
    visible = on;
    QeDebugConsole::printf(on ? "Debug OSD turned ON" : "Debug OSD turned OFF");
}

QEerrno QeDebugOSDModule::onToggle(const QeConsoleArgList&, void* context)
{
    QeDebugOSDModule* module = static_cast<QeDebugOSDModule*>(context);
    module->setVisible(!module->visible);
    // Cleared on switching off as well as on, so the maxima and averages start afresh with each
    // toggle.
    qeDebugDrawStatistics().clear();
    return QE_OK;
}

} // namespace qevo
