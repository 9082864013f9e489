#include "Modules/ModuleManager.h"

#include "HAL/PlatformProcess.h"
#include "Logging/Log.h"
#include "Misc/Check.h"
#include "Misc/Paths.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <strings.h>

DEFINE_LOG_CATEGORY_STATIC(LogModuleManager, Log, All);

struct FModuleManager::FModuleInfo
{
	FName Name;
	IModuleInterface* Module = nullptr;
	void* LibraryHandle = nullptr;
	FString LibraryPath;
	// Set once StartupModule has returned; modules that a module loads from its start-up get
	// smaller numbers and are unloaded after it.
	int32 LoadOrder = -1;
};

namespace
{
	FString CoreLibraryFolder()
	{
		Dl_info Info{};
		if (::dladdr(reinterpret_cast<void*>(&CoreLibraryFolder), &Info) == 0 || Info.dli_fname == nullptr)
		{
			return FString();
		}
		FString Path = FPaths::ConvertRelativePathToFull(FString(Info.dli_fname));
		return FPaths::GetPath(Path);
	}

	// Module names ignore letter case and file names do not ("XMPP" is libXmpp.so): the exact
	// name first, then the one file of the folder that differs from it only in case.
	FString FindLibrary(const FString& Folder, const FString& LibraryName)
	{
		const FString Exact = FPaths::Combine(Folder, LibraryName);
		if (FPaths::FileExists(Exact))
		{
			return Exact;
		}
		std::error_code Error;
		const std::string Wanted = LibraryName.ToUtf8();
		for (const std::filesystem::directory_entry& Entry : std::filesystem::directory_iterator(Folder.ToUtf8(), Error))
		{
			const std::string File = Entry.path().filename().string();
			if (File.size() == Wanted.size() && ::strncasecmp(File.c_str(), Wanted.c_str(), Wanted.size()) == 0 && Entry.is_regular_file(Error))
			{
				return FPaths::Combine(Folder, FString(File.c_str()));
			}
		}
		return FString();
	}

	bool SameFolder(const FString& A, const FString& B)
	{
		FString X = A, Y = B;
		FPaths::NormalizeDirectoryName(X);
		FPaths::NormalizeDirectoryName(Y);
		return X.Equals(Y, ESearchCase::CaseSensitive);
	}
}

FModuleManager& FModuleManager::Get()
{
	// Never destroyed: engine modules register from static constructors and destructors.
	static FModuleManager* Instance = new FModuleManager();
	return *Instance;
}

FModuleManager::FModuleManager()
{
	FString ExecutableFolder(FPlatformProcess::BaseDir());
	FPaths::NormalizeDirectoryName(ExecutableFolder);
	if (!ExecutableFolder.IsEmpty())
	{
		SearchPaths.Add(ExecutableFolder);
	}
	const FString CoreFolder = CoreLibraryFolder();
	if (!CoreFolder.IsEmpty() && !SameFolder(CoreFolder, ExecutableFolder))
	{
		SearchPaths.Add(CoreFolder);
	}
}

FModuleManager::FModuleInfo* FModuleManager::FindModule(const FName& Name)
{
	for (const std::unique_ptr<FModuleInfo>& Info : Modules)
	{
		if (Info->Name == Name)
		{
			return Info.get();
		}
	}
	return nullptr;
}

IModuleInterface* FModuleManager::LoadModule(const FName InModuleName)
{
	EModuleLoadResult Ignored;
	return LoadModuleWithFailureReason(InModuleName, Ignored);
}

IModuleInterface* FModuleManager::LoadModuleWithFailureReason(const FName InModuleName, EModuleLoadResult& OutFailureReason)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	if (FModuleInfo* Loaded = FindModule(InModuleName))
	{
		OutFailureReason = EModuleLoadResult::Success;
		return Loaded->Module;
	}

	const FString Name = InModuleName.ToString();
	auto Info = std::make_unique<FModuleInfo>();
	Info->Name = InModuleName;

	const auto StaticFound = std::find_if(StaticModules.begin(), StaticModules.end(),
		[&InModuleName](const auto& Entry) { return Entry.first == InModuleName; });
	if (StaticFound != StaticModules.end())
	{
		Info->Module = StaticFound->second ? StaticFound->second() : nullptr;
		if (!Info->Module)
		{
			LOG_LINE(LogModuleManager, Error, TEXT("Module %s: its factory made no module"), *Name);
			OutFailureReason = EModuleLoadResult::FailedToInitialize;
			return nullptr;
		}
	}
	else
	{
		const FString LibraryName = FString::Printf(TEXT("lib%s.so"), *Name);
		FString LibraryPath;
		for (const FString& Folder : SearchPaths)
		{
			LibraryPath = FindLibrary(Folder, LibraryName);
			if (!LibraryPath.IsEmpty())
			{
				break;
			}
		}
		if (LibraryPath.IsEmpty())
		{
			LOG_LINE(LogModuleManager, Error, TEXT("Module %s: %s not found in the module search paths"), *Name, *LibraryName);
			OutFailureReason = EModuleLoadResult::FileNotFound;
			return nullptr;
		}

		::dlerror();
		void* Handle = ::dlopen(LibraryPath.ToUtf8().c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!Handle)
		{
			const char* Error = ::dlerror();
			LOG_LINE(LogModuleManager, Error, TEXT("Module %s: cannot open %s: %S"), *Name, *LibraryPath, Error ? Error : "unknown error");
			OutFailureReason = EModuleLoadResult::CouldNotBeLoadedByOS;
			return nullptr;
		}
		using FInitializeModule = IModuleInterface* (*)();
		::dlerror();
		auto Initialize = reinterpret_cast<FInitializeModule>(::dlsym(Handle, "InitializeModule"));
		// An engine module exports no entry point: it registers its factory from a static
		// constructor when its library loads, which opening it just did (a host that links it
		// without calling into it may have had it dropped by the linker).
		FModuleFactory Registered;
		if (!Initialize)
		{
			const auto Found = std::find_if(StaticModules.begin(), StaticModules.end(),
				[&InModuleName](const auto& Entry) { return Entry.first == InModuleName; });
			if (Found != StaticModules.end() && Found->second)
			{
				Registered = Found->second;
			}
		}
		if (!Initialize && !Registered)
		{
			const char* Error = ::dlerror();
			LOG_LINE(LogModuleManager, Error, TEXT("Module %s: %s exports no InitializeModule: %S"), *Name, *LibraryPath,
				Error ? Error : "symbol not found");
			::dlclose(Handle);
			OutFailureReason = EModuleLoadResult::FileIncompatible;
			return nullptr;
		}
		Info->Module = Initialize ? Initialize() : Registered();
		if (!Info->Module)
		{
			LOG_LINE(LogModuleManager, Error, TEXT("Module %s: %s of %s returned no module"), *Name,
				Initialize ? TEXT("InitializeModule") : TEXT("the registered factory"), *LibraryPath);
			::dlclose(Handle);
			OutFailureReason = EModuleLoadResult::FailedToInitialize;
			return nullptr;
		}
		Info->LibraryHandle = Handle;
		Info->LibraryPath = LibraryPath;
	}

	FModuleInfo* Registered = Info.get();
	Modules.push_back(std::move(Info));
	Registered->Module->StartupModule();
	Registered->LoadOrder = NextLoadOrder++;
	LOG_LINE(LogModuleManager, Verbose, TEXT("Module %s loaded"), *Name);
	OutFailureReason = EModuleLoadResult::Success;
	return Registered->Module;
}

IModuleInterface& FModuleManager::LoadModuleChecked(const FName InModuleName)
{
	IModuleInterface* Module = LoadModule(InModuleName);
	checkf(Module != nullptr, TEXT("Module %s could not be loaded"), *InModuleName.ToString());
	return *Module;
}

IModuleInterface* FModuleManager::GetModule(const FName InModuleName)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	FModuleInfo* Info = FindModule(InModuleName);
	return Info ? Info->Module : nullptr;
}

bool FModuleManager::IsModuleLoaded(const FName InModuleName)
{
	return GetModule(InModuleName) != nullptr;
}

bool FModuleManager::UnloadModule(const FName InModuleName, bool /*bIsShutdown*/)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	const auto Found = std::find_if(Modules.begin(), Modules.end(),
		[&InModuleName](const std::unique_ptr<FModuleInfo>& Info) { return Info->Name == InModuleName; });
	if (Found == Modules.end())
	{
		return false;
	}
	// Take it out first, so that the module's shut-down sees it as unloaded and cannot unload
	// it again.
	std::unique_ptr<FModuleInfo> Info = std::move(*Found);
	Modules.erase(Found);
	Info->Module->ShutdownModule();
	delete Info->Module;
	if (Info->LibraryHandle && ::dlclose(Info->LibraryHandle) != 0)
	{
		const char* Error = ::dlerror();
		LOG_LINE(LogModuleManager, Warning, TEXT("Module %s: closing %s failed: %S"), *InModuleName.ToString(), *Info->LibraryPath,
			Error ? Error : "unknown error");
	}
	LOG_LINE(LogModuleManager, Verbose, TEXT("Module %s unloaded"), *InModuleName.ToString());
	return true;
}

void FModuleManager::UnloadModulesAtShutdown()
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	std::vector<std::pair<int32, FName>> Order;
	for (const std::unique_ptr<FModuleInfo>& Info : Modules)
	{
		Order.emplace_back(Info->LoadOrder, Info->Name);
	}
	std::sort(Order.begin(), Order.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
	for (const auto& Entry : Order)
	{
		if (FModuleInfo* Info = FindModule(Entry.second))
		{
			Info->Module->PreUnloadCallback();
		}
	}
	for (const auto& Entry : Order)
	{
		UnloadModule(Entry.second, true);
	}
}

void FModuleManager::AddModuleSearchPath(const FString& Path)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	FString Folder = Path;
	FPaths::NormalizeDirectoryName(Folder);
	for (const FString& Existing : SearchPaths)
	{
		if (SameFolder(Existing, Folder))
		{
			return;
		}
	}
	SearchPaths.Add(Folder);
}

TArray<FString> FModuleManager::GetModuleSearchPaths()
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	return SearchPaths;
}

void FModuleManager::RegisterStaticModule(const FName InModuleName, FModuleFactory Factory)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	for (auto& Entry : StaticModules)
	{
		if (Entry.first == InModuleName)
		{
			Entry.second = std::move(Factory);
			return;
		}
	}
	StaticModules.emplace_back(InModuleName, std::move(Factory));
}

void FModuleManager::UnregisterStaticModule(const FName InModuleName)
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	StaticModules.erase(std::remove_if(StaticModules.begin(), StaticModules.end(),
							[&InModuleName](const auto& Entry) { return Entry.first == InModuleName; }),
		StaticModules.end());
}

TArray<FName> FModuleManager::GetLoadedModuleNames()
{
	std::lock_guard<std::recursive_mutex> Lock(Mutex);
	TArray<FName> Names;
	for (const std::unique_ptr<FModuleInfo>& Info : Modules)
	{
		Names.Add(Info->Name);
	}
	return Names;
}

FStaticModuleRegistrant::FStaticModuleRegistrant(const TCHAR* ModuleName, FModuleFactory Factory) : Name(ModuleName)
{
	FModuleManager::Get().RegisterStaticModule(Name, std::move(Factory));
}

FStaticModuleRegistrant::~FStaticModuleRegistrant()
{
	FModuleManager::Get().UnregisterStaticModule(Name);
}
