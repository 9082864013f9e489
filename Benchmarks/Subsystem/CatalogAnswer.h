// The catalog answers of the benchmarks: offers with their items, key images, categories and
// custom attributes in the backend's form, the same text in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CoreMinimal.h"

namespace KovoBench
{
// Offers until MaxOffers are written or the text reaches StopAtBytes; OutOffers, when given,
// receives how many were written.
std::string MakeCatalogAnswer(int32 MaxOffers, size_t StopAtBytes = SIZE_MAX, int32* OutOffers = nullptr);
} // namespace KovoBench
