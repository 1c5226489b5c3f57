// The UI system, what the game flow needs of it: named flow callbacks that the UI flow calls
// when its screens reach a point, entry points, screen attachment, and the headless screens that
// stand for the boot, front-end, loading and results screens: while one of their flow points is
// registered, a press of the select action fires it.
// Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

typedef void (*QeUIFlowFunction)(void* object);

// What the headless screens need of the game (its file loaders and input); owned by the game.
class QeUIScreenHost {
public:
    virtual ~QeUIScreenHost();
    virtual bool isSelectPressed() = 0;   // a new press of "Menu Select" on the default map
    virtual void loadBootSets() = 0;      // what the boot screens' file loaders start
    virtual bool areBootSetsLoaded() = 0;
    virtual bool isRaceLoadDone() = 0;    // what the loading screen waits for, loaded or failed
    virtual bool skipFrontEnd() = 0;      // "UI.skipFE"
    virtual void selectQuickRace() = 0;   // the front end's choice when it is skipped
};

class QeUISystem {
public:
    static constexpr uint32_t kMaxFlowName = 32; // characters, without the terminator

    explicit QeUISystem(QeIAllocPool& pool);
    QeUISystem(const QeUISystem&) = delete;
    QeUISystem& operator=(const QeUISystem&) = delete;

    // 22 for a name over kMaxFlowName characters or a null function; 12 out of memory.
    QEerrno addFlowCallback(const char* name, QeUIFlowFunction function, void* object);
    // 88 when no callback matches name, function and object.
    QEerrno removeFlowCallback(const char* name, QeUIFlowFunction function, void* object);
    bool hasFlowCallback(const char* name) const;
    // Calls every callback of that name registered now, in registration order; one removed by an
    // earlier call is skipped. The number called.
    uint32_t fireFlowCallback(const char* name);

    // "booter" starts the boot screens' loads. 22 for an empty name.
    QEerrno activateEntryPoint(const char* name);
    bool wasEntryPointActivated(const char* name) const; // "booter" and "invite_accepted" only
    // 88 when a name is missing or empty.
    QEerrno attachToControl(const char* stage, const char* scene, const char* layout);
    QEerrno addControlListener(const char* stage, const char* scene, const char* layout, uint32_t user);
    void refreshLayout() { ++layoutRefreshes; }
    uint32_t getLayoutRefreshes() const { return layoutRefreshes; }

    // The headless screens' host; null leaves them idle.
    void setScreenHost(QeUIScreenHost* host) { screenHost = host; }
    // One frame of the headless screens.
    void update(double realTime);

private:
    struct FlowCallback {
        char name[kMaxFlowName + 1];
        QeUIFlowFunction function;
        void* object;
    };
    int64_t findCallback(const char* name, QeUIFlowFunction function, void* object) const;

    QeArray<FlowCallback> callbacks;
    QeUIScreenHost* screenHost = nullptr;
    uint32_t layoutRefreshes = 0;
    bool booterActive = false;
    bool inviteActive = false;
};

} // namespace qevo
