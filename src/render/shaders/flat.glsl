// Всё плоское: заливка, стеклянные и обрамлённые панели, диски, кольца, капсулы,
// кадры иллюстраций и глифы. Форму выбирают поля uv и shape вершины.
layout(std140) uniform FlatTarget {
  vec4 size;  // xy: pixels of the target drawn into; z: the illustration atlas's first level
} target;

#ifdef VERTEX_STAGE
layout(location = 0) in vec4 a_clip;
layout(location = 1) in vec4 a_colour;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_shape;
out vec4 v_colour;
out vec2 v_uv;
out vec4 v_shape;

float linear_of(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }

void main() {
  vec4 clip = a_clip;
  clip.z = 2.0 * clip.z - clip.w;
  gl_Position = clip;
  // Batch colours are sRGB; linear once per vertex keeps dark colours dark.
  if (a_shape.w <= -16.0) {
    v_colour = a_colour;
  } else {
    v_colour = vec4(linear_of(a_colour.r), linear_of(a_colour.g), linear_of(a_colour.b), a_colour.a);
  }
  v_uv = a_uv;
  v_shape = a_shape;
}
#endif

#ifdef FRAGMENT_STAGE
uniform sampler2D u_glyphs;
uniform sampler2D u_icons;
uniform sampler2D u_backdrop;
uniform sampler2D u_illustrations;
in vec4 v_colour;
in vec2 v_uv;
in vec4 v_shape;
out vec4 o_colour;

vec4 frame_texel(float frame, vec2 uv, vec2 cell, float lod) {
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return vec4(0.0);
  float columns = floor(1.0 / cell.x + 0.5);
  float index = floor(frame + 0.5);
  float row = floor(index / columns);
  vec2 tile = vec2(index - row * columns, row);
  return textureLod(u_illustrations, (tile + uv) * cell, max(lod - target.size.z, 0.0));
}

// A pipeline may hold only some of the rules below (HAS_* defines): llvmpipe
// runs every branch of a fragment shader, so the renderer draws each run of
// triangles with the variant holding just the rules the run needs. The rules
// keep their order; a variant never gets a triangle of a rule it lacks.
void main() {
#ifdef FILL_ONLY
  // Runs of plain fills alone (the renderer cuts them out).
  o_colour = v_colour;
  return;
#endif
  o_colour = vec4(0.0);
  vec4 colour = v_colour;
  vec2 uv = v_uv;
  vec4 shape = v_shape;
  if (shape.w <= -16.0) {
#ifdef HAS_ILLUSTRATION
    float lod = -16.0 - shape.w;
    vec4 a = frame_texel(colour.x, uv, colour.zw, lod);
    if (shape.z <= 0.0001) {
      o_colour = a;
    } else {
      vec4 b = frame_texel(colour.y, shape.xy, colour.zw, lod);
      float alpha = mix(a.a, b.a, shape.z);
      o_colour = vec4(mix(a.rgb * a.a, b.rgb * b.a, shape.z) / max(alpha, 0.0001), alpha);
    }
#endif
  } else if (uv.x < -4.5) {
#ifdef HAS_SHAPES
    vec2 q = vec2(max(abs(shape.x) - shape.z, 0.0), shape.y);
    float d = length(q) - shape.w;
    float edge = max(uv.y, fwidth(d) * 0.8);
    float coverage = 1.0 - smoothstep(-edge, edge, d);
    o_colour = vec4(colour.rgb, colour.a * coverage);
#endif
  } else if (uv.x < -3.5) {
#ifdef HAS_SHAPES
    float r = length(shape.xy);
    float aa = max(fwidth(r) * 0.8, 0.0001);
    float coverage = 1.0 - smoothstep(1.0 - aa, 1.0 + aa, r);
    if (shape.z > 0.0) coverage *= smoothstep(shape.z - aa, shape.z + aa, r);
    if (shape.w > 0.0) coverage *= 1.0 - smoothstep(1.0 - shape.w, 1.0, r);
    o_colour = vec4(colour.rgb, colour.a * coverage);
#endif
  } else if (uv.x < -1.5) {
    vec2 q = abs(shape.xy) - shape.zw + uv.y;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - uv.y;
    float coverage = 1.0 - smoothstep(-0.8, 0.8, d);
    if (coverage < 0.001) {
      o_colour = vec4(0.02, 0.04, 0.06, exp(-max(d, 0.0) * 0.7) * 0.13);
      return;
    }
    float border = (1.0 - smoothstep(0.0, 1.5, -d)) * 0.13;
    if (uv.x < -2.5) {
      o_colour = vec4(colour.rgb + border, coverage * colour.a);
    } else {
#ifdef HAS_GLASS
      // The backdrop spans the whole target, so the blur follows the
      // fragment's own position on it (not the play area's clip space).
      vec2 screen_uv = gl_FragCoord.xy / max(target.size.xy, vec2(1.0));
      // Four linear taps between pixels, each the mean of a 2 x 2 block:
      // sixteen pixels within two of this one, for less than half the reads
      // of a 3 x 3 grid of single pixels (llvmpipe pays per read).
      vec2 h = vec2(fwidth(screen_uv.x), fwidth(screen_uv.y)) * 1.5;
      vec3 blur = textureLod(u_backdrop, screen_uv + vec2(-h.x, -h.y), 0.0).rgb;
      blur += textureLod(u_backdrop, screen_uv + vec2(h.x, -h.y), 0.0).rgb;
      blur += textureLod(u_backdrop, screen_uv + vec2(-h.x, h.y), 0.0).rgb;
      blur += textureLod(u_backdrop, screen_uv + vec2(h.x, h.y), 0.0).rgb;
      blur *= 0.25;
      float sheen = 0.018 * (1.0 - shape.y / max(shape.w, 1.0));
      o_colour = vec4(mix(blur, colour.rgb, colour.a) + border + sheen, coverage);
#endif
    }
  } else if (uv.x < 0.0) {
    o_colour = colour;
  } else if (shape.w < 0.0) {
#ifdef HAS_ILLUSTRATION
    o_colour = colour * textureLod(u_illustrations, uv, max(-shape.w - 1.0 - target.size.z, 0.0));
#endif
  } else {
#ifdef HAS_GLYPHS
    // v of the whole 2048-row atlas: rows 0 to 1023 are the glyphs' white ink,
    // kept as coverage alone; rows 1664 on are the icons (text.hpp).
    float v = uv.y * 2048.0;
    if (v < 1024.0) {
      o_colour = colour * vec4(1.0, 1.0, 1.0, textureLod(u_glyphs, vec2(uv.x, v / 1024.0), 0.0).r);
    } else {
      o_colour = colour * textureLod(u_icons, vec2(uv.x, (v - 1664.0) / 384.0), 0.0);
    }
#endif
  }
}
#endif
