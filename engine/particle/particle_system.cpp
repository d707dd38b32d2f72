/*
 * Builds a fixed set-up of the particle-engine layer in the constructor and keeps each registered
 * object's factory id in setup_, so the typed getters can look the object up again and the
 * destructor can free exactly those objects. draw stores the queue and hands over to the layer's
 * render, which reaches pParticleRenderer::render through the group's renderer; that callback only
 * asks the node's texture for its frame. The two static helpers set the layer's stepping at
 * application start and tear its factory down at the end.
 */
#include "particle/particle_system.h"

namespace zelko {

void pParticleRenderer::render(const SPK::Group&) {
  // The count goes up before the null check, so tests see every call, even from a renderer without
  // a node.
  ++renders_;
  if (!system_) return;
  if (world::pTexture* t = system_->getTexture()) {
    // Asking for the frame starts the texture's load when it is not loaded;
    // nothing is drawn with it.
    pPtr<render::pRenderTexture> frame = t->getRenderTexture(0);
  }
}

pParticleSystem::pParticleSystem() {
  auto* renderer = SPK::registered(new pParticleRenderer(this));
  renderer->setBlending(SPK::BLENDING_ADD);
  renderer->enableRenderingHint(SPK::DEPTH_WRITE, false);
  // Each registered object's id goes into its own slot of setup_; find and the destructor depend
  // on every slot being filled here.
  setup_[renderer_id] = renderer->getSPKID();

  auto* model = SPK::registered(
      new SPK::Model(SPK::FLAG_RED | SPK::FLAG_GREEN | SPK::FLAG_BLUE | SPK::FLAG_ALPHA));
  model->setParam(SPK::PARAM_ALPHA, 0.8f);
  model->setLifeTime(8.0f, 8.0f);
  setup_[model_id] = model->getSPKID();

  auto* emitter = SPK::registered(new SPK::SphericEmitter({0, 1, 0}, 0.31415927f, 0.31415927f));
  auto* source = SPK::registered(new SPK::Point({0, 0.015f, 0}));
  emitter->setZone(source);
  emitter->setFlow(250);
  emitter->setForce(1.5f, 1.5f);
  setup_[emitter_id] = emitter->getSPKID();
  setup_[emitter_zone_id] = source->getSPKID();

  auto* ground = SPK::registered(new SPK::Plane({0, 0, 0}, {0, 1, 0}));
  auto* obstacle = SPK::registered(new SPK::Obstacle(ground, SPK::INTERSECT_ZONE, 0.6f, 1.0f));
  setup_[plane_id] = ground->getSPKID();
  setup_[obstacle_id] = obstacle->getSPKID();

  // The group is made from the model with room for 2100 particles; emitter, obstacle and renderer
  // are attached to it before it joins the system.
  auto* group = SPK::registered(new SPK::Group(model, 2100));
  group->addEmitter(emitter);
  group->addModifier(obstacle);
  group->setRenderer(renderer);
  group->setGravity({0, -0.8f, 0});
  setup_[group_id] = group->getSPKID();

  addGroup(group);
}

pParticleSystem::~pParticleSystem() {
  // Free our own set-up, whatever the application did with the factory
  // before; ids of objects already destroyed find nothing.
  if (!SPK::SPKFactory::hasInstance()) return;
  SPK::SPKFactory& factory = SPK::SPKFactory::getInstance();
  for (SPK::SPK_ID id : setup_) factory.destroy(id);
}

template <class T>
T* pParticleSystem::find(int which) const {
  // After shutdownParticles there is no factory, so every getter answers null instead of reaching
  // a destroyed instance.
  if (!SPK::SPKFactory::hasInstance()) return nullptr;
  return SPK::SPKFactory::getInstance().find<T>(setup_[which]);
}

pParticleRenderer* pParticleSystem::getRenderer() const { return find<pParticleRenderer>(renderer_id); }
SPK::Model* pParticleSystem::getModel() const { return find<SPK::Model>(model_id); }
SPK::SphericEmitter* pParticleSystem::getEmitter() const { return find<SPK::SphericEmitter>(emitter_id); }
SPK::Point* pParticleSystem::getEmitterZone() const { return find<SPK::Point>(emitter_zone_id); }
SPK::Plane* pParticleSystem::getObstacleZone() const { return find<SPK::Plane>(plane_id); }
SPK::Obstacle* pParticleSystem::getObstacle() const { return find<SPK::Obstacle>(obstacle_id); }
SPK::Group* pParticleSystem::getGroup() const { return find<SPK::Group>(group_id); }

bool pParticleSystem::draw(world::pRenderQueue* queue, void*) {
  // The queue is stored before rendering so it is the current one during the layer's callbacks; it
  // stays set after draw returns.
  render_context_ = queue;
  SPK::System::render();
  return true;
}

void pParticleSystem::setImage(const char* name) { texture_ = world::pTexture::loadTexture(name); }

void pParticleSystem::setupStepping() {
  SPK::System::setClampStep(true, 0.1f);
  SPK::System::useAdaptiveStep(0.001f, 0.01f);
}

void pParticleSystem::shutdownParticles() {
  SPK::SPKFactory& factory = SPK::SPKFactory::getInstance();
  // Everything is destroyed before the instance goes; nodes still alive afterwards see no
  // instance, so their destructors return early and their getters answer null.
  factory.destroyAll();
  factory.traceAll();
  SPK::SPKFactory::destroyInstance();
}

}  // namespace zelko
