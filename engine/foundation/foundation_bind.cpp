// Registration slots of the foundation's smaller classes and tables: the
// math start-up, the point record and the math globals, byte buffers,
// regular expressions, random numbers and the digest functions of
// zelko.hash.
#include "foundation/buffer.h"
#include "foundation/digest.h"
#include "foundation/math.h"
#include "foundation/random.h"
#include "foundation/regex.h"
#include "foundation/scripting/registration.h"

namespace {

using zelko::pBuffer;
using zelko::pRandom;
using zelko::regex::pRegex;

// Not a registration: the math tables are filled first, as the foundation's
// registration always did.
void run_math_init(zelko::script::registrar& r) { zelko::math_init(r.server()); }

// No creator: scripts get points from engine functions that return one by
// reference, and change it in place through x and y.
void bind_pPoint(zelko::script::registrar& r) {
  r.cls<zelko::pPoint>().property<&zelko::pPoint::x>("x").property<&zelko::pPoint::y>("y");
}

// The scripts know the fast square root by the name of the routine it once
// was on the device.
void bind_math_globals(zelko::script::registrar& r) {
  r.global<&atanEx>("atanEx").global<&zelko::fast_sqrt>("sqrtf_neon");
}

void bind_pBuffer(zelko::script::registrar& r) {
  r.cls<pBuffer>()
      .creator()
      .member<&pBuffer::asStr>("asStr")
      .virtual_member<&pBuffer::write>("write")
      .virtual_member<&pBuffer::initFromString>("initFromString", zelko::script::counted_text)
      .member<&pBuffer::asBufferString>("asBufferString");
}

void bind_pRegex(zelko::script::registrar& r) {
  r.cls<pRegex>()
      .creator()
      .member<&pRegex::setPattern>("setPattern")
      .member<&pRegex::match>("match");
}

void bind_pRandom(zelko::script::registrar& r) {
  r.cls<pRandom>()
      .creator()
      .member<&pRandom::initialize>("initialize")
      .member<&pRandom::random>("random");
}

void bind_hash(zelko::script::registrar& r) {
  r.static_fn<&zelko::hash::strMD5>("zelko::hash", "strMD5")
      .static_fn<&zelko::hash::strSHA>("zelko::hash", "strSHA");
}

}  // namespace

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_foundation_slots(script::script_api& api) {
  api.fill("zelko::math_init", run_math_init);
  api.fill("zelko::pPoint", bind_pPoint);
  api.fill("globals.math", bind_math_globals);
  api.fill("zelko::pBuffer", bind_pBuffer);
  api.fill("zelko::regex::pRegex", bind_pRegex);
  api.fill("zelko::pRandom", bind_pRandom);
  api.fill("zelko::hash", bind_hash);
}

}  // namespace zelko
