// Frame fixture: the vertex colour, tinted by "$Globals" (one, unless set).
float4 tint;

float4 main(float4 position : SV_Position, float4 colour : COLOR0, float2 uv : TEXCOORD0) : SV_Target
{
    return colour * tint + float4(uv.x, uv.y, 0.0, 0.0) * 0.0;
}
