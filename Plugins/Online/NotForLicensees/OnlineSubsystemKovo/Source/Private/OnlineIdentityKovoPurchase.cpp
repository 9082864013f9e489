// The purchase login: the logged-in user's credentials granted a second time for the purchase
// client, kept as the account's purchase token.
#include "OnlineIdentityKovo.h"

#include "OnlineIdentityKovoRequestHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"

using namespace IdentityKovoRequests;

// Obtains a second token for the logged-in user under the purchase client's id and stores it
// beside the login's own. The call checks its preconditions, files the attempt in
// PendingLoginRequests and posts the grant; LoginPurchase_HttpRequestComplete reads the token and
// puts it in the account record. An ordinary login must have completed first, because that record
// has to exist already.
bool FOnlineIdentityKovo::LoginPurchase(int32 LocalUserNum, const FOnlineAccountCredentials& Credentials)
{
	FString Error;
	// The checks run in order and the first to fail gives the error. Only local user 0 is
	// accepted.
	if (LocalUserNum != 0)
	{
		Error = FString::Printf(TEXT("Invalid LocalUserNum=%d"), LocalUserNum);
	}
	else if (GetLoginStatus(LocalUserNum) != ELoginStatus::LoggedIn)
	{
		Error = TEXT("No logged in user. Must loggin first");
	}
	else if (!HasValidPurchaseClient())
	{
		Error = TEXT("No valid purchasing auth setup");
	}
	else if (Credentials.Type == TEXT("refresh"))
	{
		// A refresh credential is refused, so a purchase token is obtained only by granting
		// credentials anew.
		Error = TEXT("Can't refresh purchase auth");
	}
	else if (Credentials.Token.IsEmpty())
	{
		Error = TEXT("Empty auth token");
	}

	// Refusals reach the delegates with an empty user id before this returns, so a listener hears
	// of them as it does of a failed request.
	if (!Error.IsEmpty())
	{
		KOVO_LOG(Warning, TEXT("LoginPurchase request failed. %s"), *Error);
		TriggerOnLoginPurchaseCompleteDelegates(LocalUserNum, false, FUniqueNetIdString(), Error);
		return false;
	}

	const FServicePermissionsKovo* PurchaseClient = KovoConfig.GetServicePermissionsByName(FServicePermissionsKovo::DefaultPurchaseClient);
	const FString PurchaseClientId = PurchaseClient ? PurchaseClient->Id : FString();

	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FPendingLoginKovo& Pending = PendingLoginRequests.Add(TWeakPtr<IHttpRequest>(Request), FPendingLoginKovo());
	Pending.LocalUserNum = LocalUserNum;
	Pending.Credentials = Credentials;
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::LoginPurchase_HttpRequestComplete);

	Request->SetURL(GetBaseUrl() + GrantTokenUrl);
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/x-www-form-urlencoded"));
	Request->SetHeader(TEXT("User-Agent"), GetUserAgent());
	// The purchase client's id here is what sets this grant apart from one for the login client.
	Request->SetHeader(TEXT("Authorization"), GetBasicAuth(PurchaseClientId));
	Request->SetVerb(TEXT("POST"));
	Request->SetContentAsString(GetUserTokenGrantPayload(Credentials));

	// Neither the credential's token nor the posted payload is logged, and the id passes through
	// the response filter first.
	KOVO_LOG(Log, TEXT("Sending LoginPurchase request. url=%s, type=%s, id=%s"), *GetBaseUrl(), *Credentials.Type,
		*FOnlineSubsystemKovo::FilterResponseStr(Credentials.Id, TArray<FString>()));

	return Request->ProcessRequest();
}

void FOnlineIdentityKovo::LoginPurchase_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.LoginPurchase")));

	FPendingLoginKovo Pending;
	TakePending(PendingLoginRequests, Request, Pending);

	bool bWasSuccessful = false;
	FString Error;
	FAuthTokenKovo Token;

	FKovoQueryResult Result;
	TSharedPtr<FJsonValue> Content;
	if (ProcessIdentityResponse(TEXT("Login (for purchase)"), Request, Response, bSucceeded, Result, Content, Error))
	{
		if (ReadTokenGrant(Content, true, Token, Error))
		{
			// The account is found by the id inside the granted token, not by the local user
			// number. A grant for an id without a record is reported as a failure and its token is
			// not kept.
			if (const TSharedRef<FUserOnlineAccountKovo>* Account = UserAccounts.Find(Token.AccountId))
			{
				// Only the purchase token changes: the login's own token stays as it is.
				(*Account)->PurchaseToken = Token;
				(*Account)->PurchaseToken.State = EAuthTokenState::Valid;
				bWasSuccessful = true;
			}
			else
			{
				Error = FString::Printf(TEXT("No user account entry found for id=%s"), *Token.AccountId);
			}
		}
	}

	LogIdentityRequestFailed(TEXT("Login (for purchase)"), Error);
	TriggerOnLoginPurchaseCompleteDelegates(Pending.LocalUserNum, bWasSuccessful, FUniqueNetIdString(Token.AccountId), Error);
}
