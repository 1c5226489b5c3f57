// Text styles: a style document read into the font manager (keys, enumerations, byte-swapped
// colours, drop-shadow offsets, a taken name), the language font substitution and resolving a
// name, which never fails.
#include "architecture/high_level/ui/text/QeUITextStyle.h"

#include "QeUIDocumentWriter.h"
#include "architecture/high_level/ui/text/QeUIFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace qevo;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> styleDocument(const std::vector<std::pair<std::string, Params>>& styles)
{
    std::string xml = "<document><dict><list key=\"children\">";
    for (const auto& s : styles) {
        xml += "<dict><text key=\"name\">" + s.first + "</text><list key=\"params\">";
        for (const auto& p : s.second)
            xml += "<dict><text key=\"name\">" + p.first + "</text><text key=\"value\">" + p.second + "</text></dict>";
        xml += "</list></dict>";
    }
    xml += "</list></dict></document>";
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(qetool::buildUIDocument(xml.data(), xml.size(), &out, &error)) << error;
    return out;
}

} // namespace

TEST(ui_text_styles, DocumentParamsFillTheStyle)
{
    const std::vector<uint8_t> doc = styleDocument(
        {{"hud", {{"HEIGHT", "0.5"}, {"tracking", "0.02"}, {"textcase", "Upper"}, {"halign", "right"}, {"valign", "bottom"},
                  {"wrapping", "truncate"}, {"fontcolour", "0x11223344"}, {"dropShadowX", "0.1"}, {"dropShadowY", "-0.2"},
                  {"inheritlh", "2"}, {"font", "grobold_osd_2d"}, {"halign", "sideways"}, {"Wrapping", "none"}, {"unknown", "1"}}},
         {"hud", {{"height", "9"}}}});
    QeUIFontManager m;
    ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, 0));
    const QeUITextStyle* s = m.findStyle("hud");
    ASSERT_NE(nullptr, s);
    EXPECT_FLOAT_EQ(0.5f, s->height); // the first "hud" stays the one found
    EXPECT_FLOAT_EQ(0.02f, s->tracking);
    EXPECT_EQ(1, s->textCase);
    EXPECT_EQ(QE_UI_ALIGN_RIGHT, s->halign); // "sideways" is unknown: unchanged
    EXPECT_EQ(QE_UI_ALIGN_BOTTOM, s->valign);
    EXPECT_EQ(QE_UI_WRAP_TRUNCATE, s->wrapping); // "Wrapping" is not the text key "wrapping"
    EXPECT_EQ(0x44332211u, s->fontColour);
    EXPECT_EQ(0xFFFFFFFFu, s->outerColour);
    EXPECT_FLOAT_EQ(0.1f, s->dropShadowOffset[0]);
    EXPECT_FLOAT_EQ(-0.2f, s->dropShadowOffset[1]);
    EXPECT_EQ(1, s->inheritLineHeight);
    EXPECT_STREQ("grobold_osd_2d", s->fontName);
    EXPECT_FLOAT_EQ(0.3f, s->depth); // defaults where nothing was given
}

TEST(ui_text_styles, LanguageFontSubstitution)
{
    struct Row {
        int32_t language;
        const char* font;
        const char* becomes;
    };
    const Row rows[] = {
        {6, "Groboldov_3d", "Japanese_std_2d"}, {6, "grobold_osd_2d", "Japanese_std_2d"}, {6, "icons", "icons"},
        {7, "Groboldov_3d", "Russian_2d"},      {7, "grobold_osd_2d", "grobold_osd_2d"},  {7, "icons", "icons"},
        {8, "Groboldov_3d", "Polish_2d"},       {8, "grobold_osd_2d", "grobold_osd_2d"},  {8, "icons", "icons"},
        {0, "Groboldov_3d", "Groboldov_3d"},    {5, "Groboldov_3d", "Groboldov_3d"},
    };
    for (const Row& r : rows) {
        const std::vector<uint8_t> doc = styleDocument({{"s", {{"font", r.font}}}});
        QeUIFontManager m;
        ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, r.language));
        EXPECT_STREQ(r.becomes, m.findStyle("s")->fontName) << r.language << " " << r.font;
    }
}

TEST(ui_text_styles, ResolvingNeverFails)
{
    QeUIFontManager m;
    EXPECT_STREQ("testdefault", qeUIResolveTextStyle(m, "nothing")->name);
    EXPECT_STREQ("Groboldov_3d", qeUIResolveTextStyle(m, "nothing")->fontName);
    EXPECT_EQ(QE_UI_WRAP_TRUNCATE, qeUIResolveTextStyle(m, "nothing")->wrapping);
    EXPECT_STREQ("style2", qeUIResolveTextStyle(m, "style2")->name);
    EXPECT_FLOAT_EQ(0.05f, qeUIResolveTextStyle(m, "style3")->depth);
    const std::vector<uint8_t> doc = styleDocument({{"default", {{"height", "0.7"}}}, {"style2", {{"height", "0.9"}}}});
    ASSERT_EQ(QE_OK, qeUIReadTextStyleDocument(doc.data(), uint32_t(doc.size()), m, 0));
    EXPECT_STREQ("default", qeUIResolveTextStyle(m, "nothing")->name);
    EXPECT_FLOAT_EQ(0.9f, qeUIResolveTextStyle(m, "style2")->height); // the manager's before the built-in
    EXPECT_STREQ("default", qeUIResolveTextStyle(m, std::string(40, 'd').c_str())->name);
}

TEST(ui_text_styles, MalformedDocuments)
{
    QeUIFontManager m;
    EXPECT_EQ(QE_EIO, qeUIReadTextStyleDocument("nope", 4, m, 0));
    struct Row {
        const char* what;
        const char* xml;
    };
    const Row rows[] = {
        {"no children", "<document><dict><text key=\"x\">y</text></dict></document>"},
        {"style without params", "<document><dict><list key=\"children\"><dict><text key=\"name\">a</text></dict></list></dict></document>"},
        {"param without value", "<document><dict><list key=\"children\"><dict><text key=\"name\">a</text><list key=\"params\">"
                                "<dict><text key=\"name\">height</text></dict></list></dict></list></dict></document>"},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(qetool::buildUIDocument(r.xml, strlen(r.xml), &bytes, &error)) << error;
        EXPECT_EQ(QEerrno(1), qeUIReadTextStyleDocument(bytes.data(), uint32_t(bytes.size()), m, 0)) << r.what;
    }
}
