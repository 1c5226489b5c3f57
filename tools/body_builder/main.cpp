// body_builder: a rigid-body asset ('PYRB') from a body source document.
//   body_builder <source.xml> <data root> <out.pyrb>
// Hull point files and ground sources the document names are read under the data root.
#include "QeToolFile.h"
#include "builder/BodyBuilder.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: body_builder <source.xml> <data root> <out.pyrb>\n");
        return 2;
    }
    std::string text, error;
    qetool::BodySource source;
    if (!qetool::readFile(argv[1], &text)) {
        fprintf(stderr, "body_builder: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!qetool::parseBodySource(text, argv[2], &source, &error)) {
        fprintf(stderr, "body_builder: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<uint8_t> asset = qetool::writeBodyAsset(source);
    if (!qetool::writeFile(argv[3], asset.data(), asset.size())) {
        fprintf(stderr, "body_builder: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
