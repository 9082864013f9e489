// The base of item definitions: designer-made assets that describe a kind of profile item and
// export themselves as JSON templates for the backend.
#pragma once

#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/JsonWriter.h"
#include "UObject/Reflection.h"

#include "KovoUrlContext.h"

using FKovoPrettyJsonWriter = TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>;

class KOVOPROFILESYS_API UKovoItemDefinitionBase : public UObject
{
	DECLARE_KOVO_REFLECTED_CLASS(UKovoItemDefinitionBase, UObject, "KovoProfileSys")

public:
	// The id by which profile items name this definition.
	virtual FString GetTemplateId() const { return GetName(); }
	virtual FText GetDisplayName() const { return FText::FromString(GetName()); }
	// Writes {"templateId": ..., "templateType": ..., "attributes": {...}} with the attributes
	// that WriteJsonTemplateAttributes writes. False, with nothing written, when the definition
	// may not be exported; false after writing when an attribute could not be written.
	virtual bool WriteJsonTemplate(const TSharedRef<FKovoPrettyJsonWriter>& Writer) const;
	virtual bool WriteJsonTemplateAttributes(const TSharedRef<FKovoPrettyJsonWriter>& /*Writer*/) const { return true; }
	virtual UClass* GetItemInstanceClass() const { return nullptr; }
	virtual FString GetTemplateType() const { return TEXT("Definition"); }
	virtual void LoadDependenciesForExport() const {}
	virtual bool IsExportAllowed() const { return true; }
};
