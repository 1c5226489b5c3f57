// The environment's rain: a pale streak, faint at its sides and ends, blended over the scene.
float4 main(float4 position : SV_Position, float2 corner : TEXCOORD0, float4 fade : COLOR0) : SV_Target
{
    const float side = 1.0 - abs(corner.x * 2.0 - 1.0);
    const float ends = saturate(corner.y * 4.0) * saturate((1.0 - corner.y) * 4.0);
    return float4(0.78, 0.82, 0.88, 0.55 * side * ends * fade.x);
}
