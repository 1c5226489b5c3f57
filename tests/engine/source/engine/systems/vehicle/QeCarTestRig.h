// The box car's files made from the project's sources (handling text through the CTF writer,
// the description document as text) and the project's materials, for the car tests.
#pragma once
#include "CarRig.h"
#include "CtfWriter.h"
#include "support/QeTestSupport.h"

#include <string>

namespace qetest {

inline std::string readText(const char* relative)
{
    const std::vector<uint8_t> bytes = carrig::readFile(qetest::sourcePath(relative));
    return std::string(bytes.begin(), bytes.end());
}

inline carrig::CarFiles boxCarFiles()
{
    carrig::CarFiles files;
    std::string error;
    ctf::writeFromText(readText("data/cars/boxcar/boxcar.ctf.txt"), files.handling, error);
    const std::string qed = readText("data/cars/boxcar/boxcar.qed.xml");
    files.description.assign(qed.begin(), qed.end());
    return files;
}

inline std::string projectMaterials()
{
    return readText("data/physics/materials.xml");
}

} // namespace qetest
