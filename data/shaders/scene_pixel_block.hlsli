// The renderer's pixel-stage scene block: every entry, in the renderer's order, so the device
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
    float4 g_sceneLightDirection; // towards the scene from the light
    float4 g_sceneLightColour;
    float4 g_sceneEnvAmbient;
    float4 g_sceneHDR;
    float4 g_time;
};

// Where a point with clip position `clip` lies on the screen's buffers: (0, 0) the top left.
float2 screenOf(float4 clip)
{
    return clip.xy / clip.w * float2(0.5, -0.5) + 0.5;
}
