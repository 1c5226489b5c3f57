// Full-screen copy, vertex half: three vertices, no vertex buffer. Ids 0, 1, 2 give the corners
// (-1, 1), (3, 1), (-1, -3) of one triangle that covers the screen; across the screen u and v
// run from 0 to 1, and scaleBias scales and centres the texture coordinate.
cbuffer objectInfo : register(b0)
{
    float4 scaleBias;
};

struct CopyVertex
{
    float4 position : SV_Position;
    float2 texCoord : TEXCOORD0;
};

CopyVertex main(uint id : SV_VertexID)
{
    float u = float((id * 2) & 2);
    float v = float(id & 2);
    CopyVertex o;
    o.position = float4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
    o.texCoord = float2(u * scaleBias.x - scaleBias.z, v * scaleBias.y - scaleBias.w);
    return o;
}
