// The asset registry: what assets exist, by class, without loading them. The module
// "AssetRegistry" gives it; its assets are those of the asset store.
#pragma once

#include "Modules/ModuleManager.h"
#include "UObject/ObjectPtrs.h"

struct OBJECTS_API FAssetData
{
	FName AssetName;
	FName AssetClass;
	FString ObjectPath;

	bool IsValid() const { return !ObjectPath.IsEmpty(); }
	// The asset's object, loaded when needed; null when it cannot be loaded.
	UObject* GetAsset() const;
	bool IsAssetLoaded() const;
};

struct OBJECTS_API FARFilter
{
	// Class names (as UClass::GetName gives them) whose assets match.
	TArray<FName> ClassNames;
	// Subclasses of the listed classes match too.
	bool bRecursiveClasses = false;
	// Only assets saved on disk match, not objects made in memory.
	bool bIncludeOnlyOnDiskAssets = false;
};

class OBJECTS_API IAssetRegistry
{
public:
	virtual ~IAssetRegistry() = default;
	// Appends the matching assets in registration order; false when the filter names no class.
	virtual bool GetAssets(const FARFilter& Filter, TArray<FAssetData>& OutAssetData) const = 0;
};

class OBJECTS_API FAssetRegistryModule : public IModuleInterface
{
public:
	IAssetRegistry& Get() const;
	static FName ModuleName() { return FName(TEXT("AssetRegistry")); }
};
