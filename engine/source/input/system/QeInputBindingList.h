// The bindings of one action: controls of devices whose reduced state is the action's state.
// Binding fills a binding's source with a concrete device; the update reads every bound control
// through its library and the response curve. The list is not locked: its owner's lock is.
#pragma once
#include "base/core/containers/QeArray.h"
#include "input/system/QeInputBinding.h"

namespace qevo {

class QeInputDevice;
typedef QeArray<QeInputDevice*> QeInputLibraryList;

class QeInputBindingList {
public:
    explicit QeInputBindingList(QeIAllocPool& pool) : bindings(pool) {}
    QeInputBindingList(const QeInputBindingList&) = delete;
    QeInputBindingList& operator=(const QeInputBindingList&) = delete;

    QEerrno assign(const QeInputBindingList& other) { return bindings.assign(other.bindings); } // 12
    QEerrno append(const QeInputBinding& binding) { return bindings.pushBack(binding); }   // 12
    void clear() { bindings.clear(); }
    uint32_t size() const { return bindings.size(); }
    const QeInputBinding& operator[](uint32_t i) const { return bindings[i]; }
    QeInputBinding& operator[](uint32_t i) { return bindings[i]; }
    // Index of the first binding that is the same binding as b, or -1.
    int32_t findSame(const QeInputBinding& b) const;

    // Reductions over the bindings: the largest value from 0 up; whether any has the flag.
    float maxValue() const;
    bool anyDown() const;
    bool anyPressed() const;
    bool anyReleased() const;

    // Gives the source to every unbound binding whose control its library accepts; bound ones
    // never change. 22 for an invalid source, 14 without a library list.
    QEerrno bindSource(const QeInputSourceRef& source, const QeInputLibraryList* libraries);
    // Fully clears every binding bound to source; values stay until the next update. 22 for an
    // invalid source.
    QEerrno unbindSource(const QeInputSourceRef& source);
    void clearAllSources();
    // Reads every binding; *anyDown tells whether one is down afterwards.
    QEerrno update(const QeInputLibraryList* libraries, bool* anyDown);
    // Merges other into this list: each binding of other takes the place of the first binding
    // that is the same binding or fully cleared (only with replace; otherwise that place stays),
    // or is appended, after which later duplicates are dropped. 12 when appending fails.
    QEerrno merge(const QeInputBindingList& other, bool replace);
    // Appends each valid source not in out yet.
    QEerrno collectBoundSources(QeArray<QeInputSourceRef>& out) const;

private:
    void dropDuplicates();

    QeArray<QeInputBinding> bindings; // grows by half; no maximum
};

} // namespace qevo
