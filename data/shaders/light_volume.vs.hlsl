// A light's volume model: placed by the light's world matrix (the light's instance constants),
// with its clip position and world position for the pixel stage.
#include "scene_vertex_block.hlsli"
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
    float4 clip : TEXCOORD0;
    float3 world : TEXCOORD1;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    const float4 world = mul(float4(i.position, 1.0), g_instanceModel);
    o.position = mul(world, g_sceneViewProjection);
    o.clip = o.position;
    o.world = world.xyz;
    return o;
}
