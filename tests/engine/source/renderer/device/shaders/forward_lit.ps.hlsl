// Forward-lit material fixture: the first light's position among the pixel constants, the shadow
// buffer and the first projective light's texture with their samplers.
float4 g_lightPosition0;
Texture2D s_shadowBufferTex : register(t1);
SamplerState s_shadowBuffer : register(s1);
Texture2D s_projectiveLight0Tex : register(t3);
SamplerState s_projectiveLight0 : register(s3);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float4 colour : COLOR0) : SV_Target
{
    return s_shadowBufferTex.Sample(s_shadowBuffer, uv) * s_projectiveLight0Tex.Sample(s_projectiveLight0, uv) * colour +
           g_lightPosition0;
}
