// Test double of the joystick backend: tests attach and detach devices, set their states and
// whether the window has the foreground. Installs itself while it lives. A gate can hold the
// first listing until the test opens it (to catch a pass in progress).
#pragma once
#include "platform/input/DirectInputPort.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace qetest {

// Answers the joystick backend's queries from a device list under one mutex, so a test can edit
// devices while another thread polls them. The constructor swaps this object in and the destructor
// restores the backend it replaced, so nested instances must end in reverse order. The gate is a
// handshake over one condition variable: closeGate, start a listing on another thread,
// waitUntilListingWaits, change the devices if wanted, then openGate.
class QeFakeJoysticks final : public w32::JoystickBackend {
public:
    QeFakeJoysticks() : previous(w32::setJoystickBackend(this)) {}
    ~QeFakeJoysticks() override { w32::setJoystickBackend(previous); }

    // Attaches a device named `name`; its instance GUID comes from `key`.
    void attach(const char* key, const char* name, bool forceFeedback = false, bool xinput = false,
                uint32_t devType = w32::kDi8DevTypeJoystick, uint16_t vendor = 0x1234, uint16_t product = 0x5678)
    {
        Device d;
        d.info = w32::JoystickDevice{};
        d.info.instance = w32::guidFromText(key);
        d.info.vendorId = vendor;
        d.info.productId = product;
        d.info.product = w32::productGuid(vendor, product);
        d.info.devType = devType;
        snprintf(d.info.name, sizeof(d.info.name), "%s", name);
        d.info.axes = 8;
        d.info.buttons = 128;
        d.info.povs = 4;
        d.info.forceFeedback = forceFeedback;
        d.info.xinput = xinput;
        w32::centredJoyState(&d.state);
        std::lock_guard<std::mutex> held(lock);
        // Keys are not checked for duplicates. With two devices under one key, setState changes
        // both, while readJoystick and detach act on the first only.
        devices.push_back(d);
    }
    void detach(const char* key)
    {
        std::lock_guard<std::mutex> held(lock);
        const w32::Guid g = w32::guidFromText(key);
        for (size_t i = 0; i < devices.size(); ++i)
            if (w32::sameGuid(devices[i].info.instance, g)) {
                // The erase shifts the later elements, so the loop ends here. An unknown key
                // leaves the list as it was.
                devices.erase(devices.begin() + long(i));
                return;
            }
    }
    // Runs `change` on the stored state with the mutex held, so the callback must not call back
    // into this object: the mutex is not recursive.
    template <class F>
    void setState(const char* key, F change)
    {
        std::lock_guard<std::mutex> held(lock);
        const w32::Guid g = w32::guidFromText(key);
        for (Device& d : devices)
            if (w32::sameGuid(d.info.instance, g))
                change(d.state);
    }
    void setForeground(bool on)
    {
        std::lock_guard<std::mutex> held(lock);
        foreground = on;
    }
    // The next listing waits in the backend until openGate.
    void closeGate()
    {
        std::lock_guard<std::mutex> held(lock);
        gateClosed = true;
        // Cleared so that waitUntilListingWaits waits for a new listing and does not return on the
        // mark left by an earlier one.
        waiting = false;
    }
    void waitUntilListingWaits()
    {
        std::unique_lock<std::mutex> held(lock);
        // The predicate also covers a listing that reached the gate before this call, whose
        // notification has already gone by.
        changed.wait(held, [this] { return waiting; });
    }
    void openGate()
    {
        std::lock_guard<std::mutex> held(lock);
        gateClosed = false;
        changed.notify_all();
    }

    uint32_t listJoysticks(w32::JoystickDevice* out, uint32_t max) override
    {
        std::unique_lock<std::mutex> held(lock);
        if (gateClosed) {
            waiting = true;
            changed.notify_all();
            // The wait gives up the mutex, so openGate, attach and detach can run meanwhile. The
            // list is walked only afterwards, so the result includes changes made while the gate
            // was closed.
            changed.wait(held, [this] { return !gateClosed; });
        }
        uint32_t n = 0;
        for (const Device& d : devices) {
            if (n < max)
                out[n] = d.info;
            // Counts past `max` too: with three devices and room for two, two are written and 3 is
            // returned.
            ++n;
        }
        return n;
    }
    bool readJoystick(const w32::Guid& instance, w32::DiJoyState2* state) override
    {
        std::lock_guard<std::mutex> held(lock);
        for (const Device& d : devices)
            if (w32::sameGuid(d.info.instance, instance)) {
                *state = d.state;
                return true;
            }
        // A device that is not attached, or no longer, reads as a failure and leaves `state`
        // untouched.
        return false;
    }
    bool hasForeground() override
    {
        std::lock_guard<std::mutex> held(lock);
        return foreground;
    }

private:
    struct Device {
        w32::JoystickDevice info;
        w32::DiJoyState2 state;
    };
    w32::JoystickBackend* previous;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Device> devices;
    bool foreground = true;
    bool gateClosed = false;
    bool waiting = false;
};

} // namespace qetest
