// Ragdoll documents for the tests: a good two-part figure every section of which builds
// something (the malformed cases are edits of it), and one part of n geometries.
#pragma once
#include <string>

namespace ragdolltest {

// Builds ragdoll XML as plain strings by splicing attribute lists into raw string literals.
// geometryAttributes returns text without a tag around it, so its callers must open "<geometry "
// before it and put the closing ">" after it. Both document builders rely on it, which keeps their
// geometries alike except for mass and collision group. Nothing is escaped or parsed here, so a
// slip in the text shows only when a reader loads it.
inline std::string geometryAttributes(const char* mass, const char* group)
{
    return std::string("mass=\"") + mass +
           "\" massSourceIsDensity=\"0\" hasTransformation=\"1\" localTransform=\"1,0,0,0,0,1,0,0,0,0,1,0,0,0.1,0,1\" "
           "shellRadius=\"0.02\" materialMadeFrom=\"KART\" displayGeometry=\"1\" collisionGroup=\"" +
           group + "\" useGivenColour=\"1\" colour=\"10,20,30,255\"";
}

// The counts written in the text are typed by hand and must be kept equal to the elements that
// follow them. Two ids deliberately lie outside their lists: child joint 5, where there is one
// joint, and body part 9, where there are two parts.
inline std::string document()
{
    std::string upperGeometry = geometryAttributes("2", "1");
    std::string lowerGeometry = geometryAttributes("1", "2");
    // The last four numbers of a matrix hold the position: the upper part stands at height 2, the
    // lower at 1, and the waist joint at 1.5, halfway between them.
    return std::string(R"(<?xml version="1.0"?>
<ragDoll name="twoPartFigure123">
  <collisionGroupsFilterMatrix count="1">
    <collisionGroupFilter collisionGroup0="7" collisionGroup1="9" collides="false"/>
  </collisionGroupsFilterMatrix>
  <bodyParts count="2">
    <bodyPart name="upper" localTransform="1,0,0,0,0,1,0,0,0,0,1,0,0.25,0,0,1" worldTransform="1,0,0,0,0,1,0,0,0,0,1,0,0,2,0,1">
      <geometries count="2">
        <geometry )") +
           upperGeometry + R"(><geometryType type="0"><values halfExtents="0.5,0.25,0.5"/></geometryType></geometry>
        <geometry )" +
           upperGeometry + R"(><geometryType type="6"><values/></geometryType></geometry>
      </geometries>
    </bodyPart>
    <bodyPart name="lower" worldTransform="1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1">
      <geometries count="1">
        <geometry )" +
           lowerGeometry + R"(><geometryType type="4"><values radius="0.2" halfLength="0.3"/></geometryType></geometry>
      </geometries>
    </bodyPart>
  </bodyParts>
  <joints count="1">
    <joint name="waist" parentBodyPartId="0" childBodyPartId="1"
        worldLinearMatrixForChild="1,0,0,0,0,1,0,0,0,0,1,0,0,1.5,0,1"
        worldAngularMatrixForChild="1,0,0,0,0,0,-1,0,0,1,0,0,0,1.5,0,1"
        worldAngularMatrixForParent="1,0,0,0,0,0,-1,0,0,1,0,0,0,1.5,0,1"
        zAxisRotationType="7" zAxisRotationLimitAngle="0.5" zAxisRotationSpringK="0" zAxisRotationSpringS="0"
        zAxisTangentSpringS="0" zAxisTwistType="1" zAxisTwistLimitAngle="0.3" zAxisTwistSpringK="0"
        zAxisTwistSpringS="0" breakLinearImpulse="3.4028235e38" breakAngularImpulse="3.4028235e38"/>
  </joints>
  <bodyPartsHierarchy count="2">
    <bodyPartHierarchy><parentJoint/><childJoints count="2"><childJoint id="0"/><childJoint id="5"/></childJoints></bodyPartHierarchy>
    <bodyPartHierarchy><parentJoint id="0"/><childJoints count="0"/></bodyPartHierarchy>
  </bodyPartsHierarchy>
  <bodyPartCollisionGroups count="1">
    <bodyPartCollisionGroup name="everything" collisionGroup="3">
      <bodyPartIds count="3"><bodyPartId id="0"/><bodyPartId id="1"/><bodyPartId id="9"/></bodyPartIds>
    </bodyPartCollisionGroup>
  </bodyPartCollisionGroups>
  <boneBodyPartMaps count="2">
    <boneBodyPartMap boneId="4" bodyPartId="0"/>
    <boneBodyPartMap boneId="7" bodyPartId="1"/>
  </boneBodyPartMaps>
</ragDoll>
)";
}

// A count of 0 still gives well-formed text, with an empty geometries element. The remaining
// sections are present but empty, so the single body part is all there is to build.
inline std::string documentWithGeometries(unsigned count)
{
    std::string text = R"(<ragDoll name="many"><collisionGroupsFilterMatrix count="0"/><bodyParts count="1">
<bodyPart name="lumpy" worldTransform="1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1"><geometries count=")" +
                       std::to_string(count) + "\">";
    // The loop bound is the number written in the count attribute, so the two agree for any
    // argument.
    for (unsigned i = 0; i < count; ++i)
        text += std::string("<geometry ") + geometryAttributes("1", "4") +
                "><geometryType type=\"3\"><values radius=\"0.1\"/></geometryType></geometry>";
    return text + R"(</geometries></bodyPart></bodyParts><joints count="0"/><bodyPartsHierarchy count="0"/>
<bodyPartCollisionGroups count="0"/><boneBodyPartMaps count="0"/></ragDoll>)";
}

} // namespace ragdolltest
