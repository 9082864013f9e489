// Modules: the module interface, the module manager and the macros that make a module.
//
// A plug-in built as its own shared library uses IMPLEMENT_MODULE, which exports
// InitializeModule; the manager finds lib<Name>.so in its search paths and opens it. An engine
// module linked into the host uses IMPLEMENT_ENGINE_MODULE, which registers a factory at load
// so that LoadModule finds it without opening a library.
#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Strings/Name.h"
#include "Strings/String.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IModuleInterface
{
public:
	virtual ~IModuleInterface() = default;
	virtual void StartupModule() {}
	virtual void PreUnloadCallback() {}
	virtual void PostLoadCallback() {}
	virtual void ShutdownModule() {}
	virtual bool SupportsDynamicReloading() { return false; }
	virtual bool SupportsAutomaticShutdown() { return false; }
	virtual bool IsGameModule() const { return false; }
};

class FDefaultModuleImpl : public IModuleInterface
{
};

class FDefaultGameModuleImpl : public FDefaultModuleImpl
{
public:
	bool IsGameModule() const override { return true; }
};

enum class EModuleLoadResult
{
	Success,
	FileNotFound,
	FileIncompatible,
	CouldNotBeLoadedByOS,
	FailedToInitialize,
};

using FModuleFactory = std::function<IModuleInterface*()>;

class CORE_API FModuleManager
{
public:
	static FModuleManager& Get();

	// The loaded module, loading it when needed; nullptr (with an Error line) when it cannot
	// be loaded. Never ends the process.
	IModuleInterface* LoadModule(const FName InModuleName);
	IModuleInterface* LoadModuleWithFailureReason(const FName InModuleName, EModuleLoadResult& OutFailureReason);
	// As LoadModule; a module that cannot be loaded is a fatal error.
	IModuleInterface& LoadModuleChecked(const FName InModuleName);
	// The loaded module or nullptr; never loads.
	IModuleInterface* GetModule(const FName InModuleName);
	bool IsModuleLoaded(const FName InModuleName);
	// ShutdownModule, delete, and close its library. False when it was not loaded.
	bool UnloadModule(const FName InModuleName, bool bIsShutdown = false);
	// PreUnloadCallback on every module, then unloads them all in reverse load order.
	void UnloadModulesAtShutdown();

	// Folders searched, in order, for lib<Name>.so. By default the folder of the running
	// executable and the folder of the Core library.
	void AddModuleSearchPath(const FString& Path);
	TArray<FString> GetModuleSearchPaths();

	// A module linked into the process; LoadModule creates it with Factory. Registering a name
	// again replaces the factory (modules already loaded are not affected).
	void RegisterStaticModule(const FName InModuleName, FModuleFactory Factory);
	void UnregisterStaticModule(const FName InModuleName);

	TArray<FName> GetLoadedModuleNames();

	template <typename TModuleInterface>
	static TModuleInterface* GetModulePtr(const FName ModuleName)
	{
		return static_cast<TModuleInterface*>(Get().GetModule(ModuleName));
	}
	template <typename TModuleInterface>
	static TModuleInterface& GetModuleChecked(const FName ModuleName)
	{
		IModuleInterface* Module = Get().GetModule(ModuleName);
		CORE_ASSERT(Module != nullptr);
		return *static_cast<TModuleInterface*>(Module);
	}
	template <typename TModuleInterface>
	static TModuleInterface* LoadModulePtr(const FName ModuleName)
	{
		return static_cast<TModuleInterface*>(Get().LoadModule(ModuleName));
	}
	template <typename TModuleInterface>
	static TModuleInterface& LoadModuleChecked(const FName ModuleName)
	{
		return static_cast<TModuleInterface&>(Get().LoadModuleChecked(ModuleName));
	}

private:
	FModuleManager();
	struct FModuleInfo;
	FModuleInfo* FindModule(const FName& Name);

	std::recursive_mutex Mutex;
	std::vector<std::unique_ptr<FModuleInfo>> Modules;
	std::vector<std::pair<FName, FModuleFactory>> StaticModules;
	TArray<FString> SearchPaths;
	int32 NextLoadOrder = 0;
};

// Registers a linked module's factory while the object exists.
class CORE_API FStaticModuleRegistrant
{
public:
	FStaticModuleRegistrant(const TCHAR* ModuleName, FModuleFactory Factory);
	~FStaticModuleRegistrant();
	FStaticModuleRegistrant(const FStaticModuleRegistrant&) = delete;
	FStaticModuleRegistrant& operator=(const FStaticModuleRegistrant&) = delete;

private:
	FName Name;
};

#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName) \
	extern "C" __attribute__((visibility("default"))) IModuleInterface* InitializeModule() \
	{ \
		return new ModuleImplClass(); \
	}

#define IMPLEMENT_ENGINE_MODULE(ModuleImplClass, ModuleName) \
	static ::FStaticModuleRegistrant ModuleRegistrant##ModuleName( \
		TEXT(#ModuleName), []() -> IModuleInterface* { return new ModuleImplClass(); });

#define IMPLEMENT_GAME_MODULE(ModuleImplClass, ModuleName) IMPLEMENT_MODULE(ModuleImplClass, ModuleName)
