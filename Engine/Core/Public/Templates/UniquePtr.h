// TUniquePtr: single ownership, over std::unique_ptr.
#pragma once

#include "CoreTypes.h"

#include <memory>
#include <utility>

// Aliases std::unique_ptr, and MakeUnique forwards its arguments to one new T; array types are
// rejected at compile time.
template <typename T, typename Deleter = std::default_delete<T>>
using TUniquePtr = std::unique_ptr<T, Deleter>;

template <typename T, typename... ArgTypes>
	requires(!std::is_array_v<T>)
TUniquePtr<T> MakeUnique(ArgTypes&&... Args)
{
	return std::make_unique<T>(std::forward<ArgTypes>(Args)...);
}
