// The answers the JSON benchmark parses, made by the program itself and the same in every run:
// a catalog query (offers with prices, images, items and attributes) and a friends summary.
// Both mix nested objects and arrays, strings with every kind of escape and non-ASCII text
// (raw UTF-8 and \u escapes, surrogate pairs included), and numbers of every kind: small and
// negative integers, 64-bit ids above the signed range, fractions and exponents.
#pragma once

#include <cstddef>
#include <string>

namespace KovoBench
{
// At least MinBytes of UTF-8 JSON text; an object at the top.
std::string MakeCatalogDocument(size_t MinBytes);
std::string MakeFriendsDocument(size_t MinBytes);
} // namespace KovoBench
