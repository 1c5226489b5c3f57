// A handle on a value kept elsewhere (a lobby slot's name, a profile's text): the value and its
// owner, valid only when both are set. Update thread only.
#pragma once
#include <cstdint>

namespace qevo {
class QeString;
}

namespace game {

// A text value: its characters and their size, the terminator included.
struct TextValue {
    const char* characters = nullptr;
    uint32_t size = 0;
};

class ValueHandle {
public:
    ValueHandle() = default;
    ValueHandle(const TextValue* value, const void* owner) : value(value), owner(owner) {}

    bool isValid() const { return value != nullptr && owner != nullptr; }
    // Grows `out` to the value's size and copies the text into it, always terminated; false, with
    // `out` as it was, for an invalid handle or when `out` cannot be grown.
    bool getText(qevo::QeString& out) const;

private:
    const TextValue* value = nullptr; // not owned
    const void* owner = nullptr;      // not owned
};

} // namespace game
