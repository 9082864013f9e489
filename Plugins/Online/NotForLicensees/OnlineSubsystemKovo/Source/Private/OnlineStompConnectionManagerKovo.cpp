#include "OnlineStompConnectionManagerKovo.h"

#include "OnlineIdentityKovo.h"
#include "OnlineStompClientKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"

const TCHAR* FOnlineStompConnectionManagerKovo::DedicatedServerKey = TEXT("dedicated-server");

FOnlineStompConnectionManagerKovo::FOnlineStompConnectionManagerKovo(FOnlineSubsystemKovo* InSubsystem)
	: FBaseServiceKovo(InSubsystem, TEXT("OnlineSubsystemKovo.StompServiceKovo"))
{
}

FOnlineStompConnectionManagerKovo::~FOnlineStompConnectionManagerKovo()
{
	DisconnectAll();
	StompClients.Empty();
}

void FOnlineStompConnectionManagerKovo::DisconnectAll()
{
	bShutDown = true;
	if (AuthClientCompleteHandle.IsValid())
	{
		if (const TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Identity = BoundIdentity.Pin())
		{
			Identity->ClearOnAuthClientCompleteDelegate_Handle(AuthClientCompleteHandle);
		}
		AuthClientCompleteHandle.Reset();
	}
	BoundIdentity.Reset();
	for (const TPair<FString, TSharedPtr<FOnlineStompClientKovo>>& Entry : StompClients)
	{
		Entry.Value->DisconnectWrapped();
		Entry.Value->SetPasscodeSource(nullptr);
	}
}

bool FOnlineStompConnectionManagerKovo::IsAllowedUrl(const FString& Url)
{
	if (Url.StartsWith(TEXT("wss://"), ESearchCase::IgnoreCase))
	{
		return true;
	}
	const int32 SchemeEnd = Url.Find(TEXT("://"));
	if (SchemeEnd == INDEX_NONE)
	{
		return false;
	}
	FString Host = Url.Mid(SchemeEnd + 3);
	// Credentials in the authority would make "localhost@elsewhere" look local.
	for (int32 Index = 0; Index < Host.Len() && Host[Index] != TEXT('/') && Host[Index] != TEXT('?'); ++Index)
	{
		if (Host[Index] == TEXT('@'))
		{
			return false;
		}
	}
	int32 End = INDEX_NONE;
	if (Host.StartsWith(TEXT("[")))
	{
		End = Host.Find(TEXT("]"));
		Host = End == INDEX_NONE ? FString() : Host.Mid(1, End - 1);
	}
	else
	{
		for (int32 Index = 0; Index < Host.Len(); ++Index)
		{
			if (Host[Index] == TEXT(':') || Host[Index] == TEXT('/') || Host[Index] == TEXT('?') || Host[Index] == TEXT('@'))
			{
				Host = Host.Left(Index);
				break;
			}
		}
	}
	if (Host.Equals(TEXT("localhost"), ESearchCase::IgnoreCase) || Host.Equals(TEXT("::1")))
	{
		return true;
	}
	// 127.0.0.0/8, written as four numbers.
	TArray<FString> Parts;
	Host.ParseIntoArray(Parts, TEXT("."), false);
	if (Parts.Num() != 4 || Parts[0] != TEXT("127"))
	{
		return false;
	}
	for (const FString& Part : Parts)
	{
		if (Part.IsEmpty() || Part.Len() > 3)
		{
			return false;
		}
		int32 Value = 0;
		for (int32 Index = 0; Index < Part.Len(); ++Index)
		{
			if (Part[Index] < TEXT('0') || Part[Index] > TEXT('9'))
			{
				return false;
			}
			Value = Value * 10 + (Part[Index] - TEXT('0'));
		}
		if (Value > 255)
		{
			return false;
		}
	}
	return true;
}

bool FOnlineStompConnectionManagerKovo::ConnectClient(FOnlineStompClientKovo& Client, const FString& Url, const FString& Login, const FString& Passcode)
{
	if (bShutDown)
	{
		return false;
	}
	if (!IsAllowedUrl(Url))
	{
		KOVO_LOG(Error, TEXT("STOMP: refusing to send credentials to %s: only wss:// (or a loopback host) is allowed"), *Url);
		return false;
	}
	Client.ConnectWithCredentials(Url, Login, Passcode);
	return true;
}

TSharedRef<IStompClient> FOnlineStompConnectionManagerKovo::GetOrCreateClient(const FUniqueNetId& UserId)
{
	const bool bDedicated = KovoSubsystem && KovoSubsystem->IsDedicated();
	const FString Key = bDedicated ? FString(DedicatedServerKey) : UserId.ToString();
	if (const TSharedPtr<FOnlineStompClientKovo>* Existing = StompClients.Find(Key))
	{
		return Existing->ToSharedRef();
	}
	const TSharedRef<FOnlineStompClientKovo> Client = MakeShared<FOnlineStompClientKovo>();
	StompClients.Add(Key, Client);
	if (bDedicated)
	{
		SetUpServerClient(Client);
	}
	else
	{
		SetUpUserClient(*Client, UserId);
	}
	return Client;
}

void FOnlineStompConnectionManagerKovo::SetUpUserClient(FOnlineStompClientKovo& Client, const FUniqueNetId& UserId)
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	if (!ensure(Identity.IsValid()))
	{
		return;
	}
	// Reconnects take the token of the moment: a refresh replaces it without a login change.
	const TWeakPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> WeakIdentity = Identity;
	Client.SetPasscodeSource([WeakIdentity, UserId = FUniqueNetIdString(UserId.ToString())]() -> FString
	{
		const TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Current = WeakIdentity.Pin();
		const TSharedPtr<FUserOnlineAccountKovo> Account = Current.IsValid() ? Current->GetUserAccountKovo(UserId) : nullptr;
		return Account.IsValid() ? Account->GetAccessToken() : FString();
	});
	const TSharedPtr<FUserOnlineAccountKovo> Account = Identity->GetUserAccountKovo(UserId);
	if (!Account.IsValid())
	{
		return;
	}
	const FString AccessToken = Account->GetAccessToken();
	if (AccessToken.IsEmpty())
	{
		return;
	}
	ConnectClient(Client, GetBaseUrl(), UserId.ToString(), AccessToken);
}

void FOnlineStompConnectionManagerKovo::SetUpServerClient(const TSharedRef<FOnlineStompClientKovo>& Client)
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	if (!ensure(Identity.IsValid()))
	{
		return;
	}
	const FString ClientId = KovoSubsystem->GetClientId();
	const FString Url = GetBaseUrl();
	const TSharedPtr<FClientOnlineAuth> Auth = Identity->GetClientAuthTokenKovo(ClientId);
	if (Auth.IsValid() && Auth->AuthToken.State == EAuthTokenState::Valid)
	{
		ConnectServerClient(*Client, ClientId, Url);
		return;
	}
	BoundIdentity = Identity;
	AuthClientCompleteHandle = Identity->AddOnAuthClientCompleteDelegate_Handle(FOnAuthClientCompleteDelegate::CreateRaw(
		this, &FOnlineStompConnectionManagerKovo::HandleAuthClientComplete, ClientId, Url, TWeakPtr<FOnlineStompClientKovo>(Client)));
}

void FOnlineStompConnectionManagerKovo::HandleAuthClientComplete(bool bWasSuccessful, const FString& CompletedClientId, const FString& /*Error*/,
	FString ClientId, FString Url, TWeakPtr<FOnlineStompClientKovo> WeakClient)
{
	if (!bWasSuccessful || !CompletedClientId.Equals(ClientId, ESearchCase::IgnoreCase))
	{
		return;
	}
	if (const TSharedPtr<FOnlineStompClientKovo> Client = WeakClient.Pin())
	{
		ConnectServerClient(*Client, ClientId, Url);
	}
	if (const TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Identity = BoundIdentity.Pin())
	{
		Identity->ClearOnAuthClientCompleteDelegate_Handle(AuthClientCompleteHandle);
	}
	AuthClientCompleteHandle.Reset();
	BoundIdentity.Reset();
}

void FOnlineStompConnectionManagerKovo::ConnectServerClient(FOnlineStompClientKovo& Client, const FString& ClientId, const FString& Url)
{
	const FOnlineIdentityKovoPtr Identity = KovoSubsystem ? KovoSubsystem->GetKovoIdentityService() : nullptr;
	if (!ensure(Identity.IsValid()))
	{
		return;
	}
	const FString AccessToken = Identity->GetClientAuthTokenStr(ClientId);
	if (!ensure(!AccessToken.IsEmpty()))
	{
		return;
	}
	const TWeakPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> WeakIdentity = Identity;
	Client.SetPasscodeSource([WeakIdentity, ClientId]() -> FString
	{
		const TSharedPtr<FOnlineIdentityKovo, ESPMode::ThreadSafe> Current = WeakIdentity.Pin();
		return Current.IsValid() ? Current->GetClientAuthTokenStr(ClientId) : FString();
	});
	ConnectClient(Client, Url, DedicatedServerKey, AccessToken);
}

void FOnlineStompConnectionManagerKovo::HandleLoginChanged(const FUniqueNetId& UserId, ELoginStatus::Type LoginStatus)
{
	const TSharedPtr<FOnlineStompClientKovo>* Found = StompClients.Find(UserId.ToString());
	if (!Found || !Found->IsValid())
	{
		return;
	}
	const TSharedPtr<FOnlineStompClientKovo> Client = *Found;
	if (LoginStatus == ELoginStatus::NotLoggedIn)
	{
		Client->DisconnectWrapped();
		return;
	}
	SetUpUserClient(*Client, UserId);
}
