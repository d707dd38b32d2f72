/*
 * Implements the registry and the value-holding particle objects: SPKFactory owns every registered
 * object in an id-ordered map, while groups, emitters, modifiers and systems hold only ids and
 * resolve them on each read through find_in_registry. Those reads never create a registry, and
 * they answer null for or skip any id whose object is gone or has another type. Step settings live
 * in one process-wide struct shared by all System instances.
 */
#include "platform/spk/spk.h"

#include <cstdio>

#include "foundation/log.h"

namespace SPK {

namespace {

// Created lazily by getInstance and set back to null by destroyInstance, which is what hasInstance
// tests.
SPKFactory* g_factory = nullptr;
// Ids go on counting across registries: a node that outlived one registry
// must never find another object under its old ids.
SPK_ID g_next_id = 1;

struct step_settings {
  bool clamp = false;
  float clamp_step = 1.0f;
  bool adaptive = false;
  float min_step = 0, max_step = 0;
};
// Shared by every System; its defaults are exactly what resetStep restores.
step_settings g_step;

template <class T>
T* find_in_registry(SPK_ID id) {
  // Checks for a registry first so a lookup never creates one; the dynamic_cast in find makes an
  // id of the wrong type answer null.
  if (id == NO_ID || !SPKFactory::hasInstance()) return nullptr;
  return SPKFactory::getInstance().find<T>(id);
}

}  // namespace

// ---- factory ---------------------------------------------------------------

SPKFactory& SPKFactory::getInstance() {
  if (!g_factory) g_factory = new SPKFactory();
  return *g_factory;
}

void SPKFactory::destroyInstance() {
  delete g_factory;
  g_factory = nullptr;
}

bool SPKFactory::hasInstance() { return g_factory != nullptr; }

SPKFactory::~SPKFactory() { destroyAll(); }

SPK_ID SPKFactory::registerObject(Registerable* object) {
  if (!object) return NO_ID;
  // Registering twice returns the same id and leaves the map unchanged.
  if (object->id_ != NO_ID) return object->id_;
  // Ids come from the process-wide counter, not from the registry, so a fresh registry continues
  // numbering where the last one stopped.
  object->id_ = g_next_id++;
  objects_.emplace(object->id_, object);
  return object->id_;
}

Registerable* SPKFactory::findByID(SPK_ID id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second;
}

bool SPKFactory::destroy(SPK_ID id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return false;
  Registerable* object = it->second;
  // Erased before the delete so the object's destructor cannot find itself in the registry.
  objects_.erase(it);
  delete object;
  return true;
}

void SPKFactory::destroyAll() {
  // Take the list first: nothing reached from a destructor may see a half
  // emptied registry.
  std::map<SPK_ID, Registerable*> all;
  all.swap(objects_);
  for (auto& [id, object] : all) delete object;
}

std::string SPKFactory::traceText() const {
  std::string out = "Nb of objects in the SPKFactory : " + std::to_string(objects_.size()) + "\n";
  for (const auto& [id, object] : objects_) {
    out += "  object " + std::to_string(id) + " : " + object->getClassName() + "\n";
  }
  return out;
}

void SPKFactory::traceAll() const { zelko::console_print("%s", traceText().c_str()); }

// ---- model -----------------------------------------------------------------

Model::Model(int enable_flags, int mutable_flags, int random_flags, int interpolated_flags)
    : enabled_(enable_flags),
      mutable_(mutable_flags),
      random_(random_flags),
      interpolated_(interpolated_flags) {}

bool Model::setParam(ModelParam param, float value) {
  // A parameter is accepted only if its bit is enabled: PARAM_ALPHA is 3, so it needs bit 1<<3 =
  // 8, which is FLAG_ALPHA.
  if (param < 0 || param >= PARAM_COUNT || !(enabled_ & (1 << param))) return false;
  params_[param] = value;
  return true;
}

float Model::getParamValue(ModelParam param) const {
  // Unlike setParam, reading ignores the enabled flags; unset parameters answer their defaults, 1
  // for the first six and 0 for the rest.
  if (param < 0 || param >= PARAM_COUNT) return 0;
  return params_[param];
}

void Model::setLifeTime(float min, float max) {
  life_min_ = min;
  life_max_ = max;
}

// ---- emitters, modifiers, renderers ----------------------------------------

Zone* Emitter::getZone() const { return find_in_registry<Zone>(zone_); }

Zone* Modifier::getZone() const { return find_in_registry<Zone>(zone_); }

void Renderer::enableRenderingHint(RenderingHint hint, bool on) {
  if (on) {
    hints_ |= hint;
  } else {
    hints_ &= ~hint;
  }
}

// ---- group -----------------------------------------------------------------

void Group::addEmitter(Emitter* emitter) {
  // An unregistered emitter is stored as NO_ID, which getEmitters later skips.
  if (emitter) emitters_.push_back(emitter->getSPKID());
}

void Group::addModifier(Modifier* modifier) {
  if (modifier) modifiers_.push_back(modifier->getSPKID());
}

Model* Group::getModel() const { return find_in_registry<Model>(model_); }

Renderer* Group::getRenderer() const { return find_in_registry<Renderer>(renderer_); }

std::vector<Emitter*> Group::getEmitters() const {
  std::vector<Emitter*> out;
  // Stale or mistyped ids are only skipped here, so the stored id list keeps them.
  for (SPK_ID id : emitters_) {
    if (Emitter* e = find_in_registry<Emitter>(id)) out.push_back(e);
  }
  return out;
}

std::vector<Modifier*> Group::getModifiers() const {
  std::vector<Modifier*> out;
  for (SPK_ID id : modifiers_) {
    if (Modifier* m = find_in_registry<Modifier>(id)) out.push_back(m);
  }
  return out;
}

void Group::render() {
  // Without a live renderer the group draws nothing.
  if (Renderer* r = getRenderer()) r->render(*this);
}

// ---- system ----------------------------------------------------------------

void System::addGroup(Group* group) {
  if (group) groups_.push_back(group->getSPKID());
}

std::vector<Group*> System::getGroups() const {
  std::vector<Group*> out;
  for (SPK_ID id : groups_) {
    if (Group* g = find_in_registry<Group>(id)) out.push_back(g);
  }
  return out;
}

void System::render() const {
  for (Group* g : getGroups()) g->render();
}

void System::setClampStep(bool on, float max_step) {
  // Leaves the adaptive settings untouched; clamping and adaptive stepping are set independently.
  g_step.clamp = on;
  g_step.clamp_step = max_step;
}

void System::useAdaptiveStep(float min_step, float max_step) {
  // Only resetStep turns adaptive stepping off again.
  g_step.adaptive = true;
  g_step.min_step = min_step;
  g_step.max_step = max_step;
}

void System::resetStep() { g_step = {}; }
bool System::isClampStepEnabled() { return g_step.clamp; }
float System::getClampStep() { return g_step.clamp_step; }
bool System::isAdaptiveStepEnabled() { return g_step.adaptive; }
float System::getMinStep() { return g_step.min_step; }
float System::getMaxStep() { return g_step.max_step; }

}  // namespace SPK
