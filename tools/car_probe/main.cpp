// car_probe CAR GROUND [--seconds T] [--workers N] [--drop H] [--throttle X] [--steer S]
//           [--brake B] [--from T0] [--data DIR]
// Loads <DIR>/cars/CAR/CAR.ctf and CAR.qed (DIR defaults to "data" beside the program's build)
// and the materials <DIR>/physics/materials.xml, drops the car from H metres (1) onto a flat,
// split (asphalt then mud, from z 20) or ramp ground, drives it with the given controls from
// time T0 (1 s) and prints one CSV row per frame at 60 Hz: time, position, linear and angular
// velocity, the four wheel spins, engine speed (rad/s), gear and the surface under the rear left
// wheel.
#include "CarRig.h"

#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qevo;

namespace {

bool parseGround(const char* text, carrig::Ground* out)
{
    if (std::strcmp(text, "flat") == 0)
        *out = carrig::Ground::Flat;
    else if (std::strcmp(text, "split") == 0)
        *out = carrig::Ground::Split;
    else if (std::strcmp(text, "ramp") == 0)
        *out = carrig::Ground::Ramp;
    else
        return false;
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: car_probe CAR flat|split|ramp [--seconds T] [--workers N] [--drop H] "
                         "[--throttle X] [--steer S] [--brake B] [--from T0] [--data DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string car = argv[1];
    carrig::Ground ground;
    if (!parseGround(argv[2], &ground))
        return usage();
    double seconds = 3.0, drop = 1.0, throttle = 0.0, steer = 0.0, brake = 0.0, from = 1.0;
    int workers = 2;
    std::string data = QE_CAR_PROBE_DATA;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--seconds")
            seconds = std::atof(value);
        else if (option == "--workers")
            workers = std::atoi(value);
        else if (option == "--drop")
            drop = std::atof(value);
        else if (option == "--throttle")
            throttle = std::atof(value);
        else if (option == "--steer")
            steer = std::atof(value);
        else if (option == "--brake")
            brake = std::atof(value);
        else if (option == "--from")
            from = std::atof(value);
        else if (option == "--data")
            data = value;
        else
            return usage();
    }
    if ((argc - 3) % 2 != 0 || workers < 0 || workers > 8 || !(seconds >= 0.0 && seconds <= 600.0))
        return usage();
    const std::vector<uint8_t> materials = carrig::readFile(data + "/physics/materials.xml");
    carrig::CarFiles files{carrig::readFile(data + "/cars/" + car + "/" + car + ".ctf"),
                           carrig::readFile(data + "/cars/" + car + "/" + car + ".qed"), {}, {}};
    if (materials.empty() || files.handling.empty() || files.description.empty()) {
        std::fprintf(stderr, "car_probe: cannot read the car \"%s\" or the materials under %s\n", car.c_str(),
                     data.c_str());
        return 1;
    }
    carrig::CarRig rig(std::string(materials.begin(), materials.end()), ground, uint32_t(workers));
    if (!rig.isValid()) {
        std::fprintf(stderr, "car_probe: the physics world could not be made\n");
        return 1;
    }
    QEerrno err = QE_OK;
    QeCar* vehicle = rig.addCar(files, QeVector4{0.0f, float(drop), 0.0f, 1.0f}, &err);
    if (vehicle == nullptr) {
        std::fprintf(stderr, "car_probe: the car \"%s\" was refused (%d)\n", car.c_str(), int(err));
        return 1;
    }
    const float dt = 1.0f / 60.0f;
    const int frames = int(seconds * 60.0 + 0.5);
    std::printf("time,x,y,z,vx,vy,vz,wx,wy,wz,spin_rl,spin_rr,spin_fl,spin_fr,engine,gear,surface\n");
    for (int frame = 1; frame <= frames; ++frame) {
        const float time = float(frame) * dt;
        if (time >= from) {
            vehicle->setControl(QE_CAR_CONTROL_THROTTLE, float(throttle));
            vehicle->setControl(QE_CAR_CONTROL_STEERING, float(steer));
            vehicle->setControl(QE_CAR_CONTROL_BRAKE, float(brake));
        }
        rig.step(dt);
        const QeCarBody& b = vehicle->body();
        std::printf("%.4f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.5f,%.5f,%.5f,%.5f,%.4f,%d,%s\n", time,
                    b.matrix.row[3].x, b.matrix.row[3].y, b.matrix.row[3].z, b.linearVelocity.x, b.linearVelocity.y,
                    b.linearVelocity.z, b.angularVelocity.x, b.angularVelocity.y, b.angularVelocity.z,
                    vehicle->wheel(0).spin, vehicle->wheel(1).spin, vehicle->wheel(2).spin, vehicle->wheel(3).spin,
                    vehicle->engineSpeed(), vehicle->transmission().gear,
                    vehicle->wheel(0).surface != nullptr ? vehicle->wheel(0).surface->name : "air");
    }
    return 0;
}
