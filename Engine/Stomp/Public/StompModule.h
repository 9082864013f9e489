// The Stomp module ("Stomp"): STOMP 1.2 clients over WebSocket (libwebsockets).
//
// URLs are "ws://host[:port][/path]" (plain, port 80 by default) and "wss://host[:port][/path]"
// (TLS, port 443 by default, the broker's certificate checked against the system's
// authorities and the host name). The WebSocket subprotocol is "v12.stomp"; each frame goes in
// its own WebSocket message, as text when it is valid UTF-8 and as binary otherwise.
//
// Heart-beats: the client offers "10000,10000" and keeps to what the broker's CONNECTED frame
// settles; a connection that stays silent for twice the broker's interval is dropped.
#pragma once

#include "CoreMinimal.h"
#include "IStompClient.h"

DECLARE_LOG_CATEGORY_EXTERN(LogStomp, Log, All);

class FStompClientLws;

class STOMP_API FStompModule : public IModuleInterface
{
public:
	// The loaded module; loads it when needed.
	static FStompModule& Get();
	static bool IsAvailable();

	void StartupModule() override;
	void ShutdownModule() override;

	// A new client for the endpoint, not yet connected. A URL that is not ws:// or wss:// gives
	// a client whose Connect fails with a connection error.
	virtual TSharedRef<IStompClient> CreateClient(const FString& Url);

private:
	bool Tick(float DeltaTime);

	TArray<TWeakPtr<FStompClientLws>> Clients;
	// The clients a tick walks, pinned in place; a member, so that a frame with nothing to do
	// allocates nothing.
	TArray<TSharedPtr<FStompClientLws>> TickingClients;
	bool bTicking = false;
	FDelegateHandle TickHandle;
};
