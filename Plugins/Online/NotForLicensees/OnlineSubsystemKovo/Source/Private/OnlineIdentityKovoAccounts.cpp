// Account creation: a new backend account, requested as the game's client, handed back to the
// game as "internal" credentials for its next login.
#include "OnlineIdentityKovo.h"

#include "OnlineIdentityKovoRecords.h"
#include "OnlineIdentityKovoRequestHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "Serialization/JsonWriter.h"

using namespace IdentityKovoRequests;

namespace
{
	/** The creation body: only the members that have a value, the external auth only with its token. */
	FString MakeCreateAccountBody(const FCreateAccountInfoKovo& Info)
	{
		FString Body;
		TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Body);
		Writer->WriteObjectStart();
		const TPair<const TCHAR*, const FString*> Members[] = {
			{TEXT("displayName"), &Info.DisplayName},
			{TEXT("name"), &Info.Name},
			{TEXT("lastName"), &Info.LastName},
			{TEXT("email"), &Info.Email},
		};
		for (const auto& Member : Members)
		{
			if (!Member.Value->IsEmpty())
			{
				Writer->WriteValue(Member.Key, *Member.Value);
			}
		}
		if (!Info.ExternalAuth.ExternalAuthToken.IsEmpty())
		{
			Writer->WriteObjectStart(TEXT("externalAuth"));
			Writer->WriteValue(TEXT("authType"), Info.ExternalAuth.AuthType);
			Writer->WriteValue(TEXT("externalAuthToken"), Info.ExternalAuth.ExternalAuthToken);
			Writer->WriteObjectEnd();
		}
		Writer->WriteObjectEnd();
		Writer->Close();
		return Body;
	}
}

bool FOnlineIdentityKovo::CreateAccount(int32 LocalUserNum, const FCreateAccountInfoKovo& Info)
{
	TSharedRef<FOnlineHttpRequest> Request = CreateOnlineHttpRequest();
	FPendingCreateAccountKovo& Pending = PendingCreateAccountRequests.Add(FHttpRequestPtr(Request), FPendingCreateAccountKovo());
	Pending.LocalUserNum = LocalUserNum;
	Pending.CreateAccountInfo = Info;
	Request->OnProcessRequestComplete().BindThreadSafeSP(AsShared(), &FOnlineIdentityKovo::CreateAccount_HttpRequestComplete);

	const bool bAuthenticate = !Info.ExternalAuth.ExternalAuthToken.IsEmpty();
	Request->SetURL(GetBaseUrl() + CreateAccountUrl + (bAuthenticate ? TEXT("?authenticate=true") : TEXT("?authenticate=false")));
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetVerb(TEXT("POST"));
	// The body may carry another provider's token: it is never logged.
	Request->SetContentAsString(MakeCreateAccountBody(Info));

	KOVO_LOG(Verbose, TEXT("Starting CreateAccount request. url=%s"), *GetBaseUrl());

	FString Error;
	if (!KovoSubsystem->ProcessRequestAsClient(*this, KovoSubsystem->GetClientId(), Request, Error))
	{
		PendingCreateAccountRequests.Remove(FHttpRequestPtr(Request));
		KOVO_LOG(Warning, TEXT("CreateAccount request failed. %s"), *Error);
		return false;
	}
	return true;
}

void FOnlineIdentityKovo::CreateAccount_HttpRequestComplete(FHttpRequestPtr Request, FHttpResponsePtr Response, bool bSucceeded)
{
	FCreateAccountResponseKovo Answer;
	FOnlineAccountCredentials Credentials;
	bool bWasSuccessful = false;
	FString Error;

	KovoSubsystem->TrackRequest(Request, FName(TEXT("OnlineIdentity.CreateAccount")));

	FPendingCreateAccountKovo Pending;
	TakePending(PendingCreateAccountRequests, Request, Pending);

	FKovoQueryResult Result;
	FString Body;
	// The answer holds the internal auth key and a session token: the line shows neither.
	if (ProcessIdentityResponse(TEXT("CreateAccount"), Request, Response, bSucceeded, Result, Body, Error))
	{
		if (!Answer.FromJson(Body))
		{
			// Not the body itself: it may be the answer cut short, key included.
			Error = TEXT("Invalid response payload");
		}
		else if (Answer.AccountInfo.Id.IsEmpty())
		{
			// Without an id there is no account to log in to.
			Error = TEXT("No user id");
		}
		else
		{
			const FString& AccountId = Answer.AccountInfo.Id;
			TSharedRef<FUserOnlineAccountKovo> Account = UserAccounts.Contains(AccountId)
				? UserAccounts.FindChecked(AccountId)
				: UserAccounts.Add(AccountId, MakeShared<FUserOnlineAccountKovo>(AccountId));

			Credentials = FOnlineAccountCredentials(TEXT("internal"), AccountId, Answer.InternalAuthKey);
			Account->LoginCredentials = Credentials;
			Account->bHeadless = Answer.AccountInfo.bHeadless;

			// A local user who is logged in as someone else keeps that login; the game logs the
			// new account in with the credentials when it wants to.
			const FUniqueNetIdPtr* Existing = LocalUsers.Find(Pending.LocalUserNum);
			const TSharedPtr<FUserOnlineAccountKovo> ExistingAccount =
				(Existing && Existing->IsValid() && **Existing != *Account->UserId) ? GetUserAccountKovo(**Existing) : nullptr;
			if (ExistingAccount.IsValid() && !ExistingAccount->UserToken.AccessToken.IsEmpty() &&
				ExistingAccount->UserToken.State != EAuthTokenState::Failed)
			{
				KOVO_LOG(Log, TEXT("CreateAccount: local user %d stays logged in as %s; new account %s is not assigned to it."),
					Pending.LocalUserNum, *(*Existing)->ToString(), *AccountId);
			}
			else
			{
				LocalUsers.Add(Pending.LocalUserNum, Account->UserId);
			}
			bWasSuccessful = true;
		}
	}

	LogIdentityRequestFailed(TEXT("CreateAccount"), Error);
	TriggerOnCreateAccountCompleteDelegates(bWasSuccessful, FUniqueNetIdString(bWasSuccessful ? Answer.AccountInfo.Id : FString()),
		Credentials, Error);
}
