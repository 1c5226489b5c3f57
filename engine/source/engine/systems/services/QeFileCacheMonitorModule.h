// The file-cache monitor ("FileMonitor"): after each report of the file cache it shows which
// file is being read for one second, then clears the report. The report may come from a storage
// thread; the module's update runs on its schedule's thread.
#pragma once
#include "base/core/QeStopwatch.h"
#include "base/core/threads/QeCriticalSection.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeFileCacheMonitorModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "FileMonitor", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QeFileCacheMonitorModule();

    // Keeps the report (path cut to 259 characters) and restarts the one-second display.
    void onCaching(const char* path, const uint64_t* offset, uint32_t size);
    // Clears the report once it is older than a second; else turns the spinner by the frame's time.
    QEerrno update(const QeFrameTiming& timing) override;

    bool isShowing(); // a report is being shown
    float getSpinAngle() const { return spinAngle; }
    // The line the display shows: "Caching: %s, offset:%llu, size %d" (empty when none).
    void formatLine(char* out, uint32_t size);

private:
    QeCriticalSection lock; // the report
    float spinSpeed = 180.0f; // degrees per second
    float spinAngle = 0.0f;   // degrees
    QeStopwatch watch;
    uint64_t offset = 0;
    uint32_t size = 0;
    char path[260] = {};
};

} // namespace qevo
