// A scripted device library for the input tests: up to four devices of one kind, whose controls
// are one of the vocabulary tables; tests connect and disconnect them and set control values.
#pragma once
#include "base/core/containers/QeArray.h"
#include "input/system/QeInputBinding.h"
#include "input/system/QeInputDevice.h"

#include <map>

namespace qetest {

// Plays an input device library whose devices exist only as flags and values set by the test. The
// code under test calls initialise first, which stores the connection listener, and then polls,
// lists and reads as it would with real hardware. Tests act from the other side with connect,
// disconnect and set, and both sides meet in the connected flags and the value maps.
class QeFakeInputLibrary final : public qevo::QeInputDevice {
public:
    // Sizes the arrays below. connect, disconnect and set do not check their index, so tests must
    // stay below it.
    static constexpr uint32_t kSlots = 4;

    // Keeps the pointer to the control table without copying it, so the table must outlive the
    // library.
    QeFakeInputLibrary(qevo::QeInputActionIdWrapper name, qevo::QeInputActionIdWrapper kind,
                       const qevo::QeInputActionIdWrapper* controls, uint32_t controlCount)
        : name(name), kind(kind), controls(controls), controlCount(controlCount)
    {
    }

    // Tests set these to make a call fail. The call still does its work: the listener is stored
    // and the list filled whatever is returned.
    qevo::QEerrno initialiseResult = qevo::QE_OK;
    qevo::QEerrno listResult = qevo::QE_OK;
    int polls = 0;
    bool* destroyed = nullptr; // set true by the destructor when given

    ~QeFakeInputLibrary() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }
    qevo::QEerrno initialise(qevo::QeInputGeneralListener, void*, qevo::QeInputConnectionListener connection,
                             void* connectionData) override
    {
        listener = connection;
        listenerData = connectionData;
        return initialiseResult;
    }
    qevo::QEerrno release() override { return qevo::QE_OK; }
    qevo::QEerrno poll(double) override
    {
        ++polls;
        return qevo::QE_OK;
    }
    const qevo::QeInputActionIdWrapper* getLibraryId() const override { return &name; }
    qevo::QEerrno listSources(qevo::QeArray<qevo::QeInputSourceRef>& out) override
    {
        out.clear();
        for (uint32_t i = 0; i < kSlots; ++i)
            if (connected[i])
                out.pushBack(source(i));
        return listResult;
    }
    float getValue(const qevo::QeInputSourceRef& s, const qevo::QeInputActionIdWrapper& control) override
    {
        // Returns -1 for an unknown control or a device that is not connected, but 0 for a known
        // control that was never set.
        if (!hasControl(s, control) || !connected[s.index])
            return -1.0f;
        auto it = values[s.index].find(control.getText());
        return it != values[s.index].end() ? it->second : 0.0f;
    }
    bool hasControl(const qevo::QeInputSourceRef& s, const qevo::QeInputActionIdWrapper& control) override
    {
        // The kind is not compared, and a disconnected slot still has its controls.
        if (s.library != name || s.index >= kSlots)
            return false;
        for (uint32_t i = 0; i < controlCount; ++i)
            if (controls[i] == control)
                return true;
        return false;
    }
    qevo::QEerrno listControls(const qevo::QeInputSourceRef&, qevo::QeArray<qevo::QeInputActionIdWrapper>& out) override
    {
        out.clear();
        return out.appendRange(controls, controls + controlCount);
    }

    qevo::QeInputSourceRef source(uint32_t index) const
    {
        qevo::QeInputSourceRef s;
        s.library = name;
        s.kind = kind;
        s.index = index;
        return s;
    }
    void connect(uint32_t index)
    {
        // The flag is set before the listener runs, so a listener that lists the sources finds the
        // new device. initialise must have supplied the listener by then.
        connected[index] = true;
        const qevo::QeInputSourceRef s = source(index);
        listener(listenerData, true, &s);
    }
    void disconnect(uint32_t index)
    {
        connected[index] = false;
        // Forgets the old readings, so a device connected again starts with every control at 0.
        values[index].clear();
        const qevo::QeInputSourceRef s = source(index);
        listener(listenerData, false, &s);
    }
    // Sets a control's reading (-1: no reading).
    void set(uint32_t index, const char* control, float value) { values[index][qevo::QeInputActionIdWrapper(control).getText()] = value; }

private:
    qevo::QeInputActionIdWrapper name, kind;
    const qevo::QeInputActionIdWrapper* controls;
    uint32_t controlCount;
    qevo::QeInputConnectionListener listener = nullptr;
    void* listenerData = nullptr;
    bool connected[kSlots] = {};
    // Comparing pointers is enough for the keys because equal names share one text in the name
    // table.
    std::map<const char*, float> values[kSlots]; // keyed by interned text
};

} // namespace qetest
