// ui_fontc: the UI fonts' content compiler.
//   ui_fontc --ttf <face.ttf> --name <font> <folder>
//     <folder>/<font>.uifm (glyph metadata), <font>.uifd (font database), <font>_page_<N>.tga
//   ui_fontc --icons <icons.xml> <folder>      the same for the icon font drawn from shapes
//   ui_fontc --dump <font.uifm> [--ttf <face.ttf>] [pair ...]
//     the font's header and, per pair of characters (default "AV" "To" "ya"), both advances and
//     their kerning as the engine reads them; with --ttf FreeType's too, exit 1 on a difference
#include "QeFontCompiler.h"
#include "QeToolFile.h"
#include "architecture/high_level/ui/text/QeUIFont.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The returned 2 marks a wrong command line and becomes the exit status; files that cannot be
// read, compiled or written give 1.
int usage()
{
    fprintf(stderr, "usage: ui_fontc --ttf <face.ttf> --name <font> <folder>\n"
                    "       ui_fontc --icons <icons.xml> <folder>\n"
                    "       ui_fontc --dump <font.uifm> [--ttf <face.ttf>] [pair ...]\n");
    return 2;
}

// Writes both binary files first and the pages after them. The first failure ends the work with
// one message for the whole font, and files already written stay in the folder.
bool writeFont(const qetool::CompiledFont& font, const std::string& folder)
{
    const std::vector<uint8_t> metadata = qetool::writeFontMetadata(font);
    const std::vector<uint8_t> database = qetool::writeFontDatabase(font);
    bool ok = qetool::writeFile((folder + "/" + font.name + ".uifm").c_str(), metadata.data(), metadata.size()) &&
              qetool::writeFile((folder + "/" + font.name + ".uifd").c_str(), database.data(), database.size());
    // Pages count from 0, so a font of two pages gives _page_0.tga and _page_1.tga, the names
    // qeReadGlyphPage asks for.
    for (size_t p = 0; ok && p < font.pages.size(); ++p) {
        const std::vector<uint8_t> tga = qetool::writeGlyphPageTga(font.pages[p]);
        ok = qetool::writeFile((folder + "/" + font.name + "_page_" + std::to_string(p) + ".tga").c_str(), tga.data(), tga.size());
    }
    if (!ok)
        fprintf(stderr, "ui_fontc: cannot write %s into %s\n", font.name.c_str(), folder.c_str());
    return ok;
}

// Units of a pair written in UTF-8 (two characters of the Basic Multilingual Plane).
bool pairUnits(const char* text, char16_t* a, char16_t* b)
{
    char16_t units[2];
    int n = 0;
    // Decodes up to a third character on purpose: longer text leaves the loop with n == 3 and is
    // refused by the last test, as are empty text and a single character.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0 && n < 3; ++n) {
        uint32_t u = *p++;
        // The lead byte tells how many continuation bytes follow, and the mask then keeps its
        // payload bits. For C3 A9, extra is 1, u becomes 0x03, and 0x03 << 6 | 0x29 gives 0xE9.
        int extra = u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
        u &= extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        for (; extra > 0; --extra) {
            // The closing zero byte fails this test too, so a sequence cut short ends here and the
            // pointer does not run past the string.
            if ((*p & 0xC0) != 0x80)
                return false;
            u = u << 6 | (*p++ & 0x3F);
        }
        if (n < 2)
            units[n] = char16_t(u);
    }
    *a = units[0], *b = units[1];
    return n == 2;
}

int dump(int argc, char** argv)
{
    std::vector<uint8_t> bytes;
    if (!qetool::readFile(argv[2], &bytes)) {
        fprintf(stderr, "ui_fontc: cannot read %s\n", argv[2]);
        return 1;
    }
    qevo::QeUIGlyphMetadata m;
    if (qevo::qeUIReadGlyphMetadata(bytes.data(), uint32_t(bytes.size()), &m) != qevo::QE_OK) {
        fprintf(stderr, "ui_fontc: %s is not glyph metadata\n", argv[2]);
        return 1;
    }
    std::string ttf;
    std::vector<const char*> pairs;
    for (int i = 3; i < argc; ++i) {
        // The option may stand anywhere among the pairs. As the last word, with no path after it,
        // it is taken for a pair, and pairUnits then refuses it for its length.
        if (strcmp(argv[i], "--ttf") == 0 && i + 1 < argc)
            ttf = argv[++i];
        else
            pairs.push_back(argv[i]);
    }
    if (pairs.empty())
        pairs = {"AV", "To", "ya"};
    printf("font %s version %u units/em %g ascender %g descender %g glyphs %zu kerning classes %u default U+%04X\n", m.name,
           m.sourceVersion, double(m.unitsPerEm), double(m.ascender), double(m.descender), m.records.size(), m.kernClassCount,
           m.defaultUnit);
    qevo::QeUIFont font(m.name, qevo::qeUISimpleCaseMap);
    // The font owns its metadata through the unique_ptr, so it is handed a copy of m made for it.
    font.attachMetadata(std::make_unique<qevo::QeUIGlyphMetadata>(m));
    int differences = 0;
    for (const char* pair : pairs) {
        char16_t a, b;
        if (!pairUnits(pair, &a, &b)) {
            fprintf(stderr, "ui_fontc: \"%s\" is not a pair of characters\n", pair);
            return 2;
        }
        const qevo::QeUIGlyphRecord* ra = font.record(a);
        const qevo::QeUIGlyphRecord* rb = font.record(b);
        // A record splits the advance into a part before and a part after; the sum is what is
        // printed and compared with FreeType's advance.
        const int advanceA = ra->advanceBefore + ra->advanceAfter, advanceB = rb->advanceBefore + rb->advanceAfter;
        const int kern = font.kerning(font.glyphFor(a), font.glyphFor(b));
        printf("%s advance %d %d kerning %d", pair, advanceA, advanceB, kern);
        // A difference is counted and the remaining pairs are still printed, so one run shows them
        // all. Metrics that FreeType cannot deliver end the run at once.
        if (!ttf.empty()) {
            int fa, fb, fk;
            std::string error;
            if (!qetool::trueTypePairMetrics(ttf, a, b, &fa, &fb, &fk, &error)) {
                fprintf(stderr, "ui_fontc: %s\n", error.c_str());
                return 1;
            }
            const bool same = fa == advanceA && fb == advanceB && fk == kern;
            differences += same ? 0 : 1;
            printf(" freetype %d %d %d %s", fa, fb, fk, same ? "same" : "DIFFERENT");
        }
        printf("\n");
    }
    return differences == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Tested first because its argument count is open, while the two compiling forms need an exact
    // count and fixed word order. What matches none of them ends in usage().
    if (argc >= 3 && strcmp(argv[1], "--dump") == 0)
        return dump(argc, argv);
    qetool::CompiledFont font;
    std::string error;
    if (argc == 6 && strcmp(argv[1], "--ttf") == 0 && strcmp(argv[3], "--name") == 0) {
        const std::string name = argv[4];
        // The name becomes part of each output path, so it is tested with an extension on, in the
        // form it will have as a file, before the face is opened.
        if (name.empty() || name.size() > qevo::QE_UI_FONT_NAME_MAX || !qetool::isSafeRelativeName(name + ".uifm")) {
            fprintf(stderr, "ui_fontc: a font name is 1 to 31 characters of a plain file name\n");
            return 2;
        }
        if (!qetool::compileTrueTypeFont(name, argv[2], &font, &error)) {
            fprintf(stderr, "ui_fontc: %s\n", error.c_str());
            return 1;
        }
        return writeFont(font, argv[5]) ? 0 : 1;
    }
    if (argc == 4 && strcmp(argv[1], "--icons") == 0) {
        std::string text;
        if (!qetool::readFile(argv[2], &text)) {
            fprintf(stderr, "ui_fontc: cannot read %s\n", argv[2]);
            return 1;
        }
        // Here the name comes out of the XML, so it can be tested only after compiling, but still
        // before anything is written. An empty error text is read as the name test having failed.
        if (!qetool::compileIconFont(text, &font, &error) || !qetool::isSafeRelativeName(font.name + ".uifm")) {
            fprintf(stderr, "ui_fontc: %s: %s\n", argv[2], error.empty() ? "the font name is not a plain file name" : error.c_str());
            return 1;
        }
        return writeFont(font, argv[3]) ? 0 : 1;
    }
    return usage();
}
