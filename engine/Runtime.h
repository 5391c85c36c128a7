#pragma once

#include "elem/Runtime.h"

namespace revura
{

/** The audio-graph runtime as the engine holds it: always by shared pointer, made and destroyed
    off the audio thread. Custom node types derive from elem::GraphNode<float> and answer
    property changes with elem::ReturnCode::Ok, InvalidPropertyType or InvalidPropertyValue.
*/
template <typename FloatType>
using Runtime = elem::Runtime<FloatType>;

} // namespace revura
