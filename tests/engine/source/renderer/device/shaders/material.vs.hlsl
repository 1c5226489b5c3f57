// Material fixture: a world matrix and a shared colour as constants, a vertex-stage texture read
// through its sampler ("s_height" with "s_heightTex").
row_major float4x4 g_world;
float4 g_shared;
Texture2D s_heightTex : register(t1);
SamplerState s_height : register(s1);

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
    o.position = mul(i.position, g_world);
    o.uv = i.uv;
    o.colour = g_shared + s_heightTex.SampleLevel(s_height, i.uv, 0);
    return o;
}
