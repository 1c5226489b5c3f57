// ui_frame_compare ACTUAL.png REFERENCE.png TOLERANCE MAX_DIFFERING: exit 0 when at most
// MAX_DIFFERING pixels differ by more than TOLERANCE on a channel, else 1 (2 for bad arguments).
#include "support/QeFrameCheck.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: ui_frame_compare ACTUAL.png REFERENCE.png TOLERANCE MAX_DIFFERING\n");
        return 2;
    }
    qetest::Frame actual, reference;
    if (!qetest::readPng(argv[1], &actual) || !qetest::readPng(argv[2], &reference)) {
        fprintf(stderr, "ui_frame_compare: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    const long tolerance = strtol(argv[3], nullptr, 10);
    const long limit = strtol(argv[4], nullptr, 10);
    if (tolerance < 0 || tolerance > 255 || limit < 0)
        return 2;
    const uint32_t differing = qetest::countDifferingPixels(actual, reference, uint8_t(tolerance));
    printf("%u of %u pixels differ by more than %ld\n", differing, actual.width * actual.height, tolerance);
    return differing <= uint32_t(limit) ? 0 : 1;
}
