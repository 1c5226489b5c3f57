// Device fixture: a pixel shader whose only constants are its "$Globals".
float4 tint;
float4 fog;

float4 main(float4 position : SV_Position) : SV_Target
{
    return tint + fog;
}
