// Laying out 40-character strings (wordwrap in a box, kerning, one style) in the project's bold
// font, against HarfBuzz shaping with FreeType advances of the same strings in the face the font
// was drawn from. Both report microseconds per string through the time per iteration / strings.
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextLayout.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// The path is fixed, so on a machine without this font the HarfBuzz benchmark reports an error
// instead of a time.
const char* const kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Forty characters each, the kind of text the menus and race screens show.
const char* const kStrings[] = {
    "Tumblewheel kart racing: To AV Ty Wa Yo.",
    "Lap 2 of 3 - best time 01:23.456 so far!",
    "Press Start to join the race, player two",
    "Wheels, engines and wings: choose a kart",
    "The oval track at night. Watch the ramp.",
    "Collect stars to unlock the figure eight",
    "Options: sound volume, music, vibration.",
    "Tournament results - you finished third.",
};
// Derived from the array, so adding a string also corrects the items processed in both benchmarks.
constexpr uint32_t kStringCount = sizeof(kStrings) / sizeof(kStrings[0]);

// Returns an empty vector when the file cannot be opened, so a caller can't tell a missing file
// from an empty one.
std::vector<uint8_t> readAll(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    // fread returns 0 at the end of the file and also on an error, so a failed read yields the
    // bytes gathered so far.
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(file);
    return bytes;
}

// Widens each char to one UTF-16 unit, which is right only while kStrings is plain ASCII; a
// multi-byte UTF-8 character would turn into several wrong units.
std::vector<std::u16string> utf16Strings()
{
    std::vector<std::u16string> out;
    for (const char* s : kStrings)
        out.emplace_back(s, s + strlen(s));
    return out;
}

void BM_QeTextLayout(benchmark::State& state)
{
    QeUIFontManager fonts;
    const std::string dir = QE_FONT_DIR;
    const std::vector<uint8_t> meta = readAll(dir + "/grobold_osd_2d.uifm");
    char name[32] = {};
    if (fonts.loadFontMetadata(meta.data(), uint32_t(meta.size()), name) != QE_OK) {
        state.SkipWithError("grobold_osd_2d.uifm did not load");
        return;
    }
    QeUITextStyle style;
    // The copy is unbounded: fontName needs room for 14 characters and the terminating null.
    strcpy(style.fontName, "grobold_osd_2d");
    style.height = 0.3f;
    style.wrapping = QE_UI_WRAP_WORDWRAP;
    // Converted ahead of the loop so that the timing covers layout alone.
    const std::vector<std::u16string> texts = utf16Strings();
    // One layout object serves all strings and iterations, as do flags and scroll, so anything a
    // call leaves in them carries over to the next.
    QeUITextLayout layout;
    uint8_t flags = QE_UI_TEXT_GROW_LINE_HEIGHT;
    float scroll = 0;
    size_t lines = 0;
    for (auto _ : state) {
        for (const std::u16string& text : texts) {
            QeUITextLayoutInput in;
            in.text = text.c_str();
            in.style = &style;
            in.fonts = &fonts;
            in.boxWidth = 4.0f;
            layout.layout(in, &flags, &scroll);
            // Summing the line counts gives the results a use, so the layout work can't be
            // discarded.
            lines += layout.lines.size();
        }
    }
    benchmark::DoNotOptimize(lines);
    state.SetItemsProcessed(int64_t(state.iterations()) * kStringCount);
}
BENCHMARK(BM_QeTextLayout);

void BM_HarfBuzzShape(benchmark::State& state)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face is opened only if the library initialised, because || stops at the first failure.
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFace, 0, &face) != 0) {
        state.SkipWithError("DejaVu Sans Bold did not open");
        return;
    }
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel, so this is 40 pixels per em. The
    // width of 0 means the same as the height.
    FT_Set_Char_Size(face, 0, 40 * 64, 72, 72);
    // The font takes its own reference to the face, released by hb_font_destroy.
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_funcs(font); // advances from FreeType
    hb_buffer_t* buffer = hb_buffer_create();
    int64_t width = 0;
    for (auto _ : state) {
        for (const char* text : kStrings) {
            // Shaping replaces the characters in the buffer with glyphs, so it must be emptied
            // before each string; reusing it also spares an allocation.
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, text, -1, 0, -1);
            // hb_shape needs a direction and script, which are worked out here from the text just
            // added.
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned int count = 0;
            // The array belongs to the buffer and holds only until the buffer is next changed.
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned int i = 0; i < count; ++i)
                width += positions[i].x_advance;
        }
    }
    benchmark::DoNotOptimize(width);
    state.SetItemsProcessed(int64_t(state.iterations()) * kStringCount);
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    // Also frees the face, which belongs to the library, so the font that refers to it has to be
    // destroyed first.
    FT_Done_FreeType(library);
}
BENCHMARK(BM_HarfBuzzShape);

} // namespace

BENCHMARK_MAIN();
