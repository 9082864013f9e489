#include "StompModule.h"

#include <atomic>

#include "StompClientLws.h"

#include <libwebsockets.h>

DEFINE_LOG_CATEGORY(LogStomp);

IMPLEMENT_ENGINE_MODULE(FStompModule, Stomp);

namespace
{
// libwebsockets' own warnings and errors; they carry no frame content.
void EmitLwsLog(int Level, const char* Line)
{
	FString Text = FString::FromUtf8(Line);
	Text.TrimEndInline();
	if (Level & LLL_ERR)
	{
		LOG_LINE(LogStomp, Log, TEXT("libwebsockets: %s"), *Text);
	}
	else
	{
		LOG_LINE(LogStomp, Verbose, TEXT("libwebsockets: %s"), *Text);
	}
}
} // namespace

namespace
{
// Made once: a name made from text looks the text up in the name table, and Get runs every frame.
const FName& ModuleName()
{
	static const FName Name(TEXT("Stomp"));
	return Name;
}
}

// The started module, so that Get (every frame, from any thread) takes neither the module
// manager's lock nor its search; null before StartupModule ends and from ShutdownModule on.
static std::atomic<FStompModule*> StartedModule{nullptr};

FStompModule& FStompModule::Get()
{
	if (FStompModule* Module = StartedModule.load(std::memory_order_acquire))
	{
		return *Module;
	}
	return FModuleManager::LoadModuleChecked<FStompModule>(ModuleName());
}

bool FStompModule::IsAvailable()
{
	return FModuleManager::Get().IsModuleLoaded(ModuleName());
}

void FStompModule::StartupModule()
{
	lws_set_log_level(LLL_ERR | LLL_WARN, &EmitLwsLog);
	FStompClientLws::KeepReleasedThreads(true);
	TickHandle = FTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateRaw(this, &FStompModule::Tick), 0.0f);
	StartedModule.store(this, std::memory_order_release);
}

void FStompModule::ShutdownModule()
{
	StartedModule.store(nullptr, std::memory_order_release);
	FTicker::GetCoreTicker().RemoveTicker(TickHandle);
	TickHandle.Reset();
	Clients.Reset();
	// Released clients' threads that are still ending (a name lookup, say) are waited for here,
	// before the code they run can go.
	FStompClientLws::KeepReleasedThreads(false);
}

TSharedRef<IStompClient> FStompModule::CreateClient(const FString& Url)
{
	TSharedRef<FStompClientLws> Client = MakeShared<FStompClientLws>(Url);
	Clients.Add(Client);
	return Client;
}

bool FStompModule::Tick(float /*DeltaTime*/)
{
	// A handler that pumps the ticker gets nothing from here: the outer tick is still walking.
	if (bTicking)
	{
		return true;
	}
	bTicking = true;
	// Handlers may create and release clients: walk strong references taken first. Released
	// clients leave the list in place.
	int32 Kept = 0;
	// Each client is pinned straight into its slot: one reference count change to take it and
	// one to let it go, which is most of what an idle frame costs here.
	for (int32 Index = 0; Index < Clients.Num(); ++Index)
	{
		if (TickingClients.Add_GetRef(Clients[Index].Pin()).IsValid())
		{
			if (Kept != Index)
			{
				Clients[Kept] = Clients[Index];
			}
			++Kept;
		}
		else
		{
			TickingClients.Pop(false);
		}
	}
	if (Kept < Clients.Num())
	{
		Clients.RemoveAt(Kept, Clients.Num() - Kept);
	}
	for (const TSharedPtr<FStompClientLws>& Client : TickingClients)
	{
		Client->ProcessEvents();
	}
	TickingClients.Reset();
	FStompClientLws::JoinEndedThreads();
	bTicking = false;
	return true;
}
