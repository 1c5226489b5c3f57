// Video quad: the 0..1 vertex position to clip space, colour passed on, v turned so the first
// picture row is at the top of the screen.
struct VertexIn
{
    float2 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    o.position = float4(2.0 * i.position - 1.0, 0.0, 1.0);
    o.colour = i.colour;
    o.uv = float2(i.uv.x, 1.0 - i.uv.y);
    return o;
}
