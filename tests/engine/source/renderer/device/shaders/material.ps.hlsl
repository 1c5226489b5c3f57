// Material fixture: pixel constants at registers 0-3, 5, 6, 7 and 9 ("g_a", "g_b", "g_c", "g_e"),
// the shared colour, the LOD blend factor at 10, and two textures with their samplers.
float4 g_shared;
float4 g_pad1;
float4 g_pad2;
float4 g_pad3;
float4 g_pad4;
float4 g_a;
float4 g_b;
float4 g_c;
float4 g_pad8;
float4 g_e;
float4 g_lodBlendFactor;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);
Texture2D s_detailTex : register(t2);
SamplerState s_detail : register(s2);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float4 colour : COLOR0) : SV_Target
{
    float4 pads = g_pad1 + g_pad2 + g_pad3 + g_pad4 + g_pad8;
    return s_diffuseTex.Sample(s_diffuse, uv) * s_detailTex.Sample(s_detail, uv) * colour + g_shared + g_a + g_b +
           g_c + g_e + pads * 0.0 + g_lodBlendFactor;
}
