// pValue for scripts: no creator; values come from the static constructors
// and from results, and every value a script makes or fetches is its own.
#include "foundation/json/value.h"
#include "foundation/scripting/registration.h"

namespace {

using zelko::pValue;

void bind_pValue(zelko::script::registrar& r) {
  r.cls<pValue>()
      .static_fn<&pValue::newNull>("newNull", true)
      .static_fn<&pValue::newInt>("newInt", true)
      .static_fn<&pValue::newString>("newString", true)
      .static_fn<&pValue::newFloat>("newFloat", true)
      .static_fn<&pValue::newBool>("newBool", true)
      .static_fn<&pValue::newArray>("newArray", true)
      .static_fn<&pValue::newObject>("newObject", true)
      .member<&pValue::type>("type")
      .member<&pValue::size>("size")
      .member<&pValue::memberSize>("memberSize")
      .member<&pValue::memberName>("memberName")
      .member<&pValue::isNull>("isNull")
      .member<&pValue::isInt>("isInt")
      .member<&pValue::isString>("isString")
      .member<&pValue::isFloat>("isFloat")
      .member<&pValue::isBool>("isBool")
      .member<&pValue::isArray>("isArray")
      .member<&pValue::isObject>("isObject")
      .member<&pValue::asInt>("asInt")
      .member<&pValue::asCString>("asCString")
      .member<&pValue::asFloat>("asFloat")
      .member<&pValue::asBool>("asBool")
      .member<&pValue::geti>("geti", true)
      .member<&pValue::getk>("getk", true)
      .member<&pValue::seti>("seti")
      .member<&pValue::setk>("setk")
      .member<&pValue::toStr>("toStr")
      .member<&pValue::fromStr>("fromStr");
}

}  // namespace

namespace zelko {

// This file's registration slots; the subsystem's install function calls it.
void fill_value_slots(script::script_api& api) {
  api.fill("zelko::pValue", bind_pValue);
}

}  // namespace zelko
