#include "AssetRegistry/AssetRegistryModule.h"
#include "JsonObjectConverter.h"
#include "UObject/Reflection.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace
{
// Live objects by address, so that weak pointers can tell a live object from a dead one or
// from a new object at the same address.
struct FLiveObjects
{
	std::mutex Mutex;
	std::unordered_map<const UObject*, uint64> Serials;
	std::atomic<uint64> NextSerial{1};
};

FLiveObjects& LiveObjects()
{
	// Never destroyed: objects with static lifetime may die after it otherwise.
	static FLiveObjects* Objects = new FLiveObjects();
	return *Objects;
}

struct FTypeRegistry
{
	std::mutex Mutex;
	TMap<FString, UStruct*> Types;
};

FTypeRegistry& Types()
{
	static FTypeRegistry* Registry = new FTypeRegistry();
	return *Registry;
}

FString FullTypePath(const FString& Path)
{
	return Path.StartsWith(TEXT("/")) ? Path : FString(TEXT("/Script/")) + Path;
}
} // namespace

UObject::UObject()
{
	FLiveObjects& Objects = LiveObjects();
	SerialNumber = Objects.NextSerial++;
	std::lock_guard<std::mutex> Lock(Objects.Mutex);
	Objects.Serials[this] = SerialNumber;
}

UObject::UObject(const FString& InName) : UObject()
{
	Name = InName;
}

UObject::~UObject()
{
	FLiveObjects& Objects = LiveObjects();
	std::lock_guard<std::mutex> Lock(Objects.Mutex);
	Objects.Serials.erase(this);
}

UObject* KovoResolveLiveObject(UObject* Object, uint64 SerialNumber)
{
	FLiveObjects& Objects = LiveObjects();
	std::lock_guard<std::mutex> Lock(Objects.Mutex);
	auto It = Objects.Serials.find(Object);
	return It != Objects.Serials.end() && It->second == SerialNumber ? Object : nullptr;
}

UFunction* UObject::FindFunction(const FName& FunctionName) const
{
	return GetClass()->FindFunctionByName(FunctionName);
}

UFunction* UObject::FindFunctionChecked(const FName& FunctionName) const
{
	UFunction* Function = FindFunction(FunctionName);
	checkf(Function != nullptr, TEXT("Failed to find function %s in %s"), *FunctionName.ToString(), *GetName());
	return Function;
}

void UObject::ProcessEvent(UFunction* Function, void* Parms)
{
	if (Function == nullptr)
	{
		return;
	}
	int32 Callspace = FunctionCallspace::Local;
	if (Function->HasAnyFunctionFlags(FUNC_Net))
	{
		Callspace = GetFunctionCallspace(Function, nullptr);
		if ((Callspace & FunctionCallspace::Remote) != 0)
		{
			CallRemoteFunction(Function, Parms, nullptr);
		}
	}
	if ((Callspace & FunctionCallspace::Local) != 0 && Function->Native)
	{
		Function->Native(this, Parms);
	}
}

int32 UObject::GetFunctionCallspace(UFunction* /*Function*/, FFrame* /*Stack*/)
{
	return FunctionCallspace::Local;
}

bool UObject::CallRemoteFunction(UFunction* /*Function*/, void* /*Parms*/, FFrame* /*Stack*/)
{
	return false;
}

UStruct::UStruct(const TCHAR* InName, UStruct* InSuper, const TCHAR* InPackage)
	: Name(InName), Package(InPackage != nullptr ? InPackage : TEXT("")), SuperStruct(InSuper)
{
}

UStruct::~UStruct()
{
	for (FProperty* Property : Properties)
	{
		delete Property;
	}
}

FString UStruct::GetPathName() const
{
	return FString::Printf(TEXT("/Script/%s.%s"), *Package, *Name);
}

bool UStruct::IsChildOf(const UStruct* SomeBase) const
{
	for (const UStruct* Type = this; Type != nullptr; Type = Type->SuperStruct)
	{
		if (Type == SomeBase)
		{
			return true;
		}
	}
	return false;
}

TArray<FProperty*> UStruct::GetAllProperties() const
{
	TArray<FProperty*> Result = SuperStruct != nullptr ? SuperStruct->GetAllProperties() : TArray<FProperty*>();
	Result.Append(Properties);
	return Result;
}

FProperty* UStruct::FindPropertyByName(const FName& PropertyName) const
{
	for (const UStruct* Type = this; Type != nullptr; Type = Type->SuperStruct)
	{
		for (FProperty* Property : Type->Properties)
		{
			if (Property->GetFName() == PropertyName)
			{
				return Property;
			}
		}
	}
	return nullptr;
}

FProperty* UStruct::AddProperty(FProperty* Property)
{
	Properties.Add(Property);
	return Property;
}

UClass::UClass(const TCHAR* InName, UClass* InSuperClass, const TCHAR* InPackage) : UStruct(InName, InSuperClass, InPackage) {}

UClass::~UClass()
{
	for (UFunction* Function : Functions)
	{
		delete Function;
	}
}

UFunction* UClass::FindFunctionByName(const FName& FunctionName) const
{
	for (const UClass* Class = this; Class != nullptr; Class = Class->GetSuperClass())
	{
		for (UFunction* Function : Class->Functions)
		{
			if (Function->GetFName() == FunctionName)
			{
				return Function;
			}
		}
	}
	return nullptr;
}

UFunction* UClass::AddFunction(UFunction* Function)
{
	Functions.Add(Function);
	return Function;
}

UFunction::~UFunction()
{
	for (FProperty* Parameter : Parameters)
	{
		delete Parameter;
	}
}

FProperty* UFunction::FindParameter(const FName& ParameterName) const
{
	for (FProperty* Parameter : Parameters)
	{
		if (Parameter->GetFName() == ParameterName)
		{
			return Parameter;
		}
	}
	return nullptr;
}

FProperty* UFunction::AddParameter(FProperty* Parameter)
{
	Parameters.Add(Parameter);
	return Parameter;
}

UEnum::UEnum(const TCHAR* InName, const TCHAR* InPackage, ECppForm InForm, const TArray<TPair<FString, int64>>& InNames, bool bAddMax)
	: UStruct(InName, nullptr, InPackage), CppForm(InForm), Names(InNames)
{
	if (bAddMax)
	{
		int64 Max = 0;
		for (const TPair<FString, int64>& Entry : Names)
		{
			Max = FMath::Max(Max, Entry.Value + 1);
		}
		Names.Add(TPair<FString, int64>(GetName() + TEXT("_MAX"), Max));
	}
}

FString UEnum::Prefixed(const FString& Short) const
{
	return CppForm == ECppForm::Regular ? Short : GetName() + TEXT("::") + Short;
}

FName UEnum::GetNameByValue(int64 Value) const
{
	for (const TPair<FString, int64>& Entry : Names)
	{
		if (Entry.Value == Value)
		{
			return FName(Prefixed(Entry.Key));
		}
	}
	return NAME_None;
}

FString UEnum::GetNameStringByValue(int64 Value) const
{
	for (const TPair<FString, int64>& Entry : Names)
	{
		if (Entry.Value == Value)
		{
			return Entry.Key;
		}
	}
	return FString();
}

FString UEnum::GetNameStringByIndex(int32 Index) const
{
	return Names.IsValidIndex(Index) ? Names[Index].Key : FString();
}

int64 UEnum::GetValueByIndex(int32 Index) const
{
	return Names.IsValidIndex(Index) ? Names[Index].Value : INDEX_NONE;
}

int64 UEnum::GetValueByNameString(const FString& InName) const
{
	for (const TPair<FString, int64>& Entry : Names)
	{
		if (Entry.Key == InName || Prefixed(Entry.Key) == InName)
		{
			return Entry.Value;
		}
	}
	return INDEX_NONE;
}

int64 UEnum::GetMaxEnumValue() const
{
	int64 Max = 0;
	for (const TPair<FString, int64>& Entry : Names)
	{
		Max = FMath::Max(Max, Entry.Value);
	}
	return Max;
}

namespace KovoObjects
{
void RegisterType(UStruct* Type)
{
	FTypeRegistry& Registry = Types();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	Registry.Types.Add(Type->GetPathName(), Type);
}

void UnregisterType(const FString& Path, const UStruct* Type)
{
	FTypeRegistry& Registry = Types();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	UStruct** Found = Registry.Types.Find(Path);
	if (Found != nullptr && *Found == Type)
	{
		Registry.Types.Remove(Path);
	}
}
} // namespace KovoObjects

UStruct* FindTypeByPath(const FString& Path)
{
	if (Path.IsEmpty())
	{
		return nullptr;
	}
	FTypeRegistry& Registry = Types();
	std::lock_guard<std::mutex> Lock(Registry.Mutex);
	UStruct** Found = Registry.Types.Find(FullTypePath(Path));
	return Found != nullptr ? *Found : nullptr;
}

UClass* LoadClassByPath(UClass* BaseClass, const FString& Path)
{
	UStruct* Type = FindTypeByPath(Path);
	UClass* Class = dynamic_cast<UClass*>(Type);
	return Class != nullptr && (BaseClass == nullptr || Class->IsChildOf(BaseClass)) ? Class : nullptr;
}

UEnum* FindEnumByPath(const FString& Path)
{
	return dynamic_cast<UEnum*>(FindTypeByPath(Path));
}

FString FJsonObjectConverter::StandardizeCase(const FString& StringIn)
{
	FString Result = StringIn;
	if (!Result.IsEmpty())
	{
		Result[0] = FChar::ToLower(Result[0]);
	}
	return Result;
}

bool FJsonObjectConverter::JsonAttributesToUStruct(const TMap<FString, TSharedPtr<FJsonValue>>& JsonAttributes, const UStruct* StructDefinition,
	void* OutStruct, uint64 CheckFlags, uint64 SkipFlags)
{
	if (StructDefinition == nullptr || OutStruct == nullptr)
	{
		return false;
	}
	bool bResult = true;
	for (FProperty* Property : StructDefinition->GetAllProperties())
	{
		if ((CheckFlags != 0 && !Property->HasAnyPropertyFlags(CheckFlags)) || Property->HasAnyPropertyFlags(SkipFlags))
		{
			continue;
		}
		const TSharedPtr<FJsonValue>* Value = JsonAttributes.Find(Property->GetName());
		if (Value == nullptr)
		{
			continue;
		}
		if (!Property->ImportJson(*Value, OutStruct))
		{
			bResult = false;
		}
	}
	return bResult;
}
