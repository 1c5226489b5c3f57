// The pad library: the four XInput user slots. Present pads are read at every poll; absent slots
// are probed again at least a second apart, spread 0.15 s from each other so the probes do not
// pile up in one poll. No lock: poll, the readers and rumble all run on the input update.
#pragma once
#include "input/system/QeInputActionIdWrapper.h"
#include "input/system/QeInputDevice.h"

namespace qevo {

class QeIAllocPool;

class QeInputDeviceXInput : public QeInputDevice {
public:
    static const QeObjectTypeInfo typeInfo; // "InputDevXInput", no parent
    static constexpr uint32_t kSlots = 4;

    explicit QeInputDeviceXInput(QeIAllocPool* pool);
    ~QeInputDeviceXInput() override; // announces every present pad as disconnected

    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    QEerrno initialise(QeInputGeneralListener general, void* generalData, QeInputConnectionListener connection,
                       void* connectionData) override;
    QEerrno release() override;
    QEerrno poll(double elapsedSeconds) override;
    const QeInputActionIdWrapper* getLibraryId() const override;
    QEerrno listSources(QeArray<QeInputSourceRef>& out) override;
    // Buttons 0 or 1, triggers n / 255, sticks (n + 32768) / 65535; -1 when not connected.
    float getValue(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) override;
    bool hasControl(const QeInputSourceRef& source, const QeInputActionIdWrapper& control) override;
    QEerrno listControls(const QeInputSourceRef& source, QeArray<QeInputActionIdWrapper>& out) override;
    bool supportsVibration(const QeInputSourceRef& source) override;
    // Speeds clamped to 0..1 and sent as 0..65535.
    void setVibration(const QeInputSourceRef& source, float left, float right) override;

    // Seconds until the slot is probed again; 0 while its pad is present.
    double getProbeTimer(uint32_t slot) const { return slot < kSlots ? timers[slot] : -1.0; }

private:
    struct Pad {
        int32_t userIndex;
        uint32_t packetNumber;
        uint16_t buttons;
        uint8_t leftTrigger, rightTrigger;
        int16_t thumbLX, thumbLY, thumbRX, thumbRY;
        uint8_t subType; // of the last capabilities read
        bool connected;  // the last state read succeeded
    };
    QeInputSourceRef sourceOf(uint32_t slot) const;
    void announce(bool connected, uint32_t slot);
    double nextProbeDelay() const;
    bool readState(Pad& pad);

    QeIAllocPool* pool;
    QeInputConnectionListener listener;
    void* listenerData;
    double timers[kSlots];
    Pad pads[kSlots];
};

} // namespace qevo
