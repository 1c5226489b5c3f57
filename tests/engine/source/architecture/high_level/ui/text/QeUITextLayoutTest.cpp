// Text tokens, markup and layout: the token table (hyphens, join flags, ideographs, line breaks,
// no-break space), markup kinds and arguments, and layout goldens in a monospaced test font
// (wordwrap, truncate with the ellipsis, clamps, justify, alignment, ticker).
#include "architecture/high_level/ui/text/QeUITextLayout.h"

#include "QeUITextFixture.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"
#include "architecture/high_level/ui/text/QeUITextTokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

std::string narrow(const char16_t* begin, const char16_t* end)
{
    std::string out;
    for (const char16_t* p = begin; p < end; ++p)
        out += *p < 0x80 ? std::string(1, char(*p)) : uifont::utf8Of(*p);
    return out;
}

// "W10:word" per token: kind letter, join flags in hex when set, the units.
std::string describeTokens(const char16_t* text)
{
    std::vector<QeUITextToken> tokens;
    qeUITokenizeText(text, &tokens);
    std::string out;
    for (const QeUITextToken& t : tokens) {
        static const char kKinds[] = "?BWMH";
        if (!out.empty())
            out += " ";
        out += kKinds[t.kind];
        if (t.join != 0) {
            char flags[8];
            snprintf(flags, sizeof(flags), "%x", t.join);
            out += flags;
        }
        out += ":" + narrow(t.begin, t.end);
    }
    return out;
}

std::string number(float v)
{
    char text[32];
    snprintf(text, sizeof(text), "%g", std::round(double(v) * 1000.0) / 1000.0 + 0.0);
    return text;
}

// One line per laid-out line: "x y width [scale sx sy] |word@x ... [trunc run count ellipsisX]".
std::string describeLines(const QeUITextLayout& layout)
{
    std::string out;
    for (const QeUITextLine& line : layout.lines) {
        out += number(line.position.x) + " " + number(line.position.y) + " " + number(line.width);
        if (line.scale.x != 1 || line.scale.y != 1)
            out += " scale " + number(line.scale.x) + " " + number(line.scale.y);
        out += " |";
        for (const QeUITextRun& run : line.runs)
            out += " " + narrow(run.begin, run.end) + "@" + number(run.x);
        if (line.fittedCount != -1)
            out += " trunc " + std::to_string(line.truncatedRun) + " " + std::to_string(line.fittedCount) + " " +
                   number(line.ellipsisX);
        out += "\n";
    }
    return out;
}

class TextRig {
public:
    TextRig()
    {
        uifont::loadMono(fonts);
        style = fonts.createStyle("t");
        strcpy(style->fontName, "mono");
        style->height = 1;
        style->depth = 0.1f;
        QeUITextStyle* big = fonts.createStyle("big");
        *big = *style;
        strcpy(big->name, "big");
        big->height = 2;
        QeUITextStyle* lost = fonts.createStyle("lost");
        *lost = *style;
        strcpy(lost->name, "lost");
        strcpy(lost->fontName, "not_loaded");
    }
    bool run(const char16_t* text, float boxWidth, float boxHeight = 0)
    {
        QeUITextLayoutInput in;
        in.text = text;
        in.style = style;
        in.override = override.flags != 0 ? &override : nullptr;
        in.fonts = &fonts;
        in.boxWidth = boxWidth;
        in.boxHeight = boxHeight;
        in.scrollSpeed = scrollSpeed;
        return layout.layout(in, &flags, &scrollOffset);
    }
    QeUIFontManager fonts;
    QeUITextStyle* style = nullptr;
    QeUITextStyleOverride override;
    QeUITextLayout layout;
    uint8_t flags = QE_UI_TEXT_GROW_LINE_HEIGHT;
    float scrollOffset = 0, scrollSpeed = 0;
};

} // namespace

TEST(ui_text_tokens, SplitTable)
{
    struct Row {
        const char16_t* text;
        const char* tokens;
    };
    const Row rows[] = {
        {u"well-known", "W:well- H:- W:known"},
        {u"red{c:0xFF0000FF}blue", "W10:red M:{c:0xFF0000FF} W20:blue"},
        {u"a{c:1}b{c:2}c", "W10:a M:{c:1} W20:b M:{c:2} W20:c"},
        {u"aa {c:1}bb", "W:aa B:  M:{c:1} W:bb"},
        {u"a{p}b", "W:a M:{p} W:b"},
        {u"\u4E00\u4E01\u4E02\u4E03\u4E04\u4E05\u4E06\u4E07",
         "W:\u4E00\u4E01\u4E02\u4E03\u4E04 W:\u4E05\u4E06\u4E07"},
        {u"\u4E00\u4E01\u4E02\u4E03\u4E04\u3002\u4E05\u4E06", "W:\u4E00\u4E01\u4E02\u4E03\u4E04\u3002 W:\u4E05\u4E06"},
        {u"aa\r\nbb", "W:aa M:\r M:\n W:bb"},
        {u"a\u00A0b c", "W:a\u00A0b B:  W:c"},
        {u"  \tx", "B:  \t W:x"},
        {u"ab{s:big", "W:ab M:{s:big"},
        {u"-x", "W:-x"},
        {u"a--b", "W:a- H:- W:-b"},
        {u"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.tokens, describeTokens(row.text)) << narrow(row.text, row.text + std::char_traits<char16_t>::length(row.text));
}

TEST(ui_text_markup, KindsAndArguments)
{
    struct Row {
        const char16_t* text;
        QeUIMarkupKind kind;
        const char* argument;
    };
    const Row rows[] = {
        {u"\n", QE_UI_MARKUP_PARAGRAPH, ""},
        {u"{p}", QE_UI_MARKUP_PARAGRAPH, ""},
        {u"{v}", QE_UI_MARKUP_VERBATIM, ""},
        {u"{w:a}", QE_UI_MARKUP_WRAP, "a"},
        {u"{s:big}", QE_UI_MARKUP_STYLE, "big"},
        {u"{c:0x1}", QE_UI_MARKUP_COLOUR, "0x1"},
        {u"{c:}", QE_UI_MARKUP_COLOUR, ""},
        {u"{x:y}", QE_UI_MARKUP_NONE, "y"},
        {u"{", QE_UI_MARKUP_NONE, ""},
        {u"{s", QE_UI_MARKUP_STYLE, ""},
        {u"{s:", QE_UI_MARKUP_STYLE, ""},
        {u"{s:ab", QE_UI_MARKUP_STYLE, "ab"},
        {u"{s:\u0141x}", QE_UI_MARKUP_STYLE, "\x41x"}, // each unit's low byte
        // An argument of 31 units or more is cut to 31.
        {u"{s:0123456789012345678901234567890123456789}", QE_UI_MARKUP_STYLE, "0123456789012345678901234567890"},
    };
    for (const Row& row : rows) {
        const size_t n = std::char_traits<char16_t>::length(row.text);
        const QeUITextToken token{QE_UI_TOKEN_MARKUP, 0, row.text, row.text + n};
        EXPECT_EQ(row.kind, qeUIMarkupKind(token)) << narrow(row.text, row.text + n);
        char argument[QE_UI_MARKUP_ARGUMENT_MAX + 1];
        memset(argument, 'X', sizeof(argument));
        qeUIMarkupArgument(token, argument);
        EXPECT_STREQ(row.argument, argument) << narrow(row.text, row.text + n);
    }
}

TEST(ui_text_layout, Goldens)
{
    struct Row {
        const char* name;
        const char16_t* text;
        float boxWidth;
        int32_t wrapping;
        int32_t halign;
        const char* lines;
    };
    const Row rows[] = {
        {"wordwrap", u"aa bb cc", 3, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_LEFT, "0 0 2.5 | aa@0 bb@1.5\n0 -1 1 | cc@0\n"},
        {"leading blank dropped", u"  aa", 3, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_LEFT, "0 0 1 | aa@0\n"},
        {"truncate", u"abcdefgh xx\nyy", 3, QE_UI_WRAP_TRUNCATE, QE_UI_ALIGN_LEFT,
         "0 0 4 | abcdefgh@0 trunc 0 3 1.5\n0 -1 1 | yy@0\n"},
        {"truncate keeps skipped style", u"abcdefgh {s:big}xx\nyy", 3, QE_UI_WRAP_TRUNCATE, QE_UI_ALIGN_LEFT,
         "0 0 4 | abcdefgh@0 trunc 0 3 1.5\n0 -1.8 2 | yy@0\n"},
        {"clampwidth", u"aaaaaaaa", 2, QE_UI_WRAP_CLAMP_WIDTH, QE_UI_ALIGN_LEFT, "0 0 4 scale 0.5 1 | aaaaaaaa@0\n"},
        {"clampuniform", u"aaaaaaaa", 2, QE_UI_WRAP_CLAMP_UNIFORM, QE_UI_ALIGN_LEFT, "0 0 4 scale 0.5 0.5 | aaaaaaaa@0\n"},
        {"wordwrap squeezes a long word", u"aaaaaaaa", 2, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_LEFT,
         "0 0 4 scale 0.5 1 | aaaaaaaa@0\n"},
        {"no box never wraps", u"aa bb cc", 0, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_RIGHT, "0 0 4 | aa@0 bb@1.5 cc@3\n"},
        {"justify", u"aa bb cc dd", 4.5f, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_FULL,
         "0 0 4 | aa@0 bb@1.75 cc@3.5\n0 -1 1 | dd@0\n"},
        {"right", u"aa", 4, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_RIGHT, "3 0 1 | aa@0\n"},
        {"centre", u"aa", 4, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_CENTRE, "1.5 0 1 | aa@0\n"},
        {"CR LF gives an empty line", u"aa\r\nbb", 0, QE_UI_WRAP_NONE, QE_UI_ALIGN_LEFT, "0 0 1 | aa@0\n0 -2 1 | bb@0\n"},
        {"glued words move together", u"aa bb{c:0xFF0000FF}cc", 3, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_LEFT,
         "0 0 1.5 | aa@0\n0 -1 2 | bb@0 cc@1\n"},
        {"no-break space keeps a word", u"aa b\u00A0b", 3, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_LEFT,
         "0 0 1.5 | aa@0\n0 -1 1.5 | b\u00A0b@0\n"},
        {"hyphen in a roomy line", u"aa-bb", 5, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_LEFT, "0 0 2.5 | aa-@0 bb@1.5\n"},
        {"hyphen breaks only a full line", u"aaaa-bb", 2.5f, QE_UI_WRAP_WORDWRAP, QE_UI_ALIGN_LEFT,
         "0 0 2.5 | aaaa-@0\n0 -1 1 | bb@0\n"},
        {"style of a font not loaded draws in the font in force", u"aa {s:lost}bb", 0, QE_UI_WRAP_NONE,
         QE_UI_ALIGN_LEFT, "0 0 2.5 | aa@0 bb@1.5\n"},
    };
    for (const Row& row : rows) {
        TextRig rig;
        rig.style->wrapping = row.wrapping;
        rig.style->halign = row.halign;
        ASSERT_TRUE(rig.run(row.text, row.boxWidth)) << row.name;
        EXPECT_EQ(row.lines, describeLines(rig.layout)) << row.name;
    }
}

TEST(ui_text_layout, StyleAndColourTagsMakeStyleRuns)
{
    TextRig rig;
    ASSERT_TRUE(rig.run(u"aa{c:0xFF0000FF}bb {s:big}cc {c:nonsense}dd", 0));
    ASSERT_EQ(4u, rig.layout.styleRuns.size());
    EXPECT_EQ(0xFFFFFFFFu, rig.layout.styleRuns[0].fontColour);
    EXPECT_EQ(0xFF0000FFu, rig.layout.styleRuns[1].fontColour) << "0xRRGGBBAA is byte-swapped";
    EXPECT_EQ(0xFF0000FFu, rig.layout.styleRuns[1].outerColour);
    EXPECT_EQ(2.0f, rig.layout.styleRuns[2].height);
    EXPECT_EQ(0xFFFFFFFFu, rig.layout.styleRuns[3].fontColour) << "an unreadable colour is white";
    ASSERT_EQ(1u, rig.layout.lines.size());
    const std::vector<QeUITextRun>& runs = rig.layout.lines[0].runs;
    ASSERT_EQ(4u, runs.size());
    EXPECT_EQ(1, runs[1].styleRun);
    EXPECT_EQ(2, runs[2].styleRun);
    EXPECT_EQ(3, runs[3].styleRun);
}

TEST(ui_text_layout, VerticalAlignmentAndExtents)
{
    TextRig rig;
    rig.style->valign = QE_UI_ALIGN_BOTTOM;
    ASSERT_TRUE(rig.run(u"aa", 4, 3));
    // With a box height the first line's top sits at 0: baseline at -0.8, then moved down by
    // the box height less the text height.
    ASSERT_EQ(1u, rig.layout.lines.size());
    EXPECT_FLOAT_EQ(-0.8f - 2.0f, rig.layout.lines[0].position.y);
    EXPECT_FLOAT_EQ(0.8f, rig.layout.extentsMax.y);
    EXPECT_FLOAT_EQ(-0.2f, rig.layout.extentsMin.y);
    EXPECT_FLOAT_EQ(1.0f, rig.layout.extentsMax.x);

    rig.flags |= QE_UI_TEXT_DOCUMENT;
    ASSERT_TRUE(rig.run(u"aa", 4, 3));
    EXPECT_FLOAT_EQ(4.0f, rig.layout.extentsMax.x) << "a document spans its box";
    EXPECT_FLOAT_EQ(-3.0f, rig.layout.extentsMin.y);
}

TEST(ui_text_layout, MissingFontLaysNothingOut)
{
    TextRig rig;
    strcpy(rig.style->fontName, "not_loaded");
    EXPECT_FALSE(rig.run(u"aa", 0));
    EXPECT_TRUE(rig.layout.lines.empty());
}

TEST(ui_text_layout, TickerScrollsAndWrapsAround)
{
    TextRig rig;
    rig.style->wrapping = QE_UI_WRAP_NONE;
    rig.flags |= QE_UI_TEXT_SCROLLING;
    rig.scrollSpeed = 10;
    ASSERT_TRUE(rig.run(u"aa bb", 3));
    EXPECT_FLOAT_EQ(-0.12f, rig.scrollOffset);
    EXPECT_EQ("0 0 3.38 | aa@-0.12 bb@1.38 aa@2.38\n", describeLines(rig.layout)) << "the text repeats without a gap";
    for (int pass = 1; pass < 21; ++pass)
        ASSERT_TRUE(rig.run(u"aa bb", 3));
    // 21 steps of 0.12 pass the whole text (2.5): it starts again from its first word.
    EXPECT_NEAR(-0.02f, rig.scrollOffset, 1e-4f);
    ASSERT_EQ(1u, rig.layout.lines.size());
    EXPECT_NEAR(-0.02f, rig.layout.lines[0].runs[0].x, 1e-4f);
    EXPECT_EQ(u'a', *rig.layout.lines[0].runs[0].begin);
}

TEST(ui_text_layout, TickerEndsWithoutWidthOrWithWrapping)
{
    for (int32_t wrapping : {QE_UI_WRAP_NONE, QE_UI_WRAP_WORDWRAP, QE_UI_WRAP_TRUNCATE}) {
        TextRig rig;
        rig.style->wrapping = wrapping;
        rig.flags |= QE_UI_TEXT_SCROLLING;
        rig.scrollSpeed = 1;
        ASSERT_TRUE(rig.run(u"{c:0x1}{v}", 3)) << "markup only";
        EXPECT_TRUE(rig.layout.lines.empty());
        ASSERT_TRUE(rig.run(u"aa\nbb", 3)) << wrapping;
        EXPECT_LE(rig.layout.lines.size(), size_t(QeUITextLayout::kMaxTickerTokens));
    }
}
