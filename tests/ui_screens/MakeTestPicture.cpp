// ui_test_picture OUT.tga: writes the picture the picture test binds, 128 x 128, 32-bit, top row
// first: a disc shaded from yellow at the top to red at the bottom inside a white ring, a dark
// square in its top-left quarter (so a picture drawn upside down or mirrored shows it), and
// transparent corners with a soft edge.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ui_test_picture OUT.tga\n");
        return 2;
    }
    constexpr int kSide = 128;
    constexpr float kCentre = 63.5f, kOuter = 60.0f, kRing = 52.0f;
    std::vector<uint8_t> file(18 + kSide * kSide * 4, 0);
    file[2] = 2; // uncompressed true-colour
    file[12] = kSide;
    file[14] = kSide;
    file[16] = 32;
    file[17] = 0x28; // top row first, 8 alpha bits
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = float(x) - kCentre, dy = float(y) - kCentre;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float t = float(y) / float(kSide - 1);
            float red = 1.0f, green = 1.0f - 0.8f * t, blue = 0.1f;
            if (r > kRing)
                red = green = blue = 1.0f;
            else if (x >= 30 && x < 58 && y >= 30 && y < 58)
                red = green = blue = 0.1f;
            const float alpha = std::fmin(std::fmax(kOuter - r + 0.5f, 0.0f), 1.0f);
            uint8_t* texel = &file[18 + (size_t(y) * kSide + size_t(x)) * 4];
            texel[0] = uint8_t(std::lround(blue * 255.0f));
            texel[1] = uint8_t(std::lround(green * 255.0f));
            texel[2] = uint8_t(std::lround(red * 255.0f));
            texel[3] = uint8_t(std::lround(alpha * 255.0f));
        }
    }
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr || fwrite(file.data(), 1, file.size(), out) != file.size() || fclose(out) != 0) {
        fprintf(stderr, "ui_test_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
