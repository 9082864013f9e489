// One item of a backend profile, as the profile system holds it.
#pragma once

#include "Dom/JsonValue.h"
#include "UObject/ObjectPtrs.h"

struct FKovoItem : public TSharedFromThis<FKovoItem>
{
	FString TemplateType;
	FString ItemId;
	FString TemplateId;
	TMap<FString, TSharedPtr<FJsonValue>> Attributes;
	// The asset the template id names, set when the item is loaded; not owned.
	UObject* TemplateObject = nullptr;
};
