// What the keyboard library keeps between messages: held virtual keys, held make codes and the
// keys whose release waits for a shift release (the keypad's shifted navigation keys). The window
// listener writes on the main thread; readers on the input update; `lock` guards the three sets
// and the text sink.
#pragma once
#include "base/core/threads/QeCriticalSection.h"
#include "input/system/QeInputDevice.h"
#include "renderer/device/window/QeWindow.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;

// Codes 0 to 255, the only ones controls can name.
struct QeInputKeySet {
    uint64_t bits[4] = {};
    void add(uint32_t code)
    {
        if (code < 256)
            bits[code >> 6] |= uint64_t(1) << (code & 63);
    }
    void remove(uint32_t code)
    {
        if (code < 256)
            bits[code >> 6] &= ~(uint64_t(1) << (code & 63));
    }
    bool has(uint32_t code) const { return code < 256 && (bits[code >> 6] >> (code & 63) & 1) != 0; }
    void clear() { bits[0] = bits[1] = bits[2] = bits[3] = 0; }
};

class QeInputKeyboardState : public QeWindowMessageListener {
public:
    QeInputKeyboardState(QeIAllocPool* pool, QeWindow* window) : pool(pool), window(window) {}

    // 22 for another window's message; 0 otherwise.
    QEerrno onMessage(QeWindowHandle handle, uint32_t message, uint64_t wParam, int64_t lParam) override;
    bool isKeyHeld(uint32_t vk);
    bool isScanHeld(uint32_t make);
    void setTextSink(QeInputTextSink* sink);
    void forgetKeys();

    QeIAllocPool* pool;
    QeWindow* window;
    bool connected = true;

private:
    // A press or release; a release of either shift resolves the pending keys.
    void key(uint32_t vk, uint32_t make, bool extended, bool down);
    void reconcile(uint32_t code);
    void resolvePending();

    QeInputKeySet held;
    QeInputKeySet heldScans;
    QeInputKeySet pending;
    QeInputTextSink* textSink = nullptr;
    QeCriticalSection lock;
};

} // namespace qevo
