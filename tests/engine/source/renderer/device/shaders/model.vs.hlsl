// Model fixture: the instance matrix a mesh-group or model object writes into its own block.
row_major float4x4 g_instanceModel;
float4 g_shared;

struct VertexIn
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    o.position = mul(i.position, g_instanceModel);
    o.uv = i.uv;
    o.colour = g_shared;
    return o;
}
