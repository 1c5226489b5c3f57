// Unlit textured material: mesh vertices (position, normal, uv) placed by the object's world
// matrix and the scene's view-projection.
row_major float4x4 g_world;
row_major float4x4 g_sceneViewProjection;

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
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    // The normal is read so the input signature keeps the mesh's whole vertex.
    const float4 world = mul(float4(i.position + 0.0 * i.normal, 1.0), g_world);
    o.position = mul(world, g_sceneViewProjection);
    o.uv = i.uv;
    return o;
}
