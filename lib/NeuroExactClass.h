// NeuroExactClass: the one test of "exactly this class of the library, not a
// subclass of it", which every path that reads objects as plain data (the
// flat copies of the three network kinds, the const Forward) asks before it
// reads. Each kind's rules of how its objects are joined stay with the
// kind. Not part of the public interface.
#pragma once

#include <typeinfo>

#include "NeuroCustom.h"

namespace lumivex {

// Whether object is not null and its dynamic class is exactly `type`: a
// subclass, even one that overrides nothing, is not.
inline bool IsExactly(const TCustomNeuroObject* object, const std::type_info& type) {
  if (object == nullptr) return false;
  // One class has one type_info object in practice: the address answers
  // at once, the names (which == compares) only when it differs.
  const std::type_info& actual = typeid(*object);
  return &actual == &type || actual == type;
}

}  // namespace lumivex
