// The picture of one headless frame: element items as tinted boxes and text blocks drawn from
// their glyph pages (signed distance fields), seen through a UI camera, written as a PNG.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qevo {
class QeUICamera;
class QeUIRenderPlugin;
} // namespace qevo

// A font page's distance field from `<fontDir>/<font>_page_<index>.tga` (32-bit, its alpha):
// one byte a texel, top row first. False when the file is missing or not such a picture.
bool qeReadGlyphPage(const std::string& fontDir, const char* font, uint32_t index, uint32_t* width,
                     uint32_t* height, std::vector<uint8_t>* distances);

class QeFramePicture {
public:
    QeFramePicture(uint32_t width, uint32_t height, std::string fontDir);
    // The fill half of the plug-in as `camera` sees it; the text blocks too unless `withText` is false.
    void draw(const qevo::QeUIRenderPlugin& plugin, const qevo::QeUICamera& camera, bool withText = true);
    bool writePng(const char* path) const;

private:
    struct Page {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> alpha; // top row first
    };
    const Page* page(const char* font, uint32_t index);
    void blend(int32_t x, int32_t y, const float colour[4], float coverage);

    uint32_t m_width, m_height;
    std::string m_fontDir;
    std::vector<float> m_pixels; // RGB, top row first
    std::map<std::string, Page> m_pages;
};
