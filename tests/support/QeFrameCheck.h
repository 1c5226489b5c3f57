// Frame checks for tests that render: frames as BGRA bytes (row 0 at the top), written and read
// as PNG so a person can look at them, compared with a reference image (a per-channel
// tolerance and a limit on differing pixels) or checked at given pixels.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qetest {

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra; // width x height x 4 bytes: blue, green, red, alpha

    const uint8_t* pixel(uint32_t x, uint32_t y) const { return &bgra[(size_t(y) * width + x) * 4]; }
};

// Where a test leaves a picture for a person to look at: <build>/test_frames/<name>, the folder made.
std::string framePath(const std::string& name);
// 8-bit RGBA PNG; false when the file cannot be written.
bool writePng(const std::string& path, const Frame& frame);
// Any PNG libpng reads, converted to 8-bit BGRA; false when it is not one.
bool readPng(const std::string& path, Frame* frame);
// Pixels with any channel further than `tolerance` apart; frames of different sizes differ everywhere.
uint32_t countDifferingPixels(const Frame& a, const Frame& b, uint8_t tolerance);
// Compares with the reference PNG; on failure writes the frame to `actualPng` for a person to see.
::testing::AssertionResult matchesReference(const Frame& frame, const std::string& referencePng, uint8_t tolerance,
                                            uint32_t maxDiffering, const std::string& actualPng);
// The pixel at (x, y) is (r, g, b, a) within the tolerance on each channel.
::testing::AssertionResult hasColour(const Frame& frame, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                                     uint8_t tolerance);

} // namespace qetest
