// The UI system's flow callbacks, entry points and headless screens.
#include "architecture/high_level/ui/QeUISystem.h"

#include "base/core/QeTrace.h"

#include <cstring>

namespace qevo {

QeUIScreenHost::~QeUIScreenHost() {}

QeUISystem::QeUISystem(QeIAllocPool& pool) : callbacks(pool) {}

int64_t QeUISystem::findCallback(const char* name, QeUIFlowFunction function, void* object) const
{
    for (uint32_t i = 0; i < callbacks.size(); ++i) {
        const FlowCallback& c = callbacks[i];
        if (c.function == function && c.object == object && strcmp(c.name, name) == 0)
            return i;
    }
    return -1;
}

QEerrno QeUISystem::addFlowCallback(const char* name, QeUIFlowFunction function, void* object)
{
    if (name == nullptr || function == nullptr || strlen(name) > kMaxFlowName)
        return qeSetErrno(QE_EINVAL);
    FlowCallback entry;
    strcpy(entry.name, name);
    entry.function = function;
    entry.object = object;
    return callbacks.pushBack(entry) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeUISystem::removeFlowCallback(const char* name, QeUIFlowFunction function, void* object)
{
    const int64_t at = name != nullptr ? findCallback(name, function, object) : -1;
    if (at < 0)
        return qeSetErrno(QE_EDOOFUS);
    return callbacks.eraseAt(uint32_t(at));
}

bool QeUISystem::hasFlowCallback(const char* name) const
{
    for (const FlowCallback& c : callbacks)
        if (strcmp(c.name, name) == 0)
            return true;
    return false;
}

uint32_t QeUISystem::fireFlowCallback(const char* name)
{
    // A callback may remove itself or others, so the matches are taken first and each is
    // checked again before it is called.
    static constexpr uint32_t kMaxCalls = 16;
    QeUIFlowFunction functions[kMaxCalls];
    void* objects[kMaxCalls];
    uint32_t n = 0;
    for (uint32_t i = 0; i < callbacks.size() && n < kMaxCalls; ++i) {
        if (strcmp(callbacks[i].name, name) == 0) {
            functions[n] = callbacks[i].function;
            objects[n++] = callbacks[i].object;
        }
    }
    uint32_t called = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (findCallback(name, functions[i], objects[i]) < 0)
            continue;
        functions[i](objects[i]);
        ++called;
    }
    return called;
}

QEerrno QeUISystem::activateEntryPoint(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return qeSetErrno(QE_EINVAL);
    qeTraceChannel("UI", "Entry point %s\n", name);
    if (strcmp(name, "booter") == 0) {
        booterActive = true;
        if (screenHost != nullptr)
            screenHost->loadBootSets();
    } else if (strcmp(name, "invite_accepted") == 0) {
        inviteActive = true;
    }
    return QE_OK;
}

bool QeUISystem::wasEntryPointActivated(const char* name) const
{
    if (strcmp(name, "booter") == 0)
        return booterActive;
    return strcmp(name, "invite_accepted") == 0 && inviteActive;
}

static bool named(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

QEerrno QeUISystem::attachToControl(const char* stage, const char* scene, const char* layout)
{
    return named(stage) && named(scene) && named(layout) ? QE_OK : qeSetErrno(QE_EDOOFUS);
}

QEerrno QeUISystem::addControlListener(const char* stage, const char* scene, const char* layout, uint32_t)
{
    return named(stage) && named(scene) && named(layout) ? QE_OK : qeSetErrno(QE_EDOOFUS);
}

void QeUISystem::update(double)
{
    if (screenHost == nullptr || !screenHost->isSelectPressed())
        return;
    // The screens in flow order; one press moves one screen on.
    static const char* const kPoints[] = {"BootComplete", "feComplete", "loading_complete", "PostRaceFinished"};
    for (const char* point : kPoints) {
        if (!hasFlowCallback(point))
            continue;
        if (strcmp(point, "BootComplete") == 0 && !(booterActive && screenHost->areBootSetsLoaded()))
            continue;
        if (strcmp(point, "loading_complete") == 0 && !screenHost->isRaceLoadDone())
            continue;
        if (strcmp(point, "feComplete") == 0 && screenHost->skipFrontEnd())
            screenHost->selectQuickRace();
        qeTraceChannel("UI", "Flow point %s\n", point);
        fireFlowCallback(point);
        return;
    }
}

} // namespace qevo
