// The solver's joint rows and the soft-body contact callback passes. No joint or soft-body
// callback can be made yet, so no island holds a joint and no body asks for the passes: the
// row counts stay 0 and the passes have nothing to do.
#include "architecture/low_level/physics/QePhysicsIslandSolver.h"

#include "architecture/low_level/physics/QePhysicsConstraint.h"

namespace qevo {

void QePhysicsIslandSolver::countJointRows(QePhysicsConstraint* joint)
{
    joint->rows = joint->firstPassRows = 0;
}

void QePhysicsIslandSolver::buildTwoBodyJointRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b)
{
    (void)joint, (void)b;
}

void QePhysicsIslandSolver::buildOneBodyJointRows(QePhysicsConstraint* joint, QePhysicsRowBuilder& b)
{
    (void)joint, (void)b;
}

void QePhysicsIslandSolver::readBackTwoBodyJoint(QePhysicsConstraint* joint, const QePhysicsSolverRow* first, float dt)
{
    (void)joint, (void)first, (void)dt;
}

void QePhysicsIslandSolver::readBackOneBodyJoint(QePhysicsConstraint* joint, const QePhysicsSolverRow* first, float dt)
{
    (void)joint, (void)first, (void)dt;
}

bool QePhysicsIslandSolver::buildJointPositionRows(QePhysicsConstraint* joint, QePhysicsSolverRow* first,
                                                   QePhysicsRowBuilder& b)
{
    (void)joint, (void)first, (void)b;
    return false;
}

void QePhysicsIslandSolver::softBodyPrePass(float dt)
{
    (void)dt;
}

void QePhysicsIslandSolver::softBodyPostPass(float dt)
{
    (void)dt;
}

} // namespace qevo
