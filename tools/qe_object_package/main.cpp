// qe_object_package: compiles a game-object templates or instances document into its package.
//   qe_object_package <input.xml> <output.pkg>
#include "QeObjectPackage.h"
#include "QeToolFile.h"

#include <cstdio>
#include <string>
#include <vector>

// Turns one input document into a package held in memory and writes it out at the end, so the
// output file is not opened when reading or compiling fails. The exit code is 2 for wrong
// arguments and 1 for a failed step, with the reason on stderr.
int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: qe_object_package <input.xml> <output.pkg>\n");
        return 2;
    }
    std::vector<uint8_t> document, package;
    if (!qetool::readFile(argv[1], &document)) {
        fprintf(stderr, "qe_object_package: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string error;
    if (!qetool::compileObjectDocument(document, &package, &error)) {
        fprintf(stderr, "qe_object_package: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!qetool::writeFile(argv[2], package.data(), package.size())) {
        fprintf(stderr, "qe_object_package: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
