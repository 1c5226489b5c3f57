// Selections over game lists bound to the UI. ArraySelection selects from an array of pointers
// that someone else owns (it may be absent); OptionSelection joins such a selection over its
// option texts with a lobby value, so the chosen option is also the lobby's choice.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "gameplay/network/LobbyStateValue.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
template <class T>
class QeArray;
} // namespace qevo

namespace ui {

class ArraySelection : public qevo::QeSelection {
public:
    explicit ArraySelection(const qevo::QeArray<void*>* items = nullptr) : array(items) {}
    void setArray(const qevo::QeArray<void*>* items) { array = items; }
    uint32_t count() const override;
    const void* getCurrent() const override; // the current element's address, or null
    // The element at the selection index / at the row index; false (out untouched) when there is
    // no array or the index is not below the count.
    bool currentItem(void* const** out) const;
    bool rowItem(void* const** out) const;

private:
    bool itemAt(uint32_t index, void* const** out) const;

    const qevo::QeArray<void*>* array; // not owned; may be null
};

class OptionSelection {
public:
    explicit OptionSelection(qevo::QeIAllocPool& pool);
    virtual ~OptionSelection();
    OptionSelection(const OptionSelection&) = delete;
    OptionSelection& operator=(const OptionSelection&) = delete;

    // Appends an option's text (owned by the caller); 12 when the list cannot grow.
    qevo::QEerrno addOption(void* text);
    // Re-reads the value and moves the selection to it (clamped to the options); returns the
    // value itself, not the clamped index.
    int32_t refresh();
    // Moves the selection (clamped) and stores the resulting index as the lobby value.
    void select(uint32_t index);
    network::LobbyStateValue& getValue() { return value; }
    ArraySelection& getSelection() { return selection; }
    uint32_t getOptionCount() const;

private:
    network::LobbyStateValue value;
    qevo::QeIAllocPool* pool;
    qevo::QeArray<void*>* options; // from pool; the texts are not owned
    ArraySelection selection;
};

} // namespace ui
