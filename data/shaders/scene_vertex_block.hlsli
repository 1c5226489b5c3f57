// The renderer's vertex-stage scene block: every entry, in the renderer's order, so the device
// binds the renderer's buffer to it.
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
