/*
 * Keeps the registry of named console variables and commands, and a separate list of
 * self-registering exec handlers. Console input is split into a name and a remainder: a variable
 * is printed or set from the remainder, a command gets it as arguments. The int32, float and bool
 * setters convert to text, which each variable type parses for itself. The registry owns its
 * objects and counts repeated registrations of a variable. Both lists sit behind recursive mutexes
 * and are never destroyed, so static objects can use them during startup and shutdown.
 */
#include "HAL/ConsoleManager.h"

#include "Misc/Parse.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
	// Words are tried first, then the text is read as a number: "0.5" is true, while "0", empty
	// text and a word such as "maybe" parse to zero and are false.
	bool ReadBoolText(const TCHAR* Text)
	{
		const FString Value = FString(Text).TrimStartAndEnd();
		if (Value == TEXT("true") || Value == TEXT("yes") || Value == TEXT("on"))
		{
			return true;
		}
		if (Value == TEXT("false") || Value == TEXT("no") || Value == TEXT("off"))
		{
			return false;
		}
		return FCString::Atof(*Value) != 0.0f;
	}
}

namespace KovoConsole
{
	// The variable's type picks the parser at compile time, and the flags argument has no effect
	// here. Text that does not start with a number becomes 0 in an int32 variable, so "true"
	// stores 0 there but true in a bool variable.
	template <typename T>
	void TConsoleVariable<T>::Set(const TCHAR* Text, EConsoleVariableFlags)
	{
		if constexpr (std::is_same_v<T, int32>)
		{
			SetValue(FCString::Atoi(Text));
		}
		else if constexpr (std::is_same_v<T, float>)
		{
			SetValue(FCString::Atof(Text));
		}
		else if constexpr (std::is_same_v<T, bool>)
		{
			SetValue(ReadBoolText(Text));
		}
		else
		{
			SetValue(FString(Text));
		}
	}

	template <typename T>
	int32 TConsoleVariable<T>::GetInt() const
	{
		if constexpr (std::is_same_v<T, FString>)
		{
			return FCString::Atoi(*GetValue());
		}
		else
		{
			// A float loses its fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
			return static_cast<int32>(GetValue());
		}
	}

	template <typename T>
	float TConsoleVariable<T>::GetFloat() const
	{
		if constexpr (std::is_same_v<T, FString>)
		{
			return FCString::Atof(*GetValue());
		}
		else
		{
			return static_cast<float>(GetValue());
		}
	}

	template <typename T>
	bool TConsoleVariable<T>::GetBool() const
	{
		if constexpr (std::is_same_v<T, FString>)
		{
			return ReadBoolText(*GetValue());
		}
		else
		{
			// A non-zero fraction counts as true, so 0.5 is true here although GetInt gives 0 for
			// it.
			return GetValue() != 0;
		}
	}

	template <typename T>
	FString TConsoleVariable<T>::GetString() const
	{
		if constexpr (std::is_same_v<T, FString>)
		{
			return GetValue();
		}
		else if constexpr (std::is_same_v<T, bool>)
		{
			return GetValue() ? FString(TEXT("true")) : FString(TEXT("false"));
		}
		else if constexpr (std::is_same_v<T, int32>)
		{
			return FString::Printf(TEXT("%d"), GetValue());
		}
		else
		{
			return FString::SanitizeFloat(GetValue());
		}
	}

	// The member bodies above are visible only in this file, so other files can link against just
	// these four types. A further type needs its own line here, a fitting branch in the members
	// and a case in FConsoleManager::Release.
	template class TConsoleVariable<int32>;
	template class TConsoleVariable<float>;
	template class TConsoleVariable<bool>;
	template class TConsoleVariable<FString>;
}

void IConsoleVariable::Set(int32 Value, EConsoleVariableFlags SetBy)
{
	Set(*FString::Printf(TEXT("%d"), Value), SetBy);
}

void IConsoleVariable::Set(float Value, EConsoleVariableFlags SetBy)
{
	// Nine significant digits are enough for a float to survive the trip through text unchanged.
	Set(*FString::Printf(TEXT("%.9g"), Value), SetBy);
}

void IConsoleVariable::Set(bool Value, EConsoleVariableFlags SetBy)
{
	// Digits rather than words, because an int32 or float variable would parse "true" as 0.
	Set(Value ? TEXT("1") : TEXT("0"), SetBy);
}

namespace
{
	// Carries one command's delegate in one of three slots. The slots are public because the
	// manager's matching RegisterConsoleCommand overload fills its slot after construction.
	class FConsoleCommand final : public IConsoleCommand
	{
	public:
		FConsoleCommand(const TCHAR* InHelp, EConsoleVariableFlags InFlags) : Help(InHelp ? InHelp : TEXT("")), Flags(InFlags) {}

		// The pointer refers to Help's own buffer, so it must not be kept across a SetHelp call.
		const TCHAR* GetHelp() const override { return *Help; }
		void SetHelp(const TCHAR* InHelp) override { Help = InHelp ? InHelp : TEXT(""); }
		EConsoleVariableFlags GetFlags() const override { return Flags; }

		bool Execute(const TArray<FString>& Args, UWorld* InWorld, FOutputDevice& OutputDevice) override
		{
			// The slots are tried in a fixed order and the first bound one runs. With none bound
			// the result is false, which ProcessUserConsoleInput hands on as unhandled input.
			if (Plain.IsBound())
			{
				Plain.Execute();
				return true;
			}
			if (WithArgs.IsBound())
			{
				WithArgs.Execute(Args);
				return true;
			}
			if (WithWorld.IsBound())
			{
				WithWorld.Execute(Args, InWorld, OutputDevice);
				return true;
			}
			return false;
		}

		FConsoleCommandDelegate Plain;
		FConsoleCommandWithArgsDelegate WithArgs;
		FConsoleCommandWithWorldArgsAndOutputDeviceDelegate WithWorld;

	private:
		FString Help;
		EConsoleVariableFlags Flags;
	};

	// Ties a name to an object the manager owns; Release deletes Object when the entry goes.
	struct FEntry
	{
		FString Name;
		IConsoleObject* Object;
	};

	// Entries is read and changed only under Mutex, but the lock is dropped before a found object
	// is used. A returned pointer is therefore good only until that object is unregistered and
	// deleted.
	class FConsoleManager final : public IConsoleManager
	{
	public:
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return RegisterVariable<int32>(Name, DefaultValue, Help, Flags);
		}
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, float DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return RegisterVariable<float>(Name, DefaultValue, Help, Flags);
		}
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, bool DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return RegisterVariable<bool>(Name, DefaultValue, Help, Flags);
		}
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const FString& DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return RegisterVariable<FString>(Name, DefaultValue, Help, Flags);
		}

		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandDelegate& Command, uint32 Flags) override
		{
			FConsoleCommand* Created = NewCommand(Name, Help, Flags);
			// Null means the name was already taken; there is nothing to bind and the caller
			// receives the null.
			if (Created)
			{
				Created->Plain = Command;
			}
			return Created;
		}
		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithArgsDelegate& Command, uint32 Flags) override
		{
			FConsoleCommand* Created = NewCommand(Name, Help, Flags);
			if (Created)
			{
				Created->WithArgs = Command;
			}
			return Created;
		}
		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help,
			const FConsoleCommandWithWorldArgsAndOutputDeviceDelegate& Command, uint32 Flags) override
		{
			FConsoleCommand* Created = NewCommand(Name, Help, Flags);
			if (Created)
			{
				Created->WithWorld = Command;
			}
			return Created;
		}

		IConsoleVariable* FindConsoleVariable(const TCHAR* Name) const override
		{
			IConsoleObject* Object = FindConsoleObject(Name);
			return Object ? Object->AsVariable() : nullptr;
		}

		IConsoleObject* FindConsoleObject(const TCHAR* Name) const override
		{
			std::lock_guard<std::recursive_mutex> Lock(Mutex);
			const FEntry* Entry = FindEntry(Name);
			return Entry ? Entry->Object : nullptr;
		}

		void UnregisterConsoleObject(IConsoleObject* Object) override
		{
			if (Object == nullptr)
			{
				return;
			}
			std::lock_guard<std::recursive_mutex> Lock(Mutex);
			// Compares addresses without touching Object, so a pointer that is not listed is
			// simply ignored.
			const auto Found = std::find_if(Entries.begin(), Entries.end(), [Object](const FEntry& E) { return E.Object == Object; });
			if (Found != Entries.end())
			{
				Release(Found);
			}
		}

		void UnregisterConsoleObject(const TCHAR* Name) override
		{
			std::lock_guard<std::recursive_mutex> Lock(Mutex);
			const auto Found = std::find_if(Entries.begin(), Entries.end(), [Name](const FEntry& E) { return E.Name == Name; });
			if (Found != Entries.end())
			{
				Release(Found);
			}
		}

		bool ProcessUserConsoleInput(const TCHAR* Input, FOutputDevice& Ar, UWorld* InWorld) override
		{
			const TCHAR* Stream = Input;
			FString Name;
			// Token moves Stream past the name, leaving it at the value or the arguments.
			if (!FParse::Token(Stream, Name, false))
			{
				return false;
			}
			IConsoleObject* Object = FindConsoleObject(*Name);
			if (!Object)
			{
				return false;
			}
			if (IConsoleVariable* Variable = Object->AsVariable())
			{
				// The remainder is taken whole, not as tokens, so a value may contain spaces. An
				// empty remainder is a query and is answered before the read-only test, which lets
				// read-only variables still be printed.
				const FString Rest = FString(Stream).TrimStartAndEnd();
				if (Rest.IsEmpty())
				{
					Ar.Logf(TEXT("%s = \"%s\""), *Name, *Variable->GetString());
				}
				else if (Variable->GetFlags() & ECVF_ReadOnly)
				{
					Ar.Logf(ELogVerbosity::Warning, TEXT("%s is read only"), *Name);
				}
				else
				{
					Variable->Set(*Rest, ECVF_SetByConsole);
					// Prints the value read back, which shows what the text became: "12abc" set on
					// an int32 variable shows 12.
					Ar.Logf(TEXT("%s = \"%s\""), *Name, *Variable->GetString());
				}
				return true;
			}
			if (IConsoleCommand* Command = Object->AsCommand())
			{
				TArray<FString> Args;
				FString Arg;
				while (FParse::Token(Stream, Arg, true))
				{
					Args.Add(Arg);
				}
				return Command->Execute(Args, InWorld, Ar);
			}
			return false;
		}

	private:
		// The caller must hold Mutex. The result points into Entries and must not be used after
		// the next insertion or removal.
		const FEntry* FindEntry(const TCHAR* Name) const
		{
			for (const FEntry& Entry : Entries)
			{
				if (Entry.Name == Name)
				{
					return &Entry;
				}
			}
			return nullptr;
		}

		template <typename T>
		IConsoleVariable* RegisterVariable(const TCHAR* Name, const T& DefaultValue, const TCHAR* Help, uint32 Flags)
		{
			using FVariable = KovoConsole::TConsoleVariable<T>;
			std::lock_guard<std::recursive_mutex> Lock(Mutex);
			if (const FEntry* Existing = FindEntry(Name))
			{
				// The same name with the same value type shares one object: the count goes up, the
				// current value, help and flags stay, and the new DefaultValue is ignored. A
				// different type, such as float over int32, or a command under that name fails the
				// cast and yields null.
				if (FVariable* Same = dynamic_cast<FVariable*>(Existing->Object))
				{
					++Same->RefCount;
					return Same;
				}
				LOG_LINE(LogCore, Warning, TEXT("Console object %s exists already as another kind; not registered again"), Name);
				return nullptr;
			}
			FVariable* Created = new FVariable(DefaultValue, Help, static_cast<EConsoleVariableFlags>(Flags));
			Entries.push_back({FString(Name), Created});
			return Created;
		}

		FConsoleCommand* NewCommand(const TCHAR* Name, const TCHAR* Help, uint32 Flags)
		{
			std::lock_guard<std::recursive_mutex> Lock(Mutex);
			// Commands are not shared or counted, so a taken name is refused whatever kind of
			// object holds it.
			if (FindEntry(Name))
			{
				LOG_LINE(LogCore, Warning, TEXT("Console object %s exists already; command not registered"), Name);
				return nullptr;
			}
			FConsoleCommand* Created = new FConsoleCommand(Help, static_cast<EConsoleVariableFlags>(Flags));
			Entries.push_back({FString(Name), Created});
			return Created;
		}

		// Drops one registration; the object is deleted with its last one.
		void Release(std::vector<FEntry>::iterator Found)
		{
			// Saved first because erasing the entry makes Found unusable.
			IConsoleObject* Object = Found->Object;
			int32* RefCount = nullptr;
			// RefCount is reached through the concrete variable type, so each one has to be tried.
			// A command matches none, leaves the pointer null and is removed at once.
			if (auto* V = dynamic_cast<KovoConsole::TConsoleVariable<int32>*>(Object)) RefCount = &V->RefCount;
			else if (auto* F = dynamic_cast<KovoConsole::TConsoleVariable<float>*>(Object)) RefCount = &F->RefCount;
			else if (auto* B = dynamic_cast<KovoConsole::TConsoleVariable<bool>*>(Object)) RefCount = &B->RefCount;
			else if (auto* S = dynamic_cast<KovoConsole::TConsoleVariable<FString>*>(Object)) RefCount = &S->RefCount;
			// With a count of 2 the first release stops here and the second goes on to delete.
			if (RefCount && --*RefCount > 0)
			{
				return;
			}
			Entries.erase(Found);
			delete Object;
		}

		// Mutable because the const lookups lock it too.
		mutable std::recursive_mutex Mutex;
		std::vector<FEntry> Entries;
	};
}

IConsoleManager& IConsoleManager::Get()
{
	// Never destroyed: auto-registered objects unregister from static destructors.
	static FConsoleManager* Instance = new FConsoleManager();
	return *Instance;
}

// ---------------------------------------------------------------------------------------------

FAutoConsoleCommand::FAutoConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandDelegate& InCommand, uint32 Flags)
	: Command(IConsoleManager::Get().RegisterConsoleCommand(Name, Help, InCommand, Flags))
{
}

FAutoConsoleCommand::FAutoConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithArgsDelegate& InCommand, uint32 Flags)
	: Command(IConsoleManager::Get().RegisterConsoleCommand(Name, Help, InCommand, Flags))
{
}

FAutoConsoleCommand::FAutoConsoleCommand(const TCHAR* Name, const TCHAR* Help,
	const FConsoleCommandWithWorldArgsAndOutputDeviceDelegate& InCommand, uint32 Flags)
	: Command(IConsoleManager::Get().RegisterConsoleCommand(Name, Help, InCommand, Flags))
{
}

FAutoConsoleCommand::~FAutoConsoleCommand()
{
	// Command is null if the name was already taken. The manager ignores null, so whatever holds
	// the name stays registered.
	IConsoleManager::Get().UnregisterConsoleObject(Command);
}

// ---------------------------------------------------------------------------------------------

namespace
{
	struct FExecRegistry
	{
		// Recursive because StaticExec holds it while handlers run, and a handler that creates or
		// destroys another on the same thread locks it again.
		std::recursive_mutex Mutex;
		std::vector<FSelfRegisteringExec*> Handlers;
	};

	// A function-local static is built on first use, so handlers constructed during static
	// initialisation of other files find it ready.
	FExecRegistry& ExecRegistry()
	{
		static FExecRegistry* Instance = new FExecRegistry();
		return *Instance;
	}
}

FSelfRegisteringExec::FSelfRegisteringExec()
{
	FExecRegistry& R = ExecRegistry();
	std::lock_guard<std::recursive_mutex> Lock(R.Mutex);
	R.Handlers.push_back(this);
}

FSelfRegisteringExec::~FSelfRegisteringExec()
{
	FExecRegistry& R = ExecRegistry();
	std::lock_guard<std::recursive_mutex> Lock(R.Mutex);
	R.Handlers.erase(std::remove(R.Handlers.begin(), R.Handlers.end(), this), R.Handlers.end());
}

bool FSelfRegisteringExec::StaticExec(UWorld* InWorld, const TCHAR* Cmd, FOutputDevice& Ar)
{
	FExecRegistry& R = ExecRegistry();
	std::lock_guard<std::recursive_mutex> Lock(R.Mutex);
	// By index: a handler may unregister itself or another while it runs.
	for (size_t Index = 0; Index < R.Handlers.size(); ++Index)
	{
		// Handlers are asked in registration order, and the first to return true ends the search.
		if (R.Handlers[Index]->Exec(InWorld, Cmd, Ar))
		{
			return true;
		}
	}
	return false;
}

void FStringOutputDevice::Serialize(const TCHAR* Text, ELogVerbosity::Type, const FName&)
{
	// The device is itself the string, so text is appended to the object; verbosity and category
	// are dropped.
	FString::operator+=(Text);
	if (bAutoEmitLineTerminator)
	{
		FString::operator+=(TEXT("\n"));
	}
}
