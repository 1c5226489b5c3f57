// Shadow-mask test pass, pixel half: three cascades of which the second has no "g_clip2Depth1",
// the depth buffer and the screen projection, each read so reflection keeps it.
float4 g_screenProj;
row_major float4x4 g_clip2Depth0;
row_major float4x4 g_clip2Depth2;
float4 g_shadowPOI0;
float4 g_shadowPOI1;
float4 g_shadowPOI2;
float4 g_shadowMapDim0;
float4 g_shadowMapDim1;
float4 g_shadowMapDim2;
float4 g_shadowLinearizedDepthAdj0;
Texture2D s_depthBufferTex : register(t0);
SamplerState s_depthBuffer : register(s0);
Texture2D s_shadowCascade0Tex : register(t1);
SamplerComparisonState s_shadowCascade0 : register(s1);
Texture2D s_shadowCascade1Tex : register(t2);
SamplerComparisonState s_shadowCascade1 : register(s2);
Texture2D s_shadowCascade2Tex : register(t3);
SamplerComparisonState s_shadowCascade2 : register(s3);

float4 main(float4 position : SV_Position) : SV_Target
{
    const float depth = s_depthBufferTex.SampleLevel(s_depthBuffer, position.xy * g_screenProj.xy, 0).r;
    const float4 seen = float4(position.xy, depth, 1.0);
    const float4 p0 = mul(seen, g_clip2Depth0) + g_shadowPOI0 + g_shadowMapDim0 + g_shadowLinearizedDepthAdj0;
    const float4 p1 = seen + g_shadowPOI1 + g_shadowMapDim1;
    const float4 p2 = mul(seen, g_clip2Depth2) + g_shadowPOI2 + g_shadowMapDim2;
    float lit = s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p0.xy, p0.z);
    lit += s_shadowCascade1Tex.SampleCmpLevelZero(s_shadowCascade1, p1.xy, p1.z);
    lit += s_shadowCascade2Tex.SampleCmpLevelZero(s_shadowCascade2, p2.xy, p2.z);
    return float4(lit, 0.0, 0.0, 1.0);
}
