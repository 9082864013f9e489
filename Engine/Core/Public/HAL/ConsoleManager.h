// Console variables and commands, and self-registering exec handlers.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Delegates/Delegate.h"
#include "Logging/Log.h"
#include "Strings/String.h"

#include <atomic>
#include <mutex>
#include <type_traits>

class UWorld;

enum EConsoleVariableFlags
{
	ECVF_Default = 0x0,
	ECVF_Cheat = 0x1,
	ECVF_ReadOnly = 0x4,
	ECVF_Unregistered = 0x8,
	ECVF_RenderThreadSafe = 0x20,
	ECVF_Scalability = 0x40,

	ECVF_SetByConstructor = 0x00000000,
	ECVF_SetByCode = 0x0A000000,
	ECVF_SetByConsole = 0x0C000000,
};

class IConsoleVariable;
class IConsoleCommand;

class CORE_API IConsoleObject
{
public:
	virtual ~IConsoleObject() = default;
	virtual const TCHAR* GetHelp() const = 0;
	virtual void SetHelp(const TCHAR* Help) = 0;
	virtual EConsoleVariableFlags GetFlags() const = 0;
	virtual IConsoleVariable* AsVariable() { return nullptr; }
	virtual IConsoleCommand* AsCommand() { return nullptr; }
};

class CORE_API IConsoleVariable : public IConsoleObject
{
public:
	// Text is read as the variable's type: integers like atoi, floats like atof, bools as
	// True/False/Yes/No/On/Off or a number.
	virtual void Set(const TCHAR* Value, EConsoleVariableFlags SetBy = ECVF_SetByCode) = 0;
	virtual int32 GetInt() const = 0;
	virtual float GetFloat() const = 0;
	virtual bool GetBool() const = 0;
	virtual FString GetString() const = 0;
	IConsoleVariable* AsVariable() override { return this; }

	void Set(int32 Value, EConsoleVariableFlags SetBy = ECVF_SetByCode);
	void Set(float Value, EConsoleVariableFlags SetBy = ECVF_SetByCode);
	void Set(bool Value, EConsoleVariableFlags SetBy = ECVF_SetByCode);
	void Set(const FString& Value, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(*Value, SetBy); }
};

DECLARE_DELEGATE(FConsoleCommandDelegate);
DECLARE_DELEGATE_OneParam(FConsoleCommandWithArgsDelegate, const TArray<FString>&);
DECLARE_DELEGATE_ThreeParams(FConsoleCommandWithWorldArgsAndOutputDeviceDelegate, const TArray<FString>&, UWorld*, FOutputDevice&);

class CORE_API IConsoleCommand : public IConsoleObject
{
public:
	// Runs the command; true when it ran.
	virtual bool Execute(const TArray<FString>& Args, UWorld* InWorld, FOutputDevice& OutputDevice) = 0;
	IConsoleCommand* AsCommand() override { return this; }
};

namespace KovoConsole
{
	// Typed storage of a console variable; integers, floats and bools are atomics so any
	// thread may read them, strings sit behind a lock.
	template <typename T>
	class TConsoleVariable final : public IConsoleVariable
	{
		static_assert(std::is_same_v<T, int32> || std::is_same_v<T, float> || std::is_same_v<T, bool> ||
						  std::is_same_v<T, FString>,
			"console variables are int32, float, bool or FString");

	public:
		TConsoleVariable(const T& Default, const TCHAR* InHelp, EConsoleVariableFlags InFlags)
			: Help(InHelp ? InHelp : TEXT("")), Flags(InFlags)
		{
			SetValue(Default);
		}

		const TCHAR* GetHelp() const override { return *Help; }
		void SetHelp(const TCHAR* InHelp) override { Help = InHelp ? InHelp : TEXT(""); }
		EConsoleVariableFlags GetFlags() const override { return Flags; }

		void Set(const TCHAR* Text, EConsoleVariableFlags SetBy = ECVF_SetByCode) override;
		using IConsoleVariable::Set;
		int32 GetInt() const override;
		float GetFloat() const override;
		bool GetBool() const override;
		FString GetString() const override;

		T GetValue() const
		{
			if constexpr (std::is_same_v<T, FString>)
			{
				std::lock_guard<std::mutex> Lock(StringMutex);
				return StringValue;
			}
			else
			{
				return Value.load();
			}
		}
		void SetValue(const T& NewValue)
		{
			if constexpr (std::is_same_v<T, FString>)
			{
				std::lock_guard<std::mutex> Lock(StringMutex);
				StringValue = NewValue;
			}
			else
			{
				Value.store(NewValue);
			}
		}

		// Registrations of the same name share the variable; the last unregistration deletes it.
		int32 RefCount = 1;

	private:
		FString Help;
		EConsoleVariableFlags Flags;
		std::atomic<std::conditional_t<std::is_same_v<T, FString>, int32, T>> Value{};
		mutable std::mutex StringMutex;
		FString StringValue;
	};

	extern template class TConsoleVariable<int32>;
	extern template class TConsoleVariable<float>;
	extern template class TConsoleVariable<bool>;
	extern template class TConsoleVariable<FString>;
}

class CORE_API IConsoleManager
{
public:
	static IConsoleManager& Get();
	virtual ~IConsoleManager() = default;

	// Registering a name that exists with the same type returns the existing variable (and
	// keeps its value); a name taken by another type or a command gives nullptr and a Warning.
	virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, float DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, bool DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const FString& DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default) = 0;
	IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const TCHAR* DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default)
	{
		return RegisterConsoleVariable(Name, FString(DefaultValue), Help, Flags);
	}

	virtual IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandDelegate& Command, uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithArgsDelegate& Command, uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithWorldArgsAndOutputDeviceDelegate& Command, uint32 Flags = ECVF_Default) = 0;

	// Names match ignoring case.
	virtual IConsoleVariable* FindConsoleVariable(const TCHAR* Name) const = 0;
	virtual IConsoleObject* FindConsoleObject(const TCHAR* Name) const = 0;
	virtual void UnregisterConsoleObject(IConsoleObject* Object) = 0;
	virtual void UnregisterConsoleObject(const TCHAR* Name) = 0;

	// "Name" writes a variable's value to Ar, "Name Value" sets it, "Name Args..." runs a
	// command. True when Input named a console object.
	virtual bool ProcessUserConsoleInput(const TCHAR* Input, FOutputDevice& Ar, UWorld* InWorld) = 0;
};

// A console variable registered for the lifetime of the object (normally a static object, so
// from the load of its module to its unload).
template <typename T>
class TAutoConsoleVariable
{
public:
	TAutoConsoleVariable(const TCHAR* Name, const T& DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default)
	{
		IConsoleVariable* Registered = IConsoleManager::Get().RegisterConsoleVariable(Name, DefaultValue, Help, Flags);
		Variable = static_cast<KovoConsole::TConsoleVariable<T>*>(Registered);
		if (!Variable)
		{
			// The name is taken by another kind of object: keep a private variable so reads work.
			Variable = new KovoConsole::TConsoleVariable<T>(DefaultValue, Help, static_cast<EConsoleVariableFlags>(Flags));
			bOwned = true;
		}
	}
	~TAutoConsoleVariable()
	{
		if (bOwned)
		{
			delete Variable;
		}
		else
		{
			IConsoleManager::Get().UnregisterConsoleObject(Variable);
		}
	}
	TAutoConsoleVariable(const TAutoConsoleVariable&) = delete;
	TAutoConsoleVariable& operator=(const TAutoConsoleVariable&) = delete;

	T GetValueOnGameThread() const { return Variable->GetValue(); }
	T GetValueOnAnyThread(bool = false) const { return Variable->GetValue(); }
	IConsoleVariable* AsVariable() const { return Variable; }
	IConsoleVariable* operator->() const { return Variable; }

private:
	KovoConsole::TConsoleVariable<T>* Variable = nullptr;
	bool bOwned = false;
};

// A console command registered for the lifetime of the object.
class CORE_API FAutoConsoleCommand
{
public:
	FAutoConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandDelegate& Command, uint32 Flags = ECVF_Default);
	FAutoConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithArgsDelegate& Command, uint32 Flags = ECVF_Default);
	FAutoConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithWorldArgsAndOutputDeviceDelegate& Command, uint32 Flags = ECVF_Default);
	~FAutoConsoleCommand();
	FAutoConsoleCommand(const FAutoConsoleCommand&) = delete;
	FAutoConsoleCommand& operator=(const FAutoConsoleCommand&) = delete;

	IConsoleCommand* AsCommand() const { return Command; }

private:
	IConsoleCommand* Command = nullptr;
};

// An exec handler that is registered while it exists.
class CORE_API FSelfRegisteringExec
{
public:
	FSelfRegisteringExec();
	virtual ~FSelfRegisteringExec();
	FSelfRegisteringExec(const FSelfRegisteringExec&) = delete;
	FSelfRegisteringExec& operator=(const FSelfRegisteringExec&) = delete;

	// True when the handler took the command.
	virtual bool Exec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar) = 0;

	// Offers Cmd to each registered handler in registration order until one takes it.
	static bool StaticExec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar);
};

// Collects everything written to it as text (each line followed by "\n" while the device
// emits line terminators).
class CORE_API FStringOutputDevice : public FString, public FOutputDevice
{
public:
	FStringOutputDevice() = default;
	explicit FStringOutputDevice(const TCHAR* InStr) : FString(InStr) {}

	void Serialize(const TCHAR* Text, ELogVerbosity::Type Verbosity, const FName& Category) override;
	const FString& GetText() const { return *this; }
};
