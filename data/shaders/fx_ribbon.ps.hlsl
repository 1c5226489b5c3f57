// Ribbons: the material's texture and tint times the vertex colour; the strip's alpha is faded
// towards the trail's end by the mesh and overall by the instance's fade.
float4 g_tint;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float4 colour : COLOR0) : SV_Target
{
    return s_diffuseTex.Sample(s_diffuse, uv) * g_tint * colour;
}
