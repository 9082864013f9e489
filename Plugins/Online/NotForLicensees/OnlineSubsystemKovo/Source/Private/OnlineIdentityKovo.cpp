#include "OnlineIdentityKovo.h"

#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"

const TCHAR* const FOnlineIdentityKovo::IniSectionNameKovo = TEXT("OnlineSubsystemKovo.OnlineIdentityKovo");

// ---------------------------------------------------------------------------------------------
// FUserOnlineAccountKovo

FUserOnlineAccountKovo::FUserOnlineAccountKovo(const FString& InAccountId)
	: UserId(MakeShared<FUniqueNetIdString>(InAccountId))
{
}

FString FUserOnlineAccountKovo::GetRealName() const
{
	FString Value;
	GetAccountData(TEXT("name"), Value);
	return Value;
}

FString FUserOnlineAccountKovo::GetDisplayName(const FString& /*Platform*/) const
{
	FString Value;
	GetAccountData(TEXT("displayName"), Value);
	return Value;
}

bool FUserOnlineAccountKovo::GetUserAttribute(const FString& AttrName, FString& OutAttrValue) const
{
	return GetAccountData(AttrName, OutAttrValue);
}

bool FUserOnlineAccountKovo::GetAuthAttribute(const FString& AttrName, FString& OutAttrValue) const
{
	if (AttrName == TEXT("refresh_token"))
	{
		OutAttrValue = UserToken.RefreshToken;
		return true;
	}
	if (const FString* Info = UserToken.AdditionalInformation.Find(AttrName))
	{
		OutAttrValue = *Info;
		return true;
	}
	return HasPermission(AttrName);
}

bool FUserOnlineAccountKovo::SetUserAttribute(const FString& AttrName, const FString& AttrValue)
{
	return SetAccountData(AttrName, AttrValue);
}

bool FUserOnlineAccountKovo::HasPermission(const FString& Permission) const
{
	for (const FAuthTokenPermissionKovo& Perm : UserToken.Perms)
	{
		if (Perm.Resource == Permission)
		{
			return true;
		}
	}
	return false;
}

bool FUserOnlineAccountKovo::GetAccountData(const FString& Key, FString& OutValue) const
{
	if (const FString* Value = AccountData.Find(Key))
	{
		OutValue = *Value;
		return true;
	}
	return false;
}

bool FUserOnlineAccountKovo::SetAccountData(const FString& Key, const FString& Value)
{
	if (const FString* Existing = AccountData.Find(Key))
	{
		if (*Existing == Value)
		{
			return false;
		}
	}
	AccountData.Add(Key, Value);
	return true;
}

// ---------------------------------------------------------------------------------------------
// FOnlineIdentityKovo

namespace
{
	/** The value after the scheme of a request's "Authorization"; empty when there is none. */
	FString GetBearerValue(const FHttpRequestPtr& Request)
	{
		if (!Request.IsValid())
		{
			return FString();
		}
		const FString Header = Request->GetHeader(TEXT("Authorization"));
		FString Scheme;
		FString Value;
		if (Header.IsEmpty() || !Header.Split(TEXT(" "), &Scheme, &Value))
		{
			return FString();
		}
		return Value;
	}
}

FOnlineIdentityKovo::FOnlineIdentityKovo(FOnlineSubsystemKovo* InSubsystem)
	: FAccountServiceKovo(InSubsystem, IniSectionNameKovo)
{
	// The client queue finds this entry and starts client authentication for it.
	const FString ClientId = InSubsystem ? InSubsystem->GetClientId() : FString();
	ClientAuths.Add(ClientId, MakeShared<FClientOnlineAuth>());
}

FOnlineIdentityKovo::~FOnlineIdentityKovo() = default;

bool FOnlineIdentityKovo::Login(int32 LocalUserNum, const FOnlineAccountCredentials& /*AccountCredentials*/)
{
	const FString Error(TEXT("Login is not implemented"));
	KOVO_LOG(Warning, TEXT("%s"), *Error);
	TriggerOnLoginCompleteDelegates(LocalUserNum, false, FUniqueNetIdString(), Error);
	return false;
}

bool FOnlineIdentityKovo::Logout(int32 /*LocalUserNum*/)
{
	KOVO_LOG(Warning, TEXT("Logout is not implemented"));
	return false;
}

bool FOnlineIdentityKovo::AutoLogin(int32 /*LocalUserNum*/)
{
	KOVO_LOG(Warning, TEXT("AutoLogin is not implemented"));
	return false;
}

TSharedPtr<FUserOnlineAccount> FOnlineIdentityKovo::GetUserAccount(const FUniqueNetId& UserId) const
{
	return GetUserAccountKovo(UserId);
}

TArray<TSharedPtr<FUserOnlineAccount>> FOnlineIdentityKovo::GetAllUserAccounts() const
{
	TArray<TSharedPtr<FUserOnlineAccount>> Result;
	for (const auto& Entry : UserAccounts)
	{
		Result.Add(Entry.Value);
	}
	return Result;
}

FUniqueNetIdPtr FOnlineIdentityKovo::GetUniquePlayerId(int32 LocalUserNum) const
{
	if (LocalUserNum != 0)
	{
		return nullptr;
	}
	if (const FUniqueNetIdPtr* Found = LocalUsers.Find(0))
	{
		return *Found;
	}
	return nullptr;
}

FUniqueNetIdPtr FOnlineIdentityKovo::CreateUniquePlayerId(const FString& Str)
{
	return MakeShared<FUniqueNetIdString>(Str);
}

FUniqueNetIdPtr FOnlineIdentityKovo::CreateUniquePlayerId(uint8* Bytes, int32 Size)
{
	if (Bytes == nullptr || Size < 1)
	{
		return nullptr;
	}
	FString Text;
	const char16_t* Chars = reinterpret_cast<const char16_t*>(Bytes);
	for (int32 Index = 0; Index < Size && Chars[Index] != 0; ++Index)
	{
		Text.AppendChar(Chars[Index]);
	}
	return MakeShared<FUniqueNetIdString>(Text);
}

ELoginStatus::Type FOnlineIdentityKovo::GetLoginStatus(const FUniqueNetId& UserId) const
{
	if (KovoSubsystem && KovoSubsystem->IsDedicated())
	{
		const TSharedPtr<FClientOnlineAuth> ClientAuth = GetClientAuthTokenKovo(KovoSubsystem->GetClientId());
		return (ClientAuth.IsValid() && ClientAuth->AuthToken.State != EAuthTokenState::Failed) ? ELoginStatus::LoggedIn : ELoginStatus::NotLoggedIn;
	}
	const TSharedPtr<FUserOnlineAccountKovo> Account = GetUserAccountKovo(UserId);
	if (Account.IsValid() && Account->UserId->IsValid() && !Account->GetAccessToken().IsEmpty() &&
		Account->UserToken.State != EAuthTokenState::Failed)
	{
		return ELoginStatus::LoggedIn;
	}
	return ELoginStatus::NotLoggedIn;
}

ELoginStatus::Type FOnlineIdentityKovo::GetLoginStatus(int32 LocalUserNum) const
{
	if (KovoSubsystem && KovoSubsystem->IsDedicated())
	{
		return GetLoginStatus(FUniqueNetIdString());
	}
	const FUniqueNetIdPtr UserId = GetUniquePlayerId(LocalUserNum);
	return UserId.IsValid() ? GetLoginStatus(*UserId) : ELoginStatus::NotLoggedIn;
}

FString FOnlineIdentityKovo::GetPlayerNickname(const FUniqueNetId& UserId) const
{
	const TSharedPtr<FUserOnlineAccountKovo> Account = GetUserAccountKovo(UserId);
	const FString DisplayName = Account.IsValid() ? Account->GetDisplayName() : FString();
	return DisplayName.IsEmpty() ? FString(TEXT("InvalidKOVOUser")) : DisplayName;
}

FString FOnlineIdentityKovo::GetPlayerNickname(int32 LocalUserNum) const
{
	const FUniqueNetIdPtr UserId = GetUniquePlayerId(LocalUserNum);
	return UserId.IsValid() ? GetPlayerNickname(*UserId) : FString(TEXT("InvalidKOVOUser"));
}

FString FOnlineIdentityKovo::GetAuthToken(int32 LocalUserNum) const
{
	if (KovoSubsystem && KovoSubsystem->IsDedicated())
	{
		if (LocalUserNum != 0)
		{
			KOVO_LOG(Warning, TEXT("FOnlineIdentityKovo::GetAuthToken: LocalUserNum is %i instead of 0 on dedicated server."), LocalUserNum);
		}
		return GetClientAuthTokenStr(KovoSubsystem->GetClientId());
	}
	const FUniqueNetIdPtr UserId = GetUniquePlayerId(LocalUserNum);
	const TSharedPtr<FUserOnlineAccountKovo> Account = UserId.IsValid() ? GetUserAccountKovo(*UserId) : nullptr;
	return Account.IsValid() ? Account->GetAccessToken() : FString();
}

void FOnlineIdentityKovo::GetUserPrivilege(const FUniqueNetId& UserId, EUserPrivileges::Type Privilege,
	const FOnGetUserPrivilegeCompleteDelegate& Delegate)
{
	KOVO_LOG(Warning, TEXT("GetUserPrivilege is not implemented"));
	// Answered on the next tick, never from inside the call.
	const TSharedRef<const FUniqueNetId> UserIdCopy = MakeShared<FUniqueNetIdString>(UserId);
	if (KovoSubsystem)
	{
		KovoSubsystem->ExecuteNextTick([UserIdCopy, Privilege, Delegate]() {
			Delegate.ExecuteIfBound(*UserIdCopy, Privilege, static_cast<uint32>(EPrivilegeResults::GenericFailure));
		});
	}
}

FPlatformUserId FOnlineIdentityKovo::GetPlatformUserIdFromUniqueNetId(const FUniqueNetId& UniqueNetId) const
{
	const FUniqueNetIdPtr LocalUser = GetUniquePlayerId(0);
	return (LocalUser.IsValid() && *LocalUser == UniqueNetId) ? 0 : PLATFORMUSERID_NONE;
}

FString FOnlineIdentityKovo::GetAuthType() const
{
	return FString();
}

void FOnlineIdentityKovo::PreUnload()
{
}

void FOnlineIdentityKovo::Shutdown()
{
	UserAccounts.Empty();
	LocalUsers.Empty();
	ClientAuths.Empty();
}

void FOnlineIdentityKovo::UpdateConfiguration()
{
}

void FOnlineIdentityKovo::HandleXmppConnectionCreated(const TSharedRef<IXmppConnection>& /*Connection*/)
{
}

void FOnlineIdentityKovo::HandleXmppConnectionRemoved(const TSharedRef<IXmppConnection>& /*Connection*/)
{
}

void FOnlineIdentityKovo::Tick(float /*DeltaTime*/)
{
}

bool FOnlineIdentityKovo::GetLocalUserIdx(const FUniqueNetId& UserId, int32& OutLocalUserNum) const
{
	for (const auto& Entry : LocalUsers)
	{
		if (Entry.Value.IsValid() && *Entry.Value == UserId)
		{
			OutLocalUserNum = Entry.Key;
			return true;
		}
	}
	return false;
}

TSharedPtr<FUserOnlineAccountKovo> FOnlineIdentityKovo::GetUserAccountKovo(const FUniqueNetId& UserId) const
{
	if (const TSharedRef<FUserOnlineAccountKovo>* Found = UserAccounts.Find(UserId.ToString()))
	{
		return *Found;
	}
	return nullptr;
}

void FOnlineIdentityKovo::AddUserAccount(int32 LocalUserNum, const FString& UserId, const FString& AuthToken)
{
	if (UserId.IsEmpty() || AuthToken.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("No valid user id or token id=%s token=%s"), *UserId, AuthToken.IsEmpty() ? TEXT("") : TEXT("[REDACTED]"));
		return;
	}
	TSharedRef<FUserOnlineAccountKovo> Account = MakeShared<FUserOnlineAccountKovo>(UserId);
	Account->UserToken.AccessToken = AuthToken;
	Account->UserToken.AccountId = UserId;
	Account->UserToken.ClientId = KovoSubsystem ? KovoSubsystem->GetClientId() : FString();
	UserAccounts.Add(UserId, Account);
	LocalUsers.Add(LocalUserNum, Account->UserId);
}

TSharedPtr<FClientOnlineAuth> FOnlineIdentityKovo::GetClientAuthTokenKovo(const FString& ClientId) const
{
	if (const TSharedRef<FClientOnlineAuth>* Found = ClientAuths.Find(ClientId))
	{
		return *Found;
	}
	KOVO_LOG(Verbose, TEXT("No valid auth for clientId=%s"), *ClientId);
	return nullptr;
}

FString FOnlineIdentityKovo::GetClientAuthTokenStr(const FString& ClientId) const
{
	FString Token;
	if (const TSharedRef<FClientOnlineAuth>* Found = ClientAuths.Find(ClientId))
	{
		Token = (*Found)->AuthToken.AccessToken;
	}
	if (Token.IsEmpty())
	{
		KOVO_LOG(Verbose, TEXT("No valid auth for clientId=%s"), *ClientId);
	}
	return Token;
}

bool FOnlineIdentityKovo::AuthClient(const FString& ClientId)
{
	KOVO_LOG(Warning, TEXT("AuthClient is not implemented. clientId=%s"), *ClientId);
	return false;
}

bool FOnlineIdentityKovo::RefreshAuth(FAuthTokenKovo& /*Token*/)
{
	KOVO_LOG(Warning, TEXT("RefreshAuth is not implemented"));
	return false;
}

bool FOnlineIdentityKovo::VerifyAuth(FAuthTokenKovo& /*Token*/)
{
	KOVO_LOG(Warning, TEXT("VerifyAuth is not implemented"));
	return false;
}

void FOnlineIdentityKovo::HandleConnectionDenied(const FHttpRequestPtr& Request, const FHttpResponsePtr& /*Response*/, bool /*bSucceeded*/, const FKovoQueryResult& /*Result*/)
{
	const FString Bearer = GetBearerValue(Request);
	if (Bearer.IsEmpty())
	{
		return;
	}
	for (auto& Entry : UserAccounts)
	{
		if (Entry.Value->UserToken.AccessToken == Bearer)
		{
			HandleInvalidAuth(Entry.Value->UserToken);
			break;
		}
	}
	for (auto& Entry : ClientAuths)
	{
		if (Entry.Value->AuthToken.AccessToken == Bearer)
		{
			HandleInvalidAuth(Entry.Value->AuthToken);
			break;
		}
	}
}

void FOnlineIdentityKovo::HandleInvalidAuth(FAuthTokenKovo& Token)
{
	KOVO_LOG(Warning, TEXT("Invalid auth token kind=%d clientId=%s accountId=%s state=%s"),
		static_cast<int32>(Token.Kind), *Token.ClientId, *Token.AccountId, *FAuthTokenKovo::StateToString(Token.State));
	if (Token.State == EAuthTokenState::Verify_InProgress || Token.State == EAuthTokenState::Refresh_InProgress)
	{
		// The answer of the request in flight decides.
		KOVO_LOG(Verbose, TEXT("HandleInvalidAuth ignored, token in state %s"), *FAuthTokenKovo::StateToString(Token.State));
		return;
	}
	Token.State = EAuthTokenState::Failed;
	VerifyAuth(Token);
}

bool FOnlineIdentityKovo::IsLocalAuthToken(const FHttpRequestPtr& Request) const
{
	const FString Bearer = GetBearerValue(Request);
	if (Bearer.IsEmpty())
	{
		return false;
	}
	bool bUserMatch = false;
	for (const auto& Entry : UserAccounts)
	{
		if (Entry.Value->UserToken.AccessToken == Bearer)
		{
			bUserMatch = true;
			break;
		}
	}
	for (const auto& Entry : ClientAuths)
	{
		if (Entry.Value->AuthToken.AccessToken == Bearer)
		{
			return true;
		}
	}
	return bUserMatch;
}
