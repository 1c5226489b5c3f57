// The screen-space shadow mask of the key light's cascade: red 1 where the surface seen at the
// pixel is lit, 0 where the cascade shadows it. The surface is found again from the G-buffer's
// view depth (0 where nothing was drawn: lit), placed in the main camera's view space and taken
// into the cascade's texture space; pixels farther from the cascade's point of interest than half
// its extent lie outside what it covers and stay lit.
float4 g_screenProj; // 1 / P00, 1 / P11, far / (near - far), -(near far) / (near - far)
row_major float4x4 g_clip2Depth0;
float4 g_shadowPOI0; // the point in view space, (extent / 2) squared
float4 g_shadowMapDim0; // height, width, 1 / height, 1 / width

Texture2D s_depthBufferTex : register(t0);
SamplerState s_depthBuffer : register(s0);
Texture2D s_shadowCascade0Tex : register(t1);
SamplerComparisonState s_shadowCascade0 : register(s1);

float shadowed(float4 seen)
{
    const float3 offset = seen.xyz - g_shadowPOI0.xyz;
    if (dot(offset, offset) > g_shadowPOI0.w)
        return 0.0;
    const float4 shadow = mul(seen, g_clip2Depth0);
    if (shadow.w <= 0.0)
        return 0.0;
    const float3 p = shadow.xyz / shadow.w;
    if (any(p.xy < 0.0) || any(p.xy > 1.0) || p.z > 1.0)
        return 0.0;
    const float2 texel = float2(g_shadowMapDim0.w, g_shadowMapDim0.z) * 0.5;
    float sum = s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(-texel.x, -texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(texel.x, -texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(-texel.x, texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(texel.x, texel.y), p.z);
    return sum * 0.25;
}

float4 main(float4 position : SV_Position, float2 viewport : TEXCOORD0) : SV_Target
{
    const float2 uv = position.xy / viewport;
    const float depth = s_depthBufferTex.SampleLevel(s_depthBuffer, uv, 0).r;
    if (depth <= 0.0)
        return float4(1.0, 0.0, 0.0, 0.0);
    const float2 ndc = float2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    const float4 seen = float4(ndc * depth * g_screenProj.xy, -depth, 1.0);
    return float4(1.0 - shadowed(seen), 0.0, 0.0, 0.0);
}
