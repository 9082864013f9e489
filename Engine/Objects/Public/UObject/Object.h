// Objects and their classes: a name, a class with its super class, IsA and Cast.
//
//   class AMyActor : public AActor { DECLARE_KOVO_CLASS(AMyActor, AActor) ... };
#pragma once

#include "CoreMinimal.h"
#include "Templates/UniquePtr.h"

#include <vector>

#define OBJECTS_API

class OBJECTS_API UClass
{
public:
	UClass(const TCHAR* InName, UClass* InSuperClass) : Name(InName), SuperClass(InSuperClass) {}
	UClass(const UClass&) = delete;
	UClass& operator=(const UClass&) = delete;

	// The name without its prefix letter, as the engine shows it ("PlayerState").
	const FString& GetName() const { return Name; }
	UClass* GetSuperClass() const { return SuperClass; }
	// True for this class and every class derived from it.
	bool IsChildOf(const UClass* SomeBase) const;

private:
	FString Name;
	UClass* SuperClass = nullptr;
};

class OBJECTS_API UObject
{
public:
	UObject() = default;
	explicit UObject(const FString& InName) : Name(InName) {}
	virtual ~UObject() = default;
	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	static UClass* StaticClass();
	virtual UClass* GetClass() const { return StaticClass(); }

	const FString& GetName() const { return Name; }
	void Rename(const FString& NewName) { Name = NewName; }

	bool IsA(const UClass* SomeBase) const { return GetClass()->IsChildOf(SomeBase); }
	template <typename T>
	bool IsA() const
	{
		return IsA(T::StaticClass());
	}

private:
	FString Name;
};

// The class object of a class is made once per process (the linker merges the inline
// function's static across the shared libraries).
#define DECLARE_KOVO_CLASS(ThisClass, SuperClassName) \
public: \
	using Super = SuperClassName; \
	static UClass* StaticClass() \
	{ \
		static UClass ClassObject(KovoObjects::StripPrefix(TEXT(#ThisClass)), SuperClassName::StaticClass()); \
		return &ClassObject; \
	} \
	UClass* GetClass() const override { return StaticClass(); } \
\
private:

namespace KovoObjects
{
// "APlayerState" -> "PlayerState": the engine shows class names without U, A or F.
inline const TCHAR* StripPrefix(const TCHAR* Name)
{
	return (Name[0] == u'U' || Name[0] == u'A' || Name[0] == u'F') && Name[1] != 0 ? Name + 1 : Name;
}
} // namespace KovoObjects

template <typename T>
T* Cast(UObject* Object)
{
	return Object != nullptr && Object->IsA(T::StaticClass()) ? static_cast<T*>(Object) : nullptr;
}

template <typename T>
const T* Cast(const UObject* Object)
{
	return Object != nullptr && Object->IsA(T::StaticClass()) ? static_cast<const T*>(Object) : nullptr;
}

// An array of owned elements whose addresses do not change as it grows.
template <typename T>
class TIndirectArray
{
public:
	T& Add_GetRef(TUniquePtr<T> Element)
	{
		Elements.push_back(std::move(Element));
		return *Elements.back();
	}
	void RemoveAt(int32 Index) { Elements.erase(Elements.begin() + Index); }
	void Empty() { Elements.clear(); }
	int32 Num() const { return static_cast<int32>(Elements.size()); }
	T& operator[](int32 Index) { return *Elements[static_cast<size_t>(Index)]; }
	const T& operator[](int32 Index) const { return *Elements[static_cast<size_t>(Index)]; }

	template <typename Ptr, typename Ref>
	struct TIterator
	{
		Ptr It;
		Ref operator*() const { return **It; }
		TIterator& operator++()
		{
			++It;
			return *this;
		}
		bool operator!=(const TIterator& Other) const { return It != Other.It; }
	};
	using FIterator = TIterator<typename std::vector<TUniquePtr<T>>::iterator, T&>;
	using FConstIterator = TIterator<typename std::vector<TUniquePtr<T>>::const_iterator, const T&>;
	FIterator begin() { return {Elements.begin()}; }
	FIterator end() { return {Elements.end()}; }
	FConstIterator begin() const { return {Elements.begin()}; }
	FConstIterator end() const { return {Elements.end()}; }

private:
	std::vector<TUniquePtr<T>> Elements;
};
