#include "StompModule.h"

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

FStompModule& FStompModule::Get()
{
	return FModuleManager::LoadModuleChecked<FStompModule>(TEXT("Stomp"));
}

bool FStompModule::IsAvailable()
{
	return FModuleManager::Get().IsModuleLoaded(TEXT("Stomp"));
}

void FStompModule::StartupModule()
{
	lws_set_log_level(LLL_ERR | LLL_WARN, &EmitLwsLog);
	TickHandle = FTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateRaw(this, &FStompModule::Tick), 0.0f);
}

void FStompModule::ShutdownModule()
{
	FTicker::GetCoreTicker().RemoveTicker(TickHandle);
	TickHandle.Reset();
	Clients.Reset();
}

TSharedRef<IStompClient> FStompModule::CreateClient(const FString& Url)
{
	TSharedRef<FStompClientLws> Client = MakeShared<FStompClientLws>(Url);
	Clients.Add(Client);
	return Client;
}

bool FStompModule::Tick(float /*DeltaTime*/)
{
	// Handlers may create and release clients: walk strong references taken first.
	TArray<TSharedRef<FStompClientLws>> Live;
	TArray<TWeakPtr<FStompClientLws>> Kept;
	for (const TWeakPtr<FStompClientLws>& Weak : Clients)
	{
		if (TSharedPtr<FStompClientLws> Client = Weak.Pin())
		{
			Live.Add(Client.ToSharedRef());
			Kept.Add(Weak);
		}
	}
	Clients = MoveTemp(Kept);
	for (const TSharedRef<FStompClientLws>& Client : Live)
	{
		Client->ProcessEvents();
	}
	return true;
}
