/*
 * Reads the default URL parts from the engine configuration and keeps a process-wide,
 * mutex-guarded table of net driver ports by instance name.
 */
#include "OnlineSubsystemUtils.h"

#include "Misc/ConfigCacheIni.h"

#include <mutex>

namespace
{
	struct FNetDriverPorts
	{
		std::mutex Mutex;
		TMap<FName, int32> Ports;
	};

	FNetDriverPorts& NetDriverPorts()
	{
		// Allocated once and never deleted, so the table remains usable by code that runs during
		// static destruction.
		static FNetDriverPorts* Instance = new FNetDriverPorts();
		return *Instance;
	}
}

void FUrlConfig::Init()
{
	if (GConfig == nullptr)
	{
		return;
	}
	const TCHAR* Section = TEXT("URL");
	GConfig->GetString(Section, TEXT("Protocol"), DefaultProtocol, GEngineIni);
	GConfig->GetString(Section, TEXT("Name"), DefaultName, GEngineIni);
	GConfig->GetString(Section, TEXT("Host"), DefaultHost, GEngineIni);
	GConfig->GetString(Section, TEXT("Portal"), DefaultPortal, GEngineIni);
	GConfig->GetString(Section, TEXT("SaveExt"), DefaultSaveExt, GEngineIni);
	GConfig->GetInt(Section, TEXT("Port"), DefaultPort, GEngineIni);
}

int32 GetPortFromNetDriver(FName InstanceName)
{
	FNetDriverPorts& State = NetDriverPorts();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	const int32* Port = State.Ports.Find(InstanceName);
	return Port ? *Port : 0;
}

void SetNetDriverPort(FName InstanceName, int32 Port)
{
	FNetDriverPorts& State = NetDriverPorts();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	// Zero or a negative port removes the entry, and GetPortFromNetDriver then returns 0, its
	// value for an unknown name.
	if (Port > 0)
	{
		State.Ports.Add(InstanceName, Port);
	}
	else
	{
		State.Ports.Remove(InstanceName);
	}
}
