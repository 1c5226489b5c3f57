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

// A 32-bit TGA picture as blue-green-red-alpha texels, top row first. False when the file is
// missing or not such a picture.
bool qeReadPictureTexels(const std::string& path, uint32_t* width, uint32_t* height, std::vector<uint8_t>* bgra);

// Blue-green-red-alpha texels, top row first, as a PNG at `path`; its folder is made when
// missing, so a test may name a frame in a fresh build tree. False when it cannot be written.
bool qeWriteFramePng(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height, const char* path);

class QeFramePicture {
public:
    QeFramePicture(uint32_t width, uint32_t height, std::string fontDir);
    // Where the pictures that overrides name by texture asset lie (a data folder holding
    // "ui/pictures"); none without it.
    void setPictureFolder(std::string dataDir) { m_pictureDir = std::move(dataDir); }
    // The fill half of the plug-in as `camera` sees it; the text blocks too unless `withText` is false.
    void draw(const qevo::QeUIRenderPlugin& plugin, const qevo::QeUICamera& camera, bool withText = true);
    bool writePng(const char* path) const;

private:
    struct Page {
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> alpha; // top row first
    };
    const Page* page(const char* font, uint32_t index);
    struct Picture {
        uint32_t width = 0, height = 0;
        std::vector<float> texels; // linear RGBA, top row first
    };
    const Picture* picture(uint64_t assetId);
    // The item's box covered with `texture` times `tint`, sampled as the GPU samples it
    // (bilinear, clamped at the edges).
    void drawPicture(const Picture& texture, float x0, float y0, float x1, float y1, const float tint[4]);
    void blend(int32_t x, int32_t y, const float colour[4], float coverage);

    uint32_t m_width, m_height;
    std::string m_fontDir;
    std::vector<float> m_pixels; // RGB, top row first
    std::map<std::string, Page> m_pages;
    std::string m_pictureDir;
    std::map<uint64_t, Picture> m_pictures;
};
