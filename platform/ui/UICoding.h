// UICoding: the keyed coding shared by views, controllers and the other UI
// classes a nib makes. A coder stands for the object's description in a nib
// (or an archive): every declared property (own and inherited, by its name)
// that the coder holds is set through key-value coding, and encoding writes
// every readable, non-weak declared property back.
//
// Main thread only (it sets UI objects).
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/foundation/NSCoder.h"

class NSObject;

namespace UICoding {
// Sets each declared property found in the coder; false when a value could
// not be set (it is also reported on the coder).
bool decodeDeclaredProperties(NSObject& object, NSCoder& coder);
// `except` names properties the caller writes itself (or not at all).
void encodeDeclaredProperties(NSObject& object, NSCoder& coder, std::initializer_list<std::string_view> except = {});
}  // namespace UICoding
