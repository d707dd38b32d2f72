// The particle-engine layer (namespace SPK) the engine's fixed particle node
// is written against. The device engine it stands in for is not available
// on Linux, and the node never steps its set-up, so this layer simulates
// nothing: its objects store the values they are given and answer them, a
// system's render reaches each group's renderer, and the factory keeps the
// registry of every registered object.
//
// Ownership: registered objects belong to the factory (SPKFactory), which
// deletes them in destroy or destroyAll. Objects refer to each other by
// registry id, never by pointer, so destroying one object (or the whole
// registry) leaves no link pointing at freed memory: a link to a destroyed
// object answers null. Ids are never reused within a process.
// Threads: main thread only. Units: seconds, particles per second.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace SPK {

using SPK_ID = uint32_t;
constexpr SPK_ID NO_ID = 0;

struct Vector3D {
  float x = 0, y = 0, z = 0;
  Vector3D() = default;
  Vector3D(float x, float y, float z) : x(x), y(y), z(z) {}
  bool operator==(const Vector3D&) const = default;
};

// Something the factory can register.
class Registerable {
 public:
  Registerable() = default;
  Registerable(const Registerable&) = delete;
  Registerable& operator=(const Registerable&) = delete;
  virtual ~Registerable() = default;

  virtual std::string getClassName() const = 0;
  SPK_ID getSPKID() const { return id_; }
  bool isRegistered() const { return id_ != NO_ID; }

 private:
  friend class SPKFactory;
  SPK_ID id_ = NO_ID;
};

// The process's registry of particle-engine objects.
class SPKFactory {
 public:
  // The registry, made on first use.
  static SPKFactory& getInstance();
  // Deletes the registry (and whatever it still holds); the next
  // getInstance makes a new, empty one.
  static void destroyInstance();
  // Whether a registry exists now.
  static bool hasInstance();

  // Takes ownership of object and gives it a new id; an object registered
  // already keeps its id.
  SPK_ID registerObject(Registerable* object);
  // The object of id, or null (destroyed, or never registered).
  Registerable* findByID(SPK_ID id) const;
  template <class T>
  T* find(SPK_ID id) const {
    return dynamic_cast<T*>(findByID(id));
  }
  // Deletes the object of id; false when there is none.
  bool destroy(SPK_ID id);
  // Deletes every registered object.
  void destroyAll();
  size_t getNbObjects() const { return objects_.size(); }
  // The trace: "Nb of objects in the SPKFactory : N" and one line per
  // object, in id order.
  std::string traceText() const;
  // Prints the trace on standard output.
  void traceAll() const;

 private:
  SPKFactory() = default;
  ~SPKFactory();
  std::map<SPK_ID, Registerable*> objects_;
};

// Registers a new object with the factory and returns it (still owned by
// the factory).
template <class T>
T* registered(T* object) {
  SPKFactory::getInstance().registerObject(object);
  return object;
}

// Colour and life parameters of particles.
enum ModelParam { PARAM_RED = 0, PARAM_GREEN = 1, PARAM_BLUE = 2, PARAM_ALPHA = 3, PARAM_SIZE = 4,
                  PARAM_MASS = 5, PARAM_ANGLE = 6, PARAM_TEXTURE_INDEX = 7, PARAM_ROTATION_SPEED = 8,
                  PARAM_COUNT = 9 };
// Flag bits of a model: one bit per parameter.
enum ModelFlag : int { FLAG_NONE = 0, FLAG_RED = 1, FLAG_GREEN = 2, FLAG_BLUE = 4, FLAG_ALPHA = 8 };

class Model : public Registerable {
 public:
  Model(int enable_flags = FLAG_NONE, int mutable_flags = FLAG_NONE, int random_flags = FLAG_NONE,
        int interpolated_flags = FLAG_NONE);
  std::string getClassName() const override { return "Model"; }

  // Sets an enabled parameter's value; false for a disabled or unknown one.
  bool setParam(ModelParam param, float value);
  float getParamValue(ModelParam param) const;
  void setLifeTime(float min, float max);
  float getLifeTimeMin() const { return life_min_; }
  float getLifeTimeMax() const { return life_max_; }
  int getEnabledFlags() const { return enabled_; }
  int getMutableFlags() const { return mutable_; }
  int getRandomFlags() const { return random_; }
  int getInterpolatedFlags() const { return interpolated_; }

 private:
  int enabled_, mutable_, random_, interpolated_;
  float params_[PARAM_COUNT] = {1, 1, 1, 1, 1, 1, 0, 0, 0};
  float life_min_ = 1, life_max_ = 1;
};

// A region particles come from or interact with.
class Zone : public Registerable {
 public:
  explicit Zone(const Vector3D& position = {}) : position_(position) {}
  void setPosition(const Vector3D& p) { position_ = p; }
  const Vector3D& getPosition() const { return position_; }

 private:
  Vector3D position_;
};

class Point : public Zone {
 public:
  explicit Point(const Vector3D& position = {}) : Zone(position) {}
  std::string getClassName() const override { return "Point"; }
};

class Plane : public Zone {
 public:
  explicit Plane(const Vector3D& position = {}, const Vector3D& normal = {0, 1, 0})
      : Zone(position), normal_(normal) {}
  std::string getClassName() const override { return "Plane"; }
  const Vector3D& getNormal() const { return normal_; }

 private:
  Vector3D normal_;
};

class Emitter : public Registerable {
 public:
  void setZone(Zone* zone) { zone_ = zone ? zone->getSPKID() : NO_ID; }
  // The zone, or null when none was set or it was destroyed.
  Zone* getZone() const;
  void setFlow(float flow) { flow_ = flow; }
  float getFlow() const { return flow_; }
  void setForce(float min, float max) {
    force_min_ = min;
    force_max_ = max;
  }
  float getForceMin() const { return force_min_; }
  float getForceMax() const { return force_max_; }

 private:
  SPK_ID zone_ = NO_ID;
  float flow_ = 0, force_min_ = 0, force_max_ = 0;
};

class SphericEmitter : public Emitter {
 public:
  SphericEmitter(const Vector3D& direction = {0, 0, -1}, float angle_a = 0, float angle_b = 0)
      : direction_(direction), angle_a_(angle_a), angle_b_(angle_b) {}
  std::string getClassName() const override { return "SphericEmitter"; }
  const Vector3D& getDirection() const { return direction_; }
  float getAngleMin() const { return angle_a_; }
  float getAngleMax() const { return angle_b_; }

 private:
  Vector3D direction_;
  float angle_a_, angle_b_;
};

// When a modifier acts on a particle.
enum ModifierTrigger { INSIDE_ZONE = 1, OUTSIDE_ZONE = 2, ENTER_ZONE = 4, INTERSECT_ZONE = 8,
                       EXIT_ZONE = 16 };

class Modifier : public Registerable {
 public:
  Modifier(Zone* zone, int trigger) : zone_(zone ? zone->getSPKID() : NO_ID), trigger_(trigger) {}
  Zone* getZone() const;
  int getTrigger() const { return trigger_; }

 private:
  SPK_ID zone_;
  int trigger_;
};

class Obstacle : public Modifier {
 public:
  Obstacle(Zone* zone, int trigger, float bouncing_ratio, float friction)
      : Modifier(zone, trigger), bouncing_(bouncing_ratio), friction_(friction) {}
  std::string getClassName() const override { return "Obstacle"; }
  float getBouncingRatio() const { return bouncing_; }
  float getFriction() const { return friction_; }

 private:
  float bouncing_, friction_;
};

class Group;

// How a group's particles are drawn: written by the user of the layer.
enum BlendingMode { BLENDING_NONE = 0, BLENDING_ADD = 1, BLENDING_ALPHA = 2 };
enum RenderingHint { ALPHA_TEST = 1, DEPTH_TEST = 2, DEPTH_WRITE = 4 };

class Renderer : public Registerable {
 public:
  virtual void setBlending(BlendingMode mode) = 0;
  virtual void render(const Group& group) = 0;
  void enableRenderingHint(RenderingHint hint, bool on);
  bool isRenderingHintEnabled(RenderingHint hint) const { return (hints_ & hint) != 0; }

 private:
  int hints_ = DEPTH_TEST | DEPTH_WRITE;
};

class Group : public Registerable {
 public:
  Group(Model* model, size_t capacity) : model_(model ? model->getSPKID() : NO_ID), capacity_(capacity) {}
  std::string getClassName() const override { return "Group"; }

  void addEmitter(Emitter* emitter);
  void addModifier(Modifier* modifier);
  void setRenderer(Renderer* renderer) { renderer_ = renderer ? renderer->getSPKID() : NO_ID; }
  void setGravity(const Vector3D& g) { gravity_ = g; }

  Model* getModel() const;
  Renderer* getRenderer() const;
  // Links to objects that still exist, in the order they were added.
  std::vector<Emitter*> getEmitters() const;
  std::vector<Modifier*> getModifiers() const;
  const Vector3D& getGravity() const { return gravity_; }
  size_t getParticlesCapacity() const { return capacity_; }
  // Nothing is simulated: a group holds no particles.
  size_t getNbParticles() const { return 0; }
  // Hands the group to its renderer, when it has one.
  void render();

 private:
  SPK_ID model_;
  size_t capacity_;
  SPK_ID renderer_ = NO_ID;
  std::vector<SPK_ID> emitters_;
  std::vector<SPK_ID> modifiers_;
  Vector3D gravity_;
};

// A set of groups drawn together. The process-wide step settings are kept
// here for the systems to read.
class System {
 public:
  System() = default;
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  virtual ~System() = default;

  void addGroup(Group* group);
  std::vector<Group*> getGroups() const;
  // Renders every group that still exists.
  void render() const;

  // A single step is clamped to max_step when on.
  static void setClampStep(bool on, float max_step = 1.0f);
  // Steps are split into pieces of min_step to max_step.
  static void useAdaptiveStep(float min_step, float max_step);
  // Steps go unchanged (no clamp, no split): the state before setup.
  static void resetStep();
  static bool isClampStepEnabled();
  static float getClampStep();
  static bool isAdaptiveStepEnabled();
  static float getMinStep();
  static float getMaxStep();

 private:
  std::vector<SPK_ID> groups_;
};

}  // namespace SPK
