// The classification drawn as debug text.
#include "states/RaceClassificationBoard.h"

#include "engine/systems/debug/QeDebugOSDText.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/debug/QeDebugTextScreen.h"

#include <cstdio>

namespace game {

namespace {
const char kHint[] = "Enter, Esc or Q: quit";
const float kLeft = 0.06f; // screen fractions
const float kTop = 0.92f; // from the bottom; the lines run down from it
} // namespace

bool RaceClassificationBoard::addLine(const char* text)
{
    if (lineCount == kLines || text == nullptr)
        return false;
    qevo::qeStringCopy(lines[lineCount], text, kLineBytes);
    ++lineCount;
    return true;
}

uint32_t RaceClassificationBoard::compose(char* out, uint32_t size) const
{
    if (size == 0)
        return 0;
    uint32_t used = 0;
    out[0] = '\0';
    auto append = [&](const char* text) {
        const int wrote = std::snprintf(out + used, size - used, "%s", text);
        if (wrote > 0)
            used = used + uint32_t(wrote) < size ? used + uint32_t(wrote) : size - 1;
    };
    for (uint32_t i = 0; i < lineCount; ++i) {
        append(lines[i]);
        append("\n");
    }
    append("\n");
    append(kHint);
    return used;
}

void RaceClassificationBoard::draw() const
{
    qevo::QeDebugTextScreen* screen = qevo::qeDebugOSDTextScreen();
    if (screen == nullptr || lineCount == 0)
        return;
    // One print a colour: the screen hands its text over at any moment, never half a board.
    char text[kLines * kLineBytes + 64];
    compose(text, sizeof(text));
    const qevo::QeDebugTextStyle shadow = {1.25f, 0xFF000000u, 0};
    const qevo::QeDebugTextStyle white = {1.25f, 0xFFFFFFFFu, 0};
    screen->printAtScreenWithState(text, kLeft + 0.0015f, kTop - 0.0025f, shadow);
    screen->printAtScreenWithState(text, kLeft, kTop, white);
}

} // namespace game
