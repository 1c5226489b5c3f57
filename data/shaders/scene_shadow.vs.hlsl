// The test scene's shadow caster: position only, through the shadow camera's view-projection (the
// scene block of a shadow scene is its shadow camera's). The renderer's scene block is declared
// whole, in its order, so the device binds the renderer's buffer to it.
cbuffer scene
{
    row_major float4x4 g_sceneProjection;
    row_major float4x4 g_sceneView;
    row_major float4x4 g_sceneViewInverse;
    row_major float4x4 g_sceneViewProjection;
    row_major float4x4 g_sceneViewProjectionInverse;
    float4 g_sceneZRange;
    float4 g_sceneEyePositionWS;
    float4 g_sceneViewportDim;
    float4 g_sceneFogParams0;
    float4 g_sceneFogParams1;
    float4 g_sceneFogParams2;
    float4 g_sceneFogParams3;
    float4 g_sceneLightDirection;
    float4 g_sceneHDR;
    float4 g_time;
};
row_major float4x4 g_instanceModel;

float4 main(float3 position : POSITION) : SV_Position
{
    return mul(mul(float4(position, 1.0), g_instanceModel), g_sceneViewProjection);
}
