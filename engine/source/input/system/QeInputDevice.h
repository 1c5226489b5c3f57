// The interface of a device library: one object per input technology (keyboard, mouse, XInput,
// DirectInput) that finds its devices, keeps their state and answers what a control of a device
// reads now. Bindings read controls only through it. Values are floats in [0, 1]; exactly -1
// means no reading (library not set up, device absent, control not the device's). Dead zones and
// thresholds belong to the bindings, never to a library.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeInputActionIdWrapper;
class QeObjectTypeInfo;
struct QeInputSourceRef;
template <class T>
class QeArray;

typedef void (*QeInputGeneralListener)(void* userData, uint32_t value);
// Called by a library from its own thread when a device arrives (connected true) or leaves.
typedef void (*QeInputConnectionListener)(void* userData, bool connected, const QeInputSourceRef* source);
// Typed characters, one code point a word, appended by the library that reads text.
typedef QeArray<uint32_t> QeInputTextSink;

class QeInputDevice {
public:
    virtual ~QeInputDevice();

    // Sets the library up; libraries keep only the connection listener.
    virtual QEerrno initialise(QeInputGeneralListener general, void* generalData, QeInputConnectionListener connection,
                               void* connectionData) = 0;
    virtual QEerrno release() = 0; // undoes initialise; callers ignore the result
    // Once per input update with the real seconds since the previous poll.
    virtual QEerrno poll(double elapsedSeconds) = 0;
    // The library's name id ("lib_keyboard" ...); lives as long as the library.
    virtual const QeInputActionIdWrapper* getLibraryId() const = 0;
    // Empties out, then appends one reference per available device.
    virtual QEerrno listSources(QeArray<QeInputSourceRef>& out) = 0;
    virtual float getValue(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) = 0;
    virtual bool hasControl(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) = 0;
    // Empties out, then appends the device's control ids in listing order (those past the
    // array's maximum are skipped).
    virtual QEerrno listControls(const QeInputSourceRef& source, QeArray<QeInputActionIdWrapper>& out) = 0;

    // The library class's type record; null for libraries without one (test doubles).
    virtual const QeObjectTypeInfo* getTypeInfo() const { return nullptr; }

    // Capabilities most libraries lack; the defaults answer "not supported".
    virtual void* queryExtension(uint32_t) { return nullptr; }
    virtual void setTextSink(QeInputTextSink*) {} // null clears
    virtual bool supportsVibration(const QeInputSourceRef&) { return false; }
    virtual bool supportsForceFeedback(const QeInputSourceRef&) { return false; }
    virtual bool isStandardGamepad(const QeInputSourceRef&) { return false; }
    // Motor speeds 0..1.
    virtual void setVibration(const QeInputSourceRef&, float /*left*/, float /*right*/) {}
    virtual bool isStandardGamepadEx(const QeInputSourceRef& source, uint32_t) { return isStandardGamepad(source); }
};

// The first library of the list whose name id equals `library`; null when none.
QeInputDevice* qeInputFindLibrary(const QeArray<QeInputDevice*>* libraries, const QeInputActionIdWrapper& library);

} // namespace qevo
