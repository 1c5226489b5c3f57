// The textured pass: vertices as qe_assetc writes meshes (position, normal, uv), positions taken
// as clip-space x and y, so a 2 x 2 plane covers the screen.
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
    o.position = float4(i.position.xy, 0.5 + 0.0 * i.normal.z, 1.0);
    o.uv = i.uv;
    return o;
}
