// Skinning fixture: both palette styles named in one shader (the constant palette decides), and
// the first debug option.
float4 g_skinningMatrices[135];
float4 g_debugOption0;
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
    uint bone = uint(i.uv.x) % 45;
    float4 row = g_skinningMatrices[bone * 3] + s_skinPaletteTex.SampleLevel(s_skinPalette, i.uv.y, 0);
    o.position = i.position + row * g_debugOption0.x;
    o.uv = i.uv;
    o.colour = row;
    return o;
}
