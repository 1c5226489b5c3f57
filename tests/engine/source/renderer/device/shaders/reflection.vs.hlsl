// Reflection fixture: globals of each class, D3D packing, arrays, a cbuffer of a registered
// block's shape, a texture with its sampler, and an input signature.
row_major float4x4 modelviewproj;
column_major float4x4 worldMatrix;
float3 lightDir;
float intensity;
float4 palette[5];

cbuffer lighting : register(b1)
{
    float4 ambient;
    float4 sunColour;
    row_major float4x4 sunMatrix;
};

Texture2D g_diffuse : register(t2);
SamplerState g_linear : register(s1);

struct VertexIn
{
    float4 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
    uint instance : SV_InstanceID;
};

struct VertexOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    float4 world = mul(worldMatrix, i.position);
    o.position = mul(world, modelviewproj) + mul(world, sunMatrix);
    float light = saturate(dot(i.normal, lightDir)) * intensity;
    o.colour = palette[i.instance % 5] * light + ambient + sunColour;
    o.colour += g_diffuse.SampleLevel(g_linear, i.uv, 0);
    return o;
}
