// Weak and soft object pointers, loads by path, and the store of assets that loads draw on.
#pragma once

#include "UObject/Object.h"

// Points at an object without keeping it; Get gives null once the object is gone.
template <typename T>
class TWeakObjectPtr
{
public:
	TWeakObjectPtr() = default;
	TWeakObjectPtr(std::nullptr_t) {}
	TWeakObjectPtr(const T* InObject) { *this = InObject; }
	TWeakObjectPtr& operator=(const T* InObject)
	{
		Object = const_cast<T*>(InObject);
		SerialNumber = InObject != nullptr ? static_cast<const UObject*>(InObject)->GetSerialNumber() : 0;
		return *this;
	}

	T* Get() const
	{
		return Object != nullptr && KovoResolveLiveObject(static_cast<UObject*>(Object), SerialNumber) != nullptr ? Object : nullptr;
	}
	bool IsValid() const { return Get() != nullptr; }
	explicit operator bool() const { return IsValid(); }
	T* operator->() const { return Get(); }
	T& operator*() const { return *Get(); }
	void Reset() { *this = nullptr; }
	bool operator==(const TWeakObjectPtr& Other) const { return Get() == Other.Get(); }

private:
	T* Object = nullptr;
	uint64 SerialNumber = 0;
};

// The path of an object that may not be loaded yet: "/Game/Items/T1.T1" or "/Script/Module.Class".
struct OBJECTS_API FSoftObjectPath
{
	FSoftObjectPath() = default;
	FSoftObjectPath(const FString& InPath) : Path(InPath) {}
	FSoftObjectPath(const TCHAR* InPath) : Path(InPath) {}

	bool IsNull() const { return Path.IsEmpty(); }
	bool IsValid() const { return !Path.IsEmpty(); }
	const FString& ToString() const { return Path; }
	// The asset name: the part after the last '.' (or after the last '/' without one).
	FString GetAssetName() const;
	// The object when it is loaded; never loads.
	UObject* ResolveObject() const;
	// Loads the object when needed; null when there is none.
	UObject* TryLoad() const;

	bool operator==(const FSoftObjectPath& Other) const { return Path == Other.Path; }

private:
	FString Path;
};

// A reference by path to an object of type T.
template <typename T>
class TSoftObjectPtr
{
public:
	TSoftObjectPtr() = default;
	TSoftObjectPtr(const FSoftObjectPath& InPath) : Path(InPath) {}
	TSoftObjectPtr(const T* Object) : Path(Object != nullptr ? FSoftObjectPath(Object->GetPathName()) : FSoftObjectPath()) {}

	// The object when it is already loaded and a T; never loads.
	T* Get() const { return Cast<T>(Path.ResolveObject()); }
	T* LoadSynchronous() const { return Cast<T>(Path.TryLoad()); }
	bool IsNull() const { return Path.IsNull(); }
	bool IsValid() const { return Get() != nullptr; }
	bool IsPending() const { return !IsNull() && Get() == nullptr; }
	const FSoftObjectPath& ToSoftObjectPath() const { return Path; }
	FString ToString() const { return Path.ToString(); }
	FString GetAssetName() const { return Path.GetAssetName(); }
	void Reset() { Path = FSoftObjectPath(); }

private:
	FSoftObjectPath Path;
};

// A reference by path to a class derived from T.
template <typename T>
class TSoftClassPtr
{
public:
	TSoftClassPtr() = default;
	TSoftClassPtr(const FSoftObjectPath& InPath) : Path(InPath) {}

	UClass* Get() const;
	UClass* LoadSynchronous() const { return Get(); }
	bool IsNull() const { return Path.IsNull(); }
	const FSoftObjectPath& ToSoftObjectPath() const { return Path; }
	FString ToString() const { return Path.ToString(); }

private:
	FSoftObjectPath Path;
};

// A class pointer restricted to T and its subclasses.
template <typename T>
class TSubclassOf
{
public:
	TSubclassOf() = default;
	TSubclassOf(UClass* InClass) : Class(InClass != nullptr && InClass->IsChildOf(T::StaticClass()) ? InClass : nullptr) {}
	UClass* Get() const { return Class; }
	operator UClass*() const { return Class; }
	UClass* operator->() const { return Class; }

private:
	UClass* Class = nullptr;
};

// A registered type (class, structure or enum) by its path; "Package.Name" stands for
// "/Script/Package.Name".
OBJECTS_API UStruct* FindTypeByPath(const FString& Path);
// The class at that path when it derives from BaseClass (loads of script classes never fail
// other than by not finding them); null otherwise.
OBJECTS_API UClass* LoadClassByPath(UClass* BaseClass, const FString& Path);

template <typename T>
UClass* LoadClass(const FString& Path)
{
	return LoadClassByPath(T::StaticClass(), Path);
}

template <typename T>
UClass* TSoftClassPtr<T>::Get() const
{
	return LoadClassByPath(T::StaticClass(), Path.ToString());
}

// The engine's loaded objects by path. Assets are objects that live in the store; an asset
// on disk is found by a load (which marks it loaded) but only by FindObject once loaded.
class OBJECTS_API FAssetStore
{
public:
	static FAssetStore& Get();

	// Takes ownership. The path is "/Game/Folder/Name.Name" or "/Game/Folder/Name"; the object's
	// name becomes the asset name. Replaces an earlier asset of that path.
	UObject* AddAsset(UObject* Object, const FString& PackagePath, bool bOnDisk = true, bool bLoaded = false);
	void RemoveAsset(const FString& ObjectPath);
	void Empty();

	UObject* FindLoaded(const FString& ObjectPath) const;
	UObject* Load(const FString& ObjectPath);

	struct FEntry
	{
		TUniquePtr<UObject> Object;
		FString ObjectPath;
		bool bOnDisk = true;
		bool bLoaded = false;
	};
	const TArray<TSharedPtr<FEntry>>& GetEntries() const { return Entries; }

private:
	TSharedPtr<FEntry> FindEntry(const FString& ObjectPath) const;
	TArray<TSharedPtr<FEntry>> Entries;
};

// "Name" -> "/Path/Name.Name"; a path that already names its object is kept.
OBJECTS_API FString KovoNormalizeObjectPath(const FString& Path);

template <typename T>
T* FindObject(const FString& Path)
{
	return Cast<T>(FAssetStore::Get().FindLoaded(KovoNormalizeObjectPath(Path)));
}

template <typename T>
T* LoadObject(const FString& Path)
{
	return Cast<T>(FAssetStore::Get().Load(KovoNormalizeObjectPath(Path)));
}
