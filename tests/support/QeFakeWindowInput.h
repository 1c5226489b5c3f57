// Test double of the window input backend: tests queue keys, text, mouse records and focus
// changes, which the next pump of the window delivers; the cursor and client area are set
// directly. Installs itself while it lives.
#pragma once
#include "platform/input/SdlWindowMapping.h"
#include "platform/input/WindowInputPort.h"

#include <functional>
#include <string>
#include <vector>

namespace qetest {

class QeFakeWindowInput final : public w32::WindowInputBackend {
public:
    QeFakeWindowInput() : previous(w32::setWindowInputBackend(this)) {}
    ~QeFakeWindowInput() override { w32::setWindowInputBackend(previous); }

    void key(uint8_t vk, uint8_t make, bool e0, bool down)
    {
        queued.push_back([=](w32::WindowMessageSink& s) { w32::postKey(s, w32::KeyCode{vk, make, e0}, down); });
    }
    void text(const char* utf8)
    {
        std::string copy(utf8);
        queued.push_back([copy](w32::WindowMessageSink& s) { w32::postText(s, copy.c_str()); });
    }
    void mouse(uint16_t flags, int32_t wheel = 0)
    {
        queued.push_back([=](w32::WindowMessageSink& s) { w32::postMouse(s, flags, wheel); });
    }
    void focus(bool gained)
    {
        queued.push_back([=](w32::WindowMessageSink& s) {
            s.onMessage(gained ? w32::kWmSetFocus : w32::kWmKillFocus, 0, 0);
        });
    }

    void pumpWindow(w32::WindowMessageSink& sink) override
    {
        std::vector<std::function<void(w32::WindowMessageSink&)>> due;
        due.swap(queued);
        for (auto& deliver : due)
            deliver(sink);
    }
    bool getCursor(w32::Point* screen, w32::Point* clientOrigin, w32::Point* clientSize) override
    {
        *screen = w32::Point{origin.x + client.x, origin.y + client.y};
        *clientOrigin = origin;
        *clientSize = size;
        return hasCursor;
    }
    bool quitRequested() override { return quit; }
    bool registerRawInput(const w32::RawInputDevice&) override { return !refuseRegistration; }

    w32::Point client = {};       // the cursor in client coordinates
    w32::Point origin = {100, 50};
    w32::Point size = {1280, 720};
    bool hasCursor = true;
    bool quit = false;
    bool refuseRegistration = false;

private:
    w32::WindowInputBackend* previous;
    std::vector<std::function<void(w32::WindowMessageSink&)>> queued;
};

} // namespace qetest
