// Освещённые меши: тёплый ключевой свет, купол неба и пола, глянец по шероховатости,
// ткань, ковёр и половицы по особым кодам, чернильные пятна и растворение без сортировки.
// The room light block is put in front of this text by the renderer.
layout(std140) uniform ViewProj {
  mat4 vp;
  vec4 direction;
  vec4 rug;
  vec4 rug_crop;
} view;

#ifdef VERTEX_STAGE
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec3 a_colour;
layout(location = 3) in float a_rough;
layout(location = 4) in vec4 a_m0;
layout(location = 5) in vec4 a_m1;
layout(location = 6) in vec4 a_m2;
layout(location = 7) in vec4 a_m3;
layout(location = 8) in vec4 a_tint;
layout(location = 9) in vec4 a_ink;
out vec3 v_normal;
out vec3 v_colour;
out float v_rough;
flat out float v_fade;
out vec3 v_world;
flat out vec2 v_ink;
out vec3 v_local;
void main() {
  mat4 model = mat4(a_m0, a_m1, a_m2, a_m3);
  vec4 world = model * vec4(a_pos, 1.0);
  vec4 clip = view.vp * world;
  clip.z = 2.0 * clip.z - clip.w;
  gl_Position = clip;
  v_normal = normalize((model * vec4(a_normal, 0.0)).xyz);
  v_colour = a_colour * a_tint.rgb;
  v_rough = a_rough;
  v_fade = a_tint.a;
  v_world = world.xyz;
  v_ink = a_ink.xy;
  v_local = a_pos;
}
#endif

#ifdef FRAGMENT_STAGE
uniform sampler2D u_fibre;
uniform sampler2D u_carpet;
in vec3 v_normal;
in vec3 v_colour;
in float v_rough;
flat in float v_fade;
in vec3 v_world;
flat in vec2 v_ink;
in vec3 v_local;
out vec4 o_colour;

// PLAIN_SURFACES: a mesh with no special roughness codes (every vertex at
// most 1.1) skips the glass, textile, carpet and floorboard rules, which
// llvmpipe would otherwise run, with their texture reads, for every fragment.
vec4 shade(float surface_rough, float ink_amount) {
  float code = v_rough;
#ifndef PLAIN_SURFACES
  if (code > 2.7 && code < 2.9) {
    return vec4(room_light.window.rgb * (0.76 + 0.24 * clamp((v_world.z - 8.0) / 13.0, 0.0, 1.0)), 1.0);
  }
#endif
  vec3 key_dir = normalize(room_light.direction.xyz);
  vec3 warm = room_light.key.rgb * room_light.direction.w;
  vec3 sky = room_light.sky.rgb;
  vec3 bounce = vec3(0.44, 0.36, 0.29);
  vec3 n = normalize(v_normal);
  vec3 v = normalize(view.direction.xyz);
  float rough = clamp(surface_rough, 0.12, 1.0);
  float s = 1.0 - rough;
  float gloss = s * s * s * s * 0.9;
  vec3 base = v_colour;
  float wet = 0.0;
  if (ink_amount > 0.001) {
    vec3 p = v_local * 9.0 + v_ink.y;
    float spots = 0.5 + 0.22 * sin(1.7 * p.x + p.z) * sin(2.1 * p.y - 0.9 * p.z) + 0.13 * sin(3.1 * p.z + p.x);
    wet = smoothstep(0.24, 0.58, spots) * ink_amount;
    base = mix(base, vec3(0.045, 0.018, 0.23), wet * 0.91);
  }
  float fw = max(fwidth(v_world.x), fwidth(v_world.y));
#ifndef PLAIN_SURFACES
  if (code > 1.1 && code < 1.5) {
    bool rug = code > 1.35;
    float density = rug ? 0.55 : 4.0;
    vec4 thread = texture(u_fibre, v_world.xy * vec2(density, -density));
    float detail = 1.0 - smoothstep(0.005, rug ? 0.070 : 0.022, fw);
    base *= 1.0 - (rug ? 0.20 : 0.08) * detail * (1.0 - thread.b);
    n = normalize(n + vec3((thread.rg * 2.0 - 1.0) * detail * (rug ? 0.28 : 0.14), 0.0));
    if (rug) base *= 0.975 + 0.025 * cos(3.3 * v_world.x) * sin(2.4 * v_world.y);
    if (code > 1.29 && code < 1.31) {
      vec2 metres = v_world.xy * view.rug.x;
      vec2 cell_size = vec2(0.113, 0.112);
      vec2 cell = (fract(metres / cell_size + 0.5) - 0.5) * cell_size;
      float dist = abs(abs(cell.x) + abs(cell.y) - 0.025);
      float aa = max(fwidth(dist), 0.0002);
      float line = 1.0 - smoothstep(0.000625 - aa / 2.0, 0.000625 + aa / 2.0, dist);
      base *= 1.0 + 0.13 * line;
    }
  } else if (code > 3.0) {
    vec2 metres = v_world.xy * view.rug.x;
    vec4 crop = view.rug_crop;
    vec2 uv = vec2((metres.x / view.rug.y + 0.5) * crop.y + crop.x,
                   1.0 - ((metres.y - view.rug.w) / view.rug.z + 0.5) * crop.w - crop.z);
    base *= texture(u_carpet, uv).rgb;
    vec4 fibre = texture(u_fibre, v_world.xy * 1.9);
    float detail = 1.0 - smoothstep(0.015, 0.10, fw);
    base *= 1.0 - 0.17 * detail * (1.0 - fibre.b);
    n = normalize(n + vec3((fibre.rg * 2.0 - 1.0) * detail * 0.25, 0.0));
  } else if (code > 1.5) {
    float column = floor(v_world.x);
    float shifted = v_world.y + fract(column / 3.0) * 3.6;
    float row = floor(shifted / 3.7);
    vec2 cell = vec2(fract(v_world.x), fract(shifted / 3.7));
    float variation = fract(sin(17.71 * column + 31.31 * row) * 43758.5453);
    float edge = min(min(cell.x, 1.0 - cell.x), min(cell.y, 1.0 - cell.y) * 3.7);
    float aa = clamp(fw, 0.003, 0.20);
    float seam = smoothstep(0.003, 0.014 + aa, edge);
    base = vec3(0.47, 0.29, 0.16) * (0.94 + 0.20 * variation) * mix(0.84, 1.0, seam);
  }
#endif
  float ndl = max(dot(n, key_dir), 0.0);
  vec3 hemi = mix(bounce, sky, n.z * 0.5 + 0.5);
  vec3 h1 = normalize(key_dir + v);
  float specular = 0.0;
  if (gloss > 0.0) {
    float exponent = exp2(3.0 + 5.0 * s);
    vec3 h2 = normalize(normalize(vec3(0.55, 0.35, 0.76)) + v);
    specular = (pow(max(dot(n, h1), 0.0), exponent) + pow(max(dot(n, h2), 0.0), 0.6 * exponent) * 0.65) * gloss;
  }
  float rim_base = 1.0 - max(dot(n, v), 0.0);
  float rim = rim_base * rim_base * rim_base * rim_base * 0.035;
  float ink_gloss = wet > 0.0 ? pow(max(dot(n, h1), 0.0), 72.0) * wet * 0.65 : 0.0;
  vec3 c = base * (warm * (0.24 + 0.62 * ndl) + hemi * 0.30) + vec3(1.0, 0.96, 0.86) * (specular + ink_gloss) +
           vec3(0.7, 0.85, 1.0) * rim;
  return vec4(c, 1.0);
}

// Ordinary roughness 1.0 to 1.1 and the code 1.5 shade as roughness 1.0.
float surface_roughness() { return v_rough; }

void main() {
#if defined(FS_MAIN_CLEAN)
  o_colour = shade(surface_roughness(), 0.0);
#elif defined(FS_MAIN_MATTE)
  o_colour = shade(1.0, 0.0);
#elif defined(FS_MAIN_DISSOLVE)
  float dither = fract(dot(floor(gl_FragCoord.xy), vec2(0.754877666, 0.569840296)));
  float fade = v_fade;
  if (fade < 0.0) {
    fade = 1.0;
    if (v_world.z > 4.0 && (abs(v_world.y) > 15.0 || abs(v_world.x) > 7.6)) {
      vec3 d = view.direction.xyz;
      vec2 floor_hit = v_world.xy - d.xy * (v_world.z / max(d.z, 0.04));
      float edge = max(abs(floor_hit.x) - 8.9, abs(floor_hit.y) - 28.0);
      fade = smoothstep(0.0, 0.05, edge);
    }
  }
  if (fade < dither) discard;
  o_colour = shade(surface_roughness(), v_ink.x);
#else
  o_colour = shade(surface_roughness(), v_ink.x);
#endif
}
#endif
