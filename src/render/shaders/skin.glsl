// Непрерывная кожа, ткань и волосы. Все четыре веса сохранены; палитра в uniform.
// The room light block and the BONE_CAPACITY constant are put in front of
// this text by the renderer.
struct BoneRows {
  vec4 x;
  vec4 y;
  vec4 z;
};

// One block a figure: its uniforms, then its bone rows.
layout(std140) uniform Figure {
  mat4 vp;
  mat4 model;
  vec4 view;
  vec4 shirt;
  vec4 extras;
  BoneRows rows[BONE_CAPACITY];
} u;

#ifdef VERTEX_STAGE
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in float a_rough;
layout(location = 5) in uvec4 a_joints;
layout(location = 6) in vec4 a_weights;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out float v_rough;
void main() {
  BoneRows b = u.rows[a_joints.x];
  vec4 rx = b.x * a_weights.x;
  vec4 ry = b.y * a_weights.x;
  vec4 rz = b.z * a_weights.x;
  // A zero weight reads no bone.
  if (a_weights.y != 0.0) {
    b = u.rows[a_joints.y];
    rx += b.x * a_weights.y;
    ry += b.y * a_weights.y;
    rz += b.z * a_weights.y;
  }
  if (a_weights.z != 0.0) {
    b = u.rows[a_joints.z];
    rx += b.x * a_weights.z;
    ry += b.y * a_weights.z;
    rz += b.z * a_weights.z;
  }
  if (a_weights.w != 0.0) {
    b = u.rows[a_joints.w];
    rx += b.x * a_weights.w;
    ry += b.y * a_weights.w;
    rz += b.z * a_weights.w;
  }
  vec4 p = vec4(a_pos, 1.0);
  vec3 world = vec3(dot(rx, p), dot(ry, p), dot(rz, p));
  vec4 clip = u.vp * vec4(world, 1.0);
  clip.z = 2.0 * clip.z - clip.w;
  gl_Position = clip;
  vec4 n = vec4(a_normal, 0.0);
  v_normal = normalize(vec3(dot(rx, n), dot(ry, n), dot(rz, n)));
  v_uv = a_uv;
  v_color = a_color;
  v_rough = a_rough;
}
#endif

#ifdef FRAGMENT_STAGE
uniform sampler2D atlas;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in float v_rough;
out vec4 o_colour;
// CUT: triangles of a switched layer or over atlas texels that may be cut
// out. The others are drawn without any discard, so that llvmpipe tests
// their depth before shading: a child's legs under the table cost nothing.
void main() {
  float layer = v_color.a;
#ifdef CUT
  if (layer > 1.5 && layer < 2.5 && u.extras.x < 0.5) discard;
  if (layer > 2.5 && layer < 3.5 && u.extras.y < 0.5) discard;
#endif
  vec4 texel = texture(atlas, v_uv);
#ifdef CUT
  if (texel.a < 0.40) discard;
#endif
  vec3 colour = texel.rgb * v_color.rgb;
  if (layer > 0.5 && layer < 1.5) colour *= u.shirt.rgb;
  float wet = 0.0;
  if (layer >= 4.0 && u.extras.z > 0.001) {
    float pattern = 0.58 + 0.20 * sin(v_uv.x * 47.0 + v_uv.y * 63.0) * sin(v_uv.y * 37.0);
    wet = clamp(layer - 4.0, 0.0, 1.0) * u.extras.z * smoothstep(0.24, 0.55, pattern);
    colour = mix(colour, vec3(0.038, 0.014, 0.19), wet * 0.94);
  }
  vec3 n = normalize(v_normal);
  vec3 key = normalize(room_light.direction.xyz);
  vec3 view = normalize(u.view.xyz);
  vec3 light = room_light.key.rgb * room_light.direction.w * (0.26 + 0.58 * max(dot(n, key), 0.0)) +
               mix(vec3(0.40, 0.34, 0.29), room_light.sky.rgb, n.z * 0.5 + 0.5) * 0.34;
  float highlight = max(dot(n, normalize(key + view)), 0.0);
  float gloss = 1.0 - clamp(v_rough, 0.15, 1.0);
  float spec = 0.0;
  if (gloss > 0.0) spec = pow(highlight, 28.0) * gloss * gloss * gloss * 0.22;
  if (wet > 0.0) spec += pow(highlight, 72.0) * wet * 0.65;
  float facing = 1.0 - max(dot(n, view), 0.0);
  float rim = facing * facing * facing * facing * 0.018;
  o_colour = vec4(colour * light + spec + rim, 1.0);
}
#endif
