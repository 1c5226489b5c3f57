// The DirectInput library: game controllers that the pad library does not serve (wheels,
// joysticks, other pads). A thread of its own ("DirectInput EnumDevices", lowest priority) lists
// the attached controllers every 2 s into the published list; poll, on the input update, turns
// that list into devices that come and go under the smallest free index, and reads each device.
// The lock guards the published list only; the device map belongs to the update thread. A pass
// lock keeps the DirectInput interface alive while an enumeration pass uses it.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputDevice.h"

namespace w32 {
class DirectInput8A;
struct DiDeviceInstanceA;
struct Guid;
} // namespace w32

namespace qevo {

class QeIAllocPool;
class QeThread;
class QeEvent;
struct QeInputDIDevice;

class QeInputDeviceDirectInput : public QeInputDevice {
public:
    static const QeObjectTypeInfo typeInfo; // "InputDevDI", no parent
    static constexpr uint32_t kEnumerationMs = 2000;

    // window: the handle every device's cooperative level names; null when there is none.
    QeInputDeviceDirectInput(QeIAllocPool* pool, void* window);
    ~QeInputDeviceDirectInput() override; // release, then the thread is joined

    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // Creates DirectInput (12, 22 or 6 when it cannot be) and starts the enumeration loop.
    QEerrno initialise(QeInputGeneralListener general, void* generalData, QeInputConnectionListener connection,
                       void* connectionData) override;
    // Announces and frees every device; waits for an enumeration pass in progress.
    QEerrno release() override;
    // Device set maintenance against the published list, then a read of every device; the first
    // read error.
    QEerrno poll(double elapsedSeconds) override;
    const QeInputActionIdWrapper* getLibraryId() const override;
    QEerrno listSources(QeArray<QeInputSourceRef>& out) override; // 88 for an entry without a record
    // Axes raw / 65535, hats raw / 35999 and four directions, buttons 0 or 1; -1 without a valid read.
    float getValue(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) override;
    bool hasControl(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) override;
    QEerrno listControls(const QeInputSourceRef& source, QeArray<QeInputActionIdWrapper>& out) override;
    bool supportsVibration(const QeInputSourceRef& source) override;
    bool supportsForceFeedback(const QeInputSourceRef& source) override;
    bool isStandardGamepad(const QeInputSourceRef& source) override;

    // One enumeration pass, as the loop runs it (tests run it on their own thread); 0, or 6 when
    // there is no DirectInput.
    QEerrno enumerateOnce();
    // Passes completed since construction; any thread.
    uint32_t getEnumerationCount();

private:
    struct Entry {
        uint32_t index;
        QeInputDIDevice* record; // owned, from pool
    };
    static uint32_t enumerationLoop(QeEvent* signal, void* data);
    static uint32_t enumCallback(const w32::DiDeviceInstanceA* instance, void* self);
    int32_t xinputTest(uint32_t productKey);
    QeInputDIDevice* findDevice(uint32_t index) const;
    QeInputSourceRef sourceOf(const Entry& entry) const;
    QEerrno createDevice(const w32::Guid& instance, QeInputDIDevice** out);
    void destroyRecord(QeInputDIDevice* record);
    void announce(bool connected, const Entry& entry);
    void maintainDevices();

    QeIAllocPool* pool;
    void* window;
    w32::DirectInput8A* directInput; // written under passLock
    QeInputConnectionListener listener;
    void* listenerData;
    QeArray<Entry> devices;    // ascending by index; update thread only
    QeArray<w32::Guid>* scratch;   // enumeration thread only
    QeArray<w32::Guid>* published; // under lock
    QeThread* thread;              // owned, from pool
    QeCriticalSection lock;
    QeCriticalSection passLock; // held for a whole enumeration pass
    uint32_t enumerations;      // under lock
};

} // namespace qevo
