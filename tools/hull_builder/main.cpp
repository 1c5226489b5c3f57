// hull_builder: a stored convex hull block from a point set.
//   hull_builder <points.txt> <out.hull>
// The hull's origin is the solid's centre of mass; where that lay in the source is printed.
#include "QeToolFile.h"
#include "builder/HullBuilder.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: hull_builder <points.txt> <out.hull>\n");
        return 2;
    }
    std::string text, error;
    if (!qetool::readFile(argv[1], &text)) {
        fprintf(stderr, "hull_builder: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<double> points;
    qetool::HullMesh mesh;
    if (!qetool::parseHullPoints(text, &points, &error) || !qetool::buildConvexHull(points, &mesh, &error)) {
        fprintf(stderr, "hull_builder: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<uint8_t> block = qetool::writeHullBlock(mesh);
    if (!qetool::writeFile(argv[2], block.data(), block.size())) {
        fprintf(stderr, "hull_builder: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("%s: %zu vertices, %zu faces, volume %.6g, centre of mass (%.6g, %.6g, %.6g)\n", argv[2],
           mesh.vertices.size() / 3, mesh.triangles.size() / 3, mesh.volume, mesh.centre[0], mesh.centre[1],
           mesh.centre[2]);
    return 0;
}
