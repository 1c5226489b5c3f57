// Frame fixture: clip-space positions straight through, with a colour and a texture coordinate.
struct VertexIn
{
    float4 position : POSITION;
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
    o.position = i.position;
    o.colour = i.colour;
    o.uv = i.uv;
    return o;
}
