// Objects and their classes: a name, a class with its super class, IsA and Cast; reflected
// classes also carry a package path, earlier names, properties and functions.
//
//   class AMyActor : public AActor { DECLARE_KOVO_CLASS(AMyActor, AActor) ... };
//   class UMyItem : public UObject { DECLARE_KOVO_REFLECTED_CLASS(UMyItem, UObject, "MyModule") ... };
//   // and in one source file of the module: void UMyItem::RegisterReflection(UClass& Class) {...}
//   // plus IMPLEMENT_KOVO_CLASS(UMyItem), so that a load by path finds the class.
#pragma once

#include "CoreMinimal.h"
#include "Templates/UniquePtr.h"

#include <functional>
#include <vector>

#define OBJECTS_API

class FProperty;
class UFunction;
class UObject;

// Class flags that the code reads.
enum EClassFlags : uint32
{
	CLASS_None = 0,
	CLASS_Abstract = 0x1,
	CLASS_Config = 0x4,
	CLASS_PerObjectConfig = 0x400,
	CLASS_Interface = 0x4000,
};

// A reflected class or structure: a name, a package, a super type and its properties.
class OBJECTS_API UStruct
{
public:
	UStruct(const TCHAR* InName, UStruct* InSuper, const TCHAR* InPackage);
	virtual ~UStruct();
	UStruct(const UStruct&) = delete;
	UStruct& operator=(const UStruct&) = delete;

	// The name without its prefix letter, as the engine shows it ("PlayerState").
	const FString& GetName() const { return Name; }
	FName GetFName() const { return FName(Name); }
	// "/Script/Package.Name"
	FString GetPathName() const;
	const FString& GetPackageName() const { return Package; }
	UStruct* GetSuperStruct() const { return SuperStruct; }
	// True for this type and every type derived from it.
	bool IsChildOf(const UStruct* SomeBase) const;

	// Own properties in declaration order (the super type's are not included).
	const TArray<FProperty*>& GetOwnProperties() const { return Properties; }
	// The super type's properties first, then this type's.
	TArray<FProperty*> GetAllProperties() const;
	// By name ignoring case, searching the super types too; null when there is none.
	FProperty* FindPropertyByName(const FName& PropertyName) const;
	// Takes ownership.
	FProperty* AddProperty(FProperty* Property);

private:
	FString Name;
	FString Package;
	UStruct* SuperStruct = nullptr;
	TArray<FProperty*> Properties;
};

class OBJECTS_API UScriptStruct : public UStruct
{
public:
	using UStruct::UStruct;
};

class OBJECTS_API UClass : public UStruct
{
public:
	UClass(const TCHAR* InName, UClass* InSuperClass, const TCHAR* InPackage = TEXT("Engine"));
	virtual ~UClass() override;

	UClass* GetSuperClass() const { return static_cast<UClass*>(GetSuperStruct()); }

	uint32 ClassFlags = CLASS_None;
	bool HasAnyClassFlags(uint32 Flags) const { return (ClassFlags & Flags) != 0; }
	// The configuration file name of configurable classes ("Game").
	FName ClassConfigName;
	// Names the class had before it was renamed, oldest first; assets saved under them still count.
	TArray<FName> PreviousNames;

	// Creates an object of the class with that name; null for abstract classes.
	std::function<UObject*(const FString& ObjectName)> Factory;

	// Searches the super classes too; null when there is none.
	UFunction* FindFunctionByName(const FName& FunctionName) const;
	// Takes ownership.
	UFunction* AddFunction(UFunction* Function);

private:
	TArray<UFunction*> Functions;
};

// How a call of a function is to run: here, on the remote side, or both.
namespace FunctionCallspace
{
enum Type
{
	Absorbed = 0x0,
	Remote = 0x1,
	Local = 0x2,
};
}

struct FFrame;

class OBJECTS_API UObject
{
public:
	UObject();
	explicit UObject(const FString& InName);
	virtual ~UObject();
	UObject(const UObject&) = delete;
	UObject& operator=(const UObject&) = delete;

	static UClass* StaticClass();
	virtual UClass* GetClass() const { return StaticClass(); }

	const FString& GetName() const { return Name; }
	FName GetFName() const { return FName(Name); }
	void Rename(const FString& NewName) { Name = NewName; }
	// The asset path for assets ("/Game/Items/T1.T1"), else the name.
	FString GetPathName() const { return PathName.IsEmpty() ? Name : PathName; }
	void SetPathName(const FString& InPathName) { PathName = InPathName; }

	bool IsA(const UClass* SomeBase) const { return GetClass()->IsChildOf(SomeBase); }
	template <typename T>
	bool IsA() const
	{
		return IsA(T::StaticClass());
	}

	// The reflected function of this object's class; null when there is none.
	UFunction* FindFunction(const FName& FunctionName) const;
	// As FindFunction; a missing function is a fatal error.
	UFunction* FindFunctionChecked(const FName& FunctionName) const;
	// Runs a reflected function with its parameter block. Net functions go to
	// CallRemoteFunction where GetFunctionCallspace says so, and run locally where it says so.
	virtual void ProcessEvent(UFunction* Function, void* Parms);
	virtual int32 GetFunctionCallspace(UFunction* Function, FFrame* Stack);
	// Sends a net function to the remote side; true when it was taken over.
	virtual bool CallRemoteFunction(UFunction* Function, void* Parms, FFrame* Stack);

	// A number that is never reused by another object in this process.
	uint64 GetSerialNumber() const { return SerialNumber; }

private:
	FString Name;
	FString PathName;
	uint64 SerialNumber = 0;
};

// The object with that serial number when it still lives at that address, else null.
OBJECTS_API UObject* KovoResolveLiveObject(UObject* Object, uint64 SerialNumber);

namespace KovoObjects
{
// "APlayerState" -> "PlayerState": the engine shows class names without U, A or F.
inline const TCHAR* StripPrefix(const TCHAR* Name)
{
	return (Name[0] == u'U' || Name[0] == u'A' || Name[0] == u'F') && Name[1] != 0 ? Name + 1 : Name;
}

// Makes the type known to loads by path ("/Script/Package.Name").
OBJECTS_API void RegisterType(UStruct* Type);
// By the path it was registered under: the type itself may be gone by then.
OBJECTS_API void UnregisterType(const FString& Path, const UStruct* Type);
} // namespace KovoObjects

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

// A class with a package and reflection data, which ThisClass::RegisterReflection fills once.
#define DECLARE_KOVO_REFLECTED_CLASS(ThisClass, SuperClassName, PackageName) \
public: \
	using Super = SuperClassName; \
	static UClass* StaticClass() \
	{ \
		static UClass* ClassObject = [] { \
			static UClass Object(KovoObjects::StripPrefix(TEXT(#ThisClass)), SuperClassName::StaticClass(), TEXT(PackageName)); \
			KovoObjects::SetDefaultFactory<ThisClass>(Object); \
			ThisClass::RegisterReflection(Object); \
			return &Object; \
		}(); \
		return ClassObject; \
	} \
	UClass* GetClass() const override { return StaticClass(); } \
	static void RegisterReflection(UClass& Class); \
\
private:

// In one source file of the class's module: the class is found by path once the module is loaded.
#define IMPLEMENT_KOVO_CLASS(ThisClass) \
	static const KovoObjects::FTypeRegistrant ThisClass##_Registrant(ThisClass::StaticClass());

namespace KovoObjects
{
template <typename T>
void SetDefaultFactory(UClass& Class)
{
	if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
	{
		Class.Factory = [](const FString& ObjectName) -> UObject* {
			T* Object = new T();
			Object->Rename(ObjectName);
			return Object;
		};
	}
}

// Registers a type for loads by path while the module that holds it is loaded.
class FTypeRegistrant
{
public:
	explicit FTypeRegistrant(UStruct* InType) : Type(InType), Path(InType->GetPathName()) { RegisterType(Type); }
	~FTypeRegistrant() { UnregisterType(Path, Type); }
	FTypeRegistrant(const FTypeRegistrant&) = delete;
	FTypeRegistrant& operator=(const FTypeRegistrant&) = delete;

private:
	UStruct* Type;
	FString Path;
};
} // namespace KovoObjects

template <typename T>
T* Cast(UObject* Object)
{
	if constexpr (std::is_base_of_v<UObject, T>)
	{
		return Object != nullptr && Object->IsA(T::StaticClass()) ? static_cast<T*>(Object) : nullptr;
	}
	else
	{
		// Interfaces are plain C++ bases.
		return dynamic_cast<T*>(Object);
	}
}

template <typename T>
const T* Cast(const UObject* Object)
{
	return Cast<T>(const_cast<UObject*>(Object));
}

// Creates an object of the class (or of T's class when none is given); null when the class
// cannot make objects or is not a T.
template <typename T>
T* NewObject(const FString& Name = FString(), UClass* Class = nullptr)
{
	UClass* UseClass = Class != nullptr ? Class : T::StaticClass();
	if (!UseClass->IsChildOf(T::StaticClass()) || !UseClass->Factory)
	{
		return nullptr;
	}
	return static_cast<T*>(UseClass->Factory(Name.IsEmpty() ? UseClass->GetName() : Name));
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
