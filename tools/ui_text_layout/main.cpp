// ui_text_layout: lays a text out in one of the project's fonts and prints the lines, their runs
// and the glyph instances the batches would draw.
//   ui_text_layout --font F [--style S] [--box WxH] [--fonts DIR] [--height H] [--wrapping W]
//                  [--halign A] "text"
// The style S comes from the built-in styles ("testdefault", "style2", "style3") or is a plain
// style (height 0.3, wordwrap); --font, --height, --wrapping and --halign then replace its
// values. Fonts are read from DIR (by default data/fonts beside the tools folder).
#include "QeToolFile.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextBatches.h"
#include "architecture/high_level/ui/text/QeUITextLayout.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"
#include "base/core/text/QeUtf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qevo;

namespace {

// Turns the command line into a text style and a box, loads the font, lays the text out and prints
// first the layout and then the batches built from it. The font has to be loaded before a style is
// resolved or the layout runs, since both are handed the font manager. Style values are applied in
// layers: plain or built-in style first, then the font name, then the other options. The exit code
// is 2 for a bad command line, 1 when a font or the layout fails and 0 otherwise.
int usage()
{
    fprintf(stderr, "usage: ui_text_layout --font F [--style S] [--box WxH] [--fonts DIR] [--height H] "
                    "[--wrapping none|clampwidth|clampuniform|wordwrap|truncate] [--halign left|centre|right|full] \"text\"\n");
    return 2;
}

// Starts from the program's own path: /x/tools/ui_text_layout gives /x/tools/../data/fonts. If the
// link cannot be read, the result is relative to the current directory.
std::string defaultFontDir()
{
    char path[4096];
    // readlink writes no terminator, so one byte is held back for the zero added below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return "data/fonts";
    path[n] = 0;
    std::string dir(path);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../data/fonts";
}

bool loadFont(QeUIFontManager& fonts, const std::string& dir, const char* font)
{
    // The name becomes part of a path, so a slash or ".." is refused to keep the lookup directly
    // inside dir.
    if (strchr(font, '/') != nullptr || strstr(font, "..") != nullptr) {
        fprintf(stderr, "ui_text_layout: %s is no font name\n", font);
        return false;
    }
    std::vector<uint8_t> meta, db;
    const std::string base = dir + "/" + font;
    if (!qetool::readFile((base + ".uifm").c_str(), &meta) || !qetool::readFile((base + ".uifd").c_str(), &db)) {
        fprintf(stderr, "ui_text_layout: cannot read %s.uifm and .uifd\n", base.c_str());
        return false;
    }
    char name[32] = {};
    // Metadata goes in before the effects, and a failure of the first call skips the second.
    if (fonts.loadFontMetadata(meta.data(), uint32_t(meta.size()), name) != QE_OK ||
        fonts.loadFontEffects(db.data(), uint32_t(db.size()), name) != QE_OK) {
        fprintf(stderr, "ui_text_layout: %s is no font\n", base.c_str());
        return false;
    }
    return true;
}

// Returns the position of text in names, or -1 if it is not there. The position itself is stored
// in the style, so "wordwrap" becomes 3, and reordering a table would change what an option
// selects.
int32_t code(const char* text, const char* const* names, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (strcmp(text, names[i]) == 0)
            return i;
    }
    return -1;
}

std::string number(float v)
{
    char text[32];
    // Adding 0.0 turns a negative zero into a plain one: -0.00001 rounds to -0.0 and prints as
    // "0.0000", not "-0.0000".
    snprintf(text, sizeof(text), "%.4f", double(std::round(v * 10000.0f) / 10000.0f) + 0.0);
    return text;
}

std::string utf8(const char16_t* begin, const char16_t* end)
{
    // A run is a pair of pointers with no terminator of its own, and the converter takes a
    // terminated string, hence the copy.
    std::u16string units(begin, end);
    // One UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair needs 4 for its two
    // units, so three bytes a unit plus the terminator is enough.
    std::string out(units.size() * 3 + 1, '\0');
    if (qeUtf16ToUtf8(out.data(), uint32_t(out.size()), units.c_str()) != QE_OK)
        return "?";
    // Cuts the oversized buffer back to the bytes before the terminator.
    out.resize(strlen(out.c_str()));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const char* fontName = nullptr;
    const char* styleName = nullptr;
    const char* text = nullptr;
    const char* wrapping = nullptr;
    const char* halign = nullptr;
    std::string fontDir = defaultFontDir();
    // A height of -1 means that the option was not given and the style keeps its own.
    float boxWidth = 0, boxHeight = 0, height = -1;
    for (int i = 1; i < argc; ++i) {
        // An option in last place has no value, matches no branch below and ends in the usage
        // message.
        const bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--font") == 0 && hasValue) {
            fontName = argv[++i];
        } else if (strcmp(argv[i], "--style") == 0 && hasValue) {
            styleName = argv[++i];
        } else if (strcmp(argv[i], "--fonts") == 0 && hasValue) {
            fontDir = argv[++i];
        } else if (strcmp(argv[i], "--box") == 0 && hasValue) {
            // Both numbers must be read, as in 4x2.5, and the finite test drops "nan" and "inf",
            // which sscanf accepts.
            if (sscanf(argv[++i], "%fx%f", &boxWidth, &boxHeight) != 2 || !std::isfinite(boxWidth) || !std::isfinite(boxHeight))
                return usage();
        } else if (strcmp(argv[i], "--height") == 0 && hasValue) {
            height = strtof(argv[++i], nullptr);
            // Written as a negated range so that NaN fails too. Text that is no number reads as 0
            // and is refused as well.
            if (!(height > 0 && height < 1000))
                return usage();
        } else if (strcmp(argv[i], "--wrapping") == 0 && hasValue) {
            wrapping = argv[++i];
        } else if (strcmp(argv[i], "--halign") == 0 && hasValue) {
            halign = argv[++i];
        } else if (argv[i][0] != '-' && text == nullptr) {
            // Only one text is taken, and it cannot begin with a dash; a second one leads to the
            // usage message.
            text = argv[i];
        } else {
            return usage();
        }
    }
    if (fontName == nullptr || text == nullptr)
        return usage();

    QeUIFontManager fonts;
    if (!loadFont(fonts, fontDir, fontName))
        return 1;
    qeUIResetBuiltInTextStyles();
    QeUITextStyle style;
    if (styleName != nullptr) {
        const QeUITextStyle* found = qeUIResolveTextStyle(fonts, styleName);
        // Copies the style, so the replacements below do not alter the built-in one.
        style = *found;
    }
    snprintf(style.fontName, sizeof(style.fontName), "%s", fontName);
    if (height > 0)
        style.height = height;
    static const char* const kWrapping[] = {"none", "clampwidth", "clampuniform", "wordwrap", "truncate"};
    static const char* const kAlign[] = {"left", "centre", "right", "full"};
    // The assignment happens inside the test: an unknown word stores -1, which ends the program
    // before the style is used.
    if (wrapping != nullptr && (style.wrapping = code(wrapping, kWrapping, 5)) < 0)
        return usage();
    if (halign != nullptr && (style.halign = code(halign, kAlign, 4)) < 0)
        return usage();

    // UTF-8 never needs more UTF-16 units than it has bytes (a 4-byte character gives 2 units), so
    // the byte length plus a terminator is enough.
    std::vector<char16_t> units(strlen(text) + 1, 0);
    qeUtf8ToUtf16(units.data(), uint32_t(units.size()), text, "?", true);
    QeUITextLayoutInput in;
    in.text = units.data();
    in.style = &style;
    in.fonts = &fonts;
    in.boxWidth = boxWidth;
    in.boxHeight = boxHeight;
    uint8_t flags = QE_UI_TEXT_GROW_LINE_HEIGHT;
    float scroll = 0;
    QeUITextLayout layout;
    if (!layout.layout(in, &flags, &scroll)) {
        fprintf(stderr, "ui_text_layout: font %s is not loaded\n", fontName);
        return 1;
    }
    printf("style %s font %s height %s box %s x %s extents %s %s .. %s %s\n", style.name, style.fontName,
           number(style.height).c_str(), number(boxWidth).c_str(), number(boxHeight).c_str(),
           number(layout.extentsMin.x).c_str(), number(layout.extentsMin.y).c_str(), number(layout.extentsMax.x).c_str(),
           number(layout.extentsMax.y).c_str());
    for (size_t l = 0; l < layout.lines.size(); ++l) {
        const QeUITextLine& line = layout.lines[l];
        printf("line %zu at %s %s width %s scale %s %s%s\n", l, number(line.position.x).c_str(),
               number(line.position.y).c_str(), number(line.width).c_str(), number(line.scale.x).c_str(),
               number(line.scale.y).c_str(), line.softBreak ? " soft" : "");
        for (size_t r = 0; r < line.runs.size(); ++r) {
            const QeUITextRun& run = line.runs[r];
            printf("  run %zu \"%s\" x %s width %s style %u%s\n", r, utf8(run.begin, run.end).c_str(),
                   number(run.x).c_str(), number(run.width).c_str(), unsigned(run.styleRun), run.glued ? " glued" : "");
        }
        // A fittedCount of -1 marks a line without an ellipsis.
        if (line.fittedCount != -1)
            printf("  ellipsis after %d units of run %d at %s\n", line.fittedCount, line.truncatedRun,
                   number(line.ellipsisX).c_str());
    }
    QeUITextBatches batches;
    // With the identity matrix the batches add no transform of their own, so glyph positions can
    // be compared with the lines above.
    const QeMatrix4 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    batches.emit(layout, identity, 1.0f);
    for (size_t n = 0; n < batches.nodes.size(); ++n) {
        const QeUITextBatchNode& node = batches.nodes[n];
        printf("node %zu style %u page %u glyphs %u\n", n, unsigned(node.styleRun), unsigned(node.page),
               node.instanceCount);
        for (uint32_t i = 0; i < node.instanceCount; ++i)
            printf("  %s at %s %s\n", node.instances[i].effect->name, number(node.instances[i].position.x).c_str(),
                   number(node.instances[i].position.y).c_str());
    }
    return 0;
}
