// ui_builder: compiles a UI source of data/ui/ into a UI document ('UIDF' package, 'UILD'
// layout or 'UIXA' XAnim database), or prints a document back as XML.
//   ui_builder <source.xml> -o <output>     (also: ui_builder <source.xml> <output>)
//   ui_builder --dump <document>
#include "QeToolFile.h"
#include "QeUIDocumentWriter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--dump") == 0) {
        std::vector<uint8_t> document;
        if (!qetool::readFile(argv[2], &document)) {
            fprintf(stderr, "ui_builder: cannot read %s\n", argv[2]);
            return 1;
        }
        std::string text, error;
        if (!qetool::dumpUIDocument(document.data(), document.size(), &text, &error)) {
            fprintf(stderr, "ui_builder: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    const char* input = nullptr;
    const char* output = nullptr;
    if (argc == 4 && strcmp(argv[2], "-o") == 0) {
        input = argv[1];
        output = argv[3];
    } else if (argc == 3) {
        input = argv[1];
        output = argv[2];
    } else {
        fprintf(stderr, "usage: ui_builder <source.xml> -o <output> | ui_builder --dump <document>\n");
        return 2;
    }
    std::vector<uint8_t> source;
    if (!qetool::readFile(input, &source)) {
        fprintf(stderr, "ui_builder: cannot read %s\n", input);
        return 1;
    }
    std::vector<uint8_t> document;
    std::string error;
    if (!qetool::buildUIDocument(reinterpret_cast<const char*>(source.data()), source.size(), &document, &error)) {
        fprintf(stderr, "ui_builder: %s: %s\n", input, error.c_str());
        return 1;
    }
    if (!qetool::writeFile(output, document.data(), document.size())) {
        fprintf(stderr, "ui_builder: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
