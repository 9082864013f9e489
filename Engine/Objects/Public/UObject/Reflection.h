// Reflection written by hand: properties that JSON can fill and write, functions with their
// flags and parameter blocks, and enums found by path. Each module registers its types in
// the RegisterReflection of its classes:
//
//   void UMyItem::RegisterReflection(UClass& Class)
//   {
//       KovoReflection::AddProperty(Class, TEXT("Count"), &UMyItem::Count, CPF_Edit);
//   }
#pragma once

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Strings/Text.h"
#include "UObject/Object.h"
#include "UObject/ObjectPtrs.h"

#include <cmath>
#include <type_traits>

// Property flags that the code reads.
enum EPropertyFlags : uint64
{
	CPF_None = 0,
	CPF_Edit = 0x1,
	CPF_ConstParm = 0x2,
	CPF_BlueprintVisible = 0x4,
	CPF_BlueprintReadOnly = 0x10,
	CPF_Parm = 0x80,
	CPF_OutParm = 0x100,
	CPF_ReturnParm = 0x400,
	// A parameter of a net function that is not sent with it.
	CPF_RepSkip = 0x1000,
	CPF_Config = 0x4000,
	CPF_EditConst = 0x20000,
	CPF_DisableEditOnInstance = 0x10000,
	CPF_AssetRegistrySearchable = 0x10000000000ull,
	CPF_Protected = 0x1000000000000000ull,
	CPF_NativeAccessSpecifierPublic = 0x0010000000000000ull,
	CPF_NativeAccessSpecifierProtected = 0x0020000000000000ull,
	CPF_NativeAccessSpecifierPrivate = 0x0040000000000000ull,
};

// Function flags that the code reads.
enum EFunctionFlags : uint32
{
	FUNC_None = 0,
	FUNC_Final = 0x1,
	FUNC_NetReliable = 0x80,
	FUNC_Native = 0x400,
	FUNC_Event = 0x800,
	FUNC_NetRequest = 0x20,
	FUNC_Net = 0x40,
	FUNC_Static = 0x2000,
	FUNC_Public = 0x20000,
	FUNC_Private = 0x40000,
	FUNC_Protected = 0x80000,
	FUNC_BlueprintCallable = 0x4000000,
	FUNC_BlueprintPure = 0x10000000,
	FUNC_Const = 0x40000000,
};

// A reflected enum: its values with their names ("EQoItemType::Card" for scoped enums,
// "EQoKovoProfile::None" for namespaced ones), found by path.
class OBJECTS_API UEnum : public UStruct
{
public:
	enum class ECppForm : uint8
	{
		Regular,
		Namespaced,
		EnumClass,
	};

	// Names are given without prefix; a generated "<Enum>_MAX" follows the last value.
	UEnum(const TCHAR* InName, const TCHAR* InPackage, ECppForm InForm, const TArray<TPair<FString, int64>>& InNames, bool bAddMax = true);

	ECppForm GetCppForm() const { return CppForm; }
	int32 NumEnums() const { return Names.Num(); }
	// With the prefix for scoped and namespaced enums; None when the value has no name.
	FName GetNameByValue(int64 Value) const;
	// Without the prefix ("Card"); empty when the value has no name.
	FString GetNameStringByValue(int64 Value) const;
	FString GetNameStringByIndex(int32 Index) const;
	int64 GetValueByIndex(int32 Index) const;
	// The value whose name (with or without prefix) matches ignoring case; INDEX_NONE otherwise.
	int64 GetValueByNameString(const FString& InName) const;
	int64 GetMaxEnumValue() const;

private:
	FString Prefixed(const FString& Short) const;

	ECppForm CppForm;
	TArray<TPair<FString, int64>> Names;
};

// One property of a class, a structure or a parameter block.
class OBJECTS_API FProperty
{
public:
	FProperty(const FString& InName, uint64 InFlags) : Name(InName), PropertyFlags(InFlags) {}
	virtual ~FProperty() = default;
	FProperty(const FProperty&) = delete;
	FProperty& operator=(const FProperty&) = delete;

	const FString& GetName() const { return Name; }
	FName GetFName() const { return FName(Name); }
	uint64 GetPropertyFlags() const { return PropertyFlags; }
	bool HasAnyPropertyFlags(uint64 Flags) const { return (PropertyFlags & Flags) != 0; }

	// The value inside a container: an object (as UObject*) or a structure or parameter block.
	virtual void* ContainerPtrToValuePtr(void* Container) const = 0;
	// Sets the value from JSON; false (value unchanged) when the JSON is not of its kind.
	virtual bool ImportJson(const TSharedPtr<FJsonValue>& Value, void* Container) const = 0;
	// The value as JSON; null for kinds JSON cannot carry.
	virtual TSharedPtr<FJsonValue> ExportJson(void* Container) const = 0;
	// For structure values: the structure type, and the value seen as one of its base types.
	virtual UScriptStruct* GetStruct() const { return nullptr; }
	virtual void* GetStructValueAs(void* /*Container*/, const UScriptStruct* /*Type*/) const { return nullptr; }
	virtual UEnum* GetEnum() const { return nullptr; }

private:
	FString Name;
	uint64 PropertyFlags;
};

// A reflected function: its flags, its parameters (properties of its parameter block, in
// declared order) and the native body that runs it on an object.
class OBJECTS_API UFunction
{
public:
	UFunction(const FString& InName, uint32 InFlags) : FunctionFlags(InFlags), Name(InName) {}
	~UFunction();
	UFunction(const UFunction&) = delete;
	UFunction& operator=(const UFunction&) = delete;

	const FString& GetName() const { return Name; }
	FName GetFName() const { return FName(Name); }
	uint32 FunctionFlags;
	bool HasAnyFunctionFlags(uint32 Flags) const { return (FunctionFlags & Flags) != 0; }
	bool HasAllFunctionFlags(uint32 Flags) const { return (FunctionFlags & Flags) == Flags; }

	const TArray<FProperty*>& GetParameters() const { return Parameters; }
	FProperty* FindParameter(const FName& ParameterName) const;
	// Takes ownership.
	FProperty* AddParameter(FProperty* Parameter);

	std::function<void(UObject* Object, void* Parms)> Native;

private:
	FString Name;
	TArray<FProperty*> Parameters;
};

namespace KovoReflection
{
// The conversions of a C++ type to and from JSON; a type without them can be reflected but not
// filled or written.
template <typename T, typename Enable = void>
struct TJsonTraits
{
	static constexpr bool bSupported = false;
	static bool Import(const FJsonValue&, T&, const UEnum*) { return false; }
	static TSharedPtr<FJsonValue> Export(const T&, const UEnum*) { return nullptr; }
};

template <typename T>
struct TJsonTraits<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, T& Out, const UEnum*)
	{
		double Number = 0.0;
		if (Value.Type != EJson::Number || !Value.TryGetNumber(Number))
		{
			// Strings holding numbers count, as the engine's converter takes them.
			FString Text;
			if (Value.Type != EJson::String || !Value.TryGetString(Text) || !Text.IsNumeric())
			{
				return false;
			}
			Number = FCString::Atod(*Text);
		}
		if constexpr (std::is_integral_v<T>)
		{
			if (!std::isfinite(Number) || Number < static_cast<double>(std::numeric_limits<T>::lowest()) ||
				Number >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
			{
				return false;
			}
		}
		Out = static_cast<T>(Number);
		return true;
	}
	static TSharedPtr<FJsonValue> Export(const T& Value, const UEnum*) { return MakeShared<FJsonValueNumber>(Value); }
};

template <>
struct TJsonTraits<bool>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, bool& Out, const UEnum*) { return Value.Type == EJson::Boolean && Value.TryGetBool(Out); }
	static TSharedPtr<FJsonValue> Export(const bool& Value, const UEnum*) { return MakeShared<FJsonValueBoolean>(Value); }
};

template <>
struct TJsonTraits<FString>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, FString& Out, const UEnum*)
	{
		if (Value.Type == EJson::String || Value.Type == EJson::Number || Value.Type == EJson::Boolean)
		{
			return Value.TryGetString(Out);
		}
		return false;
	}
	static TSharedPtr<FJsonValue> Export(const FString& Value, const UEnum*) { return MakeShared<FJsonValueString>(Value); }
};

template <>
struct TJsonTraits<FName>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, FName& Out, const UEnum*)
	{
		FString Text;
		if (!TJsonTraits<FString>::Import(Value, Text, nullptr))
		{
			return false;
		}
		Out = FName(Text);
		return true;
	}
	static TSharedPtr<FJsonValue> Export(const FName& Value, const UEnum*) { return MakeShared<FJsonValueString>(Value.ToString()); }
};

template <>
struct TJsonTraits<FText>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, FText& Out, const UEnum*)
	{
		FString Text;
		if (!TJsonTraits<FString>::Import(Value, Text, nullptr))
		{
			return false;
		}
		Out = FText::FromString(Text);
		return true;
	}
	static TSharedPtr<FJsonValue> Export(const FText& Value, const UEnum*) { return MakeShared<FJsonValueString>(Value.ToString()); }
};

// Enums: by a value's name (with or without prefix) or by number; written as the name.
template <typename T>
struct TJsonTraits<T, std::enable_if_t<std::is_enum_v<T>>>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, T& Out, const UEnum* Enum)
	{
		FString Text;
		if (Value.Type == EJson::String && Enum != nullptr && Value.TryGetString(Text))
		{
			const int64 Found = Enum->GetValueByNameString(Text);
			if (Found == INDEX_NONE)
			{
				return false;
			}
			Out = static_cast<T>(Found);
			return true;
		}
		using U = std::underlying_type_t<T>;
		U Raw{};
		if (Value.Type == EJson::Number && TJsonTraits<U>::Import(Value, Raw, nullptr))
		{
			Out = static_cast<T>(Raw);
			return true;
		}
		return false;
	}
	static TSharedPtr<FJsonValue> Export(const T& Value, const UEnum* Enum)
	{
		if (Enum != nullptr)
		{
			return MakeShared<FJsonValueString>(Enum->GetNameStringByValue(static_cast<int64>(Value)));
		}
		return MakeShared<FJsonValueNumber>(static_cast<int64>(Value));
	}
};

template <typename T>
struct TJsonTraits<TSoftObjectPtr<T>>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, TSoftObjectPtr<T>& Out, const UEnum*)
	{
		FString Text;
		if (Value.Type != EJson::String || !Value.TryGetString(Text))
		{
			return false;
		}
		Out = TSoftObjectPtr<T>(FSoftObjectPath(Text));
		return true;
	}
	static TSharedPtr<FJsonValue> Export(const TSoftObjectPtr<T>& Value, const UEnum*) { return MakeShared<FJsonValueString>(Value.ToString()); }
};

template <typename T>
struct TJsonTraits<TSoftClassPtr<T>>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, TSoftClassPtr<T>& Out, const UEnum*)
	{
		FString Text;
		if (Value.Type != EJson::String || !Value.TryGetString(Text))
		{
			return false;
		}
		Out = TSoftClassPtr<T>(FSoftObjectPath(Text));
		return true;
	}
	static TSharedPtr<FJsonValue> Export(const TSoftClassPtr<T>& Value, const UEnum*) { return MakeShared<FJsonValueString>(Value.ToString()); }
};

template <typename T>
struct TJsonTraits<TArray<T>, std::enable_if_t<TJsonTraits<T>::bSupported>>
{
	static constexpr bool bSupported = true;
	static bool Import(const FJsonValue& Value, TArray<T>& Out, const UEnum* Enum)
	{
		const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
		if (Value.Type != EJson::Array || !Value.TryGetArray(Elements))
		{
			return false;
		}
		TArray<T> Result;
		for (const TSharedPtr<FJsonValue>& Element : *Elements)
		{
			T Item{};
			if (!Element.IsValid() || !TJsonTraits<T>::Import(*Element, Item, Enum))
			{
				return false;
			}
			Result.Add(MoveTemp(Item));
		}
		Out = MoveTemp(Result);
		return true;
	}
	static TSharedPtr<FJsonValue> Export(const TArray<T>& Value, const UEnum* Enum)
	{
		TArray<TSharedPtr<FJsonValue>> Elements;
		for (const T& Item : Value)
		{
			Elements.Add(TJsonTraits<T>::Export(Item, Enum));
		}
		return MakeShared<FJsonValueArray>(MoveTemp(Elements));
	}
};

// Structure types that declare StaticStruct (and Super for their reflected base).
template <typename T>
concept ReflectedStruct = requires { { T::StaticStruct() } -> std::convertible_to<UScriptStruct*>; };

template <typename T>
void* UpcastStruct(T* Value, const UScriptStruct* Target)
{
	if (T::StaticStruct() == Target)
	{
		return Value;
	}
	if constexpr (requires { typename T::Super; })
	{
		if constexpr (ReflectedStruct<typename T::Super>)
		{
			return UpcastStruct<typename T::Super>(static_cast<typename T::Super*>(Value), Target);
		}
	}
	return nullptr;
}

// A member of a class, structure or parameter block.
template <typename ContainerType, typename ValueType>
class TMemberProperty : public FProperty
{
public:
	TMemberProperty(const FString& InName, ValueType ContainerType::*InMember, uint64 InFlags, UEnum* InEnum)
		: FProperty(InName, InFlags), Member(InMember), Enum(InEnum)
	{
	}

	ValueType& Value(void* Container) const { return *static_cast<ValueType*>(ContainerPtrToValuePtr(Container)); }

	virtual void* ContainerPtrToValuePtr(void* Container) const override
	{
		if constexpr (std::is_base_of_v<UObject, ContainerType>)
		{
			return &(static_cast<ContainerType*>(static_cast<UObject*>(Container))->*Member);
		}
		else
		{
			return &(static_cast<ContainerType*>(Container)->*Member);
		}
	}
	virtual bool ImportJson(const TSharedPtr<FJsonValue>& JsonValue, void* Container) const override
	{
		return JsonValue.IsValid() && TJsonTraits<ValueType>::Import(*JsonValue, Value(Container), Enum);
	}
	virtual TSharedPtr<FJsonValue> ExportJson(void* Container) const override
	{
		return TJsonTraits<ValueType>::Export(Value(Container), Enum);
	}
	virtual UScriptStruct* GetStruct() const override
	{
		if constexpr (ReflectedStruct<ValueType>)
		{
			return ValueType::StaticStruct();
		}
		return nullptr;
	}
	virtual void* GetStructValueAs(void* Container, const UScriptStruct* Type) const override
	{
		if constexpr (ReflectedStruct<ValueType>)
		{
			return UpcastStruct<ValueType>(&Value(Container), Type);
		}
		return nullptr;
	}
	virtual UEnum* GetEnum() const override { return Enum; }

private:
	ValueType ContainerType::*Member;
	UEnum* Enum;
};

template <typename ContainerType, typename ValueType>
FProperty* AddProperty(UStruct& Type, const TCHAR* Name, ValueType ContainerType::*Member, uint64 Flags = CPF_None, UEnum* Enum = nullptr)
{
	return Type.AddProperty(new TMemberProperty<ContainerType, ValueType>(Name, Member, Flags, Enum));
}

template <typename ParmsType, typename ValueType>
FProperty* AddParameter(UFunction& Function, const TCHAR* Name, ValueType ParmsType::*Member, uint64 Flags = CPF_None)
{
	return Function.AddParameter(new TMemberProperty<ParmsType, ValueType>(Name, Member, Flags | CPF_Parm, nullptr));
}

// A function of the class whose native body runs Body on the object and the parameter block.
template <typename ObjectType, typename ParmsType>
UFunction* AddFunction(UClass& Class, const TCHAR* Name, uint32 Flags, void (*Body)(ObjectType&, ParmsType&))
{
	UFunction* Function = Class.AddFunction(new UFunction(Name, Flags));
	Function->Native = [Body](UObject* Object, void* Parms) { Body(*static_cast<ObjectType*>(Object), *static_cast<ParmsType*>(Parms)); };
	return Function;
}
} // namespace KovoReflection

// A registered enum by path ("/Script/Package.EName" or "Package.EName"); null when there is none.
OBJECTS_API UEnum* FindEnumByPath(const FString& Path);
