// Moving JSON attributes into reflected properties.
#pragma once

#include "Dom/JsonObject.h"
#include "UObject/Reflection.h"

class OBJECTS_API FJsonObjectConverter
{
public:
	// Lower-cases the first letter ("Profile0" -> "profile0"), as the engine writes JSON keys.
	static FString StandardizeCase(const FString& StringIn);

	// Each attribute fills the property of that name (ignoring case) of the structure or
	// class; attributes without a property are ignored. Properties with any of SkipFlags are
	// left alone, and when CheckFlags is not zero only properties with one of them are filled.
	// False when a value could not be converted (the other properties are still filled).
	static bool JsonAttributesToUStruct(const TMap<FString, TSharedPtr<FJsonValue>>& JsonAttributes, const UStruct* StructDefinition,
		void* OutStruct, uint64 CheckFlags = 0, uint64 SkipFlags = 0);
};
