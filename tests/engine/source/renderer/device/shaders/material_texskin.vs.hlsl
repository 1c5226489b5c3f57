// Skinning fixture: the texture palette only.
Texture1D s_skinPaletteTex : register(t0);
SamplerState s_skinPalette : register(s0);

struct VertexIn
{
    float4 position : POSITION;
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
    float4 row = s_skinPaletteTex.SampleLevel(s_skinPalette, i.uv.x, 0);
    o.position = i.position + row;
    o.uv = i.uv;
    o.colour = row;
    return o;
}
