/*
 * Loads a JSON particle configuration into one calloc'd emitter block, advances it once per logic
 * step and draws its live particles as one quad mesh. loadConfig parses and checks into a local
 * sparticle_config, then lays out header, particle records and configuration in one block and
 * swaps it in. step spawns particles from an accumulator at the configured rate, then integrates
 * and culls them. draw waits for the texture, then buildMesh grows the mesh in mesh_step quads and
 * writes one rotated, coloured quad per live particle. The step length comes from one interval
 * source shared by every node, and the picture cache can drop the mesh through unload.
 */
#include "particle/s_particle_system.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "foundation/buffer.h"
#include "foundation/engine_context.h"
#include "foundation/io/io_server.h"
#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/log.h"
#include "world/quad_mesh.h"
#include "world/world.h"

namespace zelko::world {

namespace {

constexpr float k_deg_to_rad = 0.017453292f;
constexpr float k_rad_to_deg = 57.29578f;
// Used by logicInterval whenever no source is set; step divides it by 10000, so it gives 0.0333 s
// per step.
constexpr int32_t k_initial_interval = 333;

// A full emitter's mesh: the capacity rounds the count up past the next
// multiple of the step, four vertices a quad.
static_assert(4 * (pSParticleSystem::max_particles_limit + pSParticleSystem::mesh_step) <= 65536,
              "particle meshes must stay within 16-bit indices");

// Shared by every node: setLogicIntervalSource changes the step length of all of them at once.
pSParticleSystem::interval_source g_interval_source = nullptr;


// The three-entry declaration given to each new mesh; buildMesh writes the locked vertices as
// quad_vertex, so the two must agree.
const render::vertex_element k_declaration[] = {{2, 0, 0}, {4, 10, 0}, {1, 5, 0}};

// The per-particle random sequence: a 32-bit linear congruence seeded from
// the C library's rand, giving values in [-1, 1).
struct particle_random {
  uint32_t seed;
  float next() {
    seed = seed * 134775813u + 1u;
    // The low 15 bits give 0..32767; dividing by 16384 and subtracting 1 maps 0 to -1, 16384 to 0
    // and 32767 to 0.99994.
    return static_cast<float>(seed & 0x7FFF) / 16384.0f - 1.0f;
  }
  // x ± v
  float vary(float x, float v) { return x + v * next(); }
};

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// A colour channel as a byte: 0..1 scaled by 255 and truncated; out of
// range values (a colour keeps moving past its finish) are held at the ends.
uint32_t channel_byte(float v) {
  float b = v * 255.0f;
  // The negated test also sends NaN to 0. For example 0.5 gives 127.5, truncated to 127; 1.2 gives
  // 306, held at 255.
  if (!(b > 0)) return 0;
  if (b >= 255.0f) return 255;
  return static_cast<uint32_t>(b);
}

// offsetof is only well defined on standard-layout types, and read_floats writes through these
// offsets.
static_assert(std::is_standard_layout_v<sparticle_config>, "keys are placed by offset");

// A float key of the configuration and where it goes.
struct float_key {
  const char* name;
  size_t offset;  // into sparticle_config
};
#define ZELKO_KEY(name, member) {name, offsetof(sparticle_config, member)}
// Element i of a float array member: "gravityy" lands at offsetof(gravity) plus one float.
#define ZELKO_KEY_AT(name, member, i) {name, offsetof(sparticle_config, member) + (i) * sizeof(float)}
// Gravity-mode keys, read only when emitterType is 0.
constexpr float_key k_gravity_keys[] = {
    ZELKO_KEY_AT("gravityx", gravity, 0),
    ZELKO_KEY_AT("gravityy", gravity, 1),
    ZELKO_KEY("speed", speed),
    ZELKO_KEY("speedVariance", speed_var),
    ZELKO_KEY("tangentialAcceleration", tangential_accel),
    ZELKO_KEY("tangentialAccelVariance", tangential_accel_var),
    ZELKO_KEY("radialAcceleration", radial_accel),
    ZELKO_KEY("radialAccelVariance", radial_accel_var),
};
// Radial-mode keys, read only when emitterType is not 0.
constexpr float_key k_radial_keys[] = {
    ZELKO_KEY("rotatePerSecond", rotate_per_second),
    ZELKO_KEY("rotatePerSecondVariance", rotate_per_second_var),
};
// Keys read in either mode.
constexpr float_key k_common_keys[] = {
    ZELKO_KEY("rotationStart", rotation_start),
    ZELKO_KEY("rotationStartVariance", rotation_start_var),
    ZELKO_KEY("rotationEnd", rotation_end),
    ZELKO_KEY("rotationEndVariance", rotation_end_var),
    ZELKO_KEY_AT("sourcePositionx", source_pos, 0),
    ZELKO_KEY_AT("sourcePositiony", source_pos, 1),
    ZELKO_KEY_AT("sourcePositionVariancex", source_pos_var, 0),
    ZELKO_KEY_AT("sourcePositionVariancey", source_pos_var, 1),
    ZELKO_KEY("particleLifespan", lifespan),
    ZELKO_KEY("particleLifespanVariance", lifespan_var),
    ZELKO_KEY("angle", angle),
    ZELKO_KEY("angleVariance", angle_var),
    ZELKO_KEY("startParticleSize", start_size),
    ZELKO_KEY("startParticleSizeVariance", start_size_var),
    ZELKO_KEY("finishParticleSize", finish_size),
    ZELKO_KEY("finishParticleSizeVariance", finish_size_var),
    // The green keys of the variances and the finish colour say "Greed".
    ZELKO_KEY_AT("startColorRed", start_color, 0),
    ZELKO_KEY_AT("startColorGreen", start_color, 1),
    ZELKO_KEY_AT("startColorBlue", start_color, 2),
    ZELKO_KEY_AT("startColorAlpha", start_color, 3),
    ZELKO_KEY_AT("startColorVarianceRed", start_color_var, 0),
    ZELKO_KEY_AT("startColorVarianceGreed", start_color_var, 1),
    ZELKO_KEY_AT("startColorVarianceBlue", start_color_var, 2),
    ZELKO_KEY_AT("startColorVarianceAlpha", start_color_var, 3),
    ZELKO_KEY_AT("finishColorRed", finish_color, 0),
    ZELKO_KEY_AT("finishColorGreed", finish_color, 1),
    ZELKO_KEY_AT("finishColorBlue", finish_color, 2),
    ZELKO_KEY_AT("finishColorAlpha", finish_color, 3),
    ZELKO_KEY_AT("finishColorVarianceRed", finish_color_var, 0),
    ZELKO_KEY_AT("finishColorVarianceGreed", finish_color_var, 1),
    ZELKO_KEY_AT("finishColorVarianceBlue", finish_color_var, 2),
    ZELKO_KEY_AT("finishColorVarianceAlpha", finish_color_var, 3),
};
#undef ZELKO_KEY
#undef ZELKO_KEY_AT

template <size_t N>
void read_floats(const pValue& root, const float_key (&keys)[N], sparticle_config& c) {
  // Every entry of the tables names a float member, so each value is written as a float at its
  // byte offset.
  for (const float_key& k : keys) {
    *reinterpret_cast<float*>(reinterpret_cast<char*>(&c) + k.offset) = root[k.name].asFloat();
  }
}

// Reads the configuration keys of a parsed document; throws the JSON
// layer's conversion error for a value of the wrong type.
void read_config(const pValue& root, sparticle_config& c) {
  // The keys of the mode not chosen are never read and stay zero from the caller's
  // value-initialised config.
  c.max_particles = root["maxParticles"].asInt();
  c.emitter_type = root["emitterType"].asInt();
  if (c.emitter_type == 0) {
    read_floats(root, k_gravity_keys, c);
  } else {
    read_floats(root, k_radial_keys, c);
  }
  read_floats(root, k_common_keys, c);
  c.blend_src = root["blendFuncSource"].asInt();
  c.blend_dst = root["blendFuncDestination"].asInt();
  // Set here and nowhere else, so a loaded emitter never stops emitting on its own.
  c.duration = -1;
  // In gravity mode spawn turns each particle to face its starting velocity.
  c.rotate_to_direction = c.emitter_type == 0;
  // The pool fills within one lifespan: maxParticles 100 and lifespan 2 give 50 particles a
  // second.
  c.emission_rate = static_cast<float>(c.max_particles) / c.lifespan;
}

}  // namespace

pSParticleSystem::pSParticleSystem() {
  // Joining the picture cache lets it call unload to drop the mesh; a node built before any world
  // exists never joins.
  if (pWorld* w = engine_context().world()) attachCache(&w->pictureCache());
}

pSParticleSystem::~pSParticleSystem() { std::free(emitter_); }

void pSParticleSystem::setLogicIntervalSource(interval_source source) { g_interval_source = source; }

int32_t pSParticleSystem::logicInterval() {
  // Asked on every step, so a source can change the step length from one step to the next.
  return g_interval_source ? g_interval_source() : k_initial_interval;
}

void pSParticleSystem::loadConfig(const char* path) {
  // Used only in messages, so a null path prints as empty.
  const char* shown = path ? path : "";
  io::pIOServer* io = engine_context().ioServer();
  pPtr<pBuffer> file = io && path ? io->open(path) : nullptr;
  if (!file) {
    console_print("load file list error:%s\n", shown);
    return;
  }

  // Everything is read and checked before the old emitter goes.
  pValue root;
  Reader reader;
  const char* text = file->getData();
  if (!reader.parse(text, text + std::strlen(text), root, false) || !root.isObject() || root.isNull()) {
    log_message("particle", "loadConfig %s: not a JSON object; the previous emitter stays", shown);
    return;
  }
  sparticle_config config{};
  std::string texture_name;
  try {
    read_config(root, config);
    const pValue& tex = root["textureFileName"];
    // An empty name counts as missing.
    if (!tex.isString() || !*tex.asCString()) {
      log_message("particle", "loadConfig %s: \"textureFileName\" missing or not a text; the previous emitter stays",
                  shown);
      return;
    }
    texture_name = tex.asCString();
  } catch (const std::exception& e) {
    log_message("particle", "loadConfig %s: %s; the previous emitter stays", shown, e.what());
    return;
  }
  // Zero is accepted: the emitter then has no particle slots and never spawns.
  if (config.max_particles < 0 || config.max_particles > max_particles_limit) {
    log_message("particle", "loadConfig %s: maxParticles %d outside 0..%d; the previous emitter stays", shown,
                config.max_particles, max_particles_limit);
    return;
  }

  // One allocation holds the header, capacity particle records and the configuration, in that
  // order.
  const size_t bytes = sizeof(sparticle_emitter) + sizeof(sparticle) * static_cast<size_t>(config.max_particles) +
                       sizeof(sparticle_config);
  // calloc zeroes every particle record and has_particles.
  auto* block = static_cast<sparticle_emitter*>(std::calloc(1, bytes));
  if (!block) {
    log_message("particle", "loadConfig %s: no memory for %d particles; the previous emitter stays", shown,
                config.max_particles);
    return;
  }
  // These keep the particle array aligned right after the header and the configuration aligned
  // after any number of particles.
  static_assert(sizeof(sparticle_emitter) % alignof(sparticle) == 0);
  static_assert(sizeof(sparticle) % alignof(sparticle_config) == 0);
  // block + 1 is the first byte past the header.
  block->particles = reinterpret_cast<sparticle*>(block + 1);
  block->config = reinterpret_cast<sparticle_config*>(block->particles + config.max_particles);
  *block->config = config;
  block->capacity = config.max_particles;
  block->active = true;
  block->elapsed = 0;
  block->accumulator = 0;
  block->live = 0;

  // From here on anything pointing into the old block, such as a reference from particle(), no
  // longer refers to live memory.
  std::free(emitter_);
  emitter_ = block;
  // A mesh kept from the previous configuration draws with the new factors.
  if (mesh_) mesh_->set_blend(config.blend_src, config.blend_dst);
  char name[1024];
  // The texture name is prefixed, so "fire.png" becomes "particle:fire.png"; longer names are cut
  // at the buffer's size.
  std::snprintf(name, sizeof name, "particle:%s", texture_name.c_str());
  setTexture(name);
}

void pSParticleSystem::setTexture(const char* name) {
  // With no texture draw passes a null frame and the mesh is drawn untextured.
  if (!name) {
    texture_ = nullptr;
    return;
  }
  texture_ = pTexture::loadTexture(name);
}

void pSParticleSystem::spawn(sparticle_emitter* e) {
  const sparticle_config& c = *e->config;
  // The slot is taken before the life check; a particle born dead keeps the slot's old fields but
  // counts as live until the update loop removes it.
  sparticle& p = e->particles[e->live++];
  // Each particle draws all its random values from one sequence seeded once from rand.
  particle_random rnd{static_cast<uint32_t>(std::rand())};

  p.time_to_live = rnd.vary(c.lifespan, c.lifespan_var);
  if (!(p.time_to_live > 0)) return;  // removed by this step's update

  p.pos[0] = c.source_pos_var[0] * rnd.next();
  p.pos[1] = c.source_pos_var[1] * rnd.next();

  float start[4], finish[4];
  for (int i = 0; i < 4; ++i) start[i] = clamp01(rnd.vary(c.start_color[i], c.start_color_var[i]));
  for (int i = 0; i < 4; ++i) finish[i] = clamp01(rnd.vary(c.finish_color[i], c.finish_color_var[i]));
  for (int i = 0; i < 4; ++i) {
    p.color[i] = start[i];
    // Deltas are per second so the colour reaches its finish value at the end of life: start 1,
    // finish 0, life 2 s give -0.5 a second.
    p.color_delta[i] = (finish[i] - start[i]) / p.time_to_live;
  }

  p.size = std::max(rnd.vary(c.start_size, c.start_size_var), 0.0f);
  // A finish size of -1 keeps the size constant.
  if (c.finish_size == -1) {
    p.size_delta = 0;
  } else {
    float end = std::max(rnd.vary(c.finish_size, c.finish_size_var), 0.0f);
    p.size_delta = (end - p.size) / p.time_to_live;
  }

  p.rotation = rnd.vary(c.rotation_start, c.rotation_start_var);
  p.rotation_delta = (rnd.vary(c.rotation_end, c.rotation_end_var) - p.rotation) / p.time_to_live;

  float a = rnd.vary(c.angle, c.angle_var) * k_deg_to_rad;
  if (c.emitter_type == 0) {
    float speed = rnd.vary(c.speed, c.speed_var);
    p.mode[0] = std::cos(a) * speed;
    p.mode[1] = std::sin(a) * speed;
    p.mode[2] = rnd.vary(c.radial_accel, c.radial_accel_var);
    p.mode[3] = rnd.vary(c.tangential_accel, c.tangential_accel_var);
    // The velocity's angle is turned into degrees and negated: velocity (0, 1) gives atan2 of
    // pi/2, so rotation -90.
    if (c.rotate_to_direction) p.rotation = std::atan2(p.mode[1], p.mode[0]) * -k_rad_to_deg;
  } else {
    // In radial mode the rotation start and end keys are read as start and end radius.
    float radius = rnd.vary(c.rotation_start, c.rotation_start_var);
    float end_radius = rnd.vary(c.rotation_end, c.rotation_end_var);
    p.mode[0] = a;
    p.mode[2] = radius;
    // A rotation end of -1 keeps the radius fixed.
    p.mode[3] = c.rotation_end == -1 ? 0 : (end_radius - radius) / p.time_to_live;
    p.mode[1] = rnd.vary(c.rotate_per_second, c.rotate_per_second_var) * k_deg_to_rad;
  }
}

void pSParticleSystem::step() {
  sparticle_emitter* e = emitter_;
  if (!e) return;
  const sparticle_config& c = *e->config;
  const float dt = static_cast<float>(logicInterval()) / 10000.0f;

  if (e->active && e->live < e->capacity) {
    e->accumulator += dt;
    const float period = 1.0f / c.emission_rate;
    // With rate 50 the period is 0.02 s; a 0.0333 s step spawns one particle and carries 0.0133 s
    // over. The strict test makes an accumulator equal to the period wait a step.
    while (e->live < e->capacity && e->accumulator > period) {
      spawn(e);
      e->accumulator -= period;
    }
  }

  e->elapsed += dt;
  // Once a finite duration is passed, emitting stops and elapsed is held at the duration.
  if (c.duration != -1 && c.duration < e->elapsed) {
    e->active = false;
    e->elapsed = c.duration;
    e->accumulator = 0;
  }

  const bool gravity = c.emitter_type == 0;
  for (int i = 0; i < e->live;) {
    sparticle& p = e->particles[i];
    p.time_to_live -= dt;
    bool alive = p.time_to_live > 0;
    if (alive) {
      if (gravity) {
        float rx = 0, ry = 0;
        // A particle exactly at the node has no radial direction, so radial and tangential
        // acceleration both drop out and only gravity acts; if the squares underflow to 0 the
        // direction falls back to (1, 0).
        if (p.pos[0] != 0 || p.pos[1] != 0) {
          float l2 = p.pos[0] * p.pos[0] + p.pos[1] * p.pos[1];
          if (l2 == 0) {
            rx = 1;
          } else {
            float l = std::sqrt(l2);
            rx = p.pos[0] / l;
            ry = p.pos[1] / l;
          }
        }
        // The tangent is the radial direction turned a quarter turn: radial (1, 0) gives tangent
        // (0, 1).
        const float tx = -ry, ty = rx;
        const float ax = c.gravity[0] + rx * p.mode[2] + tx * p.mode[3];
        const float ay = c.gravity[1] + ry * p.mode[2] + ty * p.mode[3];
        // Velocity is updated before position, so the new velocity moves the particle in the same
        // step.
        p.mode[0] += ax * dt;
        p.mode[1] += ay * dt;
        p.pos[0] += p.mode[0] * dt;
        p.pos[1] += p.mode[1] * dt;
      } else {
        // Angle and radius advance first; the position is then placed on the circle, negated,
        // relative to the node.
        p.mode[0] += p.mode[1] * dt;
        p.mode[2] += p.mode[3] * dt;
        p.pos[0] = -p.mode[2] * std::cos(p.mode[0]);
        p.pos[1] = -p.mode[2] * std::sin(p.mode[0]);
      }
      p.size = std::max(p.size + p.size_delta * dt, 0.0f);
      for (int k = 0; k < 4; ++k) p.color[k] += p.color_delta[k] * dt;
      p.rotation += p.rotation_delta * dt;
      // A particle whose size shrank to 0 dies even with life left.
      alive = p.size != 0;
    }
    if (alive) {
      ++i;
    } else {
      // The last live particle fills the gap; the slot is examined again.
      if (i != e->live - 1) p = e->particles[e->live - 1];
      --e->live;
    }
  }
  e->has_particles = e->live > 0;
}

bool pSParticleSystem::onUpdate(float) {
  // The passed time is ignored: the step length always comes from logicInterval. It always answers
  // false.
  step();
  return false;
}

void pSParticleSystem::submitRenderItem(pRenderContext* rc) {
  rc->queue->add(static_cast<uint32_t>(rc->base_layer + effective_layer_), this, nullptr);
}

void pSParticleSystem::unload() {
  // With no mesh the next draw builds a new one, and the cache stops counting its bytes.
  mesh_ = nullptr;
  mesh_capacity_ = 0;
  setCacheSize(0);
}

bool pSParticleSystem::buildMesh(render::pRenderServer* server) {
  const int32_t live = emitter_->live;
  bool fresh = false;
  // Capacity is the live count rounded down to a multiple of mesh_step plus one more step: 45 live
  // give 60, and 40 live also give 60, so there is always spare room.
  if (!mesh_ || live > mesh_capacity_) {
    if (!server) return false;
    mesh_capacity_ = live - live % mesh_step + mesh_step;
    mesh_ = server->new_mesh();
    mesh_->set_declaration(k_declaration, 3);
    mesh_->set_vertex_count(static_cast<unsigned>(4 * mesh_capacity_));
    mesh_->set_index_count(static_cast<unsigned>(6 * mesh_capacity_), false);
    mesh_->set_primitive_count(2 * mesh_capacity_);
    mesh_->set_blend(emitter_->config->blend_src, emitter_->config->blend_dst);
    setCacheSize(static_cast<int32_t>(mesh_->byte_size()));
    fresh = true;
  }
  // Indices are written for a new mesh and again whenever the mesh reports its content lost.
  if ((fresh || mesh_->is_content_lost()) &&
      !write_quad_indices(mesh_.get(), static_cast<uint32_t>(mesh_capacity_)))
    return false;

  auto* v = static_cast<quad_vertex*>(mesh_->lock_vertex());
  if (!v) return false;
  // Corner k takes uvs[k]: corner (-1, 1) gets (0, 0), and the four form two triangles by the
  // written quad indices.
  static const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  static const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int32_t i = 0; i < live; ++i) {
    const sparticle& p = emitter_->particles[i];
    const float h = p.size / 2;
    const float theta = p.rotation * k_deg_to_rad;
    const float cs = std::cos(theta), sn = std::sin(theta);
    // Alpha goes in the top byte, then red, green and blue.
    const uint32_t argb = channel_byte(p.color[3]) << 24 | channel_byte(p.color[0]) << 16 |
                          channel_byte(p.color[1]) << 8 | channel_byte(p.color[2]);
    for (int k = 0; k < 4; ++k) {
      const float cx = corners[k][0] * h, cy = corners[k][1] * h;
      // Each corner is turned by the particle's rotation around its centre before the position is
      // added.
      const float x = cx * cs - cy * sn;
      const float y = cx * sn + cy * cs;
      // y is negated because particle positions have y up.
      v[4 * i + k] = {p.pos[0] + x, -(p.pos[1] + y), 0, argb, uvs[k][0], uvs[k][1]};
    }
  }
  // The quads past the live ones are cleared.
  mesh_->unlock_vertex(4 * live);
  return true;
}

bool pSParticleSystem::draw(pRenderQueue* queue, void*) {
  touch();
  render::pRenderTexture* frame = nullptr;
  if (texture_) {
    if (!texture_->isLoaded()) {
      // An unloaded texture is asked to reload and nothing is drawn this frame; the emitter is
      // neither built nor drawn until the texture is loaded.
      texture_->reload();
      return true;
    }
    texture_->getFrameTexture(0, &frame);
  }
  // The texture check comes first, so an empty emitter still keeps its texture loaded.
  if (!emitter_ || emitter_->live == 0) return true;
  if (!buildMesh(engine_context().renderServer())) return true;
  // The node's world matrix is combined with the queue's projection for this draw.
  const pMatrix m = matrix_multiply(world_, queue->getProjection());
  queue->drawMesh(m, mesh_.get(), frame, 0xFFFFFFFF, nullptr, hsv_mul_, hsv_add_);
  return true;
}

}  // namespace zelko::world
