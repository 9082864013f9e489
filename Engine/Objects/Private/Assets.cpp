#include "AssetRegistry/AssetRegistryModule.h"
#include "UObject/ObjectPtrs.h"

FString KovoNormalizeObjectPath(const FString& Path)
{
	if (Path.IsEmpty())
	{
		return Path;
	}
	int32 LastSlash = INDEX_NONE;
	Path.FindLastChar(TEXT('/'), LastSlash);
	const FString Leaf = LastSlash == INDEX_NONE ? Path : Path.Mid(LastSlash + 1);
	if (Leaf.Contains(TEXT("."), ESearchCase::CaseSensitive))
	{
		return Path;
	}
	return Path + TEXT(".") + Leaf;
}

FString FSoftObjectPath::GetAssetName() const
{
	int32 Dot = INDEX_NONE;
	if (Path.FindLastChar(TEXT('.'), Dot))
	{
		return Path.Mid(Dot + 1);
	}
	int32 Slash = INDEX_NONE;
	return Path.FindLastChar(TEXT('/'), Slash) ? Path.Mid(Slash + 1) : Path;
}

UObject* FSoftObjectPath::ResolveObject() const
{
	return IsNull() ? nullptr : FAssetStore::Get().FindLoaded(KovoNormalizeObjectPath(Path));
}

UObject* FSoftObjectPath::TryLoad() const
{
	return IsNull() ? nullptr : FAssetStore::Get().Load(KovoNormalizeObjectPath(Path));
}

FAssetStore& FAssetStore::Get()
{
	static FAssetStore Store;
	return Store;
}

UObject* FAssetStore::AddAsset(UObject* Object, const FString& PackagePath, bool bOnDisk, bool bLoaded)
{
	if (Object == nullptr)
	{
		return nullptr;
	}
	const FString ObjectPath = KovoNormalizeObjectPath(PackagePath);
	RemoveAsset(ObjectPath);
	TSharedPtr<FEntry> Entry = MakeShared<FEntry>();
	Entry->Object.reset(Object);
	Entry->ObjectPath = ObjectPath;
	Entry->bOnDisk = bOnDisk;
	// Objects made in memory exist only loaded.
	Entry->bLoaded = bLoaded || !bOnDisk;
	int32 Dot = INDEX_NONE;
	ObjectPath.FindLastChar(TEXT('.'), Dot);
	Object->Rename(ObjectPath.Mid(Dot + 1));
	Object->SetPathName(ObjectPath);
	Entries.Add(Entry);
	return Object;
}

void FAssetStore::RemoveAsset(const FString& ObjectPath)
{
	const FString Normalized = KovoNormalizeObjectPath(ObjectPath);
	for (int32 Index = 0; Index < Entries.Num(); ++Index)
	{
		if (Entries[Index]->ObjectPath == Normalized)
		{
			Entries.RemoveAt(Index);
			return;
		}
	}
}

void FAssetStore::Empty()
{
	Entries.Empty();
}

TSharedPtr<FAssetStore::FEntry> FAssetStore::FindEntry(const FString& ObjectPath) const
{
	for (const TSharedPtr<FEntry>& Entry : Entries)
	{
		if (Entry->ObjectPath == ObjectPath)
		{
			return Entry;
		}
	}
	return nullptr;
}

UObject* FAssetStore::FindLoaded(const FString& ObjectPath) const
{
	TSharedPtr<FEntry> Entry = FindEntry(ObjectPath);
	return Entry.IsValid() && Entry->bLoaded ? Entry->Object.get() : nullptr;
}

UObject* FAssetStore::Load(const FString& ObjectPath)
{
	TSharedPtr<FEntry> Entry = FindEntry(ObjectPath);
	if (!Entry.IsValid())
	{
		return nullptr;
	}
	Entry->bLoaded = true;
	return Entry->Object.get();
}

UObject* FAssetData::GetAsset() const
{
	return FAssetStore::Get().Load(ObjectPath);
}

bool FAssetData::IsAssetLoaded() const
{
	return FAssetStore::Get().FindLoaded(ObjectPath) != nullptr;
}

namespace
{
class FAssetRegistryImpl : public IAssetRegistry
{
public:
	virtual bool GetAssets(const FARFilter& Filter, TArray<FAssetData>& OutAssetData) const override
	{
		if (Filter.ClassNames.Num() == 0)
		{
			return false;
		}
		for (const TSharedPtr<FAssetStore::FEntry>& Entry : FAssetStore::Get().GetEntries())
		{
			if (Filter.bIncludeOnlyOnDiskAssets && !Entry->bOnDisk)
			{
				continue;
			}
			if (!Matches(Filter, Entry->Object->GetClass()))
			{
				continue;
			}
			FAssetData& Data = OutAssetData.AddDefaulted_GetRef();
			Data.AssetName = FName(Entry->Object->GetName());
			Data.AssetClass = FName(Entry->Object->GetClass()->GetName());
			Data.ObjectPath = Entry->ObjectPath;
		}
		return true;
	}

private:
	static bool Matches(const FARFilter& Filter, const UClass* Class)
	{
		for (const UClass* Type = Class; Type != nullptr; Type = Filter.bRecursiveClasses ? Type->GetSuperClass() : nullptr)
		{
			if (Filter.ClassNames.Contains(FName(Type->GetName())))
			{
				return true;
			}
		}
		return false;
	}
};
} // namespace

IAssetRegistry& FAssetRegistryModule::Get() const
{
	static FAssetRegistryImpl Registry;
	return Registry;
}

IMPLEMENT_ENGINE_MODULE(FAssetRegistryModule, AssetRegistry)
