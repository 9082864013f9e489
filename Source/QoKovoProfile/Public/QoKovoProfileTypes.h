// The game's profile types and the shared-account route of profile queries.
#pragma once

#include "KovoUrlContext.h"
#include "Logging/Log.h"

#define QOKOVOPROFILE_API

DECLARE_LOG_CATEGORY_EXTERN(LogQoProfile, Log, All);

namespace EQoKovoProfile
{
enum Type
{
	None = 0,
	Profile = 1,
	MAX = 2,
};

// The type's name without the enum's prefix ("Profile"), from the reflected enum.
QOKOVOPROFILE_API FString ToString(Type ProfileType);
// The type's name and the index with the first letter lowered: Profile, 0 -> "profile0".
QOKOVOPROFILE_API FString ToProfileId(Type ProfileType, int32 Index);
} // namespace EQoKovoProfile

// Queries of a shared account's profile.
struct QOKOVOPROFILE_API FQoSharedUrlContext : public FBaseUrlContext
{
	using Super = FBaseUrlContext;
	static UScriptStruct* StaticStruct();

	FQoSharedUrlContext() : FBaseUrlContext(FOnKovoQueryComplete(), TEXT("KovoSharedCommandUrl"), 0) {}
	explicit FQoSharedUrlContext(const FOnKovoQueryComplete& InDelegate) : FBaseUrlContext(InDelegate, TEXT("KovoSharedCommandUrl"), 0) {}
};
