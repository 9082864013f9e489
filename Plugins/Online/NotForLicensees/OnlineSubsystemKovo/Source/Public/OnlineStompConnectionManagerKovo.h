// The STOMP connection manager: one STOMP client per user (one for a dedicated server), given
// its endpoint and credentials here and disconnected at logout.
#pragma once

#include "CoreMinimal.h"
#include "BaseServiceKovo.h"

class FOnlineIdentityKovo;
class FOnlineStompClientKovo;
class IStompClient;

class FOnlineStompConnectionManagerKovo : public FBaseServiceKovo
{
public:
	explicit FOnlineStompConnectionManagerKovo(FOnlineSubsystemKovo* InSubsystem);
	/** Unbinds from identity's client authentication when still bound, then releases every client. */
	virtual ~FOnlineStompConnectionManagerKovo() override;

	/** The client of the user (of the server on a dedicated server), made and set up on first use. */
	TSharedRef<IStompClient> GetOrCreateClient(const FUniqueNetId& UserId);

	/**
	 * Shut-down: every client disconnects for good (a game may still hold one) and the binding to
	 * identity goes. The manager sets nothing up after it.
	 */
	void DisconnectAll();

	/** Logged out: the user's client disconnects; anything else: it connects with the current token. */
	virtual void HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus) override;

	/** The key of the one client of a dedicated server, and its login. */
	static const TCHAR* DedicatedServerKey;

	/**
	 * Whether the manager connects to Url: TLS ("wss://") always, a plain URL only to a loopback
	 * host, since the CONNECT frame carries an access token.
	 */
	static bool IsAllowedUrl(const FString& Url);

private:
	void SetUpUserClient(FOnlineStompClientKovo& Client, const FUniqueNetId& UserId);
	void SetUpServerClient(const TSharedRef<FOnlineStompClientKovo>& Client);
	void ConnectServerClient(FOnlineStompClientKovo& Client, const FString& ClientId, const FString& Url);
	void HandleAuthClientComplete(bool bWasSuccessful, const FString& CompletedClientId, const FString& Error, FString ClientId, FString Url,
		TWeakPtr<FOnlineStompClientKovo> WeakClient);
	bool ConnectClient(FOnlineStompClientKovo& Client, const FString& Url, const FString& Login, const FString& Passcode);

	FDelegateHandle AuthClientCompleteHandle;
	/** The identity the handle belongs to; gone identities take their bindings with them. */
	TWeakPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> BoundIdentity;
	TMap<FString, TSharedPtr<FOnlineStompClientKovo>> StompClients;
	bool bShutDown = false;
};

typedef TSharedPtr<FOnlineStompConnectionManagerKovo, ESPMode::ThreadSafe> FOnlineStompConnectionManagerKovoPtr;
