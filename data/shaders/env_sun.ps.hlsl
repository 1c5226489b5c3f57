// The environment's sun disc: a bright core with a soft rim, added to the sky.
float4 sunColour;

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float2 centred = uv * 2.0 - 1.0;
    const float r = length(centred);
    const float disc = 1.0 - smoothstep(0.45, 0.5, r);
    const float glow = saturate(1.0 - r) * 0.35;
    return float4(sunColour.rgb * (disc + glow), 1.0);
}
