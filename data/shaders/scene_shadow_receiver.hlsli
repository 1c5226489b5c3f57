// The key light's cascade on a receiving surface's pixel: the plug-in's pixel block (whole and in
// its order). The including shader declares the cascade's map "s_shadowCascade0Tex" and its
// comparison sampler "s_shadowCascade0" at a register pair of its own; the sampler compares
// "greater": a texel answers 1 where the pixel lies beyond what the map holds, in shadow.
cbuffer shadowPixel
{
    float4 g_shadow0MapDim; // height, width, 1 / height, 1 / width
    float4 g_shadow1MapDim;
    float4 g_shadow2MapDim;
    float4 g_shadow3MapDim;
    float4 g_shadowLinearizedDepthAdj0;
    float4 g_shadowLinearizedDepthAdj1;
    float4 g_shadowLinearizedDepthAdj2;
    float4 g_shadowLinearizedDepthAdj3;
};

// 0 lit to 1 in shadow, from the pixel's position in the cascade's texture space (u, v, depth, w):
// four filtered comparisons half a texel apart soften the edge over three texels. Outside the
// cascade, or with no cascade this frame (its matrix, and so w, is 0), nothing is shadowed.
float cascadeShadow(float4 shadow)
{
    if (shadow.w <= 0.0)
        return 0.0;
    const float3 p = shadow.xyz / shadow.w;
    if (any(p.xy < 0.0) || any(p.xy > 1.0) || p.z > 1.0)
        return 0.0;
    const float2 texel = float2(g_shadow1MapDim.w, g_shadow1MapDim.z) * 0.5;
    float sum = s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(-texel.x, -texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(texel.x, -texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(-texel.x, texel.y), p.z);
    sum += s_shadowCascade0Tex.SampleCmpLevelZero(s_shadowCascade0, p.xy + float2(texel.x, texel.y), p.z);
    return sum * 0.25;
}
