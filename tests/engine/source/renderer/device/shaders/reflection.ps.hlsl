// Reflection fixture: the vertex fixture's "lighting" block with one variable more, a texture
// read without a sampler, and pixel-stage registers.
cbuffer lightingPlus : register(b1)
{
    float4 ambient;
    float4 sunColour;
    row_major float4x4 sunMatrix;
    float4 extra;
};

Texture2D g_lookup : register(t3);

float4 main(float4 position : SV_Position, float4 colour : COLOR0) : SV_Target
{
    float4 shade = mul(colour, sunMatrix) + ambient + sunColour + extra;
    return shade * g_lookup.Load(int3(position.xy, 0));
}
