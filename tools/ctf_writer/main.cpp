// ctf_writer SOURCE OUT: writes the handling table described by the key=value text SOURCE.
#include "CtfWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Converts one source text into one table file. Exit code 2 means wrong arguments; 1 means that
// reading, converting or writing failed.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ctf_writer SOURCE.txt OUT.ctf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ctf_writer: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> table;
    std::string error;
    if (!ctf::writeFromText(text.str(), table, error)) {
        std::fprintf(stderr, "ctf_writer: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Opened after the conversion has succeeded, so a source with errors leaves an existing output
    // file as it was.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
    if (!out) {
        std::fprintf(stderr, "ctf_writer: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
