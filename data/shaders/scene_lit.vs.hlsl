// The test scene's vertex shader: the renderer's scene block (every entry, in the renderer's
// order, so the device binds the renderer's buffer to it) and the model cell's instance matrix.
// World-space normal for the key light; fog from the scene constants (colour in x, y, z; density
// per unit of distance in w).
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

struct VertexIn
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
    float4 fog : COLOR0; // fog colour, fog amount in w
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    const float4 world = mul(float4(i.position, 1.0), g_instanceModel);
    o.position = mul(world, g_sceneViewProjection);
    o.uv = i.uv;
    o.normal = mul(float4(i.normal, 0.0), g_instanceModel).xyz;
    const float distance = length(world.xyz - g_sceneEyePositionWS.xyz);
    o.fog = float4(g_sceneFogParams0.rgb, saturate(distance * g_sceneFogParams0.w));
    return o;
}
