#include "engine/systems/services/QeFileCacheMonitorModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/modules/QeFrameTiming.h"
#include "engine/systems/modules/QeModuleCreator.h"

#include <cinttypes>
#include <cstdio>

namespace qevo {

const QeObjectTypeInfo QeFileCacheMonitorModule::typeInfo("FileMonitor", "QeFileCacheMonitorModule",
                                                          &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeFileCacheMonitorModule> s_creator("QeFileCacheMonitorModule");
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
    offset = newOffset != nullptr ? *newOffset : 0;
    size = newSize;
    watch.setPaused(true);
    watch.restart();
    watch.setPaused(false);
    lock.unlock();
}

QEerrno QeFileCacheMonitorModule::update(const QeFrameTiming& timing)
{
    lock.lock();
    if (path[0] != 0) {
        if (watch.elapsedSeconds() > 1.0) {
            path[0] = 0;
            watch.setPaused(true);
        } else {
            spinAngle += float(timing.realDelta) * spinSpeed;
        }
    }
    lock.unlock();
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
    lock.lock();
    if (path[0] == 0)
        out[0] = 0;
    else
        snprintf(out, outSize, "Caching: %s, offset:%" PRIu64 ", size %d", path, offset, int(size));
    lock.unlock();
}

} // namespace qevo
