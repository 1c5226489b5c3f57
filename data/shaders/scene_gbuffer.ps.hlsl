// The G-buffer pass: the world-space normal into the normal buffer and the view depth (the
// distance in front of the camera; 0 where nothing was drawn) into the depth buffer.
struct GBuffer
{
    float4 normal : SV_Target0;
    float4 depth : SV_Target1;
};

GBuffer main(float4 position : SV_Position, float2 uv : TEXCOORD0, float3 normal : NORMAL, float4 fog : COLOR0,
             float4 clip : TEXCOORD1)
{
    GBuffer o;
    o.normal = float4(normalize(normal), 1.0);
    o.depth = float4(clip.w, 0.0, 0.0, 1.0);
    return o;
}
