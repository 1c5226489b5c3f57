// qe_case_folding: writes the case-folding table the locale module reads
// ("system/ui_case_folding.txt") from the C library's lower-case mapping, over the blocks the
// game's nine languages use: Basic Latin, Latin-1, Latin Extended-A, Greek and Cyrillic.
//
//   qe_case_folding <output file>
//
// Each letter whose lower case differs gives a line "<code>; C; <lower>; # <letter>" in the
// field layout the locale module parses. Needs the C.UTF-8 locale of the C library.
#include <clocale>
#include <cstdio>
#include <cwctype>

namespace {

struct Block {
    unsigned first;
    unsigned last;
    const char* name;
};

const Block kBlocks[] = {
    {0x0000, 0x007F, "Basic Latin"},
    {0x0080, 0x00FF, "Latin-1 Supplement"},
    {0x0100, 0x017F, "Latin Extended-A"},
    {0x0370, 0x03FF, "Greek and Coptic"},
    {0x0400, 0x04FF, "Cyrillic"},
};

// The code point as UTF-8 (at most three bytes in these blocks).
void utf8(unsigned c, char out[5])
{
    if (c < 0x80) {
        out[0] = char(c);
        out[1] = 0;
    } else if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        out[2] = 0;
    } else {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        out[3] = 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qe_case_folding <output file>\n");
        return 2;
    }
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        fprintf(stderr, "qe_case_folding: the C.UTF-8 locale is not available\n");
        return 1;
    }
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr) {
        fprintf(stderr, "qe_case_folding: cannot write %s\n", argv[1]);
        return 1;
    }
    fprintf(out, "# Case folding of the letters the game's languages use, from the C library's\n"
                 "# lower-case mapping. Made by qe_case_folding at build time.\n"
                 "# <code>; <status>; <mapping>; # <letter>\n");
    unsigned lines = 0;
    for (const Block& block : kBlocks) {
        fprintf(out, "\n# %s\n", block.name);
        for (unsigned c = block.first; c <= block.last; ++c) {
            const unsigned lower = unsigned(towlower(wint_t(c)));
            if (lower == c || !iswupper(wint_t(c)))
                continue;
            char letter[5];
            utf8(c, letter);
            fprintf(out, "%04X; C; %04X; # %s\n", c, lower, letter);
            ++lines;
        }
    }
    const bool ok = fclose(out) == 0 && lines > 0;
    if (!ok)
        fprintf(stderr, "qe_case_folding: writing %s failed\n", argv[1]);
    return ok ? 0 : 1;
}
