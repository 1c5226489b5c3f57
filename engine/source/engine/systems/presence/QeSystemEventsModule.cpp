// The frame timer is the module's own, not the schedule's timing record: the service wants the
// wall time between its own updates, whatever the schedule's pause state.
#include "engine/systems/presence/QeSystemEventsModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QePlatformServices.h"
#include "base/core/QeTime.h"
#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "engine/systems/application/QeCommandLine.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cerrno>
#include <cstdlib>

namespace qevo {

// Feeds the system event service: initialise hands it the platform services, the window and a
// lobby number found on the command line, and each scheduler entry passes it the seconds since the
// last one. The module's timer links the two, as initialise takes the first start count and every
// entry then moves it on. Lobby 0 stands for none throughout.
const QeObjectTypeInfo QeSystemEventsModule::typeInfo("SysEventsMod", "QeSystemEventsModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeSystemEventsModule> s_creator("QeSystemEventsModule");

// strtoull alone would take "-1" as the largest id and "12abc" as 12; a lobby id is all digits.
uint64_t parseLobby(const char* text)
{
    // Asking for a leading digit also refuses the blanks and signs that strtoull would skip or
    // accept.
    if (text == nullptr || text[0] < '0' || text[0] > '9') {
        qeTrace("SystemEvents: \"+connect_lobby\" needs a lobby number\n");
        return 0;
    }
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != 0) {
        qeTrace("SystemEvents: \"%s\" is not a lobby number\n", text);
        return 0;
    }
    return uint64_t(value);
}

} // namespace

uint64_t qeFindLobbyToJoin(const QeCommandLine& line)
{
    // The first match decides, in any letter case: "+connect_lobby 12345" gives 12345. With
    // nothing after it, or with text that is no number, the result is 0 and later arguments are
    // not tried.
    for (uint32_t i = 0; i < line.getArgumentCount(); ++i) {
        const char* argument = line.getArgument(i);
        if (argument != nullptr && qeStringCompareNoCase(argument, "+connect_lobby") == 0)
            return i + 1 < line.getArgumentCount() ? parseLobby(line.getArgument(i + 1)) : 0;
    }
    return 0;
}

const QeObjectTypeInfo* QeSystemEventsModule::getTypeInfo() const
{
    return &typeInfo;
}

QeSystemEventsModule::~QeSystemEventsModule()
{
    shutdown();
}

QEerrno QeSystemEventsModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    input = static_cast<QeInputSystemModule*>(qeFindModuleOfType(&system, "InputSystem", QeInputSystemModule::typeInfo));
    if (application == nullptr || input == nullptr)
        return qeSetErrno(QE_EINVAL);
    return QE_OK;
}

QEerrno QeSystemEventsModule::initialise()
{
    const QeCommandLine* line = application != nullptr ? application->getCommandLine() : nullptr;
    const uint64_t lobby = line != nullptr ? qeFindLobbyToJoin(*line) : 0;
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_SYSTEM_EVENTS");
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    const QEerrno err = service.initialise(pool, qeGetPlatformServices(), lobby);
    if (err != QE_OK)
        return err;
    service.setWindow(application != nullptr ? application->getWindow() : nullptr);
    frameTimer.frequency = qeReadPerformanceFrequency();
    // Keeps the division in schedulerEntry from having a zero divisor.
    if (frameTimer.frequency == 0)
        frameTimer.frequency = 1;
    // Taken at the end of the setup, so the first update measures from here and not from a count
    // of 0.
    frameTimer.startCount = qeReadPerformanceCounter();
    if (lobby != 0)
        qeTrace("SystemEvents: lobby 0x%llx to join\n", static_cast<unsigned long long>(lobby));
    return QE_OK;
}

QEerrno QeSystemEventsModule::schedulerEntry(const QeFrameTiming&)
{
    // A non-zero fixed end count replaces the clock reading: with frequency 1000, start 5000 and
    // fixed end 5016, the frame lasts 16 counts, or 0.016 seconds, before the lower limit applies.
    const uint64_t end = frameTimer.fixedEndCount != 0 ? frameTimer.fixedEndCount : qeReadPerformanceCounter();
    // A counter source replaced between frames may stand behind the start: that frame is 0 long.
    const uint64_t counts = end > frameTimer.startCount ? end - frameTimer.startCount : 0;
    double elapsed = double(counts) / double(frameTimer.frequency);
    if (elapsed < MIN_ELAPSED)
        elapsed = MIN_ELAPSED;
    // Restarted before the service runs, so the time its update takes counts towards the next
    // frame.
    frameTimer.startCount = qeReadPerformanceCounter();
    return service.update(elapsed);
}

QEerrno QeSystemEventsModule::shutdown()
{
    // Also reached from the destructor, after an earlier shutdown or without a completed
    // initialise, so the service has to accept both.
    service.shutdown();
    return QE_OK;
}

} // namespace qevo
