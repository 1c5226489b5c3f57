// Full-screen passes of post-processes: the screen grid's clip-space positions (two floats), with
// the texture coordinate of each, u and v running from 0 to 1 across the screen from its top left.
struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VertexOut main(float2 position : POSITION)
{
    VertexOut o;
    o.position = float4(position, 0.5, 1.0);
    o.uv = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y);
    return o;
}
