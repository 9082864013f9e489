#include "ServiceStatusKovoHelpers.h"

#include "Interfaces/IHttpResponse.h"
#include "Interfaces/OnlineIdentityInterface.h"
#include "OnlineServiceKovoHelpers.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace ServiceStatusKovo
{
	bool SendStatusQuery(FOnlineSubsystemKovo* Subsystem, const FBaseServiceKovo& Service, const TSharedRef<IHttpRequest>& Request, FString& OutError)
	{
		if (!Subsystem)
		{
			return false;
		}
		const IOnlineIdentityPtr Identity = Subsystem->GetIdentityInterface();
		const FUniqueNetIdPtr LocalUser = Identity.IsValid() ? Identity->GetUniquePlayerId(0) : FUniqueNetIdPtr();
		if (LocalUser.IsValid() && LocalUser->IsValid())
		{
			const bool bQueued = Subsystem->ProcessRequestAsUser(Service, *LocalUser, Request, OutError);
			if (bQueued)
			{
				KOVO_LOG(Verbose, TEXT("Started QueryServiceStatus request as user."));
			}
			return bQueued;
		}
		const bool bQueued = Subsystem->ProcessRequestAsClient(Service, Subsystem->GetClientId(), Request, OutError);
		if (bQueued)
		{
			KOVO_LOG(Verbose, TEXT("Started QueryServiceStatus request as application client."));
		}
		return bQueued;
	}

	bool ReadStatusAnswer(bool bPassed, const FKovoQueryResult& Result, const FHttpRequestPtr& Request, const FHttpResponsePtr& Response,
		const TSharedPtr<FJsonValue>& Content, const TFunction<void(const FJsonObject& Element)>& Read, FString& OutError)
	{
		if (!bPassed)
		{
			OutError = OnlineServiceKovo::QueryErrorText(Result);
		}
		else
		{
			KOVO_LOG(Verbose, TEXT("QueryServiceStatus request complete. url=%s code=%d response=%s"), *Request->GetURL(), Response->GetResponseCode(),
				*Response->GetContentAsString());
			const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
			if (!Content.IsValid() || !Content->TryGetArray(Elements))
			{
				OutError = FString::Printf(TEXT("Invalid response payload=%s"), *Response->GetContentAsString());
			}
			else
			{
				for (const TSharedPtr<FJsonValue>& Element : *Elements)
				{
					const TSharedPtr<FJsonObject>* Object = nullptr;
					if (Element.IsValid() && Element->TryGetObject(Object))
					{
						Read(**Object);
					}
				}
			}
		}
		if (!OutError.IsEmpty())
		{
			KOVO_LOG(Warning, TEXT("QueryServiceStatus request failed. %s"), *OutError);
		}
		return OutError.IsEmpty();
	}
}
