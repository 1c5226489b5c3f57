// Debug drawing, both kinds: the point through the batch's transform and camera ("modelviewproj",
// row vectors), colour and texture coordinate passed on.
row_major float4x4 modelviewproj;

struct VertexIn
{
    float3 position : POSITION;
    float4 colour : COLOR0;
    float4 uv : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    o.position = mul(float4(i.position, 1.0), modelviewproj);
    o.colour = i.colour;
    o.uv = i.uv.xy;
    return o;
}
