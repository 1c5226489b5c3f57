/*
 * Shows the latest cache read as a line of debug text beside a spinning box. onCaching() stores
 * the report and restarts the stopwatch; update() then either expires the report or advances the
 * spin, formats the line and draws it. A non-empty path is what marks a report as present, and one
 * lock guards the report and stopwatch between the reporting thread and the updating one.
 */
#include "engine/systems/services/QeFileCacheMonitorModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeFileCacheMonitorModule::typeInfo("FileMonitor", "QeFileCacheMonitorModule",
                                                          &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeFileCacheMonitorModule> s_creator("QeFileCacheMonitorModule");

const char* const kGroup = "file_cache_monitor";
constexpr uint8_t kBoxCamera = 1;  // a scene camera: the box sits in its view space
constexpr uint8_t kTextCamera = 2; // the screen layer scaled by the aspect ratio

// A spinning box in the corner of the view and the report's line on the screen layer. The
// caller's draw state is put back afterwards, so the monitor never changes what others draw.
void drawReport(QeDebugDrawContext& context, float angleDegrees, const char* line)
{
    const QeFixedString32 group(kGroup);
    context.pushGroup(group);
    const QeDebugDrawState saved = context.state;
    const float radians = angleDegrees * 3.14159265358979f / 180.0f;
    const float scale = 1.0f / 128.0f;
    const float c = std::cos(radians) * scale, s = std::sin(radians) * scale;
    context.setMode(kBoxCamera);
    // The upper rows turn the box about the y axis and shrink it to 1/128; the last row places it.
    // At 90 degrees c is about 0 and s is 1/128.
    context.setTransform(QeMatrix4{{{c, 0.0f, -s, 0.0f}, {0.0f, scale, 0.0f, 0.0f}, {s, 0.0f, c, 0.0f},
                                    {16.0f, -7.5f, -25.0f, 1.0f}}});
    context.drawBox();
    context.setMode(kTextCamera);
    context.resetTransform();
    context.drawText(line);
    context.state = saved;
    context.popGroup();
}

} // namespace

QeFileCacheMonitorModule::QeFileCacheMonitorModule()
{
    watch.restart();
    watch.setPaused(true);
}

const QeObjectTypeInfo* QeFileCacheMonitorModule::getTypeInfo() const
{
    return &typeInfo;
}

void QeFileCacheMonitorModule::onCaching(const char* newPath, const uint64_t* newOffset, uint32_t newSize)
{
    lock.lock();
    qeStringCopy(path, newPath != nullptr ? newPath : "", sizeof(path));
    // A null offset is reported as 0, while a null path is stored as empty and so shows nothing.
    offset = newOffset != nullptr ? *newOffset : 0;
    size = newSize;
    watch.setPaused(true);
    watch.restart();
    watch.setPaused(false);
    lock.unlock();
}

QEerrno QeFileCacheMonitorModule::update(const QeFrameTiming& timing)
{
    char line[256];
    bool show = false;
    lock.lock();
    if (path[0] != 0) {
        if (watch.elapsedSeconds() > 1.0) {
            path[0] = 0;
            watch.setPaused(true);
        } else {
            // The spin follows real time, not the frame count: a frame of 1/60 second adds 180 /
            // 60 = 3 degrees.
            spinAngle += float(timing.realDelta) * spinSpeed;
            formatLine(line, sizeof(line));
            show = true;
        }
    }
    // The angle and line are local copies, so the drawing below runs without the lock and does not
    // hold up a thread that is reporting. The line is filled only when show is true.
    const float angle = spinAngle;
    lock.unlock();
    QeDebugDraw& draw = QeDebugDraw::instance();
    QeDebugDrawContext* context = show && draw.isGroupEnabled(kGroup) ? draw.getThreadContext() : nullptr;
    if (context != nullptr)
        drawReport(*context, angle, line);
    return QE_OK;
}

bool QeFileCacheMonitorModule::isShowing()
{
    lock.lock();
    const bool showing = path[0] != 0;
    lock.unlock();
    return showing;
}

void QeFileCacheMonitorModule::formatLine(char* out, uint32_t outSize)
{
    // update() calls this with the lock already held, so the lock has to let the same thread enter
    // again.
    lock.lock();
    // snprintf returns the length the whole line needed, so a result of outSize or more means it
    // was cut. With 256 bytes, the three dots and the terminator then replace bytes 252 to 255.
    if (path[0] == 0)
        out[0] = 0;
    else if (snprintf(out, outSize, "Caching: %s, offset:%" PRIu64 ", size %d", path, offset, int(size)) >= int(outSize) &&
             outSize > 3)
        memcpy(out + outSize - 4, "...", 4); // a cut line says so rather than ending mid-path
    lock.unlock();
}

} // namespace qevo
