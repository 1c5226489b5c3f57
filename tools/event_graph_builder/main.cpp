// event_graph_builder <source.xml> <data block> <temporary block>: compiles an event-graph
// source (format in tools/event_graph/QeEventGraphSource.h) into the two blocks of an "EVGT"
// asset. A refused source prints a message and exits with status 1.
#include "QeEventGraphSource.h"
#include "QeToolFile.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: event_graph_builder <source.xml> <data block> <temporary block>\n");
        return 1;
    }
    std::vector<uint8_t> source, data, temp;
    if (!qetool::readFile(argv[1], &source)) {
        fprintf(stderr, "event_graph_builder: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string error;
    if (!qetool::compileEventGraph(source, &data, &temp, &error)) {
        fprintf(stderr, "event_graph_builder: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!qetool::writeFile(argv[2], data.data(), data.size()) || !qetool::writeFile(argv[3], temp.data(), temp.size())) {
        fprintf(stderr, "event_graph_builder: cannot write %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    return 0;
}
