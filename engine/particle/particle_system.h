// The fixed particle-engine node: a scene node that is at once a system of
// the particle-engine layer (platform/spk). Its constructor registers one
// set-up with the layer's factory (a renderer of its own, a model, a
// spheric emitter on a point zone, an obstacle on a plane zone, and a group
// joining them) and adds the group to itself. Nothing steps the set-up, so
// the group holds no particles and the renderer queues nothing: drawing the
// node only keeps its texture loaded.
//
// Ownership: counted (a node). The layer's factory owns the set-up's
// objects; the node frees the ones it registered when it goes, and a
// factory emptied first (the application's shutdown) leaves the node
// nothing to free. The renderer's link to its node is plain and ends with
// the node. The texture is counted.
// Threads: main thread only.
#pragma once

#include <string>

#include "foundation/ref.h"
#include "foundation/scripting/proc_info.h"
#include "platform/spk/spk.h"
#include "world/object.h"
#include "world/texture.h"

namespace zelko {

class pParticleSystem;

// Draws a group of the node's set-up: keeps the node's texture loaded and
// queues nothing (the group never holds particles).
class pParticleRenderer : public SPK::Renderer {
 public:
  explicit pParticleRenderer(pParticleSystem* system) : system_(system) {}
  std::string getClassName() const override { return "pParticleRender"; }
  // The blending is the render queue's business: nothing to set.
  void setBlending(SPK::BlendingMode) override {}
  void render(const SPK::Group& group) override;

  pParticleSystem* getSystem() const { return system_; }
  // Groups rendered so far (tests).
  int renderCount() const { return renders_; }

 private:
  pParticleSystem* system_;  // not owned
  int renders_ = 0;
};

class pParticleSystem : public world::pObject, public SPK::System {
 public:
  pParticleSystem();
  ~pParticleSystem() override;

  // Keeps the queue as the render context and renders the set-up.
  bool draw(world::pRenderQueue* queue, void* param) override;

  // texture = loadTexture(name).
  void setImage(const char* name);
  world::pTexture* getTexture() const { return texture_.get(); }
  world::pRenderQueue* getRenderContext() const { return render_context_; }

  // The set-up's objects (null once the factory destroyed them).
  pParticleRenderer* getRenderer() const;
  SPK::Model* getModel() const;
  SPK::SphericEmitter* getEmitter() const;
  SPK::Point* getEmitterZone() const;
  SPK::Plane* getObstacleZone() const;
  SPK::Obstacle* getObstacle() const;
  SPK::Group* getGroup() const;

  // Application init: a step is clamped at 0.1 s and split adaptively into
  // pieces of 0.001 s to 0.01 s.
  static void setupStepping();
  // Application shutdown: the factory destroys every object, prints its
  // trace and goes.
  static void shutdownParticles();

 private:
  enum { renderer_id, model_id, emitter_zone_id, emitter_id, plane_id, obstacle_id, group_id, setup_count };

  template <class T>
  T* find(int which) const;

  world::pRenderQueue* render_context_ = nullptr;  // not owned: the last draw's queue
  pPtr<world::pTexture> texture_;
  SPK::SPK_ID setup_[setup_count] = {};
};

}  // namespace zelko

ZELKO_SCRIPT_CLASS(zelko::pParticleSystem, zelko::world::pObject)
