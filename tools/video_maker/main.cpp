// video_maker: writes a test video of our own (see QeVideoMaker.h).
//   video_maker --picture pattern|grey [--width W] [--height H] [--frames N] [--fps F]
//               [--tracks T] [--quality Q] --out FILE
#include "maker/QeVideoMaker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads the options as name and value pairs into the maker's arguments, has the whole video built
// in memory and only then opens the output file, so a refused setting leaves an existing file
// untouched. Bad options exit with 2, a failed build or write with 1.
static bool readCount(const char* text, uint32_t* out)
{
    char* end = nullptr;
    const unsigned long value = strtoul(text, &end, 10);
    // Refuses an empty value, trailing characters as in "12x", and anything above 100000. "-1"
    // wraps to a huge number in strtoul and fails the same limit. Zero passes here; qeVideoMake
    // turns it down where it makes no sense.
    if (end == text || *end != '\0' || value > 100000)
        return false;
    *out = uint32_t(value);
    return true;
}

int main(int argc, char** argv)
{
    qetool::QeVideoMakeArgs args;
    const char* outPath = nullptr;
    bool ok = true;
    // Stops at the first bad pair. A name left without a value is not visited here; the parity
    // test below catches it, because the program name plus whole pairs makes argc odd.
    for (int i = 1; i + 1 < argc && ok; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (strcmp(name, "--picture") == 0) {
            ok = strcmp(value, "pattern") == 0 || strcmp(value, "grey") == 0;
            // An unknown word also selects Pattern, but ok is already false by then and the
            // arguments go unused.
            args.picture = strcmp(value, "grey") == 0 ? qetool::QeVideoPicture::Grey : qetool::QeVideoPicture::Pattern;
        } else if (strcmp(name, "--width") == 0) {
            ok = readCount(value, &args.width);
        } else if (strcmp(name, "--height") == 0) {
            ok = readCount(value, &args.height);
        } else if (strcmp(name, "--frames") == 0) {
            ok = readCount(value, &args.frames);
        } else if (strcmp(name, "--fps") == 0) {
            ok = readCount(value, &args.fps);
        } else if (strcmp(name, "--tracks") == 0) {
            ok = readCount(value, &args.tracks);
        } else if (strcmp(name, "--quality") == 0) {
            ok = readCount(value, &args.quality) && args.quality <= 63;
        } else if (strcmp(name, "--out") == 0) {
            outPath = value;
        } else {
            ok = false;
        }
    }
    if (!ok || outPath == nullptr || (argc % 2) != 1) {
        fprintf(stderr, "usage: video_maker --picture pattern|grey [--width W] [--height H] [--frames N] [--fps F] "
                        "[--tracks T] [--quality Q] --out FILE\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qetool::qeVideoMake(args, &bytes, &error)) {
        fprintf(stderr, "video_maker: %s\n", error.c_str());
        return 1;
    }
    FILE* file = fopen(outPath, "wb");
    // A short write counts as a failure too, and the file is closed if it was opened.
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        fprintf(stderr, "video_maker: cannot write %s\n", outPath);
        if (file != nullptr)
            fclose(file);
        return 1;
    }
    fclose(file);
    return 0;
}
