// The classification of a race played in a window, kept as the lines the report printed and
// drawn every frame as debug text on the screen (shadowed, top left) until the run ends. At most
// kLines lines of kLineBytes; longer ones are cut. Update thread; the text screen takes prints
// from any thread.
#pragma once
#include <cstdint>

namespace game {

class RaceClassificationBoard {
public:
    static constexpr uint32_t kLines = 16;
    static constexpr uint32_t kLineBytes = 160;

    void clear() { lineCount = 0; }
    // Appends a line (false, and nothing kept, when the board is full).
    bool addLine(const char* text);
    // Draws the lines and the closing hint onto the debug text screen; nothing before the screen
    // exists or while the board is empty.
    void draw() const;
    // The lines and the hint joined by line feeds into `out` (cut to `size`); its length.
    uint32_t compose(char* out, uint32_t size) const;
    uint32_t getLineCount() const { return lineCount; }

private:
    char lines[kLines][kLineBytes] = {};
    uint32_t lineCount = 0;
};

} // namespace game
