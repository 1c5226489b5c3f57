// The system-events module (type record "SysEventsMod"): drives the online platform's
// system-event service (overlay, invitations, join requests) once per frame with the time
// since its last frame, and hands it the lobby named on the command line after
// "+connect_lobby" (any letter case). Every operation runs on the update thread.
#pragma once
#include "architecture/high_level/net_session/QeSystemEventService.h"
#include "tasks/modules/QeModule.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeCommandLine;
class QeIAllocPool;
class QeInputSystemModule;

class QeSystemEventsModule : public QeModule {
public:
    // Shortest frame the service is told of, in seconds: a frame measured as 0 (a coarse or
    // fixed counter) must not reach it as 0.
    static constexpr double MIN_ELAPSED = 0.0001;

    static const QeObjectTypeInfo typeInfo; // "SysEventsMod", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
    ~QeSystemEventsModule() override;

    // Set before initialise by whoever runs the module without an application (tests);
    // otherwise the pool is "IXO_SYSTEM_EVENTS" of "UPDATE".
    void setPool(QeIAllocPool* newPool) { pool = newPool; }
    // A counter value every frame ends at (0: the performance counter's reading), for replays.
    void setFixedEndCount(uint64_t count) { frameTimer.fixedEndCount = count; }

    // "Application" and "InputSystem" are required: 22 when either is missing or of another type.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // Reads the lobby from the command line, finds the pool (14 without it) and starts the
    // service with the pool, the platform hooks and the lobby; then hands it the window.
    QEerrno initialise() override;
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
    QEerrno shutdown() override; // 0

    QeSystemEventService& getService() { return service; }

private:
    struct FrameTimer {
        uint64_t startCount = 0;
        uint64_t fixedEndCount = 0; // 0: none
        uint64_t frequency = 1;     // counts per second
    };

    QeApplicationServices* application = nullptr;
    QeInputSystemModule* input = nullptr;
    QeIAllocPool* pool = nullptr;
    FrameTimer frameTimer;
    QeSystemEventService service;
};

// The lobby after the first "+connect_lobby" (any case) of the command line: the next
// argument as an unsigned 64-bit number in C notation (0x hexadecimal, 0 octal, else
// decimal). 0 when the option is absent or last, or the number is not wholly such a number.
uint64_t qeFindLobbyToJoin(const QeCommandLine& line);

} // namespace qevo
