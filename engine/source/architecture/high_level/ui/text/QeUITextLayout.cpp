// One layout pass keeps a context (styles, pen, heights) and a line state (the line being filled)
// and feeds every token through them; lines are committed when they break, fill or end.
#include "QeUITextLayout.h"

#include "QeUIFont.h"
#include "base/core/text/QeNumberText.h"

#include <cmath>
#include <cstring>

namespace qevo {
namespace {

// Breaks a text into positioned lines of runs and records the formats those runs refer to. The
// entry point resolves the font of the starting style, cuts the text into tokens and hands them to
// a pass object, which measures each word in the format in force and adds it to the current line.
// Markup changes that format between words. Finishing a line fixes its scale, alignment and
// baseline and stores it. Vertical alignment and the extents need the total height, so they follow
// the last line.
constexpr char16_t ELLIPSIS[] = {0x2026, 0};
constexpr uint16_t NO_STYLE_RUN = 0xFFFF;
// Reads the same in either byte order: opaque white.
constexpr uint32_t UNREADABLE_COLOUR = 0xFFFFFFFFu;

// Reverses the bytes, so 0x11223344 becomes 0x44332211. A colour written with red first ends up
// with red in the lowest byte, where the batches unpack it.
uint32_t swapColour(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Values other than 1 and 2 keep the case. The batches map the number the same way, so the units
// measured here are the units drawn.
QeUITextCase textCaseOf(int32_t c)
{
    return c == 1 ? QeUITextCase::Upper : c == 2 ? QeUITextCase::Lower : QeUITextCase::Keep;
}

// Lives for one layout() call and keeps references to its arguments. A style run is stored when a
// word first uses it, a line when it is finished; until then both exist only in the members here.
class LayoutPass {
public:
    LayoutPass(QeUITextLayout& out, const QeUITextLayoutInput& in, uint8_t* flags, const QeUIFont* font)
        : m_out(out), m_in(in), m_flags(flags)
    {
        // Points at the terminating zero, so that measuring a word can tell where the whole text
        // ends.
        m_textEnd = in.text;
        while (*m_textEnd != 0)
            ++m_textEnd;
        m_current = in.style;
        m_currentEffective = qeUIEffectiveStyle(*in.style, in.override);
        m_verbatim = (*flags & QE_UI_TEXT_VERBATIM) != 0;
        qeUIBuildRunFormat(m_currentEffective, font, &m_format);
        initLineState();
    }

    void run(float* scrollOffset)
    {
        // The scroll offset is dereferenced only on the ticker path.
        if ((*m_flags & QE_UI_TEXT_SCROLLING) != 0 && !m_out.tokens.empty())
            runTicker(scrollOffset);
        else
            runNormal();
        // The last line has nothing after it to break it, so it is finished here, as a line
        // without a soft break.
        if (!m_line.runs.empty())
            finishLine(availableWidth(), false);
        alignVertically();
        computeExtents();
    }

private:
    // --- line state ------------------------------------------------------------------------

    void initLineState()
    {
        // Alignment, indent and wrapping are taken from the style when a line starts; a style
        // change in mid-line affects them from the next line on.
        m_halign = m_currentEffective.halign;
        m_indent = m_currentEffective.lineIndent * m_currentEffective.textScale;
        m_wrapMode = m_currentEffective.wrapping;
        m_lineWidth = 0;
        // With this flag each line grows from zero to its tallest run. Without it, the height set
        // by the first word stays for the lines that follow.
        if ((*m_flags & QE_UI_TEXT_GROW_LINE_HEIGHT) != 0)
            m_lineHeight = 0;
    }

    void resetLine()
    {
        m_line.runs.clear();
        m_line.width = 0;
        m_line.softBreak = 0;
        m_line.scale = QeVector4{1, 1, 1, 0};
        m_line.truncatedRun = -1;
        m_line.fittedCount = -1;
        m_line.ellipsisX = 0;
        initLineState();
    }

    float availableWidth() const
    {
        // An indent that leaves no room is ignored: a box of 100 gives 80 with an indent of 20,
        // but the full 100 with an indent of 120. finishLine() applies the same rule when it
        // places the line.
        const float w = m_in.boxWidth - m_indent;
        return w > 0 ? w : m_in.boxWidth;
    }

    bool wrapsWords() const { return m_in.boxWidth > 0 && m_wrapMode == QE_UI_WRAP_WORDWRAP && m_wrapEnabled; }

    const QeUITextStyle& lineHeightEffective() const
    {
        // Until a style with inherited line height appears, leading and font metrics come from the
        // current style; from then on they come from the style that was in force before it.
        return m_lineHeightStyle != nullptr ? m_lineHeightEffective : m_currentEffective;
    }

    // --- passes ----------------------------------------------------------------------------

    void runNormal()
    {
        m_remaining = availableWidth();
        for (const QeUITextToken& token : m_out.tokens)
            layoutToken(token);
    }

    float tokenWidth(const QeUITextToken& token) const
    {
        const QeUITextCase c = textCaseOf(m_format.textCase);
        // A blank token is as wide as one space however many characters it spans. Hyphen and
        // markup tokens measure zero.
        if (token.kind == QE_UI_TOKEN_BLANK)
            return m_format.font->measureChar(u' ', m_format.height, m_format.tracking, c);
        if (token.kind == QE_UI_TOKEN_WORD)
            return m_format.font->measureRange(token.begin, token.end, m_textEnd, m_format.height, m_format.tracking, c);
        return 0;
    }

    // One line that repeats the text without a gap until the box is filled, starting left of the
    // box edge by the scroll offset.
    void runTicker(float* scrollOffset)
    {
        *scrollOffset -= m_in.scrollSpeed * QeUITextLayout::kTickerStep;
        // The pen starts at the scroll offset, normally a negative number, so the first tokens may
        // lie left of the box.
        m_lineWidth = *scrollOffset;
        float skipped = 0, passWidth = 0;
        bool first = true;
        m_remaining = m_in.boxWidth;
        if (m_in.boxWidth <= 0)
            return;
        const size_t count = m_out.tokens.size();
        size_t i = 0;
        uint32_t laidOut = 0;
        while (m_remaining > 0) {
            if (i == count) {
                // The whole text has scrolled out, so the offset moves on by its width: with a
                // text of 100 and an offset of -104, both tokens of 40 and 60 are skipped and the
                // offset becomes -4. This keeps it from running away as the ticker goes on.
                if (first)
                    *scrollOffset += skipped;
                // A pass without width would never fill the box, and wrapping restores the room
                // at every line: either ends the ticker.
                if (passWidth <= 0 || m_wrapMode == QE_UI_WRAP_WORDWRAP || m_wrapMode == QE_UI_WRAP_TRUNCATE)
                    break;
                passWidth = 0;
                i = 0;
            }
            const QeUITextToken& token = m_out.tokens[i++];
            const float w = tokenWidth(token);
            passWidth += w;
            // A token that ends left of the box edge moves the pen but is not laid out; one that
            // crosses the edge is kept.
            if (m_lineWidth + w < 0) {
                skipped += w;
                m_lineWidth += w;
                continue;
            }
            if (first) {
                // Starting at -4 adds 4 to the room, because that much of the line lies outside
                // the box.
                m_remaining -= m_lineWidth;
                first = false;
            }
            // Bounds the work when very narrow tokens would need a great many repeats to fill the
            // box.
            if (++laidOut > QeUITextLayout::kMaxTickerTokens)
                break;
            layoutToken(token);
        }
    }

    // --- tokens ----------------------------------------------------------------------------

    void layoutToken(const QeUITextToken& token)
    {
        switch (token.kind) {
        case QE_UI_TOKEN_MARKUP:
            applyMarkup(token);
            break;
        case QE_UI_TOKEN_WORD:
            // Once a truncated line has ended, words and blanks are dropped up to the next
            // paragraph. Markup is still applied, so the format is right when text resumes.
            if (!m_skipping && layoutWord(token))
                m_skipping = true;
            break;
        default:
            if (!m_skipping)
                layoutSpace(token);
            break;
        }
    }

    // The widths of the word tokens from `token` on up to and including the first without a
    // join flag.
    float groupWidth(const QeUITextToken& token) const
    {
        float sum = 0;
        for (const QeUITextToken* t = &token; t != m_out.tokens.data() + m_out.tokens.size(); ++t) {
            // Markup may stand between joined parts, so other kinds are passed over instead of
            // ending the group.
            if (t->kind != QE_UI_TOKEN_WORD)
                continue;
            sum += tokenWidth(*t);
            if (t->join == 0)
                break;
        }
        return sum;
    }

    // True when the word ended a truncated line.
    bool layoutWord(const QeUITextToken& token)
    {
        const float w = tokenWidth(token);
        const float g = token.join != 0 ? groupWidth(token) : w;
        // The line breaks before the first part of a joined group, never inside it, so the whole
        // group must fit. Filling the room exactly counts as not fitting. On an empty line
        // finishLine() stores nothing, so a word wider than the box leaves no blank line above it.
        if (m_remaining - g <= 0 && wrapsWords() && (token.join & QE_UI_JOIN_PREVIOUS) == 0) {
            m_line.softBreak = 1;
            finishLine(availableWidth(), false);
            m_remaining = availableWidth();
        }
        m_remaining -= w;
        // Storing the format only when a word needs it merges several markups in a row into one
        // style run. The counter then equals the index of the last stored run.
        if (m_styleChanged) {
            m_out.styleRuns.push_back(m_format);
            ++m_styleRunCount;
            m_styleChanged = false;
        }
        if ((*m_flags & QE_UI_TEXT_GROW_LINE_HEIGHT) != 0)
            m_lineHeight = qeMaxFloat(m_lineHeight, m_format.height);
        else if (m_lineHeight == 0)
            m_lineHeight = m_format.height;
        QeUITextRun run;
        run.x = m_lineWidth;
        run.width = w;
        run.begin = token.begin;
        run.end = token.end;
        run.styleRun = m_styleRunCount;
        run.glued = token.join != 0;
        m_line.runs.push_back(run);
        m_lineWidth += w;
        // The word is already in the line here, so fitEllipsis() can cut into it.
        if (m_wrapMode == QE_UI_WRAP_TRUNCATE && m_remaining <= 0 && m_in.boxWidth > 0) {
            finishLine(availableWidth(), true);
            m_remaining = availableWidth();
            return true;
        }
        return false;
    }

    void layoutSpace(const QeUITextToken& token)
    {
        const float s = m_format.font->measureChar(u' ', m_format.height, m_format.tracking, textCaseOf(m_format.textCase));
        // Verbatim text keeps each blank as a space of its own, leading ones included; a hyphen
        // takes no room and is just a place to break.
        if (m_verbatim) {
            for (const char16_t* p = token.begin; p < token.end; ++p) {
                if (*p == u'-') {
                    if (m_remaining <= 0 && wrapsWords()) {
                        m_line.softBreak = 1;
                        finishLine(availableWidth(), false);
                        m_remaining = availableWidth() - s;
                    }
                    continue;
                }
                m_remaining -= s;
                if (m_remaining <= 0 && wrapsWords()) {
                    m_line.softBreak = 1;
                    finishLine(availableWidth(), false);
                    // The blank that did not fit opens the new line, so it is taken from the new
                    // room and, below, added to the pen.
                    m_remaining = availableWidth() - s;
                }
                m_lineWidth += s;
            }
            return;
        }
        if ((*m_flags & QE_UI_TEXT_SCROLLING) == 0 && m_line.runs.empty())
            return; // no leading blanks
        // A hyphen token is only a break point: its hyphen was drawn with the word before it.
        const bool blank = token.kind == QE_UI_TOKEN_BLANK;
        if (blank)
            m_remaining -= s;
        if (m_remaining <= 0 && m_in.boxWidth > 0 && wrapsWords()) {
            // A line broken at a blank or hyphen is word-wrapped too: full alignment spreads it.
            m_line.softBreak = 1;
            finishLine(availableWidth(), false);
            m_remaining = availableWidth();
            // The blank at the break is dropped: it is neither added to the finished line's width
            // nor carried to the next line.
            return;
        }
        if (blank)
            m_lineWidth += s;
    }

    // --- markup ----------------------------------------------------------------------------

    void applyMarkup(const QeUITextToken& token)
    {
        char argument[QE_UI_MARKUP_ARGUMENT_MAX + 1];
        switch (qeUIMarkupKind(token)) {
        case QE_UI_MARKUP_PARAGRAPH:
            breakParagraph();
            break;
        case QE_UI_MARKUP_VERBATIM:
            // The same markup switches verbatim text on and off.
            m_verbatim = !m_verbatim;
            break;
        case QE_UI_MARKUP_WRAP:
            qeUIMarkupArgument(token, argument);
            // Wrapping is on for an argument that begins with 'a' and off for anything else, an
            // empty one included.
            m_wrapEnabled = argument[0] == 'a';
            break;
        case QE_UI_MARKUP_STYLE:
            qeUIMarkupArgument(token, argument);
            changeStyle(argument);
            break;
        case QE_UI_MARKUP_COLOUR:
            qeUIMarkupArgument(token, argument);
            changeColour(argument);
            break;
        default:
            break;
        }
    }

    void breakParagraph()
    {
        // The truncated line is already stored, so this paragraph break just starts a new line;
        // the last branch would add an empty one.
        if (m_skipping) {
            resetLine();
            m_remaining = availableWidth();
            m_skipping = false;
        } else if (!m_line.runs.empty()) {
            finishLine(availableWidth(), false);
            m_remaining = availableWidth();
        } else {
            // An empty paragraph stores no line but still takes height: with a format height of 20
            // and leading of 0.2, the pen drops by 24.
            const float d = (1.0f + lineHeightEffective().leading) * m_format.height;
            m_pen.y -= d;
            resetLine();
            m_remaining = availableWidth();
            m_totalHeight += d;
        }
    }

    void changeStyle(const char* name)
    {
        const QeUITextStyle* style = qeUIResolveTextStyle(*m_in.fonts, name);
        const QeUITextStyle effective = qeUIEffectiveStyle(*style, m_in.override);
        // The first such style pins the line metrics to the style before it for the rest of the
        // pass. The flag is cleared through the caller's pointer, so the caller sees the change,
        // and the line height stops growing with taller runs.
        if (effective.inheritLineHeight != 0 && m_lineHeightStyle == nullptr) {
            *m_flags &= uint8_t(~QE_UI_TEXT_GROW_LINE_HEIGHT);
            m_lineHeightStyle = m_current;
            m_lineHeightEffective = m_currentEffective;
        }
        m_current = style;
        m_currentEffective = effective;
        // A run always needs a font: a style whose font is not loaded draws in the default font,
        // or without one in the font in force.
        const QeUIFont* font = qeUIResolveTextFont(*m_in.fonts, style->fontName);
        if (font == nullptr)
            font = m_in.fonts->fontOrDefault(style->fontName);
        if (font == nullptr)
            font = m_format.font;
        // Builds the whole format anew, so a colour set by earlier colour markup ends here.
        qeUIBuildRunFormat(effective, font, &m_format);
        m_styleChanged = true;
    }

    void changeColour(const char* text)
    {
        uint32_t value = 0;
        if (qeParseSize(text, &value) != QE_OK)
            value = UNREADABLE_COLOUR;
        // Changes the fill and outer colours; the low, high and shadow colours stay those of the
        // style.
        m_format.fontColour = m_format.outerColour = swapColour(value);
        m_styleChanged = true;
    }

    // --- lines -----------------------------------------------------------------------------

    void justify(float a)
    {
        std::vector<QeUITextRun>& runs = m_line.runs;
        // Two neighbouring glued runs form one piece, and no gap is put between them.
        const auto gluedOn = [&runs](size_t i) { return runs[i].glued && i + 1 < runs.size() && runs[i + 1].glued; };
        uint32_t n = 0;
        float sum = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            n += gluedOn(i) ? 0 : 1;
            sum += runs[i].width;
        }
        // A single piece has no gap to stretch, and the division below would be by zero.
        if (n < 2)
            return;
        // The blanks measured earlier are replaced by equal gaps. In a width of 100, runs of 20,
        // 30 and 20 leave 30 for two gaps of 15 and start at 0, 35 and 80, so the last ends at
        // 100.
        const float gap = (a - sum) / float(n - 1);
        float x = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            runs[i].x = x;
            x += runs[i].width + (gluedOn(i) ? 0 : gap);
        }
    }

    // How many units of the run fit before the ellipsis, from the last run to the first.
    void fitEllipsis(float a)
    {
        for (int32_t r = int32_t(m_line.runs.size()) - 1; r >= 0; --r) {
            m_line.truncatedRun = int16_t(r);
            const QeUITextRun& run = m_line.runs[size_t(r)];
            // Measured in the run's own format, since markup may have changed the current one
            // after the run was added.
            const QeUITextRunFormat& format = m_out.styleRuns[run.styleRun];
            const QeUITextCase c = textCaseOf(format.textCase);
            float room = a - run.x;
            const float e = format.font->measureText(ELLIPSIS, format.height, format.tracking, c);
            m_line.fittedCount = -1;
            m_line.ellipsisX = 0;
            // No room even for the ellipsis in this run, so the run before it is tried. If the
            // first run fails too, the count stays -1 and no ellipsis is drawn.
            if (e >= room)
                continue;
            int16_t count = 0;
            // With a width of 100, a run at 60, an ellipsis of 12 and units of 10, two units fit:
            // the room falls from 40 to 20, and a third would leave 10. The ellipsis then covers
            // 80 to 92.
            for (const char16_t* p = run.begin; p < run.end; ++p) {
                const float w = format.font->measureChar(*p, format.height, format.tracking, c);
                // A unit counts only when the ellipsis still fits after it.
                if (e >= room - w)
                    break;
                room -= w;
                m_line.ellipsisX += w;
                ++count;
            }
            m_line.fittedCount = count;
            return;
        }
    }

    // `a` is the room of the line being finished. Callers read availableWidth() again afterwards,
    // because the reset may bring in the indent of a new style.
    void finishLine(float a, bool truncating)
    {
        const QeUITextStyle& metricsStyle = lineHeightEffective();
        const QeUIFont* metricsFont = qeUIResolveTextFont(*m_in.fonts, metricsStyle.fontName);
        if (metricsFont == nullptr)
            metricsFont = m_format.font;
        const QeUIGlyphMetadata& metrics = *metricsFont->metadata();
        const float ascentRatio = metrics.ascender / metrics.unitsPerEm;
        // Fonts give the descender below the baseline as a negative number; the pen needs its depth.
        const float descentRatio = std::fabs(metrics.descender) / metrics.unitsPerEm;
        if (m_previousLineHeight == 0)
            m_previousLineHeight = m_lineHeight;
        if (!m_line.runs.empty()) {
            // Each unit was measured with tracking after it. The share behind the last one is not
            // visible and would push centred and right-aligned text off its place.
            const float t = m_currentEffective.tracking;
            if (t > 0) {
                m_line.runs.back().width -= t * m_lineHeight;
                m_lineWidth -= t * m_lineHeight;
            }
            m_line.width = m_lineWidth;
            m_line.scale = QeVector4{1, 1, 1, 0};
            float offset = 0;
            const bool overflows = m_lineWidth > a && m_in.boxWidth > 0;
            if (truncating) {
                // A line that fills the room exactly is not wider than it and gets no ellipsis.
                if (overflows)
                    fitEllipsis(a);
            } else {
                if (overflows) {
                    const float k = a / m_lineWidth;
                    // Width clamping squeezes x alone, uniform clamping squeezes both axes.
                    // Word-wrapped lines get here when a single group is wider than the box or
                    // wrapping is off. A line of 100 in a room of 80 gets k = 0.8.
                    if (m_wrapMode == QE_UI_WRAP_CLAMP_WIDTH || m_wrapMode == QE_UI_WRAP_WORDWRAP) {
                        m_line.scale = QeVector4{k, 1, 1, 0};
                        m_lineWidth *= k;
                    } else if (m_wrapMode == QE_UI_WRAP_CLAMP_UNIFORM) {
                        m_line.scale = QeVector4{k, k, 1, 0};
                        m_lineWidth *= k;
                    }
                }
                // Alignment uses the scaled width, while `m_line.width` keeps the unscaled one;
                // readers multiply it by the line's scale.
                if (m_in.boxWidth > 0) {
                    if (m_halign == QE_UI_ALIGN_CENTRE)
                        offset = (a - m_lineWidth) * 0.5f;
                    else if (m_halign == QE_UI_ALIGN_RIGHT)
                        offset = a - m_lineWidth;
                    else if (m_halign == QE_UI_ALIGN_FULL && m_line.softBreak != 0 && m_line.runs.size() >= 2)
                        justify(a);
                }
            }
            const float yScale = m_line.scale.y;
            const float h = m_lineHeight * yScale;
            // y falls as lines go down. In a box, with line height 20, ascent 0.8, descent 0.2 and
            // leading 0.1, the first baseline is at -18 and the second at -18 - (4 + 16 + 2) =
            // -40. Without a box height the first baseline stays at 0.
            if (m_in.boxHeight > 0 || m_totalHeight > 0)
                m_pen.y -= m_previousDescent + h * ascentRatio + m_lineHeight * metricsStyle.leading;
            const float indent = m_in.boxWidth - m_indent > 0 ? m_indent : 0;
            m_line.position = QeVector4{m_pen.x + indent + offset, m_pen.y, m_pen.z, 0};
            m_totalHeight += h;
            m_previousDescent = yScale * m_previousLineHeight * descentRatio;
            m_previousLineHeight = m_lineHeight;
            m_out.lines.push_back(std::move(m_line));
            // The moved-from line is in an unspecified state, so a fresh one replaces it before
            // the reset.
            m_line = QeUITextLine{};
        }
        resetLine();
    }

    void alignVertically()
    {
        // Uses the starting style, whatever styles the markup switched to later.
        const int32_t valign = m_in.style != nullptr ? qeUIEffectiveStyle(*m_in.style, m_in.override).valign : 4;
        if (m_in.boxHeight <= 0 || valign == QE_UI_ALIGN_TOP)
            return;
        float offset = 0;
        // A text 40 high in a box of 100 moves down by 30 when centred and by 60 at the bottom. A
        // text taller than the box gives a negative offset and moves up.
        if (valign == QE_UI_ALIGN_CENTRE)
            offset = (m_in.boxHeight - m_totalHeight) * 0.5f;
        else if (valign == QE_UI_ALIGN_BOTTOM)
            offset = m_in.boxHeight - m_totalHeight;
        for (QeUITextLine& line : m_out.lines)
            line.position.y -= offset;
    }

    void computeExtents()
    {
        const QeUIGlyphMetadata& metrics = *m_format.font->metadata();
        const float ascent = m_format.height / metrics.unitsPerEm * metrics.ascender;
        QeVector4 a{0, 0, 0, 0}, b{0, 0, 0, 0};
        if ((*m_flags & QE_UI_TEXT_DOCUMENT) != 0) {
            float width = m_in.boxWidth;
            // A document without a box width is as wide as its widest line after scaling.
            if (width <= 0) {
                width = 0;
                for (const QeUITextLine& line : m_out.lines)
                    width = qeMaxFloat(width, line.scale.x * line.width);
            }
            if (m_in.boxHeight != 0) {
                b = QeVector4{width, -m_in.boxHeight, 0, 0};
            } else {
                // y = 0 is the first baseline here, so the top lies one ascent above it: with an
                // ascent of 16 and a total height of 40, the extents run from 16 down to -24.
                a = QeVector4{0, ascent, 0, 0};
                b = QeVector4{width, ascent - m_totalHeight, 0, 0};
            }
        } else {
            float left = 0, right = 0;
            for (size_t i = 0; i < m_out.lines.size(); ++i) {
                const QeUITextLine& line = m_out.lines[i];
                const float r = line.position.x + line.scale.x * line.width;
                // The first line sets both edges. Starting from zero instead would stretch the
                // extents of a text that lies wholly to the right of the origin.
                left = i == 0 ? line.position.x : qeMinFloat(left, line.position.x);
                right = i == 0 ? r : qeMaxFloat(right, r);
            }
            a = QeVector4{left, ascent, 0, 0};
            b = QeVector4{right, ascent - m_totalHeight, 0, 0};
        }
        // y runs downwards into negative numbers, so the corners are sorted to make the minimum
        // truly the smaller.
        m_out.extentsMin = QeVector4{qeMinFloat(a.x, b.x), qeMinFloat(a.y, b.y), qeMinFloat(a.z, b.z), 0};
        m_out.extentsMax = QeVector4{qeMaxFloat(a.x, b.x), qeMaxFloat(a.y, b.y), qeMaxFloat(a.z, b.z), 0};
    }

    QeUITextLayout& m_out;
    const QeUITextLayoutInput& m_in;
    uint8_t* m_flags;
    const char16_t* m_textEnd;

    // context
    const QeUITextStyle* m_lineHeightStyle = nullptr;
    QeUITextStyle m_lineHeightEffective;
    const QeUITextStyle* m_current;
    QeUITextStyle m_currentEffective;
    bool m_verbatim;
    bool m_wrapEnabled = true;
    // Set after a truncated line, cleared by the next paragraph markup.
    bool m_skipping = false;
    // Only y moves, from baseline to baseline; a line's indent and alignment offset are added to x
    // when it is placed.
    QeVector4 m_pen{0, 0, 0, 0};
    float m_totalHeight = 0, m_previousDescent = 0, m_previousLineHeight = 0;
    bool m_styleChanged = true;
    uint16_t m_styleRunCount = NO_STYLE_RUN; // the first style run gets index 0
    QeUITextRunFormat m_format;
    QeUITextLine m_line;

    // line state
    float m_indent = 0;
    int32_t m_halign = 0, m_wrapMode = 0;
    // The room left, which goes negative on overflow; the pen's x within the line, which is also
    // its width; and the line's height.
    float m_remaining = 0, m_lineWidth = 0, m_lineHeight = 0;
};

} // namespace

// Returns a copy, so the shared style stays as it is. The flag decides, not the value, so an
// override can set a field to zero. The font name and `glyphVOffset` are not overridden here.
QeUITextStyle qeUIEffectiveStyle(const QeUITextStyle& style, const QeUITextStyleOverride* o)
{
    QeUITextStyle e = style;
    if (o == nullptr)
        return e;
    using B = QeUITextStyleOverride;
    const uint32_t f = o->flags;
    if (f & B::textScaleSet) e.textScale = o->textScale;
    if (f & B::caseSet) e.textCase = o->textCase;
    if (f & B::halignSet) e.halign = o->halign;
    if (f & B::valignSet) e.valign = o->valign;
    if (f & B::wrappingSet) e.wrapping = o->wrapping;
    if (f & B::heightSet) e.height = o->height;
    if (f & B::depthSet) e.depth = o->depth;
    if (f & B::trackingSet) e.tracking = o->tracking;
    if (f & B::leadingSet) e.leading = o->leading;
    if (f & B::lineIndentSet) e.lineIndent = o->lineIndent;
    if (f & B::fontColourSet) e.fontColour = o->fontColour;
    if (f & B::outerColourSet) e.outerColour = o->outerColour;
    if (f & B::lowColourSet) e.lowColour = o->lowColour;
    if (f & B::highColourSet) e.highColour = o->highColour;
    if (f & B::dropShadowColourSet) e.dropShadowColour = o->dropShadowColour;
    if (f & B::dropShadowOffsetSet) memcpy(e.dropShadowOffset, o->dropShadowOffset, sizeof(e.dropShadowOffset));
    if (f & B::boldnessSet) e.boldness = o->boldness;
    if (f & B::outlineBoldnessSet) e.outlineBoldness = o->outlineBoldness;
    if (f & B::softnessSet) e.softness = o->softness;
    if (f & B::outlineSoftnessSet) e.outlineSoftness = o->outlineSoftness;
    if (f & B::inheritLineHeightSet) e.inheritLineHeight = o->inheritLineHeight;
    return e;
}

void qeUIBuildRunFormat(const QeUITextStyle& e, const QeUIFont* font, QeUITextRunFormat* out)
{
    // Height, depth and glyph offset are lengths and take the text scale: 20 at a scale of 1.5
    // gives 30. Tracking is a share of the height and would be scaled twice.
    out->height = e.height * e.textScale;
    out->depth = e.depth * e.textScale;
    out->glyphOffset = e.glyphVOffset * e.textScale;
    out->fontColour = e.fontColour;
    out->outerColour = e.outerColour;
    out->lowColour = e.lowColour;
    out->highColour = e.highColour;
    out->dropShadowColour = e.dropShadowColour;
    memcpy(out->dropShadowOffset, e.dropShadowOffset, sizeof(out->dropShadowOffset));
    out->boldness = e.boldness;
    out->outlineBoldness = e.outlineBoldness;
    out->softness = e.softness;
    out->outlineSoftness = e.outlineSoftness;
    memcpy(out->fontName, e.fontName, sizeof(out->fontName));
    // The copy takes the full array, so a name that fills it would otherwise lack its terminator.
    out->fontName[sizeof(out->fontName) - 1] = 0;
    out->font = font;
    out->tracking = e.tracking;
    out->textCase = e.textCase;
}

const QeUIFont* qeUIResolveTextFont(const QeUIFontManager& fonts, const char* name)
{
    char cut[QE_UI_FONT_NAME_MAX + 1];
    // Reads no further than the longest allowed name, so a fixed-size field without a terminator
    // is no problem; longer names are cut before the lookup.
    const size_t length = strnlen(name, QE_UI_FONT_NAME_MAX);
    memcpy(cut, name, length);
    cut[length] = 0;
    const QeUIFont* font = fonts.find(cut);
    // A font without metadata counts as not found, because callers read its metadata without a
    // check.
    return font != nullptr && font->hasMetadata() ? font : nullptr;
}

void QeUITextLayout::clear()
{
    tokens.clear();
    styleRuns.clear();
    lines.clear();
}

bool QeUITextLayout::layout(const QeUITextLayoutInput& in, uint8_t* flags, float* scrollOffset)
{
    const QeUIFont* font = in.text != nullptr && in.style != nullptr && in.fonts != nullptr
                               ? qeUIResolveTextFont(*in.fonts, in.style->fontName)
                               : nullptr;
    // A failed call leaves the tokens, style runs and lines of the previous layout in place. The
    // starting font has no fallback here, unlike fonts chosen by markup.
    if (font == nullptr)
        return false;
    qeUITokenizeText(in.text, &tokens);
    styleRuns.clear();
    lines.clear();
    // The runs keep the tokens' pointers into the text, so the text must stay in place for as long
    // as the lines are used.
    LayoutPass pass(*this, in, flags, font);
    pass.run(scrollOffset);
    return true;
}

} // namespace qevo
