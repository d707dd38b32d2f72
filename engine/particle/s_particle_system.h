// The data-driven particle effect: a scene node whose emitter, read from a
// JSON configuration, spawns textured, coloured, rotating square particles
// at a steady rate, moves them under gravity with radial and tangential
// acceleration (gravity mode) or round the node on growing or shrinking
// circles (radial mode), interpolates their colour, size and rotation over
// their life, and draws all live particles as one mesh with the
// configuration's blend factors.
//
// The emitter advances one logic interval per logic step: the node's update
// (the update pass, run once per logic step while the node shows itself)
// calls step. The interval comes from the source the application sets
// (setLogicIntervalSource); without one it is the initial 333 (1/30 s).
//
// Ownership: counted (a node). The emitter is one malloc'd block the node
// owns (header, particle records, configuration); the mesh and the texture
// are counted. The node is a member of the world's picture cache when a
// world exists at its construction; its cache size is the mesh's bytes.
// Threads: main thread only. Units: seconds, pixels (design units),
// degrees for rotations in the configuration, y up in particle positions.
#pragma once

#include <cstdint>

#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"
#include "render/render_server.h"
#include "world/cache.h"
#include "world/object.h"
#include "world/texture.h"

namespace zelko::world {

// One particle; the first live-count records of the emitter are alive.
struct sparticle {
  float pos[2];
  float color[4];        // r, g, b, a
  float color_delta[4];  // per second
  float size;
  float size_delta;
  float rotation;        // degrees
  float rotation_delta;  // degrees per second
  float time_to_live;
  // Gravity mode: velocity x, y, radial and tangential acceleration.
  // Radial mode: angle (rad), angular speed (rad/s), radius, radius delta.
  float mode[4];
};

// What a configuration file sets, plus what load derives from it.
struct sparticle_config {
  int32_t max_particles;
  int32_t emitter_type;  // 0 gravity, otherwise radial
  float gravity[2];
  float speed, speed_var;
  float tangential_accel, tangential_accel_var;
  float radial_accel, radial_accel_var;
  float rotate_per_second, rotate_per_second_var;
  float rotation_start, rotation_start_var;
  float rotation_end, rotation_end_var;
  int32_t blend_src, blend_dst;
  float source_pos[2];
  float source_pos_var[2];
  float lifespan, lifespan_var;
  float angle, angle_var;
  float start_size, start_size_var;
  float finish_size, finish_size_var;
  float start_color[4], start_color_var[4];
  float finish_color[4], finish_color_var[4];
  float emission_rate;  // max_particles / lifespan
  float duration;       // -1: endless
  bool rotate_to_direction;
};

// The emitter's block: this header, then the particles, then the
// configuration.
struct sparticle_emitter {
  float elapsed;
  sparticle* particles;
  float accumulator;
  int32_t capacity;
  bool active;
  bool has_particles;
  int32_t live;
  sparticle_config* config;
};

class pSParticleSystem : public pObject, public pCacheItem {
 public:
  // The largest "maxParticles" a configuration may ask for: the mesh of a
  // full emitter still fits 16-bit indices.
  static constexpr int32_t max_particles_limit = 16000;
  // Quads a mesh grows by.
  static constexpr int32_t mesh_step = 20;

  pSParticleSystem();
  ~pSParticleSystem() override;

  // Reads a configuration (a virtual path) and replaces the emitter with a
  // new, empty one. A file that cannot be opened prints "load file list
  // error:<path>"; unreadable JSON, a value of the wrong type, a missing or
  // empty "textureFileName" or a "maxParticles" outside 0..16000 is logged
  // under "particle". In each of those cases the previous emitter, its
  // particles and texture stay as they were.
  void loadConfig(const char* path);
  // texture = loadTexture(name), or none for null.
  void setTexture(const char* name);
  // Advances the emitter by one logic interval.
  void step();

  // The step length source: a function answering the logic interval in
  // 0.1 ms units (null: the initial 333).
  using interval_source = int32_t (*)();
  static void setLogicIntervalSource(interval_source source);
  static int32_t logicInterval();

  // pObject
  bool onUpdate(float dt) override;
  void submitRenderItem(pRenderContext* rc) override;
  bool draw(pRenderQueue* queue, void* param) override;

  // pCacheItem
  void reload() override {}
  void unload() override;
  bool isUnloadable() override { return mesh_ != nullptr; }

  // State, for the engine and tests.
  const sparticle_emitter* emitter() const { return emitter_; }
  int32_t liveCount() const { return emitter_ ? emitter_->live : 0; }
  const sparticle& particle(int i) const { return emitter_->particles[i]; }
  const sparticle_config* config() const { return emitter_ ? emitter_->config : nullptr; }
  int32_t meshCapacity() const { return mesh_capacity_; }
  render::pRenderMesh* mesh() const { return mesh_.get(); }
  pTexture* texture() const { return texture_.get(); }

 private:
  void spawn(sparticle_emitter* e);
  // Writes the live particles' quads; false when there is nothing to draw.
  bool buildMesh(render::pRenderServer* server);

  sparticle_emitter* emitter_ = nullptr;  // owned (malloc/free)
  int32_t mesh_capacity_ = 0;
  pPtr<render::pRenderMesh> mesh_;
  pPtr<pTexture> texture_;
};

}  // namespace zelko::world

ZELKO_SCRIPT_CLASS(zelko::world::pSParticleSystem, zelko::world::pObject)
