// The test scene's unlit pixel shader: the texture tinted by the material's colour, no light and
// no fog (the sky).
float4 g_tint;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    return s_diffuseTex.Sample(s_diffuse, uv) * g_tint;
}
