// An object told of the application's window events by kind. Registered with the "Application"
// module (QeApplicationServices::addEventListener); called on the main thread, where the window
// pumps its messages, so a listener read from another thread keeps its state atomic.
#pragma once
#include <cstdint>

namespace qevo {

enum QeApplicationEventKind : uint32_t {
    QE_APP_EVENT_FOCUS_GAINED = 7, // the window gained the input focus
    QE_APP_EVENT_FOCUS_LOST = 8,   // the window lost it
};

class QeApplicationEventListener {
public:
    virtual ~QeApplicationEventListener() = default;
    virtual void onApplicationEvent(uint32_t kind) = 0; // kinds it does not know are ignored
};

} // namespace qevo
