// Particle billboards: corners already placed in world space by the particle fill, with their
// colour and uv; the renderer's scene block (every entry, in its order) gives the camera.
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

struct VertexIn
{
    float3 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    o.position = mul(float4(i.position, 1.0), g_sceneViewProjection);
    o.uv = i.uv;
    o.colour = i.colour;
    return o;
}
